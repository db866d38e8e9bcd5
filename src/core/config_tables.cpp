// The setting tables: every configuration, setup and binding key with its kind, menu
// label, default, range and the field it lives in.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "core/config.h"

namespace {

using Field = void* (*)(void* owner, int index);

// Each fixed choice list is stored in Config as an index and in the files as the name at that
// index, so its order must match the enum in config.h; for example kNoYesNames[choice_yes] is
// "Yes" and kSlotNames[slot_robot] is "Robot".
constexpr const char* kNoYesNames[] = {"No", "Yes"};
constexpr const char* kSkillNames[] = {"Novice", "Amateur", "Expert"};
constexpr const char* kSlotNames[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
// Index i names a square of 32 << i texels, the same rule as Config::ground_texture_dim; the
// default index 1 in the table gives 64x64.
constexpr const char* kGroundDimNames[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
constexpr const char* kCompressNames[] = {"No", "Yes", "Always"};
constexpr const char* kRenderNames[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                        "Shaders/Direct"};
constexpr const char* kPlaybackNames[] = {"Playback Only", "Race Against"};
// Only the two fixed entries. The video_mode row reads its list from Config::video_modes
// (ChoiceSource::video_modes), and that list begins with these same two names.
constexpr const char* kVideoModeNames[] = {"Default Fullscreen", "Windowed"};

// The whole int range as doubles, for integer rows that have no real bound. SettingDesc keeps min
// and max as doubles, and both ends are exact in a double.
constexpr double kIntMin = -2147483648.0;
constexpr double kIntMax = 2147483647.0;

// Every row starts as one setting (not a family) of `kind` stored by `f`.
constexpr SettingDesc row(const char* key, SettingKind kind, const char* label, Field f) {
    // Value-initialised, so every field the helpers leave alone is zero or null: owner config,
    // source fixed, no choice list, capacity 0, and reject_too_long and setup_block_follows false.
    SettingDesc d{};
    d.key = key;
    d.kind = kind;
    d.label = label;
    d.count = 1;
    d.field = f;
    return d;
}

// The base for both number and integer rows. step is only the menu's increment; min and max are
// what a read value is clamped to.
constexpr SettingDesc number(const char* key, const char* label, double def, double min, double max, double step,
                             Field f) {
    SettingDesc d = row(key, SettingKind::number, label, f);
    d.def = def;
    d.min = min;
    d.max = max;
    d.step = step;
    return d;
}

// Whole numbers kept in the file only, never in the menus.
constexpr SettingDesc integer(const char* key, double def, double min, double max, Field f) {
    // The null label keeps the row out of the menus. Step 1 is set to match whole numbers, even
    // though these rows never reach a menu.
    SettingDesc d = number(key, nullptr, def, min, max, 1, f);
    d.kind = SettingKind::integer;
    return d;
}

// A choice is a number over the indices of its names.
constexpr SettingDesc choice(const char* key, const char* label, const char* const* names, int count, int def,
                             Field f) {
    // A choice reuses the number range. def is the default index and min..max spans the indices,
    // so kSkillNames gives 0..2 and a read index is clamped into that.
    SettingDesc d = number(key, label, def, 0, count - 1, 1, f);
    d.kind = SettingKind::choice;
    d.choices = names;
    d.choice_count = count;
    return d;
}

// Takes the count from the array's size, so a table row cannot give a count that differs from its
// name list.
template <int N>
constexpr SettingDesc choice(const char* key, const char* label, const char* const (&names)[N], int def, Field f) {
    return choice(key, label, names, N, def, f);
}

// capacity counts characters without the terminator; kTrackNameMax goes with a buffer of
// kTrackNameMax + 1. The source defaults to fixed, meaning the text takes any value.
constexpr SettingDesc text(const char* key, const char* label, const char* def, int capacity, Field f,
                           ChoiceSource source = ChoiceSource::fixed) {
    SettingDesc d = row(key, SettingKind::text, label, f);
    d.text_default = def;
    d.capacity = capacity;
    d.source = source;
    return d;
}

// With count above 1, key and label must be patterns: "%02d" for setting_key and "%d" for
// setting_label. The field must then be an indexed accessor such as CFG_AT.
constexpr SettingDesc family(SettingDesc d, int count) {
    d.count = count;
    return d;
}

// These modifiers take a row by value and return a changed copy. That lets them nest around any
// helper in the tables, in any order.
constexpr SettingDesc from_list(SettingDesc d, ChoiceSource source) {
    d.source = source;
    return d;
}

constexpr SettingDesc then_setup_block(SettingDesc d) {
    d.setup_block_follows = true;
    return d;
}

constexpr SettingDesc too_long_ignored(SettingDesc d) {
    d.reject_too_long = true;
    return d;
}

// Marks the field as a member of BikeSetup. setting_field then hands the accessor &Config::setup
// instead of the Config.
constexpr SettingDesc in_setup(SettingDesc d) {
    d.owner = SettingOwner::setup;
    return d;
}

// The setup's numbers and choices are the physics' setup rows (physics/setup.h): key,
// label, default and menu range come from there.
constexpr SettingDesc setup_row(const SetupNumberRow& r, Field f) {
    // For the physics rows, the menu range from setup.h becomes the row's clamp range as well as
    // its menu limits.
    return in_setup(number(r.key, r.label, r.def, r.menu_min, r.menu_max, r.menu_step, f));
}

template <SetupValue V>
constexpr SettingDesc setup_number() {
    // A captureless lambda converts to Field. Each instantiation for V gets its own lambda, which
    // applies the member pointer kSetupValues[V].field to the BikeSetup it receives.
    return setup_row(kSetupValues[V],
                     [](void* o, int) -> void* { return &(static_cast<BikeSetup*>(o)->*kSetupValues[V].field); });
}

constexpr SettingDesc setup_stability() {
    return setup_row(kSetupStability,
                     [](void* o, int) -> void* { return &(static_cast<BikeSetup*>(o)->*kSetupStability.field); });
}

template <SetupChoice C>
constexpr SettingDesc setup_choice() {
    // This reference only feeds the row's key, label, names and default. The lambda looks
    // kSetupChoices[C] up again itself, because a captureless lambda cannot use a local.
    const SetupChoiceRow& r = kSetupChoices[C];
    return in_setup(choice(r.key, r.label, r.names, r.count, r.def, [](void* o, int) -> void* {
        return &(static_cast<BikeSetup*>(o)->*kSetupChoices[C].field);
    }));
}

// Each macro makes a captureless lambda from the owner pointer to a member's address. CFG_AT uses
// the index into an array member for family rows; setting_field checks that index against count
// first.
#define CFG(member) [](void* o, int) -> void* { return &static_cast<Config*>(o)->member; }
#define CFG_AT(member) [](void* o, int i) -> void* { return &static_cast<Config*>(o)->member[i]; }
#define SET(member) [](void* o, int) -> void* { return &static_cast<BikeSetup*>(o)->member; }

// Rows are in written order, and the writer puts the bike setup block after time_trial_abort.
// History entries keep one character fewer than server_name and are dropped, not cut, when too
// long. map_scale has step 0 and no label, so it is read and written but never shown.
constexpr SettingDesc kConfigTable[] = {
    integer("xres", 640, 1, 16384, CFG(xres)),
    integer("yres", 480, 1, 16384, CFG(yres)),
    integer("draw_fps", 0, kIntMin, kIntMax, CFG(draw_fps)),
    integer("draw_time", 0, kIntMin, kIntMax, CFG(draw_time)),
    integer("draw_ping", 1, kIntMin, kIntMax, CFG(draw_ping)),
    integer("draw_speed", 0, kIntMin, kIntMax, CFG(draw_speed)),
    integer("spy", 0, kIntMin, kIntMax, CFG(spy)),
    text("track", nullptr, "rabbithill", kTrackNameMax, CFG(track)),
    choice("record", "Record Demo", kNoYesNames, choice_no, CFG(record)),
    choice("skill", "Robot Skill", kSkillNames, skill_novice, CFG(skill)),
    number("minutes", "Minutes", 0, 0, 60, 1, CFG(minutes)),
    number("laps", "Laps", 5, 0, 50, 1, CFG(laps)),
    family(choice("slot%02d", "Gate %d", kSlotNames, slot_empty, CFG_AT(slots)), kConfigSlotCount),
    number("ghost_fade_distance", "Ghost Fade Distance", 10, 0, 40, 1, CFG(ghost_fade_distance)),
    then_setup_block(
        choice("time_trial_abort", "Backing Up Aborts Attempt", kNoYesNames, choice_yes, CFG(time_trial_abort))),
    from_list(choice("video_mode", "Video Mode", kVideoModeNames, video_default_fullscreen, CFG(video_mode)),
              ChoiceSource::video_modes),
    text("server_name", nullptr, kDefaultServerHost, kServerNameMax, CFG(server_name)),
    family(too_long_ignored(text("server_name_hist%02d", nullptr, "", kServerNameMax - 1, CFG_AT(server_name_hist))),
           kServerHistoryCount),
    number("ground_detail", "Ground Geometric Detail", 70, 0, 100, 1, CFG(ground_detail)),
    number("ground_texture_detail", "Ground Texture Levels", 9, 0, 10, 1, CFG(ground_texture_detail)),
    choice("ground_texture_dim", "Ground Texture Resolution", kGroundDimNames, 1, CFG(ground_texture_dim)),
    choice("ground_mipmaps", "Enable Ground Mipmaps", kNoYesNames, choice_yes, CFG(ground_mipmaps)),
    choice("texture_compress", "Compress Textures", kCompressNames, compress_no, CFG(texture_compress)),
    choice("render_texture", "Terrain Rendering Method", kRenderNames, render_software, CFG(render_texture)),
    choice("use_shader", "Use Shader Programs", kNoYesNames, choice_yes, CFG(use_shader)),
    number("roost_density", "Roost Density", 1000, 0, 1000, 10, CFG(roost_density)),
    choice("lens_flare", "Enable Lens Flares", kNoYesNames, choice_yes, CFG(lens_flare)),
    choice("reflections", "Enable Reflections", kNoYesNames, choice_yes, CFG(reflections)),
    choice("hide_rider", "Hide 1st Person Rider", kNoYesNames, choice_no, CFG(hide_rider)),
    choice("rigid_camera", "Rigid 3rd person camera", kNoYesNames, choice_no, CFG(rigid_camera)),
    number("model_detail", "Model Geometric Detail", 50, 0, 100, 1, CFG(model_detail)),
    number("model_texture_detail", "Model Texture Detail", 9, 0, 10, 1, CFG(model_texture_detail)),
    number("fov", "Field Of View", 110, 10, 170, 1, CFG(fov)),
    number("first_person_height", "1st Person Height", 0, 0, 1, 0.03125, CFG(first_person_height)),
    number("first_person_angle", "1st Person Angle", 0, 0, 40, 1, CFG(first_person_angle)),
    number("third_person_height", "3rd Person Height", 5, 0, 20, 1, CFG(third_person_height)),
    number("third_person_distance", "3rd Person Distance", 10, 5, 40, 1, CFG(third_person_distance)),
    number("volume", "Volume", 10, 0, 10, 1, CFG(volume)),
    number("comp_volume", "Competitor Volume", 8, 0, 10, 1, CFG(comp_volume)),
    choice("playback_mode", "Playback Mode", kPlaybackNames, playback_only, CFG(playback_mode)),
    integer("billboard_optimize_lookahead", 8, 0, 1024, CFG(billboard_optimize_lookahead)),
    integer("message_lines", 5, 0, 1000, CFG(message_lines)),
    integer("demo_backups", 0, 0, 999, CFG(demo_backups)),
    number("map_scale", nullptr, 1, 0.125, 8, 0, CFG(map_scale)),
};

// Each text capacity is the BikeSetup array size minus one, which always leaves room for the
// terminator. The bike row's list is the bike catalogue; the four texture rows use the lists in
// TextureLists.
constexpr SettingDesc kSetupTable[] = {
    in_setup(text("bike", "Bike", kStockSetup.bike, sizeof(BikeSetup::bike) - 1, SET(bike), ChoiceSource::bikes)),
    in_setup(text("name", "Name", kStockSetup.name, sizeof(BikeSetup::name) - 1, SET(name))),
    in_setup(text("number", "Number", kStockSetup.number, sizeof(BikeSetup::number) - 1, SET(number))),
    in_setup(text("rider_texture", "Riding Gear", kStockSetup.rider_texture, sizeof(BikeSetup::rider_texture) - 1,
                  SET(rider_texture), ChoiceSource::rider_textures)),
    in_setup(text("head_texture", "Helmet", kStockSetup.head_texture, sizeof(BikeSetup::head_texture) - 1,
                  SET(head_texture), ChoiceSource::head_textures)),
    in_setup(text("bike_texture", "Bike Graphics", kStockSetup.bike_texture, sizeof(BikeSetup::bike_texture) - 1,
                  SET(bike_texture), ChoiceSource::bike_textures)),
    in_setup(text("wheel_texture", "Wheel Graphics", kStockSetup.wheel_texture, sizeof(BikeSetup::wheel_texture) - 1,
                  SET(wheel_texture), ChoiceSource::wheel_textures)),
    setup_stability(),
    setup_number<setup_leveling>(),
    setup_number<setup_roll_damping>(),
    setup_number<setup_roll_limit_angle>(),
    setup_number<setup_roll_limit_factor>(),
    setup_number<setup_steering_damping>(),
    setup_number<setup_steering_strength>(),
    setup_number<setup_max_steering_force>(),
    setup_number<setup_direct_steering>(),
    setup_number<setup_slow_damping_speed>(),
    setup_number<setup_slow_damping_factor>(),
    setup_number<setup_land_damping_falloff>(),
    setup_number<setup_land_damping_factor>(),
    setup_number<setup_full_lock_speed>(),
    setup_number<setup_restricted_lock_speed>(),
    setup_number<setup_restricted_lock>(),
    setup_choice<setup_arcade>(),
    setup_choice<setup_front_brake>(),
    setup_choice<setup_rear_brake>(),
    setup_choice<setup_stop_wheelies>(),
    setup_choice<setup_auto_shift>(),
    setup_choice<setup_auto_dab>(),
    setup_choice<setup_auto_align>(),
    setup_choice<setup_sticky_dab>(),
    setup_choice<setup_reverse_steering>(),
    setup_choice<setup_lean_indicator>(),
    setup_number<setup_auto_clutch_rpms>(),
    setup_number<setup_brake_torque>(),
    setup_number<setup_rear_brake_torque>(),
    setup_number<setup_max_dab_speed>(),
    setup_number<setup_front_sprocket>(),
    setup_number<setup_rear_sprocket>(),
    setup_number<setup_fork_compression>(),
    setup_number<setup_fork_slow_compression>(),
    setup_number<setup_fork_rebound>(),
    setup_number<setup_fork_slow_rebound>(),
    setup_number<setup_fork_spring_rate>(),
    setup_number<setup_fork_preload>(),
    setup_number<setup_fork_oil_level>(),
    setup_number<setup_shock_compression>(),
    setup_number<setup_shock_slow_compression>(),
    setup_number<setup_shock_rebound>(),
    setup_number<setup_shock_slow_rebound>(),
    setup_number<setup_shock_spring_rate>(),
    setup_number<setup_shock_preload>(),
    setup_number<setup_rider_yspring>(),
    setup_number<setup_rider_ydamping>(),
    setup_number<setup_rider_zspring>(),
    setup_number<setup_rider_zdamping>(),
    setup_number<setup_rider_mass_distribution>(),
};

#undef CFG
#undef CFG_AT
#undef SET

// The seven texts, "stability", then every setup row once.
constexpr int kSetupTextRows = 7;
// Keeps the table's length in step with the physics row counts, so adding a physics setup row
// without adding it here fails to compile.
static_assert(std::size(kSetupTable) == kSetupTextRows + 1 + setup_value_count + setup_choice_count);

// Counts the table rows whose key equals key. string_view compares characters, not pointers, so
// this works on keys from other tables. It is constexpr so the static_assert below can use it.
constexpr int rows_with_key(const char* key) {
    int n = 0;
    for (const SettingDesc& d : kSetupTable) n += std::string_view(d.key) == key;
    return n;
}

// Each physics number, choice and stability row must match exactly one key here. Together with the
// size check above, no physics row is missing or listed twice.
constexpr bool every_setup_row_once() {
    for (const SetupNumberRow& r : kSetupValues)
        if (rows_with_key(r.key) != 1) return false;
    for (const SetupChoiceRow& r : kSetupChoices)
        if (rows_with_key(r.key) != 1) return false;
    return rows_with_key(kSetupStability.key) == 1;
}
static_assert(every_setup_row_once(), "each physics setup row appears once in the setup block");

// Control slots: 0 steering, 1 throttle, 2 front brake, 3 rear brake, 4 shift,
// 5 clutch, 6 sit/dab, 7 back up, 8 lean.
constexpr BindingDesc kBindingTable[kBindingCount] = {
    {"throttle_key", "Throttle", "x", 1, 1},
    {"front_brake_key", "Front Brake", "c", 2, 1},
    {"rear_brake_key", "Rear Brake", "v", 3, 1},
    {"left_key", "Left", "left", 0, 1},
    {"right_key", "Right", "right", 0, -1},
    {"clutch_key", "Clutch", "z", 5, 1},
    {"upshift_key", "Upshift", "up", 4, 1},
    {"downshift_key", "Downshift", "down", 4, -1},
    {"dab_key", "Sit/Dab", "right ctrl", 6, 1},
    {"back_up_key", "Back up", "b", 7, 1},
    {"lean_forward_key", "Lean Forward", "n", 8, -1},
    {"lean_backward_key", "Lean Backward", "m", 8, 1},
    {"pause_key", "Pause", "pause", -1, 1},
    {"step_key", "Step", ".", -1, 1},
    {"rewind_key", "Rewind", "\\", -1, 1},
    {"skip_key", "Skip", "/", -1, 1},
    {"prev_key", "Previous Bike", "[", -1, 1},
    {"next_key", "Next Bike", "]", -1, 1},
    {"console_key", "Chat", "t", -1, 1},
    {"screenshot_key", "Screenshot", "s", -1, 1},
    {"camera_key", "1st/3rd Person", "f", -1, 1},
};

}  // namespace

// Spans over the static tables, so they stay valid for the whole run. Callers walk them in written
// order.
std::span<const SettingDesc> config_settings() { return kConfigTable; }
std::span<const SettingDesc> setup_settings() { return kSetupTable; }
std::span<const BindingDesc> binding_settings() { return kBindingTable; }

// An index outside 0..count-1 gives null, so a single row accepts only 0. The owner handed to the
// accessor must match the cast inside its lambda: BikeSetup for setup rows, Config otherwise.
void* setting_field(const SettingDesc& d, Config& c, int index) {
    if (index < 0 || index >= d.count) return nullptr;
    void* owner = d.owner == SettingOwner::setup ? static_cast<void*>(&c.setup) : static_cast<void*>(&c);
    return d.field(owner, index);
}

// A single key goes through "%s", so a '%' in it is never read as a format. snprintf cuts the
// result to size, terminator included.
const char* setting_key(const SettingDesc& d, int index, char* buf, int size) {
    if (d.count <= 1) {
        snprintf(buf, static_cast<size_t>(size), "%s", d.key);
    } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The pattern comes only from the table. For example, "slot%02d" with index 7 gives
        // "slot07".
        snprintf(buf, static_cast<size_t>(size), d.key, index);
#pragma GCC diagnostic pop
    }
    return buf;
}

// A row with no label gives an empty string. The size check keeps a zero-sized buffer from being
// written.
const char* setting_label(const SettingDesc& d, int index, char* buf, int size) {
    if (!d.label) {
        if (size > 0) buf[0] = '\0';
    } else if (d.count <= 1) {
        snprintf(buf, static_cast<size_t>(size), "%s", d.label);
    } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // Labels count from 1, so "Gate %d" at index 0 reads "Gate 1".
        snprintf(buf, static_cast<size_t>(size), d.label, index + 1);
#pragma GCC diagnostic pop
    }
    return buf;
}

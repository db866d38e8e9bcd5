// The setting tables: every configuration, setup and binding key with its kind, menu
// label, default, range and the field it lives in.
#include <cstdio>
#include <cstring>

#include "core/config.h"

namespace {

using Field = void* (*)(void* owner, int index);

constexpr const char* kNoYesNames[] = {"No", "Yes"};
constexpr const char* kSkillNames[] = {"Novice", "Amateur", "Expert"};
constexpr const char* kSlotNames[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
constexpr const char* kGroundDimNames[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
constexpr const char* kCompressNames[] = {"No", "Yes", "Always"};
constexpr const char* kRenderNames[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                        "Shaders/Direct"};
constexpr const char* kPlaybackNames[] = {"Playback Only", "Race Against"};
constexpr const char* kVideoModeNames[] = {"Default Fullscreen", "Windowed"};
constexpr const char* kBrakeNames[] = {"Normal", "Antilock"};
constexpr const char* kStopWheeliesNames[] = {"No", "Yes", "Front Only"};

constexpr double kIntMin = -2147483648.0;
constexpr double kIntMax = 2147483647.0;

// Every row starts as one setting (not a family) of `kind` stored by `f`.
constexpr SettingDesc row(const char* key, SettingKind kind, const char* label, Field f) {
    SettingDesc d{};
    d.key = key;
    d.kind = kind;
    d.label = label;
    d.count = 1;
    d.field = f;
    return d;
}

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
    SettingDesc d = number(key, nullptr, def, min, max, 1, f);
    d.kind = SettingKind::integer;
    return d;
}

// A choice is a number over the indices of its names.
template <int N>
constexpr SettingDesc choice(const char* key, const char* label, const char* const (&names)[N], int def, Field f) {
    SettingDesc d = number(key, label, def, 0, N - 1, 1, f);
    d.kind = SettingKind::choice;
    d.choices = names;
    d.choice_count = N;
    return d;
}

constexpr SettingDesc text(const char* key, const char* label, const char* def, int capacity, Field f,
                           ChoiceSource source = ChoiceSource::fixed) {
    SettingDesc d = row(key, SettingKind::text, label, f);
    d.text_default = def;
    d.capacity = capacity;
    d.source = source;
    return d;
}

constexpr SettingDesc family(SettingDesc d, int count) {
    d.count = count;
    return d;
}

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

constexpr SettingDesc in_setup(SettingDesc d) {
    d.owner = SettingOwner::setup;
    return d;
}

#define CFG(member) [](void* o, int) -> void* { return &static_cast<Config*>(o)->member; }
#define CFG_AT(member) [](void* o, int i) -> void* { return &static_cast<Config*>(o)->member[i]; }
#define SET(member) [](void* o, int) -> void* { return &static_cast<BikeSetup*>(o)->member; }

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

constexpr SettingDesc kSetupTable[] = {
    in_setup(text("bike", "Bike", "450sxf(2017)", sizeof(BikeSetup::bike) - 1, SET(bike), ChoiceSource::bikes)),
    in_setup(text("name", "Name", "Joe Motocross", sizeof(BikeSetup::name) - 1, SET(name))),
    in_setup(text("number", "Number", "999", sizeof(BikeSetup::number) - 1, SET(number))),
    in_setup(text("rider_texture", "Riding Gear", "", sizeof(BikeSetup::rider_texture) - 1, SET(rider_texture),
                  ChoiceSource::rider_textures)),
    in_setup(text("head_texture", "Helmet", "", sizeof(BikeSetup::head_texture) - 1, SET(head_texture),
                  ChoiceSource::head_textures)),
    in_setup(text("bike_texture", "Bike Graphics", "", sizeof(BikeSetup::bike_texture) - 1, SET(bike_texture),
                  ChoiceSource::bike_textures)),
    in_setup(text("wheel_texture", "Wheel Graphics", "", sizeof(BikeSetup::wheel_texture) - 1, SET(wheel_texture),
                  ChoiceSource::wheel_textures)),
    in_setup(number("stability", "Stability", 100, 0, 100, 1, SET(stability))),
    in_setup(number("leveling", "Leveling", 20, 0, 100, 1, SET(leveling))),
    in_setup(number("roll_damping", "Roll Damping", 60, 0, 100, 1, SET(roll_damping))),
    in_setup(number("roll_limit_angle", "Roll Limit Angle", 45, 0, 180, 1, SET(roll_limit_angle))),
    in_setup(number("roll_limit_factor", "Roll Limit Factor", 10, 0, 64, 1, SET(roll_limit_factor))),
    in_setup(number("steering_damping", "Steering Damping", 45, 0, 100, 1, SET(steering_damping))),
    in_setup(number("steering_strength", "Steering Strength", 75, 0, 100, 1, SET(steering_strength))),
    in_setup(number("max_steering_force", "Max Steering Force", 400, 0, 1000, 5, SET(max_steering_force))),
    in_setup(number("direct_steering", "Direct Steering", 1, 0, 1, 0.125, SET(direct_steering))),
    in_setup(number("slow_damping_speed", "Slow Damping Speed", 40, 0, 100, 1, SET(slow_damping_speed))),
    in_setup(number("slow_damping_factor", "Slow Damping Factor", 2, 1, 10, 0.25, SET(slow_damping_factor))),
    in_setup(number("land_damping_falloff", "Landing Damping Falloff", 0.25, 0, 0.5, 0.0625,
                    SET(land_damping_falloff))),
    in_setup(number("land_damping_factor", "Landing Damping Factor", 2, 1, 3, 0.25, SET(land_damping_factor))),
    in_setup(number("full_lock_speed", "Full Lock Speed", 10, 1, 100, 1, SET(full_lock_speed))),
    in_setup(number("restricted_lock_speed", "Restricted Lock Speed", 50, 1, 100, 1, SET(restricted_lock_speed))),
    in_setup(number("restricted_lock", "Restricted Lock Angle", 7.5, 0, 45, 0.125, SET(restricted_lock))),
    in_setup(choice("arcade", "Arcade Physics", kNoYesNames, choice_yes, SET(arcade))),
    in_setup(choice("front_brake", "Front Brake", kBrakeNames, brake_antilock, SET(front_brake))),
    in_setup(choice("rear_brake", "Rear Brake", kBrakeNames, brake_normal, SET(rear_brake))),
    in_setup(choice("stop_wheelies", "Stop Wheelies", kStopWheeliesNames, stop_wheelies_yes, SET(stop_wheelies))),
    in_setup(choice("auto_shift", "Automatic Shifting", kNoYesNames, choice_yes, SET(auto_shift))),
    in_setup(choice("auto_dab", "Dab When Stopped", kNoYesNames, choice_yes, SET(auto_dab))),
    in_setup(choice("auto_align", "Realign After Fall", kNoYesNames, choice_yes, SET(auto_align))),
    in_setup(choice("sticky_dab", "Sticky Sit/Dab", kNoYesNames, choice_no, SET(sticky_dab))),
    in_setup(choice("reverse_steering", "Reversed Steering", kNoYesNames, choice_yes, SET(reverse_steering))),
    in_setup(choice("lean_indicator", "Lean Indicator", kNoYesNames, choice_yes, SET(lean_indicator))),
    in_setup(number("auto_clutch_rpms", "Auto Clutch RPMs", 5000, 0, 5000, 100, SET(auto_clutch_rpms))),
    in_setup(number("brake_torque", "Braking Torque (Front)", 500, 0, 500, 10, SET(brake_torque))),
    in_setup(number("rear_brake_torque", "Braking Torque (Rear)", 250, 0, 500, 10, SET(rear_brake_torque))),
    in_setup(number("max_dab_speed", "Max Dab Speed (MPH)", 60, 5, 60, 1, SET(max_dab_speed))),
    in_setup(number("front_sprocket_adjustment", "Countershaft Sprocket", 0, -2, 2, 1, SET(front_sprocket_adjustment))),
    in_setup(number("rear_sprocket_adjustment", "Rear Sprocket", 0, -2, 2, 1, SET(rear_sprocket_adjustment))),
    in_setup(number("fork_compression_adjustment", "Fork High Speed Compression Damping", 50, 0, 100, 1,
                    SET(fork_compression_adjustment))),
    in_setup(number("fork_slow_compression_adjustment", "Fork Low Speed Compression Damping", 50, 0, 100, 1,
                    SET(fork_slow_compression_adjustment))),
    in_setup(number("fork_rebound_adjustment", "Fork High Speed Rebound Damping", 50, 0, 100, 1,
                    SET(fork_rebound_adjustment))),
    in_setup(number("fork_slow_rebound_adjustment", "Fork Low Speed Rebound Damping", 50, 0, 100, 1,
                    SET(fork_slow_rebound_adjustment))),
    in_setup(number("fork_spring_rate_adjustment", "Fork Spring Rate", 50, 0, 100, 1,
                    SET(fork_spring_rate_adjustment))),
    in_setup(number("fork_preload_adjustment", "Fork Preload", 50, 0, 100, 1, SET(fork_preload_adjustment))),
    in_setup(number("fork_oil_level_adjustment", "Fork Oil Level", 50, 0, 100, 1, SET(fork_oil_level_adjustment))),
    in_setup(number("shock_compression_adjustment", "Shock High Speed Compression Damping", 75, 0, 100, 1,
                    SET(shock_compression_adjustment))),
    in_setup(number("shock_slow_compression_adjustment", "Shock Low Speed Compression Damping", 50, 0, 100, 1,
                    SET(shock_slow_compression_adjustment))),
    in_setup(number("shock_rebound_adjustment", "Shock High Speed Rebound Damping", 75, 0, 100, 1,
                    SET(shock_rebound_adjustment))),
    in_setup(number("shock_slow_rebound_adjustment", "Shock Low Speed Rebound Damping", 50, 0, 100, 1,
                    SET(shock_slow_rebound_adjustment))),
    in_setup(number("shock_spring_rate_adjustment", "Shock Spring Rate", 50, 0, 100, 1,
                    SET(shock_spring_rate_adjustment))),
    in_setup(number("shock_preload_adjustment", "Shock Preload", 50, 0, 100, 1, SET(shock_preload_adjustment))),
    in_setup(number("rider_yspring", "Rider Vertical Spring", 50, 0, 100, 1, SET(rider_yspring))),
    in_setup(number("rider_ydamping", "Rider Vertical Damping", 50, 0, 100, 1, SET(rider_ydamping))),
    in_setup(number("rider_zspring", "Rider Forward Spring", 50, 0, 100, 1, SET(rider_zspring))),
    in_setup(number("rider_zdamping", "Rider Forward Damping", 50, 0, 100, 1, SET(rider_zdamping))),
    in_setup(number("rider_mass_distribution", "Rider Mass Distribution", 0.33, 0.33, 0.5, 0.01,
                    SET(rider_mass_distribution))),
};

#undef CFG
#undef CFG_AT
#undef SET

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
};

}  // namespace

std::span<const SettingDesc> config_settings() { return kConfigTable; }
std::span<const SettingDesc> setup_settings() { return kSetupTable; }
std::span<const BindingDesc> binding_settings() { return kBindingTable; }

void* setting_field(const SettingDesc& d, Config& c, int index) {
    if (index < 0 || index >= d.count) return nullptr;
    void* owner = d.owner == SettingOwner::setup ? static_cast<void*>(&c.setup) : static_cast<void*>(&c);
    return d.field(owner, index);
}

const char* setting_key(const SettingDesc& d, int index, char* buf, int size) {
    if (d.count <= 1) {
        snprintf(buf, static_cast<size_t>(size), "%s", d.key);
    } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        snprintf(buf, static_cast<size_t>(size), d.key, index);
#pragma GCC diagnostic pop
    }
    return buf;
}

const char* setting_label(const SettingDesc& d, int index, char* buf, int size) {
    if (!d.label) {
        if (size > 0) buf[0] = '\0';
    } else if (d.count <= 1) {
        snprintf(buf, static_cast<size_t>(size), "%s", d.label);
    } else {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        snprintf(buf, static_cast<size_t>(size), d.label, index + 1);
#pragma GCC diagnostic pop
    }
    return buf;
}

// The player's settings: the configuration file "@config" (read at start, rewritten
// at shutdown), the bike setup block inside it, and separate setup files under
// "@setups/". Every setting is described once in a table (key, kind, menu label,
// default, range, choices, where it lives); the reader, the writer and the menus all
// walk the same tables, so a new setting is one new row.
#pragma once
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "physics/physics.h"

struct DvFile;
struct Resources;

// The race server used until the player types another one.
inline constexpr char kDefaultServerHost[] = "race.dravek.org";
// The bike the player starts on when no configuration names one.
inline constexpr char kStartupBike[] = "yz250f(2017)";

inline constexpr int kConfigSlotCount = 40;       // "slot00".."slot39"
inline constexpr int kServerHistoryCount = 16;    // "server_name_hist00".."15"
inline constexpr int kBindingCount = 21;
inline constexpr int kConfigLineMax = 1023;       // longer lines are rejected whole
inline constexpr int kServerNameMax = 127;        // characters
inline constexpr int kTrackNameMax = 255;
inline constexpr int kBindingNameMax = 63;

// Choice indices of the fixed choice lists (the names are in the tables).
enum NoYes { choice_no = 0, choice_yes = 1 };
enum RobotSkill { skill_novice = 0, skill_amateur = 1, skill_expert = 2 };
enum SlotChoice { slot_empty = 0, slot_human, slot_robot, slot_robot_two_stroke, slot_robot_four_stroke };
enum TextureCompress { compress_no = 0, compress_yes = 1, compress_always = 2 };
enum RenderTexture {
    render_software = 0,
    render_hardware_copy,
    render_hardware_direct,
    render_shaders_copy,
    render_shaders_direct
};
enum PlaybackMode { playback_only = 0, playback_race_against = 1 };
enum VideoModeChoice { video_default_fullscreen = 0, video_windowed = 1 };  // then "%dx%d" modes

// A control binding: a key by name, or an axis by name with the part of its travel
// (min..max, as fractions of full scale) that maps to 0..1. Names are resolved against
// the input devices when they are opened; neither set means unbound.
//
// An axis also has a dead zone and a sensitivity, applied to that 0..1 value v: below
// the dead zone nothing, above it the rest stretched back to 0..1, and that raised to
// the power 1 / sensitivity, so a sensitivity above 1 answers more to a small movement
// and below 1 less, while full travel still gives full control.
inline constexpr double kDeadzoneMax = 0.9;
inline constexpr double kSensitivityMin = 0.25;
inline constexpr double kSensitivityMax = 4;
struct Binding {
    char key_name[kBindingNameMax + 1] = "";
    char axis_name[kBindingNameMax + 1] = "";
    double min = 0;
    double max = 1;
    double deadzone = 0;     // 0..kDeadzoneMax
    double sensitivity = 1;  // kSensitivityMin..kSensitivityMax
};

// An axis binding's control value from the raw axis reading (-32767..32767).
double binding_axis_value(const Binding& b, int raw);

enum BindingIndex {
    bind_throttle = 0,
    bind_front_brake,
    bind_rear_brake,
    bind_left,
    bind_right,
    bind_clutch,
    bind_upshift,
    bind_downshift,
    bind_dab,
    bind_back_up,
    bind_lean_forward,
    bind_lean_backward,
    bind_pause,  // from here on the main loop's function keys
    bind_step,
    bind_rewind,
    bind_skip,
    bind_prev,
    bind_next,
    bind_console,
    bind_screenshot,
    bind_camera  // the riding camera between third and first person
};

struct BindingDesc {
    const char* key;          // "throttle_key"
    const char* label;        // "Throttle"
    const char* default_key;  // "x"
    int control_slot;         // one of the nine control inputs; -1 for function keys
    float scale;              // added to the slot as scale x value
};

// Names of the installed gear sets, helmets and wheel graphics, filled by the caller
// once the textures are known; bike_graphics lists the graphics installed for one
// bike. While a list is empty its setting takes any text; once filled, only its names.
struct TextureLists {
    std::vector<std::string> rider;
    std::vector<std::string> head;
    std::vector<std::string> wheel;
    void (*bike_graphics)(const char* bike, std::vector<std::string>* out, void* user) = nullptr;
    void* user = nullptr;
    std::vector<std::string> bike;  // graphics of the configured bike, rebuilt when it is chosen
};

// Run-time values computed from the settings at start (config_derive); the command
// line may then override them.
struct ConfigDerived {
    int ground_texture_level = 0;  // top ground-texture levels dropped, 0..10
    int ground_texture_size = 0;   // texels, 32..1024
    int texture_detail_level = 0;  // top model-texture mip levels dropped, 0..10
    int roost_frequency = 0;       // roost particles per wheel and step, in hundredths
    double terrain_detail_factor = 0;
    double lod_scale = 0;
    double lod_bias = 0;  // feet, 0..50
};

// Every value is set by config_set_defaults from the setting tables; a Config that
// was not passed through it holds zeros.
struct Config {
    int xres = 0;
    int yres = 0;
    int draw_fps = 0;
    int draw_time = 0;
    int draw_ping = 0;
    int draw_speed = 0;
    int spy = 0;
    char track[kTrackNameMax + 1] = "";
    int record = 0;  // NoYes
    int skill = 0;   // RobotSkill
    double minutes = 0;
    double laps = 0;
    int slots[kConfigSlotCount] = {};  // SlotChoice per starting gate
    double ghost_fade_distance = 0;
    int time_trial_abort = 0;

    BikeSetup setup;

    int video_mode = 0;  // index into video_modes
    char server_name[kServerNameMax + 1] = "";
    char server_name_hist[kServerHistoryCount][kServerNameMax + 1] = {};
    double ground_detail = 0;
    double ground_texture_detail = 0;
    int ground_texture_dim = 0;  // 32 << index texels
    int ground_mipmaps = 0;
    int texture_compress = 0;    // TextureCompress
    int render_texture = 0;      // RenderTexture
    int use_shader = 0;
    double roost_density = 0;
    int lens_flare = 0;
    int reflections = 0;
    int hide_rider = 0;
    int rigid_camera = 0;
    double model_detail = 0;
    double model_texture_detail = 0;
    double fov = 0;  // degrees
    double first_person_height = 0;
    double first_person_angle = 0;
    double third_person_height = 0;
    double third_person_distance = 0;
    double volume = 0;
    double comp_volume = 0;
    int playback_mode = 0;  // PlaybackMode
    int billboard_optimize_lookahead = 0;
    int message_lines = 0;
    int demo_backups = 0;
    double map_scale = 0;

    Binding bindings[kBindingCount];

    // "Default Fullscreen", "Windowed", then the display's modes (build_video_modes).
    std::vector<std::string> video_modes;
    // A "%dx%d" video mode read before the display's modes are known (they are listed
    // only once the command line is read); kept as read until then, written as read.
    std::string video_mode_wanted;
    TextureLists textures;
    ConfigDerived derived;
    bool setup_changed = false;  // set when a setup file was read; the caller applies it
};

// ---- Setting descriptions ---------------------------------------------------------------

enum class SettingKind {
    number,   // double: "%f", clamped to [min, max]; step is the menu step
    choice,   // int index into the choice list, stored as its name
    text,     // characters up to capacity
    integer,  // int: "%d", clamped to [min, max]
};

// Where a choice list comes from when it is not fixed in the table.
enum class ChoiceSource { fixed, video_modes, bikes, rider_textures, head_textures, bike_textures, wheel_textures };

enum class SettingOwner { config, setup };  // the field lives in Config or in Config::setup

struct SettingDesc {
    const char* key;    // a "%02d" pattern when count > 1
    SettingKind kind;
    const char* label;  // menu label, "%d" pattern (from 1) when count > 1; null: not in the menus
    double def;         // number and integer default; choice: default index
    double min, max, step;
    const char* const* choices;  // fixed choice names
    int choice_count;
    ChoiceSource source;      // choice (video modes) or text (bike, textures) with a list
    const char* text_default;
    int capacity;             // text: characters kept
    bool reject_too_long;     // text: a longer value is ignored instead of cut
    int count;                // 1, or the size of a numbered family of keys
    SettingOwner owner;
    void* (*field)(void* owner, int index);  // Config* or BikeSetup*, per owner
    bool setup_block_follows;  // the writer puts the bike setup block after this row
};

// Configuration keys, then setup keys, then bindings, each in written order.
std::span<const SettingDesc> config_settings();
std::span<const SettingDesc> setup_settings();
std::span<const BindingDesc> binding_settings();

// The field of a row in a configuration (index selects within a family).
void* setting_field(const SettingDesc& d, Config& c, int index);
// Key and label of family member index (labels count from 1), formatted into buf.
const char* setting_key(const SettingDesc& d, int index, char* buf, int size);
const char* setting_label(const SettingDesc& d, int index, char* buf, int size);
// The choice list of a choice row, or the name list of a text row with a source
// (empty for an unfilled texture list).
int setting_choice_count(const SettingDesc& d, const Config& c);
const char* setting_choice_name(const SettingDesc& d, const Config& c, int i);
// The value as the files store it.
std::string setting_format(const SettingDesc& d, const Config& c, int index);

// ---- Configuration ----------------------------------------------------------------------

// Every setting to its default; the bike is kStartupBike and the four texture choices
// are empty until config_choose_first_textures runs on filled lists. The video mode
// list is reset to its two fixed entries; texture lists are kept.
void config_set_defaults(Config& c);
// Sets each texture choice to the first entry of its list (the graphics list of the
// configured bike for "bike_texture"); an empty list gives an empty name.
void config_choose_first_textures(Config& c);
// Reads "@config" on top of the current values. A missing file changes nothing and
// returns false. Bad lines and values are logged and leave the setting as it was.
[[nodiscard]] bool config_read(Config& c, Resources& res);
// Rewrites "@config" whole through a temporary file and a rename; false when it could
// not be written (the old file is then left as it was).
[[nodiscard]] bool config_write(const Config& c, Resources& res);
// The whole configuration file text, as config_write writes it.
std::string config_format(const Config& c);
// Offers one key=value pair to the configuration keys (not the setup keys); false for
// an unknown key.
bool config_apply_line(Config& c, const char* key, const char* value);
// Ground texture level, sizes, detail levels, roost frequency and level of detail from
// the settings.
void config_derive(Config& c);

// ---- Bike setup -------------------------------------------------------------------------

// Every setup key to its table default (the bike "450sxf(2017)").
void setup_set_defaults(BikeSetup& s);
// Offers one key=value pair to the setup keys: true when the key is a setup key
// (whether or not its value was good). With lists, "bike" rebuilds the bike graphics
// choice and texture names must be on their lists once those are filled.
bool setup_apply_line(BikeSetup& s, const char* key, const char* value, TextureLists* lists = nullptr);
// Chooses a bike by catalogue name (old short names are mapped to their models), then
// rebuilds the bike graphics list and picks its first entry. False for an unknown bike.
[[nodiscard]] bool setup_choose_bike(BikeSetup& s, const char* name, TextureLists* lists = nullptr);
void setup_format_block(const BikeSetup& s, std::string& out);
[[nodiscard]] bool setup_write_block(const BikeSetup& s, DvFile* f);
// The console's "readsetup" and "writesetup": the name is taken with surrounding white
// space removed, under "@setups/". They return the message to show.
[[nodiscard]] const char* setup_read_file(Config& c, Resources& res, const char* name);
[[nodiscard]] const char* setup_write_file(const Config& c, Resources& res, const char* name);

// ---- Line syntax ------------------------------------------------------------------------

// Reads one line of at most kConfigLineMax characters into line (without the line feed)
// and returns 1; 0 at end of file; -1 for a line that was too long or held a NUL
// character (it is skipped whole).
[[nodiscard]] int config_read_line(DvFile* f, std::string& line);
// Splits "key=value" at the first '=' and strips trailing CR/LF from the value; false
// when there is no '='.
bool config_split_line(std::string& line, const char** key, const char** value);
// Parses a binding value ("(k)name", "name", "(min,max)axis" or, with a dead zone and a
// sensitivity, "(min,max,deadzone,sensitivity)axis"); false for a malformed axis range
// (non-finite or empty), which leaves the binding as it was. A dead zone or sensitivity
// out of its range is clamped into it.
[[nodiscard]] bool binding_parse(Binding& b, const char* value);

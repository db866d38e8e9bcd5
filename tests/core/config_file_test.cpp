// The configuration file: values read with their ranges and kinds, the written order,
// round trips, hostile files and writes that must not lose the old file.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.h"
#include "platform/platform.h"
#include "testkit/testkit.h"

namespace {

// Each test gets a temporary home from TempHome, and cfg holds fresh defaults for the test to
// compare against or change.
class ConfigFile : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        config_set_defaults(cfg);
    }
    void write_config(const std::string& text) { write_file(home() + "config", text); }
    std::string config_path() const { return home() + "config"; }
    // Reads text as the configuration file into fresh defaults.
    Config load(const std::string& text) {
        // The text fully replaces any earlier config file. Reading into fresh defaults means keys
        // absent from the text keep their defaults. The expectation checks that config_read found
        // the file.
        write_config(text);
        Config c;
        config_set_defaults(c);
        EXPECT_TRUE(config_read(c, res()));
        return c;
    }
    Config cfg;
};

// Splits at line feeds and keeps each line up to its first '='. A line without '=' yields the
// whole line, and a final line feed adds no empty entry because the loop stops when start reaches
// the size. For example, "a=1\nb\n" gives {"a", "b"}.
std::vector<std::string> keys_of(const std::string& text) {
    std::vector<std::string> keys;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        keys.push_back(line.substr(0, line.find('=')));
        start = end + 1;
    }
    return keys;
}

// Matching "\nkey=" finds the key only at the start of a line, so callers put a line feed in front
// of the first line. Adding size+2 skips the line feed and the '='. For example, in "\nfov=110\n",
// at 0+5 points at "110". On the last line without a line feed, find gives npos and substr takes
// the rest.
std::string value_of(const std::string& text, const std::string& key) {
    size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "<missing>";
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}

// With no file, config_read returns false and leaves every value as set_defaults put it.
TEST_F(ConfigFile, MissingFileKeepsEveryDefault) {
    Config c;
    config_set_defaults(c);
    EXPECT_FALSE(config_read(c, res()));
    EXPECT_EQ(config_format(c), config_format(cfg));
    EXPECT_EQ(c.fov, 110);
    EXPECT_STREQ(c.setup.bike, kStartupBike);
}

TEST_F(ConfigFile, DefaultFileHasEveryKeyInWrittenOrder) {
    std::vector<std::string> expected = {"xres", "yres", "draw_fps", "draw_time", "draw_ping", "draw_speed", "spy",
                                         "track", "record", "skill", "minutes", "laps"};
    // The gate family is written with two-digit numbers: below 10 the "slot0" prefix supplies the
    // zero, so 7 gives "slot07" and 39 gives "slot39".
    for (int i = 0; i < 40; i++) expected.push_back((i < 10 ? "slot0" : "slot") + std::to_string(i));
    for (const char* k : {"ghost_fade_distance", "time_trial_abort", "bike", "name", "number", "rider_texture",
                          "head_texture", "bike_texture", "wheel_texture", "stability", "leveling", "roll_damping",
                          "roll_limit_angle", "roll_limit_factor", "steering_damping", "steering_strength",
                          "max_steering_force", "direct_steering", "slow_damping_speed", "slow_damping_factor",
                          "land_damping_falloff", "land_damping_factor", "full_lock_speed", "restricted_lock_speed",
                          "restricted_lock", "arcade", "front_brake", "rear_brake", "stop_wheelies", "auto_shift",
                          "auto_dab", "auto_align", "sticky_dab", "reverse_steering", "lean_indicator",
                          "auto_clutch_rpms", "brake_torque", "rear_brake_torque", "max_dab_speed",
                          "front_sprocket_adjustment", "rear_sprocket_adjustment", "fork_compression_adjustment",
                          "fork_slow_compression_adjustment", "fork_rebound_adjustment",
                          "fork_slow_rebound_adjustment", "fork_spring_rate_adjustment", "fork_preload_adjustment",
                          "fork_oil_level_adjustment", "shock_compression_adjustment",
                          "shock_slow_compression_adjustment", "shock_rebound_adjustment",
                          "shock_slow_rebound_adjustment", "shock_spring_rate_adjustment", "shock_preload_adjustment",
                          "rider_yspring", "rider_ydamping", "rider_zspring", "rider_zdamping",
                          "rider_mass_distribution", "video_mode", "server_name"})
        expected.push_back(k);
    // The history keys follow the same two-digit rule, from server_name_hist00 to
    // server_name_hist15.
    for (int i = 0; i < 16; i++) expected.push_back((i < 10 ? "server_name_hist0" : "server_name_hist") + std::to_string(i));
    for (const char* k : {"ground_detail", "ground_texture_detail", "ground_texture_dim", "ground_mipmaps",
                          "texture_compress", "render_texture", "use_shader", "roost_density", "lens_flare",
                          "reflections", "hide_rider", "rigid_camera", "model_detail", "model_texture_detail", "fov",
                          "first_person_height", "first_person_angle", "third_person_height",
                          "third_person_distance", "volume", "comp_volume", "playback_mode",
                          "billboard_optimize_lookahead", "message_lines", "demo_backups", "map_scale",
                          "throttle_key", "front_brake_key", "rear_brake_key", "left_key", "right_key", "clutch_key",
                          "upshift_key", "downshift_key", "dab_key", "back_up_key", "lean_forward_key",
                          "lean_backward_key", "pause_key", "step_key", "rewind_key", "skip_key", "prev_key",
                          "next_key", "console_key", "screenshot_key", "camera_key"})
        expected.push_back(k);

    // After a successful write no "config.tmp" may remain beside the file.
    ASSERT_TRUE(config_write(cfg, res()));
    std::string text = read_file(config_path());
    EXPECT_EQ(keys_of(text), expected);
    EXPECT_FALSE(file_exists(config_path() + ".tmp"));

    // A sample of values as the file stores them.
    text = "\n" + text;
    // The line feed added in front lets value_of find xres on the first line. Numbers are stored
    // with six decimals, choices by their names, and key bindings with a "(k)" prefix.
    EXPECT_EQ(value_of(text, "xres"), "640");
    EXPECT_EQ(value_of(text, "draw_ping"), "1");
    EXPECT_EQ(value_of(text, "track"), "rabbithill");
    EXPECT_EQ(value_of(text, "skill"), "Novice");
    EXPECT_EQ(value_of(text, "slot39"), "Empty");
    EXPECT_EQ(value_of(text, "time_trial_abort"), "Yes");
    EXPECT_EQ(value_of(text, "bike"), "yz250f(2017)");
    EXPECT_EQ(value_of(text, "name"), "Joe Motocross");
    EXPECT_EQ(value_of(text, "front_brake"), "Antilock");
    EXPECT_EQ(value_of(text, "rider_mass_distribution"), "0.330000");
    EXPECT_EQ(value_of(text, "video_mode"), "Default Fullscreen");
    EXPECT_EQ(value_of(text, "server_name"), kDefaultServerHost);
    EXPECT_EQ(value_of(text, "server_name_hist15"), "");
    EXPECT_EQ(value_of(text, "ground_texture_dim"), "64x64");
    EXPECT_EQ(value_of(text, "render_texture"), "Software");
    EXPECT_EQ(value_of(text, "roost_density"), "1000.000000");
    EXPECT_EQ(value_of(text, "fov"), "110.000000");
    EXPECT_EQ(value_of(text, "playback_mode"), "Playback Only");
    EXPECT_EQ(value_of(text, "map_scale"), "1.000000");
    EXPECT_EQ(value_of(text, "dab_key"), "(k)right ctrl");
    EXPECT_EQ(value_of(text, "rewind_key"), "(k)\\");
}

// What the menus show: labels (numbered for the gate family) and choice lists.
TEST_F(ConfigFile, MenuLabelsAndChoices) {
    // The gate family is one table entry whose key is the printf pattern "slot%02d", so the search
    // must use the pattern, not "slot00".
    auto find = [](std::span<const SettingDesc> table, const char* key) -> const SettingDesc* {
        for (const SettingDesc& d : table)
            if (strcmp(d.key, key) == 0) return &d;
        return nullptr;
    };
    char buf[64];
    const SettingDesc* slot = find(config_settings(), "slot%02d");
    ASSERT_NE(slot, nullptr);
    // Labels count gates from 1 while indexes start at 0, and setting_key fills the pattern with
    // the index: 7 gives "slot07".
    EXPECT_STREQ(setting_label(*slot, 0, buf, sizeof buf), "Gate 1");
    EXPECT_STREQ(setting_label(*slot, 39, buf, sizeof buf), "Gate 40");
    EXPECT_STREQ(setting_key(*slot, 7, buf, sizeof buf), "slot07");
    EXPECT_EQ(setting_choice_count(*slot, cfg), 5);
    EXPECT_STREQ(setting_choice_name(*slot, cfg, 4), "Robot (4 stroke)");

    const SettingDesc* fov = find(config_settings(), "fov");
    ASSERT_NE(fov, nullptr);
    EXPECT_STREQ(setting_label(*fov, 0, buf, sizeof buf), "Field Of View");
    EXPECT_EQ(fov->min, 10);
    EXPECT_EQ(fov->max, 170);
    EXPECT_EQ(fov->step, 1);
    EXPECT_EQ(setting_format(*fov, cfg, 0), "110.000000");

    const SettingDesc* xres = find(config_settings(), "xres");
    ASSERT_NE(xres, nullptr);
    // A setting with no label gives an empty string, not null.
    EXPECT_STREQ(setting_label(*xres, 0, buf, sizeof buf), "");

    const SettingDesc* stop = find(setup_settings(), "stop_wheelies");
    ASSERT_NE(stop, nullptr);
    EXPECT_STREQ(setting_label(*stop, 0, buf, sizeof buf), "Stop Wheelies");
    EXPECT_STREQ(setting_choice_name(*stop, cfg, 2), "Front Only");

    const SettingDesc* bike = find(setup_settings(), "bike");
    ASSERT_NE(bike, nullptr);
    EXPECT_EQ(setting_choice_count(*bike, cfg), 68);
    *static_cast<char*>(setting_field(*bike, cfg, 0)) = 'Z';  // the field is the configuration's own setup
    EXPECT_EQ(cfg.setup.bike[0], 'Z');

    cfg.video_modes.push_back("1024x768");
    const SettingDesc* video = find(config_settings(), "video_mode");
    ASSERT_NE(video, nullptr);
    // Video mode choices are the two fixed ones followed by the modes the platform added, so the
    // first added mode is choice 2.
    EXPECT_EQ(setting_choice_count(*video, cfg), 3);
    EXPECT_STREQ(setting_choice_name(*video, cfg, 1), "Windowed");
    EXPECT_STREQ(setting_choice_name(*video, cfg, 2), "1024x768");

    // binding_settings is indexed by the bind_* values.
    EXPECT_EQ(binding_settings()[bind_dab].control_slot, 6);
    EXPECT_STREQ(binding_settings()[bind_console].label, "Chat");
}

// The video modes: with no display to list modes, a stored mode that is well formed is
// kept and written back; once a display has listed its modes, only they are taken.
TEST_F(ConfigFile, AStoredVideoModeIsKeptUntilTheDisplaySaysOtherwise) {
    // Read before the display's modes are listed: a well-formed mode is kept as written.
    struct Case {
        const char* stored;
        const char* kept;
    } cases[] = {
        {"800x600", "800x600"},
        {"Windowed", "Windowed"},
        {"800x", "Default Fullscreen"},
        {"x600", "Default Fullscreen"},
        {"800x600x", "Default Fullscreen"},
        {"0x600", "Default Fullscreen"},
        {"99999x600", "Default Fullscreen"},
        {"800X600", "Default Fullscreen"},
        {" 800x600", "Default Fullscreen"},
    };
    // Each case writes a one-line file and reads it into fresh defaults. A stored mode is kept
    // only in the exact form "WIDTHxHEIGHT". A missing side, an extra 'x', a zero or oversized
    // width, a capital 'X' or a leading space all fall back to "Default Fullscreen".
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stored);
        write_config(std::string("video_mode=") + k.stored + "\n");
        Config c;
        config_set_defaults(c);
        ASSERT_TRUE(config_read(c, res()));
        EXPECT_EQ(value_of(config_format(c), "video_mode"), k.kept);
    }
}

// Number settings are clamped into their range: fov 500 becomes 170 and 5 becomes 10. Text that is
// not wholly a number, such as "abc", "" or "12abc", keeps the default. A carriage return before
// the line feed is ignored.
TEST_F(ConfigFile, ValuesAreCheckedByKind) {
    struct Case {
        const char* text;
        void (*check)(const Config&);
    } cases[] = {
        {"fov=500\n", [](const Config& c) { EXPECT_EQ(c.fov, 170); }},
        {"fov=5\n", [](const Config& c) { EXPECT_EQ(c.fov, 10); }},
        {"fov=90.5\r\n", [](const Config& c) { EXPECT_EQ(c.fov, 90.5); }},
        {"fov=abc\n", [](const Config& c) { EXPECT_EQ(c.fov, 110); }},
        {"fov=\n", [](const Config& c) { EXPECT_EQ(c.fov, 110); }},
        {"fov=12abc\n", [](const Config& c) { EXPECT_EQ(c.fov, 110); }},
        {"fov=nan\nvolume=inf\ncomp_volume=-inf\nlaps=1e999\nminutes=NAN(0x1)\n",
         [](const Config& c) {
             // Non-finite or overflowing values are rejected, not clamped, so every default stays:
             // volume 10, comp_volume 8, laps 5, minutes 0.
             EXPECT_EQ(c.fov, 110);
             EXPECT_EQ(c.volume, 10);
             EXPECT_EQ(c.comp_volume, 8);
             EXPECT_EQ(c.laps, 5);
             EXPECT_EQ(c.minutes, 0);
         }},
        {"laps=-3\nmap_scale=100\nfirst_person_height=0.5\n",
         [](const Config& c) {
             // Finite values out of range are clamped: laps -3 rises to 0 and map_scale 100 falls
             // to 8. A map_scale of 0 rises to 0.125.
             EXPECT_EQ(c.laps, 0);
             EXPECT_EQ(c.map_scale, 8);
             EXPECT_EQ(c.first_person_height, 0.5);
         }},
        {"map_scale=0\n", [](const Config& c) { EXPECT_EQ(c.map_scale, 0.125); }},
        {"skill=Amateur\nskill=expert\n", [](const Config& c) { EXPECT_EQ(c.skill, skill_amateur); }},
        {"skill=Expert \n", [](const Config& c) { EXPECT_EQ(c.skill, skill_novice); }},
        {"slot00=Human\nslot05=Robot (2 stroke)\nslot39=Robot\nslot40=Human\nslot5=Human\n",
         [](const Config& c) {
             // Only two-digit keys from 00 to 39 are gate slots. slot40 is past the end and slot5
             // lacks the zero, so both are ignored, and slot05 keeps its robot. Choice names must
             // match exactly: "expert" and "Expert " are refused, and the earlier or default skill
             // stands.
             EXPECT_EQ(c.slots[0], slot_human);
             EXPECT_EQ(c.slots[5], slot_robot_two_stroke);
             EXPECT_EQ(c.slots[39], slot_robot);
             for (int i : {1, 4, 6, 38}) EXPECT_EQ(c.slots[i], slot_empty);
         }},
        {"xres=1024\nyres=abc\ndraw_fps=2\n",
         [](const Config& c) {
             // Integers in range are taken as written, and a non-number keeps its default (yres
             // 480).
             EXPECT_EQ(c.xres, 1024);
             EXPECT_EQ(c.yres, 480);
             EXPECT_EQ(c.draw_fps, 2);
         }},
        {"xres=99999999999\nyres=1.5\nmessage_lines=5000\n",
         [](const Config& c) {
             // An integer too large for its type, or a fraction, keeps the default (xres 640, yres
             // 480) instead of being clamped. message_lines 5000 is in form and is clamped to
             // 1000.
             EXPECT_EQ(c.xres, 640);
             EXPECT_EQ(c.yres, 480);
             EXPECT_EQ(c.message_lines, 1000);
         }},
        {"track=my track=2\n", [](const Config& c) { EXPECT_STREQ(c.track, "my track=2"); }},
        {"use_fbo=Yes\n", [](const Config& c) { EXPECT_EQ(c.render_texture, render_hardware_direct); }},
        {"use_fbo=No\n", [](const Config& c) { EXPECT_EQ(c.render_texture, render_hardware_copy); }},
        {"render_texture=Shaders/Copy\nground_texture_distance=7\n",
         [](const Config& c) { EXPECT_EQ(c.render_texture, render_shaders_copy); }},
        {"video_mode=Windowed\n", [](const Config& c) { EXPECT_EQ(c.video_mode, video_windowed); }},
        // No display listed its modes here: a well-formed stored mode is kept.
        {"server_name=example.net:19800\n",
         [](const Config& c) { EXPECT_STREQ(c.server_name, "example.net:19800"); }},
    };
    // Only the first '=' on a line splits key from value, so "track=my track=2" keeps "my
    // track=2". The old key use_fbo maps to render_texture, and unknown keys such as
    // ground_texture_distance are skipped.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        k.check(load(k.text));
    }
}

TEST_F(ConfigFile, TextsAreCutOrIgnoredAtTheirCapacity) {
    std::string name80(80, 'n');
    std::string host200(200, 'h');
    std::string hist126(126, 'a');
    std::string hist127(127, 'b');
    Config c = load("name=" + name80 + "\nnumber=12345\nserver_name=" + host200 + "\nserver_name_hist00=" + hist126 +
                    "\nserver_name_hist01=" + hist127 + "\n");
    // name keeps 63 bytes, number keeps 3 and server_name keeps 127. A history entry takes 126
    // bytes, but a 127-byte value is dropped whole, leaving the entry empty.
    EXPECT_EQ(std::string(c.setup.name), name80.substr(0, 63));
    EXPECT_STREQ(c.setup.number, "123");
    EXPECT_EQ(std::string(c.server_name), host200.substr(0, 127));
    EXPECT_EQ(std::string(c.server_name_hist[0]), hist126);
    EXPECT_STREQ(c.server_name_hist[1], "");

    // A cut never leaves half of a multi-byte character behind.
    std::string accents;
    // Each "é" is two bytes. A 63-byte cut would split the 32nd character, so the name stops at 62
    // bytes, which is 31 whole characters.
    for (int i = 0; i < 40; i++) accents += "\xc3\xa9";  // 80 bytes
    c = load("name=" + accents + "\n");
    EXPECT_EQ(std::string(c.setup.name), accents.substr(0, 62));
}

// "(min,max)name" binds an axis with its range and clears the key. "(k)name", or a bare name after
// leading spaces, binds a key.
TEST_F(ConfigFile, BindingsTakeKeysAndAxisRanges) {
    Config c = load(
        "throttle_key=(0.1,0.9)joy0-axis2\n"
        "front_brake_key=(k)q\n"
        "rear_brake_key=   w\n"
        "left_key=(nan,1)joy0-axis0\n"
        "right_key=(0.5,0.5)joy0-axis0\n"
        "clutch_key=\n"
        "upshift_key=(-1, 1 )joy1-axis1\n");
    const Binding* b = c.bindings;
    EXPECT_STREQ(b[bind_throttle].axis_name, "joy0-axis2");
    EXPECT_STREQ(b[bind_throttle].key_name, "");
    EXPECT_FLOAT_EQ(b[bind_throttle].min, 0.1);
    EXPECT_FLOAT_EQ(b[bind_throttle].max, 0.9);
    EXPECT_STREQ(b[bind_front_brake].key_name, "q");
    EXPECT_STREQ(b[bind_rear_brake].key_name, "w");
    // A range that is not finite or empty would divide by zero when scaled: kept as it was.
    EXPECT_STREQ(b[bind_left].key_name, "left");
    EXPECT_STREQ(b[bind_right].key_name, "right");
    // An empty value unbinds, and stays unbound through the next write.
    EXPECT_STREQ(b[bind_clutch].key_name, "");
    EXPECT_STREQ(b[bind_clutch].axis_name, "");
    EXPECT_STREQ(b[bind_upshift].axis_name, "joy1-axis1");
    // Spaces inside the parentheses, as in "(-1, 1 )", are accepted around the numbers.
    EXPECT_EQ(b[bind_upshift].min, -1);

    std::string text = "\n" + config_format(c);
    // Ranges are written back with six decimals, and the unbound clutch is written with an empty
    // value.
    EXPECT_EQ(value_of(text, "throttle_key"), "(0.100000,0.900000)joy0-axis2");
    EXPECT_EQ(value_of(text, "clutch_key"), "");
    EXPECT_EQ(value_of(text, "front_brake_key"), "(k)q");
}

// Every setting moved off its default, written and read back, gives the same settings.
TEST_F(ConfigFile, WriteThenReadGivesTheSameSettings) {
    Config c = cfg;
    c.video_modes.push_back("800x600");
    c.video_modes.push_back("1920x1080");
    // Every setting of every count moves off its default. Numbers alternate between max and
    // max-step. Integers become def+3+i. Choices alternate between the last and the
    // second-to-last. Texts contain a space and a '=' and are cut by snprintf to the capacity plus
    // the terminator.
    for (const SettingDesc& d : config_settings()) {
        for (int i = 0; i < d.count; i++) {
            void* f = setting_field(d, c, i);
            switch (d.kind) {
                case SettingKind::number: *static_cast<double*>(f) = d.max - d.step * (i % 2); break;
                case SettingKind::integer: *static_cast<int*>(f) = static_cast<int>(d.def) + 3 + i; break;
                // With the two added modes there are four video choices, so index 0 takes choice
                // 3, which the read must restore.
                case SettingKind::choice: *static_cast<int*>(f) = setting_choice_count(d, c) - 1 - i % 2; break;
                case SettingKind::text:
                    snprintf(static_cast<char*>(f), static_cast<size_t>(d.capacity) + 1, "t%d x=y", i);
                    break;
            }
        }
    }
    c.setup.stability = 30;  // written before the assists, so they must survive the preset
    c.setup.leveling = 77;
    c.setup.rider_mass_distribution = 0.41;
    c.setup.front_sprocket_adjustment = -2;
    c.setup.stop_wheelies = stop_wheelies_front_only;
    snprintf(c.setup.name, sizeof c.setup.name, "Ann = Rider");
    // binding_parse returns true only when it accepted the text.
    ASSERT_TRUE(binding_parse(c.bindings[bind_lean_forward], "(-0.25,0.75)pad lean"));
    ASSERT_TRUE(binding_parse(c.bindings[bind_pause], "(k)p"));
    // An empty Binding binds nothing and must read back with no key.
    c.bindings[bind_next] = Binding{};

    ASSERT_TRUE(config_write(c, res()));
    Config back;
    config_set_defaults(back);
    // The read gets the same mode list first, so the stored "1920x1080" resolves to the same index
    // 3.
    back.video_modes = c.video_modes;
    ASSERT_TRUE(config_read(back, res()));
    EXPECT_EQ(config_format(back), config_format(c));
    EXPECT_EQ(back.video_mode, 3);
    EXPECT_EQ(back.setup.leveling, 77);
    EXPECT_EQ(back.setup.rider_mass_distribution, 0.41);
    EXPECT_STREQ(back.bindings[bind_lean_forward].axis_name, "pad lean");
    EXPECT_EQ(back.bindings[bind_lean_forward].min, -0.25);
    EXPECT_STREQ(back.bindings[bind_next].key_name, "");
}

// Garbage, binary bytes, over-long lines and a cut-off end: the good lines count, the
// bad ones keep their defaults, and the next write is a complete, clean file.
TEST_F(ConfigFile, HostileFileLoadsWhatIsGoodAndIsRewrittenWhole) {
    std::string text;
    text += "fov=90\n";
    text += "this line has no equals sign\n";
    // A line of binary bytes with no '=' is skipped.
    text += std::string("\x01\x02\xff\xfe binary", 12) + "\n";
    text += std::string("laps=7\0zz", 9) + "\n";  // a NUL makes the whole line suspect
    text += "name=" + std::string(2000, 'x') + "fov=20\n";  // over-long: skipped whole, tail too
    text += "volume=" + std::string(1017, '9') + "\n";      // 1024 characters: one too many
    text += "comp_volume=" + std::string(1010, ' ') + "3\r\n";  // exactly 1023 before the CR
    // An empty key and an unknown key are both skipped without touching any setting.
    text += "=orphan value\n";
    text += "unknown_key=5\n";
    text += "skill=Expert\n";
    text += "\n\n\r\n";
    text += "minutes=12";  // last line without a line feed
    // Only fov=90, comp_volume=3 (leading spaces allowed, 1023 characters being the longest line),
    // skill=Expert and the final minutes=12 take effect. The NUL line, the over-long lines and the
    // "fov=20" buried in the long line leave their settings untouched.
    Config c = load(text);
    EXPECT_EQ(c.fov, 90);
    EXPECT_EQ(c.laps, 5);
    EXPECT_STREQ(c.setup.name, "Joe Motocross");
    EXPECT_EQ(c.volume, 10);
    EXPECT_EQ(c.comp_volume, 3);
    EXPECT_EQ(c.skill, skill_expert);
    EXPECT_EQ(c.minutes, 12);

    // A file cut in the middle of a key or a value.
    c = load("fov=100\nlaps=3\nground_det");
    EXPECT_EQ(c.fov, 100);
    EXPECT_EQ(c.laps, 3);
    EXPECT_EQ(c.ground_detail, 70);

    // Rewritten whole: every key present, nothing of the garbage survives.
    c = load(text);
    ASSERT_TRUE(config_write(c, res()));
    std::string written = read_file(config_path());
    // The written file is exactly config_format's text, with the defaults' full key list. Reading
    // it back gives the same text again.
    EXPECT_EQ(written, config_format(c));
    EXPECT_EQ(written.find("orphan"), std::string::npos);
    EXPECT_EQ(written.find("unknown_key"), std::string::npos);
    EXPECT_EQ(keys_of(written), keys_of(config_format(cfg)));
    Config again;
    config_set_defaults(again);
    ASSERT_TRUE(config_read(again, res()));
    EXPECT_EQ(config_format(again), written);
}

TEST_F(ConfigFile, BadValuesAreLogged) {
    std::string log = root + "/log.txt";
    // KIVO_LOGFILE sends the log to a file under the test root. plat_log(nullptr) is called before
    // the variable is cleared and the file read.
    setenv("KIVO_LOGFILE", log.c_str(), 1);
    load("fov=banana\nfov=120\nno equals here\n");
    plat_log(nullptr);
    unsetenv("KIVO_LOGFILE");
    std::string text = read_file(log);
    // Lines are numbered from 1. A bad value is logged with its text and line, a good value is not
    // logged, and a line without '=' is logged too.
    EXPECT_NE(text.find("config line 1"), std::string::npos) << text;
    EXPECT_NE(text.find("banana"), std::string::npos) << text;
    EXPECT_EQ(text.find("config line 2"), std::string::npos) << text;
    EXPECT_NE(text.find("config line 3"), std::string::npos) << text;
}

TEST_F(ConfigFile, FailedWriteLeavesTheOldFileIntact) {
    cfg.fov = 90;
    ASSERT_TRUE(config_write(cfg, res()));
    std::string before = read_file(config_path());

    // The temporary file cannot be created: the write fails, the old file stays.
    std::filesystem::create_directories(config_path() + ".tmp");
    cfg.fov = 120;
    EXPECT_FALSE(config_write(cfg, res()));
    EXPECT_EQ(read_file(config_path()), before);
    // Setups follow the same rule: the write works until a directory takes the name
    // "setups/blocked.tmp", then it reports an error.
    EXPECT_EQ(setup_write_file(cfg, res(), "blocked"), std::string("Setup written"));
    std::filesystem::create_directories(home() + "setups/blocked.tmp");
    EXPECT_EQ(setup_write_file(cfg, res(), "blocked"), std::string("Error writing setup"));
    std::filesystem::remove(config_path() + ".tmp");

    Config c;
    config_set_defaults(c);
    ASSERT_TRUE(config_read(c, res()));
    EXPECT_EQ(c.fov, 90);
}

// The rows pin derived values to settings. terrain_detail_factor equals 0.125 divided by
// ground_detail: the default 70 gives 0.125/70, and 100 gives 0.00125. lod_scale runs from 8 at
// model_detail 0, through 3.375 at 25, 1 at the default and 0.5 at 75, down to 0 at 100.
// roost_density 254.6 rounds to 255.
TEST_F(ConfigFile, DerivedValues) {
    struct Case {
        const char* text;
        int ground_level, ground_size, texture_level, roost;
        double detail_factor, lod_scale, lod_bias;
    } cases[] = {
        {"", 1, 64, 1, 1000, 0.125 / 70, 1, 0},
        {"model_detail=0\nground_texture_detail=0\nmodel_texture_detail=0\n", 10, 64, 10, 1000, 0.125 / 70, 8, 50},
        {"model_detail=100\nground_texture_dim=1024x1024\nroost_density=254.6\n", 1, 1024, 1, 255, 0.125 / 70, 0, 0},
        // The ground level is truncated, the texture level rounded.
        {"model_detail=25\nground_texture_detail=3.4\nmodel_texture_detail=3.4\nground_texture_dim=32x32\n", 6, 32,
         7, 1000, 0.125 / 70, 1.5 * 1.5 * 1.5, 25},
        {"model_detail=75\nground_detail=100\n", 1, 64, 1, 1000, 0.00125, 0.5, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        Config c = load(k.text);
        config_derive(c);
        EXPECT_EQ(c.derived.ground_texture_level, k.ground_level);
        EXPECT_EQ(c.derived.ground_texture_size, k.ground_size);
        EXPECT_EQ(c.derived.texture_detail_level, k.texture_level);
        EXPECT_EQ(c.derived.roost_frequency, k.roost);
        EXPECT_DOUBLE_EQ(c.derived.terrain_detail_factor, k.detail_factor);
        EXPECT_DOUBLE_EQ(c.derived.lod_scale, k.lod_scale);
        EXPECT_DOUBLE_EQ(c.derived.lod_bias, k.lod_bias);
    }
    // No ground detail at all still gives a finite factor.
    Config c = load("ground_detail=0\n");
    // A ground_detail of 0 would make that ratio divide by zero, so the factor must still come out
    // finite and above 0.125.
    config_derive(c);
    EXPECT_TRUE(std::isfinite(c.derived.terrain_detail_factor));
    EXPECT_GT(c.derived.terrain_detail_factor, 0.125);
}

// Modes the platform lists become choices after the two fixed ones, so "1280x720", the second mode
// added, is choice 3 and is written back by name.
TEST_F(ConfigFile, VideoModesAddedByThePlatformAreChoices) {
    write_config("video_mode=1280x720\n");
    Config c;
    config_set_defaults(c);
    c.video_modes.push_back("800x600");
    c.video_modes.push_back("1280x720");
    ASSERT_TRUE(config_read(c, res()));
    EXPECT_EQ(c.video_mode, 3);
    EXPECT_EQ(value_of("\n" + config_format(c), "video_mode"), "1280x720");
}

}  // namespace

// The bike setup: the setup keys inside the configuration, the bike and graphics
// choices, the stability preset, and the setup files of the console.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/config.h"
#include "testkit/testkit.h"

namespace {

// Two graphics per bike, named after it.
void two_graphics(const char* bike, std::vector<std::string>* out, void*) {
    out->push_back(std::string(bike) + "-blue");
    out->push_back(std::string(bike) + "-red");
}

// Each test starts from a defaulted Config, built after the base TempHome SetUp, and writes its
// config and setups files under that fixture's home() folder.
class BikeSetupFile : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        config_set_defaults(cfg);
    }
    Config cfg;
};

// Every case is expected to return true: old short names map to their 2008 models, while an
// unknown name or one in another letter case still counts as a setup line but leaves the bike at
// kStartupBike.
TEST_F(BikeSetupFile, OldBikeNamesMapToTheirModels) {
    struct Case {
        const char* value;
        const char* bike;
    } cases[] = {
        {"kx250f", "kx250f(2008)"}, {"crf250", "crf250(2008)"}, {"rmz250", "rmz250(2008)"},
        {"yz250f", "yz250f(2008)"}, {"kx250f(2008)", "kx250f(2008)"},
        {"no such bike", kStartupBike},  // unknown: unchanged
        {"KX250F", kStartupBike},        // names are case-sensitive
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        // A fresh copy per case, so a bike chosen by one case cannot carry over and hide a failure
        // in the next.
        BikeSetup s = cfg.setup;
        EXPECT_TRUE(setup_apply_line(s, "bike", k.value));
        EXPECT_STREQ(s.bike, k.bike);
    }
    BikeSetup s = cfg.setup;
    // The return value says whether the key belongs to the setup at all; fov is a configuration
    // key, so the line is refused with false.
    EXPECT_FALSE(setup_apply_line(s, "fov", "90"));  // not a setup key
}

TEST_F(BikeSetupFile, ChoosingABikeResetsItsGraphics) {
    // With two_graphics installed, choosing first textures takes the first name listed for the
    // startup bike, its "-blue" graphics.
    cfg.textures.bike_graphics = two_graphics;
    config_choose_first_textures(cfg);
    EXPECT_EQ(std::string(cfg.setup.bike_texture), std::string(kStartupBike) + "-blue");

    // Graphics before the bike are lost to the bike's reset; after it they count.
    write_file(home() + "setups/before", "bike_texture=kx250f(2008)-red\nbike=kx250f\n");
    // In "before" the bike line comes last and resets the graphics to kx250f(2008)'s first,
    // "-blue"; in "after" the texture line follows the bike, so "-red" is kept.
    write_file(home() + "setups/after", "bike=kx250f\nbike_texture=kx250f(2008)-red\n");
    EXPECT_STREQ(setup_read_file(cfg, res(), "before"), "Setup updated");
    EXPECT_STREQ(cfg.setup.bike, "kx250f(2008)");
    EXPECT_STREQ(cfg.setup.bike_texture, "kx250f(2008)-blue");
    EXPECT_STREQ(setup_read_file(cfg, res(), "after"), "Setup updated");
    EXPECT_STREQ(cfg.setup.bike_texture, "kx250f(2008)-red");

    // Graphics of another bike are not on this bike's list.
    EXPECT_TRUE(setup_apply_line(cfg.setup, "bike_texture", "crf250(2008)-red", &cfg.textures));
    EXPECT_STREQ(cfg.setup.bike_texture, "kx250f(2008)-red");

    // With no graphics installed the choice is empty.
    Config bare;
    config_set_defaults(bare);
    snprintf(bare.setup.bike_texture, sizeof bare.setup.bike_texture, "stale");
    EXPECT_TRUE(setup_apply_line(bare.setup, "bike", "kx250f", &bare.textures));
    EXPECT_STREQ(bare.setup.bike_texture, "");
}

TEST_F(BikeSetupFile, TextureNamesMustBeInstalledOnceListed) {
    // Unfilled lists take any name, to be checked when the textures are known.
    EXPECT_TRUE(setup_apply_line(cfg.setup, "rider_texture", "anything", &cfg.textures));
    EXPECT_STREQ(cfg.setup.rider_texture, "anything");

    cfg.textures.rider = {"red", "green"};
    cfg.textures.head = {"open"};
    cfg.textures.wheel = {"black", "gold"};
    // Each filled list gives its first entry; the bike list stays empty because no bike_graphics
    // hook is set here, so bike_texture is "".
    config_choose_first_textures(cfg);
    EXPECT_STREQ(cfg.setup.rider_texture, "red");
    EXPECT_STREQ(cfg.setup.head_texture, "open");
    EXPECT_STREQ(cfg.setup.wheel_texture, "black");
    EXPECT_STREQ(cfg.setup.bike_texture, "");

    // Once lists exist, names are checked when read: "green" and "gold" are listed and taken,
    // "closed" is not among {"open"}, so the head keeps "open".
    write_file(home() + "config", "rider_texture=green\nhead_texture=closed\nwheel_texture=gold\n");
    ASSERT_TRUE(config_read(cfg, res()));
    EXPECT_STREQ(cfg.setup.rider_texture, "green");
    EXPECT_STREQ(cfg.setup.head_texture, "open");
    EXPECT_STREQ(cfg.setup.wheel_texture, "gold");
}

TEST_F(BikeSetupFile, StabilitySetsTheAssistsThatLaterLinesOverride) {
    // Lines apply in order: leveling=90 is replaced by the stability=0 preset, and the later
    // leveling=30 overrides the preset's value.
    write_file(home() + "config", "leveling=90\nstability=0\nleveling=30\n");
    ASSERT_TRUE(config_read(cfg, res()));

    // Applying preset 0 to a copy of the read setup gives the assists the preset sets; leveling is
    // checked apart, since the later line changed it.
    BikeSetup expected = cfg.setup;
    setup_apply_stability_preset(expected, 0);
    EXPECT_EQ(cfg.setup.stability, 0);
    EXPECT_EQ(cfg.setup.leveling, 30);
    EXPECT_EQ(cfg.setup.roll_damping, expected.roll_damping);
    EXPECT_EQ(cfg.setup.roll_limit_angle, expected.roll_limit_angle);
    EXPECT_EQ(cfg.setup.roll_limit_factor, expected.roll_limit_factor);
    EXPECT_EQ(cfg.setup.steering_damping, expected.steering_damping);
    EXPECT_EQ(cfg.setup.steering_strength, expected.steering_strength);
    EXPECT_EQ(cfg.setup.max_steering_force, expected.max_steering_force);
    EXPECT_EQ(cfg.setup.direct_steering, expected.direct_steering);
    EXPECT_EQ(cfg.setup.slow_damping_speed, expected.slow_damping_speed);
    EXPECT_EQ(cfg.setup.slow_damping_factor, expected.slow_damping_factor);
    EXPECT_EQ(cfg.setup.land_damping_falloff, expected.land_damping_falloff);
    EXPECT_EQ(cfg.setup.land_damping_factor, expected.land_damping_factor);
    EXPECT_EQ(cfg.setup.full_lock_speed, expected.full_lock_speed);
    EXPECT_EQ(cfg.setup.restricted_lock_speed, expected.restricted_lock_speed);
    EXPECT_EQ(cfg.setup.restricted_lock, expected.restricted_lock);

    // A bad stability value changes nothing, preset included.
    BikeSetup before = cfg.setup;
    // The key is known, so the line returns true, but "nan" is refused: stability keeps its value
    // and the preset is not applied again, so leveling stays 30.
    EXPECT_TRUE(setup_apply_line(cfg.setup, "stability", "nan"));
    EXPECT_EQ(cfg.setup.stability, before.stability);
    EXPECT_EQ(cfg.setup.leveling, 30);
}

TEST_F(BikeSetupFile, SetupChoicesAndNumbers) {
    BikeSetup s = cfg.setup;
    EXPECT_TRUE(setup_apply_line(s, "stop_wheelies", "Front Only"));
    EXPECT_TRUE(setup_apply_line(s, "front_brake", "Normal"));
    EXPECT_TRUE(setup_apply_line(s, "rear_brake", "antilock"));
    EXPECT_TRUE(setup_apply_line(s, "front_sprocket_adjustment", "-7"));
    EXPECT_TRUE(setup_apply_line(s, "rider_mass_distribution", "0.45"));
    EXPECT_TRUE(setup_apply_line(s, "max_dab_speed", "inf"));
    // "antilock" lands on brake_normal, as does "Normal"; -7 is raised to -2 and "inf" is lowered
    // to 60, the ends of those rows' ranges.
    EXPECT_EQ(s.stop_wheelies, stop_wheelies_front_only);
    EXPECT_EQ(s.front_brake, brake_normal);
    EXPECT_EQ(s.rear_brake, brake_normal);
    EXPECT_EQ(s.front_sprocket_adjustment, -2);
    EXPECT_EQ(s.rider_mass_distribution, 0.45);
    EXPECT_EQ(s.max_dab_speed, 60);
}

// The setup block's numbers and choices are the physics' setup rows, one each.
const SettingDesc* setup_setting(const char* key) {
    for (const SettingDesc& d : setup_settings())
        if (std::strcmp(d.key, key) == 0) return &d;
    return nullptr;
}

TEST(SetupSettings, AreThePhysicsSetupRows) {
    // kSetupStability is held apart from kSetupValues, so it is added first and every number row
    // is checked once.
    std::vector<const SetupNumberRow*> rows = {&kSetupStability};
    for (const SetupNumberRow& r : kSetupValues) rows.push_back(&r);
    for (const SetupNumberRow* r : rows) {
        SCOPED_TRACE(r->key);
        const SettingDesc* d = setup_setting(r->key);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->kind, SettingKind::number);
        EXPECT_STREQ(d->label, r->label);
        EXPECT_EQ(d->def, r->def);
        // The settings carry the rows' menu range and step, not any wider physics clamp.
        EXPECT_EQ(d->min, r->menu_min);
        EXPECT_EQ(d->max, r->menu_max);
        EXPECT_EQ(d->step, r->menu_step);
    }
    for (const SetupChoiceRow& r : kSetupChoices) {
        SCOPED_TRACE(r.key);
        const SettingDesc* d = setup_setting(r.key);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->kind, SettingKind::choice);
        EXPECT_STREQ(d->label, r.label);
        EXPECT_EQ(d->def, r.def);
        // Asserted rather than expected, so the loop below never reads past the end of either
        // names array.
        ASSERT_EQ(d->choice_count, r.count);
        for (int i = 0; i < r.count; ++i) EXPECT_STREQ(d->choices[i], r.names[i]);
    }
    // Defaults from the configuration are a new BikeSetup's.
    BikeSetup fresh;
    BikeSetup set;
    setup_set_defaults(set);
    std::string a, b;
    setup_format_block(fresh, a);
    setup_format_block(set, b);
    EXPECT_EQ(a, b);
}

TEST_F(BikeSetupFile, NumbersKeepToTheMenuRange) {
    // The reader keeps the menu's range (5 to 60 mph); the bike's own clamp is wider.
    BikeSetup s = cfg.setup;
    // max_dab_speed 2 rises to 5 and 75 falls to 60; roll_limit_angle 200 falls to 180; the choice
    // "No" maps to setup_no.
    EXPECT_TRUE(setup_apply_line(s, "max_dab_speed", "2"));
    EXPECT_EQ(s.max_dab_speed, 5);
    EXPECT_TRUE(setup_apply_line(s, "max_dab_speed", "75"));
    EXPECT_EQ(s.max_dab_speed, 60);
    EXPECT_TRUE(setup_apply_line(s, "roll_limit_angle", "200"));
    EXPECT_EQ(s.roll_limit_angle, 180);
    EXPECT_TRUE(setup_apply_line(s, "lean_indicator", "No"));
    EXPECT_EQ(s.lean_indicator, setup_no);
}

TEST_F(BikeSetupFile, WriteSetupThenReadItBack) {
    cfg.setup.stability = 40;
    cfg.setup.leveling = 12;
    cfg.setup.shock_preload_adjustment = 80;
    cfg.setup.auto_shift = setup_no;
    snprintf(cfg.setup.name, sizeof cfg.setup.name, "Sam");
    // The name is trimmed of its leading and trailing spaces and tab, so the file is written as
    // "setups/sand track".
    EXPECT_STREQ(setup_write_file(cfg, res(), "  sand track \t"), "Setup written");
    ASSERT_TRUE(file_exists(home() + "setups/sand track"));
    std::string text = read_file(home() + "setups/sand track");
    // rfind with position 0 tests that the text begins with the bike line followed by the name
    // line; fov is absent because only setup keys are written.
    EXPECT_EQ(text.rfind("bike=yz250f(2017)\nname=Sam\n", 0), 0u) << text;
    EXPECT_EQ(text.find("fov="), std::string::npos);

    Config other;
    config_set_defaults(other);
    // setup_changed is false after defaults and set by the read, which also restores leveling and
    // every other formatted field.
    EXPECT_FALSE(other.setup_changed);
    EXPECT_STREQ(setup_read_file(other, res(), "sand track"), "Setup updated");
    EXPECT_TRUE(other.setup_changed);
    std::string a, b;
    setup_format_block(other.setup, a);
    setup_format_block(cfg.setup, b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(other.setup.leveling, 12);

    // Configuration keys in a setup file are not setup settings.
    write_file(home() + "setups/mixed", "fov=20\nname=Kim\n");
    // The read still reports success: fov=20 is skipped, leaving the default 110, while the
    // setup's name line is applied.
    EXPECT_STREQ(setup_read_file(other, res(), "mixed"), "Setup updated");
    EXPECT_EQ(other.fov, 110);
    EXPECT_STREQ(other.setup.name, "Kim");
}

TEST_F(BikeSetupFile, BadSetupNamesAndMissingFiles) {
    write_file(home() + "config", "fov=20\n");
    cfg.setup_changed = false;
    EXPECT_STREQ(setup_read_file(cfg, res(), "nothing here"), "Error reading setup");
    // setup_changed is set even though the file was missing and the read failed.
    EXPECT_TRUE(cfg.setup_changed);  // marked in both cases
    // Empty, blank, parent-climbing, absolute, doubled-slash and newline names are each refused by
    // both the reader and the writer.
    for (const char* name : {"", "   ", "../config", "a/../../config", "/etc/passwd", "a//b", "x\ny"}) {
        SCOPED_TRACE(name);
        EXPECT_STREQ(setup_read_file(cfg, res(), name), "Error reading setup");
        EXPECT_STREQ(setup_write_file(cfg, res(), name), "Error writing setup");
    }
    // config still holds exactly what was written and fov stays 110, so no write reached config
    // and no read applied it.
    EXPECT_EQ(read_file(home() + "config"), "fov=20\n");
    EXPECT_EQ(cfg.fov, 110);
}

}  // namespace

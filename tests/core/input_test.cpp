// The player's input as the core sees it: axis values through their range, dead zone
// and sensitivity; bindings in the configuration; the calibration screen's decision;
// rumble cues; bindings and video modes that name nothing the machine has.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/app.h"
#include "testkit/testkit.h"

namespace {

Binding axis_binding(double min, double max, double deadzone = 0, double sensitivity = 1) {
    Binding b;
    std::snprintf(b.axis_name, sizeof b.axis_name, "Joystick1.axis[5]");
    b.min = min;
    b.max = max;
    b.deadzone = deadzone;
    b.sensitivity = sensitivity;
    return b;
}

TEST(BindingAxis, RangeDeadZoneAndSensitivityShapeTheValue) {
    struct Case {
        Binding b;
        int raw;
        double want;
    } cases[] = {
        {axis_binding(0, 1), 16384, 0.5},
        {axis_binding(0, 1), -16384, 0},            // below the range
        {axis_binding(0, -1), -32767, 32767 / 32768.0},  // a range that runs backwards
        {axis_binding(0.1, 0.9), 32767, 1},         // past the end of the range
        {axis_binding(0, 1, 0.2), 6000, 0},         // inside the dead zone
        {axis_binding(0, 1, 0.2), 19661, (19661 / 32768.0 - 0.2) / 0.8},
        {axis_binding(0, 1, 0.2), 32767, (32767 / 32768.0 - 0.2) / 0.8},
        {axis_binding(0, 1, 0, 2), 8192, 0.5},      // more sensitive: a quarter gives half
        {axis_binding(0, 1, 0, 0.5), 16384, 0.25},  // less: half gives a quarter
        {axis_binding(-1, 1, 0.5, 2), 16384, std::sqrt((0.75 - 0.5) / 0.5)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(binding_axis_value(c.b, c.raw), c.want, 1e-9)
            << "(" << c.b.min << "," << c.b.max << "," << c.b.deadzone << "," << c.b.sensitivity << ") raw " << c.raw;
}

TEST(BindingAxis, DeadZoneAndSensitivityTravelThroughTheConfiguration) {
    struct Case {
        const char* text;
        bool axis;
        double deadzone, sensitivity;
        const char* written;
    } cases[] = {
        {"(0,1,0.1,1.5)Joystick1.axis[5]", true, 0.1, 1.5, "(0.000000,1.000000,0.100000,1.500000)Joystick1.axis[5]"},
        {"(0,1)pad", true, 0, 1, "(0.000000,1.000000)pad"},          // the older form stays as it was
        {"(0,1,0.3)pad", true, 0.3, 1, "(0.000000,1.000000,0.300000,1.000000)pad"},
        {"(0,1,5,100)pad", true, kDeadzoneMax, kSensitivityMax, nullptr},  // clamped
        {"(0,1,-1,0)pad", true, 0, kSensitivityMin, nullptr},
        {"( 0 , 1 , 0.1 , 2 )pad", true, 0.1, 2, nullptr},
        {"(0,1,nan,1)pad", false, 0, 1, nullptr},  // refused, the binding as it was
        {"(0,1,0.1,inf)pad", false, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        Binding b;
        std::snprintf(b.key_name, sizeof b.key_name, "x");
        EXPECT_EQ(binding_parse(b, c.text), c.axis) << c.text;
        if (!c.axis) {
            EXPECT_STREQ(b.key_name, "x") << c.text;
            continue;
        }
        EXPECT_STREQ(b.key_name, "");
        EXPECT_DOUBLE_EQ(b.deadzone, c.deadzone) << c.text;
        EXPECT_DOUBLE_EQ(b.sensitivity, c.sensitivity) << c.text;
        if (!c.written) continue;
        Config cfg;
        config_set_defaults(cfg);
        cfg.bindings[bind_throttle] = b;
        const std::string text = config_format(cfg);
        EXPECT_NE(text.find(std::string("\nthrottle_key=") + c.written + "\n"), std::string::npos) << text;
    }
}

// A calibration with one pot resting at 0, watched from t = 0.
Calibration one_pot() {
    Calibration c;
    c.open = true;
    c.pots.resize(1);
    return c;
}

TEST(Calibration, AnAxisMovedAndHeldIsTakenWithTheEndsOfItsTravelLeftOut) {
    Calibration c = one_pot();
    double v = 0.8;
    EXPECT_EQ(calibration_watch(c, &v, 0.0).kind, CalibrationChoice::waiting);
    EXPECT_EQ(calibration_watch(c, &v, 0.2).kind, CalibrationChoice::waiting) << "held only 0.2 s";
    const CalibrationChoice got = calibration_watch(c, &v, 0.3);
    ASSERT_EQ(got.kind, CalibrationChoice::axis);
    EXPECT_EQ(got.pot, 0);
    EXPECT_NEAR(got.min, 0.05, 1e-12);
    EXPECT_NEAR(got.max, 0.75, 1e-12);

    // Moved backwards from a rest at the far end: the range runs backwards too.
    c = one_pot();
    c.pots[0].rest = c.pots[0].farthest = 1;
    v = 0;
    calibration_watch(c, &v, 0);
    const CalibrationChoice back = calibration_watch(c, &v, 0.3);
    ASSERT_EQ(back.kind, CalibrationChoice::axis);
    EXPECT_NEAR(back.min, 0.9375, 1e-12);
    EXPECT_NEAR(back.max, 0.0625, 1e-12);
}

TEST(Calibration, AKeyWaitsForTheAxesToSettleAndSmallMovesAreNotTaken) {
    Calibration c = one_pot();
    double v = 0.4;  // not half the travel: a twitch, not a choice
    calibration_watch(c, &v, 0.0);
    c.key_name = "Joystick1 button 2";
    EXPECT_EQ(calibration_watch(c, &v, 0.2).kind, CalibrationChoice::waiting) << "the twitch was 0.2 s ago";
    v = 0.45;
    EXPECT_EQ(calibration_watch(c, &v, 0.3).kind, CalibrationChoice::waiting) << "it moved again";
    EXPECT_EQ(calibration_watch(c, &v, 0.6).kind, CalibrationChoice::key);
}

TEST(Rumble, CrashesAndHardLandingsShakeAndTheRestDoesNot) {
    struct Step {
        int crash;
        bool touching;
        double vy;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;  // the cue of the last step is looked at
        double low;               // 0: no cue
    } cases[] = {
        {"riding along", {{0, true, 0}, {0, true, -2}}, 0},
        {"a crash starts", {{0, true, 0}, {40, true, 0}}, 1},
        {"still crashed", {{40, true, 0}, {39, true, 0}}, 0},
        {"a short hop", std::vector<Step>(4, Step{0, false, -20}), 0},
        {"a soft landing", std::vector<Step>(30, Step{0, false, -6}), 0},
        {"a hard landing", std::vector<Step>(30, Step{0, false, -20}), 0.6},
        {"the hardest", std::vector<Step>(30, Step{0, false, -60}), 1},
    };
    for (Case& c : cases) {
        if (c.steps.size() > 2) c.steps.push_back(Step{0, true, -1});  // the landing
        RumbleWatch w;
        RumbleCue cue;
        for (const Step& s : c.steps) cue = rumble_cue(w, s.crash, s.touching, s.vy);
        EXPECT_NEAR(cue.low, c.low, 1e-9) << c.what;
        EXPECT_EQ(cue.ms > 0, c.low > 0) << c.what;
    }
}

class Bindings : public TempHome {};

TEST_F(Bindings, NamesOfNothingAreReportedOnceAndKept) {
    App app;
    app.resources = &res();
    app.platform = plat_open_headless();
    config_set_defaults(app.config);
    ASSERT_TRUE(binding_parse(app.config.bindings[bind_throttle], "(k)no such key"));
    ASSERT_TRUE(binding_parse(app.config.bindings[bind_front_brake], "(0,1,0.1,2)Joystick1.axis[4]"));
    ASSERT_TRUE(binding_parse(app.config.bindings[bind_pause], "Joystick3 button 7"));
    input_open(app);
    EXPECT_EQ(app.binding_code[bind_throttle], 0);
    EXPECT_EQ(app.binding_axis[bind_front_brake].device, -1);
    EXPECT_EQ(app.keys.pause, 0);
    EXPECT_EQ(app.binding_code[bind_rear_brake], plat_key_code(nullptr, "v")) << "the others bind as ever";
    std::string shown;
    for (int i = app.message_count - 1; i >= 0; --i) shown += std::string(message_line(app, i)) + "\n";
    EXPECT_NE(shown.find("No key 'no such key' for Throttle"), std::string::npos) << shown;
    EXPECT_NE(shown.find("No axis 'Joystick1.axis[4]' for Front Brake now"), std::string::npos) << shown;
    // Nothing else reports them again, and the configuration keeps them as written.
    const int messages = app.message_count;
    input_frame(app);
    EXPECT_EQ(app.message_count, messages);
    const std::string text = config_format(app.config);
    EXPECT_NE(text.find("throttle_key=(k)no such key\n"), std::string::npos);
    EXPECT_NE(text.find("front_brake_key=(0.000000,1.000000,0.100000,2.000000)Joystick1.axis[4]\n"), std::string::npos);
    input_close(app);
    plat_close(app.platform);
}

TEST_F(Bindings, AVideoModeReadBeforeTheDisplayIsAskedWaitsForIt) {
    write_file(home() + "config", "video_mode=1024x768\n");
    Config c;
    config_set_defaults(c);
    ASSERT_TRUE(config_read(c, res()));
    EXPECT_EQ(c.video_mode, video_default_fullscreen);
    EXPECT_EQ(c.video_mode_wanted, "1024x768");
    EXPECT_NE(config_format(c).find("\nvideo_mode=1024x768\n"), std::string::npos) << "written back as read";

    // Once the modes are known it is chosen, or (missing) the first stays.
    App app;
    app.resources = &res();
    app.config = c;
    app.platform = plat_open_headless();
    build_video_modes(app);
    EXPECT_EQ(app.config.video_mode, video_default_fullscreen);
    EXPECT_TRUE(app.config.video_mode_wanted.empty());
    plat_close(app.platform);
}

}  // namespace

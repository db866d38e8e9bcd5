// The command line: values, clamps, error texts and exit codes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app.h"

namespace {

// Drives parse_command_line with argument vectors and checks what it stores in the app's startup
// state and configuration, what it prints to standard error and the code it returns. The parse
// helper puts a program name in front, builds a char* argv over the strings and captures standard
// error around the call. Accepted options return -1; rejected ones return 1 with one exact message
// line. The cases cover clamped and stored values, error texts, options that are configuration
// settings and the server history that --connect updates.
struct Parsed {
    int rc;
    std::string err;
};

// The argv pointers point into the strings of args through data(), so args has to stay alive until
// the call returns; it is taken by value, so putting the program name in front leaves the caller's
// vector as it was.
Parsed parse(App& app, std::vector<std::string> args) {
    args.insert(args.begin(), "dravek");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // Capturing starts just before the call and GetCapturedStderr ends it, so each parse hands
    // back only its own error text.
    testing::internal::CaptureStderr();
    int rc = parse_command_line(app, static_cast<int>(argv.size()), argv.data());
    return {rc, testing::internal::GetCapturedStderr()};
}

// Both "--opt=value" and "--opt value" are accepted. The erode cases show the scaling: 150 is
// capped at 100 and stored as 100*1024, and 0.5 is stored as 0.5*1024 = 512.
TEST(CommandLine, ValuesAreClampedAndStored) {
    struct Case {
        std::vector<std::string> args;
        void (*check)(const StartupState&);
    } cases[] = {
        {{"--texture-detail=7"}, [](const StartupState& s) {
             // 7 is above the range and is clamped to 4, and the same value also reaches the
             // ground texture detail.
             EXPECT_EQ(s.texture_detail, 4);
             EXPECT_EQ(s.ground_texture_detail, 4);
         }},
        {{"--texture-detail", "-1"}, [](const StartupState& s) { EXPECT_EQ(s.texture_detail, 0); }},
        {{"--erode", "150"}, [](const StartupState& s) { EXPECT_EQ(s.erode, 100 * 1024); }},
        {{"--erode=0.5"}, [](const StartupState& s) { EXPECT_EQ(s.erode, 512); }},
        {{"--fake-lag", "2500"}, [](const StartupState& s) { EXPECT_DOUBLE_EQ(s.fake_lag, 1.0); }},
        {{"--fake-loss=250"}, [](const StartupState& s) { EXPECT_EQ(s.fake_loss, 100); }},
        {{"--roostfrequency=-5"}, [](const StartupState& s) { EXPECT_EQ(s.roost_frequency, 0); }},
        {{"--lod-scale=0"}, [](const StartupState& s) { EXPECT_DOUBLE_EQ(s.lod_scale, 0.000001); }},
        {{"--chase-center=1,2.5,-3"}, [](const StartupState& s) {
             // The three comma-separated numbers go to x, y and z in order; with only two numbers
             // the option is rejected.
             EXPECT_FLOAT_EQ(s.chase_center[0], 1);
             EXPECT_FLOAT_EQ(s.chase_center[1], 2.5f);
             EXPECT_FLOAT_EQ(s.chase_center[2], -3);
         }},
        {{"--debug", "--warp", "--nosound", "--hidden-hud"}, [](const StartupState& s) {
             // --debug with no value gives level 1, and --hidden-hud clears show_hud.
             EXPECT_EQ(s.debug_level, 1);
             EXPECT_TRUE(s.warp);
             EXPECT_TRUE(s.nosound);
             EXPECT_FALSE(s.show_hud);
         }},
        {{"--track", "rabbithill", "--lock-fps=30"}, [](const StartupState& s) {
             EXPECT_EQ(s.track_to_load, "rabbithill");
             EXPECT_DOUBLE_EQ(s.lock_fps, 30);
         }},
        // A locked rate of 0 or below is no lock at all, not a bad value.
        {{"--lock-fps=30", "--lock-fps", "-5"}, [](const StartupState& s) { EXPECT_EQ(s.lock_fps, 0); }},
        {{"--lock-fps=30", "--lock-fps=0"}, [](const StartupState& s) { EXPECT_EQ(s.lock_fps, 0); }},
        {{"--", "-weird.dvdemo"}, [](const StartupState& s) { EXPECT_EQ(s.file_argument, "-weird.dvdemo"); }},
        {{"race.dvdemo", "--nosound"}, [](const StartupState& s) {
             // A bare name is the file argument even when options follow it; after "--" a name
             // that starts with '-' is taken as a file, not as an option.
             EXPECT_EQ(s.file_argument, "race.dvdemo");
             EXPECT_TRUE(s.nosound);
         }},
        {{"--headless", "--fast", "--race-steps=256"}, [](const StartupState& s) {
             EXPECT_TRUE(s.headless);
             EXPECT_TRUE(s.fast);
             EXPECT_EQ(s.race_steps, 256);
         }},
        {{"--laps=3", "--riders", "40", "--bike=yz125"}, [](const StartupState& s) {
             EXPECT_EQ(s.laps, 3);
             EXPECT_EQ(s.riders, 40);
             EXPECT_EQ(s.bike, "yz125");
         }},
    };
    // Each case gets a fresh App, so values from earlier cases cannot carry over; SCOPED_TRACE
    // names the first argument when a check fails.
    for (auto& c : cases) {
        App app;
        Parsed p = parse(app, c.args);
        SCOPED_TRACE(c.args.front());
        // On failure the captured error text is printed, which shows why the parse was rejected.
        EXPECT_EQ(p.rc, -1) << p.err;
        c.check(app.start);
    }
}

// The whole captured standard error must equal the message, so any extra output fails the case as
// much as a wrong text.
TEST(CommandLine, ErrorsEndWithTheirTextAndExitCode) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--bogus"}, "bad option '--bogus'\n"},
        {{"-x"}, "bad option '-x'\n"},
        {{"a.dvdemo", "b.dvdemo"}, "Too many files!\n"},
        {{"--texture-detail=lots"}, "Bad arg for --texture-detail\n"},
        {{"--erode", "nan"}, "Bad arg for --erode\n"},
        {{"--lod-bias=inf"}, "Bad arg for --lod-bias\n"},
        {{"--chase-center=1,2"}, "Bad arg for --chase-center\n"},
        {{"--fake-loss", "x"}, "Bad arg for --fake-loss\n"},
        {{"--race-steps=-3"}, "Bad arg for --race-steps\n"},
        {{"--laps=0"}, "Bad arg for --laps\n"},
        {{"--laps=3x"}, "Bad arg for --laps\n"},
        {{"--riders=161"}, "Bad arg for --riders\n"},
        {{"--bike=../../etc/passwd"}, "Bad arg for --bike\n"},
        // A valued option standing last has no value; nothing past the vector is read.
        {{"--track"}, "Missing value for --track\n"},
        {{"--nosound", "--lock-fps"}, "Missing value for --lock-fps\n"},
        {{"--lock-fps=fast"}, "Bad arg for --lock-fps\n"},
    };
    for (auto& c : cases) {
        App app;
        Parsed p = parse(app, c.args);
        EXPECT_EQ(p.rc, 1) << c.args.front();
        EXPECT_EQ(p.err, c.err);
    }
}

// The window size and the HUD switches are the configuration's own settings: the
// options set them (within the configuration's ranges) and they are saved with it. A
// bad value leaves the setting and reports nothing.
TEST(CommandLine, WindowSizeAndHudSwitchesAreConfigurationSettings) {
    App app;
    config_set_defaults(app.config);
    // draw-render-stats goes to the startup state, not the configuration, so it is the one value
    // here that is not written out below.
    ASSERT_EQ(parse(app, {"--width=800", "--height", "600", "--draw-fps=1", "--draw-time", "1", "--draw-ping=0",
                          "--draw-speed=1", "--draw-render-stats=1"})
                  .rc,
              -1);
    EXPECT_EQ(app.config.xres, 800);
    EXPECT_EQ(app.config.yres, 600);
    EXPECT_EQ(app.config.draw_fps, 1);
    EXPECT_EQ(app.config.draw_time, 1);
    EXPECT_EQ(app.config.draw_ping, 0);
    EXPECT_EQ(app.config.draw_speed, 1);
    EXPECT_EQ(app.start.draw_render_stats, 1);
    // config_format writes name=value lines, so a setting changed by an option is saved with the
    // configuration.
    const std::string written = config_format(app.config);
    for (const char* line : {"xres=800\n", "yres=600\n", "draw_fps=1\n", "draw_ping=0\n"})
        EXPECT_NE(written.find(line), std::string::npos) << line;

    // The same app is reused. --width=abc leaves 800, --height=99999 is clamped to 16384 and
    // "--draw-fps yes" leaves 1; none of them prints anything or changes the return code.
    Parsed bad = parse(app, {"--width=abc", "--height=99999", "--draw-fps", "yes"});
    EXPECT_EQ(bad.rc, -1);
    EXPECT_EQ(bad.err, "");
    EXPECT_EQ(app.config.xres, 800);
    EXPECT_EQ(app.config.yres, 16384) << "clamped as the file would be";
    EXPECT_EQ(app.config.draw_fps, 1);
}

// The new server goes to index 0 and the older entries move down by one, so the one at index 15
// falls off.
TEST(CommandLine, ConnectPushesTheServerHistory) {
    App app;
    app.server_history[0] = "old.example";
    app.server_history[15] = "drops.off";
    ASSERT_EQ(parse(app, {"--connect", "new.example"}).rc, -1);
    EXPECT_EQ(app.start.connect, "new.example");
    EXPECT_EQ(app.server_history[0], "new.example");
    EXPECT_EQ(app.server_history[1], "old.example");
    EXPECT_EQ(app.server_history[15], "");
    // The same server again, or an empty one, leaves the history alone.
    ASSERT_EQ(parse(app, {"--connect=new.example"}).rc, -1);
    ASSERT_EQ(parse(app, {"--connect="}).rc, -1);
    EXPECT_EQ(app.server_history[1], "old.example");
}

}  // namespace

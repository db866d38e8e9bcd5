// The main loop's clock: whole fixed steps, stalls, locked frame rates, warp, pausing,
// and events reaching the step they happened in.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/app.h"

namespace {

// A scripted clock: each frame lasts `frame` seconds of real time; sleeping moves time.
struct FakeClock {
    double t = 100.0;
    double slept = 0;
};

double fake_now(void* u) { return static_cast<FakeClock*>(u)->t; }
void fake_sleep(void* u, double s) {
    static_cast<FakeClock*>(u)->t += s;
    static_cast<FakeClock*>(u)->slept += s;
}

struct LoopRig {
    App app;
    FakeClock clock;
    LoopRig() {
        app.time = TimeSource{fake_now, fake_sleep, &clock};
        app.view_mode = ViewMode::track_cameras;
        app.clock.last_frame = clock.t;
    }
    // One pass: real time moves by `frame`, then the frame is measured and stepped.
    int frame(double frame_seconds) {
        clock.t += frame_seconds;
        app.clock.measured_this_pass = false;
        double advance = measure_frame(app);
        app.clock.target_clock += advance;
        app.clock.race_clock += advance;
        return run_step_loop(app);
    }
};

TEST(MainLoop, SixtyFramesASecondTakeTwoOrThreeStepsEach) {
    LoopRig rig;
    int total = 0;
    for (int i = 0; i < 60; ++i) {
        int n = rig.frame(1.0 / 60);
        EXPECT_GE(n, 2);
        EXPECT_LE(n, 3);
        total += n;
    }
    EXPECT_NEAR(total, 128, 1);
    EXPECT_EQ(rig.app.clock.race_steps_run, total);
}

TEST(MainLoop, ALongStallSimulatesAnEighthOfASecond) {
    LoopRig rig;
    EXPECT_EQ(rig.frame(1.0), 16);
    EXPECT_EQ(rig.frame(1.0 / 64), 2);  // and then carries on normally
}

TEST(MainLoop, LockedFrameRateAdvancesExactlyOneFrame) {
    LoopRig rig;
    rig.app.start.lock_fps = 30;
    for (double real : {0.001, 0.2, 1.0 / 30}) {
        double before = rig.app.clock.target_clock;
        rig.frame(real);
        EXPECT_DOUBLE_EQ(rig.app.clock.target_clock - before, 1.0 / 30);
    }
    // A fast frame sleeps out the rest of its 1/30 s.
    rig.clock.slept = 0;
    rig.frame(0.01);
    EXPECT_NEAR(rig.clock.slept, 1.0 / 30 - 0.01, 1e-9);
}

TEST(MainLoop, WarpAdvancesAHundredStepsAFrame) {
    LoopRig rig;
    rig.app.start.warp = true;
    EXPECT_EQ(rig.frame(0.001), 100);
    EXPECT_EQ(rig.frame(0.5), 100);
}

TEST(MainLoop, AShortFrameSleepsUntilAStepIsDue) {
    LoopRig rig;
    rig.clock.slept = 0;
    EXPECT_EQ(rig.frame(0.001), 1);
    EXPECT_NEAR(rig.clock.slept, kDt - 0.001, 1e-12);
}

TEST(MainLoop, PausedRunsNoRaceStepsButTheStepKeyRunsOne) {
    LoopRig rig;
    rig.app.platform = plat_open_headless();
    rig.app.keys.step = plat_key_code(nullptr, ".");
    rig.app.keys.pause = plat_key_code(nullptr, "pause");
    rig.app.paused = true;
    rig.frame(0.1);
    EXPECT_EQ(rig.app.clock.race_steps_run, 0);
    for (int press = 1; press <= 3; ++press) {
        plat_push_event(rig.app.platform, InputEvent{rig.clock.t + 0.001, rig.app.keys.step, true});
        plat_push_event(rig.app.platform, InputEvent{rig.clock.t + 0.002, rig.app.keys.step, false});
        rig.frame(0.05);
        EXPECT_EQ(rig.app.clock.race_steps_run, press);
    }
    plat_close(rig.app.platform);
}

TEST(MainLoop, APressAndReleaseInOneFrameReachDifferentSteps) {
    LoopRig rig;
    rig.app.platform = plat_open_headless();
    rig.app.binding_code[0] = plat_key_code(nullptr, "x");  // throttle
    // Steps of the next frame fall due at t + k*dt; press in step 1, release in step 3.
    double t0 = rig.clock.t;
    plat_push_event(rig.app.platform, InputEvent{t0 + kDt * 0.5, rig.app.binding_code[0], true});
    plat_push_event(rig.app.platform, InputEvent{t0 + kDt * 2.5, rig.app.binding_code[0], false});
    // Four steps in one frame; watch the throttle each step takes.
    std::vector<float> seen;
    rig.app.step_observer = [](const App& a, void* u) { static_cast<std::vector<float>*>(u)->push_back(a.controls[1]); };
    rig.app.step_observer_user = &seen;
    EXPECT_EQ(rig.frame(4 * kDt), 4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_FLOAT_EQ(seen[0], 1);
    EXPECT_FLOAT_EQ(seen[1], 1);
    EXPECT_FLOAT_EQ(seen[2], 0);
    EXPECT_FLOAT_EQ(seen[3], 0);
    plat_close(rig.app.platform);
}

TEST(MainLoop, TheMenuKeyOpensAndClosesMenusAndTabCyclesTheViews) {
    LoopRig rig;
    rig.app.menus_available = true;
    rig.app.platform = plat_open_headless();
    rig.app.keys.menu = plat_key_code(nullptr, "esc");
    ASSERT_NE(rig.app.keys.menu, 0);
    const int tab = kKeyCharBase + '\t';
    auto press = [&](int key) {
        plat_push_event(rig.app.platform, InputEvent{rig.clock.t + 0.001, key, true});
        plat_push_event(rig.app.platform, InputEvent{rig.clock.t + 0.002, key, false});
        rig.frame(0.01);
    };
    EXPECT_EQ(rig.app.open_menu, Menu::none);
    press(rig.app.keys.menu);
    EXPECT_EQ(rig.app.open_menu, Menu::main);
    press(tab);  // a menu takes the keys
    EXPECT_EQ(rig.app.view_mode, ViewMode::track_cameras);
    press(rig.app.keys.menu);
    EXPECT_EQ(rig.app.open_menu, Menu::none);
    rig.app.open_menu = Menu::locked;
    press(rig.app.keys.menu);
    EXPECT_EQ(rig.app.open_menu, Menu::locked);
    rig.app.open_menu = Menu::none;

    rig.app.view_mode = ViewMode::riding;
    const ViewMode cycle[] = {ViewMode::orbit, ViewMode::track_cameras, ViewMode::riding};
    for (ViewMode next : cycle) {
        press(tab);
        EXPECT_EQ(rig.app.view_mode, next);
    }
    rig.app.start.editor = true;
    press(tab);
    EXPECT_EQ(rig.app.view_mode, ViewMode::editor);
    press(tab);
    EXPECT_EQ(rig.app.view_mode, ViewMode::orbit);
    rig.app.view_mode = ViewMode::no_track;
    press(tab);
    EXPECT_EQ(rig.app.view_mode, ViewMode::no_track);
    plat_close(rig.app.platform);
}

// Without menus to show, the menu key opens none (an invisible menu would take the
// rider's controls away until pressed again): it says so and the ride goes on.
TEST(MainLoop, WithoutMenusTheMenuKeyLeavesTheRideAlone) {
    LoopRig rig;
    rig.app.platform = plat_open_headless();
    rig.app.keys.menu = plat_key_code(rig.app.platform, "esc");
    rig.app.binding_code[0] = plat_key_code(rig.app.platform, "x");  // throttle
    std::vector<float> throttle;
    rig.app.step_observer = [](const App& a, void* u) { static_cast<std::vector<float>*>(u)->push_back(a.controls[1]); };
    rig.app.step_observer_user = &throttle;
    const double t = rig.clock.t;
    plat_push_event(rig.app.platform, InputEvent{t + 0.001, rig.app.binding_code[0], true});
    plat_push_event(rig.app.platform, InputEvent{t + 0.002, rig.app.keys.menu, true});
    plat_push_event(rig.app.platform, InputEvent{t + 0.003, rig.app.keys.menu, false});
    rig.frame(4 * kDt);
    EXPECT_EQ(rig.app.open_menu, Menu::none);
    EXPECT_STREQ(message_line(rig.app, 0), "No menus yet: the ride goes on (close the window to quit)");
    ASSERT_FALSE(throttle.empty());
    EXPECT_FLOAT_EQ(throttle.back(), 1) << "the throttle still held";
    plat_close(rig.app.platform);
}

TEST(MainLoop, RaceStepsBoundAHeadlessRun) {
    LoopRig rig;
    rig.app.start.headless = true;
    rig.app.start.fast = true;
    rig.app.start.race_steps = 40;
    int total = 0;
    while (!rig.app.quit) total += rig.frame(0);
    EXPECT_EQ(total, 40);
    EXPECT_EQ(rig.clock.slept, 0);
}

// In windowed mode the client size of the window becomes the configured size (a resized
// window opens at its new size next time); full screen, the configured size stays.
TEST(MainLoop, AWindowsClientSizeBecomesTheConfiguredSize) {
    for (int mode : {video_windowed, video_default_fullscreen}) {
        LoopRig rig;
        config_set_defaults(rig.app.config);
        rig.app.config.video_mode = mode;
        rig.app.platform = plat_open_headless();
        ASSERT_TRUE(plat_open_window(rig.app.platform, WindowRequest{"Dravek", 640, 480, false, 16, 16}));
        // The player drags the window larger.
        ASSERT_TRUE(plat_open_window(rig.app.platform, WindowRequest{"Dravek", 1000, 700, false, 16, 16}));
        rig.app.start.headless = rig.app.start.fast = true;
        rig.app.start.race_steps = 1;
        run_main_loop(rig.app);
        EXPECT_EQ(rig.app.config.xres, mode == video_windowed ? 1000 : 640);
        EXPECT_EQ(rig.app.config.yres, mode == video_windowed ? 700 : 480);
        plat_close(rig.app.platform);
    }
}

TEST(MainLoop, FrameHistogramBucketsByPowersOfTwoSteps) {
    LoopRig rig;
    rig.frame(kDt * 1.5);  // bucket 1: [dt, 2dt)
    rig.frame(kDt * 5);    // bucket 3: [4dt, 8dt)
    rig.frame(1.0);        // bucket 7: the rest
    EXPECT_EQ(rig.app.clock.histogram[1], 1);
    EXPECT_EQ(rig.app.clock.histogram[3], 1);
    EXPECT_EQ(rig.app.clock.histogram[7], 1);
    EXPECT_DOUBLE_EQ(rig.app.clock.longest, 0.125);
}

// The player's own choices act where the player's inputs become the bike's controls:
// reversed steering turns the steering round, sticky sit toggles the seat on each new
// press of the button (holding it toggles once).
// Watching another rider in the orbit camera, the controls steer the camera: the bars
// turn it by pi/512 a step (within -pi..pi), throttle brings it 1/64 nearer (not nearer
// than 0.25), the front brake 1/64 further, the shift raises or lowers it by shift x dt.
TEST(OrbitCamera, ControlsSteerIt) {
    struct Case {
        float steer, throttle, brake, shift;
        double angle, distance, height;  // from 3, 10, 5 after 128 steps
    };
    const Case cases[] = {
        {1, 0, 0, 0, M_PI, 10, 5},                          // 3 + 128 pi/512 passes pi: held there
        {-0.5f, 0, 0, 0, 3 - 64 * M_PI / 512, 10, 5},
        {0, 1, 0, 0, 3, 10 - 2, 5},
        {0, 0, 1, 0, 3, 10 + 2, 5},
        {0, 0.4f, 0.4f, -1, 3, 10, 4},                       // half-way is not pressed
    };
    for (const Case& c : cases) {
        App app;
        app.orbit_angle = 3, app.orbit_distance = 10, app.orbit_height = 5;
        float in[kControlInputs] = {};
        in[0] = c.steer, in[1] = c.throttle, in[2] = c.brake, in[4] = c.shift;
        for (int i = 0; i < kStepHz; ++i) orbit_steer(app, in);
        EXPECT_NEAR(app.orbit_angle, c.angle, 1e-9) << c.steer;
        EXPECT_NEAR(app.orbit_distance, c.distance, 1e-9) << c.throttle << " " << c.brake;
        EXPECT_NEAR(app.orbit_height, c.height, 1e-9) << c.shift;
    }
    App app;
    app.orbit_distance = 1;
    float in[kControlInputs] = {};
    in[1] = 1;
    for (int i = 0; i < kStepHz; ++i) orbit_steer(app, in);
    EXPECT_EQ(app.orbit_distance, 0.25);
}

TEST(PlayerControls, ReversedSteeringAndStickySit) {
    struct Case {
        int reverse, sticky;
        float steer;
        float sit[6];          // the button, step by step
        float want_steer;
        float want_sit[6];
    };
    const Case cases[] = {
        {setup_yes, setup_no, 0.75f, {1, 1, 0, 0.4f, 1, 0}, -0.75f, {1, 1, 0, 0.4f, 1, 0}},
        {setup_no, setup_no, 0.75f, {0, 1, 1, 0, 1, 0}, 0.75f, {0, 1, 1, 0, 1, 0}},
        {setup_no, setup_yes, -1, {1, 1, 0, 0.4f, 1, 0}, -1, {1, 1, 1, 1, 0, 0}},
        {setup_yes, setup_yes, -0.25f, {0, 0.6f, 0, 0.6f, 0, 0.6f}, 0.25f, {0, 1, 1, 0, 0, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "reverse " << k.reverse << " sticky " << k.sticky);
        BikeSetup setup;
        setup.reverse_steering = k.reverse;
        setup.sticky_dab = k.sticky;
        PlayerSit sit;
        for (int i = 0; i < 6; ++i) {
            float in[kControlInputs] = {k.steer, 0.5f, 0.25f, 0.125f, -1, 0.3f, k.sit[i], 0.7f, -0.2f};
            const BikeControls c = player_controls(in, setup, sit);
            EXPECT_EQ(c.steer, k.want_steer);
            EXPECT_EQ(c.sit, k.want_sit[i]) << "step " << i;
            // Everything else passes as it is.
            EXPECT_EQ(c.throttle, 0.5f);
            EXPECT_EQ(c.front_brake, 0.25f);
            EXPECT_EQ(c.rear_brake, 0.125f);
            EXPECT_EQ(c.shift, -1);
            EXPECT_EQ(c.clutch, 0.3f);
            EXPECT_EQ(c.pivot, 0.7f);
            EXPECT_EQ(c.lean, -0.2f);
        }
    }
}

TEST(Messages, RingKeepsTheNewestAndCountsShownLines) {
    App app;
    app.message_lines = 5;
    for (int i = 0; i < 1003; ++i) show_message(app, "line %d", i);
    EXPECT_STREQ(message_line(app, 0), "line 1002");
    EXPECT_STREQ(message_line(app, 999), "line 3");
    EXPECT_EQ(app.message_count, 5);
    std::string long_text(300, 'a');
    show_message(app, "%s", long_text.c_str());
    EXPECT_EQ(std::string(message_line(app, 0)).size(), 127u);
}

}  // namespace

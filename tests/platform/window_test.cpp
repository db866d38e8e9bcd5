// The windowed backend under a real (or virtual) display: a window with a GL context
// opens, presents, reports its size and closes; key names round-trip.
#include <GL/gl.h>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(Window, OpensPresentsAndCloses) {
    // Skipped rather than failed where no display can be opened.
    if (!plat_has_display()) GTEST_SKIP() << "no display (run under Xvfb)";
    Platform* p = plat_open_sdl();
    ASSERT_TRUE(plat_open_window(p, WindowRequest{"Dravek test", 320, 240, false, 24, 16}));
    EXPECT_TRUE(plat_gl_available(p));
    EXPECT_TRUE(plat_window_ready(p));
    int w = 0, h = 0;
    plat_window_size(p, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    // Green 0.6 of 255 is 153, and the byte read back must be within 2 of it.
    glClearColor(0.2f, 0.6f, 0.8f, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char px[3] = {};
    glReadPixels(10, 10, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
    EXPECT_NEAR(px[1], 153, 2);
    EXPECT_TRUE(plat_present(p));
    InputEvent ev;
    // Drains pending window events before closing.
    while (plat_next_event(p, -1, &ev)) {
    }
    plat_close(p);
}

// The mode list: the current mode first when its depth is one a window can have, then
// every other such mode once (size and depth).
TEST(DisplayModes, CurrentFirstThenEachUsableModeOnce) {
    // Against current 1920 x 1080 x 24, which comes first: the found 1920 x 1080 x 24 is not
    // repeated, 1280 x 720 at 24 and at 16 bits are both kept, 800 x 600 x 12 is dropped for its
    // depth, the 75 Hz 1280 x 720 x 24 repeats size and depth and is dropped, 0 x 0 is dropped,
    // and 640 x 480 x 32 ends the list.
    const DisplayMode found[] = {{1920, 1080, 24, 60}, {1280, 720, 24, 60}, {1280, 720, 16, 60},
                                 {800, 600, 12, 60},   {1280, 720, 24, 75}, {0, 0, 24, 0}, {640, 480, 32, 60}};
    DisplayMode out[8];
    const int n = plat_build_mode_list(DisplayMode{1920, 1080, 24, 60}, found, 7, out, 8);
    const int want[][3] = {{1920, 1080, 24}, {1280, 720, 24}, {1280, 720, 16}, {640, 480, 32}};
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(out[i].width, want[i][0]) << i;
        EXPECT_EQ(out[i].height, want[i][1]) << i;
        EXPECT_EQ(out[i].bits, want[i][2]) << i;
    }
    // A current mode of another depth is left out; a full table keeps its first entries.
    EXPECT_EQ(plat_build_mode_list(DisplayMode{1920, 1080, 12, 60}, found, 2, out, 8), 2);
    EXPECT_EQ(out[0].width, 1920);
    EXPECT_EQ(out[1].width, 1280);
    // Room for 2 gives two modes; room for none gives 0.
    EXPECT_EQ(plat_build_mode_list(DisplayMode{1920, 1080, 24, 60}, found, 7, out, 2), 2);
    EXPECT_EQ(plat_build_mode_list(DisplayMode{1920, 1080, 24, 60}, found, 7, out, 0), 0);
}

TEST(DisplayModes, TheDisplayNamesItsModesAndHeadlessNone) {
    Platform* headless = plat_open_headless();
    DisplayMode modes[kMaxDisplayModes];
    // A headless platform reports no modes even with room for kMaxDisplayModes.
    EXPECT_EQ(plat_display_modes(headless, modes, kMaxDisplayModes), 0);
    plat_close(headless);
    if (!plat_has_display()) GTEST_SKIP() << "no display (run under Xvfb)";
    Platform* p = plat_open_sdl();
    const int n = plat_display_modes(p, modes, kMaxDisplayModes);
    ASSERT_GE(n, 1) << "at least the desktop's own mode";
    for (int i = 0; i < n; ++i) {
        EXPECT_GT(modes[i].width, 0);
        EXPECT_GT(modes[i].height, 0);
        // No two listed modes may share width, height and depth.
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(modes[i].width == modes[j].width && modes[i].height == modes[j].height &&
                         modes[i].bits == modes[j].bits);
    }
    plat_close(p);
}

TEST(Headless, HasNoGlAndTakesPushedEventsInTimeOrder) {
    Platform* p = plat_open_headless();
    // A headless window opens without GL, and presenting still succeeds.
    ASSERT_TRUE(plat_open_window(p, WindowRequest{"x", 640, 480, false, 16, 16}));
    EXPECT_FALSE(plat_gl_available(p));
    EXPECT_TRUE(plat_present(p));
    plat_push_event(p, InputEvent{1.0, plat_key_code("x"), true});
    plat_push_event(p, InputEvent{2.0, plat_key_code("x"), false});
    InputEvent ev;
    // With a time of 1.5 only the press stamped 1.0 comes out; -1 then takes the release stamped
    // 2.0.
    EXPECT_TRUE(plat_next_event(p, 1.5, &ev));
    EXPECT_TRUE(ev.pressed);
    EXPECT_FALSE(plat_next_event(p, 1.5, &ev)) << "stamped after the step's time";
    EXPECT_TRUE(plat_next_event(p, -1, &ev));
    EXPECT_FALSE(ev.pressed);
    plat_close(p);
}

TEST(Keys, BindingNamesRoundTrip) {
    for (const char* name : {"x", "left", "right ctrl", "pause", ".", "\\", "/", "[", "]", "esc", "enter",
                             "keypad enter", "page up", "page down", "f12", "0", "close"}) {
        // Each name must resolve and read back in exactly this lower-case spelling.
        int code = plat_key_code(name);
        EXPECT_NE(code, 0) << name;
        EXPECT_STREQ(plat_key_name(code), name);
    }
    EXPECT_EQ(plat_key_code("no such key"), 0);
    EXPECT_EQ(plat_key_code(""), 0);
    // f13 is not a key name here.
    EXPECT_EQ(plat_key_code("f13"), 0);
}

}  // namespace

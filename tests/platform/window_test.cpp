// The windowed backend under a real (or virtual) display: a window with a GL context
// opens, presents, reports its size and closes; key names round-trip.
#include <GL/gl.h>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

TEST(Window, OpensPresentsAndCloses) {
    if (!plat_has_display()) GTEST_SKIP() << "no display (run under Xvfb)";
    Platform* p = plat_open_sdl();
    ASSERT_TRUE(plat_open_window(p, WindowRequest{"Dravek test", 320, 240, false, 24, 16}));
    EXPECT_TRUE(plat_gl_available(p));
    EXPECT_TRUE(plat_window_ready(p));
    int w = 0, h = 0;
    plat_window_size(p, &w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    glClearColor(0.2f, 0.6f, 0.8f, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char px[3] = {};
    glReadPixels(10, 10, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
    EXPECT_NEAR(px[1], 153, 2);
    EXPECT_TRUE(plat_present(p));
    InputEvent ev;
    while (plat_next_event(p, -1, &ev)) {
    }
    plat_close(p);
}

TEST(Headless, HasNoGlAndTakesPushedEventsInTimeOrder) {
    Platform* p = plat_open_headless();
    ASSERT_TRUE(plat_open_window(p, WindowRequest{"x", 640, 480, false, 16, 16}));
    EXPECT_FALSE(plat_gl_available(p));
    EXPECT_TRUE(plat_present(p));
    plat_push_event(p, InputEvent{1.0, plat_key_code(p, "x"), true});
    plat_push_event(p, InputEvent{2.0, plat_key_code(p, "x"), false});
    InputEvent ev;
    EXPECT_TRUE(plat_next_event(p, 1.5, &ev));
    EXPECT_TRUE(ev.pressed);
    EXPECT_FALSE(plat_next_event(p, 1.5, &ev)) << "stamped after the step's time";
    EXPECT_TRUE(plat_next_event(p, -1, &ev));
    EXPECT_FALSE(ev.pressed);
    plat_close(p);
}

TEST(Keys, BindingNamesRoundTrip) {
    char buf[64];
    for (const char* name : {"x", "left", "right ctrl", "pause", ".", "\\", "/", "[", "]", "esc", "enter",
                             "keypad enter", "page up", "page down", "f12", "0", "close"}) {
        int code = plat_key_code(nullptr, name);
        EXPECT_NE(code, 0) << name;
        EXPECT_STREQ(plat_key_name(nullptr, code, buf, sizeof buf), name);
    }
    EXPECT_EQ(plat_key_code(nullptr, "no such key"), 0);
    EXPECT_EQ(plat_key_code(nullptr, ""), 0);
    EXPECT_EQ(plat_key_code(nullptr, "f13"), 0);
}

}  // namespace

// The windowed backend under a real (or virtual) display: a window with a GL context
// opens, presents, resizes, minimises and closes; keys, the mouse and controllers (SDL's
// virtual joystick stands in for a pad) reach the queue with the time they happened.
#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testkit/testkit.h"
#if DRAVEK_HAVE_X11
#include "mini_wm.h"
#endif

namespace {

// A window of its own per test, on a fresh home (the log) and fresh options.
class Window : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        if (!plat_has_display()) GTEST_SKIP() << "no display (run under Xvfb)";
        plat_log("KIVO_LOGFILE=%s/log.txt", root.c_str());
    }
    void TearDown() override {
        plat_close(p);
        TempHome::TearDown();
    }
    void open(int w = 320, int h = 240, int depth = 16) {
        p = plat_open_sdl();
        ASSERT_TRUE(plat_open_window(p, WindowRequest{"Dravek test", w, h, false, 24, depth}));
        // What the display says of the new window (the pointer entering it) comes first.
        const double settle = plat_clock_seconds() + 0.1;
        pump_until([&] { return plat_clock_seconds() > settle; });
        events.clear();
    }
    // Reads events until `done` says so (or two seconds pass); keeps them all.
    bool pump_until(const std::function<bool()>& done) {
        const double give_up = plat_clock_seconds() + 2;
        InputEvent ev;
        while (!done()) {
            if (plat_clock_seconds() > give_up) return false;
            while (plat_next_event(p, -1, &ev)) events.push_back(ev);
            plat_sleep(0.002);
        }
        return true;
    }
    bool frame_begins() {
        int w, h;
        if (!plat_begin_frame(p, &w, &h)) return false;
        plat_present(p);
        return true;
    }
    std::string log() {
        plat_log(nullptr);
        return read_file(root + "/log.txt");
    }
    // Pushes an event as the system would; before and after bracket the moment.
    struct Moment {
        double before, after;
    };
    static Moment push(SDL_Event e) {
        Moment m{plat_clock_seconds(), 0};
        SDL_PushEvent(&e);
        m.after = plat_clock_seconds();
        return m;
    }
    // Events are stamped as SDL makes them, to the microsecond.
    static void expect_stamped(double t, Moment m) {
        EXPECT_GE(t, m.before - 1e-6) << (m.before - t) * 1e6 << " us early";
        EXPECT_LE(t, m.after + 1e-6) << (t - m.after) * 1e6 << " us late";
    }
    Platform* p = nullptr;
    std::vector<InputEvent> events;
};

SDL_Event key_event(Uint32 type, SDL_Scancode sc) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.windowID = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
    return e;
}

TEST_F(Window, OpensPresentsAndCloses) {
    open();
    EXPECT_TRUE(plat_gl_available(p));
    int w = 0, h = 0;
    ASSERT_TRUE(plat_begin_frame(p, &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    glClearColor(0.2f, 0.6f, 0.8f, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char px[3] = {};
    glReadPixels(10, 10, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
    EXPECT_NEAR(px[1], 153, 2);
    EXPECT_TRUE(plat_present(p));
    // Closing the window is the "close" key, stamped when it came.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    const Moment closed = push(quit);
    ASSERT_TRUE(pump_until([&] { return !events.empty() && events.back().key == kKeyClose; }));
    expect_stamped(events.back().time, closed);
    plat_close_window(p);
    EXPECT_FALSE(plat_gl_available(p));
    const std::string text = log();
    for (const char* line : {"Creating window", "Pixel format: ", "Deleting OpenGL context", "Window shutdown complete"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(Window, ResizesMinimisesAndComesBack) {
    open();
    SDL_Window* win = SDL_GL_GetCurrentWindow();
    ASSERT_NE(win, nullptr);
    SDL_SetWindowSize(win, 400, 300);
    int w = 0, h = 0;
    ASSERT_TRUE(pump_until([&] {
        plat_window_size(p, &w, &h);
        return w == 400 && h == 300;
    }));
    ASSERT_TRUE(plat_begin_frame(p, &w, &h));
    EXPECT_EQ(w, 400);
    plat_present(p);
#if DRAVEK_HAVE_X11
    MiniWm wm;
    if (!wm.start()) GTEST_SKIP() << "a window manager runs already";
    SDL_MinimizeWindow(win);
    ASSERT_TRUE(pump_until([&] { return !frame_begins(); })) << "a minimised window draws nothing";
    EXPECT_FALSE(plat_window_ready(p));
    SDL_RestoreWindow(win);
    EXPECT_TRUE(pump_until([&] { return frame_begins(); }));
#endif
}

TEST_F(Window, DepthBitsTheDisplayLacksFallBackToWhatItHas) {
    open(320, 240, 64);  // no visual has 64 depth bits
    int colour = 0, depth = 0;
    plat_pixel_format(p, &colour, &depth);
    EXPECT_GE(colour, 15);
    EXPECT_GE(depth, 16);
    EXPECT_LT(depth, 64);
    const std::string text = log();
    EXPECT_NE(text.find("Can't create window with 24 colour and 64 depth bits"), std::string::npos);
    EXPECT_NE(text.find("Asked for 64 depth bits, got "), std::string::npos);
}

TEST_F(Window, ModesAreListedAndAFullScreenSwitchComesBack) {
    p = plat_open_sdl();
    DisplayMode modes[kDisplayModesMax];
    const int n = plat_display_modes(p, modes, kDisplayModesMax);
    ASSERT_GE(n, 1);
    EXPECT_GT(modes[0].width, 0);
    ASSERT_TRUE(plat_open_window(p, WindowRequest{"Dravek test", 320, 240, false, 16, 16}));
    EXPECT_TRUE(plat_switch_mode(p, 0, 0, true));
    int w = 0, h = 0;
    plat_window_size(p, &w, &h);
    EXPECT_EQ(w, modes[0].width);
    EXPECT_TRUE(plat_switch_mode(p, 300, 200, false));
    plat_window_size(p, &w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
}

TEST_F(Window, KeysMouseAndPointerKeepTheTimeTheyHappened) {
    open();
    const Moment pressed = push(key_event(SDL_KEYDOWN, SDL_SCANCODE_X));
    SDL_Delay(30);
    const Moment released = push(key_event(SDL_KEYUP, SDL_SCANCODE_X));
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&click);
    SDL_Event move{};
    move.type = SDL_MOUSEMOTION;
    move.motion.x = 123;
    move.motion.y = 45;
    move.motion.xrel = 4;
    SDL_PushEvent(&move);
    ASSERT_TRUE(pump_until([&] { return events.size() >= 4; }));
    const int x = plat_key_code(p, "x");
    ASSERT_EQ(events[0].key, x);
    EXPECT_TRUE(events[0].pressed);
    expect_stamped(events[0].time, pressed);
    EXPECT_EQ(events[1].key, x);
    EXPECT_FALSE(events[1].pressed);
    expect_stamped(events[1].time, released);
    EXPECT_EQ(events[2].key, kKeyMouseRight);
    EXPECT_EQ(events[3].key, plat_key_code(p, "mouse-right")) << "the mouse as a device presses its button too";
    AxisHandle cx, mx;
    ASSERT_TRUE(plat_axis_open(p, "cursor-x", &cx));
    ASSERT_TRUE(plat_axis_open(p, "mouse-x", &mx));
    EXPECT_EQ(plat_axis_read(p, cx), 123);
    EXPECT_EQ(plat_axis_read(p, mx), 4 * 64);
    plat_axis_close(p, &cx);
    plat_axis_close(p, &mx);
}

TEST_F(Window, TheMessageThreadStampsEventsWhileTheLoopSleeps) {
    setenv("KIVO_OPTIONS", "[threaded:yes]", 1);
    plat_options_reset_for_tests();
    open();
    // An event the system has, but nobody reads the queue: the loop sleeps.
    const Moment pressed = push(key_event(SDL_KEYDOWN, SDL_SCANCODE_Z));
    plat_wait(p, 0.02);
    // Taken while sleeping: no pump is needed to find it, and it is stamped when it came.
    InputEvent ev;
    ASSERT_TRUE(plat_next_event(p, pressed.after + 0.001, &ev));
    EXPECT_EQ(ev.key, plat_key_code(p, "z"));
    expect_stamped(ev.time, pressed);
    SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 200, 100);
    int w = 0, h = 0;
    EXPECT_TRUE(pump_until([&] {
        plat_window_size(p, &w, &h);
        return w == 200 && h == 100;
    }));
    plat_close_window(p);
    const std::string text = log();
    EXPECT_NE(text.find("Starting message processing thread"), std::string::npos);
    EXPECT_NE(text.find("Message processing thread done"), std::string::npos);
}

// ---- Game controllers ----------------------------------------------------------------------

struct Rumbles {
    int count = 0;
    Uint16 low = 0, high = 0;
};

int SDLCALL record_rumble(void* user, Uint16 low, Uint16 high) {
    auto* r = static_cast<Rumbles*>(user);
    if (low || high) {
        ++r->count;
        r->low = low;
        r->high = high;
    }
    return 0;
}

// A pad as SDL's virtual joystick: mapped as a game controller (with `masks`), or a bare
// joystick that only a database line can map.
int attach_pad(Rumbles* rumbles, bool masks, const char* name = "Dravek test pad") {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = masks ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = name;
    if (masks) {
        d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    }
    d.userdata = rumbles;
    d.Rumble = record_rumble;
    return SDL_JoystickAttachVirtualEx(&d);
}

class Controllers : public Window {
protected:
    // The GUID a mapping line names a bare pad by, found with SDL's joysticks alone
    // before any window opens (empty if SDL cannot attach one).
    static std::string bare_pad_guid(const char* name) {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return "";
        const int index = attach_pad(nullptr, false, name);
        char guid[33] = "";
        if (index >= 0) SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
        SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        // Database lines name a pad without the checksum of its name that SDL puts in.
        for (int k = 4; k < 8 && guid[0]; ++k) guid[k] = '0';
        return guid;
    }
    // The virtual pad's joystick, once the platform opened it.
    SDL_Joystick* pad() {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickIsVirtual(i)) return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        return nullptr;
    }
};

TEST_F(Controllers, AVirtualPadIsJoystick1WithButtonsAxesAndRumble) {
    open();
    Rumbles rumbles;
    ASSERT_GE(attach_pad(&rumbles, true), 0) << SDL_GetError();
    ASSERT_TRUE(pump_until([&] { return plat_key_code(p, "Joystick1.key[0]") != 0; }));
    // The two ways to name a button, and a button it does not have.
    EXPECT_EQ(plat_key_code(p, "Joystick1.key[3]"), plat_key_code(p, "Joystick1 button 3"));
    EXPECT_NE(plat_key_code(p, "Joystick1.key[3]"), plat_key_code(p, "Joystick1.key[2]"));
    EXPECT_EQ(plat_key_code(p, "Joystick1.key[300]"), 0);
    EXPECT_EQ(plat_key_code(p, "joystick-a-1"), plat_key_code(p, "Joystick1.key[0]"));
    char name[64];
    EXPECT_STREQ(plat_key_name(p, plat_key_code(p, "Joystick1.key[3]"), name, sizeof name), "Joystick1 button 3");
    char notice[128];
    ASSERT_TRUE(plat_take_notice(p, notice, sizeof notice));
    EXPECT_NE(std::string(notice).find("Joystick1 (Dravek test pad) connected"), std::string::npos);

    AxisHandle trigger, stick;
    ASSERT_TRUE(plat_axis_open(p, "Joystick1.axis[5]", &trigger));
    ASSERT_TRUE(plat_axis_open(p, "joystick-a-y", &stick));
    SDL_Joystick* j = pad();
    ASSERT_NE(j, nullptr);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    const double pressed = plat_clock_seconds();
    SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_X, SDL_PRESSED);
    const int x_button = plat_key_code(p, "Joystick1.key[2]");
    ASSERT_TRUE(pump_until([&] { return !events.empty() && events.back().key == x_button; }));
    EXPECT_TRUE(events.back().pressed);
    // SDL reads a virtual pad when it pumps: the stamp is that pump's.
    expect_stamped(events.back().time, Moment{pressed, plat_clock_seconds()});
    EXPECT_EQ(plat_axis_read(p, trigger), 32767);
    EXPECT_EQ(plat_axis_read(p, stick), -32767);

    plat_rumble(p, 0.5, 1.0, 100);
    EXPECT_EQ(rumbles.count, 1);
    EXPECT_NEAR(rumbles.low, 32767, 2);
    EXPECT_EQ(rumbles.high, 65535);

    // Unplugged with the button held: let go, a notice, the axes read nothing.
    const int generation = plat_input_generation(p);
    events.clear();
    ASSERT_EQ(SDL_JoystickDetachVirtual(0), 0);
    ASSERT_TRUE(pump_until([&] { return plat_input_generation(p) != generation; }));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().key, x_button);
    EXPECT_FALSE(events.back().pressed);
    EXPECT_EQ(plat_axis_read(p, trigger), 0);
    ASSERT_TRUE(plat_take_notice(p, notice, sizeof notice));
    EXPECT_NE(std::string(notice).find("Joystick1 (Dravek test pad) unplugged"), std::string::npos);
    plat_rumble(p, 1, 1, 100);
    EXPECT_EQ(rumbles.count, 1) << "nothing to shake";

    // Back in: the same name, the same button codes, the open handle reads again.
    ASSERT_GE(attach_pad(&rumbles, true), 0);
    ASSERT_TRUE(pump_until([&] { return plat_take_notice(p, notice, sizeof notice); }));
    EXPECT_NE(std::string(notice).find("Joystick1 (Dravek test pad) connected"), std::string::npos);
    EXPECT_EQ(plat_key_code(p, "Joystick1.key[2]"), x_button);
    SDL_JoystickSetVirtualAxis(pad(), SDL_CONTROLLER_AXIS_LEFTY, 16384);
    EXPECT_TRUE(pump_until([&] { return plat_axis_read(p, stick) == 16384; }));
    plat_axis_close(p, &trigger);
    plat_axis_close(p, &stick);
}

TEST_F(Controllers, ADatabaseLineMapsAPadSdlDoesNotKnow) {
    const std::string guid = bare_pad_guid("Dravek test pad");
    ASSERT_FALSE(guid.empty());
    Rumbles rumbles;
    open();
    const std::string db = std::string("# pads\n") + guid + ",Named by the database,a:b1,b:b0,leftx:a0,lefty:a1\n" +
                           "not a mapping\n" + guid + ",Other system,a:b0,platform:Windows\n";
    EXPECT_EQ(plat_controller_mappings(p, db.data(), db.size(), "gamecontrollerdb.txt"), 1);
    ASSERT_GE(attach_pad(&rumbles, false), 0);
    ASSERT_TRUE(pump_until([&] { return plat_key_code(p, "Joystick1.key[0]") != 0; }));
    // The player is told of the bad line, then of the pad by its mapping's name.
    char notice[128];
    ASSERT_TRUE(plat_take_notice(p, notice, sizeof notice));
    EXPECT_STREQ(notice, "gamecontrollerdb.txt: 1 controller mappings, 1 malformed lines passed over");
    ASSERT_TRUE(plat_take_notice(p, notice, sizeof notice));
    EXPECT_NE(std::string(notice).find("Named by the database"), std::string::npos) << notice;
    // Mapped, the pad has the controller's axes and buttons, not the bare stick's.
    EXPECT_NE(plat_key_code(p, "Joystick1.key[20]"), 0);
    const std::string text = log();
    EXPECT_NE(text.find("gamecontrollerdb.txt line 3: not a controller mapping"), std::string::npos);
    EXPECT_NE(text.find("gamecontrollerdb.txt: 1 controller mappings, 1 malformed lines passed over"), std::string::npos);
}

TEST_F(Controllers, TheEnvironmentsMappingIsHonoured) {
    const std::string guid = bare_pad_guid("Dravek bare pad");
    ASSERT_FALSE(guid.empty());
    Rumbles rumbles;
    setenv("SDL_GAMECONTROLLERCONFIG", (guid + ",Named by the environment,a:b0,leftx:a0").c_str(), 1);
    open();
    ASSERT_GE(attach_pad(&rumbles, false, "Dravek bare pad"), 0);
    char notice[128] = "";
    ASSERT_TRUE(pump_until([&] { return plat_take_notice(p, notice, sizeof notice); }));
    EXPECT_NE(std::string(notice).find("Named by the environment"), std::string::npos) << notice;
    unsetenv("SDL_GAMECONTROLLERCONFIG");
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

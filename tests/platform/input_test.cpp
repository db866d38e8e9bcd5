// Input without a display: key names as configurations spell them, aliases, the time
// order of the event queue, device axis names, the controller database's lines, and
// the choice of a full-screen mode.
#include <string>
#include <vector>

#include "platform/platform.h"
#include "testkit/testkit.h"

namespace {

// Opens a fresh headless platform for each test and closes it when the scope ends, so the close
// still runs when an ASSERT returns early.
struct Headless {
    Platform* p = plat_open_headless();
    ~Headless() { plat_close(p); }
};

TEST(KeyNames, ConfigurationSpellingsNameTheSameKey) {
    Headless h;
    // Zero is the answer for a name no key has, as the checks below use it, so a zero here would
    // make every comparison after it meaningless.
    const int right_ctrl = plat_key_code(h.p, "right ctrl");
    ASSERT_NE(right_ctrl, 0);
    // Case is ignored and an underscore stands for a space, so all four spellings must give the
    // same code as "right ctrl".
    for (const char* name : {"RIGHT CTRL", "right_ctrl", "Right Ctrl", "Right_CTRL"})
        EXPECT_EQ(plat_key_code(h.p, name), right_ctrl) << name;
    // A PC scan code in hexadecimal, as older files store keys.
    EXPECT_EQ(plat_key_code(h.p, "0x1d"), plat_key_code(h.p, "left ctrl"));
    // Hex digits may be upper case; 0x11D is 0x1d plus 0x100, and the two must name right and left
    // ctrl apart.
    EXPECT_EQ(plat_key_code(h.p, "0x11D"), right_ctrl);
    EXPECT_EQ(plat_key_code(h.p, "0x7f"), 0) << "no key has that scan code";
    // Both "0x" with no digits and digits followed by another character give 0, so everything
    // after the prefix has to be hexadecimal.
    EXPECT_EQ(plat_key_code(h.p, "0x"), 0);
    EXPECT_EQ(plat_key_code(h.p, "0x1dz"), 0);
    // The fallback names and the special ones.
    EXPECT_EQ(plat_key_code(h.p, "Keypad Enter"), plat_key_code(h.p, "keypad enter"));
    EXPECT_EQ(plat_key_code(h.p, "Esc"), plat_key_code(h.p, "esc"));
    // Mouse buttons and the window's close request have names of their own that map to fixed
    // constants.
    EXPECT_EQ(plat_key_code(h.p, "Mouse Left"), kKeyMouseLeft);
    EXPECT_EQ(plat_key_code(h.p, "close"), kKeyClose);
    // Every code's name names it again, nameless keys included.
    char name[64];
    // The three codes are a named key, one 200 past kKeyScancodeBase that has no name of its own,
    // and a mouse button; for each, the text plat_key_name writes into the 64-byte buffer must
    // read back as the same code.
    for (int code : {plat_key_code(h.p, "Caps Lock"), kKeyScancodeBase + 200, kKeyMouseRight}) {
        plat_key_name(h.p, code, name, sizeof name);
        EXPECT_EQ(plat_key_code(h.p, name), code) << name;
    }
    // The same form with a number that large names no key.
    EXPECT_EQ(plat_key_code(h.p, "scancode 99999"), 0);
}

// Derives from TempHome for root, the folder the log file is written to.
class Aliases : public TempHome {};

TEST_F(Aliases, ResolveAndASecondOneIsRefused) {
    // The log goes to a file under root so the refusal below can be found in its text.
    plat_log("KIVO_LOGFILE=%s/log.txt", root.c_str());
    Headless h;
    EXPECT_TRUE(plat_alias(h.p, "gas", "x"));
    EXPECT_EQ(plat_key_code(h.p, "gas"), plat_key_code(h.p, "x"));
    // mouse-x already has a fixed alias, so this second one returns false and is logged.
    EXPECT_FALSE(plat_alias(h.p, "mouse-x", "cursor.axis[0]"));
    AxisHandle axis;
    EXPECT_TRUE(plat_axis_open(h.p, "cursor-x", &axis)) << "the fixed aliases name the pointer";
    plat_axis_close(h.p, &axis);
    // Closing the log puts its entries in the file before it is read; nothing is written after
    // plat_log(nullptr).
    plat_log(nullptr);
    EXPECT_NE(read_file(root + "/log.txt").find("Second alias for 'mouse-x' ('cursor.axis[0]') ignored"),
              std::string::npos);
}

TEST(EventQueue, KeepsTimeOrderAndDropsWhatDoesNotFit) {
    Headless h;
    // 300 events stamped 10, 11, 12 and so on, in order, against a queue that holds
    // kEventQueueSize.
    for (int i = 0; i < 300; ++i) plat_push_event(h.p, InputEvent{10.0 + i, 100 + i, true});
    // Stamped before the last queued, but the queue is full: dropped like the 44 before it.
    plat_push_event(h.p, InputEvent{9.5, 1, true});
    // A time of -1 takes every queued event whatever its stamp, which is how the loops here drain
    // the queue.
    InputEvent ev;
    std::vector<int> keys;
    while (plat_next_event(h.p, -1, &ev)) keys.push_back(ev.key);
    // The first kEventQueueSize pushes are kept and each later one is dropped, so keys run from
    // 100 to 100 + kEventQueueSize - 1; the oldest are not pushed out.
    ASSERT_EQ(keys.size(), size_t(kEventQueueSize));
    EXPECT_EQ(keys.front(), 100);
    EXPECT_EQ(keys.back(), 100 + kEventQueueSize - 1);

    // Pushed as keys 1, 3, 2, 4 with stamps 2.0, 3.0, 2.5, 3.0, they come out as 1, 2, 3, 4.
    plat_push_event(h.p, InputEvent{2.0, 1, true});
    plat_push_event(h.p, InputEvent{3.0, 3, true});
    plat_push_event(h.p, InputEvent{2.5, 2, true});  // late, goes between
    plat_push_event(h.p, InputEvent{3.0, 4, true});  // equal stamps keep their order
    keys.clear();
    EXPECT_FALSE(plat_next_event(h.p, 2.0, &ev)) << "only events stamped before the step's time";
    while (plat_next_event(h.p, 10, &ev)) keys.push_back(ev.key);
    EXPECT_EQ(keys, (std::vector<int>{1, 2, 3, 4}));
}

TEST(Axes, NamesOpenOnlyWhatADeviceOffers) {
    Headless h;
    struct Case {
        const char* name;
        bool opens;
    } cases[] = {
        {"cursor.axis[1]", true},   {"cursor axis 1", true},         {"cursor-y", true},
        {"cursor.axis[2]", false},  {"cursor.axis[1", false},        {"cursor.axis[-1]", false},
        {"cursor.axis[99999999999]", false}, {"cursor axis", false}, {"Joystick1.axis[0]", false},
        {".axis[0]", false},        {"", false},                     {"cursor.key[0]", false},
    };
    // Each name must open or fail as listed; the index must be a whole, non-negative, in-range
    // number on a device the headless platform has, and here that is only the pointer with axes 0
    // and 1.
    for (const Case& c : cases) {
        AxisHandle axis;
        EXPECT_EQ(plat_axis_open(h.p, c.name, &axis), c.opens) << c.name;
        if (c.opens) {
            // A headless axis never moves, so an opened one reads 0.
            EXPECT_EQ(plat_axis_read(h.p, axis), 0);
        }
        // Close is called whether or not the open succeeded, and the handle's device must be -1
        // after it in both cases.
        plat_axis_close(h.p, &axis);
        EXPECT_EQ(axis.device, -1);
    }
    std::vector<std::string> names;
    // The captureless lambda converts to a plain function pointer; the vector travels through the
    // void* argument.
    plat_axis_names(h.p, [](const char* n, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(n); }, &names);
    // Names are listed in the spaced form, one per axis.
    EXPECT_EQ(names, (std::vector<std::string>{"cursor axis 0", "cursor axis 1"}));
}

TEST(ControllerDatabase, LinesAreCheckedOneByOne) {
    // A 32-character hex identifier; the cases below show that a 31-character or non-hex one makes
    // a line invalid.
    const std::string guid = "030000005e0400008e02000010010000";
    struct Case {
        std::string line;
        bool valid;
    } cases[] = {
        {guid + ",X360 Controller,a:b0,b:b1,leftx:a0,platform:Linux,", true},
        {guid + ",Pad,a:b0", true},
        {guid + ",Pad,platform:Linux", false},  // no binding at all
        {guid + ",,a:b0", false},               // no name
        {guid.substr(0, 31) + ",Pad,a:b0", false},
        {"zz" + guid.substr(2) + ",Pad,a:b0", false},
        {guid + ",Pad,a", false},
        {guid + ",Pad,a:", false},
        {guid + ",Pad,:b0", false},
        {guid + ",Pad,a:b\x01", false},
        {"", false},
    };
    // A valid line needs the identifier, a non-empty name and at least one binding of a non-empty
    // key to a non-empty value without control bytes; a platform field alone is not a binding.
    for (const Case& c : cases) EXPECT_EQ(plat_controller_mapping_valid(c.line.c_str()), c.valid) << c.line;

    Headless h;
    // Mixes a comment, a blank line, a CRLF ending, a garbage line, binary bytes, a 5000-character
    // line and a last line with no newline.
    std::string db = "# a comment\n\n" + guid + ",Pad,a:b0,platform:Linux\r\n" + guid +
                     ",Pad,a:b0,platform:Windows,\n" + "garbage line\n" + std::string("\0\xff\n", 3) + guid +
                     ",Pad two,a:b0\n" + std::string(5000, 'a') + "\n" + guid + ",Last,x:b2";
    // Exactly three mappings are expected to be taken from this text.
    EXPECT_EQ(plat_controller_mappings(h.p, db.data(), db.size(), "test db"), 3);
    // An empty buffer gives 0.
    EXPECT_EQ(plat_controller_mappings(h.p, "", 0, "empty"), 0);
}

TEST(DisplayModes, AFullScreenRequestTakesTheLeastExcess) {
    // The excess is the width plus the height beyond the request, and modes smaller in either
    // direction do not count.
    const DisplayMode modes[] = {{1024, 768, 32}, {1280, 720, 32}, {640, 480, 32}, {1920, 1080, 32}};
    struct Case {
        int w, h;
        bool found;
        int want_w, want_h;
    } cases[] = {
        {1000, 700, true, 1024, 768},  // excess 92 against 300 for 1280 x 720
        {1280, 720, true, 1280, 720},  {641, 480, true, 1024, 768},
        {1921, 100, false, 0, 0},      {0, 0, true, 640, 480},
    };
    // 641 x 480 rules out 640 x 480 as too narrow, leaving 1024 x 768 (383 + 288 = 671) ahead of
    // 1280 x 720 (639 + 240 = 879); 1921 wide fits no mode, and 0 x 0 takes the smallest, 640 x
    // 480.
    for (const Case& c : cases) {
        DisplayMode got{};
        EXPECT_EQ(plat_choose_mode(modes, 4, c.w, c.h, &got), c.found) << c.w << "x" << c.h;
        if (c.found) {
            EXPECT_EQ(got.width, c.want_w);
            EXPECT_EQ(got.height, c.want_h);
        }
    }
    Headless h;
    DisplayMode out[4];
    // The headless platform has no modes to report.
    EXPECT_EQ(plat_display_modes(h.p, out, 4), 0);
}

}  // namespace

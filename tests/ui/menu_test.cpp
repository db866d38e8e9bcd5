// The menu model without drawing: the highlight, numbers kept in range and on their
// step, choices, text typed into a capacity, the pointer's rows, long lists; the chat
// line's editing and history; and the HUD's figures.
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "ui/ui.h"

namespace {

// Builds a number item that reads and writes through v, so each test sees every change in its own
// variable; none of these tests checks the label or the action.
MenuItem number(double* v, double min, double max, double step) {
    MenuItem it;
    it.kind = ItemKind::number;
    it.label = "Number";
    it.number = v;
    it.min = min, it.max = max, it.step = step;
    it.action = 7;
    return it;
}

// Each case presses one key repeatedly and expects the value held at a bound or moved in whole
// steps: 110 plus 100 presses would be 210 but stops at 170, 5 minus 9 would be -4 but stops at 0,
// and 0.33 plus three steps of 0.01 lands on 0.36.
TEST(Menu, NumbersStayInRangeOnTheirStep) {
    struct Case {
        double start, min, max, step;
        MenuKey key;
        int presses;
        double expect;
    } cases[] = {
        {110, 10, 170, 1, MenuKey::right, 100, 170},        // stops at the maximum
        {5, 0, 50, 1, MenuKey::left, 9, 0},                 // and at the minimum
        {0.33, 0.33, 0.5, 0.01, MenuKey::right, 3, 0.36},  // a grid from the minimum
        {0.25, 0, 0.5, 0.0625, MenuKey::right, 1, 0.3125},
        {-2, -2, 2, 1, MenuKey::right, 2, 0},
    };
    for (const Case& k : cases) {
        // No two cases start at the same value, so the trace names the failing case.
        SCOPED_TRACE(k.start);
        double v = k.start;
        MenuPage p;
        p.items = {number(&v, k.min, k.max, k.step)};
        for (int i = 0; i < k.presses; ++i) menu_key(p, k.key);
        // The test uses a tolerance rather than equality, since steps such as 0.01 are not exact
        // in binary.
        EXPECT_NEAR(v, k.expect, 1e-9);
    }
}

// These are values as a settings file might hold them: 500 is above its maximum of 170, one is
// NaN, one is already in range, and choice 9 has only two names. The first call moves each
// out-of-range value and reports a change; the second finds nothing left to move.
TEST(Menu, ValuesFromTheFileOutOfRangeArePutBack) {
    double fov = 500, nan = std::numeric_limits<double>::quiet_NaN(), fine = 20;
    int choice = 9;
    MenuPage p;
    p.items = {number(&fov, 10, 170, 1), number(&nan, 0, 10, 1), number(&fine, 0, 40, 1)};
    // Only the NaN item gets a default, and the test expects the NaN replaced by 4 rather than
    // clamped to a bound.
    p.items[1].def = 4;
    MenuItem c;
    c.kind = ItemKind::choice;
    c.choice = &choice;
    c.names = {"No", "Yes"};
    p.items.push_back(c);
    EXPECT_TRUE(menu_clamp_values(p));
    EXPECT_EQ(fov, 170);
    EXPECT_EQ(nan, 4);
    EXPECT_EQ(fine, 20);
    // The out-of-range index becomes 1, the last of the two names.
    EXPECT_EQ(choice, 1);
    EXPECT_FALSE(menu_clamp_values(p));
}

// Item 1 is info and is never landed on: down from 0 goes to 2, down again wraps to 0, and up from
// 0 wraps to 2.
TEST(Menu, HighlightSkipsLinesThatCannotBeChosenAndActionsReport) {
    MenuPage p;
    MenuItem a;
    a.label = "Start";
    a.action = 3;
    a.arg = 9;
    MenuItem i;
    i.kind = ItemKind::info;
    int choice = 0;
    MenuItem c;
    c.kind = ItemKind::choice;
    c.choice = &choice;
    c.names = {"Novice", "Amateur", "Expert"};
    p.items = {a, i, c};
    menu_key(p, MenuKey::down);
    EXPECT_EQ(p.selected, 2);
    menu_key(p, MenuKey::down);
    EXPECT_EQ(p.selected, 0);  // wraps round
    // Activating the plain item hands back its action and arg for the caller to act on.
    MenuResult r = menu_key(p, MenuKey::activate);
    EXPECT_EQ(r.action, 3);
    EXPECT_EQ(r.arg, 9);
    menu_key(p, MenuKey::up);
    EXPECT_EQ(p.selected, 2);
    menu_key(p, MenuKey::left);
    EXPECT_EQ(choice, 2);  // choices wrap both ways
    // After left the choice is at 2; activating steps it forward, wraps it to 0 and reports a
    // change.
    r = menu_key(p, MenuKey::activate);
    EXPECT_EQ(choice, 0);
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(menu_key(p, MenuKey::back).close);
}

TEST(Menu, TypingKeepsToTheCapacity) {
    char name[64] = "Joe";
    MenuPage p;
    MenuItem t;
    t.kind = ItemKind::text;
    t.text = name;
    // The buffer holds 64 bytes, and a capacity of 63 leaves room for the terminating zero; the
    // length must stay 63 after 10000 typed characters.
    t.capacity = 63;
    p.items = {t};
    // Activating a text item enters editing, and only then are character keys typed into it.
    menu_key(p, MenuKey::activate);
    ASSERT_TRUE(p.editing);
    for (int i = 0; i < 10000; ++i) menu_key(p, MenuKey::character, 'x');
    EXPECT_EQ(std::string(name).size(), 63u);
    menu_key(p, MenuKey::backspace);
    menu_key(p, MenuKey::character, '\x01');  // control characters are not typed
    // The length is 63 less one backspace, so the control character added nothing.
    EXPECT_EQ(std::string(name).size(), 62u);
    // Activating again leaves editing and reports the text as changed.
    const MenuResult r = menu_key(p, MenuKey::activate);
    EXPECT_FALSE(p.editing);
    EXPECT_TRUE(r.changed);
}

TEST(Menu, PointerRowsMatchTheDrawnRowsAndLongListsScroll) {
    MenuPage p;
    // The vector is sized once before the items take pointers into it, so those pointers stay
    // valid.
    std::vector<double> values(10000, 1);
    for (int i = 0; i < 10000; ++i) p.items.push_back(number(&values[size_t(i)], 0, 2, 1));
    const int w = 1280, h = 720;
    const int rows = menu_visible_items(h);
    EXPECT_GT(rows, 8);
    EXPECT_LT(rows, 30);
    // Walking over the rows from the top finds the items in order, each once.
    int last = -1, found = 0;
    // y counts up from the bottom, so starting at h scans down from the top of the screen; with
    // top still 0, the visible rows must be items 0, 1, 2 and so on, in order.
    for (int y = h; y >= 0; --y) {
        const int at = menu_item_at(p, w, h, w / 2, y);
        if (at >= 0 && at != last) {
            EXPECT_EQ(at, last + 1);
            last = at;
            ++found;
        }
    }
    EXPECT_EQ(found, rows);
    EXPECT_EQ(menu_item_at(p, w, h, 5, h / 2), -1);  // beside the panel
    // The end of a long list: the highlight stays on screen.
    menu_key(p, MenuKey::end);
    EXPECT_EQ(p.selected, 9999);
    // Rows are measured in units of h/26 (about 27.7 at 720): the first row starts 3.6 units below
    // the top and each row is 1.3 units tall. So rows - 0.5 rows down is the middle of the last
    // visible row, which after end must hold item 9999.
    EXPECT_EQ(menu_item_at(p, w, h, w / 2, int(h - (h / 26.0) * 3.6 - (h / 26.0) * 1.3 * (rows - 0.5))), 9999);
    // A click on the value's right half steps up, on the left half down.
    p.selected = 0;
    p.top = 0;
    MenuPage fresh;
    fresh.items = {number(&values[0], 0, 2, 1)};
    // This point is 0.6 units below the first row's top, inside the only row of the one-item page.
    const int y0 = int(h - (h / 26.0) * 3.6 - (h / 26.0) * 0.6);
    // 360 pixels right of centre hits the value's right half and steps 1 up to the maximum of 2; a
    // click at the centre is on the left half and steps back to 1.
    menu_pointer(fresh, w, h, w / 2 + 360, y0, true);
    EXPECT_EQ(values[0], 2);
    menu_pointer(fresh, w, h, w / 2, y0, true);
    EXPECT_EQ(values[0], 1);
    // These pin 20 entries to a page, rounded up, with one page even for an empty list: 10000
    // gives 500 and 21 gives 2.
    EXPECT_EQ(list_page_count(10000), 500);
    EXPECT_EQ(list_page_count(0), 1);
    EXPECT_EQ(list_page_count(20), 1);
    EXPECT_EQ(list_page_count(21), 2);
}

TEST(LineEdit, EditingAndHistory) {
    LineEdit e;
    std::string done;
    // Traced: '/fov 90' is typed, home and delete drop the '/', a backslash goes in at the start,
    // end and backspace drop the final '0', and '5' makes '\fov 95'.
    for (char c : std::string("/fov 90")) line_edit_key(e, LineKey::character, c, nullptr);
    line_edit_key(e, LineKey::home, 0, nullptr);
    line_edit_key(e, LineKey::del, 0, nullptr);
    line_edit_key(e, LineKey::character, '\\', nullptr);
    line_edit_key(e, LineKey::end, 0, nullptr);
    line_edit_key(e, LineKey::backspace, 0, nullptr);
    line_edit_key(e, LineKey::character, '5', nullptr);
    // Enter returns true, copies the line into done and empties the text.
    ASSERT_TRUE(line_edit_key(e, LineKey::enter, 0, &done));
    EXPECT_EQ(done, "\\fov 95");
    EXPECT_TRUE(e.text.empty());
    for (char c : std::string("hello")) line_edit_key(e, LineKey::character, c, nullptr);
    line_edit_key(e, LineKey::enter, 0, &done);
    for (char c : std::string("draft")) line_edit_key(e, LineKey::character, c, nullptr);
    // Up moves from the unsent draft to the newest entry; the draft is kept and comes back after
    // stepping down past the newest entry.
    line_edit_key(e, LineKey::up, 0, nullptr);
    EXPECT_EQ(e.text, "hello");
    line_edit_key(e, LineKey::up, 0, nullptr);
    EXPECT_EQ(e.text, "\\fov 95");
    line_edit_key(e, LineKey::up, 0, nullptr);  // the oldest stays
    EXPECT_EQ(e.text, "\\fov 95");
    line_edit_key(e, LineKey::down, 0, nullptr);
    line_edit_key(e, LineKey::down, 0, nullptr);
    EXPECT_EQ(e.text, "draft");  // back to what was being typed
    // A line never grows past its limit, and the history keeps its last lines.
    for (int i = 0; i < 5000; ++i) line_edit_key(e, LineKey::character, 'x', nullptr);
    EXPECT_EQ(int(e.text.size()), kLineEditMax);
    for (int i = 0; i < 100; ++i) {
        // Setting the text directly and pressing enter adds 100 entries; only the last
        // kLineHistory of them remain, with the newest at the back.
        e.text = std::to_string(i);
        line_edit_key(e, LineKey::enter, 0, &done);
    }
    EXPECT_EQ(int(e.history.size()), kLineHistory);
    EXPECT_EQ(e.history.back(), "99");
}

TEST(Hud, Figures) {
    // The three points lie on one line of 135 degrees per 8000, centred on 8000.
    EXPECT_NEAR(hud_needle_degrees(8000), 0, 1e-9);      // straight up
    EXPECT_NEAR(hud_needle_degrees(0), -135, 1e-9);
    EXPECT_NEAR(hud_needle_degrees(16000), 135, 1e-9);
    // 88 / (5280/3600) = 60, the ratio of feet per second to miles per hour.
    EXPECT_EQ(hud_speed_text(88), "60.00");
    EXPECT_EQ(hud_time_text(0), "0:00.0");
    // At 128 per second, 128 * 75 + 64 is 75.5 seconds, shown as 1:15.5; a negative time shows as
    // zero.
    EXPECT_EQ(hud_time_text(128 * 75 + 64), "1:15.5");
    EXPECT_EQ(hud_time_text(-5), "0:00.0");
    // 128 * 60 * 10 is ten minutes; laps follow after a plus, and with no time only the lap count
    // is shown.
    EXPECT_EQ(race_length_text(128 * 60 * 10, 0), "10 minutes");
    EXPECT_EQ(race_length_text(128 * 60 * 10, 2), "10 minutes + 2 laps");
    EXPECT_EQ(race_length_text(0, 5), "5");
}

TEST(Hud, SuspensionRingStartsAgainWhenFull) {
    SuspensionGraph g;
    for (int i = 0; i < kSuspensionSamples; ++i) suspension_graph_add(g, 0.5f, 1, false, 0.25f, -1, true);
    // After a full pass, write equals the sample count rather than wrapping to 0 at once.
    EXPECT_EQ(g.write, kSuspensionSamples);
    suspension_graph_add(g, 0.1f, 0, true, 0, 0, false);
    EXPECT_EQ(g.write, 1);
    EXPECT_FLOAT_EQ(g.fork_pos[0], 0.1f);
    // The next sample starts the ring again: it goes to slot 0, and the 0.5 written earlier in
    // slot 1 no longer shows.
    EXPECT_FLOAT_EQ(g.fork_pos[1], 0.0f);
}

}  // namespace

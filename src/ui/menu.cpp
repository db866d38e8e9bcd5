// The menus as tables of items: moving the highlight, stepping numbers and choices,
// typing into text items, the pointer, and drawing a page. What an item's action does
// is the application's; a menu only reports it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/ui.h"

namespace {

// Info rows and disabled rows never take the highlight; the keys, the pointer and drawing all use
// this test.
bool selectable(const MenuItem& it) { return it.kind != ItemKind::info && it.enabled; }

// Steps from the clamped selection in the given direction, wrapping at both ends, and stops at the
// first selectable item, so the current item is tried last. If no item is selectable, n single
// steps bring it back to where it began. Example: with 4 items, selected 3 and direction 1, item 0
// is tried first.
void select_next(MenuPage& page, int direction) {
    const int n = int(page.items.size());
    if (n == 0) return;
    int at = std::clamp(page.selected, 0, n - 1);
    for (int tries = 0; tries < n; ++tries) {
        // Adding n keeps the sum non-negative for direction -1, so 0 wraps to n - 1.
        at = (at + direction + n) % n;
        if (selectable(page.items[size_t(at)])) break;
    }
    page.selected = at;
}

// The row geometry shared by drawing and the pointer, in window pixels (y up).
struct Layout {
    float line;     // text height
    float row;      // row pitch
    float x0, x1;   // panel edges
    float first;    // top of the first item row
    int visible;    // rows that fit
};

Layout layout(int width, int height) {
    Layout l;
    l.line = std::max(12.0f, float(height) / 26.0f);
    l.row = l.line * 1.3f;
    // As wide as the longest labels need, no wider: the rest of the screen stays the race's.
    const float half = std::min(float(width) * 0.46f, l.line * 15.0f);
    l.x0 = float(width) / 2 - half;
    l.x1 = float(width) / 2 + half;
    l.first = float(height) - l.line * 3.6f;
    l.visible = std::max(1, int((l.first - l.line * 2.6f) / l.row));
    return l;
}

// The first item shown: the page's own, moved so the highlight is on screen.
int first_shown(const MenuPage& page, int visible) {
    const int n = int(page.items.size());
    // page.top is clamped so a full window never runs past the last item, then shifted just enough
    // to hold the selection. Example: with 20 items and 15 visible, top 10 becomes 5; selected 2
    // pulls it to 2, and selected 19 gives 19 - 15 + 1 = 5.
    int top = std::clamp(page.top, 0, std::max(0, n - visible));
    if (page.selected < top) top = page.selected;
    if (page.selected >= top + visible) top = page.selected - visible + 1;
    return std::max(0, top);
}

// Clamps into [min, max] and, with a positive step, rounds to the nearest min + k * step. Example:
// min 0.5, step 1 and v 3.2 give k = round(2.7) = 3 and 3.5.
double snap(const MenuItem& it, double v) {
    v = std::clamp(v, it.min, it.max);
    if (it.step > 0) {
        // On the step grid counted from the minimum, as the tables give ranges.
        const double k = std::round((v - it.min) / it.step);
        // The second clamp matters when max is off the grid: min 0, step 2, max 9 and v 9 give k =
        // 5 and 10, cut back to 9.
        v = std::clamp(it.min + k * it.step, it.min, it.max);
    }
    return v;
}

// Applies one step to a number or choice item and reports the item's action and argument whatever
// the outcome; changed tells whether the stored value moved. Other kinds report action 0.
MenuResult change(MenuPage& page, int index, int direction) {
    MenuResult res;
    MenuItem& it = page.items[size_t(index)];
    res.item = index;
    res.action = it.action;
    res.arg = it.arg;
    if (it.kind == ItemKind::number && it.number) {
        const double before = *it.number;
        *it.number = snap(it, before + direction * it.step);
        // At a limit the step snaps back to the old value, so changed is false while the action is
        // still reported.
        res.changed = *it.number != before;
    } else if (it.kind == ItemKind::choice && it.choice && !it.names.empty()) {
        const int n = int(it.names.size());
        *it.choice = ((std::clamp(*it.choice, 0, n - 1) + direction) % n + n) % n;
        res.changed = n > 1;
    } else {
        res.action = 0;
    }
    return res;
}

}  // namespace

// Ceiling division with at least one page, so an empty list still has a page; with a page of 10,
// 25 entries would give 3.
int list_page_count(int entries) { return entries <= 0 ? 1 : (entries + kListPage - 1) / kListPage; }

std::string menu_value_text(const MenuItem& it) {
    char buf[64];
    switch (it.kind) {
    case ItemKind::number:
        if (!it.number) return "";
        // Whole values of items stepping by 1 or more print without decimals; anything else uses
        // %g, up to six significant digits.
        if (it.step >= 1 && std::fabs(*it.number - std::round(*it.number)) < 1e-9)
            std::snprintf(buf, sizeof buf, "%.0f", *it.number);
        else
            std::snprintf(buf, sizeof buf, "%g", *it.number);
        return buf;
    case ItemKind::choice:
        if (!it.choice || it.names.empty()) return "";
        return it.names[size_t(std::clamp(*it.choice, 0, int(it.names.size()) - 1))];
    case ItemKind::text: return it.text ? std::string(it.text) : std::string();
    case ItemKind::binding:
    case ItemKind::info: return it.value_text;
    case ItemKind::action: return "";
    }
    return "";
}

// Repairs numbers and choices in place: finite numbers are snapped, non-finite ones replaced by
// the default, and choice indexes clamped. Returns true if any stored value changed.
bool menu_clamp_values(MenuPage& page) {
    bool fixed = false;
    for (MenuItem& it : page.items) {
        if (it.kind == ItemKind::number && it.number) {
            // The default is used as given, not snapped; a NaN never compares equal, so it is
            // always counted as fixed.
            const double v = std::isfinite(*it.number) ? snap(it, *it.number) : it.def;
            if (v != *it.number) fixed = true;
            *it.number = v;
        } else if (it.kind == ItemKind::choice && it.choice && !it.names.empty()) {
            const int v = std::clamp(*it.choice, 0, int(it.names.size()) - 1);
            if (v != *it.choice) fixed = true;
            *it.choice = v;
        }
    }
    return fixed;
}

// Handles one key and returns what happened: close for back, an item and action when one is
// activated or stepped, or nothing for plain movement. A text item being edited takes every key
// until editing ends.
MenuResult menu_key(MenuPage& page, MenuKey key, char ch) {
    MenuResult res;
    const int n = int(page.items.size());
    if (n == 0) {
        res.close = key == MenuKey::back;
        return res;
    }
    // The selection is repaired first, so a stale index cannot read past the end, and an
    // unselectable row passes the highlight to the next selectable one.
    page.selected = std::clamp(page.selected, 0, n - 1);
    if (!selectable(page.items[size_t(page.selected)])) select_next(page, 1);
    MenuItem& it = page.items[size_t(page.selected)];
    // Editing works on a copy of the text; the item's buffer must hold capacity characters plus
    // the terminator.
    if (page.editing && it.kind == ItemKind::text && it.text) {
        std::string s = it.text;
        switch (key) {
        case MenuKey::character:
            if (ch >= 32 && ch != 127 && int(s.size()) < it.capacity) s += ch;
            break;
        case MenuKey::backspace:
            if (!s.empty()) s.pop_back();
            break;
        case MenuKey::activate:
        case MenuKey::back:
        case MenuKey::up:
        case MenuKey::down:
            // These keys only end editing: the highlight does not move and back does not close the
            // menu. The action is reported with changed set even if the text is unaltered.
            page.editing = false;
            res.changed = true;
            res.item = page.selected;
            res.action = it.action;
            res.arg = it.arg;
            return res;
        default: break;
        }
        // Keys not handled above write the text back unchanged.
        std::snprintf(it.text, size_t(it.capacity) + 1, "%s", s.c_str());
        return res;
    }
    switch (key) {
    case MenuKey::up: select_next(page, -1); break;
    case MenuKey::down: select_next(page, 1); break;
    case MenuKey::page_up:
        // Ten selectable steps, wrapping past either end as single steps do.
        for (int i = 0; i < 10; ++i) select_next(page, -1);
        break;
    case MenuKey::page_down:
        for (int i = 0; i < 10; ++i) select_next(page, 1);
        break;
    case MenuKey::home:
        // Starting on the last item and stepping forward lands on the first selectable item; end
        // mirrors this to reach the last.
        page.selected = n - 1;
        select_next(page, 1);
        break;
    case MenuKey::end:
        page.selected = 0;
        select_next(page, -1);
        break;
    // Stepping returns at once, so page.top is not recomputed for it.
    case MenuKey::left: return change(page, page.selected, -1);
    case MenuKey::right: return change(page, page.selected, 1);
    case MenuKey::activate:
        // Activating a number or choice steps it up, so a choice cycles to its first name after
        // its last.
        if (it.kind == ItemKind::choice || it.kind == ItemKind::number) return change(page, page.selected, 1);
        if (it.kind == ItemKind::text) {
            // Activation of a text item only starts editing; its action is reported when editing
            // ends.
            page.editing = true;
            return res;
        }
        res.item = page.selected;
        res.action = it.action;
        res.arg = it.arg;
        return res;
    case MenuKey::back: res.close = true; return res;
    case MenuKey::backspace:
    case MenuKey::character: break;
    }
    // Stores a scroll within ten rows of the highlight; drawing and the pointer pass it through
    // first_shown again with the layout's row count.
    page.top = first_shown(page, 10);
    return res;
}

int menu_visible_items(int height) { return layout(1, height).visible; }

// Maps a pointer position to the selectable item under it, or -1 outside the panel's width, above
// the first row, past the shown rows or on an unselectable row. Example: first 672, row 39 and y
// 600 give dy 72, row 1, item top + 1.
int menu_item_at(const MenuPage& page, int width, int height, int x, int y) {
    const Layout l = layout(width, height);
    if (x < l.x0 || x > l.x1) return -1;
    const int top = first_shown(page, l.visible);
    const float dy = l.first - float(y);
    // int() truncates toward zero, so without this a point just above the first row would count as
    // row 0.
    if (dy < 0) return -1;
    const int row = int(dy / l.row);
    const int index = top + row;
    if (row >= l.visible || index >= int(page.items.size())) return -1;
    return selectable(page.items[size_t(index)]) ? index : -1;
}

// Hovering moves the highlight; a click steps a number or choice by its side of the value column,
// or activates other items through menu_key, so a text item starts editing.
MenuResult menu_pointer(MenuPage& page, int width, int height, int x, int y, bool click) {
    MenuResult res;
    const int at = menu_item_at(page, width, height, x, y);
    if (at < 0) return res;
    page.selected = at;
    if (!click) return res;
    const MenuItem& it = page.items[size_t(at)];
    if (it.kind == ItemKind::number || it.kind == ItemKind::choice) {
        const Layout l = layout(width, height);
        // The value column: its left half steps down, its right half up.
        const float mid = l.x0 + (l.x1 - l.x0) * 0.78f;
        // Example: panel edges 100 and 700 put the divide at 568, so a click at 500 steps down.
        return change(page, at, float(x) < mid ? -1 : 1);
    }
    return menu_key(page, MenuKey::activate);
}

// Writes the panel as left, bottom, right, top; the bottom sits below the shown rows, at least
// one, lower when a footer needs room, but no lower than 0.6 line above the window's edge.
void menu_panel(const MenuPage& page, int width, int height, float out[4]) {
    const Layout l = layout(width, height);
    const int shown_rows = std::min(l.visible, int(page.items.size()) - first_shown(page, l.visible));
    out[0] = l.x0 - l.line * 0.5f;
    out[1] = std::max(l.line * 0.6f, l.first - float(std::max(shown_rows, 1)) * l.row -
                                         (page.footer.empty() ? l.line * 0.8f : l.line * 2.2f));
    out[2] = l.x1 + l.line * 0.5f;
    out[3] = float(height) - l.line * 0.6f;
}

// Uses the same layout and first_shown as menu_item_at, so clicks land on the rows drawn.
void menu_draw(UiCanvas& c, const MenuPage& page, int width, int height) {
    const BitmapFont& font = *c.font;
    const Layout l = layout(width, height);
    const float h = float(height);
    float panel[4];
    menu_panel(page, width, height, panel);
    const float bottom = panel[1];
    const float edge = std::max(2.0f, l.line * 0.08f);
    ui_rect(c, panel[0], panel[1], panel[2], panel[3], 0.05f, 0.07f, 0.1f, 1);
    ui_frame(c, panel[0], panel[1], panel[2], panel[3], edge, 0.9f, 0.6f, 0.15f, 1);
    const float title = l.line * 1.3f;
    ui_text(c, (float(width) - ui_text_width(font, title, page.title.c_str())) / 2, h - l.line * 1.1f, title,
            page.title.c_str(), 1, 0.75f, 0.25f, 1);
    const int top = first_shown(page, l.visible);
    const int n = int(page.items.size());
    const float value_x = l.x0 + (l.x1 - l.x0) * 0.56f;
    for (int i = top; i < n && i < top + l.visible; ++i) {
        const MenuItem& it = page.items[size_t(i)];
        const float y = l.first - float(i - top) * l.row;
        const bool sel = i == page.selected && selectable(it);
        // The highlight is a bar with markers at both ends, not a colour alone.
        if (sel) {
            ui_rect(c, l.x0, y - l.row + l.line * 0.1f, l.x1, y + l.line * 0.1f, 0.85f, 0.5f, 0.1f, 0.55f);
            ui_text(c, l.x0 + l.line * 0.15f, y, l.line, ">", 1, 1, 1, 1);
        }
        const float grey = it.kind == ItemKind::info ? 0.7f : (it.enabled ? 1.0f : 0.5f);
        const std::string value = menu_value_text(it);
        // Action rows have no value column, and info rows only when their text is non-empty.
        const bool has_value = it.kind != ItemKind::action && !(it.kind == ItemKind::info && value.empty());
        std::string shown = value;
        if (page.editing && sel && it.kind == ItemKind::text) shown += "_";
        const bool steps = it.kind == ItemKind::number || it.kind == ItemKind::choice;
        if (sel && steps) shown = "< " + shown + " >";
        // Values keep at most the right part of the row; long ones show their end
        // (where typing happens) and lose their start.
        const float room = l.x1 - value_x - l.line * 0.5f;
        // Cutting to the last 200 characters first bounds the measuring loop below.
        bool cut = shown.size() > 200;
        if (cut) shown.erase(0, shown.size() - 200);
        while (shown.size() > 1 && ui_text_width(font, l.line, shown.c_str()) > room) {
            shown.erase(0, 1);
            cut = true;
        }
        if (cut && shown.size() > 2) shown.replace(0, 2, "..");
        const float w = has_value ? ui_text_width(font, l.line, shown.c_str()) : 0;
        // The label takes what the value leaves (room for the step marks kept, so a
        // label does not change as the highlight passes), and is cut with ".." beyond.
        const float marks = steps && !sel ? ui_text_width(font, l.line, "<  >") : 0;
        const float label_room = l.x1 - l.line * 1.5f - w - marks - (l.x0 + l.line);
        std::string label = it.label;
        bool cut_label = label.size() > 200;  // no row holds 200 glyphs
        if (cut_label) label.resize(200);
        while (label.size() > 1 && ui_text_width(font, l.line, label.c_str()) > label_room) {
            label.pop_back();
            cut_label = true;
        }
        // Labels lose their end rather than their start, so the last two characters become "..".
        if (cut_label && label.size() > 2) label.replace(label.size() - 2, 2, "..");
        ui_text(c, l.x0 + l.line, y, l.line, label.c_str(), grey, grey, grey, 1);
        if (has_value) ui_text(c, l.x1 - l.line * 0.5f - w, y, l.line, shown.c_str(), 1, 0.95f, 0.7f, 1);
    }
    // Scroll marks when the list goes on beyond the page.
    if (top > 0) ui_text(c, l.x1 - l.line, l.first + l.line * 0.9f, l.line * 0.8f, "^", 1, 1, 1, 1);
    if (top + l.visible < n)
        ui_text(c, l.x1 - l.line, l.first - float(l.visible) * l.row, l.line * 0.8f, "v", 1, 1, 1, 1);
    // The footer sits in the extra band menu_panel reserves when a footer exists.
    if (!page.footer.empty()) {
        const float fs = l.line * 0.75f;
        ui_text(c, (float(width) - ui_text_width(font, fs, page.footer.c_str())) / 2, bottom + fs * 1.5f, fs,
                page.footer.c_str(), 0.8f, 0.8f, 0.8f, 1);
    }
}

// Applies one key to a line editor with history and returns true only on enter, when the finished
// line goes to done if given. browsing is the history index shown, or -1 when not browsing.
bool line_edit_key(LineEdit& e, LineKey key, char ch, std::string* done) {
    e.cursor = std::clamp(e.cursor, 0, int(e.text.size()));
    switch (key) {
    case LineKey::left: e.cursor = std::max(0, e.cursor - 1); break;
    case LineKey::right: e.cursor = std::min(int(e.text.size()), e.cursor + 1); break;
    case LineKey::home: e.cursor = 0; break;
    case LineKey::end: e.cursor = int(e.text.size()); break;
    case LineKey::backspace:
        if (e.cursor > 0) e.text.erase(size_t(--e.cursor), 1);
        break;
    case LineKey::del:
        if (e.cursor < int(e.text.size())) e.text.erase(size_t(e.cursor), 1);
        break;
    case LineKey::character:
        // The cast lets bytes of 128 and up through while control bytes and DEL are refused; each
        // byte is inserted on its own.
        if (static_cast<unsigned char>(ch) >= 32 && ch != 127 && int(e.text.size()) < kLineEditMax)
            e.text.insert(size_t(e.cursor++), 1, ch);
        break;
    case LineKey::up:
    case LineKey::down: {
        const int n = int(e.history.size());
        if (n == 0) break;
        // The first up saves the typed line as a draft and shows the newest entry; down does
        // nothing until browsing starts.
        if (e.browsing < 0) {
            if (key == LineKey::down) break;
            e.draft = e.text;
            e.browsing = n - 1;
        } else if (key == LineKey::up) {
            e.browsing = std::max(0, e.browsing - 1);
        } else if (++e.browsing >= n) {
            e.browsing = -1;
            e.text = e.draft;
            e.cursor = int(e.text.size());
            break;
        }
        e.text = e.history[size_t(e.browsing)];
        e.cursor = int(e.text.size());
        break;
    }
    case LineKey::enter:
        if (done) *done = e.text;
        // Empty lines and a repeat of the last entry are not stored; past kLineHistory entries the
        // oldest is dropped.
        if (!e.text.empty() && (e.history.empty() || e.history.back() != e.text)) {
            e.history.push_back(e.text);
            if (int(e.history.size()) > kLineHistory) e.history.erase(e.history.begin());
        }
        e.text.clear();
        e.cursor = 0;
        e.browsing = -1;
        return true;
    case LineKey::none: break;
    }
    return false;
}

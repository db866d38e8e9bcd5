// The state history rings: step-ordered insertion, the recorder's new entries and the
// choice of the states a bike is posed from.
#include "race/history.h"

#include <algorithm>

namespace {

int wrap(int i) { return ((i % kHistoryEntries) + kHistoryEntries) % kHistoryEntries; }

}  // namespace

bool history_add(StateHistory& h, const StateSnapshot& s, Step step) {
    if (step < 0) return false;
    // Count the states newer than this one, from the newest back.
    int newer = 0;
    while (newer < kHistoryEntries && h.entries[wrap(h.newest - newer)].step > step) ++newer;
    if (newer == kHistoryEntries) return false;
    if (h.entries[wrap(h.newest - newer)].step == step) return false;
    // The newer states move up one place; the place past the newest holds the oldest
    // state (or an empty one), which falls out.
    int top = wrap(h.newest + 1);
    for (int j = 0; j < newer; ++j) h.entries[wrap(top - j)] = h.entries[wrap(top - j - 1)];
    h.entries[wrap(top - newer)] = HistoryEntry{step, s};
    h.newest = top;
    h.added = std::min(h.added + 1, kHistoryEntries);
    return true;
}

void history_clear(StateHistory& h) { h = StateHistory{}; }

int history_take_new(StateHistory& h, HistoryEntry out[kHistoryEntries]) {
    int n = 0;
    for (int k = h.added - 1; k >= 0; --k) {
        const HistoryEntry& e = h.entries[wrap(h.newest - k)];
        if (e.step >= 0) out[n++] = e;
    }
    h.added = 0;
    return n;
}

HistoryPick history_pick(const StateHistory& h, Step w) {
    HistoryPick p;
    if (w < 0) w = 0;
    if (h.entries[h.newest].step < 0) return p;
    int a = h.newest;
    const HistoryEntry& before = h.entries[wrap(a - 1)];
    if (before.step >= 0 && before.step < h.entries[a].step) {
        // From the state before the newest back to the newest one before w, stopping at
        // the oldest state.
        a = wrap(a - 1);
        for (int walked = 1; walked < kHistoryEntries - 1 && h.entries[a].step >= w; ++walked) {
            const HistoryEntry& older = h.entries[wrap(a - 1)];
            if (older.step < 0 || older.step >= h.entries[a].step) break;
            a = wrap(a - 1);
        }
    }
    int b = a == h.newest ? a : wrap(a + 1);
    Step sa = h.entries[a].step;
    Step sb = h.entries[b].step;
    p.a = a;
    p.b = b;
    p.span = sb - sa;
    if (sa >= w || a == b) {
        p.kind = HistoryCase::a_alone;
        p.b = a;
        p.span = 0;
    } else if (sb == w) {
        p.kind = HistoryCase::b_alone;
        p.f = 1;
    } else {
        p.kind = HistoryCase::interpolate;
        p.f = static_cast<double>(std::min(w, sb + kHistoryRunOn) - sa) / static_cast<double>(sb - sa);
    }
    return p;
}

bool history_visible(const StateHistory& h, Step now) {
    HistoryPick p = history_pick(h, now);
    if (p.kind == HistoryCase::none) return false;
    return now >= h.entries[p.a].step - kHistoryVisibleReach && now <= h.entries[p.b].step + kHistoryVisibleReach;
}

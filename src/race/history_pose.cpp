// The snapshot a played-back or remote bike is posed from: the history's choice, made
// into one snapshot by the bike codec.
#include "race/history.h"

bool history_pose_snapshot(const StateHistory& h, Step w, StateSnapshot* out, const StateSnapshot** prev,
                           const StateSnapshot** next, int* span) {
    HistoryPick p = history_pick(h, w);
    if (p.kind == HistoryCase::none) return false;
    const HistoryEntry& a = h.entries[p.a];
    const HistoryEntry& b = h.entries[p.b];
    const StateSnapshot* pa = &a.snapshot;
    const StateSnapshot* pb = &b.snapshot;
    switch (p.kind) {
        case HistoryCase::a_alone:
            *out = a.snapshot;
            pa = pb = nullptr;
            break;
        case HistoryCase::b_alone: *out = b.snapshot; break;
        case HistoryCase::interpolate: *out = snapshot_interpolate(a.snapshot, b.snapshot, p.f); break;
        case HistoryCase::none: return false;
    }
    if (prev) *prev = pa;
    if (next) *next = pb;
    if (span) *span = static_cast<int>(p.span);
    return true;
}

// State history: per rider slot, the latest 128 bike snapshots in step order. Bikes
// that are not simulated here (riders of a demo being played, remote riders) are posed
// from it at the wanted step, between the two states around that step; for local and
// robot riders it buffers the states until the demo recorder writes them.
//
// Contract: plain data and free functions of it. A ring changes only through
// history_add, history_take_new and history_clear; choosing what to pose is a pure
// function of the ring and the step, so it is tested without a bike.
#pragma once
#include "base/base.h"
#include "physics/physics.h"

constexpr int kHistoryEntries = 128;
// A bike may run on past its newest state along the last two states' path, this far.
constexpr Step kHistoryRunOn = kStepHz / 2;
// A played or remote bike is shown only this close to the states around the step.
constexpr Step kHistoryVisibleReach = kStepHz;

struct HistoryEntry {
    Step step = -1;  // -1: empty
    StateSnapshot snapshot;
};

struct StateHistory {
    HistoryEntry entries[kHistoryEntries];
    int newest = 0;  // index of the newest entry
    int added = 0;   // entries added since the recorder last took them, at most 128
};

// Inserts the state in step order: a state at a step the ring holds already is
// ignored, one older than every state of a full ring too (it would be the one to fall
// out); otherwise the oldest state falls out when the ring is full. Negative steps are
// refused (-1 marks an empty entry). True when the ring changed.
bool history_add(StateHistory& h, const StateSnapshot& s, Step step);
void history_clear(StateHistory& h);

// The entries added since the last call, oldest first, into `out` (room for 128); the
// added-count starts again from 0. Returns how many. The count says how many of the
// newest entries are new, which holds for states that arrive in step order (the
// recorder's own riders); a late state slotted in between older ones is taken as if it
// were the newest.
int history_take_new(StateHistory& h, HistoryEntry out[kHistoryEntries]);

enum class HistoryCase {
    none,         // the ring is empty
    a_alone,      // pose at A's state alone
    b_alone,      // the step is B's: pose at B's state, A and B as neighbours
    interpolate,  // between A and B at fraction f (past 1 beyond the newest state)
};

struct HistoryPick {
    HistoryCase kind = HistoryCase::none;
    int a = -1;  // entry indices
    int b = -1;
    double f = 0;
    Step span = 0;  // B's step - A's step
};

// What to pose at step w (w < 0 is taken as 0). A is the newest state before w,
// searched from the state before the newest one, so that B (the state after A) is the
// newest when w lies beyond it and the bike runs on along the last two states for up to
// kHistoryRunOn; with only one state A is B. When no state is older than w, A is the
// oldest one, alone.
HistoryPick history_pick(const StateHistory& h, Step w);

// The snapshot to pose at step w with its neighbours (null when posed from one state)
// and the span between them in steps. False when the ring is empty.
bool history_pose_snapshot(const StateHistory& h, Step w, StateSnapshot* out, const StateSnapshot** prev,
                           const StateSnapshot** next, int* span);

// Whether step `now` lies within kHistoryVisibleReach of the states around it (not
// before A's step - 1 s, not after B's step + 1 s). Whether a slot holds a played or
// remote bike at all is the caller's to know.
bool history_visible(const StateHistory& h, Step now);

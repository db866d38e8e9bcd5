// Watching a replay: keyframes every two seconds hold what a played-back race cannot
// rebuild from the file cheaply (laps, the erosion queue, the generator, and the
// ground's changes since the keyframe before), so seeking anywhere costs at most one
// keyframe's worth of race steps. Taking over turns a played-back rider into a live one.
#include <algorithm>
#include <cmath>

#include "race/replay.h"
#include "resources/resources.h"

namespace {

// The ground changes since the last keyframe, one entry per vertex: its height at that
// keyframe (the first write's before) and now.
std::vector<ReplayKeyframe::Change> ground_changes(const Terrain& t, std::vector<TerrainWrite>& journal) {
    std::stable_sort(journal.begin(), journal.end(),
                     [](const TerrainWrite& a, const TerrainWrite& b) { return a.index < b.index; });
    std::vector<ReplayKeyframe::Change> out;
    for (size_t i = 0; i < journal.size(); ++i) {
        if (i > 0 && journal[i].index == journal[i - 1].index) continue;
        const float now = t.heights[journal[i].index];
        if (now != journal[i].before) out.push_back({journal[i].index, journal[i].before, now});
    }
    journal.clear();
    return out;
}

void set_height(Terrain& t, uint32_t index, float h) {
    const int side = t.side;
    terrain_set_vertex_height(t, int(index % uint32_t(side)), int(index / uint32_t(side)), h);
}

// Keeps a keyframe when the race reaches a keyframe step for the first time; passing
// one already kept only moves the ground's mark to it.
void keyframe_here(Replay& r, Race& race) {
    if (r.live || race.step % kKeyframeSteps != 0) return;
    const int k = int(race.step / kKeyframeSteps);
    if (k < int(r.keyframes.size())) {
        r.journal.clear();
        r.ground_at = k;
        return;
    }
    if (k != int(r.keyframes.size())) return;  // a gap: only a seek forward leaves one, and it fills it
    ReplayKeyframe f;
    f.step = race.step;
    f.timing = race.timing;
    f.rng = race.rng;
    f.erode_level = race.erosion.level;
    const ErodeQueue& q = race.erosion.queue;
    f.queue.reserve(size_t(q.fill));
    for (int i = 0; i < q.fill; ++i) f.queue.push_back(q.entries[size_t((q.head + i) % kErodeQueueSize)]);
    f.queue_full_shown = q.full_shown;
    f.queue_has_deadline = q.has_deadline;
    f.queue_deadline = q.deadline;
    f.carries_crossings = race.replay_carries_crossings;
    f.over = race.over;
    f.ground = ground_changes(race.terrain, r.journal);
    r.keyframes.push_back(std::move(f));
    r.ground_at = k;
}

bool anyone_live(const Race& race) {
    for (const RaceSlot& s : race.slots)
        if (s.bike && s.control != ControlMode::played_back) return true;
    return false;
}

// Puts the race back as it stood at keyframe k: the ground walked from where it stands,
// laps, queue and generator copied back, the file read again from before the step.
void restore_keyframe(Replay& r, Race& race, int k) {
    Terrain& t = race.terrain;
    t.journal = nullptr;
    for (auto w = r.journal.rbegin(); w != r.journal.rend(); ++w) set_height(t, w->index, w->before);
    r.journal.clear();
    for (int g = r.ground_at; g > k; --g)
        for (const ReplayKeyframe::Change& c : r.keyframes[size_t(g)].ground) set_height(t, c.index, c.before);
    for (int g = std::max(r.ground_at, 0) + 1; g <= k; ++g)
        for (const ReplayKeyframe::Change& c : r.keyframes[size_t(g)].ground) set_height(t, c.index, c.after);
    r.ground_at = k;
    t.journal = &r.journal;

    const ReplayKeyframe& f = r.keyframes[size_t(k)];
    race.step = f.step;
    race.timing = f.timing;
    race.rng = f.rng;
    race.erosion.level = f.erode_level;
    ErodeQueue& q = race.erosion.queue;
    q.head = 0;
    q.fill = int(f.queue.size());
    std::copy(f.queue.begin(), f.queue.end(), q.entries.begin());
    q.full_shown = f.queue_full_shown;
    q.has_deadline = f.queue_has_deadline;
    q.deadline = f.queue_deadline;
    race.over = f.over;
    roost_clear(race.roost);
    for (StateHistory& h : race.history) history_clear(h);
    race.replay_crossings.clear();
    race.replay_carries_crossings = f.carries_crossings;
    race.edits_due.clear();
    race.dug.clear();
    race.crossed.clear();

    // Read again from before the step: states fill the rings, and what was taken
    // before the step (crossings, strokes, messages) is passed over.
    DemoPlayer& p = r.player;
    demo_reader_seek_before(p.reader, f.step);
    p.has_pending = false;
    p.ended = false;
    p.min_step = f.step;
    demo_play_read(p, race);
    p.min_step = 0;
    // Each played bike stands where it stood, so the first step's crossing test starts
    // from the right place.
    race_pose_played_bikes(race, race.step);
}

}  // namespace

bool replay_open(Replay& r, Resources& res, Race& race, const char* name, const int* kinds,
                 const LineupPlayer& player, std::string* error) {
    replay_close(r, race);
    if (!demo_play_open(r.player, res, name, error)) return false;
    if (r.player.header.track != race.track_name) {
        if (error) *error = "The demo is of track '" + r.player.header.track + "', not '" + race.track_name + "'";
        demo_play_close(r.player);
        return false;
    }
    r.live = false;
    r.speed = 1;
    r.keyframes.clear();
    r.journal.clear();
    r.ground_at = -1;
    demo_play_line_up(r.player, race, kinds, player);
    race.terrain.journal = &r.journal;
    keyframe_here(r, race);
    return true;
}

void replay_close(Replay& r, Race& race) {
    if (race.terrain.journal == &r.journal) race.terrain.journal = nullptr;
    demo_play_close(r.player);
    r.keyframes.clear();
    r.journal.clear();
    r.ground_at = -1;
}

void replay_step(Replay& r, Race& race, const BikeControls* controls) {
    keyframe_here(r, race);
    race_step(race, controls);
    demo_play_read(r.player, race);
    // A recording that stops before its riders finished leaves them out of the race's
    // end 10 s after its last state.
    if (r.player.ended && race.step == r.player.last_step + 10 * kStepHz) {
        for (int i = 0; i < kRiderSlots; ++i)
            if (race.slots[i].bike && race.slots[i].control == ControlMode::played_back)
                race.timing.riders[i].cannot_finish = true;
        timing_standings_update(race.timing, race.gates, race.step);
    }
}

void replay_set_speed(Replay& r, double speed) {
    if (!std::isfinite(speed)) speed = 1;
    r.speed = std::clamp(speed, 0.25, 8.0);
}

bool replay_seek(Replay& r, Race& race, Step target) {
    if (!r.player.open || r.live || anyone_live(race)) return false;
    target = std::max<Step>(target, 0);
    // Past the end of the file there is nothing to see but riders standing still.
    if (r.player.ended) target = std::min(target, r.player.last_step + kHistoryRunOn);
    // Forward within reach: just play on. Otherwise from the keyframe at or before it
    // (keyframes not reached yet are made on the way).
    const int known = int(r.keyframes.size()) - 1;
    const int k = std::min<int>(int(target / kKeyframeSteps), known);
    const bool play_on = target >= race.step && (race.step / kKeyframeSteps >= k);
    if (!play_on) restore_keyframe(r, race, k);
    while (race.step < target) {
        if (r.player.ended && race.step >= r.player.last_step + kHistoryRunOn) break;
        replay_step(r, race, nullptr);
    }
    return true;
}

bool replay_step_back(Replay& r, Race& race) { return race.step > 0 && replay_seek(r, race, race.step - 1); }

bool demo_skip(Replay& r, Race& race, double seconds) {
    if (!std::isfinite(seconds)) return false;
    return replay_seek(r, race, race.step + Step(std::llround(seconds * kStepHz)));
}

bool replay_take_over(Replay& r, Race& race, int slot) {
    if (slot < 0 || slot >= kRiderSlots) return false;
    RaceSlot& s = race.slots[slot];
    if (!s.bike || s.control != ControlMode::played_back || !r.player.open) return false;
    int index = -1;
    for (int i = 0; i < kDemoMaxRiders; ++i)
        if (r.player.slot_of_index[i] == slot) index = i;
    // A full state kept when this race was recorded: go back to it.
    const DemoRecorder::FullState* full = nullptr;
    for (const DemoRecorder::FullState& f : r.full_states)
        if (f.index == index && f.step <= race.step && race.step - f.step <= kKeyframeSteps) full = &f;
    if (full && full->step != race.step && !r.live) replay_seek(r, race, full->step);
    bike_set_played(s.bike, false);
    if (full && full->step == race.step) {
        bike_set_state(s.bike, full->state);
    } else {
        // A pose has no springs asked of the next world step yet: one drive step with
        // the controls let go asks for them.
        const BikeControls none;
        physics_drive_bike(race.world, s.bike, &none, race.terrain, race.step, race.start_step);
    }
    s.kind = RiderKind::local;
    s.control = ControlMode::local;
    race.def.reference_slot = slot;
    // The recording stops feeding this rider: its states, crossings and strokes.
    if (index >= 0) r.player.slot_of_index[index] = -1;
    history_clear(race.history[slot]);
    auto& v = race.replay_crossings;
    v.erase(std::remove_if(v.begin(), v.end(), [slot](const ReplayCrossing& c) { return c.slot == slot; }), v.end());
    // From here the race runs live: the ground keeps no journal.
    r.live = true;
    if (race.terrain.journal == &r.journal) race.terrain.journal = nullptr;
    r.journal.clear();
    return true;
}

// Time trial's lap demos: every lap of the player is recorded to the track's
// "lastlap.dvdemo"; a complete lap that beat the ghost (or the first complete lap)
// becomes "fastlap.dvdemo", which rides along as the ghost from the next lap on.
#include <algorithm>
#include <string>

#include "race/replay.h"
#include "resources/resources.h"

namespace {

constexpr int kPlayerSlot = 0;
constexpr int kGhostSlot = 1;

std::string lap_file(const PracticeLaps& p, const char* name) { return "@" + p.track + "/" + name; }

int laps_of(const Race& race, int slot) {
    if (!race.slots[slot].bike) return 0;
    return laps_completed(race.gates, race.timing.riders[slot]).laps;
}

// The lap just completed: from the first-lap finish line to the next one.
Step lap_steps(const Race& race, int slot) {
    const RiderTiming& r = race.timing.riders[slot];
    const int start = race.gates.first_lap_count - 1;
    const int end = start + race.gates.normal_lap_count;
    if (start < 0 || end >= int(r.gate_times.size())) return 0;
    const Step a = r.gate_times[size_t(start)], b = r.gate_times[size_t(end)];
    return a >= 0 && b > a ? b - a : 0;
}

// Copies "lastlap.dvdemo" over "fastlap.dvdemo" whole, through a temporary file and a
// rename: a crash leaves the old fastest lap.
bool keep_as_fastest(PracticeLaps& p, Resources& res) {
    DvFile* in = file_open(res, lap_file(p, "lastlap.dvdemo").c_str(), "rb");
    if (!in) return false;
    std::vector<uint8_t> bytes;
    uint8_t block[1024];
    for (;;) {
        const size_t n = file_read(block, sizeof block, in);
        bytes.insert(bytes.end(), block, block + n);
        if (n < sizeof block) break;
    }
    file_close(in);
    return file_write_atomic(res, lap_file(p, "fastlap.dvdemo").c_str(), bytes.data(), bytes.size());
}

void remove_ghosts(Race& race) {
    for (int i = kGhostSlot; i < kRiderSlots; ++i)
        if (race.slots[i].control == ControlMode::played_back) race_remove_rider(race, i);
}

// The ghost of the fastest lap, starting now, and a new lap recording.
void start_lap(PracticeLaps& p, Resources& res, Race& race) {
    remove_ghosts(race);
    std::string error;
    if (demo_play_open(p.ghost, res, lap_file(p, "fastlap.dvdemo").c_str(), &error)) {
        if (p.ghost.header.track == race.track_name)
            demo_play_add_ghosts(p.ghost, race, kGhostSlot);
        else
            demo_play_close(p.ghost);
    }
    demo_record_start(p.recorder, res, race, lap_file(p, "lastlap.dvdemo").c_str());
    p.player_laps = laps_of(race, kPlayerSlot);
    p.ghost_laps = laps_of(race, kGhostSlot);
}

}  // namespace

bool practice_start(PracticeLaps& p, Resources& res, Race& race, const LineupPlayer& player) {
    practice_stop(p, res, race);
    p.track = race.track_name;
    p.last_lap = p.best_lap = 0;
    p.recrossing = false;
    if (!race_time_trial(race, player)) return false;
    start_lap(p, res, race);
    return true;
}

void practice_before_step(PracticeLaps& p, const Race& race) {
    p.player_laps = laps_of(race, kPlayerSlot);
    p.ghost_laps = laps_of(race, kGhostSlot);
}

void practice_after_step(PracticeLaps& p, Resources& res, Race& race) {
    if (!timing_active(race.gates) || !race.slots[kPlayerSlot].bike) return;
    demo_record_step(p.recorder, race);
    demo_play_read(p.ghost, race);
    if (race.slots[kGhostSlot].bike && laps_of(race, kGhostSlot) > p.ghost_laps) {
        const Step t = lap_steps(race, kGhostSlot);
        if (t > 0 && (p.best_lap == 0 || t < p.best_lap)) p.best_lap = t;
    }
    if (laps_of(race, kPlayerSlot) <= p.player_laps) return;
    // Set back before the finish line, the player crosses it again at once: that
    // crossing starts the lap rather than ending one.
    if (p.recrossing) {
        p.recrossing = false;
        return;
    }
    // The player completed a lap.
    demo_record_stop(p.recorder, res, &race);
    const bool had_ghost = race.slots[kGhostSlot].bike != nullptr && p.ghost.open;
    const int ghost_gates = had_ghost ? race.timing.riders[kGhostSlot].gate_count : 0;
    demo_play_close(p.ghost);
    const Step t = lap_steps(race, kPlayerSlot);
    p.last_lap = t;
    if (t > 0 && (p.best_lap == 0 || t < p.best_lap)) p.best_lap = t;
    // Only a whole lap is kept, and only one that beat the ghost.
    const bool beat_ghost = !had_ghost || race.timing.riders[kPlayerSlot].gate_count > ghost_gates;
    if (t > 0 && beat_ghost && !keep_as_fastest(p, res) && race.def.log)
        race.def.log(race.def.user, "Can't keep the fastest lap\n");
    start_lap(p, res, race);
    const int f = race.gates.first_lap_count - 1;
    timing_set_gate_count(race.timing, kPlayerSlot, f);
    for (int i = kGhostSlot; i < kRiderSlots; ++i)
        if (race.slots[i].control == ControlMode::played_back) timing_set_gate_count(race.timing, i, f);
    timing_standings_update(race.timing, race.gates, race.step);
    p.recrossing = true;
    p.player_laps = laps_of(race, kPlayerSlot);
    p.ghost_laps = laps_of(race, kGhostSlot);
}

void practice_stop(PracticeLaps& p, Resources& res, Race& race) {
    demo_record_stop(p.recorder, res, &race);
    demo_play_close(p.ghost);
}

// Timing gates and lap timing: the track's "timing_gates" file (starting gates,
// checkpoints, the first-lap and normal-lap lists), the per-rider sequence of crossed
// positions, laps, best laps, standings, the race length of lap and timed races, the
// cutting penalty and final results, the off-course test, the falling starting gates
// and the false-start hold.
//
// Contract: everything here is plain data and free functions of it. The race owns one
// TimingGates (the file's content, from track load to unload) and one RaceTiming (reset
// with the race) and calls in after each bike's physics step with the frame position
// before and after the step. Nothing reads a clock; step numbers come in as arguments,
// so two races timed side by side stay identical.
#pragma once
#include <cstdint>
#include <vector>

#include "base/base.h"

struct Resources;
struct DvFile;

// Short lines for the player or the log; the same shape as the race's RaceText.
using TimingText = void (*)(void* user, const char* text);

constexpr int kTimingRiders = 160;          // one per rider slot
constexpr int kMaxStartingGates = 160;
constexpr int kMaxCheckpoints = 256;
constexpr int kMaxLapEntries = 256;         // per lap list
constexpr int kPassThroughMark = 100000;    // lap entry = mark + checkpoint index
constexpr int kMaxGatePositions = 65536;    // per rider: sequence positions recorded
constexpr int kMaxGateNameLength = 127;     // model / texture / shape names
constexpr int kUndecided = 1000000;         // race_laps / lap_marker not yet decided

constexpr Step kFalseStartPenaltySteps = 15 * kStepHz;
constexpr Step kGateContactSteps = 10 * kStepHz;  // gates touch bikes until 10 s after the drop
constexpr double kGateTiltPerAngle = 0.5890486;   // 3 pi / 16 rad of drawing tilt

struct StartingGate {
    double position[3] = {0, 0, 0};  // as written in the file
    double angle = 0;                // wrapped into [-pi, pi]
    // "@startgate.km" etc. by default; empty: none ("null" in the file).
    char model[kMaxGateNameLength + 1] = "@startgate.km";
    char texture[kMaxGateNameLength + 1] = "@startgate.ppm";
    char shape[kMaxGateNameLength + 1] = "@startgate.shp";
    int statue = -1;  // the track statue that stands for it; filled by the track loader
};

struct Checkpoint {
    double centre[3] = {0, 0, 0};
    double direction[3] = {0, 0, 1};  // of travel; only x and z count
    double radius = 0;
    bool rider_down = false;  // for the section flaggers, recomputed each frame
};

// The content of one track's "timing_gates".
struct TimingGates {
    int gate_count = 0;
    StartingGate gates[kMaxStartingGates];
    int checkpoint_count = 0;
    Checkpoint checkpoints[kMaxCheckpoints];
    int first_lap_count = 0;   // F
    int normal_lap_count = 0;  // N
    int first_lap[kMaxLapEntries] = {};
    int normal_lap[kMaxLapEntries] = {};
    int first_lap_splits = 0;   // entries below the pass-through mark
    int normal_lap_splits = 0;
};

// Whether the track is timed: checkpoints and two usable lap lists.
bool timing_active(const TimingGates& tg);
void timing_gates_clear(TimingGates& tg);

struct TimingLoadSink {
    TimingText message = nullptr;  // on-screen lines
    TimingText log = nullptr;      // technical lines (every problem found in the file)
    void* user = nullptr;
    int verbosity = 0;
};
// Reads "<folder>/timing_gates" (folder like "@rabbithill") through the file layer.
// Always leaves a sound state: a missing file or bad data gives a track without timing
// (the starting gates read before the problem are kept). True when the track is timed.
bool timing_gates_load(TimingGates& tg, Resources& res, const char* folder, const TimingLoadSink& sink);
// The same from an open stream.
bool timing_gates_read(TimingGates& tg, DvFile* f, const TimingLoadSink& sink);
// Writes "<folder>/timing_gates" atomically (home folder for "@" names). False, with
// "Can't open 'timing_gates'" on the message line, when it cannot be written.
bool timing_gates_save(const TimingGates& tg, Resources& res, const char* folder, const TimingLoadSink& sink);

// The statue pose of a starting gate: 3 units behind the written position.
void starting_gate_statue_pose(const StartingGate& gate, double out_xyz[3], double* heading);

// ---- The sequence ------------------------------------------------------------------
// Position k's lap-list entry (with its pass-through mark) and its checkpoint index.
int timing_entry(const TimingGates& tg, int64_t k);
int timing_checkpoint_of(const TimingGates& tg, int64_t k);
// Whether position k ends a lap: k + 1 - F >= 0 and divisible by N.
bool timing_is_finish(const TimingGates& tg, int64_t k);
// The position of the finish line of lap j >= 1.
int64_t timing_finish_position(const TimingGates& tg, int64_t lap);
// Whether a move from `before` to `after` crossed the checkpoint: the rider stands in
// the half disc past the line, or the move went through the line inside the radius
// (so a long move in one step, such as a reset, is not missed).
bool checkpoint_crossed(const Checkpoint& c, const double before[3], const double after[3]);

// ---- Per race ----------------------------------------------------------------------
struct RiderTiming {
    bool active = false;        // the slot has a bike: it is in the standings
    bool finished = false;
    bool cannot_finish = false; // counts as done for the race end (stale demo / remote, watcher)
    bool remote = false;        // for the section averages of an online watcher
    int gate_count = 0;
    std::vector<Step> gate_times;  // per position: the crossing step, -1 never crossed
};

struct StandingEntry {
    int slot = 0;
    int gate_count = 0;
    Step step = 0;       // of the last crossed position (0 none); with the penalty in results
    Step penalty = 0;    // steps added for cutting (final results only)
};

struct RaceTiming {
    Step drop_step = 0;
    Step race_duration = 0;  // steps; 0: a lap race
    int extra_laps = 0;      // the configured lap count
    int64_t race_laps = kUndecided;
    int64_t lap_marker = kUndecided;
    RiderTiming riders[kTimingRiders];

    int standings_count = 0;
    StandingEntry standings[kTimingRiders];
    bool results_built = false;  // the final results exist (once per race)
    bool results_ready = false;  // set when they are built: the results file may be written
    int results_count = 0;
    StandingEntry results[kTimingRiders];

    bool watch_only = false;        // the local rider only watches an online race
    double off_course_bias = 10;    // seconds
    double off_course_scale = 1.5;

    // The falling starting gates: 1 upright, 0 down.
    double gate_angle[kMaxStartingGates];
    double gate_speed[kMaxStartingGates];

    Step false_start_penalty = 0;  // steps the local rider is still held
    bool told_table_full = false;

    TimingText message = nullptr;  // "15 second false start penalty", full tables
    void* user = nullptr;
};

struct TimingRaceDef {
    Step drop_step = 0;
    Step race_duration = 0;
    int extra_laps = 3;
};
// Back to the start: every rider at gate count 0 with no times, the race length rules
// of a lap or timed race, gates upright. `active[slot]` marks the slots with a bike
// (null: none). Runs a standings update.
void timing_reset(RaceTiming& rt, const TimingGates& tg, const TimingRaceDef& def, const bool* active, Step now);

struct GateCrossing {
    int position = -1;        // the position accepted this step, -1 none
    bool pass_through = false;// its entry carries the mark: no robot line segment ends
    bool lap_completed = false;
    bool finished = false;    // the rider finished with this lap
};
// The gate-crossing test of one rider after its physics step, from its frame position
// before and after the step. Completing a lap updates the standings.
GateCrossing timing_step_rider(RaceTiming& rt, const TimingGates& tg, int slot, const double before[3],
                               const double after[3], Step now);

// A crossing of `position` known from elsewhere (a replay that carries its riders'
// crossings): taken as the crossing test takes one, with its laps, finish and standings.
GateCrossing timing_take_crossing(RaceTiming& rt, const TimingGates& tg, int slot, int position, Step now);
// From the server or a reset. Lowering the count clears `finished` and truncates the times.
void timing_set_gate_time(RaceTiming& rt, int slot, int position, Step step);
void timing_set_gate_count(RaceTiming& rt, int slot, int count);

// Rebuilds and sorts the standings, applies the race length rules and, once the race
// is over, builds the final results with the cutting penalties.
void timing_standings_update(RaceTiming& rt, const TimingGates& tg, Step now);
// Standings order: more positions, then the earlier step, then the lower slot.
bool standing_before(const StandingEntry& a, const StandingEntry& b);
bool timing_race_over(const RaceTiming& rt);

struct LapProgress {
    int laps = 0;
    int position_in_lap = 0;  // positions passed in the current lap
};
LapProgress laps_completed(const TimingGates& tg, const RiderTiming& r);
Step lap_time_steps(const RaceTiming& rt, const TimingGates& tg, int slot, int lap);
double lap_time(const RaceTiming& rt, const TimingGates& tg, int slot, int lap);  // seconds, 0 missing
int best_lap(const RaceTiming& rt, const TimingGates& tg, int slot);                // 0 none
// The mean section time over the riders from position a to b, in steps (60 s when none).
double timing_average_section(const RaceTiming& rt, const TimingGates& tg, int64_t a, int64_t b);
// Steps of cutting penalty the rider's gaps earn.
Step timing_cut_penalty(const RaceTiming& rt, const TimingGates& tg, int slot);
bool timing_off_course(const RaceTiming& rt, int slot, int position, Step now);

// ---- The start -----------------------------------------------------------------------
// The falling gates for this step. `touched[i]`: a bike touched gate i's statue in this
// step (null: none); touches count until 10 s after the drop.
void timing_move_starting_gates(RaceTiming& rt, int gate_count, const bool* touched, Step now);
inline double starting_gate_tilt(double angle) { return angle * kGateTiltPerAngle; }
// Whether bikes still collide with the starting gates.
inline bool starting_gates_solid(const RaceTiming& rt, Step now) { return now < rt.drop_step + kGateContactSteps; }

enum class StartHold {
    free,    // ride on
    seated,  // before the drop: sit held at 1
    held,    // a false-start penalty runs: brakes 1, clutch out, throttle 0, pivot 0, sit 1
};
// The local rider's start for this step, from its frame position and its start spot
// (x and z count). Moving 3 units or more before the drop starts the penalty and shows
// "15 second false start penalty".
StartHold timing_false_start(RaceTiming& rt, const double position[3], const double start[3], Step now);

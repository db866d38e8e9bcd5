// Recording a race into a demo file, playing one back into a race, the practice laps of
// time trial with their ghost, and watching a replay: single steps both ways (the
// application pauses the steps), speed, seeking to any step from keyframes that carry the ground's ruts, and taking
// over a rider to ride on live from where the replay stands.
//
// Contract: the race stays the owner of everything that decides its future; these
// objects feed it (states into the history rings, crossings, strokes and the erosion
// level at their steps) and read it after each step. The caller runs
// replay_step in place of race_step while a replay plays, and demo_record_step after
// each race step while one records.
#pragma once
#include <string>
#include <vector>

#include "race/race.h"

struct Resources;

constexpr char kDemoDefaultName[] = "@demos/default.dvdemo";

// ---- Recording -------------------------------------------------------------------------

struct DemoRecorder {
    DemoWriter writer;
    int index_of_slot[kRiderSlots];  // record index, -1 not recorded
    int slot_of_index[kRiderSlots];
    int riders = 0;
    // Full states of this machine's riders every kKeyframeSteps, kept while recording so
    // a replay of this race taken over there continues exactly.
    struct FullState {
        Step step;
        int index;
        BikeState state;
    };
    std::vector<FullState> full_states;
};

// Starts recording the race as it stands (call it right after the reset): `name`, or
// the default race demo with its backups rotated first. The riders this machine
// simulates are recorded. False (and nothing recorded) when the file cannot be made.
bool demo_record_start(DemoRecorder& rec, Resources& res, const Race& race, const char* name = nullptr,
                       int backups = 0);
// After each race step: every 4th step each recorded rider's state goes into its ring,
// every 16th (or when forced) the new states are written; strokes and crossings of
// the step are written as they happen.
void demo_record_step(DemoRecorder& rec, Race& race, bool force = false);
// Writes what is pending, closes the file and gives it its "namedemo" name. False when
// a write failed (what was written before stays in the file).
bool demo_record_stop(DemoRecorder& rec, Resources& res, Race* race = nullptr);
bool demo_recording(const DemoRecorder& rec);

// ---- Playback ---------------------------------------------------------------------------

struct DemoPlayer {
    DemoReader reader;
    DemoHeader header;
    bool open = false;
    int slot_of_index[kDemoMaxRiders];  // -1: not played
    Step offset = 0;        // added to every stored step
    Step first_step = -1;   // of the first state record at or after step 0, -1 until read
    bool ghost = false;     // the recording starts now (the practice ghost)
    bool ended = false;     // nothing more to read
    Step min_step = 0;      // strokes, crossings and messages before this were taken already
    Step last_step = 0;     // the latest step read
    // The next record, read but not yet due.
    bool has_pending = false;
    DemoRecord pending;
    std::vector<uint8_t> pending_bytes;
};

// Opens a demo and reads its header. False with the reason in `error`.
bool demo_play_open(DemoPlayer& p, Resources& res, const char* name, std::string* error);
void demo_play_close(DemoPlayer& p);
// Lines the race up for the demo: its riders in the slots of kind 0 in order (every
// slot when `kinds` is null), the player where a slot asks for one; the race takes the
// demo's length, laps and gate drop. Then reads ahead. Returns the riders lined up.
int demo_play_line_up(DemoPlayer& p, Race& race, const int* kinds, const LineupPlayer& player);
// Adds the demo's riders as played-back bikes from `first_slot` on (the practice ghost)
// without touching the others, the recording starting at the current step.
int demo_play_add_ghosts(DemoPlayer& p, Race& race, int first_slot);
// Reads ahead up to 64 steps: states into the rings, crossings, strokes, messages and
// the erosion level for the race to take at their steps.
void demo_play_read(DemoPlayer& p, Race& race);

// ---- Watching a replay ------------------------------------------------------------------

constexpr Step kKeyframeSteps = 2 * kStepHz;

struct ReplayKeyframe {
    Step step = 0;
    RaceTiming timing;
    SimRandom rng;
    int erode_level = 0;
    std::vector<ErodePoint> queue;  // the erosion queue's entries, oldest first
    bool queue_full_shown = false, queue_has_deadline = false;
    Step queue_deadline = 0;
    bool carries_crossings = false;
    bool over = false;
    // The ground from the keyframe before to this one: vertex, height there, height here.
    struct Change {
        uint32_t index;
        float before, after;
    };
    std::vector<Change> ground;
};

struct Replay {
    DemoPlayer player;
    double speed = 1;  // 1/4 .. 8
    std::vector<ReplayKeyframe> keyframes;  // in step order, one every kKeyframeSteps
    int ground_at = -1;  // the keyframe the ground stands at, with the journal since
    std::vector<TerrainWrite> journal;
    bool live = false;  // a rider was taken over: the race runs on live, no more seeking
    // Full states of a race recorded in this run, by record index (see DemoRecorder).
    std::vector<DemoRecorder::FullState> full_states;
};

// Opens the demo and lines the race up to play it back ("Playback Only", or "Race
// Against" with a player slot in `kinds`). False with the reason in `error`.
bool replay_open(Replay& r, Resources& res, Race& race, const char* name, const int* kinds,
                 const LineupPlayer& player, std::string* error);
void replay_close(Replay& r, Race& race);
// One race step of the replay: keyframe, race step, reading ahead.
void replay_step(Replay& r, Race& race, const BikeControls* controls);
void replay_set_speed(Replay& r, double speed);  // clamped to 1/4 .. 8
// To step `target` (clamped at 0): from the nearest keyframe at or before it (the
// ground, laps and queued ruts as they were), then race steps up to it. False while a
// rider of this machine rides in the race (a live race cannot go back).
bool replay_seek(Replay& r, Race& race, Step target);
bool replay_step_back(Replay& r, Race& race);  // one step
// The rewind and skip keys: `seconds` back or on.
bool demo_skip(Replay& r, Race& race, double seconds);
// The player takes the slot's rider over where the replay stands: the bike leaves the
// recording and rides on under the player's controls from its state (the full state
// when one was kept at this race's recording, moving back to it, at most one keyframe;
// otherwise the state rebuilt from the recorded snapshots), the ground as it was then;
// the other riders go on with their recorded runs. False for a slot without a
// played-back bike.
bool replay_take_over(Replay& r, Race& race, int slot);

// ---- Practice laps (time trial) ---------------------------------------------------------

struct PracticeLaps {
    DemoRecorder recorder;
    DemoPlayer ghost;
    std::string track;
    Step last_lap = 0, best_lap = 0;  // steps, 0 none
    int player_laps = 0, ghost_laps = 0;
    bool recrossing = false;  // the player was set back before the line it just crossed
};

// Time trial with its lap demos: the player alone, the ghost of "fastlap.dvdemo" when
// there is one, "lastlap.dvdemo" recording. False when the player's bike cannot be made.
bool practice_start(PracticeLaps& p, Resources& res, Race& race, const LineupPlayer& player);
// Before each race step (the laps as they stand) and after it (a completed lap: the
// ghost's updates the best lap; the player's ends the lap demo, keeps it as the fastest
// when it beat the ghost, and starts the next lap with the new ghost).
void practice_before_step(PracticeLaps& p, const Race& race);
void practice_after_step(PracticeLaps& p, Resources& res, Race& race);
void practice_stop(PracticeLaps& p, Resources& res, Race& race);

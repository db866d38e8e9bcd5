// One race as a value: the track (ground, objects, timing gates), the physics world, the
// 160 rider slots with their bikes, laps and standings, the simulation's generator, roost
// and ruts, and the step number. Created
// from a small definition, reset, stepped with the controls of each driven slot, hashed
// and freed. Two races step side by side in one process and stay bit-identical; the
// application, tools and tests all step races the same way. Nothing here knows of the
// application, drawing or sound.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/base.h"
#include "physics/physics.h"
#include "race/gates.h"  // the track's timing gates, laps, standings, penalties and the start
#include "race/demo.h"     // demo files: recording, playback and seeking
#include "race/history.h"  // per-slot state history rings and posing from them
#include "track/track.h"

struct Resources;
struct ShapeCache;

constexpr int kRiderSlots = 160;

// Who rides a slot.
enum class RiderKind {
    demo,       // a recorded rider played back
    local,      // the player at this machine
    robot,
    robot_125,  // a robot on a "125" bike
    robot_250,  // a robot on a "250" bike
    remote,     // a rider on another machine
    numbered_robot,  // robot number `robot_number`
};

// What drives a slot's bike each step.
enum class ControlMode {
    local,        // the controls handed to race_step
    played_back,  // posed from a recording or the network
    robot,
};

using RaceText = void (*)(void* user, const char* text);

// The robot riders and the lines they learn, which the race holds and drives.
#include "robots/robots.h"

// What a race is made from; the defaults are the offline game's.
struct RaceDef {
    std::string track;              // track folder name ("rabbithill"); empty: a given ground
    uint32_t seed = 5489;           // the simulation generator's seed at every reset
    int erode = 1024;               // rut depth factor x 1024; 0 digs no ruts
    int roost_frequency = 1000;     // 0..1000
    int reference_slot = 0;         // the rider whose surroundings ruts wait for; -1 none
    bool collisions = true;         // bikes touch each other (off while warming up online)
    int laps = 3;                   // a lap race's laps (after the time, for a timed race)
    Step duration = 0;              // a timed race's length in steps; 0: a lap race
    Step drop_step = -1;            // the gates drop here; -1: 13 to 15 s in, drawn at the reset
    const char* display_name = nullptr;  // the track list's description of the track
    int skill = 1;                  // the robots' lines: 0 novice, 1 amateur, 2 expert
    bool learn = false;             // robots' lines learned from laps are saved at each reset
    bool practice = false;          // every robot rides as the test personality
    // Robots follow the lines learned on the track; otherwise (and where a track has no
    // lines) they ride its designed course.
    bool robot_lines = false;
    RaceText message = nullptr;     // short lines for the player
    RaceText status = nullptr;      // loading progress
    RaceText log = nullptr;         // technical lines
    void* user = nullptr;
    int verbosity = 0;
};

// A robot's way to its next checkpoint, watched for a miss.
struct RobotRescue {
    Step put_back = 0;   // when it was last put back before a checkpoint it missed
    int gate = -1;       // the gate count the closest approach is for
    double closest = 0;  // feet: the nearest it has come to that checkpoint
    Step held_from = 0;  // the robot's held_steps when this gate's count began
};

struct RaceSlot {
    RiderKind kind = RiderKind::local;
    ControlMode control = ControlMode::local;
    int robot_number = 0;
    std::string name;            // the rider's name
    std::string number;          // race number text
    Bike* bike = nullptr;        // null: the slot is empty
    double start[3] = {0, 0, 0}; // where the bike stands at a reset: x, z, heading
    ErodeStroke strokes[2];      // the wheels' rut strokes being sampled
};

// A gate crossing that a replay carries for a played-back rider, taken at its step in
// place of the crossing test (so a replay's laps are the recorded ones to the step).
struct ReplayCrossing {
    Step step = 0;
    int slot = 0;
    int position = 0;
};

// A terrain edit block (a rut stroke packet) with the step it went into the queue.
struct GroundEdit {
    Step step = 0;
    int slot = -1;  // the rider who dug it, -1 not known
    std::vector<uint8_t> bytes;
};

struct Race {
    RaceDef def;
    std::string track_name;
    Terrain terrain;
    TrackObjects objects;     // billboards, statues, flaggers, lighting, cameras
    TimingGates gates;        // the track's starting gates and checkpoints
    RaceTiming timing;        // laps, standings, the start and the results
    std::vector<Step> statue_seen;  // the step each statue was last tested, so it is tested once
    Erosion erosion;
    PhysicsWorld* world = nullptr;
    RaceSlot slots[kRiderSlots];
    SimRandom rng;
    RoostPool roost;
    Step step = 0;        // steps since the race (re)started
    Step start_step = 0;  // the step the gates drop
    bool over = false;    // every rider has finished (or the time ran out)

    // Replays. Snapshot positions are packed over the ground as loaded, so a recording
    // and its playback agree whatever ruts came since.
    SnapshotSpan span;
    StateHistory history[kRiderSlots];
    std::vector<ReplayCrossing> replay_crossings;  // due crossings, in step order
    bool replay_carries_crossings = false;  // played riders take theirs from the replay
    std::vector<GroundEdit> edits_due;       // rut strokes of played riders, in step order
    // What the last step did that a recording keeps: the strokes this machine's riders
    // dug and the gate crossings of the riders it simulates.
    std::vector<GroundEdit> dug;
    std::vector<ReplayCrossing> crossed;
    int digging_slot = -1;  // the rider whose wheels are being sampled for ruts

    // Robots: the track's lines with what the learner keeps per rider, each robot's
    // driving state, and the skill whose lines were loaded.
    Resources* resources = nullptr;  // where lines files are read and written; null: none
    LineTable lines;
    int lines_skill = -1;  // -1: none loaded
    Course course;         // the track's designed course (empty when it has none)
    LineRider learners[kRiderSlots];
    RobotState robots[kRiderSlots];
    RobotRescue rescues[kRiderSlots];
    // The bikes as the robots see them this step (see_traffic), and each slot's entry.
    RobotTraffic traffic[kRiderSlots];
    int traffic_count = 0;
    int traffic_of[kRiderSlots] = {};
    int course_places[kRiderSlots] = {};  // each slot's last place along the course
    bool was_crashed[kRiderSlots] = {};
    int roster_order[kRosterRiders] = {};
};

// A race on the named track, loaded through `res`, whose shape cache gives the bikes
// their collision shapes. Null, with a message, when the track or the physics world
// cannot be had.
[[nodiscard]] Race* race_create(const RaceDef& def, Resources& res);
// A race on a ground made elsewhere (tests, tools, the editor); the race takes it.
// Bikes collide through `shapes` (null: their parts' built-in outlines).
[[nodiscard]] Race* race_create_on(const RaceDef& def, Terrain&& ground, ShapeCache* shapes = nullptr);
void race_free(Race* race);
// Back to step 0: the generator reseeded, roost and queued ruts cleared, every bike
// reset and set down at its start, the gates up with a new drop 13 to 15 s away, laps and
// standings cleared. The ground keeps its ruts.
void race_reset(Race& race);

struct RiderEntry {
    RiderKind kind = RiderKind::local;
    ControlMode control = ControlMode::local;
    int robot_number = 0;
    const char* bike = "450sxf(2017)";  // catalogue name (its fallback when unknown)
    const char* name = "Rider";
    int number = 1;
    const char* number_text = "1";
    const BikeSetup* setup = nullptr;   // null: the bike's creation setup
    double x = 0, z = 0;                // where the frame stands
    double heading = 0;                 // 0 faces -z
};
// Sets the entry's place to where slot `slot` lines up on its bike: behind the starting
// gates (gate slot mod n, rows of n, 10 ft apart) facing through them, the bike's
// reference point (the front of its front tyre) on the spot; or without gates side by
// side across the middle of the ground.
void race_place_at_start(const Race& race, int slot, RiderEntry& entry);
// Puts a bike in the slot (replacing any) and sets it down at (x, z). Null, with a
// message, for a slot outside the table or when the bike cannot be made.
Bike* race_add_rider(Race& race, int slot, const RiderEntry& entry);
void race_remove_rider(Race& race, int slot);

// Rider kinds as a line-up request gives them, one per slot.
constexpr int kKindDemo = 0;          // a rider of the demo played back; empty without one
constexpr int kKindLocal = 1;         // the player (the first such slot only)
constexpr int kKindRobot = 2;
constexpr int kKindRobot125 = 3;      // a robot on a "125" bike
constexpr int kKindRobot250 = 4;      // a robot on a "250" bike
constexpr int kKindRemote = 5;        // a rider of an online race
constexpr int kKindNumberedRobot = 1000;  // + n: robot number n

// The player's side of a line-up.
struct LineupPlayer {
    const char* name = "Rider";
    const char* bike = "450sxf(2017)";
    const char* number = "1";
    const BikeSetup* setup = nullptr;
};

// Empties every slot and fills them again from `kinds` (kRiderSlots entries): the first
// player slot gets the player's bike, robots a bike of their class, each at its place
// behind the starting gates; then resets the race. Demo and remote riders come with
// demos and the network: until then their slots stay empty, and robots sit on the line
// until the robot driver rides them. Returns the number of riders lined up.
int race_line_up(Race& race, const int* kinds, const LineupPlayer& player);

// Time trial: the player alone, the clock started 300 s on (the gates long down), and the
// player set down on the track three checkpoints before the end of the first lap, facing
// through it, with those positions counted as passed. False when the player's bike
// cannot be made.
bool race_time_trial(Race& race, const LineupPlayer& player);

// One race step, its whole order in one place. `controls` holds one record per slot
// (null: none); slots driven locally take theirs, the others ignore them.
void race_step(Race& race, const BikeControls* controls);

// A line for the player (the log when the race has no message line).
void race_message(const Race& race, const char* text);
// The race's message callbacks as the line learner and the lines files take them.
LinesSink race_lines_sink(const Race& race);

// Poses every played-back bike from its state history at step `at`.
void race_pose_played_bikes(Race& race, Step at);

// Hash of everything that decides the race's future: the step, the generator, the
// ground's heights, roost, the rut strokes and every bike's state.
uint64_t race_hash(const Race& race);

// ---- A scripted ride: one bike, controls from a script, telemetry per step ------------
struct RideSummary {
    Step steps = 0;
    double distance = 0;   // frame path length, feet
    double top_speed = 0;  // feet per second
    int crashes = 0;
    double end[3] = {0, 0, 0};
};
// Steps the race `steps` times with the script's controls for `slot` (from the race's
// step 0), writing one telemetry row a step to `telemetry_path` (none when null).
// False when the telemetry cannot be written.
bool race_ride_script(Race& race, int slot, ControlScript& script, Step steps, const char* telemetry_path,
                      RideSummary* summary = nullptr);

// ---- Results and series ----
// What the timing hands over when a race is over, "results.txt", and the points series:
// the ".series" files, their standings files and the bookkeeping of an event. Plain data
// in, files out; nothing here runs inside the race step.

// One rider of the final results (or of the current standings, for the series).
struct ResultRow {
    int slot = -1;
    std::string name;
    std::string number;   // race number text ("7")
    std::string bike;     // catalogue name
    std::string robot;    // a robot's skill and what it rode ("expert, learned lines"); empty for others
    bool local = false;   // the player at this machine
    bool finished = false;
    bool clean = true;    // no run of missed gates ridden faster than expected
    int gate_count = 0;   // counted positions (laps taken off for cutting are gone)
    int laps = 0;         // counted laps
    std::vector<Step> gate_times;  // race step per position, -1 where never crossed
    std::vector<Step> lap_times;   // per lap, 1 first; 0 where unknown
    int best_lap = 0;     // lap number (1 first), 0 when none
    Step best_time = 0;   // steps
    Step penalty = 0;     // cut penalty, steps (already in final_step)
    Step final_step = 0;  // last counted crossing + penalty
};

struct FinalResults {
    std::string track;
    Step drop_step = 0;
    Step duration = 0;    // race duration in steps; 0 for a lap race
    int laps = 0;         // the race's lap count
    int first_lap = 0;    // positions in the first lap (F)
    int normal_lap = 0;   // positions in every later lap (N)
    std::vector<ResultRow> rows;  // final order
};

// The bytes of "results.txt" ("\r\n" lines); `date` is seconds since 1970.
std::string results_text(const FinalResults& results, int64_t date);
// Replaces "results.txt" in the home folder (temporary file, fsync, rename) when the
// winner has finished. False when nothing was written (not due, or the write failed).
bool results_write(Resources& res, const FinalResults& results, int64_t date);
// A text table for the end of a headless race: place, number, name, bike, laps, every
// lap time, best lap, penalty and total time of every rider.
std::string results_table(const FinalResults& results);

constexpr int kSeriesMaxEvents = 1000;
constexpr int kSeriesMaxRobots = 40;      // entries of each of an event's two lists
constexpr int kSeriesMaxPoints = 1000000; // points for one place
constexpr int kSeriesMaxLaps = 1000;      // an event's laps and minutes
constexpr size_t kSeriesMaxFile = 1 << 20;

struct SeriesEvent {
    std::string title;
    std::string track;        // an installed track folder, spelled as installed
    int laps = 0;             // lap count (after the time, for a timed race)
    int minutes = 0;          // race duration, 0 for a lap race
    std::vector<int> robots;  // numbers of the robots lined up, at most 40
    std::vector<int> robot_skills;  // second list, kept as read, at most 40
};

// Entrants 0..places-1 are the riders numbered 1..places (series_entrant_number);
// entrant `places` is the local player.
struct Series {
    std::string file;   // its name in the file list ("cups/winter.series")
    std::string title;
    int places = 0;     // scoring places P, 0..159
    int klass = 2;      // 0 Novice, 1 Amateur, 2 Expert
    std::vector<int> points;  // for places 1..P
    std::vector<SeriesEvent> events;
    // Per event run, in event order: the place (0 first) of each of the P + 1 entrants,
    // -1 for one that was not placed.
    std::vector<std::vector<int>> standings;
};

// The series event waiting for its race to end; both -1 when none.
struct SeriesProgress {
    int series = -1;
    int event = -1;
};

// Reads a ".series" text. `tracks` are the installed track folders; an event on any
// other track, or any missing or bad item, refuses the whole series with the reason in
// `why`.
bool series_parse(const char* text, size_t n, const char* file, const std::vector<std::string>& tracks, Series& out,
                  std::string* why);
bool series_read(Resources& res, const char* file, const std::vector<std::string>& tracks, Series& out,
                 std::string* why);
// Reads the standings text ("<file>_standings": P + 1 integers per event run, each the
// place + 1) into s.standings, stopping at the first incomplete event. A value outside
// the places is logged and taken as "not placed".
void series_parse_standings(const char* text, size_t n, Series& s, RaceText log, void* user);
void series_read_standings(Resources& res, Series& s, RaceText log, void* user);
std::string series_standings_text(const Series& s);
// Replaces the standings file atomically: a failed or interrupted write keeps the old one.
bool series_write_standings(Resources& res, const Series& s);

int series_entrant_number(int entrant);  // race number of a scoring entrant
// Every entrant's points over the events run, most first; ties go to the entrant placed
// better in the latest event, then to the lower entrant.
struct SeriesTotal {
    int entrant = 0;
    int64_t points = 0;
};
std::vector<SeriesTotal> series_totals(const Series& s);
bool series_complete(const Series& s);  // every event has been run

// "Enter Next Event": marks the next unrun event of series `index` as pending and
// hands it back for the race set-up. False when the series has no event left.
bool series_enter_next_event(const std::vector<Series>& all, int index, SeriesProgress& progress,
                             const SeriesEvent** event);
// "Reset Points": forgets every event run, on disk first; false (standings kept) when
// the file cannot be replaced. A pending event of the series is dropped.
bool series_reset_points(Resources& res, Series& s, int index, SeriesProgress& progress);

enum class SeriesRecord { nothing_pending, recorded, write_failed };
// After the final results are built and at every race reset: when an event is pending
// and it is its series' next unrun event, hands out the places in `order` (the final
// results when `final_results`, else the current standings), adds the event and
// rewrites the standings file. The pending event is cleared in every case.
SeriesRecord series_record_event(Resources& res, std::vector<Series>& all, SeriesProgress& progress,
                                 const std::vector<ResultRow>& order, bool final_results);

// The race's results as they stand: the final results once every rider is done (with
// the cutting penalties), else the current standings.
FinalResults race_results(const Race& race);

// Recording, playback, practice laps and watching replays build on the race above.
#include "race/replay.h"

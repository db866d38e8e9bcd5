// Robot riders: the lines they learn from laps ridden on a track (recorded positions
// and speeds per segment between split checkpoints, with the times robots make on
// them), and the driver that follows those lines: line choice, steering by lean, speed
// control, the start.
//
// Contract: the robots belong to the race's layer. The race owns one LineTable (made
// when the track's timing gates are read, cleared at every reset) and one LineRider and
// RobotState per slot; the race step calls robot_drive for every robot before its
// physics step and the learner's sample and crossing calls from its gate-crossing
// stage. Everything here is plain data and free functions of it; nothing reads a clock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/base.h"
#include "physics/physics.h"
#include "track/track.h"

// The race's timing, as the race's own header declares it; the race includes this
// header before it defines the race, so only names are needed here.
struct TimingGates;
struct RiderTiming;
struct Course;
struct Resources;
struct DvFile;

// ---- Lines ----------------------------------------------------------------------------

constexpr int kLineSlots = 45;              // lines kept per segment row
constexpr int kLineTimeNone = 1000000;      // steps: no time
constexpr Step kLineNeverPicked = -1000000;
// Points a line may have: 4 samples a second make this over 4 minutes in one segment
// (a whole lap on a track with a single split). Longer recordings and longer lines in
// a file are refused; the bound also keeps the crossing test of the thinning cheap.
constexpr int kLineMaxPoints = 1024;

// A recorded sample of a rider: its frame body's position, its speed (negative while
// neither wheel touches the ground) and its lean angle.
struct LinePoint {
    float x = 0, y = 0, z = 0;
    float speed = 0;
    float lean = 0;
};

struct LineSlot {
    std::vector<LinePoint> points;  // empty: the slot is free
    int recorded_time_1 = kLineTimeNone;  // steps, split two back to split one back
    int recorded_time_2 = kLineTimeNone;  // steps, split two back to the split it ended at
    int runs = 0;
    int best_time_1 = kLineTimeNone, best_time_2 = kLineTimeNone;
    int sum_time_1 = 0, sum_time_2 = 0;
    int crashes = 0;
    Step last_picked = kLineNeverPicked;
    int line_id = 0;
};

enum LinePlanMode { plan_safe = 0, plan_balanced = 1, plan_daring = 2, kLinePlanModes = 3 };

struct LineTable {
    int first_lap_rows = 0;   // the track's first-lap splits
    int normal_lap_rows = 0;  // its normal-lap splits
    std::vector<LineSlot> slots;  // rows x kLineSlots, row-major
    int next_line_id = 1;
    // Per plan mode, per row: the line_id of the chosen line (0: none).
    std::vector<int> plan[kLinePlanModes];
    double plan_first_lap_seconds[kLinePlanModes] = {};
    double plan_normal_lap_seconds[kLinePlanModes] = {};
    // Per plan mode, per slot (row-major like `slots`): the least steps from the start
    // of that line to the end of its lap through connected lines (0: empty slot). A
    // line that connects to nothing in the next row pays kLinePlanBreak on top.
    std::vector<int64_t> plan_steps_to_lap_end[kLinePlanModes];
};
constexpr int64_t kLinePlanBreak = 10000000000000LL;  // steps: larger than any lap of lines

// The robot skill of a race (0 novice, 1 amateur, 2 expert): which lines file it reads
// and writes.
const char* lines_file_name(int skill);  // "lines_novice", "lines_amateur", "lines_expert"

// What the learner keeps per rider.
struct LineRider {
    std::vector<LinePoint> samples[2];  // by parity of the splits passed
    bool samples_crashed[2] = {false, false};
    int followed[4] = {0, 0, 0, 0};  // line_ids followed in the last four segments (split count mod 4)
    int crash_state = 0;             // 0 none, 1 crashed and not yet counted, 2 counted
};

// Rows for the track's splits; every slot free.
void lines_init(LineTable& t, const TimingGates& gates);
void lines_clear(LineTable& t);  // every slot free, the plans empty (rows kept)
int lines_rows(const LineTable& t);
// The row of a split count: counts past the first lap fold onto the normal-lap rows.
// -1 for a negative count or a table without rows.
int lines_row_of(const LineTable& t, int split_count);
// The splits among the first `gate_count` positions of the sequence: the split count
// of a rider with that gate count (what LineSample and the driver's row take).
int lines_splits_passed(const TimingGates& gates, int gate_count);
LineSlot* lines_slot(LineTable& t, int row, int slot);
const LineSlot* lines_slot(const LineTable& t, int row, int slot);

// Messages of the learner and the file readers; null sends nothing.
struct LinesSink {
    void (*message)(void* user, const char* text) = nullptr;  // a bad file
    void (*log)(void* user, const char* text) = nullptr;      // "auto pilot: ..." lines at verbosity 1 and up
    void* user = nullptr;
    int verbosity = 0;
};

// The lines file of the track and skill ("@<track>/lines_novice"...): read, thinned and
// planned. A file for another number of rows, or one that does not parse, is refused
// with a message and leaves the table empty (robots then ride without lines). True
// when lines were loaded.
bool lines_load(LineTable& t, Resources& res, const std::string& track, int skill, const LinesSink& sink);
// The same from an open stream (the fuzz target reads through this).
bool lines_read(LineTable& t, DvFile* f, const LinesSink& sink);
// Writes the table through a temporary file and a rename. False when it cannot.
bool lines_save(const LineTable& t, Resources& res, const std::string& track, int skill);
// Empties crossing lines of crowded first-lap rows, then plans.
void lines_thin(LineTable& t);
void lines_plan(LineTable& t);

// Steps a line is expected to take in plan mode `mode` (kLineTimeNone without enough runs).
// Mode 3, the tester's, takes a line with fewer than five runs at its recorded time, so
// that untested lines get ridden and measured.
int line_expected_time(const LineSlot& s, int mode);
// The learner's estimate of a line in steps, for eviction and for the replacement rule:
// untested lines at 5/4 of the recorded time, tested ones at their mean, plus the crash
// penalty.
int line_eviction_time(const LineSlot& s);
// The slot of a row the learner gives up first (-1 when none may go).
int lines_eviction_slot(const LineTable& t, int row);
// Whether line b (of the next row) carries on where line a ends.
bool line_connects(const LineSlot& a, const LineSlot& b);
// The point the end of a path is judged from (for line_connects and the driver's match):
// the centre of the circle through its last three samples in the x-z plane, or a point
// 1000 units out to the side the path bends to when they are nearly in a line. Writes
// x and z; false with fewer than three points.
bool line_end_centre(const LinePoint* points, int count, double centre[2]);

// The learner's view of one rider at one step.
struct LineSample {
    LinePoint point;       // the rider's frame body now
    bool robot = false;    // robots are measured, others recorded
    int splits_passed = 0; // splits in the rider's sequence so far
};
// Every step, for every rider, on a timed track: every 32nd step a sample.
void lines_sample(LineRider& r, const LineSample& s, Step step);
// A rider crashed (the crash state goes to 1 if it was 0).
void lines_rider_crashed(LineRider& r);
// Every step on a timed track, before the rider's gate-crossing test: a crash not yet
// counted is charged to the lines a robot followed (this segment's, and the last one's
// when its split is under a second old). lines_gate_crossed does it first as well.
void lines_count_crash(LineTable& t, LineRider& r, const TimingGates& gates, const RiderTiming& timing, bool robot,
                       Step step);
// After the gate-crossing test accepted position `position` for a rider (the race's
// timing as it stands after it): records or rejects the segment just ridden, or credits
// a robot's times to the line it followed. Pass-through positions only settle a crash.
void lines_gate_crossed(LineTable& t, LineRider& r, const TimingGates& gates, const RiderTiming& timing,
                        int position, bool robot, const LinePoint& now, Step step, const LinesSink& sink);

// ---- Driving --------------------------------------------------------------------------

struct Personality {
    const char* name;
    int plan_mode;          // normally
    int plan_mode_leading;  // when leading by more than lead_gap
    double lead_gap;        // seconds
    double reaction_min, reaction_max;  // seconds after the gate drop
};
// The personalities; index 0 is a placeholder never chosen.
int personality_count();
const Personality& personality(int index);
// The index of a personality by name (exact case); "brel" with a log line when unknown.
int personality_find(const char* name, const LinesSink& sink);

struct RosterRider {
    int number;
    const char* personality;
    const char* bike;
    const char* rider_texture;  // null: the model's own
    const char* head_texture;
    const char* bike_texture;
    const char* wheel_texture;
};
constexpr int kRosterRiders = 80;
const RosterRider& roster_rider(int index);
// The roster order for a race: shuffled with the generator seeded as the reset says.
void roster_shuffle(int order[kRosterRiders], uint32_t seed);

struct RobotState {
    int personality = 0;  // 0: not a robot
    std::vector<LinePoint> path;
    int target = 0;             // index into path
    Step target_step = 0;       // when the target last moved on
    int close_following = 0;    // > 0: reach radius 30, counts down per advance
    int followed[4] = {0, 0, 0, 0};
    Step reaction = 0;          // steps after the drop before it goes
    bool finished_slowdown = false;
    float throttle = 0;         // the speed control's held throttle (kept through the air)
    Step blip_end = 0;          // before the drop: the throttle blip lasts until here
    Step next_blip = 0;         // and the next one starts here
    Step moving_step = 0;       // the last step the bike was moving (or waiting for the drop)
    Step held_steps = 0;        // steps in all spent queued behind a slower rider
    // The split count whose row the next line is picked from: lines chain segment after
    // segment, so a path that ends before its split is crossed goes on into the next one
    // rather than back over the segment it rode.
    int next_split = 0;
    bool on_lines = false;  // the path comes from learned lines (samples close together)
    float pass_offset = 0;  // feet right of its path it aims, to get by a slower bike
};

constexpr int kOffCourse = -1000000;  // a place nowhere on the course

// Another bike as the robots see it, all taken at the same moment of the step.
struct RobotTraffic {
    double x = 0, z = 0;    // frame position
    double vx = 0, vz = 0;  // frame velocity
    double hx = 0, hz = 0;  // level unit heading, where the bike points (at rest too)
    bool down = false;      // crashed or lying over
    int place = kOffCourse;  // along the course (course_place), for who goes first
};

// What the driver reads of the race for one robot at one step.
struct RobotView {
    Step step = 0;
    Step start_step = 0;       // the gate drop
    int splits_passed = 0;     // for the line row
    bool finished = false;
    bool leading_comfortably = false;  // leader by more than its personality's gap
    LineTable* lines = nullptr;        // null or empty: no lines
    const Course* course = nullptr;    // followed where no line is; null: none
    double pace = 1;                   // the share of the course's speeds its skill rides at
    SimRandom* rng = nullptr;          // for the throttle before the drop and the reaction
    const LinesSink* sink = nullptr;   // the "picking" log lines; null: none
    const RobotTraffic* traffic = nullptr;  // every bike on the track, this one included
    int traffic_count = 0;
    int traffic_self = -1;                  // this bike's entry
};

// The robot's controls for this step, from its path and the bike as it is.
BikeControls robot_drive(RobotState& robot, const Bike* bike, const RobotView& view);
// The point the robot aims at `look_ahead` feet along its path (its frame position when
// it has no path).
LinePoint robot_target_point(const RobotState& robot, const Bike* bike, double look_ahead);

// ---- The designed course ------------------------------------------------------------------

// A stock track's designed course ("<track>/course", written by the data generator): the
// lap's centreline and the start spur with the speeds a rider should hold, for robots to
// follow before any line has been learned there.
struct CoursePoint {
    double x = 0, y = 0, z = 0;
    double speed = 0;       // ft/s, negative in the air
    double half_width = 0;  // of the track there
};

struct Course {
    std::vector<CoursePoint> spur;  // from the gates' line to the lap's start
    std::vector<CoursePoint> lap;   // closes on itself
};

// Reads a course file's text; false with the reason when it does not parse.
bool course_parse(const std::string& text, Course& out, std::string* why);
// The track's course through the file layer.
bool course_load(Course& out, Resources& res, const std::string& track, std::string* why);
// A robot's path from a bike standing at (x, z) behind the gates: along the spur in the
// bike's own lane, easing onto the centreline (moved `offset` feet to its right) over
// the lap's first `merge` feet, then `laps` laps at `pace` times the course's speeds
// (but a jump's: from its foot and through the air the whole speed it was sized for). A
// point every `seconds` of riding, and no closer than `min_gap` feet: the driver's
// steering wants points well apart.
std::vector<LinePoint> course_path(const Course& c, double x, double z, int laps, double pace = 1,
                                   double offset = 0, double seconds = 0.25, double min_gap = 4, double margin = 4,
                                   double merge = 80, double spur_gap = 16);

// `feet` of the course on from its point nearest (x, z) (along the spur onto the lap,
// or round the lap), that point left out, with points spaced as course_path spaces them,
// at `pace` times the course's speeds (as course_path takes them) and `offset_right`
// feet to the right of it.
std::vector<LinePoint> course_stretch(const Course& c, double x, double z, double feet, double pace = 1,
                                      double offset_right = 0);
// The share of the course's speeds a rider of a skill (0 novice .. 2 expert) rides at:
// novices well within it, experts at it.
double course_skill_pace(int skill);
// A place on the course (the spur or the lap) with the course's way there.
struct CoursePlace {
    double x = 0, z = 0;
    double dx = 0, dz = 1;  // unit, along the lap
};
// Places to stand a bike that is put back on the course, best first: `feet` back from
// the course's point nearest (x, z) and then on back every `every` feet, `count` of
// them, each on the centreline and to either side within the track. Never in a jump's
// air (from there, where it comes down; but before a point in the air `feet` back from
// it, before the jump with room to take it) nor back over a gap (a tabletop, rolled from
// rest, may be gone back over); the centreline where jumpers land and a jump's face
// come last.
std::vector<CoursePlace> course_put_back_spots(const Course& c, double x, double z, double feet, int count,
                                               double every);
// Where a bike is along the course, in course points from the lap's start (the spur's
// negative): its point nearest (x, z), looked for first near `hint` (its last place, so
// that a bike keeps to its own leg where two run side by side), over the whole course
// when that is far or the hint is kOffCourse. kOffCourse for an empty course.
int course_place(const Course& c, double x, double z, int hint);
// How many course points place `a` is ahead of place `b`, round the lap the short way.
// The spur runs into the lap's start as the lap's end does, so a spur place counts as
// the lap place as far before the start: two bikes side by side where the two join are
// level, whichever each came by.
int course_ahead(const Course& c, int a, int b);
// Where a bike standing at (x, z) on the pad is across it, as feet right of the lap's
// centreline at the same share of the lap's half width.
double course_lane(const Course& c, double x, double z);

// ---- The learned lap as a ghost ---------------------------------------------------------

// Writes the plan of `mode` (its chain of lines from the first segment of the first lap
// over every row) as a one-rider demo `name` of `track`, to be raced against as a ghost
// or watched. False when the plan has a gap or the file cannot be written.
bool lines_ghost_demo(const LineTable& t, int mode, Resources& res, const char* name, const std::string& track,
                      const SnapshotSpan& span);

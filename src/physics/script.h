// Headless riding: a control script (time-stamped control lines, each held until the
// next) and a telemetry writer (one CSV row per step).
#pragma once
#include <cstddef>
#include <cstdio>
#include <vector>

#include "physics/control.h"

struct ControlLine {
    double time = 0;  // seconds from the start of the ride
    BikeControls controls;
};

struct ControlScript {
    std::vector<ControlLine> lines;  // times never decrease
    size_t cursor = 0;               // lookup position (steps move forward)
};

constexpr size_t kMaxControlLines = 1 << 20;

// Parses script text: lines "time steering throttle front_brake rear_brake shift clutch
// dab back_up lean"; blank lines and lines starting with '#' are ignored; a line that
// is short, not a number, not finite, out of time order or too long is skipped with a
// warning in the log. Returns the number of lines skipped.
int control_script_parse(ControlScript& script, const char* text, size_t n);
// Reads a script file (a plain path). False when it cannot be read.
[[nodiscard]] bool control_script_load(ControlScript& script, const char* path);
// The controls in force at `seconds`: those of the last line at or before it (all zero
// before the first line).
BikeControls control_script_at(ControlScript& script, double seconds);

// One telemetry row: plain values taken from a bike after its step.
struct TelemetryRow {
    long step = 0;
    double time = 0;
    double position[3] = {0, 0, 0};  // frame centre, feet
    double speed_mph = 0;            // frame speed
    double engine_rpm = 0;
    int gear = 1;                    // 1-based, as shown
    double clutch = 0;               // engagement 0..1
    double throttle = 0;
    double front_travel = 0;         // fork compression, feet
    double rear_travel = 0;          // swingarm compression, as a fraction of its travel
    double front_slip = 0;           // sliding speed of the contact patch, ft/s
    double rear_slip = 0;
    double front_force = 0;          // contact normal force, lbf (0 in the air)
    double rear_force = 0;
    int crashed = 0;                 // steps of crash left
};

struct TelemetryWriter {
    FILE* file = nullptr;
    std::vector<char> path;  // final path; rows go to path + ".tmp" until closed
    bool failed = false;
};

// Opens a telemetry file and writes the header line.
[[nodiscard]] bool telemetry_open(TelemetryWriter& w, const char* path);
void telemetry_write(TelemetryWriter& w, const TelemetryRow& row);
// Flushes, syncs and renames the file into place; false if anything failed.
[[nodiscard]] bool telemetry_close(TelemetryWriter& w);

struct Bike;
struct BikeSetup;
struct PhysicsWorld;
struct Terrain;

struct RoostPool;
struct SimRandom;
struct Erosion;
struct ErodeStroke;
struct ErodeReference;
struct WheelContact;

// What the ground does during a race step besides carrying the bikes: roost thrown
// from the wheel contacts, and the contacts sampled into ruts that then dig the ground.
struct RaceGroundEffects {
    RoostPool* roost = nullptr;  // null: no roost
    SimRandom* rng = nullptr;    // the simulation's generator (roost needs it)
    int roost_frequency = 0;     // 0..1000
    Erosion* erosion = nullptr;  // null: no ruts
    ErodeStroke* const* strokes = nullptr;  // per bike, its two wheels' strokes
    Terrain* ground = nullptr;            // the same terrain, for digging
    const ErodeReference* reference = nullptr;  // the local rider's position, or null
};

// One race step for a set of bikes on a terrain, in the race's order: contacts, roost,
// the world step, ruts (sampled and applied), then each bike's controls (null: none)
// and physics step. Returns the contacts made.
int ride_race_step(PhysicsWorld* world, Bike* const* bikes, int count,
                   const BikeControls* controls, const Terrain& terrain, long step,
                   long start_step = 0, const RaceGroundEffects* effects = nullptr);

// A wheel's last contact as roost and ruts read it.
void bike_wheel_contact(const Bike& bike, int wheel, WheelContact& out);

// Sets a bike that stands level (as created or reset) down on the terrain with its
// frame centre over (x, z), wheels touching, facing `heading` (a yaw about +y as
// turn_bike takes it: 0 faces -z, pi/2 faces -x).
void ride_place_on_terrain(Bike* bike, const Terrain& terrain, double x, double z,
                           double heading = 0);

// The telemetry row of a bike after its step.
TelemetryRow ride_telemetry_row(const Bike& bike, long step);

struct RideSummary {
    long steps = 0;
    double distance = 0;   // frame path length, feet
    double top_speed = 0;  // feet per second
    int crashes = 0;
    int resets = 0;        // times the solver blew up and the bike was put back
    double end[3] = {0, 0, 0};
};

// Rides a bike of the named model headless over `terrain` from (x, z) (the terrain's
// centre when `start` is null) with the controls of `script` for `steps` steps, with
// `setup` applied (the default setup when null), writing one telemetry row per step to
// `telemetry_path` (none when null). False when the world cannot be made or the
// telemetry cannot be written.
[[nodiscard]] bool ride_script(const Terrain& terrain, const char* model, ControlScript& script, long steps,
                 const char* telemetry_path, const double* start = nullptr,
                 const BikeSetup* setup = nullptr, RideSummary* summary = nullptr);

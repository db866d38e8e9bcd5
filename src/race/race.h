// One race as a value: the track's ground, the physics world, the 160 rider slots with
// their bikes, the simulation's generator, roost and ruts, and the step number. Created
// from a small definition, reset, stepped with the controls of each driven slot, hashed
// and freed. Two races step side by side in one process and stay bit-identical; the
// application, tools and tests all step races the same way. Nothing here knows of the
// application, drawing or sound.
#pragma once
#include <cstdint>
#include <string>

#include "base/base.h"
#include "physics/physics.h"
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

// What a race is made from; the defaults are the offline game's.
struct RaceDef {
    std::string track;              // track folder name ("rabbithill"); empty: a given ground
    uint32_t seed = 5489;           // the simulation generator's seed at every reset
    int erode = 1024;               // rut depth factor x 1024; 0 digs no ruts
    int roost_frequency = 1000;     // 0..1000
    int reference_slot = 0;         // the rider whose surroundings ruts wait for; -1 none
    RaceText message = nullptr;     // short lines for the player
    RaceText status = nullptr;      // loading progress
    RaceText log = nullptr;         // technical lines
    void* user = nullptr;
    int verbosity = 0;
};

struct RaceSlot {
    RiderKind kind = RiderKind::local;
    ControlMode control = ControlMode::local;
    int robot_number = 0;
    Bike* bike = nullptr;        // null: the slot is empty
    double start[3] = {0, 0, 0}; // where the bike stands at a reset: x, z, heading
    ErodeStroke strokes[2];      // the wheels' rut strokes being sampled
};

struct Race {
    RaceDef def;
    std::string track_name;
    Terrain terrain;
    Erosion erosion;
    PhysicsWorld* world = nullptr;
    RaceSlot slots[kRiderSlots];
    SimRandom rng;
    RoostPool roost;
    Step step = 0;        // steps since the race (re)started
    Step start_step = 0;  // the step the gates drop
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
// reset and set down at its start. The ground keeps its ruts.
void race_reset(Race& race);

struct RiderEntry {
    RiderKind kind = RiderKind::local;
    ControlMode control = ControlMode::local;
    int robot_number = 0;
    const char* bike = "450sxf(2017)";  // catalogue name (its fallback when unknown)
    int number = 1;
    const char* number_text = "1";
    const BikeSetup* setup = nullptr;   // null: the bike's creation setup
    double x = 0, z = 0;                // where the frame stands
    double heading = 0;                 // 0 faces -z
};
// Puts a bike in the slot (replacing any) and sets it down at (x, z). Null, with a
// message, for a slot outside the table or when the bike cannot be made.
Bike* race_add_rider(Race& race, int slot, const RiderEntry& entry);
void race_remove_rider(Race& race, int slot);

// One race step, its whole order in one place. `controls` holds one record per slot
// (null: none); slots driven locally take theirs, the others ignore them.
void race_step(Race& race, const BikeControls* controls);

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

// ---- Timing gates ----
// The track's timing gates, laps, standings, penalties and the start (race/gates.h).
#include "race/gates.h"
// ---- end of timing gates ----

// The ride: per-bike running state and the per-step functions that make a bike ride:
// terrain contacts (wheels and parts), suspension, engine and drivetrain, rider
// attachment, crashes and remounts, the balance controller and the assists.
#pragma once
#include <ode/ode.h>

#include "base/base.h"
#include "physics/bike_state.h"

struct Terrain;
struct Bike;

constexpr int kCrashSteps = 512;
constexpr int kCrashPenaltySlots = 16;

// What a step needs besides the bike.
struct RideContext {
    dWorldID world = nullptr;
    dJointGroupID group = nullptr;  // emptied after every world step
    const Terrain* terrain = nullptr;
    Step step = 0;                  // race step number
    Step start_step = 0;            // the race's start step
    const int* crash_penalty = nullptr;  // kCrashPenaltySlots extra crash steps, or null
    const double* realign_target = nullptr;  // next gate or line point, or null
};

// Makes the one-step constraints the bike's last step asked for, in the order asked.
// Runs for every bike before any terrain contact, as the step order has always been.
void ride_make_pending(Bike& bike, const RideContext& ctx);

// Race step part 1: the bike's contacts with the terrain (wheels and parts) go into the
// contact group; the wheel records are filled. Returns the number of contacts.
int ride_contacts(Bike& bike, const RideContext& ctx);

// Applies one control record (the player, a robot or the network).
void ride_apply_controls(Bike& bike, const BikeControls& c);

// The per-bike physics step after the world step: forces, motors and soft
// constraints for the next world step, crashes and remounts.
void physics_step(Bike& bike, const RideContext& ctx);

// Lean angle of the bike (radians, negative leaning right) and frame speed.
double ride_lean_angle(const Bike& bike);
double ride_speed(const Bike& bike);

// True when every body of the bike holds finite, sane values.
bool ride_bodies_sound(const Bike& bike);

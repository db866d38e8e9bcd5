// The ride: per-bike running state and the per-step functions that make a bike ride:
// terrain contacts (wheels and parts), suspension, engine and drivetrain, rider
// attachment, crashes and remounts, the balance controller and the assists.
#pragma once
#include "base/base.h"
#include <ode/ode.h>

#include "physics/control.h"
#include "physics/drivetrain.h"

struct Terrain;
struct Bike;

constexpr int kCrashSteps = 512;
constexpr int kCrashPenaltySlots = 16;

enum PendingKind { pending_contact, pending_axis_motor };

// A one-step soft constraint that a bike's step asks of the next world step: a
// frictionless contact pushing body 1 along `axis` by `depth`, or a one-axis angular
// motor on body 1. Bodies are BikeBody indices, -1 for the world.
struct PendingConstraint {
    int kind = pending_contact;
    int body1 = -1, body2 = -1;
    double pos[3] = {0, 0, 0};
    double axis[3] = {0, 0, 0};
    double depth = 0, erp = 0, cfm = 0;  // contact
    double vel = 0, fmax = 0;            // motor
};
// Rider springs (2), crash ties (6) and the assists' motors (2) at most in one step.
constexpr int kPendingConstraintsMax = 16;

// The ride's own running state beside the bike's (one member of the Bike).
struct RideState {
    PendingConstraint pending[kPendingConstraintsMax];
    int pending_count = 0;
    bool rider_ground_crash = false;  // raised by the contacts, read by the step
    // Sound keeping: where the frame last was in a sane state (refreshed once a second),
    // and how often the bike had to be put back after the solver blew up.
    double last_sound[3] = {0, 0, 0};
    bool has_last_sound = false;
    int resets = 0;
    // Step diagnostics for telemetry.
    double fork_force = 0, shock_torque = 0, drive_torque = 0;
    double wheel_friction[2] = {0, 0};
};

// What a step needs besides the bike.
struct RideContext {
    dWorldID world = nullptr;
    dJointGroupID group = nullptr;  // emptied after every world step
    const Terrain* terrain = nullptr;
    long step = 0;                  // race step number
    long start_step = 0;            // the race's start step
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

// A bike's state as plain values: everything that decides its future, so a bike can be
// saved and put back bit for bit (replays, taking over a replay, network posing and the
// determinism tests), and hashed. No rigid-body library types appear here.
#pragma once
#include <cstdint>

#include "base/base.h"
#include "physics/control.h"
#include "physics/drivetrain.h"

constexpr int kBikeBodies = 7;
constexpr int kBikeJoints = 6;

// The physical values the setup produced, within the model's ranges.
struct BikeTuning {
    // Damping values: the model's bases scaled by the setup's factors.
    double fork_hs_compression = 0, fork_ls_compression = 0;
    double fork_hs_rebound = 0, fork_ls_rebound = 0;
    double fork_spring_rate = 0;  // lbf per foot
    double fork_preload = 0;      // feet
    double fork_air_length = 0;   // air column, feet
    double shock_hs_compression = 0, shock_ls_compression = 0;
    double shock_hs_rebound = 0, shock_ls_rebound = 0;
    double shock_spring_rate = 0;
    double shock_preload = 0;
    double front_sprocket = 0, rear_sprocket = 0;  // teeth, adjustments included
    double final_ratio = 1;
    double front_brake_torque = 250, rear_brake_torque = 250;
    double auto_clutch_rpm = 5000;
    // Rider constraint settings, 0..1.
    double rider_yspring = 0.5, rider_ydamping = 0.75;
    double rider_zspring = 0.5, rider_zdamping = 0.75;
    double rider_mass_distribution = 1.0 / 3;
    bool front_antilock = true, rear_antilock = false;
    bool stop_wheelies_cut = false;            // engine cut on wheelies
    bool stop_wheelies_front_release = true;   // front brake let go on wheelies
    bool auto_shift = false;
};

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

// One rigid body, every member a double so the layout has no padding.
struct BodyState {
    double pos[3];
    double q[4];
    double R[12];  // kept with q: the library derives it from q, but not always to the last bit
    double linear_vel[3];
    double angular_vel[3];
    double force[3];   // accumulated for the next world step
    double torque[3];
    double mass[17];   // mass, centre (4), inertia (12), as the library holds them
    double enabled;
};

// The pose of the rider and frame bodies when the rider joint was last attached: the
// joint's anchors and axes are fixed relative to both bodies then, so attaching again
// from the same poses rebuilds the joint exactly.
struct RiderJointPose {
    double pos[2][3];
    double q[2][4];
    double R[2][12];
};

// A wheel's last contact (rebuilt each step, kept so telemetry and ground effects read
// the same after a restore).
struct WheelState {
    double point[3], velocity[3], normal[3];
    double depth;
    double feedback[12];  // force and torque on both bodies
};

// The bike's running state as the step reads and writes it: plain values that a Bike
// holds as its base, so a state takes them whole.
struct BikeRunning {
    BikeControls controls;  // as last applied
    RiderInputs inputs;
    BikeTuning tuning;
    AssistSettings assists;
    Drivetrain drivetrain;

    // Rider and crash state.
    int crash_counter = 0;  // 0 on the bike, > 0 crashed: steps left
    int crash_count = 0;
    double collision_timer = 0;  // steps
    double landing_damping = 1;
    double dab_extension = 0;
    Step airborne_tick = 0, landing_tick = 0;
    double foot_point[2][3] = {};
    double foot_velocity[2][3] = {};
    double rider_velocity_ring[4][3] = {};
    bool lap_spoiled = false;
    double lean_indicator = 0;
    bool rider_attached = true;
    RiderJointPose rider_joint_pose;  // the bodies' poses at the last attach
    RideState ride;  // the physics step's own running state
    float active = 1;  // 1 racing, 0 parked
    Step last_bike_contact = -1;   // the step of its last touch with another bike
    Step first_bike_contact = -1;  // the first step it ever touched another bike
    bool played = false;  // posed from recorded states; its bodies sit out the world step
};

struct BikeState {
    BodyState body[kBikeBodies];
    double joint_param[kBikeJoints][4];     // motor velocity, maximum force; suspension ERP, CFM
    double joint_feedback[kBikeJoints][12];
    WheelState wheel[2];
    BikeRunning running;
};

// FNV-1a over every value of the state, member by member (never over padding).
uint64_t bike_state_hash(const BikeState& s);

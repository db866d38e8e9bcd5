// Rider control: the control record, how it becomes the bike's inputs, and the balance
// controller and assists as free functions over plain values.
#pragma once

struct Drivetrain;
struct DrivetrainSpec;

// One step of control inputs for one bike (from the player, a robot, a script, a demo or
// the network), meaning what it says: the player's reversed steering and sticky sit
// are settled where the player's inputs become controls, never here.
struct BikeControls {
    float steer = 0;        // -1 .. 1, negative to the left
    float throttle = 0;     // 0 .. 1
    float front_brake = 0;  // 0 .. 1
    float rear_brake = 0;   // 0 .. 1
    float shift = 0;        // > 0.5 up, < -0.5 down
    float clutch = 0;       // lever, 0 released .. 1 pulled
    float sit = 0;          // 0 .. 1 (1 seated, foot may go down)
    float pivot = 0;        // 0 .. 1, turn in place when nearly stopped
    float lean = 0;         // -1 forward .. 1 back
};

// The bike's inputs as the controls set them.
struct RiderInputs {
    double steer = 0, throttle = 0, front_brake = 0, rear_brake = 0;
    double sit = 0, pivot = 0, lean = 0;
};

// The assist settings the controller reads (angles in radians, speeds in feet per second).
struct AssistSettings {
    double leveling = 20, roll_damping = 60, roll_limit_angle = 0.785398163, roll_limit_factor = 10;
    double steering_damping = 45, steering_strength = 75, max_steering_force = 400;
    double direct_steering = 1, slow_damping_speed = 0, slow_damping_factor = 1;
    double land_damping_falloff = 0.25, land_damping_factor = 2;
    double full_lock_speed = 10, restricted_lock_speed = 50, restricted_lock = 0.0872665;
    bool air_steering = true, auto_dab = false, auto_align = true, arcade = false;
    double max_dab_speed = 30;
};

// Turns one control record into the bike's inputs, shifting and clutch.
void apply_controls(RiderInputs& in, Drivetrain& dt, const DrivetrainSpec& drive, const BikeControls& c,
                    bool crashed, double h);

// What the balance controller sees of the bike this step.
struct BalanceView {
    double steer = 0;          // steering input
    double wheel_speed = 0;    // front wheel rolling speed w (ft/s)
    bool front_touch = false;
    double front_spin = 0;     // front axle hinge rate (rad/s)
    double grip = 1;           // first friction value of the surface under the front wheel
    double clearance = 0;      // front tyre's lowest point above the terrain
    double drift = 0;          // front drift angle beta
    double steer_angle = 0;    // steering hinge angle delta
    double lean = 0;           // lean angle lambda
    double roll_rate = 0;      // frame angular velocity about its own z axis
    double speed = 0;          // frame speed
    double collision_timer = 0;
};

struct BalanceResult {
    double torque = 0;     // about the steering axis
    double indicator = 0;  // lean indicator 0..1
};

// The balance controller; updates the landing damping factor.
BalanceResult balance_controller(const BalanceView& v, const AssistSettings& as,
                                 double& landing_damping, double h);

// Arcade steering on the ground: the roll motor's target rate and the steering torque.
double arcade_roll_rate(double lean, double steer, double roll_damping);
double arcade_steer_torque(double drift, double steer, double steer_angle, double steer_rate,
                           double strength);

// Dab torque (before the allowed-lean scaling) for lean angle and roll rate.
double dab_torque(double lean, double roll_rate, bool strong, double* target_rate);

// The lean the dab assist allows at frame speed `speed`.
double dab_allowed_lean(double speed, double max_dab_speed, double roll_limit_angle);

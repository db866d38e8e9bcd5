// The bike setup: the player's menu values (as stored in the configuration and setup
// files) that are converted into the bike's physical values when applied.
#pragma once

// Choice values are indices into the choice lists of the configuration.
enum SetupNoYes { setup_no = 0, setup_yes = 1 };
enum SetupBrake { brake_normal = 0, brake_antilock = 1 };
enum SetupStopWheelies { stop_wheelies_no = 0, stop_wheelies_yes = 1, stop_wheelies_front_only = 2 };

struct BikeSetup {
    char bike[32] = "450sxf(2017)";  // bike model name (the catalogue)
    char name[64] = "Joe Motocross";
    char number[4] = "999";
    char rider_texture[64] = "";
    char head_texture[64] = "";
    char bike_texture[64] = "";
    char wheel_texture[64] = "";

    // Assists (the "Stability" preset derives the fifteen after it).
    double stability = 100;
    double leveling = 20;
    double roll_damping = 60;
    double roll_limit_angle = 45;  // degrees
    double roll_limit_factor = 10;
    double steering_damping = 45;
    double steering_strength = 75;
    double max_steering_force = 400;
    double direct_steering = 1;
    double slow_damping_speed = 40;
    double slow_damping_factor = 2;
    double land_damping_falloff = 0.25;
    double land_damping_factor = 2;
    double full_lock_speed = 10;
    double restricted_lock_speed = 50;
    double restricted_lock = 7.5;  // degrees

    int arcade = setup_yes;
    int front_brake = brake_antilock;
    int rear_brake = brake_normal;
    int stop_wheelies = stop_wheelies_yes;
    int auto_shift = setup_yes;
    int auto_dab = setup_yes;
    int auto_align = setup_yes;
    int sticky_dab = setup_no;
    int reverse_steering = setup_yes;
    int lean_indicator = setup_yes;

    double auto_clutch_rpms = 5000;
    double brake_torque = 500;
    double rear_brake_torque = 250;
    double max_dab_speed = 60;  // mph
    double front_sprocket_adjustment = 0;
    double rear_sprocket_adjustment = 0;
    double fork_compression_adjustment = 50;
    double fork_slow_compression_adjustment = 50;
    double fork_rebound_adjustment = 50;
    double fork_slow_rebound_adjustment = 50;
    double fork_spring_rate_adjustment = 50;
    double fork_preload_adjustment = 50;
    double fork_oil_level_adjustment = 50;
    double shock_compression_adjustment = 75;
    double shock_slow_compression_adjustment = 50;
    double shock_rebound_adjustment = 75;
    double shock_slow_rebound_adjustment = 50;
    double shock_spring_rate_adjustment = 50;
    double shock_preload_adjustment = 50;
    double rider_yspring = 50;
    double rider_ydamping = 50;
    double rider_zspring = 50;
    double rider_zdamping = 50;
    double rider_mass_distribution = 0.33;
};

// Sets the fifteen assist values that follow "stability" from the stability preset
// table, for the given stability (0 to 100).
void setup_apply_stability_preset(BikeSetup& setup, double stability);

// The bike catalogue's names, in catalogue order (for the "Bike" choice).
int bike_model_count();
const char* bike_model_name(int index);

// ---- Applying a setup to a bike --------------------------------------------------
// Each value is converted into the bike's physical value and clamped to the model's
// range; a value outside the range widened by one eighth of its width on each side
// raises the world's out-of-range flag. A value that is not a finite number is
// refused: the bike keeps what it had, the flag is raised and the log says so.

struct Bike;

// The numeric adjustments, in the order a whole setup is applied.
enum SetupValue {
    setup_leveling,
    setup_roll_damping,
    setup_roll_limit_angle,  // degrees in, radians on the bike
    setup_roll_limit_factor,
    setup_steering_damping,
    setup_steering_strength,
    setup_max_steering_force,
    setup_direct_steering,
    setup_slow_damping_speed,
    setup_slow_damping_factor,
    setup_land_damping_falloff,
    setup_land_damping_factor,
    setup_full_lock_speed,
    setup_restricted_lock_speed,
    setup_restricted_lock,  // degrees in, radians on the bike
    setup_auto_clutch_rpms,
    setup_brake_torque,
    setup_rear_brake_torque,
    setup_max_dab_speed,  // mph in, feet per second on the bike
    setup_front_sprocket,
    setup_rear_sprocket,
    setup_fork_compression,
    setup_fork_slow_compression,
    setup_fork_rebound,
    setup_fork_slow_rebound,
    setup_fork_spring_rate,
    setup_fork_preload,
    setup_fork_oil_level,
    setup_shock_compression,
    setup_shock_slow_compression,
    setup_shock_rebound,
    setup_shock_slow_rebound,
    setup_shock_spring_rate,
    setup_shock_preload,
    setup_rider_yspring,
    setup_rider_ydamping,
    setup_rider_zspring,
    setup_rider_zdamping,
    setup_rider_mass_distribution,
    setup_value_count
};

// The option flags (choice indices as in the configuration's choice lists).
enum SetupChoice {
    setup_arcade,
    setup_front_brake,
    setup_rear_brake,
    setup_stop_wheelies,
    setup_auto_shift,
    setup_auto_dab,
    setup_auto_align,
    setup_sticky_dab,
    setup_reverse_steering,
    setup_choice_count
};

// The setup key of a value ("fork_spring_rate_adjustment", ...).
const char* setup_value_key(SetupValue which);
const char* setup_choice_key(SetupChoice which);
// One setter per value: converts, clamps, flags; returns the value now on the bike.
double setup_set_value(Bike* bike, SetupValue which, double menu_value);
// Sets an option flag; an index outside the choice list is refused with a log line.
bool setup_set_choice(Bike* bike, SetupChoice which, int index);
// The values a new bike starts with, before any setup is applied.
void bike_setup_defaults(Bike* bike);
// Speed of the frame (feet per second) above which a bike refuses setup changes.
constexpr double kSetupMaxSpeed = 0.125;
// Applies a whole setup in the fixed order, unless the frame moves faster than
// kSetupMaxSpeed: then nothing changes, and a second refusal within 10 seconds of
// the previous one (on the running clock `now`, in seconds) puts "Settings not
// applied.  Mechanic can't keep up error." on the message line. True when applied.
bool apply_bike_setup(Bike* bike, const BikeSetup& setup, double now);

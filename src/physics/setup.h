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

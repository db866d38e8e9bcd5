// The bike setup: the player's menu values (as stored in the configuration and setup
// files) that are converted into the bike's physical values when applied. Each value
// is one row below (key, label, default, menu range, conversion, clamp): the
// configuration builds its setup settings from the rows and the setters read them, so
// a value has one description. No rigid-body types here; the configuration reads it.
#pragma once

#include "base/base.h"

// Choice values are indices into the choice lists (the names are in kSetupChoices).
enum SetupNoYes { setup_no = 0, setup_yes = 1 };
enum SetupBrake { brake_normal = 0, brake_antilock = 1 };
enum SetupStopWheelies { stop_wheelies_no = 0, stop_wheelies_yes = 1, stop_wheelies_front_only = 2 };

// The numeric adjustments, in the order a whole setup applies them (and the setup
// block writes them); one row each in kSetupValues.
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

// The option flags, in the order the setup block writes them; one row each in
// kSetupChoices. A fixed underlying type, so that a bad index from a caller is a value
// the table check can refuse rather than undefined behaviour.
enum SetupChoice : int {
    setup_arcade,
    setup_front_brake,
    setup_rear_brake,
    setup_stop_wheelies,
    setup_auto_shift,
    setup_auto_dab,
    setup_auto_align,
    setup_sticky_dab,
    setup_reverse_steering,
    setup_lean_indicator,  // the head-up display's; the bike keeps nothing of it
    setup_choice_count
};

// The player's bike setup. Every number and choice starts at its row's default
// (kSetupStability, kSetupValues, kSetupChoices), the texts at the stock rider's.
struct BikeSetup {
    char bike[32] = "450sxf(2017)";  // bike model name (the catalogue)
    char name[64] = "Joe Motocross";
    char number[4] = "999";
    char rider_texture[64] = "";
    char head_texture[64] = "";
    char bike_texture[64] = "";
    char wheel_texture[64] = "";

    // Assists (the "Stability" preset derives the fifteen after it).
    double stability;
    double leveling;
    double roll_damping;
    double roll_limit_angle;  // degrees
    double roll_limit_factor;
    double steering_damping;
    double steering_strength;
    double max_steering_force;
    double direct_steering;
    double slow_damping_speed;
    double slow_damping_factor;
    double land_damping_falloff;
    double land_damping_factor;
    double full_lock_speed;
    double restricted_lock_speed;
    double restricted_lock;  // degrees

    int arcade;
    int front_brake;
    int rear_brake;
    int stop_wheelies;
    int auto_shift;
    int auto_dab;
    int auto_align;
    int sticky_dab;
    int reverse_steering;
    int lean_indicator;

    double auto_clutch_rpms;
    double brake_torque;
    double rear_brake_torque;
    double max_dab_speed;  // mph
    double front_sprocket_adjustment;
    double rear_sprocket_adjustment;
    double fork_compression_adjustment;
    double fork_slow_compression_adjustment;
    double fork_rebound_adjustment;
    double fork_slow_rebound_adjustment;
    double fork_spring_rate_adjustment;
    double fork_preload_adjustment;
    double fork_oil_level_adjustment;
    double shock_compression_adjustment;
    double shock_slow_compression_adjustment;
    double shock_rebound_adjustment;
    double shock_slow_rebound_adjustment;
    double shock_spring_rate_adjustment;
    double shock_preload_adjustment;
    double rider_yspring;
    double rider_ydamping;
    double rider_zspring;
    double rider_zdamping;
    double rider_mass_distribution;

    constexpr BikeSetup();
};

// ---- The setup rows --------------------------------------------------------------
// One row per setup value, read by the configuration (key, menu label, default, menu
// range and step: the file reader keeps a value within the menu range) and by the
// setters that put it on a bike (conversion, then the clamp to the model's range).
// The two ranges are different things: the menu's is what a player may choose, the
// clamp is what the bike accepts from any caller (a robot, the network, a test). Every
// menu range, converted, lies within its clamp.

// How a menu value becomes the bike's value.
enum class SetupConversion {
    plain,              // as is
    degrees,            // degrees to radians
    mph,                // miles per hour to feet per second
    high_speed_factor,  // 2^(v * 0.04 - 2): factor 0.25 .. 4 on a damping base
    low_speed_factor,   // v * 0.02 - 1: factor -1 .. 1 on a damping base
    unit,               // v * 0.01: a position 0 .. 1 within a range
};

// Slope and offset of the conversions: the high-speed factor doubles every 25 menu
// steps and is 1 at 50; the low-speed factor and the unit position span the menu's
// 0 .. 100.
constexpr double kHighSpeedOctavesPerStep = 0.04;
constexpr double kHighSpeedOctavesBelowOne = 2;  // at 0 the factor is 2^-2
constexpr double kLowSpeedPerStep = 0.02;
constexpr double kUnitPerStep = 0.01;

struct SetupNumberRow {
    const char* key;    // in the configuration and setup files
    const char* label;  // in the menus
    double def;
    double menu_min, menu_max, menu_step;
    SetupConversion conversion;
    double lo, hi;  // clamp of the converted value; one eighth of the width beyond
                    // either end raises the out-of-range flag
    double BikeSetup::*field;
};

struct SetupChoiceRow {
    const char* key;
    const char* label;
    const char* const* names;  // the file stores the name
    int count;
    int def;
    int BikeSetup::*field;
};

inline constexpr const char* kSetupNoYesNames[] = {"No", "Yes"};
inline constexpr const char* kSetupBrakeNames[] = {"Normal", "Antilock"};
inline constexpr const char* kSetupStopWheeliesNames[] = {"No", "Yes", "Front Only"};

// "Stability" is never put on a bike: changing it derives the fifteen assists from the
// preset table (setup_apply_stability_preset), which reads its range.
inline constexpr SetupNumberRow kSetupStability = {
    "stability", "Stability", 100, 0, 100, 1, SetupConversion::plain, 0, 100, &BikeSetup::stability};

inline constexpr SetupNumberRow kSetupValues[setup_value_count] = {
    {"leveling", "Leveling", 20, 0, 100, 1, SetupConversion::plain, 0, 100, &BikeSetup::leveling},
    {"roll_damping", "Roll Damping", 60, 0, 100, 1, SetupConversion::plain, 0, 100, &BikeSetup::roll_damping},
    {"roll_limit_angle", "Roll Limit Angle", 45, 0, 180, 1, SetupConversion::degrees, 0, kPi,
     &BikeSetup::roll_limit_angle},
    {"roll_limit_factor", "Roll Limit Factor", 10, 0, 64, 1, SetupConversion::plain, 0, 64,
     &BikeSetup::roll_limit_factor},
    {"steering_damping", "Steering Damping", 45, 0, 100, 1, SetupConversion::plain, 0, 100,
     &BikeSetup::steering_damping},
    {"steering_strength", "Steering Strength", 75, 0, 100, 1, SetupConversion::plain, 0, 100,
     &BikeSetup::steering_strength},
    {"max_steering_force", "Max Steering Force", 400, 0, 1000, 5, SetupConversion::plain, 0, 1000,
     &BikeSetup::max_steering_force},
    {"direct_steering", "Direct Steering", 1, 0, 1, 0.125, SetupConversion::plain, 0, 1,
     &BikeSetup::direct_steering},
    {"slow_damping_speed", "Slow Damping Speed", 40, 0, 100, 1, SetupConversion::plain, 0, 100,
     &BikeSetup::slow_damping_speed},
    {"slow_damping_factor", "Slow Damping Factor", 2, 1, 10, 0.25, SetupConversion::plain, 1, 10,
     &BikeSetup::slow_damping_factor},
    {"land_damping_falloff", "Landing Damping Falloff", 0.25, 0, 0.5, 0.0625, SetupConversion::plain, 0, 0.5,
     &BikeSetup::land_damping_falloff},
    {"land_damping_factor", "Landing Damping Factor", 2, 1, 3, 0.25, SetupConversion::plain, 1, 3,
     &BikeSetup::land_damping_factor},
    {"full_lock_speed", "Full Lock Speed", 10, 1, 100, 1, SetupConversion::plain, 1, 100,
     &BikeSetup::full_lock_speed},
    {"restricted_lock_speed", "Restricted Lock Speed", 50, 1, 100, 1, SetupConversion::plain, 1, 100,
     &BikeSetup::restricted_lock_speed},
    {"restricted_lock", "Restricted Lock Angle", 7.5, 0, 45, 0.125, SetupConversion::degrees, 0, kPi / 4,
     &BikeSetup::restricted_lock},
    {"auto_clutch_rpms", "Auto Clutch RPMs", 5000, 0, 5000, 100, SetupConversion::plain, 0, 5000,
     &BikeSetup::auto_clutch_rpms},
    {"brake_torque", "Braking Torque (Front)", 500, 0, 500, 10, SetupConversion::plain, 0, 500,
     &BikeSetup::brake_torque},
    {"rear_brake_torque", "Braking Torque (Rear)", 250, 0, 500, 10, SetupConversion::plain, 0, 500,
     &BikeSetup::rear_brake_torque},
    // The menu offers 5 .. 60 mph (7.33 .. 88 ft/s); the bike takes 7 .. 100 ft/s, so
    // a robot or a server may ask for up to about 68 mph.
    {"max_dab_speed", "Max Dab Speed (MPH)", 60, 5, 60, 1, SetupConversion::mph, 7, 100,
     &BikeSetup::max_dab_speed},
    {"front_sprocket_adjustment", "Countershaft Sprocket", 0, -2, 2, 1, SetupConversion::plain, -2, 2,
     &BikeSetup::front_sprocket_adjustment},
    {"rear_sprocket_adjustment", "Rear Sprocket", 0, -2, 2, 1, SetupConversion::plain, -2, 2,
     &BikeSetup::rear_sprocket_adjustment},
    {"fork_compression_adjustment", "Fork High Speed Compression Damping", 50, 0, 100, 1,
     SetupConversion::high_speed_factor, 0.25, 4, &BikeSetup::fork_compression_adjustment},
    {"fork_slow_compression_adjustment", "Fork Low Speed Compression Damping", 50, 0, 100, 1,
     SetupConversion::low_speed_factor, -1, 1, &BikeSetup::fork_slow_compression_adjustment},
    {"fork_rebound_adjustment", "Fork High Speed Rebound Damping", 50, 0, 100, 1,
     SetupConversion::high_speed_factor, 0.25, 4, &BikeSetup::fork_rebound_adjustment},
    {"fork_slow_rebound_adjustment", "Fork Low Speed Rebound Damping", 50, 0, 100, 1,
     SetupConversion::low_speed_factor, -1, 1, &BikeSetup::fork_slow_rebound_adjustment},
    {"fork_spring_rate_adjustment", "Fork Spring Rate", 50, 0, 100, 1, SetupConversion::unit, 0, 1,
     &BikeSetup::fork_spring_rate_adjustment},
    {"fork_preload_adjustment", "Fork Preload", 50, 0, 100, 1, SetupConversion::unit, 0, 1,
     &BikeSetup::fork_preload_adjustment},
    {"fork_oil_level_adjustment", "Fork Oil Level", 50, 0, 100, 1, SetupConversion::unit, 0, 1,
     &BikeSetup::fork_oil_level_adjustment},
    {"shock_compression_adjustment", "Shock High Speed Compression Damping", 75, 0, 100, 1,
     SetupConversion::high_speed_factor, 0.25, 4, &BikeSetup::shock_compression_adjustment},
    {"shock_slow_compression_adjustment", "Shock Low Speed Compression Damping", 50, 0, 100, 1,
     SetupConversion::low_speed_factor, -1, 1, &BikeSetup::shock_slow_compression_adjustment},
    {"shock_rebound_adjustment", "Shock High Speed Rebound Damping", 75, 0, 100, 1,
     SetupConversion::high_speed_factor, 0.25, 4, &BikeSetup::shock_rebound_adjustment},
    {"shock_slow_rebound_adjustment", "Shock Low Speed Rebound Damping", 50, 0, 100, 1,
     SetupConversion::low_speed_factor, -1, 1, &BikeSetup::shock_slow_rebound_adjustment},
    {"shock_spring_rate_adjustment", "Shock Spring Rate", 50, 0, 100, 1, SetupConversion::unit, 0, 1,
     &BikeSetup::shock_spring_rate_adjustment},
    {"shock_preload_adjustment", "Shock Preload", 50, 0, 100, 1, SetupConversion::unit, 0, 1,
     &BikeSetup::shock_preload_adjustment},
    {"rider_yspring", "Rider Vertical Spring", 50, 0, 100, 1, SetupConversion::unit, 0, 1,
     &BikeSetup::rider_yspring},
    {"rider_ydamping", "Rider Vertical Damping", 50, 0, 100, 1, SetupConversion::unit, 0, 1,
     &BikeSetup::rider_ydamping},
    {"rider_zspring", "Rider Forward Spring", 50, 0, 100, 1, SetupConversion::unit, 0, 1,
     &BikeSetup::rider_zspring},
    {"rider_zdamping", "Rider Forward Damping", 50, 0, 100, 1, SetupConversion::unit, 0, 1,
     &BikeSetup::rider_zdamping},
    {"rider_mass_distribution", "Rider Mass Distribution", 0.33, 0.33, 0.5, 0.01, SetupConversion::plain, 0.33,
     0.5, &BikeSetup::rider_mass_distribution},
};

inline constexpr SetupChoiceRow kSetupChoices[setup_choice_count] = {
    {"arcade", "Arcade Physics", kSetupNoYesNames, 2, setup_yes, &BikeSetup::arcade},
    {"front_brake", "Front Brake", kSetupBrakeNames, 2, brake_antilock, &BikeSetup::front_brake},
    {"rear_brake", "Rear Brake", kSetupBrakeNames, 2, brake_normal, &BikeSetup::rear_brake},
    {"stop_wheelies", "Stop Wheelies", kSetupStopWheeliesNames, 3, stop_wheelies_yes, &BikeSetup::stop_wheelies},
    {"auto_shift", "Automatic Shifting", kSetupNoYesNames, 2, setup_yes, &BikeSetup::auto_shift},
    {"auto_dab", "Dab When Stopped", kSetupNoYesNames, 2, setup_yes, &BikeSetup::auto_dab},
    {"auto_align", "Realign After Fall", kSetupNoYesNames, 2, setup_yes, &BikeSetup::auto_align},
    {"sticky_dab", "Sticky Sit/Dab", kSetupNoYesNames, 2, setup_no, &BikeSetup::sticky_dab},
    {"reverse_steering", "Reversed Steering", kSetupNoYesNames, 2, setup_yes, &BikeSetup::reverse_steering},
    {"lean_indicator", "Lean Indicator", kSetupNoYesNames, 2, setup_yes, &BikeSetup::lean_indicator},
};

constexpr BikeSetup::BikeSetup() {
    this->*kSetupStability.field = kSetupStability.def;
    for (const SetupNumberRow& row : kSetupValues) this->*row.field = row.def;
    for (const SetupChoiceRow& row : kSetupChoices) this->*row.field = row.def;
}

// The setup a new player starts with: the configuration's defaults.
inline constexpr BikeSetup kStockSetup{};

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
[[nodiscard]] bool apply_bike_setup(Bike* bike, const BikeSetup& setup, double now);

/*
 * Turns menu settings into the values a bike's physics reads, and applies whole saved setups.
 * setup_set_value converts a menu number by its row's conversion and clamps it to the row's range.
 * store then places it in the bike's tuning or assists through value_slot and physical_value, and
 * recomputes the final drive ratio after a sprocket change. setup_set_choice maps a choice index
 * onto tuning or assist flags. bike_setup_defaults rebuilds both structures from the model, and
 * apply_bike_setup feeds a saved setup through the two setters unless the bike is moving faster
 * than kSetupMaxSpeed. Bad input sets the world's setup_out_of_range flag and logs; it does not
 * stop the call.
 */
#include <cmath>
#include <cstring>

#include "physics/bike.h"
#include "physics/setup.h"
#include "physics/tuning.h"

namespace {
// A sprocket never has fewer teeth than this, whatever the adjustment.
constexpr int kMinSprocketTeeth = 3;
// A new bike's shock runs its high-speed damping at twice the model's base (the menu's 75).
constexpr double kCreationShockHighSpeedFactor = 2.0;
// A refusal within this many seconds of the previous one tells the player why.
constexpr double kRefusalMessageWindow = 10;

// The bike's value for menu value v, before the clamp.
double convert(SetupConversion conv, double v) {
    // A conversion with no case of its own, such as plain, falls out of the switch and returns v
    // unchanged.
    switch (conv) {
    case SetupConversion::degrees: return v * kDegrees;
    case SetupConversion::mph: return v * kFeetPerSecondPerMph;
    case SetupConversion::high_speed_factor:
        // A power of two, so equal menu steps scale damping by equal ratios; the factor is exactly
        // 1 where v * kHighSpeedOctavesPerStep equals kHighSpeedOctavesBelowOne.
        return std::exp2(v * kHighSpeedOctavesPerStep - kHighSpeedOctavesBelowOne);
    // Linear with an offset: a menu value of 0 gives -1, and each step adds kLowSpeedPerStep.
    case SetupConversion::low_speed_factor: return v * kLowSpeedPerStep - 1;
    case SetupConversion::unit: return v * kUnitPerStep;
    case SetupConversion::plain: break;
    }
    return v;
}

// Widens b before subtracting so the difference is taken in double; s = 0 gives a and s = 1 gives
// b, so a = 10, b = 20, s = 0.5 gives 15. s is not clamped here, so callers pass values that are
// already clamped.
double lerp(float a, float b, double s) { return a + s * (static_cast<double>(b) - a); }

double final_ratio(double front, double rear) {
    // Rear teeth over front teeth, each floored to a whole tooth and raised to at least
    // kMinSprocketTeeth, so the divisor is never zero. For example, front 13.7 and rear 48 give 48
    // / 13 ≈ 3.69, and a front of 1 counts as 3.
    return std::fmax(std::floor(rear), kMinSprocketTeeth) / std::fmax(std::floor(front), kMinSprocketTeeth);
}

// Where the bike keeps each value (null for none).
double* value_slot(Bike* bike, SetupValue which) {
    BikeTuning& t = bike->tuning;
    AssistSettings& a = bike->assists;
    // Choice settings have no slot here, and setup_value_count or any unlisted value yields null.
    // store then keeps nothing and current reports 0.
    switch (which) {
    // Assist values point into bike->assists and drivetrain, brake, suspension and rider values
    // into bike->tuning, though max_dab_speed is an assist.
    case setup_leveling: return &a.leveling;
    case setup_roll_damping: return &a.roll_damping;
    case setup_roll_limit_angle: return &a.roll_limit_angle;
    case setup_roll_limit_factor: return &a.roll_limit_factor;
    case setup_steering_damping: return &a.steering_damping;
    case setup_steering_strength: return &a.steering_strength;
    case setup_max_steering_force: return &a.max_steering_force;
    case setup_direct_steering: return &a.direct_steering;
    case setup_slow_damping_speed: return &a.slow_damping_speed;
    case setup_slow_damping_factor: return &a.slow_damping_factor;
    case setup_land_damping_falloff: return &a.land_damping_falloff;
    case setup_land_damping_factor: return &a.land_damping_factor;
    case setup_full_lock_speed: return &a.full_lock_speed;
    case setup_restricted_lock_speed: return &a.restricted_lock_speed;
    case setup_restricted_lock: return &a.restricted_lock;
    case setup_auto_clutch_rpms: return &t.auto_clutch_rpm;
    case setup_brake_torque: return &t.front_brake_torque;
    case setup_rear_brake_torque: return &t.rear_brake_torque;
    case setup_max_dab_speed: return &a.max_dab_speed;
    case setup_front_sprocket: return &t.front_sprocket;
    case setup_rear_sprocket: return &t.rear_sprocket;
    case setup_fork_compression: return &t.fork_hs_compression;
    case setup_fork_slow_compression: return &t.fork_ls_compression;
    case setup_fork_rebound: return &t.fork_hs_rebound;
    case setup_fork_slow_rebound: return &t.fork_ls_rebound;
    case setup_fork_spring_rate: return &t.fork_spring_rate;
    case setup_fork_preload: return &t.fork_preload;
    // The menu's oil level is kept as fork_air_length; physical_value places it between the
    // model's min-oil and max-oil air lengths.
    case setup_fork_oil_level: return &t.fork_air_length;
    case setup_shock_compression: return &t.shock_hs_compression;
    case setup_shock_slow_compression: return &t.shock_ls_compression;
    case setup_shock_rebound: return &t.shock_hs_rebound;
    case setup_shock_slow_rebound: return &t.shock_ls_rebound;
    case setup_shock_spring_rate: return &t.shock_spring_rate;
    case setup_shock_preload: return &t.shock_preload;
    case setup_rider_yspring: return &t.rider_yspring;
    case setup_rider_ydamping: return &t.rider_ydamping;
    case setup_rider_zspring: return &t.rider_zspring;
    case setup_rider_zdamping: return &t.rider_zdamping;
    case setup_rider_mass_distribution: return &t.rider_mass_distribution;
    case setup_value_count: break;
    }
    return nullptr;
}

// The physical value the bike keeps for the converted-and-clamped setting x: sprocket
// adjustments add to the stock teeth, damping factors scale the model's bases, spring
// and preload settings pick within the model's range; the rest are kept as they are.
double physical_value(const BikeModel& m, SetupValue which, double x) {
    switch (which) {
    // x is an adjustment in teeth added to the model's stock count, so stock 14 with x = -1 stores
    // 13. Fractions are kept here and only final_ratio floors them.
    case setup_front_sprocket: return m.front_sprocket + x;
    case setup_rear_sprocket: return m.rear_sprocket + x;
    // Damping settings multiply the model's base: x = 1 keeps the base, and x = 2 doubles it.
    case setup_fork_compression: return x * m.fork_hs_compression;
    case setup_fork_slow_compression: return x * m.fork_ls_compression;
    case setup_fork_rebound: return x * m.fork_hs_rebound;
    case setup_fork_slow_rebound: return x * m.fork_ls_rebound;
    // Spring, preload and oil settings pick a point between the model's two ends: x = 0 gives the
    // first end and x = 1 the second.
    case setup_fork_spring_rate: return lerp(m.fork_spring_soft, m.fork_spring_stiff, x);
    case setup_fork_preload: return lerp(m.fork_preload_min, m.fork_preload_max, x);
    case setup_fork_oil_level: return lerp(m.fork_air_min_oil, m.fork_air_max_oil, x);
    case setup_shock_compression: return x * m.shock_hs_compression;
    case setup_shock_slow_compression: return x * m.shock_ls_compression;
    case setup_shock_rebound: return x * m.shock_hs_rebound;
    case setup_shock_slow_rebound: return x * m.shock_ls_rebound;
    case setup_shock_spring_rate: return lerp(m.shock_spring_soft, m.shock_spring_stiff, x);
    case setup_shock_preload: return lerp(m.shock_preload_min, m.shock_preload_max, x);
    // Assists, brake torques, clutch rpm and rider spring, damping and mass values are stored as
    // clamped.
    default: return x;
    }
}

// Stores converted-and-clamped x on the bike; returns the value as the bike now holds it.
double store(Bike* bike, SetupValue which, double x) {
    double* slot = value_slot(bike, which);
    // With no slot nothing is written, and the clamped value is handed back as if stored.
    if (!slot) return x;
    *slot = physical_value(bike->model, which, x);
    BikeTuning& t = bike->tuning;
    // The ratio is rebuilt from both current sprocket values after either one changes, so the
    // order in which front and rear are set does not affect the final ratio.
    if (which == setup_front_sprocket || which == setup_rear_sprocket)
        t.final_ratio = final_ratio(t.front_sprocket, t.rear_sprocket);
    // Besides storing the value, the bike function is called with the same clamped x.
    if (which == setup_rider_mass_distribution) bike_set_rider_mass_distribution(bike, x);
    // Returns the physical value, not the menu value; a sprocket call returns teeth, not the
    // adjustment.
    return *slot;
}

// What the bike holds now for a value (for the refusal message).
double current(Bike* bike, SetupValue which) {
    const double* slot = value_slot(bike, which);
    return slot ? *slot : 0;
}

}  // namespace

const char* setup_value_key(SetupValue which) {
    // The assertion is followed by a real guard, so an index outside the table still returns an
    // empty key rather than reading past kSetupValues.
    DV_ASSERT(which >= 0 && which < setup_value_count);
    if (which < 0 || which >= setup_value_count) return "";
    return kSetupValues[which].key;
}

const char* setup_choice_key(SetupChoice which) {
    DV_ASSERT(which >= 0 && which < setup_choice_count);
    if (which < 0 || which >= setup_choice_count) return "";
    return kSetupChoices[which].key;
}

// Returns the value as the bike now holds it, so the caller sees the effect of clamping and
// conversion.
double setup_set_value(Bike* bike, SetupValue which, double menu_value) {
    DV_ASSERT(which >= 0 && which < setup_value_count);
    if (which < 0 || which >= setup_value_count) return 0;
    PhysicsWorld* w = bike->world;
    const SetupNumberRow& r = kSetupValues[which];
    double x = convert(r.conversion, menu_value);
    // isfinite rejects NaN and both infinities, including an infinity that exp2 produces from a
    // huge menu value. The bike keeps its current value, and that value is returned.
    if (!std::isfinite(x)) {
        // Never let a non-number reach the bodies or the force models.
        w->setup_out_of_range = true;
        double kept = current(bike, which);
        physics_log(&w->out, "setup: %s is not a number (%g); kept %g\n", r.key, menu_value,
                    kept);
        return kept;
    }
    // A value within an eighth of the range outside it is clamped silently, and a value further
    // out is also flagged and logged. With lo 0 and hi 80 the margin is 10, so 85 is clamped
    // quietly to 80 and 95 is logged and clamped to 80. The check uses converted units, but the
    // log prints the menu value.
    double margin = (r.hi - r.lo) / 8;
    if (x < r.lo - margin || x > r.hi + margin) {
        w->setup_out_of_range = true;
        physics_log(&w->out, "setup: %s %g is out of range; clamped\n", r.key, menu_value);
    }
    // The clamp applies whether or not the value was logged.
    if (x < r.lo) x = r.lo;
    if (x > r.hi) x = r.hi;
    return store(bike, which, x);
}

bool setup_set_choice(Bike* bike, SetupChoice which, int index) {
    DV_ASSERT(which >= 0 && which < setup_choice_count);
    if (which < 0 || which >= setup_choice_count) return false;
    PhysicsWorld* w = bike->world;
    const SetupChoiceRow& r = kSetupChoices[which];
    // An index outside the row's count changes nothing, sets the flag and returns false.
    if (index < 0 || index >= r.count) {
        w->setup_out_of_range = true;
        physics_log(&w->out, "setup: %s choice %d does not exist; kept\n", r.key, index);
        return false;
    }
    BikeTuning& t = bike->tuning;
    AssistSettings& a = bike->assists;
    // Index 0 means off for every on/off choice, and any other valid index means on.
    bool on = index != 0;
    switch (which) {
    // When the world disallows arcade, a request for it stores false, yet the call still returns
    // true.
    case setup_arcade: a.arcade = on && !w->arcade_disallowed; break;
    // Only the brake_antilock index turns antilock on, and every other valid index turns it off.
    case setup_front_brake: t.front_antilock = index == brake_antilock; break;
    case setup_rear_brake: t.rear_antilock = index == brake_antilock; break;
    // Three cases: yes sets both the cut and the front release, no clears both, and any other
    // valid index keeps only the front release.
    case setup_stop_wheelies:
        t.stop_wheelies_cut = index == stop_wheelies_yes;
        t.stop_wheelies_front_release = index != stop_wheelies_no;
        break;
    case setup_auto_shift: t.auto_shift = on; break;
    case setup_auto_dab: a.auto_dab = on; break;
    case setup_auto_align: a.auto_align = on; break;
    // The player's input handling reads these two from the setup, and the head-up
    // display the lean indicator: none of them is the bike's.
    case setup_sticky_dab:
    case setup_reverse_steering:
    case setup_lean_indicator: break;
    case setup_choice_count: break;
    }
    return true;
}

// Value-initialises both structures and then fills them from bike->model, so the model must be set
// first. Springs and preload start at the model's midpoint, sprockets at stock, and most
// slow-speed damping at 0, except shock slow rebound, which starts at the model's base.
void bike_setup_defaults(Bike* bike) {
    const BikeModel& m = bike->model;
    BikeTuning& t = bike->tuning;
    t = BikeTuning{};
    t.front_sprocket = m.front_sprocket;
    t.rear_sprocket = m.rear_sprocket;
    t.final_ratio = final_ratio(t.front_sprocket, t.rear_sprocket);
    t.fork_hs_compression = m.fork_hs_compression;
    t.fork_ls_compression = 0;
    t.fork_hs_rebound = m.fork_hs_rebound;
    t.fork_ls_rebound = 0;
    t.fork_spring_rate = lerp(m.fork_spring_soft, m.fork_spring_stiff, 0.5);
    t.fork_preload = lerp(m.fork_preload_min, m.fork_preload_max, 0.5);
    // Oil level starts at the min-oil end of the fork's range.
    t.fork_air_length = m.fork_air_min_oil;
    t.shock_hs_compression = kCreationShockHighSpeedFactor * m.shock_hs_compression;
    t.shock_ls_compression = 0;
    t.shock_hs_rebound = kCreationShockHighSpeedFactor * m.shock_hs_rebound;
    t.shock_ls_rebound = m.shock_ls_rebound;
    t.shock_spring_rate = lerp(m.shock_spring_soft, m.shock_spring_stiff, 0.5);
    t.shock_preload = lerp(m.shock_preload_min, m.shock_preload_max, 0.5);
    t.front_brake_torque = 250;
    t.rear_brake_torque = 250;
    t.auto_clutch_rpm = 5000;
    t.rider_yspring = 0.5;
    t.rider_ydamping = 0.75;
    t.rider_zspring = 0.5;
    t.rider_zdamping = 0.75;
    t.rider_mass_distribution = kCreationRiderMassShare;
    t.front_antilock = true;
    t.rear_antilock = false;
    t.stop_wheelies_cut = false;
    t.stop_wheelies_front_release = true;
    t.auto_shift = false;

    AssistSettings& a = bike->assists;
    a = AssistSettings{};
    a.roll_damping = 60;
    a.leveling = 20;
    a.roll_limit_factor = 10;
    // 45 degrees expressed in radians.
    a.roll_limit_angle = kPi / 4;
    a.steering_damping = 45;
    a.steering_strength = 75;
    a.max_steering_force = 400;
    a.direct_steering = 1;
    a.slow_damping_speed = 0;
    a.slow_damping_factor = 1;
    a.land_damping_falloff = 0.25;
    a.land_damping_factor = 2;
    a.max_dab_speed = 30;
    a.full_lock_speed = 10;
    a.restricted_lock_speed = 50;
    a.restricted_lock = 0.0872665;
    a.air_steering = true;
    a.auto_dab = false;
    a.auto_align = true;
    a.arcade = false;
}

// Above kSetupMaxSpeed nothing changes and false is returned. A message is shown only if the
// previous refusal was under kRefusalMessageWindow seconds earlier: refusals at 100 and 105 show
// it on the second, while refusals at 100 and 120 stay silent. last_setup_refusal moves on every
// refusal.
bool apply_bike_setup(Bike* bike, const BikeSetup& s, double now) {
    PhysicsWorld* w = bike->world;
    if (bike_frame_speed(bike) > kSetupMaxSpeed) {
        if (now - w->last_setup_refusal < kRefusalMessageWindow)
            physics_message(&w->out, "Settings not applied.  Mechanic can't keep up error.");
        w->last_setup_refusal = now;
        return false;
    }
    // The compare is bounded by the field's size, so an unterminated name is not read past. A
    // mismatch is only logged, and the setup is still applied and clamped to this model's ranges.
    if (std::strncmp(s.bike, bike->model.name, sizeof s.bike) != 0)
        physics_log(&w->out, "setup: made for '%.31s', applied to '%s' within its ranges\n",
                    s.bike, bike->model.name);

    // Each setter works on its own and their results are ignored, so clamped or refused values
    // only raise setup_out_of_range, and this function still returns true.
    setup_set_value(bike, setup_leveling, s.leveling);
    setup_set_value(bike, setup_roll_damping, s.roll_damping);
    setup_set_value(bike, setup_roll_limit_angle, s.roll_limit_angle);
    setup_set_value(bike, setup_roll_limit_factor, s.roll_limit_factor);
    setup_set_value(bike, setup_steering_damping, s.steering_damping);
    setup_set_value(bike, setup_steering_strength, s.steering_strength);
    setup_set_value(bike, setup_max_steering_force, s.max_steering_force);
    setup_set_choice(bike, setup_arcade, s.arcade);
    setup_set_choice(bike, setup_front_brake, s.front_brake);
    setup_set_choice(bike, setup_rear_brake, s.rear_brake);
    setup_set_choice(bike, setup_stop_wheelies, s.stop_wheelies);
    setup_set_choice(bike, setup_auto_shift, s.auto_shift);
    setup_set_choice(bike, setup_auto_dab, s.auto_dab);
    setup_set_choice(bike, setup_auto_align, s.auto_align);
    setup_set_value(bike, setup_direct_steering, s.direct_steering);
    setup_set_value(bike, setup_slow_damping_speed, s.slow_damping_speed);
    setup_set_value(bike, setup_slow_damping_factor, s.slow_damping_factor);
    setup_set_value(bike, setup_land_damping_falloff, s.land_damping_falloff);
    setup_set_value(bike, setup_land_damping_factor, s.land_damping_factor);
    setup_set_value(bike, setup_full_lock_speed, s.full_lock_speed);
    setup_set_value(bike, setup_restricted_lock_speed, s.restricted_lock_speed);
    setup_set_value(bike, setup_restricted_lock, s.restricted_lock);
    setup_set_value(bike, setup_auto_clutch_rpms, s.auto_clutch_rpms);
    setup_set_value(bike, setup_brake_torque, s.brake_torque);
    setup_set_value(bike, setup_rear_brake_torque, s.rear_brake_torque);
    setup_set_value(bike, setup_max_dab_speed, s.max_dab_speed);
    // After the rear call, final_ratio reflects both adjustments.
    setup_set_value(bike, setup_front_sprocket, s.front_sprocket_adjustment);
    setup_set_value(bike, setup_rear_sprocket, s.rear_sprocket_adjustment);
    setup_set_value(bike, setup_fork_compression, s.fork_compression_adjustment);
    setup_set_value(bike, setup_fork_slow_compression, s.fork_slow_compression_adjustment);
    setup_set_value(bike, setup_fork_rebound, s.fork_rebound_adjustment);
    setup_set_value(bike, setup_fork_slow_rebound, s.fork_slow_rebound_adjustment);
    setup_set_value(bike, setup_fork_spring_rate, s.fork_spring_rate_adjustment);
    setup_set_value(bike, setup_fork_preload, s.fork_preload_adjustment);
    setup_set_value(bike, setup_fork_oil_level, s.fork_oil_level_adjustment);
    setup_set_value(bike, setup_shock_compression, s.shock_compression_adjustment);
    setup_set_value(bike, setup_shock_slow_compression, s.shock_slow_compression_adjustment);
    setup_set_value(bike, setup_shock_rebound, s.shock_rebound_adjustment);
    setup_set_value(bike, setup_shock_slow_rebound, s.shock_slow_rebound_adjustment);
    setup_set_value(bike, setup_shock_spring_rate, s.shock_spring_rate_adjustment);
    setup_set_value(bike, setup_shock_preload, s.shock_preload_adjustment);
    setup_set_value(bike, setup_rider_yspring, s.rider_yspring);
    setup_set_value(bike, setup_rider_zspring, s.rider_zspring);
    setup_set_value(bike, setup_rider_ydamping, s.rider_ydamping);
    setup_set_value(bike, setup_rider_zdamping, s.rider_zdamping);
    // Goes through store's extra call to bike_set_rider_mass_distribution.
    setup_set_value(bike, setup_rider_mass_distribution, s.rider_mass_distribution);
    return true;
}

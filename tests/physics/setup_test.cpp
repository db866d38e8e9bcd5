// The bike setup: the stability preset, the creation values, each adjustment's
// conversion and clamp with the out-of-range flag, hostile values, and the rule that
// a moving bike refuses changes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bike_world.h"
#include "physics/physics.h"

namespace {


// One expected row of the stability preset: the level passed in, then the nine assist values that
// change with it, in the same order as the initializers below.
struct Preset {
    double stability;
    double roll_damping, roll_limit_angle, roll_limit_factor, steering_damping;
    double direct_steering, slow_damping_factor, land_falloff, land_factor, restricted_lock;
};

// The levels 0, 20, 50 and 100 pin table rows and the levels between them interpolate linearly: at
// 30, a third of the way from 20 to 50, roll_damping is 50 + (65 - 50) / 3 = 55 and
// restricted_lock is 15 + (7.5 - 15) / 3 = 12.5. Below 0 the level takes the 0 row, and above 100
// or NaN it takes the 100 row.
TEST(StabilityPreset, InterpolatesTheTableRows) {
    const Preset cases[] = {
        {0, 40, 90, 0, 45, 1, 1, 0, 1, 45},
        {20, 50, 45, 5, 45, 1, 1, 0.125, 1.5, 15},
        {30, 55, 45, 7.5, 45, 1, 1.25, 0.1875, 1.75, 12.5},
        {50, 65, 45, 21, 45, 1, 1.75, 0.25, 2, 7.5},
        {90, 77.5, 45, 32, 55, 0.5625, 2, 0.25, 2, 1.75},
        {100, 80, 45, 32, 60, 0.125, 2, 0.25, 2, 1},
        {-40, 40, 90, 0, 45, 1, 1, 0, 1, 45},
        {250, 80, 45, 32, 60, 0.125, 2, 0.25, 2, 1},
        {std::nan(""), 80, 45, 32, 60, 0.125, 2, 0.25, 2, 1},
    };
    // Each case gets a fresh BikeSetup, so nothing from an earlier level leaks into the values
    // checked here.
    for (const Preset& c : cases) {
        SCOPED_TRACE(c.stability);
        BikeSetup s;
        s.stability = c.stability;
        setup_apply_stability_preset(s, c.stability);
        EXPECT_DOUBLE_EQ(s.roll_damping, c.roll_damping);
        EXPECT_DOUBLE_EQ(s.roll_limit_angle, c.roll_limit_angle);
        EXPECT_DOUBLE_EQ(s.roll_limit_factor, c.roll_limit_factor);
        EXPECT_DOUBLE_EQ(s.steering_damping, c.steering_damping);
        EXPECT_DOUBLE_EQ(s.direct_steering, c.direct_steering);
        EXPECT_DOUBLE_EQ(s.slow_damping_factor, c.slow_damping_factor);
        EXPECT_DOUBLE_EQ(s.land_damping_falloff, c.land_falloff);
        EXPECT_DOUBLE_EQ(s.land_damping_factor, c.land_factor);
        EXPECT_DOUBLE_EQ(s.restricted_lock, c.restricted_lock);
        // The rows that never change.
        EXPECT_EQ(s.leveling, 20);
        EXPECT_EQ(s.steering_strength, 75);
        EXPECT_EQ(s.max_steering_force, 400);
        EXPECT_EQ(s.slow_damping_speed, 40);
        EXPECT_EQ(s.full_lock_speed, 10);
        EXPECT_EQ(s.restricted_lock_speed, 50);
    }
}

// The setup rows: one per value, each read by the configuration and the setters.
double converted(const SetupNumberRow& r, double v) {
    switch (r.conversion) {
    case SetupConversion::degrees: return v * kPi / 180;
    case SetupConversion::mph: return v * 1.4666667;
    case SetupConversion::high_speed_factor: return std::exp2(v * 0.04 - 2);
    case SetupConversion::low_speed_factor: return v * 0.02 - 1;
    case SetupConversion::unit: return v * 0.01;
    case SetupConversion::plain: break;
    }
    // plain, and any conversion the switch does not name, passes the number through unchanged.
    return v;
}

// Checks the stability row and every number row: a sane menu band, a default inside that band, and
// a clamp band [lo, hi] wide enough to hold both converted menu ends. The 1e-12 slack absorbs
// rounding in the conversion. Choice rows need a default index below count and a name for every
// index.
TEST(SetupRows, EveryMenuRangeFitsItsClampAndHoldsItsDefault) {
    std::vector<const SetupNumberRow*> rows = {&kSetupStability};
    for (const SetupNumberRow& r : kSetupValues) rows.push_back(&r);
    for (const SetupNumberRow* r : rows) {
        SCOPED_TRACE(r->key);
        EXPECT_LT(r->menu_min, r->menu_max);
        EXPECT_GT(r->menu_step, 0);
        EXPECT_GE(r->def, r->menu_min);
        EXPECT_LE(r->def, r->menu_max);
        EXPECT_LT(r->lo, r->hi);
        // Whatever the menu offers, the bike takes without clamping it.
        EXPECT_GE(converted(*r, r->menu_min), r->lo - 1e-12);
        EXPECT_LE(converted(*r, r->menu_max), r->hi + 1e-12);
        EXPECT_NE(r->label, nullptr);
    }
    for (const SetupChoiceRow& r : kSetupChoices) {
        SCOPED_TRACE(r.key);
        EXPECT_GE(r.def, 0);
        EXPECT_LT(r.def, r.count);
        for (int i = 0; i < r.count; ++i) EXPECT_NE(r.names[i], nullptr);
    }
}

// Each setter's key lookup must return the table entry at the same index, so the enums and the
// tables stay in one order. Then every key across stability, values and choices is compared
// pairwise for duplicates.
TEST(SetupRows, KeysAreUniqueAndNamedByTheirSetters) {
    std::vector<std::string> keys = {kSetupStability.key};
    for (int i = 0; i < setup_value_count; ++i) {
        EXPECT_STREQ(setup_value_key(static_cast<SetupValue>(i)), kSetupValues[i].key);
        keys.push_back(kSetupValues[i].key);
    }
    for (int i = 0; i < setup_choice_count; ++i) {
        EXPECT_STREQ(setup_choice_key(static_cast<SetupChoice>(i)), kSetupChoices[i].key);
        keys.push_back(kSetupChoices[i].key);
    }
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]);
}

// r.field is a pointer to a BikeSetup member, so one loop checks that a default-built setup
// already holds every row's default. The lines after spot-check members whose defaults are easy to
// misread.
TEST(SetupRows, ANewSetupHoldsEveryRowsDefault) {
    BikeSetup s;
    EXPECT_EQ(s.stability, kSetupStability.def);
    for (const SetupNumberRow& r : kSetupValues) EXPECT_EQ(s.*r.field, r.def) << r.key;
    for (const SetupChoiceRow& r : kSetupChoices) EXPECT_EQ(s.*r.field, r.def) << r.key;
    EXPECT_STREQ(s.bike, "450sxf(2017)");
    EXPECT_STREQ(s.name, "Joe Motocross");
    EXPECT_STREQ(s.number, "999");
    EXPECT_EQ(s.max_dab_speed, 60);
    EXPECT_EQ(s.shock_compression_adjustment, 75);
    EXPECT_EQ(s.rider_mass_distribution, 0.33);
    EXPECT_EQ(s.stop_wheelies, stop_wheelies_yes);
    EXPECT_EQ(s.sticky_dab, setup_no);
}

// Replaces the assert handler so a failed check only counts, and the key lookups below return
// instead of stopping the run.
int g_failed_checks = 0;
void count_check(const char*, const char*, int) { ++g_failed_checks; }

// Each out-of-range index, past the end and below zero, must trip exactly one check and return an
// empty key. The old handler goes back before the count is checked, so later failures report as
// usual.
TEST(SetupRows, AnIndexOutsideTheTablesIsAProgrammerError) {
    g_failed_checks = 0;
    DvAssertHandler old = dv_set_assert_handler(count_check);
    EXPECT_STREQ(setup_value_key(setup_value_count), "");
    EXPECT_STREQ(setup_choice_key(static_cast<SetupChoice>(-1)), "");
    dv_set_assert_handler(old);
    EXPECT_EQ(g_failed_checks, 2);
}

// Fixture adding a reader for the mass the physics body actually carries, which shows what the
// rider mass distribution did.
class Setup : public BikeWorldTest {
protected:
    double body_mass(const Bike* b, int body) {
        dMass m;
        dBodyGetMass(b->body[body], &m);
        return m.mass;
    }
};

// Without any setup applied, a new crf450 carries its creation values. The spring rates sit at the
// midpoint of the model's soft and stiff rates, the preloads at half, and the rider body at a
// third of the rider mass. None of this may raise the world's out-of-range flag.
TEST_F(Setup, ANewBikeStartsWithTheCreationValues) {
    Bike* b = make("crf450(2017)");
    const BikeModel& m = b->model;
    const BikeTuning& t = b->tuning;
    const AssistSettings& a = b->assists;
    EXPECT_DOUBLE_EQ(t.final_ratio, 49.0 / 13);
    EXPECT_DOUBLE_EQ(t.fork_hs_compression, 60);
    EXPECT_DOUBLE_EQ(t.fork_ls_compression, 0);
    EXPECT_DOUBLE_EQ(t.fork_hs_rebound, 32);
    EXPECT_DOUBLE_EQ(t.fork_ls_rebound, 0);
    EXPECT_NEAR(t.fork_spring_rate, (376.3 + 913.88) / 2, 1e-3);
    EXPECT_NEAR(t.fork_preload, 0.083333 / 2, 1e-6);
    EXPECT_NEAR(t.fork_air_length, 0.416667, 1e-6);
    EXPECT_DOUBLE_EQ(t.shock_hs_compression, 1600);
    EXPECT_DOUBLE_EQ(t.shock_ls_compression, 0);
    EXPECT_DOUBLE_EQ(t.shock_hs_rebound, 1300);
    EXPECT_DOUBLE_EQ(t.shock_ls_rebound, 150);
    EXPECT_NEAR(t.shock_spring_rate, (2486.29 + 5174.16) / 2, 1e-2);
    EXPECT_NEAR(t.shock_preload, 0.333333 / 2, 1e-6);
    EXPECT_EQ(t.rider_yspring, 0.5);
    EXPECT_EQ(t.rider_ydamping, 0.75);
    EXPECT_EQ(t.rider_zspring, 0.5);
    EXPECT_EQ(t.rider_zdamping, 0.75);
    EXPECT_EQ(t.front_brake_torque, 250);
    EXPECT_EQ(t.rear_brake_torque, 250);
    EXPECT_EQ(t.auto_clutch_rpm, 5000);
    EXPECT_TRUE(t.front_antilock);
    EXPECT_FALSE(t.rear_antilock);
    EXPECT_FALSE(t.stop_wheelies_cut);
    EXPECT_TRUE(t.stop_wheelies_front_release);
    EXPECT_FALSE(t.auto_shift);
    EXPECT_EQ(a.roll_damping, 60);
    EXPECT_EQ(a.leveling, 20);
    EXPECT_EQ(a.roll_limit_factor, 10);
    EXPECT_DOUBLE_EQ(a.roll_limit_angle, kPi / 4);
    EXPECT_EQ(a.steering_damping, 45);
    EXPECT_EQ(a.steering_strength, 75);
    EXPECT_EQ(a.max_steering_force, 400);
    EXPECT_EQ(a.direct_steering, 1);
    EXPECT_EQ(a.slow_damping_speed, 0);
    EXPECT_EQ(a.slow_damping_factor, 1);
    EXPECT_EQ(a.land_damping_falloff, 0.25);
    EXPECT_EQ(a.land_damping_factor, 2);
    EXPECT_EQ(a.max_dab_speed, 30);
    EXPECT_EQ(a.full_lock_speed, 10);
    EXPECT_EQ(a.restricted_lock_speed, 50);
    EXPECT_NEAR(a.restricted_lock, 5 * kPi / 180, 1e-7);
    EXPECT_TRUE(a.air_steering);
    EXPECT_FALSE(a.auto_dab);
    EXPECT_TRUE(a.auto_align);
    EXPECT_FALSE(a.arcade);
    EXPECT_NEAR(body_mass(b, body_rider), m.rider_mass / 3.0, 1e-9);
    EXPECT_FALSE(world->setup_out_of_range);
}

// Applying an untouched BikeSetup converts each menu default. The trailing comments show the
// conversion for the less obvious ones: fork compression 2^0 times 60, and the shock values 2^1
// times their base. The front brake becomes 500 where creation gave 250.
TEST_F(Setup, TheMenuDefaultsBecomeTheModelsValues) {
    Bike* b = make("crf450(2017)");
    const BikeModel& m = b->model;
    BikeSetup s;
    std::snprintf(s.bike, sizeof s.bike, "crf450(2017)");
    ASSERT_TRUE(apply_bike_setup(b, s, 0));
    const BikeTuning& t = b->tuning;
    const AssistSettings& a = b->assists;
    EXPECT_DOUBLE_EQ(t.fork_hs_compression, 60);      // 2^0
    EXPECT_DOUBLE_EQ(t.fork_ls_compression, 0);       // 50 * 0.02 - 1
    EXPECT_DOUBLE_EQ(t.shock_hs_compression, 1600);   // 2^1 x 800
    EXPECT_DOUBLE_EQ(t.shock_hs_rebound, 1300);       // 2^1 x 650
    EXPECT_NEAR(t.fork_air_length, (0.416667 + 0.25) / 2, 1e-6);
    EXPECT_NEAR(t.shock_preload, 0.333333 / 2, 1e-6);
    EXPECT_DOUBLE_EQ(t.front_brake_torque, 500);
    EXPECT_DOUBLE_EQ(t.rear_brake_torque, 250);
    EXPECT_NEAR(a.max_dab_speed, 60 * 1.4666667, 1e-9);
    EXPECT_DOUBLE_EQ(a.roll_limit_angle, kPi / 4);
    EXPECT_DOUBLE_EQ(a.restricted_lock, 7.5 * kPi / 180);
    EXPECT_EQ(a.slow_damping_speed, 40);
    EXPECT_EQ(t.rider_zdamping, 0.5);
    EXPECT_EQ(t.rider_mass_distribution, 0.33);
    EXPECT_TRUE(a.arcade);
    EXPECT_TRUE(t.front_antilock);
    EXPECT_TRUE(t.stop_wheelies_cut);
    EXPECT_TRUE(t.stop_wheelies_front_release);
    EXPECT_TRUE(t.auto_shift);
    EXPECT_TRUE(a.auto_dab);
    // The rider mass distribution moves mass between the frame and rider bodies.
    EXPECT_NEAR(body_mass(b, body_frame), m.frame_mass + 0.67 * m.rider_mass, 1e-9);
    EXPECT_NEAR(body_mass(b, body_rider), 0.33 * m.rider_mass, 1e-9);
    EXPECT_FALSE(world->setup_out_of_range);
    // The defaults convert inside their clamps, so nothing is logged.
    EXPECT_TRUE(lines.logs.empty());
}

// Sprocket adjustments are tooth offsets from the model's stock sprockets: rear -2 gives 46 and
// front +2 gives 15, so this yz125 starts at 48 and 13. The ratio must agree in the tuning and in
// the drivetrain spec.
TEST_F(Setup, SprocketsSetTheFinalRatio) {
    Bike* b = make("yz125");
    BikeSetup s;
    std::snprintf(s.bike, sizeof s.bike, "yz125");
    s.rear_sprocket_adjustment = -2;
    s.front_sprocket_adjustment = 2;
    ASSERT_TRUE(apply_bike_setup(b, s, 0));
    EXPECT_EQ(b->tuning.rear_sprocket, 46);
    EXPECT_EQ(b->tuning.front_sprocket, 15);
    EXPECT_DOUBLE_EQ(b->tuning.final_ratio, 46.0 / 15);
    EXPECT_DOUBLE_EQ(bike_drivetrain_spec(b).final_ratio, 46.0 / 15);
    // Half a tooth does not count.
    EXPECT_DOUBLE_EQ(setup_set_value(b, setup_rear_sprocket, 1.5), 49.5);
    EXPECT_DOUBLE_EQ(b->tuning.final_ratio, 49.0 / 15);
    EXPECT_FALSE(world->setup_out_of_range);
}

// One setter call: the menu number given, the value expected on the bike after conversion and
// clamp, and whether the world's out-of-range flag must rise.
struct ValueCase {
    SetupValue which;
    double menu;
    double want;  // on the bike
    bool flag;
};

// The flag band is wider than the clamp band. Just past the clamp the value is clamped silently;
// further out it is clamped and flagged. For the dab speed, menu 2 is 2.93 ft/s, below the clamp
// of 7, yet unflagged, while -4 is -5.87 ft/s and flagged. Fork compression -30 is a factor of
// 2^(-3.2) = 0.11, clamped up to 0.25 without the flag.
TEST_F(Setup, EachValueIsClampedAndFlaggedOutsideItsBand) {
    const ValueCase cases[] = {
        {setup_max_dab_speed, 5, 5 * 1.4666667, false},
        {setup_max_dab_speed, 2, 7, false},   // 2.93 ft/s is inside the band
        {setup_max_dab_speed, -4, 7, true},   // -5.87 ft/s is not
        {setup_max_dab_speed, 76, 100, false},
        {setup_max_dab_speed, 77, 100, true},
        {setup_fork_spring_rate, 150, 913.88f, true},
        {setup_fork_spring_rate, 112, 913.88f, false},
        {setup_fork_spring_rate, -12, 376.3f, false},
        {setup_fork_spring_rate, -13, 376.3f, true},
        {setup_fork_compression, 0, 0.25 * 60, false},
        {setup_fork_compression, 100, 4 * 60, false},
        {setup_fork_compression, -30, 0.25 * 60, false},  // factor 0.11, above -0.22
        {setup_fork_compression, 103, 4 * 60, false},      // factor 4.35, inside 4.47
        {setup_fork_compression, 105, 4 * 60, true},       // factor 4.59, outside
        {setup_fork_slow_rebound, 0, -30, false},
        {setup_fork_slow_rebound, 113, 30, true},
        {setup_shock_slow_rebound, 112, 150, false},
        {setup_roll_limit_angle, 200, kPi, false},
        {setup_roll_limit_angle, 210, kPi, true},
        {setup_restricted_lock, -5, 0, false},
        {setup_restricted_lock, -6, 0, true},
        {setup_brake_torque, 560, 500, false},
        {setup_brake_torque, 570, 500, true},
        {setup_auto_clutch_rpms, -600, 0, false},
        {setup_auto_clutch_rpms, -650, 0, true},
        {setup_rider_mass_distribution, 0.31, 0.33, false},
        {setup_rider_mass_distribution, 0.30, 0.33, true},
        {setup_land_damping_factor, 0.8, 1, false},
        {setup_land_damping_factor, 0.7, 1, true},
        {setup_full_lock_speed, -11, 1, false},
        {setup_full_lock_speed, -12, 1, true},
        {setup_front_sprocket, 2.4, 15, false},
        {setup_front_sprocket, 2.6, 15, true},
        {setup_roll_limit_factor, 70, 64, false},
        {setup_roll_limit_factor, 73, 64, true},
        {setup_max_steering_force, 1100, 1000, false},
        {setup_direct_steering, 1.2, 1, true},
        {setup_slow_damping_factor, 11, 10, false},
        {setup_land_damping_falloff, 0.6, 0.5, true},
        {setup_rider_zspring, 30, 0.3, false},
    };
    // Each case uses a fresh bike and a cleared flag, so the flag seen belongs to that one call
    // alone.
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(setup_value_key(c.which)) + " = " + std::to_string(c.menu));
        Bike* b = make("crf450(2017)");
        world->setup_out_of_range = false;
        // The setter returns the value that ended up on the bike, so the clamp is checked without
        // reading the tuning.
        double got = setup_set_value(b, c.which, c.menu);
        EXPECT_NEAR(got, c.want, 1e-4);
        EXPECT_EQ(world->setup_out_of_range, c.flag);
    }
    // The flag stays up once raised.
    Bike* b = make("crf450(2017)");
    world->setup_out_of_range = false;
    setup_set_value(b, setup_fork_spring_rate, 150);
    setup_set_value(b, setup_fork_spring_rate, 50);
    EXPECT_TRUE(world->setup_out_of_range);
}

// Every number of the setup is set to NaN, an infinity or ±1e300, and two choices are set to
// invalid indices. The apply must still succeed, raise the flag and log. Every setter fed NaN must
// return a finite value, and the tuning, the sprocket ratio and each body's mass and inertia must
// end up finite and inside the model's ranges.
TEST_F(Setup, HostileValuesNeverReachTheBike) {
    Bike* b = make("kx250f(2017)");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    BikeSetup s;
    std::snprintf(s.bike, sizeof s.bike, "kx250f(2017)");
    double* numbers[] = {
        &s.leveling, &s.roll_damping, &s.roll_limit_angle, &s.roll_limit_factor,
        &s.steering_damping, &s.steering_strength, &s.max_steering_force, &s.direct_steering,
        &s.slow_damping_speed, &s.slow_damping_factor, &s.land_damping_falloff,
        &s.land_damping_factor, &s.full_lock_speed, &s.restricted_lock_speed, &s.restricted_lock,
        &s.auto_clutch_rpms, &s.brake_torque, &s.rear_brake_torque, &s.max_dab_speed,
        &s.front_sprocket_adjustment, &s.rear_sprocket_adjustment,
        &s.fork_compression_adjustment, &s.fork_slow_compression_adjustment,
        &s.fork_rebound_adjustment, &s.fork_slow_rebound_adjustment,
        &s.fork_spring_rate_adjustment, &s.fork_preload_adjustment, &s.fork_oil_level_adjustment,
        &s.shock_compression_adjustment, &s.shock_slow_compression_adjustment,
        &s.shock_rebound_adjustment, &s.shock_slow_rebound_adjustment,
        &s.shock_spring_rate_adjustment, &s.shock_preload_adjustment, &s.rider_yspring,
        &s.rider_ydamping, &s.rider_zspring, &s.rider_zdamping, &s.rider_mass_distribution};
    const double hostile[] = {nan, inf, -inf, 1e300, -1e300};
    for (double h : hostile) {
        SCOPED_TRACE(h);
        for (double* v : numbers) *v = h;
        // Invalid indices for two choices: stop_wheelies 7 is past its last choice, and the front
        // brake's -1 is below zero.
        s.stop_wheelies = 7;
        s.front_brake = -1;
        lines.logs.clear();
        world->setup_out_of_range = false;
        ASSERT_TRUE(apply_bike_setup(b, s, 0));
        EXPECT_TRUE(world->setup_out_of_range);
        EXPECT_FALSE(lines.logs.empty());
        for (int i = 0; i < setup_value_count; ++i) {
            double now = setup_set_value(b, static_cast<SetupValue>(i), nan);
            EXPECT_TRUE(std::isfinite(now)) << setup_value_key(static_cast<SetupValue>(i));
        }
        const BikeTuning& t = b->tuning;
        const double tuned[] = {t.fork_hs_compression, t.fork_ls_compression, t.fork_hs_rebound,
                                t.fork_ls_rebound, t.fork_spring_rate, t.fork_preload,
                                t.fork_air_length, t.shock_hs_compression, t.shock_ls_compression,
                                t.shock_hs_rebound, t.shock_ls_rebound, t.shock_spring_rate,
                                t.shock_preload, t.final_ratio, t.front_brake_torque,
                                t.rear_brake_torque, t.auto_clutch_rpm, b->assists.max_dab_speed,
                                b->assists.roll_limit_angle, b->assists.restricted_lock};
        for (double v : tuned) EXPECT_TRUE(std::isfinite(v));
        // The spring clamp is the model's own soft-to-stiff range. The final ratio clamp is 48/15
        // to 52/11.
        EXPECT_GE(t.fork_spring_rate, b->model.fork_spring_soft);
        EXPECT_LE(t.fork_spring_rate, b->model.fork_spring_stiff);
        EXPECT_GE(t.final_ratio, 48.0 / 15 - 1e-9);
        EXPECT_LE(t.final_ratio, 52.0 / 11 + 1e-9);
        for (int i = 0; i < bike_body_count; ++i) {
            dMass m;
            dBodyGetMass(b->body[i], &m);
            EXPECT_TRUE(std::isfinite(m.mass) && m.mass > 0) << "body " << i;
            // Only two diagonal entries of the inertia matrix are checked for being finite.
            EXPECT_TRUE(std::isfinite(m.I[0]) && std::isfinite(m.I[5]));
        }
        EXPECT_TRUE(b->tuning.stop_wheelies_front_release) << "a bad choice keeps the flag";
    }
    // The bike still rides: a world step with it gives finite positions.
    for (int i = 0; i < 8; ++i) dWorldStep(world->world, kDt);
    // Eight raw world steps with the bike as tuned above must leave every body at a finite
    // position.
    for (int i = 0; i < bike_body_count; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(std::isfinite(dBodyGetPosition(b->body[i])[k]));
}

// Each stop_wheelies choice sets the two wheelie flags together: yes sets both, front_only sets
// only the front release. A choice past the end returns false and leaves the flags as the last
// good choice set them.
TEST_F(Setup, OptionFlagsFollowTheirChoices) {
    Bike* b = make("rm250(2008)");
    struct Case {
        int stop_wheelies;
        bool cut, release;
    };
    const Case cases[] = {{stop_wheelies_no, false, false},
                          {stop_wheelies_yes, true, true},
                          {stop_wheelies_front_only, false, true}};
    for (const Case& c : cases) {
        EXPECT_TRUE(setup_set_choice(b, setup_stop_wheelies, c.stop_wheelies));
        EXPECT_EQ(b->tuning.stop_wheelies_cut, c.cut);
        EXPECT_EQ(b->tuning.stop_wheelies_front_release, c.release);
    }
    EXPECT_FALSE(setup_set_choice(b, setup_stop_wheelies, 3));
    EXPECT_TRUE(b->tuning.stop_wheelies_front_release);
    EXPECT_TRUE(setup_set_choice(b, setup_rear_brake, brake_antilock));
    EXPECT_TRUE(b->tuning.rear_antilock);
    // A race server that forbids arcade physics keeps it off.
    world->arcade_disallowed = true;
    // The setter still reports success while the race forbids arcade, but the assist stays off.
    // Clearing the ban lets the same choice turn it on.
    EXPECT_TRUE(setup_set_choice(b, setup_arcade, setup_yes));
    EXPECT_FALSE(b->assists.arcade);
    world->arcade_disallowed = false;
    EXPECT_TRUE(setup_set_choice(b, setup_arcade, setup_yes));
    EXPECT_TRUE(b->assists.arcade);
}

// A frame moving at 0.2 ft/s is refused, and the tuning stays untouched. The first refusal is
// silent. The second, at 105, posts one message. The refusal at 120 adds no second message.
TEST_F(Setup, AMovingBikeRefusesChanges) {
    Bike* b = make("yz250f(2017)");
    BikeSetup s;
    std::snprintf(s.bike, sizeof s.bike, "yz250f(2017)");
    s.fork_spring_rate_adjustment = 100;
    double before = b->tuning.fork_spring_rate;

    dBodySetLinearVel(b->body[body_frame], 0, 0, -0.2);
    EXPECT_FALSE(apply_bike_setup(b, s, 100));
    EXPECT_TRUE(lines.messages.empty()) << "the first refusal is silent";
    EXPECT_EQ(b->tuning.fork_spring_rate, before);
    EXPECT_FALSE(apply_bike_setup(b, s, 105));
    ASSERT_EQ(lines.messages.size(), 1u);
    EXPECT_EQ(lines.messages[0], "Settings not applied.  Mechanic can't keep up error.");
    EXPECT_FALSE(apply_bike_setup(b, s, 120));
    EXPECT_EQ(lines.messages.size(), 1u) << "15 s after the last refusal";
    EXPECT_EQ(b->tuning.fork_spring_rate, before);

    // At exactly the threshold the bike counts as standing.
    dBodySetLinearVel(b->body[body_frame], 0, kSetupMaxSpeed, 0);
    // A speed equal to kSetupMaxSpeed still passes. Adjustment 100 then gives the model's stiff
    // spring rate.
    EXPECT_TRUE(apply_bike_setup(b, s, 121));
    EXPECT_EQ(b->tuning.fork_spring_rate, b->model.fork_spring_stiff);
}

// A setup saved for another model still applies. Its adjustments map onto this bike's own range:
// fork 0 gives the crf450's soft rate and shock 100 its stiff rate. That is not out of range, but
// it leaves exactly one log naming the other model.
TEST_F(Setup, ASetupForAnotherBikeFitsThisBikesRanges) {
    Bike* b = make("crf450(2017)");
    BikeSetup s;
    std::snprintf(s.bike, sizeof s.bike, "rs50yz");
    s.fork_spring_rate_adjustment = 0;
    s.shock_spring_rate_adjustment = 100;
    ASSERT_TRUE(apply_bike_setup(b, s, 0));
    EXPECT_EQ(b->tuning.fork_spring_rate, 376.3f);
    EXPECT_EQ(b->tuning.shock_spring_rate, 5174.16f);
    EXPECT_FALSE(world->setup_out_of_range);
    ASSERT_EQ(lines.logs.size(), 1u);
    EXPECT_NE(lines.logs[0].find("rs50yz"), std::string::npos);
}

}  // namespace

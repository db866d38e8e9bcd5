// Ride scenarios: the default bike (and one bike per class where the class matters) on
// small generated grounds, with the ranges a real dirt bike of that class would meet.
// Units: feet, seconds, pounds-force; 1 mph = 1.4667 ft/s; g = 32 ft/s^2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "ride_rig.h"
#include "testkit/testkit.h"

namespace {

constexpr int kSecond = 128;

// The setup a new player starts with (arcade steering on).
BikeSetup default_setup() { return BikeSetup{}; }
// The full balance controller instead of arcade steering, with the assists of the
// "Stability" preset at its default of 100.
BikeSetup sim_setup() {
    BikeSetup s;
    setup_apply_stability_preset(s, 100);
    s.arcade = setup_no;
    return s;
}

// A bike model ridden with a setup, the row of most scenario tables.
struct ModelSetup {
    const char* model;
    BikeSetup setup;
};

bool all_finite(const Bike* b) { return ride_bodies_sound(*b); }

// How far the frame's nose points down (radians, positive nose-down).
double axis_pitch(const Bike* b) {
    const dReal* R = dBodyGetRotation(b->body[body_frame]);
    // The frame's forward axis is -z; its world y component is -R[6].
    return std::asin(std::clamp(double(R[6]), -1.0, 1.0));
}

// ---- At rest -----------------------------------------------------------------------

TEST(RideScenario, AtRestNoInputStandsOrDabsFor30Seconds) {
    // Nothing drives the bike, so after settling on its suspension (sag: about 450 lbf
    // on springs of ~650 and ~3800 lbf/ft) nothing may move it: the frame stays within
    // a few inches of where it settled, upright or held by the rider's foot, no crash.
    for (const BikeSetup& setup : {default_setup(), sim_setup()}) {
        Rig rig(TestGround::flat);
        Bike* b = rig.add("450sxf(2017)", setup, 512, 512);
        BikeControls none;
        for (int i = 0; i < 2 * kSecond; ++i) rig.run(none);
        double x0 = frame_x(b), z0 = frame_z(b), y0 = frame_y(b);
        // A nudge sideways (0.3 rad/s of roll): the rider's foot must catch it.
        for (int k = 0; k < bike_body_count; ++k) {
            dVector3 w;
            dBodyVectorToWorld(b->body[body_frame], 0, 0, 0.3, w);
            const dReal* now = dBodyGetAngularVel(b->body[k]);
            dBodySetAngularVel(b->body[k], now[0] + w[0], now[1] + w[1], now[2] + w[2]);
        }
        double worst_drift = 0, worst_lean = 0, worst_dy = 0;
        for (int i = 0; i < 28 * kSecond; ++i) {
            rig.run(none);
            ASSERT_TRUE(all_finite(b)) << "step " << rig.step;
            worst_drift = std::max(worst_drift, std::hypot(frame_x(b) - x0, frame_z(b) - z0));
            worst_dy = std::max(worst_dy, std::fabs(frame_y(b) - y0));
            worst_lean = std::max(worst_lean, std::fabs(ride_lean_angle(*b)));
            ASSERT_EQ(b->crash_counter, 0);
        }
        std::printf("[ at rest ] arcade %d: drift %.4f ft, height change %.4f ft, lean up to %.4f "
                    "rad after a nudge, %.4f at the end, dab %.2f, engine %.0f rpm\n",
                    setup.arcade, worst_drift, worst_dy, worst_lean, ride_lean_angle(*b),
                    b->dab_extension, bike_engine_rpm(b));
        EXPECT_LT(worst_drift, 0.25);
        EXPECT_LT(worst_dy, 0.1);
        // Standing upright, or leaning onto a dabbed foot (never lying down).
        EXPECT_TRUE(worst_lean < 0.1 || b->dab_extension > 0) << worst_lean;
        EXPECT_LT(worst_lean, 0.6);
        EXPECT_LT(std::fabs(ride_lean_angle(*b)), 0.05);
        // The idling engine settles where the closed-throttle curve crosses zero.
        EXPECT_NEAR(bike_engine_rpm(b), 1500, 150);
    }
}

// ---- Full throttle -----------------------------------------------------------------

struct ClassRun {
    const char* model;
    // 0 to 30 mph (44 ft/s) from an idling engine. Floor: grip. Nothing accelerates
    // harder than mu * g = 32 ft/s^2 on grip-1 hard-pack, so it takes at least 1.4 s.
    // Ceiling: every class here has more torque at the rear tyre in first gear than
    // the tyre can put down (450: 34 lbf ft x 18.7 / 1.08 ft = 590 lbf; 125: 16 x 24.4
    // / 1.08 = 360 lbf; the model's 50: about 8 x 52.6 / 1.08 = 390 lbf, against
    // 300-370 lbf on the rear tyre), so like a real MX bike on hard-pack each launch is
    // traction-limited at roughly 0.5-0.8 g after the clutch bites (about 0.4 s of the
    // engine revving to the automatic clutch's 5000 rpm): 2 to 3 s to 30 mph.
    double to30_max;
    // Top speed on the flat as a share of the gearing's speed in top gear at the rpm
    // where the full-throttle torque has fallen to zero (the engine cannot push past
    // it). The model has no aerodynamic drag, so only rolling resistance (10-30 lbf)
    // against a falling torque curve holds it back: at least 85% of that speed.
    double top_share_min;
};

double gearing_limit_fps(const Bike* b) {
    const BikeModel& m = b->model;
    int top = 5;
    while (top > 0 && m.gear_ratios[top] <= 0) --top;
    int zero = 0;
    for (int i = 10; i < 50; ++i)
        if (m.full_throttle_torque[i] <= 0) {
            zero = i;
            break;
        }
    double omega = zero * 500 / kRpmPerRadS;
    double g = m.gear_ratios[top] * m.primary_ratio * b->tuning.final_ratio;
    return omega / g * (m.rear_wheel.rim_radius + m.rear_wheel.tyre_radius);
}

TEST(RideScenario, FullThrottleFromRestShiftsAndReachesClassSpeeds) {
    const ClassRun runs[] = {
        {"450sxf(2017)", 3.0, 0.85},
        {"yz250f(2017)", 3.0, 0.85},
        {"yz250(2012)", 3.0, 0.85},
        {"yz125", 3.0, 0.85},
        {"rs50yz", 3.0, 0.85},
    };
    for (const ClassRun& run : runs) {
        Rig rig(TestGround::long_flat);
        Bike* b = rig.add(run.model, default_setup(), 200, 3900);
        BikeControls c;
        for (int i = 0; i < 2 * kSecond; ++i) rig.run(c);  // settle, engine at idle
        long opened = rig.step;
        c.throttle = 1;
        int shifts_up = 0, last_gear = 0;
        double to30 = -1, top = 0;
        for (int i = 0; i < 24 * kSecond; ++i) {
            rig.run(c);
            ASSERT_TRUE(all_finite(b));
            if (b->drivetrain.gear > last_gear) ++shifts_up;
            last_gear = b->drivetrain.gear;
            if (to30 < 0 && mph(b) >= 30) to30 = double(rig.step - opened) / kSecond;
            top = std::max(top, ride_speed(*b));
        }
        double limit = gearing_limit_fps(b);
        std::printf("[ full throttle ] %-13s 0-30 mph %.2f s, top %.1f mph (gearing limit %.1f), "
                    "%d up-shifts, %.0f ft, crashes %d\n",
                    run.model, to30, top / kFeetPerSecondPerMph, limit / kFeetPerSecondPerMph,
                    shifts_up, 3900 - frame_z(b), b->crash_count);
        EXPECT_GE(shifts_up, 3) << run.model;
        EXPECT_EQ(b->crash_count, 0) << run.model;
        EXPECT_GE(to30, 1.4) << run.model;
        EXPECT_LE(to30, run.to30_max) << run.model;
        EXPECT_GE(top, run.top_share_min * limit) << run.model;
        EXPECT_LE(top, 1.02 * limit) << run.model;
    }
}

// ---- Braking -----------------------------------------------------------------------

TEST(RideScenario, BothBrakesFrom30MphStopWithoutCrash) {
    // From 30 mph (44 ft/s): no tyre on grip-1 dirt can decelerate harder than
    // mu * g = 32 ft/s^2, so the stop takes at least v^2 / (2 mu g) = 30 ft. A dirt bike
    // on knobbies with both brakes (500 + 250 lbf ft at the axles, about 640 lbf at
    // the contact patches, more than the grip) stops from 30 mph in well under 75 ft
    // (0.4 g); the front antilock and the wheelie release keep it off its nose.
    // Lighter bikes carry the same brakes, so they meet the same grip-bound range.
    const ModelSetup cases[] = {{"450sxf(2017)", default_setup()},
                                {"450sxf(2017)", sim_setup()},
                                {"yz250(2012)", sim_setup()},
                                {"yz125", default_setup()},
                                {"rs50yz", sim_setup()}};
    for (const ModelSetup& k : cases) {
        const BikeSetup& setup = k.setup;
        Rig rig(TestGround::flat);
        Bike* b = rig.add(k.model, setup, 512, 1000);
        BikeControls c;
        c.throttle = 1;
        while (mph(b) < 30 && rig.step < 20 * kSecond) rig.run(c);
        ASSERT_GE(mph(b), 30);
        c = BikeControls{};
        c.front_brake = 1;
        c.rear_brake = 1;
        double z0 = frame_z(b);
        double start_speed = mph(b), worst_lean = 0;
        long braking = rig.step;
        while (mph(b) > 0.5 && rig.step - braking < 10 * kSecond) {
            rig.run(c);
            worst_lean = std::max(worst_lean, std::fabs(ride_lean_angle(*b)));
        }
        double distance = std::hypot(frame_z(b) - z0, frame_x(b) - 512);
        std::printf("[ braking ] %-13s arcade %d: %.1f mph to stop in %.1f ft, %.2f s, lean %.3f\n",
                    k.model, setup.arcade, start_speed, distance,
                    double(rig.step - braking) / kSecond, worst_lean);
        EXPECT_LE(mph(b), 0.5);
        EXPECT_GE(distance, 30.0);
        EXPECT_LE(distance, 75.0);
        EXPECT_EQ(b->crash_count, 0);
        EXPECT_LT(worst_lean, 0.3);
    }
}

// ---- Placing ------------------------------------------------------------------------

TEST(RideScenario, ABikePlacedAtAHeadingRidesThatWay) {
    // Heading is a yaw about +y from the reference pose facing -z: a quarter turn to the
    // left faces -x. Set down at a heading and ridden straight with throttle, the bike
    // must go that way.
    struct Case {
        double heading, dx, dz;  // expected unit direction of travel
    };
    const Case cases[] = {
        {kPi / 2, -1, 0}, {-kPi / 2, 1, 0}, {3 * kPi / 4, -0.70710678, 0.70710678}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.heading);
        Rig rig(TestGround::flat);
        Bike* b = rig.add("450sxf(2017)", default_setup(), 512, 512, k.heading);
        BikeControls none;
        for (int i = 0; i < kSecond; ++i) rig.run(none);
        EXPECT_GT(b->wheel[wheel_front].depth, 0);
        EXPECT_GT(b->wheel[wheel_rear].depth, 0);
        double x0 = frame_x(b), z0 = frame_z(b);
        BikeControls c;
        for (int i = 0; i < 4 * kSecond; ++i) {
            c.throttle = hold_speed(b, 30);
            rig.run(c);
        }
        double ex = frame_x(b) - x0, ez = frame_z(b) - z0;
        double along = ex * k.dx + ez * k.dz, across = ex * k.dz - ez * k.dx;
        EXPECT_GT(along, 60);
        EXPECT_LT(std::fabs(across), 0.1 * along);
        EXPECT_EQ(b->crash_count, 0);
    }
}

// ---- Steady steering -----------------------------------------------------------------

TEST(RideScenario, SteadySteeringAt15MphHoldsAStableCircle) {
    // A steady steering input at 15 mph (22 ft/s) must settle into one circle: the lean,
    // the steering angle and the yaw rate stop changing (no growing wobble), and the lean
    // is the one a real bike needs for that circle, tan(lean) = v^2 / (g R), within the
    // slack of a wide tyre and a rider's body (35%).
    struct Case {
        const char* model;
        BikeSetup setup;
        float steer;
    };
    const Case cases[] = {{"450sxf(2017)", default_setup(), 0.3f},
                          {"450sxf(2017)", sim_setup(), 0.3f},
                          {"450sxf(2017)", sim_setup(), -0.6f},
                          {"yz125", sim_setup(), 0.6f},
                          {"rs50yz", default_setup(), -0.5f}};
    for (const Case& k : cases) {
        Rig rig(TestGround::flat);
        Bike* b = rig.add(k.model, k.setup, 512, 700);
        BikeControls c;
        const double v = 15 * kFeetPerSecondPerMph;
        double lean_lo = 9, lean_hi = -9, r_lo = 1e9, r_hi = 0, speed_lo = 1e9, speed_hi = 0;
        for (int i = 0; i < 30 * kSecond; ++i) {
            c.throttle = hold_speed(b, v);
            c.steer = rig.step > 3 * kSecond ? k.steer : 0;
            rig.run(c);
            ASSERT_TRUE(all_finite(b));
            if (rig.step < 15 * kSecond) continue;
            double lean = ride_lean_angle(*b);
            double yaw = dBodyGetAngularVel(b->body[body_frame])[1];
            double radius = ride_speed(*b) / std::max(std::fabs(yaw), 1e-6);
            lean_lo = std::min(lean_lo, lean);
            lean_hi = std::max(lean_hi, lean);
            r_lo = std::min(r_lo, radius);
            r_hi = std::max(r_hi, radius);
            speed_lo = std::min(speed_lo, mph(b));
            speed_hi = std::max(speed_hi, mph(b));
        }
        double lean = 0.5 * (lean_lo + lean_hi), radius = 0.5 * (r_lo + r_hi);
        double needed = std::atan(v * v / (32 * radius));
        std::printf("[ circle ] %-13s arcade %d steer %+.1f: radius %.1f-%.1f ft, lean %.3f-%.3f "
                    "rad (physics wants %.3f), %.1f-%.1f mph\n",
                    k.model, k.setup.arcade, k.steer, r_lo, r_hi, lean_lo, lean_hi, needed,
                    speed_lo, speed_hi);
        EXPECT_EQ(b->crash_count, 0);
        EXPECT_LT(lean_hi - lean_lo, 0.05) << "wobble";
        EXPECT_LT((r_hi - r_lo) / radius, 0.1) << "the circle drifts";
        EXPECT_GT(radius, 15);
        EXPECT_LT(radius, 300);
        EXPECT_NEAR(std::fabs(lean), needed, 0.35 * needed + 0.02);
        EXPECT_GT(speed_lo, 13.5);
        EXPECT_LT(speed_hi, 16.5);
    }
}

// ---- Jumps and crashes -----------------------------------------------------------------

TEST(RideScenario, TabletopAtSpeedLandsOnTheWheelsAndRidesOn) {
    // A 6 ft tabletop with a 17 degree lip, taken at 35 mph (51 ft/s): the flight is a
    // projectile of about 1 s and some 45 ft, onto the table's end and the landing
    // slope. The suspension (12 in of fork, 13 in of wheel travel) takes the landing:
    // the bike comes down on its wheels, the rider stays on and it rides on.
    const ModelSetup cases[] = {{"450sxf(2017)", default_setup()},
                                {"450sxf(2017)", sim_setup()},
                                {"yz250f(2017)", sim_setup()}};
    for (const ModelSetup& k : cases) {
        const BikeSetup& setup = k.setup;
        Rig rig(TestGround::tabletop);
        Bike* b = rig.add(k.model, setup, 512, 1000);
        BikeControls c;
        long airborne = 0, longest = 0, landed = -1;
        double worst_lean = 0;
        while (rig.step < 30 * kSecond && frame_z(b) > 300) {
            c.throttle = frame_z(b) > 620 ? hold_speed(b, 35 * kFeetPerSecondPerMph) : 0.3f;
            rig.run(c);
            ASSERT_TRUE(all_finite(b));
            bool air = b->wheel[0].depth <= 0 && b->wheel[1].depth <= 0;
            airborne = air ? airborne + 1 : 0;
            if (airborne > longest) longest = airborne;
            if (!air && longest > kSecond / 4 && landed < 0) landed = rig.step;
            if (landed >= 0) worst_lean = std::max(worst_lean, std::fabs(ride_lean_angle(*b)));
        }
        std::printf("[ tabletop ] %-13s arcade %d: airtime %.2f s, after landing %.1f mph at z "
                    "%.0f, lean %.3f, crashes %d\n",
                    k.model, setup.arcade, double(longest) / kSecond, mph(b), frame_z(b), worst_lean,
                    b->crash_count);
        EXPECT_GT(longest, kSecond / 2);
        EXPECT_GE(landed, 0);
        EXPECT_EQ(b->crash_count, 0);
        EXPECT_LE(frame_z(b), 300);  // rode on past the landing
        EXPECT_GT(mph(b), 10);
        EXPECT_LT(worst_lean, 0.35);
    }
}

TEST(RideScenario, CliffNoseFirstCrashesThenRemounts) {
    // Rolling off a 40 ft sheer drop at 10 mph the front falls first while the rear
    // still pushes, so the bike noses over and meets the ground at about 50 ft/s, upside
    // down or nose first: no rider holds on to that (the full controller sees the impact,
    // arcade mode the rider's body hitting the ground head first). The rider stays down
    // until his body comes to rest (below 2 ft/s), then 512 steps (4 s) later is back on
    // the bike at the rest point, and the assists stand the bike back up.
    for (const BikeSetup& setup : {sim_setup(), default_setup()}) {
        Rig rig(TestGround::cliff);
        Bike* b = rig.add("450sxf(2017)", setup, 512, 700);
        BikeControls c;
        long crashed_at = -1, slow_at = -1, remounted_at = -1;
        double nose_down = 0;
        while (rig.step < 40 * kSecond && remounted_at < 0) {
            c.throttle = crashed_at < 0 ? hold_speed(b, 10 * kFeetPerSecondPerMph) : 0.0f;
            rig.run(c);
            ASSERT_TRUE(all_finite(b));
            if (crashed_at < 0) nose_down = std::max(nose_down, axis_pitch(b));
            if (crashed_at < 0 && b->crash_counter > 0) crashed_at = rig.step;
            const dReal* rv = dBodyGetLinearVel(b->body[body_rider]);
            if (crashed_at >= 0 && slow_at < 0 &&
                rv[0] * rv[0] + rv[1] * rv[1] + rv[2] * rv[2] < 4)
                slow_at = rig.step;
            if (crashed_at >= 0 && b->crash_counter == 0) remounted_at = rig.step;
        }
        ASSERT_GE(crashed_at, 0);
        ASSERT_GE(remounted_at, 0);
        ASSERT_GE(slow_at, 0);
        EXPECT_GT(nose_down, 0.5);
        EXPECT_LT(frame_z(b), 600);  // it went over the edge
        // 512 counted steps, counting only while the rider moves slower than 2 ft/s.
        EXPECT_GE(remounted_at - slow_at, kCrashSteps - 1);
        EXPECT_LE(remounted_at - crashed_at, 20 * kSecond);
        EXPECT_EQ(b->crash_count, 1);
        EXPECT_TRUE(b->rider_attached);
        // Remounted at the rest point.
        const BikeModel& m = b->model;
        dVector3 rest;
        dBodyGetRelPointPos(b->body[body_frame], m.rider_position[0] - m.frame_position[0],
                            m.rider_position[1] - m.frame_position[1],
                            m.rider_position[2] - m.frame_position[2], rest);
        const dReal* rp = dBodyGetPosition(b->body[body_rider]);
        EXPECT_LT(std::hypot(rp[0] - rest[0], rp[1] - rest[1], rp[2] - rest[2]), 0.25);
        for (int i = 0; i < 6 * kSecond; ++i) {
            rig.run(BikeControls{});
            ASSERT_TRUE(all_finite(b));
        }
        std::printf("[ cliff ] arcade %d: nose down by up to %.2f rad in the fall, crash at "
                    "%.2f s, rider still at %.2f s, back on at %.2f s, then lean %.3f\n",
                    setup.arcade, nose_down, crashed_at / 128.0, slow_at / 128.0,
                    remounted_at / 128.0, ride_lean_angle(*b));
        EXPECT_LT(std::fabs(ride_lean_angle(*b)), 0.3);  // back on its wheels
        EXPECT_EQ(b->crash_count, 1);
    }
}

// ---- Determinism and robustness --------------------------------------------------------

// Random but repeatable control inputs: a new record every 0.125 to 1 s.
struct RandomRider {
    std::mt19937 rng;
    BikeControls c;
    long next = 0;
    explicit RandomRider(unsigned seed) : rng(seed) {}
    const BikeControls& at(long step) {
        if (step >= next) {
            std::uniform_real_distribution<float> u(0, 1);
            c.steer = 2 * u(rng) - 1;
            c.throttle = u(rng) < 0.7f ? u(rng) : 0;
            c.front_brake = u(rng) < 0.2f ? u(rng) : 0;
            c.rear_brake = u(rng) < 0.2f ? u(rng) : 0;
            c.shift = u(rng) < 0.1f ? (u(rng) < 0.5f ? -1.f : 1.f) : 0;
            c.clutch = u(rng) < 0.1f ? u(rng) : 0;
            c.sit = u(rng) < 0.3f ? 1 : 0;
            c.pivot = u(rng) < 0.05f ? 1 : 0;
            c.lean = 2 * u(rng) - 1;
            next = step + 16 + long(u(rng) * 112);
        }
        return c;
    }
};

uint64_t state_hash(const Bike* b) {
    BikeState s;
    bike_get_state(b, s);
    return bike_state_hash(s);
}

TEST(RideDeterminism, SameInputsGiveBitIdenticalStatesEveryStep) {
    // Two worlds side by side, two bikes each (so bikes share a world as in a race),
    // the same random rider on the same rough ground: every step, every body and every
    // drivetrain value must match to the last bit.
    Rig a(TestGround::hills), b(TestGround::hills);
    for (Rig* r : {&a, &b}) {
        r->add("450sxf(2017)", sim_setup(), 300, 900);
        r->add("yz125", default_setup(), 700, 900);
    }
    RandomRider ra(7), rb(7);
    for (int i = 0; i < 60 * kSecond; ++i) {
        a.run(ra.at(a.step));
        b.run(rb.at(b.step));
        for (size_t k = 0; k < 2; ++k)
            ASSERT_EQ(state_hash(a.bikes[k]), state_hash(b.bikes[k])) << "bike " << k << " step " << i;
    }
}

// A bike saved with bike_get_state and put back with bike_set_state rides on bit for
// bit as it did from where it was saved: into the same bikes, and into bikes of another
// world that stood elsewhere. Once riding over rough ground, once in the middle of a
// crash (the rider joint detached, the crash ties asked for).
TEST(BikeState, PutBackRidesOnBitForBit) {
    struct Case {
        const char* name;
        TestGround ground;
        double x0, x1, z;
        bool until_crashed;
    };
    const Case cases[] = {
        {"rough ground", TestGround::hills, 300, 700, 900, false},
        {"mid-crash", TestGround::cliff, 400, 600, 680, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig a(k.ground);
        a.add("450sxf(2017)", sim_setup(), k.x0, k.z);
        a.add("yz125", default_setup(), k.x1, k.z);
        RandomRider rider(11);
        BikeControls gas;
        gas.throttle = 1;
        auto controls = [&](long step) { return k.until_crashed ? gas : rider.at(step); };
        for (int i = 0; i < 20 * kSecond; ++i) {
            a.run(controls(a.step));
            if (k.until_crashed && a.bikes[0]->crash_counter > 0 && a.bikes[0]->crash_counter < kCrashSteps - 64)
                break;
        }
        if (k.until_crashed) {
            ASSERT_GT(a.bikes[0]->crash_counter, 0);
            ASSERT_FALSE(a.bikes[0]->rider_attached);
        }
        BikeState saved[2];
        for (size_t i = 0; i < 2; ++i) bike_get_state(a.bikes[i], saved[i]);
        const long saved_step = a.step;
        const RandomRider saved_rider = rider;

        std::vector<uint64_t> first;
        for (int i = 0; i < 6 * kSecond; ++i) {
            a.run(controls(a.step));
            for (Bike* b : a.bikes) first.push_back(state_hash(b));
        }
        ASSERT_NE(first[0], first.back()) << "the bikes moved";

        Rig other(k.ground);
        other.add("450sxf(2017)", default_setup(), 100, 100);
        other.add("yz125", sim_setup(), 150, 100);
        for (Rig* r : {&a, &other}) {
            for (size_t i = 0; i < 2; ++i) bike_set_state(r->bikes[i], saved[i]);
            for (size_t i = 0; i < 2; ++i) EXPECT_EQ(state_hash(r->bikes[i]), bike_state_hash(saved[i]));
            r->step = saved_step;
            rider = saved_rider;
            size_t at = 0;
            for (int i = 0; i < 6 * kSecond; ++i) {
                r->run(controls(r->step));
                for (Bike* b : r->bikes) ASSERT_EQ(state_hash(b), first[at++]) << "step " << i;
            }
        }
    }
}

class RideOnRabbitHill : public TempHome {};

TEST_F(RideOnRabbitHill, TenMinutesOfRandomRidingStaysFinite) {
    // Ten minutes of a random rider on the stock practice track: no body may ever hold
    // a NaN or an infinity after a step; if the solver ever blows up, the bike is put
    // back on its wheels (counted) and the ride goes on.
    use_stock_data();
    Rig rig(TestGround::flat);
    terrain_free(rig.ground);
    TerrainLoadOptions opt;
    opt.message = [](void*, const char*) {};
    opt.status = [](void*, const char*) {};
    ASSERT_TRUE(terrain_load(rig.ground, res(), "@rabbithill", opt));
    const double size = rig.ground.size, mid = size / 2;
    Bike* b = rig.add("450sxf(2017)", sim_setup(), mid, mid);
    Bike* arcade = rig.add("yz250f(2017)", default_setup(), mid - 100, mid + 50);
    RandomRider rider(2024);
    double travelled = 0;
    double last[2] = {frame_x(b), frame_z(b)};
    int put_back = 0;
    for (int i = 0; i < 600 * kSecond; ++i) {
        rig.run(rider.at(rig.step));
        ASSERT_TRUE(all_finite(b)) << "step " << i;
        ASSERT_TRUE(all_finite(arcade)) << "step " << i;
        // Keep the riders on the ground: near the edge, back to the middle.
        for (Bike* k : rig.bikes) {
            double x = frame_x(k), z = frame_z(k);
            if (x < 60 || x > size - 60 || z < 60 || z > size - 60) {
                reset_bike(k);
                k->ride = RideState{};
                ride_place_on_terrain(k, rig.ground, mid, mid);
                ++put_back;
            }
        }
        travelled += std::hypot(frame_x(b) - last[0], frame_z(b) - last[1]);
        last[0] = frame_x(b);
        last[1] = frame_z(b);
    }
    std::printf("[ random ride ] 10 min on rabbithill: %.0f ft ridden, %d crashes, %d solver "
                "resets (second bike: %d crashes, %d resets), %d edge returns\n",
                travelled, b->crash_count, b->ride.resets, arcade->crash_count,
                arcade->ride.resets, put_back);
    EXPECT_GT(travelled, 1000);
}

TEST(RideRobustness, ABlownUpBikeIsPutBackWithoutPoisoningTheWorld) {
    Rig rig(TestGround::flat);
    Bike* bad = rig.add("450sxf(2017)", sim_setup(), 300, 512);
    Bike* good = rig.add("450sxf(2017)", sim_setup(), 700, 512);
    BikeControls c;
    c.throttle = 0.6f;
    for (int i = 0; i < 2 * kSecond; ++i) rig.run(c);
    double good_z = frame_z(good);
    dBodySetLinearVel(bad->body[body_swingarm], NAN, 0, 0);
    dBodySetAngularVel(bad->body[body_rider], 0, INFINITY, 0);
    for (int i = 0; i < 2 * kSecond; ++i) {
        rig.run(c);
        ASSERT_TRUE(all_finite(bad)) << i;
        ASSERT_TRUE(all_finite(good)) << i;
    }
    EXPECT_EQ(bad->ride.resets, 1);
    EXPECT_LT(frame_z(good), good_z - 10);  // the other bike rode on
    EXPECT_NEAR(frame_x(bad), 300, 5);       // put back where it last was sound
    EXPECT_LT(frame_y(bad), 5);
}

}  // namespace

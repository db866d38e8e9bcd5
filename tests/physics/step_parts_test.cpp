// The drivetrain, control and contact-geometry pieces of the ride step, on plain values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "physics/contact_geom.h"
#include "physics/control.h"
#include "physics/drivetrain.h"
#include "physics/script.h"

namespace {

constexpr double kH = kDt;

// A four-stroke-like curve pair: closed throttle 2, 2, 1, 0, then -1 per 1000 rpm;
// full throttle 5 up to 2000 rpm, rising to 34 at 8000, falling after 11000.
struct Curves {
    float closed[50], full[50], gears[6] = {2.133f, 1.706f, 1.421f, 1.211f, 1.043f, -1};
    Curves() {
        float c0[4] = {2, 2, 1, 0};
        for (int i = 0; i < 50; ++i) {
            closed[i] = i < 4 ? c0[i] : -float((i - 2) / 2);
            full[i] = i < 5 ? 5 : i <= 16 ? 5 + (i - 4) * 2.5f : std::max(-10.f, 34 - (i - 16) * 4.f);
        }
    }
    DrivetrainSpec drive() const {
        DrivetrainSpec s;
        s.closed_torque = closed;
        s.full_torque = full;
        s.gear_ratios = gears;
        s.primary_ratio = 2.321;
        s.final_ratio = 49.0 / 13;
        s.engine_inertia = 0.00885;
        s.shift_down_rpm = 6000;
        s.shift_up_rpm = 10500;
        return s;
    }
};

TEST(Drivetrain, TorqueCurveInterpolatesAndClamps) {
    Curves c;
    DrivetrainSpec s = c.drive();
    EXPECT_DOUBLE_EQ(engine_torque(s, 0, 0), 2.0);  // a stopped engine starts turning
    EXPECT_NEAR(engine_torque(s, 1250 / kRpmPerRadS, 0), 0.5, 1e-6);
    EXPECT_NEAR(engine_torque(s, 1000 / kRpmPerRadS, 0.5), 3.0, 1e-6);
    EXPECT_DOUBLE_EQ(engine_torque(s, 1e6, 1), c.full[49]);
    EXPECT_DOUBLE_EQ(engine_torque(s, -50, 1), 5.0);
}

TEST(Drivetrain, TorqueBetweenKnotsIsTheStraightLine) {
    // Away from the flat start and the clamped ends, at points a fifth and two thirds of
    // the way between knots, so a swapped or mirrored interpolation shows.
    Curves c;
    DrivetrainSpec s = c.drive();
    struct Case {
        double rpm, throttle, want;
    };
    const Case cases[] = {
        // full[6] = 10, full[7] = 12.5
        {3100, 1, 10 + 0.2 * 2.5},
        // full[17] = 30, full[18] = 26 (the falling side)
        {8500 + 500.0 * 2 / 3, 1, 30 - 4.0 * 2 / 3},
        // closed throttle: closed[2] = 1, closed[3] = 0
        {1100, 0, 1 - 0.2},
        // half throttle: the mean of closed[2..3] and full[2..3] (5) at that point
        {1100, 0.5, ((1 - 0.2) + 5) / 2},
    };
    for (const Case& k : cases) {
        EXPECT_NEAR(engine_torque(s, k.rpm / kRpmPerRadS, k.throttle), k.want, 1e-9) << k.rpm << " rpm";
    }
}

TEST(Drivetrain, AutomaticShiftAtExactlyTheThresholdKeepsTheGear) {
    Curves c;
    DrivetrainSpec s = c.drive();
    // The gearbox compares the engine speed the wheel gives in the current gear; set
    // the thresholds to exactly that speed and to the next number either side.
    const double wheel = 700 / kRpmPerRadS;
    for (int gear : {1, 2}) {
        const double rpm = drive_reduction(s, gear) * wheel * kRpmPerRadS;
        s.shift_down_rpm = 0;
        s.shift_up_rpm = rpm;
        EXPECT_EQ(auto_shift_gear(s, gear, wheel), gear) << "up at exactly the threshold";
        s.shift_up_rpm = std::nextafter(rpm, 0.0);
        EXPECT_EQ(auto_shift_gear(s, gear, wheel), gear + 1) << "just above";
        s.shift_up_rpm = 1e9;
        s.shift_down_rpm = rpm;
        EXPECT_EQ(auto_shift_gear(s, gear, wheel), gear) << "down at exactly the threshold";
        s.shift_down_rpm = std::nextafter(rpm, 1e9);
        EXPECT_EQ(auto_shift_gear(s, gear, wheel), gear - 1) << "just below";
    }
}

TEST(Drivetrain, IdlingEngineSettlesWhereClosedCurveCrossesZero) {
    Curves c;
    DrivetrainSpec s = c.drive();
    Drivetrain d;
    d.engagement = 0;  // lever pulled: no load
    for (int i = 0; i < 128 * 5; ++i) {
        double t = drivetrain_step(d, s, 0, false, 0, 0, kH);
        ASSERT_EQ(t, 0.0);  // nothing reaches the wheel with the clutch open
    }
    EXPECT_NEAR(d.engine_speed * kRpmPerRadS, 1500, 25);
}

TEST(Drivetrain, ClutchDrivesWheelAndSlipsAtItsLimit) {
    Curves c;
    DrivetrainSpec s = c.drive();
    Drivetrain d;
    d.engine_speed = 9000 / kRpmPerRadS;
    double wheel_angle = 0;
    // A locked wheel against a revving engine: the twist never exceeds a quarter turn
    // and the transmitted torque is bounded by the spring at that twist.
    double worst = 0;
    for (int i = 0; i < 256; ++i) {
        double t = drivetrain_step(d, s, 1, false, wheel_angle, 0, kH);
        worst = std::max(worst, std::fabs(t));
        EXPECT_LE(std::fabs(wrap_angle(d.windup - wheel_angle)), kPi / 4 + 0.2);
    }
    EXPECT_GT(worst, 100.0);
    EXPECT_LE(worst, 500 + 7500 * (kPi / 4 + 0.2));
    // The engine is dragged down by the stalled wheel towards the automatic clutch.
    EXPECT_LT(d.engine_speed * kRpmPerRadS, 9000);
}

TEST(Drivetrain, ShiftingManualAndAutomatic) {
    Curves c;
    DrivetrainSpec s = c.drive();
    Drivetrain d;
    for (int i = 0; i < 3; ++i) manual_shift(d, s, 1, false);  // held: shifts once
    EXPECT_EQ(d.gear, 1);
    for (int i = 0; i < 10; ++i) {
        manual_shift(d, s, 0, false);
        manual_shift(d, s, 1, false);
    }
    EXPECT_EQ(d.gear, 4);  // five-speed box: index 5 does not exist
    manual_shift(d, s, 0, false);
    manual_shift(d, s, -1, true);
    EXPECT_EQ(d.gear, 4);  // no shifting while crashed
    double g1 = drive_reduction(s, 0);
    EXPECT_EQ(auto_shift_gear(s, 0, 11000 / kRpmPerRadS / g1), 1);
    EXPECT_EQ(auto_shift_gear(s, 2, 100 / kRpmPerRadS), 1);
    EXPECT_EQ(auto_shift_gear(s, 0, 0), 0);
    EXPECT_EQ(auto_shift_gear(s, 4, 1e4), 4);
}

TEST(Drivetrain, ClutchLeverOpensAtOnceClosesOverAQuarterSecond) {
    Drivetrain d;
    clutch_lever(d, 1, kH);
    EXPECT_EQ(d.engagement, 0);
    int steps = 0;
    while (d.engagement < 1 && steps < 1000) {
        clutch_lever(d, 0, kH);
        ++steps;
    }
    EXPECT_GE(steps, 32);
    clutch_lever(d, 0.5, kH);
    EXPECT_NEAR(d.engagement, 1 - 0.5 * 8 / 7, 1e-12);

    // Rising towards a part-way lever, the last step of 1/32 goes past it; the next step
    // comes back to it.
    const double lever = 0.7 * 7 / 8;  // engagement 0.3
    clutch_lever(d, 1, kH);
    for (int i = 0; i < 9; ++i) clutch_lever(d, lever, kH);
    EXPECT_NEAR(d.engagement, 9 * 4 * kH, 1e-12);
    clutch_lever(d, lever, kH);
    EXPECT_NEAR(d.engagement, 10 * 4 * kH, 1e-12) << "past 0.3 for one step";
    clutch_lever(d, lever, kH);
    EXPECT_NEAR(d.engagement, 0.3, 1e-12);
}

// The bike takes the controls as they are (a script, a robot, a demo or the network
// means what it says), clamped, with what a crashed rider cannot do forced off.
TEST(Control, InputsFromControls) {
    Curves c;
    DrivetrainSpec s = c.drive();
    Drivetrain d;
    RiderInputs in;
    BikeControls bc;
    bc.steer = 0.5f;
    bc.throttle = 2;
    bc.sit = 1;
    bc.lean = -3;
    apply_controls(in, d, s, bc, false, kH);
    EXPECT_EQ(in.steer, 0.5) << "never reversed here";
    EXPECT_EQ(in.throttle, 1);
    EXPECT_EQ(in.lean, -1);
    EXPECT_EQ(in.sit, 1);
    bc.sit = 0.25f;
    apply_controls(in, d, s, bc, false, kH);
    EXPECT_EQ(in.sit, 0.25) << "sit follows the control, step by step";
    bc.throttle = NAN;
    bc.steer = -7;
    apply_controls(in, d, s, bc, false, kH);
    EXPECT_EQ(in.throttle, 0);
    EXPECT_EQ(in.steer, -1);
    bc.throttle = 1;
    bc.sit = 1;
    apply_controls(in, d, s, bc, true, kH);  // crashed
    EXPECT_EQ(in.throttle, 0);
    EXPECT_EQ(in.lean, 0);
    EXPECT_EQ(in.sit, 0);
}

TEST(Control, BalanceControllerDirectAndIndirect) {
    AssistSettings as;
    BalanceView v;
    v.front_touch = true;
    v.front_spin = 20;
    v.wheel_speed = 20;
    v.speed = 20;
    v.steer = 0.5;
    double ldf = 1;
    // Direct steering 1, upright, no roll: the steer input alone, times 1.5.
    BalanceResult r = balance_controller(v, as, ldf, kH);
    EXPECT_NEAR(r.torque, as.steering_strength * 0.5 * 1.5, 1e-9);
    // Direct steering 0: the steer input only sets a target lean of -steer * RLA; at
    // that lean with no roll rate the controller is quiet except for leveling.
    as.direct_steering = 0;
    as.leveling = 0;
    v.lean = -0.5 * as.roll_limit_angle;
    r = balance_controller(v, as, ldf, kH);
    EXPECT_NEAR(r.torque, 0, 1e-9);
    // Upright, it asks for roll towards the target, mirrored for the other side.
    v.lean = 0;
    r = balance_controller(v, as, ldf, kH);
    v.steer = -0.5;
    BalanceResult mirrored = balance_controller(v, as, ldf, kH);
    EXPECT_GT(std::fabs(r.torque), 50);
    EXPECT_EQ(r.torque, -mirrored.torque);
    // In the air the bars centre themselves and the landing damping is primed.
    v.front_touch = false;
    v.steer = 0;
    v.steer_angle = 0.2;
    r = balance_controller(v, as, ldf, kH);
    EXPECT_NEAR(r.torque, -50 * 0.2 * 1.5, 1e-9);
    EXPECT_EQ(ldf, as.land_damping_factor);
}

TEST(Control, DabTorqueAndAllowedLean) {
    double target = 0;
    EXPECT_EQ(dab_torque(0.5, 0, false, &target), 400);  // leaning one way: pushed back
    EXPECT_LT(target, 0);
    EXPECT_EQ(dab_torque(-0.5, 0, false, &target), -400);
    EXPECT_EQ(dab_torque(-0.5, 1, false, &target), 0);  // already righting fast enough
    EXPECT_NEAR(dab_torque(0.05, 0, false, nullptr), 400 * 0.05 / 0.09817477, 1e-9);
    EXPECT_EQ(dab_allowed_lean(0, 44, 0.78), 0);
    EXPECT_EQ(dab_allowed_lean(50, 44, 0.78), 2 * kPi);
    double at15 = dab_allowed_lean(15, 44, 0.78);  // nearly the roll limit already
    EXPECT_GT(at15, 0.75);
    EXPECT_LE(at15, 0.78);
    EXPECT_LT(dab_allowed_lean(2, 44, 0.78), 0.1);  // a crawling bike may barely lean
}

TEST(ContactGeom, TorusAndSphereAgainstTriangles) {
    Triangle t{{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}, {}};
    ASSERT_TRUE(triangle_finish(t));
    ASSERT_NEAR(t.n[1], 1, 1e-12);
    double axis[3] = {1, 0, 0};
    double c[3] = {-1, 0.75 + 0.333 - 0.1, 2};
    ShapeHit hit;
    ASSERT_TRUE(torus_triangle(c, axis, 0.75, 0.333, t, hit));
    EXPECT_NEAR(hit.depth, 0.1, 1e-9);
    EXPECT_NEAR(hit.normal[1], 1, 1e-9);
    EXPECT_NEAR(hit.point[1], 0, 1e-9);
    // A wheel lying flat touches with its whole tyre: depth from the tyre's radius.
    double up[3] = {0, 1, 0};
    double flat[3] = {-1, 0.3, 2};
    ShapeHit flat_hit;
    ASSERT_TRUE(torus_triangle(flat, up, 0.75, 0.333, t, flat_hit));
    EXPECT_NEAR(flat_hit.depth, 0.033, 1e-9);
    // Beyond the edge the contact normal points from the edge to the shape.
    double beside[3] = {-5.3, 0.1, 0};
    ShapeHit edge;
    ASSERT_TRUE(sphere_triangle(beside, 0.5, t, edge));
    EXPECT_LT(edge.normal[0], -0.5);
    EXPECT_NEAR(edge.depth, 0.5 - std::sqrt(0.09 + 0.01), 1e-9);
    // Far away: nothing.
    double far[3] = {20, 0.1, 0};
    ShapeHit none;
    EXPECT_FALSE(sphere_triangle(far, 0.5, t, none));
    EXPECT_EQ(none.depth, 0);
}

TEST(ControlScript, ParsesHoldsAndSkipsHostileLines) {
    const std::string text =
        "# time steer throttle fb rb shift clutch dab back_up lean\n"
        "0 0 1 0 0 0 0 0 0 0\n"
        "1.5 0.25 0.5 0 0 1 0 0 0 0\n"
        "1.0 1 1 1 1 1 1 1 1 1\n"        // time goes backwards
        "2 0 0 1 1 0 0 1 0 nan\n"         // not finite
        "3 0 0 1\n"                       // short
        "4 0 0 1 1 0 0 1 0 0 extra\n"     // trailing text
        "\n"
        "5 0 0 1 1 0 0 1 0 -0.5\r\n"
        "6 0 1e999 0 0 0 0 0 0 0\n"  // out of range
        + std::string("7 0 1\0x 0 0 0 0 0 0 0\n", 22);  // a NUL inside a number
    ControlScript s;
    EXPECT_EQ(control_script_parse(s, text.data(), text.size()), 6);
    ASSERT_EQ(s.lines.size(), 3u);
    EXPECT_EQ(control_script_at(s, -1).throttle, 0);
    EXPECT_EQ(control_script_at(s, 0.5).throttle, 1);
    BikeControls held = control_script_at(s, 4.99);
    EXPECT_EQ(held.steer, 0.25f);
    EXPECT_EQ(held.shift, 1);
    EXPECT_EQ(control_script_at(s, 100).lean, -0.5f);
    EXPECT_EQ(control_script_at(s, 1.6).throttle, 0.5f);  // going back in time works too
}

}  // namespace

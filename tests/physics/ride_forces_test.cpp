// The force models of the ride, each checked for value and direction: tyre friction
// at a sliding contact (sloped ground, a heading off the grid axes), rolling
// resistance while coasting, and the fork and shock damping of each stroke.
// Units: feet, seconds, pounds-force, slugs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "physics/physics.h"
#include "ride_rig.h"

namespace {

constexpr int kSecond = 128;

// Unit direction of travel of a bike placed at `heading` (0 faces -z, yaw about +y).
void heading_dir(double heading, double& dx, double& dz) {
    dx = -std::sin(heading);
    dz = -std::cos(heading);
}

// Both wheels locked hard (no antilock), engine let go: a skid.
void lock_brakes(Bike* b) {
    b->tuning.front_antilock = false;
    b->tuning.rear_antilock = false;
    b->tuning.front_brake_torque = 5000;
    b->tuning.rear_brake_torque = 5000;
}

BikeControls skid_controls() {
    BikeControls c;
    c.front_brake = 1;
    c.rear_brake = 1;
    c.clutch = 1;
    return c;
}

// The balance controller instead of arcade steering, whose grip loss with lean would
// blur the friction's size.
BikeSetup sim_setup() {
    BikeSetup s;
    setup_apply_stability_preset(s, 100);
    s.arcade = setup_no;
    return s;
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A plane falling `drop` feet per foot along the unit direction (dx, dz).
void tilt(Terrain& t, double dx, double dz, double drop) {
    for (int r = 0; r < t.side; ++r)
        for (int c = 0; c < t.side; ++c)
            t.heights[size_t(r) * size_t(t.side) + size_t(c)] =
                float(-drop * (c * t.spacing * dx + r * t.spacing * dz));
}

}  // namespace

TEST(RideForces, SkidFrictionOpposesTheSlideInTheContactPlane) {
    // Downhill along a 1-in-8 slope whose fall line runs at 30 degrees to the grid, both
    // wheels locked: each sliding contact's friction lies in the ground's plane and
    // points against the contact's sliding velocity. A friction pyramid left on the
    // grid's axes would point it up to 15 degrees off.
    const double heading = kPi / 6;
    double dx, dz;
    heading_dir(heading, dx, dz);
    Rig rig(TestGround::flat);
    tilt(rig.ground, dx, dz, 0.125);
    Bike* b = rig.add("450sxf(2017)", sim_setup(), 512 - 100 * dx, 512 - 100 * dz, heading);
    BikeControls hold = skid_controls();
    for (int i = 0; i < kSecond; ++i) rig.run(hold);  // settle, held on the brakes
    BikeControls ride;
    while (ride_speed(*b) < 25 && rig.step < 8 * kSecond) {
        ride.throttle = hold_speed(b, 27);
        rig.run(ride);
    }
    ASSERT_GE(ride_speed(*b), 25);
    lock_brakes(b);
    int sampled = 0;
    for (int i = 0; i < kSecond && ride_speed(*b) > 5; ++i) {
        rig.run(hold);
        ASSERT_EQ(b->crash_count, 0);
        for (const BikeWheel& w : b->wheel) {
            if (w.depth <= 0) continue;
            const double* n = w.normal;
            double vt[3], ft[3];
            const double vn = dot3(w.velocity, n), fn = dot3(w.feedback.f1, n);
            for (int k = 0; k < 3; ++k) {
                vt[k] = w.velocity[k] - vn * n[k];
                ft[k] = w.feedback.f1[k] - fn * n[k];
            }
            const double slide = std::sqrt(dot3(vt, vt)), friction = std::sqrt(dot3(ft, ft));
            if (slide < 5 || fn < 50) continue;  // a sound slide under real load
            ++sampled;
            // The contact's force is its normal force plus a friction along the slide,
            // against it: the part along the slide carries the friction's whole size.
            EXPECT_NEAR(-dot3(ft, vt) / (slide * friction), 1.0, 1e-4) << "step " << rig.step;
            // At the grip's limit, as the solver holds it (its friction bound follows a
            // normal force still settling, so not to the percent).
            EXPECT_GT(friction / fn, 0.5) << "step " << rig.step;
            EXPECT_LT(friction / fn, 2.0) << "step " << rig.step;
        }
    }
    EXPECT_GE(sampled, 40);
}

TEST(RideForces, SkidStopIsTheSameAtAnyHeading) {
    // From 30 mph on grip-1 hard-pack with both wheels locked the stop takes
    // v^2 / (2 g) = 30 ft, whichever way the bike points on the grid.
    double stop[2] = {0, 0};
    const double headings[2] = {0, kPi / 6};
    for (int h = 0; h < 2; ++h) {
        double dx, dz;
        heading_dir(headings[h], dx, dz);
        Rig rig(TestGround::flat);
        Bike* b = rig.add("450sxf(2017)", sim_setup(), 512 - 200 * dx, 512 - 200 * dz, headings[h]);
        BikeControls c;
        for (int i = 0; i < 6 * kSecond && ride_speed(*b) < 44; ++i) {
            c.throttle = hold_speed(b, 46);
            rig.run(c);
        }
        ASSERT_GE(ride_speed(*b), 44);
        lock_brakes(b);
        const double v0 = ride_speed(*b), x0 = frame_x(b), z0 = frame_z(b);
        const BikeControls skid = skid_controls();
        for (int i = 0; i < 5 * kSecond && ride_speed(*b) > 0.2; ++i) rig.run(skid);
        EXPECT_EQ(b->crash_count, 0);
        // Distance for a start of exactly 44 ft/s (the starts differ by a step's gain).
        stop[h] = std::hypot(frame_x(b) - x0, frame_z(b) - z0) * (44 * 44) / (v0 * v0);
        std::printf("[ skid ] heading %.0f deg: %.2f ft from 44 ft/s\n", headings[h] * 180 / kPi, stop[h]);
    }
    EXPECT_NEAR(stop[0], 30.25, 3.0);
    EXPECT_NEAR(stop[1], stop[0], 0.02 * stop[0]);
}

// Speed a bike coasting on `tile` loses in two seconds from about 55 ft/s (throttle
// closed, clutch pulled), and what the tile's rolling-resistance curve alone takes
// from it by the wheels' speeds and tyre squash along the way.
struct Coast {
    double v0 = 0, lost = 0, predicted = 0;
    int crashes = 0;
};

Coast coast_on(const SurfaceTile& tile) {
    // Up to speed on ground without rolling resistance, so every ride coasts from the
    // same state.
    Rig rig(TestGround::long_flat);
    SurfaceTile smooth = tile;
    for (int k = 0; k < kCurvePoints; ++k) smooth.roll_a[k] = smooth.roll_b[k] = 0;
    rig.ground.tiles.assign(1, smooth);
    Bike* b = rig.add("450sxf(2017)", BikeSetup{}, 2048, 3900);
    BikeControls c;
    for (int i = 0; i < 8 * kSecond && ride_speed(*b) < 55; ++i) {
        c.throttle = hold_speed(b, 57);
        rig.run(c);
    }
    c = BikeControls{};
    c.clutch = 1;
    for (int i = 0; i < kSecond / 2; ++i) rig.run(c);  // let the engine go
    rig.ground.tiles.assign(1, tile);
    // The wheels' spin slows with the bike: their inertia about the axle adds
    // I / r^2 to the mass the resistance decelerates.
    double mass = b->total_mass;
    for (const BikeWheel& w : b->wheel) {
        dMass m;
        dBodyGetMass(w.body, &m);
        const double r = w.rim_radius + w.tyre_radius;
        mass += m.I[0] / (r * r);
    }
    Coast out;
    out.v0 = ride_speed(*b);
    for (int i = 0; i < 2 * kSecond; ++i) {
        double force = 0;
        for (const BikeWheel& w : b->wheel) {
            if (w.depth <= 0) continue;
            const double* v = dBodyGetLinearVel(w.body);
            const double vn = dot3(v, w.normal);
            double vt[3];
            for (int k = 0; k < 3; ++k) vt[k] = v[k] - vn * w.normal[k];
            const RollResist rr = surface_roll_resist(tile, float(std::sqrt(dot3(vt, vt))));
            const double squash = std::min(w.depth / w.tyre_radius, 1.0);
            force += rr.a + (rr.b - rr.a) * squash;
        }
        out.predicted += force / mass * kDt;
        rig.run(c);
    }
    out.lost = out.v0 - ride_speed(*b);
    out.crashes = b->crash_count;
    return out;
}

TEST(RideForces, CoastingSlowsAtTheRollingResistanceRate) {
    // This tile's curve rises with speed and with how far the tyre is pressed in (a at
    // no squash, b at full): 20 and 60 lbf per wheel at 20 ft/s, 50 and 110 at 60 ft/s.
    // The same ride on a tile without rolling resistance shows what else the bike
    // loses (the tyres' and suspension's give); the difference is the curve's alone.
    SurfaceTile tile = hard_pack();
    tile.roll_speed[0] = 20;
    tile.roll_a[0] = 20;
    tile.roll_b[0] = 60;
    tile.roll_speed[1] = 60;
    tile.roll_a[1] = 50;
    tile.roll_b[1] = 110;
    SurfaceTile none = hard_pack();
    none.roll_a[0] = none.roll_b[0] = 0;
    const Coast with = coast_on(tile), without = coast_on(none);
    std::printf("[ coasting ] from %.1f ft/s: lost %.3f ft/s in 2 s, %.3f without rolling resistance; "
                "the curve gives %.3f\n",
                with.v0, with.lost, without.lost, with.predicted);
    EXPECT_EQ(with.v0, without.v0);
    EXPECT_GT(with.predicted, 5.0);  // the test means something: about 3 ft/s^2
    EXPECT_LT(std::fabs(without.lost), 0.25 * with.predicted);
    EXPECT_NEAR(with.lost - without.lost, with.predicted, 0.05 * with.predicted);
    EXPECT_EQ(with.crashes + without.crashes, 0);
}

TEST(RideForces, DampingTakesReboundExtendingAndCompressionCompressing) {
    // Rebound set far apart from compression (low-speed parts off): at the same
    // position, a stroke speed v changes the fork's force by -v x rebound when it
    // extends (v > 0) and by -v x compression when it compresses. The shock goes
    // through its linkage: for a swingarm rate w the change is -w x rebound (or
    // compression) x the linkage's slope squared, the same slope both ways.
    Rig rig(TestGround::flat);
    Bike* b = rig.add("450sxf(2017)", BikeSetup{}, 512, 512);
    BikeControls none;
    for (int i = 0; i < 2 * kSecond; ++i) rig.run(none);
    BikeTuning& tu = b->tuning;
    tu.fork_hs_compression = 3;
    tu.fork_hs_rebound = 11;
    tu.fork_ls_compression = tu.fork_ls_rebound = 0;
    tu.shock_hs_compression = 40;
    tu.shock_hs_rebound = 170;
    tu.shock_ls_compression = tu.shock_ls_rebound = 0;
    BikeState saved;
    bike_get_state(b, saved);

    // Drives the bike's step with body `moved` given `extra` velocity (linear for the
    // fork's lower tube, angular for the swingarm); returns the joint's stroke rate and
    // the suspension's force or torque at it.
    auto probe = [&](int moved, bool angular, const double extra[3], double& rate) {
        bike_set_state(b, saved);
        dBodyID body = b->body[moved];
        const dReal* v = angular ? dBodyGetAngularVel(body) : dBodyGetLinearVel(body);
        const double nv[3] = {v[0] + extra[0], v[1] + extra[1], v[2] + extra[2]};
        if (angular)
            dBodySetAngularVel(body, nv[0], nv[1], nv[2]);
        else
            dBodySetLinearVel(body, nv[0], nv[1], nv[2]);
        rate = angular ? dJointGetHingeAngleRate(b->joint[joint_swingarm_pivot])
                       : dJointGetSliderPositionRate(b->joint[joint_fork_slider]);
        physics_drive_bike(rig.world, b, &none, rig.ground, rig.step, 0);
        return angular ? b->ride.shock_torque : b->ride.fork_force;
    };
    const double zero[3] = {0, 0, 0};
    double r0;
    // The damping part of the force at a stroke rate, by the setting of its stroke.
    auto fork_damping = [&](double v) { return -v * (v > 0 ? tu.fork_hs_rebound : tu.fork_hs_compression); };
    auto shock_damping = [&](double w) { return -w * (w > 0 ? tu.shock_hs_rebound : tu.shock_hs_compression); };

    dVector3 slide;  // the fork's sliding axis in the world
    dJointGetSliderAxis(b->joint[joint_fork_slider], slide);
    const double f0 = probe(body_fork_lower, false, zero, r0);
    for (double s : {0.5, -0.5}) {
        const double push[3] = {slide[0] * s, slide[1] * s, slide[2] * s};
        double v;
        const double df = probe(body_fork_lower, false, push, v) - f0;
        ASSERT_GT(std::fabs(v), 0.2);
        ASSERT_LT(std::fabs(r0), 0.1);  // settled: the probes set the stroke's direction
        const double want = fork_damping(v) - fork_damping(r0);
        EXPECT_NEAR(df, want, 1e-6 * std::fabs(want)) << (v > 0 ? "extending" : "compressing");
    }

    dVector3 hinge;
    dJointGetHingeAxis(b->joint[joint_swingarm_pivot], hinge);
    const double q0 = probe(body_swingarm, true, zero, r0);
    double slope2[2];
    for (int k = 0; k < 2; ++k) {
        const double s = k == 0 ? 1.0 : -1.0;
        const double spin[3] = {hinge[0] * s, hinge[1] * s, hinge[2] * s};
        double w;
        const double dq = probe(body_swingarm, true, spin, w) - q0;
        ASSERT_GT(std::fabs(w), 0.5);
        ASSERT_LT(std::fabs(r0), 0.2);
        slope2[w > 0 ? 0 : 1] = dq / (shock_damping(w) - shock_damping(r0));
    }
    EXPECT_GT(slope2[0], 0);  // the damping opposes the stroke both ways
    EXPECT_NEAR(slope2[1], slope2[0], 1e-6 * slope2[0]);
    bike_set_state(b, saved);
}

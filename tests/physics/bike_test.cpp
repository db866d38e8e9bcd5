// A bike as built in the rigid-body world: bodies, masses and inertias, joints with
// their anchors, axes and stops, all read back from the library and compared with the
// model's numbers; reset, placing, parking, and a clean teardown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bike_world.h"
#include "base/base.h"
#include "resources/resources.h"
#include "testkit/testkit.h"

namespace {


// Adds nothing to BikeWorldTest and only gives the bike tests a suite name of their own.
class BikeWorld : public BikeWorldTest {};

// Where each body stands in the reference pose, in the order of the bodies.
const float* reference_point(const BikeModel& m, int body) {
    // Rebuilt on each call from the model's own arrays; the entries must line up with the body
    // indices, because callers index the result with ids such as body_frame and body_rider.
    const float* where[bike_body_count] = {m.frame_position,      m.front_wheel.position,
                                           m.rear_wheel.position, m.steering_head,
                                           m.fork_lower_position, m.swingarm_position,
                                           m.rider_position};
    // body must lie in 0..bike_body_count-1. The pointer points into m, so it lives only as long
    // as the model it came from.
    return where[body];
}

// The model stores floats and the library dReals, so positions are compared within 1e-6 rather
// than exactly; each failing axis reports `what` and its index.
void expect_at(const dReal* got, const float* want, const char* what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-6) << what << " [" << k << "]";
}

// The expected direction is normalised here, so callers may pass a plain direction such as (0, 1,
// 1), checked as (0, 0.7071, 0.7071). It must not be zero. The library's axes come back as unit
// vectors.
void expect_axis(const dVector3 got, double x, double y, double z, const char* what) {
    double n = std::sqrt(x * x + y * y + z * z);
    EXPECT_NEAR(got[0], x / n, 1e-9) << what;
    EXPECT_NEAR(got[1], y / n, 1e-9) << what;
    EXPECT_NEAR(got[2], z / n, 1e-9) << what;
}

// u . I . u for a unit vector u and the body-frame inertia of a mass.
double moment_about(const dMass& m, double ux, double uy, double uz) {
    // The direction is normalised inside, so any non-zero direction works; u = (1, 0, 0) gives
    // just I[0].
    double u[3] = {ux, uy, uz};
    double n = std::sqrt(ux * ux + uy * uy + uz * uz);
    double r = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r += u[i] / n * m.I[i * 4 + j] * u[j] / n;
    return r;
}

// Reads the body's mass record as the library holds it: the inertia in body axes about the body's
// origin.
dMass mass_of(const Bike* b, int body) {
    dMass m;
    dBodyGetMass(b->body[body], &m);
    return m;
}

// Bikes across every class, including one of each engine family's odd cases.
const char* const kBikes[] = {"crf450(2017)", "yz250f(2017)", "yz250(2012)", "yz125",
                              "rs50yz", "350sxf(2013)", "450sxf(2011)"};

TEST_F(BikeWorld, BodiesHaveTheModelsMassesInertiasAndPositions) {
    for (const char* name : kBikes) {
        // Tags every failure below with the bike it came from, since one test walks the whole
        // list.
        SCOPED_TRACE(name);
        Bike* b = make(name);
        ASSERT_NE(b, nullptr);
        // Each name in kBikes must be a known model, since the pointer is dereferenced at once.
        const BikeModel& m = *find_bike_model(name);
        // A name that is not found falls back to another model (see UnknownModelFallsBack...), so
        // this guards against silently testing the fallback.
        ASSERT_STREQ(b->model.name, name);

        // Positions and identity rotations of the reference pose.
        for (int i = 0; i < bike_body_count; ++i) {
            // Every body starts at its reference point with an exact identity rotation; entries
            // (row, col) sit at row * 4 + col.
            expect_at(dBodyGetPosition(b->body[i]), reference_point(m, i), "body position");
            const dReal* r = dBodyGetRotation(b->body[i]);
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col)
                    EXPECT_EQ(r[row * 4 + col], row == col ? 1.0 : 0.0) << "body " << i;
            dMass mm = mass_of(b, i);
            // The library wants each body's centre of mass at its own origin, so c must be exactly
            // zero.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(mm.c[k], 0) << "centre of body " << i;
        }

        // Frame: a box carrying two thirds of the rider.
        double fm = m.frame_mass + m.rider_mass * 2.0 / 3;
        // bb rather than b, which already names the bike.
        double a = m.frame_size[0], bb = m.frame_size[1], c = m.frame_size[2];
        dMass f = mass_of(b, body_frame);
        // A solid box of mass m and sides a, b, c has m (b² + c²) / 12 about x, and so on; I[0],
        // I[5] and I[10] are the xx, yy and zz entries.
        EXPECT_NEAR(f.mass, fm, 1e-6);
        EXPECT_NEAR(f.I[0], fm * (bb * bb + c * c) / 12, 1e-6);
        EXPECT_NEAR(f.I[5], fm * (a * a + c * c) / 12, 1e-6);
        EXPECT_NEAR(f.I[10], fm * (a * a + bb * bb) / 12, 1e-6);

        // Rider: a unit sphere with a third of the rider's mass.
        dMass r = mass_of(b, body_rider);
        // Two thirds of the rider ride in the frame and this third in its own body, so the rider's
        // mass is counted exactly once.
        EXPECT_NEAR(r.mass, m.rider_mass / 3.0, 1e-6);
        // A solid sphere has 2/5 m r², and with r = 1 that is 0.4 m: a rider_mass of 180 gives 60
        // and 24.
        EXPECT_NEAR(r.I[0], 0.4 * m.rider_mass / 3.0, 1e-6);

        // Wheels: hub sphere plus sixteen tyre lumps on the rim circle in the y-z plane.
        const WheelBlock* wb[2] = {&m.front_wheel, &m.rear_wheel};
        // Index 0 is the front wheel and 1 the rear, matching wb.
        for (int w = 0; w < 2; ++w) {
            dMass wm = mass_of(b, w == 0 ? body_front_wheel : body_rear_wheel);
            // The sixteen lumps together weigh tyre_mass, so their own sphere terms add up to 0.4
            // tyre_mass r²; the ring term is the lumps' distance from the hub.
            double hub = 0.4 * wb[w]->hub_mass * wb[w]->hub_radius * wb[w]->hub_radius;
            double lumps = 0.4 * wb[w]->tyre_mass * wb[w]->tyre_radius * wb[w]->tyre_radius;
            double ring = wb[w]->tyre_mass * wb[w]->rim_radius * wb[w]->rim_radius;
            EXPECT_NEAR(wm.mass, wb[w]->hub_mass + wb[w]->tyre_mass, 1e-6);
            // The spin axis x is normal to the rim's plane, so every lump adds m r².
            EXPECT_NEAR(wm.I[0], hub + lumps + ring, 1e-6) << "spin axis";
            // About an axis in the rim's plane, evenly spread lumps give half the polar moment, by
            // the perpendicular axis theorem.
            EXPECT_NEAR(wm.I[5], hub + lumps + ring / 2, 1e-6);
            EXPECT_NEAR(wm.I[10], hub + lumps + ring / 2, 1e-6);
            // I[6] is the yz product; it vanishes when the lumps are spaced evenly round the
            // circle.
            EXPECT_NEAR(wm.I[6], 0, 1e-9);
        }

        // Fork halves: two leg cylinders whose axis follows the steering axis.
        double sy = m.steering_head[1] - m.fork_lower_position[1];
        // The steering direction runs from the lower fork position up to the steering head, and
        // has no x part.
        double sz = m.steering_head[2] - m.fork_lower_position[2];
        // Each leg is a cylinder with a radius of an eighth of the leg spacing and a length of two
        // thirds of the fork, holding half of fork_mass.
        double leg_r = m.fork_leg_spacing / 8.0, leg_l = m.fork_length * 2.0 / 3;
        double half_spacing2 = m.fork_leg_spacing * m.fork_leg_spacing / 4.0;
        // Both fork bodies are built the same way, so one set of checks covers the pair.
        for (int body : {body_fork_upper, body_fork_lower}) {
            dMass k = mass_of(b, body);
            EXPECT_NEAR(k.mass, m.fork_mass, 1e-6);
            // The legs sit apart along x, so the moment about x is the plain cylinder term, with
            // no offset term.
            EXPECT_NEAR(k.I[0], m.fork_mass * (3 * leg_r * leg_r + leg_l * leg_l) / 12, 1e-6);
            // About the legs' own axis a cylinder has m r² / 2; each leg lies half the spacing off
            // the centre, which adds m (spacing / 2)².
            EXPECT_NEAR(moment_about(k, 0, sy, sz),
                        m.fork_mass * leg_r * leg_r / 2 + m.fork_mass * half_spacing2, 1e-6);
            // (0, -sz, sy) is normal to the steering axis in the y-z plane: the cylinder's cross
            // term plus the same offset.
            EXPECT_NEAR(moment_about(k, 0, -sz, sy),
                        m.fork_mass * (3 * leg_r * leg_r + leg_l * leg_l) / 12 +
                            m.fork_mass * half_spacing2,
                        1e-6);
        }

        // Swingarm: two side bars of swingarm_mass each, along pivot -> rear axle.
        double ay = m.rear_wheel.position[1] - m.swingarm_pivot[1];
        // The bars run from the swingarm pivot to the rear axle, so len is the bar length.
        double az = m.rear_wheel.position[2] - m.swingarm_pivot[2];
        double len = std::sqrt(ay * ay + az * az);
        // side is each bar's square section, a quarter of the frame width; off2 is the square of
        // half the frame width, the bars' offset from the centre.
        double side = m.frame_size[0] / 4.0, off2 = m.frame_size[0] * m.frame_size[0] / 4.0;
        // Two bars of swingarm_mass each.
        double sm = 2.0 * m.swingarm_mass;
        dMass s = mass_of(b, body_swingarm);
        EXPECT_NEAR(s.mass, sm, 1e-6);
        // Along the bars: a square section's m (s² + s²) / 12 plus the parallel-axis offset.
        EXPECT_NEAR(moment_about(s, 0, ay, az), sm * (2 * side * side) / 12 + sm * off2, 1e-6);
        // The bars are offset along x, so the moment about x has no offset term.
        EXPECT_NEAR(moment_about(s, 1, 0, 0), sm * (side * side + len * len) / 12, 1e-6);

        // The two fork bodies count fork_mass each; fm already holds two thirds of the rider and
        // the rider body the last third.
        double total = fm + m.rider_mass / 3.0 + 2.0 * m.fork_mass + sm +
                       m.front_wheel.hub_mass + m.front_wheel.tyre_mass +
                       m.rear_wheel.hub_mass + m.rear_wheel.tyre_mass;
        EXPECT_NEAR(b->total_mass, total, 1e-6);
    }
}

TEST_F(BikeWorld, JointsHaveTheModelsAnchorsAxesAndStops) {
    for (const char* name : kBikes) {
        SCOPED_TRACE(name);
        Bike* b = make(name);
        const BikeModel& m = *find_bike_model(name);
        // `first` and `second` give the order in which the joint was attached; dJointGetBody(j, 0)
        // returns `first`.
        struct Expect {
            int joint, type, first, second;
        };
        const Expect attach[] = {
            {joint_front_axle, dJointTypeHinge, body_fork_lower, body_front_wheel},
            {joint_rear_axle, dJointTypeHinge, body_swingarm, body_rear_wheel},
            {joint_steering, dJointTypeHinge, body_fork_upper, body_frame},
            {joint_fork_slider, dJointTypeSlider, body_fork_upper, body_fork_lower},
            {joint_swingarm_pivot, dJointTypeHinge, body_swingarm, body_frame},
            {joint_rider, dJointTypeHinge2, body_rider, body_frame},
        };
        for (const Expect& e : attach) {
            dJointID j = b->joint[e.joint];
            EXPECT_EQ(dJointGetType(j), e.type) << e.joint;
            EXPECT_EQ(dJointGetBody(j, 0), b->body[e.first]) << e.joint;
            EXPECT_EQ(dJointGetBody(j, 1), b->body[e.second]) << e.joint;
            // Each joint reports its forces into the bike's own feedback slot for that joint,
            // which the library fills after every step.
            EXPECT_EQ(dJointGetFeedback(j), &b->feedback[e.joint]) << e.joint;
        }

        dVector3 v;
        dJointGetHingeAnchor(b->joint[joint_front_axle], v);
        expect_at(v, m.front_wheel.position, "front axle anchor");
        // The second anchor is the point as carried by the wheel; that it matches the first means
        // the axle starts with no gap.
        dJointGetHingeAnchor2(b->joint[joint_front_axle], v);
        expect_at(v, m.front_wheel.position, "front axle anchor on the wheel");
        dJointGetHingeAxis(b->joint[joint_front_axle], v);
        // Both axles turn about x, the bike's sideways axis.
        expect_axis(v, 1, 0, 0, "front axle axis");
        dJointGetHingeAnchor(b->joint[joint_rear_axle], v);
        expect_at(v, m.rear_wheel.position, "rear axle anchor");
        dJointGetHingeAxis(b->joint[joint_rear_axle], v);
        expect_axis(v, 1, 0, 0, "rear axle axis");

        double sy = m.steering_head[1] - m.fork_lower_position[1];
        double sz = m.steering_head[2] - m.fork_lower_position[2];
        dJointGetHingeAnchor(b->joint[joint_steering], v);
        expect_at(v, m.steering_head, "steering anchor");
        dJointGetHingeAxis(b->joint[joint_steering], v);
        expect_axis(v, 0, sy, sz, "steering axis");
        // The bars turn at most π/4 either way, and the hinge reads zero in the pose where it was
        // built.
        EXPECT_NEAR(dJointGetHingeParam(b->joint[joint_steering], dParamLoStop), -kPi / 4, 1e-12);
        EXPECT_NEAR(dJointGetHingeParam(b->joint[joint_steering], dParamHiStop), kPi / 4, 1e-12);
        EXPECT_NEAR(dJointGetHingeAngle(b->joint[joint_steering]), 0, 1e-12);

        dJointGetSliderAxis(b->joint[joint_fork_slider], v);
        expect_axis(v, 0, sy, sz, "fork slider axis");
        // The fork can close by fork_travel along the steering direction.
        EXPECT_EQ(dJointGetSliderParam(b->joint[joint_fork_slider], dParamLoStop), -m.fork_travel);
        // The top stops sit a hair beyond full extension, never exactly on it.
        double fork_top = dJointGetSliderParam(b->joint[joint_fork_slider], dParamHiStop);
        EXPECT_GT(fork_top, 0);
        EXPECT_LT(fork_top, 1e-6);
        // No bounce, so the fork stops at its limits instead of springing back off them.
        EXPECT_EQ(dJointGetSliderParam(b->joint[joint_fork_slider], dParamBounce), 0);
        // Slider and hinge readings are measured from the pose at attachment, so all of them read
        // zero at once.
        EXPECT_NEAR(dJointGetSliderPosition(b->joint[joint_fork_slider]), 0, 1e-12);

        dJointGetHingeAnchor(b->joint[joint_swingarm_pivot], v);
        expect_at(v, m.swingarm_pivot, "swingarm pivot anchor");
        dJointGetHingeAxis(b->joint[joint_swingarm_pivot], v);
        expect_axis(v, 1, 0, 0, "swingarm axis");
        // Cast so the expectation is rounded to dReal just as the stored stop was.
        EXPECT_EQ(dJointGetHingeParam(b->joint[joint_swingarm_pivot], dParamLoStop),
                  static_cast<dReal>(-m.swingarm_travel));
        double swingarm_top = dJointGetHingeParam(b->joint[joint_swingarm_pivot], dParamHiStop);
        EXPECT_GT(swingarm_top, 0);
        EXPECT_LT(swingarm_top, 1e-6);
        // As with the fork, no bounce at the swingarm's stops.
        EXPECT_EQ(dJointGetHingeParam(b->joint[joint_swingarm_pivot], dParamBounce), 0);

        dJointGetHinge2Anchor(b->joint[joint_rider], v);
        // The rider's anchor sits on the bike's centre line at the rider's height.
        const float anchor[3] = {0, m.rider_position[1], -50};
        expect_at(v, anchor, "rider joint anchor");
        dJointGetHinge2Axis1(b->joint[joint_rider], v);
        // The first axis leans along (0, 1, 1); the second is sideways.
        expect_axis(v, 0, 1, 1, "rider joint axis 1");
        dJointGetHinge2Axis2(b->joint[joint_rider], v);
        expect_axis(v, 1, 0, 0, "rider joint axis 2");
        // Plain stop parameters belong to the first axis; with both at zero, that axis is held
        // fixed.
        EXPECT_EQ(dJointGetHinge2Param(b->joint[joint_rider], dParamLoStop), 0);
        EXPECT_EQ(dJointGetHinge2Param(b->joint[joint_rider], dParamHiStop), 0);

        for (int w = 0; w < 2; ++w) {
            const BikeWheel& c = b->wheel[w];
            const WheelBlock& wb = w == wheel_front ? m.front_wheel : m.rear_wheel;
            // Each wheel record points at its own wheel body.
            EXPECT_EQ(c.body, b->body[w == wheel_front ? body_front_wheel : body_rear_wheel]);
            // axle[0] = 1: the axle runs along x, like the axle hinges.
            EXPECT_EQ(c.axle[0], 1);
            EXPECT_EQ(c.rim_radius, wb.rim_radius);
            EXPECT_EQ(c.tyre_radius, wb.tyre_radius);
            // No contact yet, so no depth.
            EXPECT_EQ(c.depth, 0);
        }
    }
}

// Under gravity with nothing to land on, the joined bodies fall together: the joints
// hold the reference geometry and the stops hold the suspension at full extension.
TEST_F(BikeWorld, AFallingBikeKeepsItsShape) {
    // A model outside kBikes, built the same way.
    Bike* b = make("kx250f(2017)");
    const BikeModel& m = b->model;
    const int steps = 64;
    // Nothing else is in the world, so gravity is the only outside force on the bodies.
    for (int i = 0; i < steps; ++i) dWorldStep(world->world, kDt);
    // The library's step moves by the new velocity: n steps fall g h^2 n (n + 1) / 2.
    double h = kDt;
    const dReal* f = dBodyGetPosition(b->body[body_frame]);
    // 32 stands for g here; with 64 steps, n (n + 1) / 2 = 2080, so the frame drops 32 · 2080 ·
    // h².
    EXPECT_NEAR(f[1], m.frame_position[1] - 32 * h * h * steps * (steps + 1) / 2, 1e-6);
    for (int i = 0; i < bike_body_count; ++i) {
        const dReal* p = dBodyGetPosition(b->body[i]);
        const float* ref = reference_point(m, i);
        for (int k = 0; k < 3; ++k) {
            // Compared as offsets from the frame, so the fall itself cancels out and only the
            // joints' hold on the shape is tested, within 0.01.
            double rel = p[k] - f[k], want = ref[k] - m.frame_position[k];
            EXPECT_NEAR(rel, want, 0.01) << "body " << i << " axis " << k;
        }
    }
    // The suspension stays at full extension, the top stops holding it against the bodies' own
    // weight.
    EXPECT_NEAR(dJointGetSliderPosition(b->joint[joint_fork_slider]), 0, 0.01);
    EXPECT_NEAR(dJointGetHingeAngle(b->joint[joint_swingarm_pivot]), 0, 0.01);
}

TEST_F(BikeWorld, ResetPutsEverythingBackAndReattachesTheRider) {
    Bike* b = make("rmz450(2016)");
    const BikeModel& m = b->model;
    // Stepping first moves the bodies off the reference pose, so the reset has real work to do.
    for (int i = 0; i < 20; ++i) dWorldStep(world->world, kDt);
    for (int i = 0; i < bike_body_count; ++i) {
        dBodySetLinearVel(b->body[i], 3, 4, 5);
        dBodySetAngularVel(b->body[i], 1, 2, 3);
        dBodyAddForce(b->body[i], 10, 0, 0);
    }
    dMatrix3 tilt;
    // The frame alone is tilted, which breaks the joined shape; reset must restore its rotation as
    // well.
    dRFromAxisAndAngle(tilt, 0, 0, 1, 0.7);
    dBodySetRotation(b->body[body_frame], tilt);
    bike_detach_rider(b);
    // A detached joint has no first body.
    EXPECT_EQ(dJointGetBody(b->joint[joint_rider], 0), nullptr);
    // Each field gets a value unlike the one reset gives it, so a field that is not cleared shows
    // up.
    b->crash_counter = 300;
    b->crash_count = 4;
    b->collision_timer = -12;
    b->drivetrain.gear = 3;
    b->drivetrain.engine_speed = 900;
    b->drivetrain.windup = 1.5;
    b->controls.throttle = 1;
    b->dab_extension = 0.5;
    b->landing_damping = 2;
    b->rider_velocity_ring[2][1] = 9;
    b->active = 0;

    reset_bike(b);

    for (int i = 0; i < bike_body_count; ++i) {
        expect_at(dBodyGetPosition(b->body[i]), reference_point(m, i), "reset position");
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(dBodyGetLinearVel(b->body[i])[k], 0);
            EXPECT_EQ(dBodyGetAngularVel(b->body[i])[k], 0);
            EXPECT_EQ(dBodyGetForce(b->body[i])[k], 0);
        }
        // One diagonal entry of the rotation, back at 1, is the check that the tilt is gone.
        EXPECT_EQ(dBodyGetRotation(b->body[i])[0], 1);
        EXPECT_TRUE(dBodyIsEnabled(b->body[i]));
    }
    EXPECT_EQ(dJointGetBody(b->joint[joint_rider], 0), b->body[body_rider]);
    EXPECT_EQ(dJointGetBody(b->joint[joint_rider], 1), b->body[body_frame]);
    EXPECT_TRUE(b->rider_attached);
    dVector3 v;
    dJointGetHinge2Anchor(b->joint[joint_rider], v);
    // The rider anchor is back at its reference depth, so reattaching used the restored pose.
    EXPECT_NEAR(v[2], -50, 1e-9);
    EXPECT_EQ(b->crash_counter, 0);
    EXPECT_EQ(b->crash_count, 0);
    EXPECT_EQ(b->collision_timer, 0);
    EXPECT_EQ(b->drivetrain.gear, 0);
    EXPECT_EQ(b->drivetrain.engine_speed, 0);
    EXPECT_EQ(b->drivetrain.windup, 0);
    EXPECT_EQ(b->controls.throttle, 0);
    EXPECT_EQ(b->dab_extension, 0);
    // landing_damping returns to 1, not 0, and active returns to 1.
    EXPECT_EQ(b->landing_damping, 1);
    EXPECT_EQ(b->rider_velocity_ring[2][1], 0);
    EXPECT_EQ(b->active, 1);
    // The joints still measure from the reference pose.
    EXPECT_NEAR(dJointGetHingeAngle(b->joint[joint_steering]), 0, 1e-9);
    // The joints were set up again in the reference pose, so their readings start from zero.
    EXPECT_NEAR(dJointGetSliderPosition(b->joint[joint_fork_slider]), 0, 1e-9);
}

// Where the rider body sits in frame coordinates.
void rider_in_frame(const Bike* b, dVector3 out) {
    const dReal* p = dBodyGetPosition(b->body[body_rider]);
    // Puts the world point into the frame's body coordinates, so the bike's place and turn drop
    // out.
    dBodyGetPosRelPoint(b->body[body_frame], p[0], p[1], p[2], out);
}

// Turns every body of the bike rigidly by `turn` about the frame's centre.
void turn_rigidly(Bike* b, const dMatrix3 turn) {
    // Copied, since the frame's position is changed inside the loop.
    const dReal* f = dBodyGetPosition(b->body[body_frame]);
    const double pivot[3] = {f[0], f[1], f[2]};
    for (int i = 0; i < bike_body_count; ++i) {
        const dReal* p = dBodyGetPosition(b->body[i]);
        double d[3] = {p[0] - pivot[0], p[1] - pivot[1], p[2] - pivot[2]};
        double q[3];
        for (int r = 0; r < 3; ++r)
            q[r] = pivot[r] + turn[r * 4] * d[0] + turn[r * 4 + 1] * d[1] + turn[r * 4 + 2] * d[2];
        dBodySetPosition(b->body[i], q[0], q[1], q[2]);
        dMatrix3 rot;
        // Multiplying R by the body's rotation turns each body's orientation with the whole bike;
        // velocities are left as they are.
        dMultiply0_333(rot, turn, dBodyGetRotation(b->body[i]));
        dBodySetRotation(b->body[i], rot);
    }
}

// The rider's rotation in frame coordinates.
void rider_turn_in_frame(const Bike* b, dMatrix3 out) {
    // Computes Rframeᵀ · Rrider, the rider's rotation seen from the frame.
    dMultiply1_333(out, dBodyGetRotation(b->body[body_frame]),
                   dBodyGetRotation(b->body[body_rider]));
}

TEST_F(BikeWorld, AReattachedRiderMovesOnTheFrameAsInTheReferencePose) {
    // The same bike twice: one in the reference pose, one moved far away and turned.
    Bike* home = make("yz250f(2017)");
    Bike* away = make("yz250f(2017)");
    // The away bike is moved first, then turned about its own frame centre.
    const double offset[3] = {310, 42, -175};
    place_bike(away, offset);
    dMatrix3 yaw, tilt, turn;
    dRFromAxisAndAngle(yaw, 0, 1, 0, 2.2);
    dRFromAxisAndAngle(tilt, 0, 0, 1, 0.35);
    // turn = yaw · tilt, so the tilt applies first and then the yaw.
    dMultiply0_333(turn, yaw, tilt);
    turn_rigidly(away, turn);

    // Detach and attach on both bikes, so each joint is rebuilt in its own pose; attaching must
    // place the anchor and axes from the current pose.
    for (Bike* b : {home, away}) {
        bike_detach_rider(b);
        EXPECT_FALSE(b->rider_attached);
        EXPECT_EQ(dJointGetBody(b->joint[joint_rider], 0), nullptr);
        bike_attach_rider(b);
        EXPECT_TRUE(b->rider_attached);
        EXPECT_EQ(dJointGetBody(b->joint[joint_rider], 0), b->body[body_rider]);
        EXPECT_EQ(dJointGetBody(b->joint[joint_rider], 1), b->body[body_frame]);
    }
    // The start point is taken after attaching, from the home bike.
    dVector3 start;
    rider_in_frame(home, start);

    // Both fall freely (gravity moves nothing relative to the frame) while the rider is
    // pushed up and back and rolled, in frame coordinates, the same on both bikes. The
    // joint must let it move on the frame the same way whatever the pose.
    double moved = 0;
    for (int i = 0; i < 16; ++i) {
        for (Bike* b : {home, away}) {
            // Forces and torques are cleared by every step, so they go on again each time. Given
            // in the rider's body axes, they are the same in frame terms on both bikes, because
            // the riders start alike on their frames.
            dBodyAddRelForce(b->body[body_rider], 0.5, 60, 45);
            dBodyAddRelTorque(b->body[body_rider], 8, 1, 2);
        }
        dWorldStep(world->world, kDt);
        dVector3 h, a;
        rider_in_frame(home, h);
        rider_in_frame(away, a);
        // After each step the two riders must match in place and turn on their frames within 1e-6.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], h[k], 1e-6) << "step " << i << " axis " << k;
        dMatrix3 hr, ar;
        rider_turn_in_frame(home, hr);
        rider_turn_in_frame(away, ar);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(ar[r * 4 + c], hr[r * 4 + c], 1e-6) << "step " << i;
            }
        // Overwritten each step; only the distance after the last step is checked.
        moved = std::sqrt((h[0] - start[0]) * (h[0] - start[0]) +
                          (h[1] - start[1]) * (h[1] - start[1]) +
                          (h[2] - start[2]) * (h[2] - start[2]));
    }
    // Rules out the match holding only because nothing moved.
    EXPECT_GT(moved, 0.01) << "the push moves the rider on the frame";
}

TEST_F(BikeWorld, PlacingMovesEveryBodyAndParkingStopsThem) {
    Bike* b = make("cr125");
    // A fractional offset checks that placing keeps fractions.
    const double offset[3] = {100, -3.5, 250.25};
    place_bike(b, offset);
    const BikeModel& m = b->model;
    for (int i = 0; i < bike_body_count; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(dBodyGetPosition(b->body[i])[k], reference_point(m, i)[k] + offset[k],
                        1e-9);
    // A NaN in the offset is refused: the bike stays at the last offset and the call leaves a log
    // line.
    const double broken[3] = {0, std::nan(""), 0};
    place_bike(b, broken);
    EXPECT_NEAR(dBodyGetPosition(b->body[body_frame])[1], m.frame_position[1] + offset[1], 1e-9);
    EXPECT_FALSE(lines.logs.empty());

    // Velocities set while parked must not move the bike, and enabling must clear them.
    disable_bike(b);
    EXPECT_EQ(b->active, 0);
    for (int i = 0; i < bike_body_count; ++i) {
        EXPECT_FALSE(dBodyIsEnabled(b->body[i]));
        dBodySetLinearVel(b->body[i], 0, 0, -30);
        dBodySetAngularVel(b->body[i], 0, 5, 0);
    }
    double y = dBodyGetPosition(b->body[body_frame])[1];
    // The library does not integrate disabled bodies, so the frame keeps its height.
    dWorldStep(world->world, kDt);
    EXPECT_EQ(dBodyGetPosition(b->body[body_frame])[1], y) << "a parked bike does not fall";

    enable_bike(b);
    EXPECT_EQ(b->active, 1);
    for (int i = 0; i < bike_body_count; ++i) {
        EXPECT_TRUE(dBodyIsEnabled(b->body[i]));
        // Enabling a parked bike starts it from rest.
        EXPECT_EQ(dBodyGetLinearVel(b->body[i])[2], 0);
        EXPECT_EQ(dBodyGetAngularVel(b->body[i])[1], 0);
    }
    // Enabling a bike that is already racing keeps its motion.
    dBodySetLinearVel(b->body[body_frame], 0, 0, -30);
    enable_bike(b);
    // The second enable leaves the set velocity as it was.
    EXPECT_EQ(dBodyGetLinearVel(b->body[body_frame])[2], -30);
}

TEST_F(BikeWorld, TurningYawsEveryBodyAboutTheFrameCentre) {
    Bike* b = make("kx250f(2017)");
    const double offset[3] = {40, 3, 70};
    place_bike(b, offset);
    for (int i = 0; i < bike_body_count; ++i) {
        // Motion is given beforehand so the turn can be seen to carry it along.
        dBodySetLinearVel(b->body[i], 1, 2, -10);
        dBodySetAngularVel(b->body[i], 0.5, 0, 0);
    }
    const BikeModel& m = b->model;
    // The turn is about the vertical through the frame's centre, so the frame's position stays
    // put.
    turn_bike(b, kPi / 2);
    // A quarter turn to the left: what pointed along -z (ahead) now points along -x.
    const dReal* f = dBodyGetPosition(b->body[body_frame]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(f[k], m.frame_position[k] + offset[k], 1e-9);
    for (int i = 0; i < bike_body_count; ++i) {
        SCOPED_TRACE(i);
        const dReal* p = dBodyGetPosition(b->body[i]);
        double rx = double(reference_point(m, i)[0]) - m.frame_position[0];
        double ry = double(reference_point(m, i)[1]) - m.frame_position[1];
        double rz = double(reference_point(m, i)[2]) - m.frame_position[2];
        // A quarter turn about y takes (x, y, z) to (z, y, -x): a body one unit ahead at rz = -1
        // ends one unit along -x.
        EXPECT_NEAR(p[0] - f[0], rz, 1e-9);
        EXPECT_NEAR(p[1] - f[1], ry, 1e-9);
        EXPECT_NEAR(p[2] - f[2], -rx, 1e-9);
        dVector3 ahead;
        // The bodies started unrotated, so their forward direction -z must now point along -x.
        dBodyVectorToWorld(b->body[i], 0, 0, -1, ahead);
        EXPECT_NEAR(ahead[0], -1, 1e-9);
        EXPECT_NEAR(ahead[2], 0, 1e-9);
        const dReal* v = dBodyGetLinearVel(b->body[i]);
        // The velocity (1, 2, -10) turns to (-10, 2, -1), and the spin (0.5, 0, 0) to (0, 0,
        // -0.5).
        EXPECT_NEAR(v[0], -10, 1e-9);
        EXPECT_NEAR(v[1], 2, 1e-9);
        EXPECT_NEAR(v[2], -1, 1e-9);
        const dReal* w = dBodyGetAngularVel(b->body[i]);
        EXPECT_NEAR(w[2], -0.5, 1e-9);
    }
    // The joints see no change: the bike turned as one piece.
    EXPECT_NEAR(dJointGetHingeAngle(b->joint[joint_steering]), 0, 1e-9);
    EXPECT_NEAR(dJointGetSliderPosition(b->joint[joint_fork_slider]), 0, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(b->joint[joint_swingarm_pivot]), 0, 1e-9);

    size_t logged = lines.logs.size();
    // A NaN angle adds exactly one log line and leaves the bike where the quarter turn put it.
    turn_bike(b, std::nan(""));
    EXPECT_EQ(lines.logs.size(), logged + 1);
    EXPECT_NEAR(dBodyGetPosition(b->body[body_front_wheel])[0] - f[0],
                double(m.front_wheel.position[2]) - m.frame_position[2], 1e-9);
}

TEST_F(BikeWorld, NumberTextIsCutToItsField) {
    Bike* plain = make("yz125", 42, "123456789");
    EXPECT_EQ(plain->number, 42);
    // The text keeps only its first seven characters; the number is kept as given.
    EXPECT_STREQ(plain->number_text, "1234567");
    // No text gives an empty string.
    EXPECT_STREQ(make("yz125", 3, nullptr)->number_text, "");
}

TEST_F(BikeWorld, UnknownModelFallsBackAndSaysSo) {
    Bike* b = make("rm125x");
    // The fallback is named in exactly one message, with both names in it.
    EXPECT_STREQ(b->model.name, "cr125");
    ASSERT_EQ(lines.messages.size(), 1u);
    EXPECT_EQ(lines.messages[0], "bike info for 'rm125x' not found using 'cr125' instead");
    // Without a world no bike is made.
    EXPECT_EQ(create_bike(nullptr, "cr125", 1, "1"), nullptr);
}

TEST_F(BikeWorld, AWorldWithBikesLeftIsNotDestroyed) {
    Bike* b = create_bike(world, "yz125", 1, "1");
    // A world that still holds a bike refuses to be destroyed and logs why; the bike is destroyed
    // after.
    EXPECT_FALSE(physics_world_destroy(world));
    ASSERT_FALSE(lines.logs.empty());
    destroy_bike(b);
}

class StockBike : public TempHome {};

// With the stock data, a bike gets its seven collision shapes from the world's cache,
// and its own model and texture names name files that the data holds.
TEST_F(StockBike, LoadsItsShapesAndNamesItsFiles) {
    use_stock_data();
    PhysicsWorld* w = physics_world_create();
    ASSERT_NE(w, nullptr);
    // The bike loads its shapes through the world's cache, which is the resources' own here.
    w->shapes = &res().shapes;
    Bike* b = create_bike(w, "450sxf(2017)", 5, "5");
    for (int i = 0; i < bike_shape_count; ++i) {
        // Each of the collision shapes must be found and hold at least one sphere.
        ASSERT_NE(b->shapes[i], nullptr) << "shape " << i;
        EXPECT_FALSE(b->shapes[i]->spheres.empty()) << "shape " << i;
    }
    EXPECT_EQ(b->shapes[shape_frame]->name, "@generic_frame.shp");
    EXPECT_EQ(b->shapes[shape_rear_wheel]->name, "@rear_wheel.shp");
    Bike* again = create_bike(w, "450sxf(2016)", 6, "6");
    // Two models share the rider shape object, so the cache hands out one shape per file.
    EXPECT_EQ(again->shapes[shape_rider], b->shapes[shape_rider]) << "shared through the cache";
    for (BikeFile f : {file_frame_model, file_bike_texture, file_swingarm_model,
                       file_wheel_texture, file_rider_body_texture}) {
        // Each named file must open through the resources; a file that fails gets its name in the
        // report.
        DvFile* in = file_open(res(), b->model.files[f], "rb");
        EXPECT_NE(in, nullptr) << b->model.files[f];
        if (in) file_close(in);
    }
    // With both bikes gone, destroying the world succeeds.
    destroy_bike(again);
    destroy_bike(b);
    EXPECT_TRUE(physics_world_destroy(w));
}

// Runs in a child process with the allocation checker on from the start: a world with
// a bike of every class, stepped, set up and torn down must give back every block.
TEST(BikeTeardown, LeavesNothingBehind) {
    // The block runs in a forked child, so the environment variable and the checker reset do not
    // reach the other tests; the empty pattern accepts any stderr.
    EXPECT_EXIT(
        {
            setenv("DV_CHECK_ALLOC", "1", 1);
            dv_reset_alloc_checker_for_tests();
            size_t before = dv_live_block_count();
            PhysicsWorld* w = physics_world_create();
            Bike* made[sizeof kBikes / sizeof kBikes[0]];
            int n = 0;
            for (const char* name : kBikes) made[n++] = create_bike(w, name, 1, "12");
            BikeSetup setup;
            for (Bike* b : made) EXPECT_TRUE(apply_bike_setup(b, setup, 0));
            for (int i = 0; i < 16; ++i) {
                // The contact group is emptied after each step, as between the steps of a race.
                dWorldStep(w->world, kDt);
                dJointGroupEmpty(w->contacts);
            }
            size_t during = dv_live_block_count();
            for (Bike* b : made) destroy_bike(b);
            bool gone = physics_world_destroy(w);
            size_t after = dv_live_block_count();
            if (during <= before || !gone || after != before) {
                // during > before shows the checker saw the world's blocks at all; after == before
                // shows each one was given back.
                std::fprintf(stderr, "blocks before %zu during %zu after %zu\n", before, during,
                             after);
                dv_list_live_blocks();
                // _Exit skips exit handlers and destructors, so nothing runs after the count that
                // could change it.
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

/*
 * Builds one bike and rider as seven rigid bodies in the physics world and keeps them in order
 * afterwards. create_bike places every body still at its reference position, gives each a
 * composite mass, joins them with hinges, a slider and a rider hinge-2, then applies setup
 * defaults and calls reset_bike. reset_bike returns all bodies to the reference pose, rebuilds the
 * rider joint and clears the running state, so place_bike and turn_bike come after it to move the
 * whole assembly. The rider joint is built from the bodies' current poses, so it must be set only
 * once rider and frame stand where they belong. The remaining functions read the frame body's
 * state and the drivetrain.
 */
#include "physics/bike.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "physics/setup.h"
#include "physics/tuning.h"
#include "resources/resources.h"

namespace {
// A tyre's mass is spread over this many lumps around the rim, for a wheel's inertia.
constexpr int kTyreLumps = 16;
// Fork legs are modelled as cylinders of radius spacing / 8 over 2/3 of the fork length.
constexpr double kForkLegRadiusDivisor = 8.0;
// Numerator and denominator of the 2/3, so the fork's mass length is fork_length * 2 / 3.
constexpr double kForkMassLengthTwoThirdsNum = 2.0;
constexpr double kForkMassLengthTwoThirdsDen = 3.0;
// Swingarm arms are boxes a quarter of the frame's width square.
constexpr double kSwingarmSideDivisor = 4.0;
// The rider joint's anchor lies this far (feet) ahead of the frame, so its hinge moves
// the rider nearly straight up and down.
constexpr double kRiderJointReach = 50.0;
// The steering turns at most this far either way (radians).
constexpr double kSteeringLock = kPi / 4;

// The rigid-body library's LCP solver fails ("LCP internal error, s <= 0") and drops
// the rest of the step's forces when a loaded joint sits exactly on its stop with zero
// error. A topped-out fork or shock does that every time the bike leaves the ground
// from a symmetric pose, and the wheels then fall through the ground. Top stops a
// billionth of a foot (or radian) beyond full extension remove the exact tie at no
// physical cost; the spring and damper forces still fade out at 0.
constexpr double kTopStopNudge = 1e-9;

// The composite masses are symmetric about the body origin; what the sums leave of
// the centre is rounding, which the library wants exactly at the origin.
void centre_mass(dMass& m) {
    // Only the centre is zeroed: the inertia tensor keeps the offsets the parts were translated
    // by, which is what gives the composite its spread.
    m.c[0] = m.c[1] = m.c[2] = 0;
}

void wheel_mass(dMass& m, const WheelBlock& w) {
    // dMassSetSphereTotal overwrites m, so whatever the reused dMass held before does not leak
    // into the wheel.
    dMassSetSphereTotal(&m, w.hub_mass, w.hub_radius);
    // Sixteen lumps at steps of pi/8 (22.5 degrees): k runs 0 to 15, so a runs from 0 to 15*pi/8
    // and never repeats the first lump at 2*pi.
    for (int k = 0; k < kTyreLumps; ++k) {
        double a = k * kPi / (kTyreLumps / 2);  // from straight above the axle, around the x axis
        dMass lump;
        // Each lump carries an equal share of the tyre: a tyre_mass of 8 gives 0.5 per lump.
        dMassSetSphereTotal(&lump, w.tyre_mass / static_cast<double>(kTyreLumps), w.tyre_radius);
        // The lumps lie on a circle of rim_radius in the y-z plane, so the wheel's largest inertia
        // is about x, the axis the axle hinges turn about.
        dMassTranslate(&lump, 0, w.rim_radius * std::cos(a), w.rim_radius * std::sin(a));
        dMassAdd(&m, &lump);
    }
    centre_mass(m);
}

// Two cylinder legs, each half the fork mass, lie along y with the given radius and length, sit at
// x = +/- spacing / 2 and are then leaned together. A spacing of 0.8 gives legs of radius 0.1.
void fork_mass(dMass& m, const BikeModel& b) {
    double half = b.fork_mass / 2.0;
    double radius = b.fork_leg_spacing / kForkLegRadiusDivisor;
    double length = b.fork_length * kForkMassLengthTwoThirdsNum / kForkMassLengthTwoThirdsDen;
    dMassSetCylinderTotal(&m, half, 2, radius, length);
    dMassTranslate(&m, b.fork_leg_spacing / 2.0, 0, 0);
    dMass other;
    dMassSetCylinderTotal(&other, half, 2, radius, length);
    dMassTranslate(&other, -b.fork_leg_spacing / 2.0, 0, 0);
    dMassAdd(&m, &other);
    double dy = static_cast<double>(b.fork_lower_position[1]) - b.steering_head[1];
    double dz = static_cast<double>(b.fork_lower_position[2]) - b.steering_head[2];
    dMatrix3 r;
    // Leans the legs about x by atan(dz / dy), the angle of the line from the steering head to the
    // lower fork position, so they follow the steering axis.
    dRFromAxisAndAngle(r, 1, 0, 0, std::atan(dz / dy));
    dMassRotate(&m, r);
    centre_mass(m);
}

// Two boxes, frame_size[0] / 4 square and as long as the straight distance from pivot to rear
// axle, sit at x = +/- frame_size[0] / 2 and are tilted about x by -atan(dy / dz) to point from
// the pivot towards the axle.
void swingarm_mass(dMass& m, const BikeModel& b) {
    double dx = static_cast<double>(b.rear_wheel.position[0]) - b.swingarm_pivot[0];
    double dy = static_cast<double>(b.rear_wheel.position[1]) - b.swingarm_pivot[1];
    double dz = static_cast<double>(b.rear_wheel.position[2]) - b.swingarm_pivot[2];
    double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    double side = b.frame_size[0] / kSwingarmSideDivisor;
    dMassSetBoxTotal(&m, b.swingarm_mass, side, side, length);
    dMassTranslate(&m, b.frame_size[0] / 2.0, 0, 0);
    dMass other;
    dMassSetBoxTotal(&other, b.swingarm_mass, side, side, length);
    dMassTranslate(&other, -b.frame_size[0] / 2.0, 0, 0);
    dMassAdd(&m, &other);
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, -std::atan(dy / dz));
    dMassRotate(&m, r);
    centre_mass(m);
}

// The frame carries the rider's mass except the share d given to the rider body. Frame and rider
// together always hold frame_mass + rider_mass, whatever d is.
void frame_mass(dMass& m, const BikeModel& b, double d) {
    dMassSetBoxTotal(&m, b.frame_mass + (1 - d) * b.rider_mass, b.frame_size[0], b.frame_size[1],
                     b.frame_size[2]);
}

// A sphere of radius 1 holding d of the rider: with rider_mass 150 and d = 0.25 it holds 37.5, and
// the frame gets the other 112.5.
void rider_mass(dMass& m, const BikeModel& b, double d) {
    dMassSetSphereTotal(&m, d * b.rider_mass, 1);
}

}  // namespace

// Any index that is not one of the first six, body_rider or out of range alike, gets the rider's
// position.
const float* bike_reference_position(const BikeModel& b, int i) {
    switch (i) {
    case body_frame: return b.frame_position;
    case body_front_wheel: return b.front_wheel.position;
    case body_rear_wheel: return b.rear_wheel.position;
    case body_fork_upper: return b.steering_head;
    case body_fork_lower: return b.fork_lower_position;
    case body_swingarm: return b.swingarm_position;
    default: return b.rider_position;
    }
}

namespace {

// Leaves the body at p, unrotated and at rest, with any force and torque gathered for the next
// step cleared.
void still_at(dBodyID body, const float* p) {
    dBodySetPosition(body, p[0], p[1], p[2]);
    dMatrix3 r;
    dRSetIdentity(r);
    dBodySetRotation(body, r);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
}

// The rider joint's anchor lies far ahead at the rider's height, so turning about
// axis 2 moves the rider almost straight up and down. Anchor and axes are where they
// sit relative to the frame in the reference pose, so the joint is right wherever the
// bike stands and however it is turned; the rider body must already be in its place
// and at the frame's rotation (as reset and remount leave it).
void set_rider_joint(Bike* bike) {
    const BikeModel& b = bike->model;
    dBodyID frame = bike->body[body_frame];
    dJointID j = bike->joint[joint_rider];
    RiderJointPose& pose = bike->rider_joint_pose;
    const dBodyID bodies[2] = {bike->body[body_rider], frame};
    // Records position, quaternion and rotation of the rider (index 0) and the frame (index 1) as
    // they stand when the joint is set.
    for (int i = 0; i < 2; ++i) {
        std::memcpy(pose.pos[i], dBodyGetPosition(bodies[i]), sizeof pose.pos[i]);
        std::memcpy(pose.q[i], dBodyGetQuaternion(bodies[i]), sizeof pose.q[i]);
        std::memcpy(pose.R[i], dBodyGetRotation(bodies[i]), sizeof pose.R[i]);
    }
    dJointAttach(j, bike->body[body_rider], frame);
    dVector3 anchor, axis1, axis2;
    // The anchor is given in frame coordinates. With the frame at frame_position and unrotated, it
    // lands in the world at (0, rider_position[1], -50).
    dBodyGetRelPointPos(frame, -static_cast<double>(b.frame_position[0]),
                        static_cast<double>(b.rider_position[1]) - b.frame_position[1],
                        -kRiderJointReach - b.frame_position[2], anchor);
    dJointSetHinge2Anchor(j, anchor[0], anchor[1], anchor[2]);
    // Axis 1 is the frame's (0, 1, 1) direction and axis 2 its x axis, both taken in the world as
    // the frame is turned now.
    dBodyVectorToWorld(frame, 0, 1, 1, axis1);
    dBodyVectorToWorld(frame, 1, 0, 0, axis2);
    dJointSetHinge2Axes(j, axis1, axis2);
    // Both stops at 0 pin the turn about axis 1, leaving only the turn about axis 2 that lifts and
    // lowers the rider.
    dJointSetHinge2Param(j, dParamLoStop, 0);
    dJointSetHinge2Param(j, dParamHiStop, 0);
}

// The shapes the bike collides with, from the world's shape cache (none without one:
// then the parts collide through their built-in outlines).
void load_shapes(PhysicsWorld* world, Bike* bike, const BikeModel& m) {
    // Without a cache every entry of shapes stays null, as Bike initialises it.
    if (!world->shapes) return;
    // Listed in BikeShape order, so entry i is the model file for shape i.
    const BikeFile files[bike_shape_count] = {
        file_frame_shape,    file_fork_upper_shape,  file_fork_lower_shape,
        file_swingarm_shape, file_front_wheel_shape, file_rear_wheel_shape,
        file_rider_shape};
    for (int i = 0; i < bike_shape_count; ++i) bike->shapes[i] = shape_load(*world->shapes, m.files[files[i]]);
}

}  // namespace

Bike* create_bike(PhysicsWorld* world, const char* model_name, int number,
                  const char* number_text) {
    // A null world gives a null bike and creates nothing.
    if (!world) return nullptr;
    const BikeModel* model = find_bike_model(model_name, &world->out);
    Bike* bike = new Bike;
    bike->world = world;
    // Matched by the decrement in destroy_bike.
    ++world->bike_count;

    load_shapes(world, bike, *model);
    // From here b is the bike's copy, not the catalogue record.
    bike->model = *model;
    const BikeModel& b = bike->model;

    // The creation-time split between frame and rider; bike_set_rider_mass_distribution sets
    // another later.
    const double d = kCreationRiderMassShare;
    for (int i = 0; i < bike_body_count; ++i) {
        bike->body[i] = dBodyCreate(world->world);
        // Every body starts still and unrotated at its reference position, which the joint anchors
        // below and set_rider_joint take as the reference pose.
        still_at(bike->body[i], bike_reference_position(b, i));
    }
    dMass mass;
    frame_mass(mass, b, d);
    dBodySetMass(bike->body[body_frame], &mass);
    wheel_mass(mass, b.front_wheel);
    dBodySetMass(bike->body[body_front_wheel], &mass);
    wheel_mass(mass, b.rear_wheel);
    dBodySetMass(bike->body[body_rear_wheel], &mass);
    fork_mass(mass, b);
    dBodySetMass(bike->body[body_fork_upper], &mass);
    // Upper and lower fork bodies each get the same two-leg mass.
    dBodySetMass(bike->body[body_fork_lower], &mass);
    swingarm_mass(mass, b);
    dBodySetMass(bike->body[body_swingarm], &mass);
    rider_mass(mass, b, d);
    dBodySetMass(bike->body[body_rider], &mass);
    // Summed from what the bodies now hold, so the frame-rider split does not change the total.
    bike->total_mass = 0;
    for (int i = 0; i < bike_body_count; ++i) {
        dBodyGetMass(bike->body[i], &mass);
        bike->total_mass += mass.mass;
    }

    // The steering axis runs from the lower fork position up to the steering head. The steering
    // hinge and the fork slider share it, so the fork slides along the line it steers about.
    const double steer_axis[3] = {
        static_cast<double>(b.steering_head[0]) - b.fork_lower_position[0],
        static_cast<double>(b.steering_head[1]) - b.fork_lower_position[1],
        static_cast<double>(b.steering_head[2]) - b.fork_lower_position[2]};
    dWorldID w = world->world;
    dBodyID* body = bike->body;
    dJointID* joint = bike->joint;

    joint[joint_front_axle] = dJointCreateHinge(w, nullptr);
    dJointAttach(joint[joint_front_axle], body[body_fork_lower], body[body_front_wheel]);
    dJointSetHingeAnchor(joint[joint_front_axle], b.front_wheel.position[0],
                         b.front_wheel.position[1], b.front_wheel.position[2]);
    // Both axles turn about world x, the wheels' spin axis in the unrotated reference pose.
    dJointSetHingeAxis(joint[joint_front_axle], 1, 0, 0);

    joint[joint_rear_axle] = dJointCreateHinge(w, nullptr);
    dJointAttach(joint[joint_rear_axle], body[body_swingarm], body[body_rear_wheel]);
    dJointSetHingeAnchor(joint[joint_rear_axle], b.rear_wheel.position[0],
                         b.rear_wheel.position[1], b.rear_wheel.position[2]);
    dJointSetHingeAxis(joint[joint_rear_axle], 1, 0, 0);

    joint[joint_steering] = dJointCreateHinge(w, nullptr);
    dJointAttach(joint[joint_steering], body[body_fork_upper], body[body_frame]);
    dJointSetHingeAnchor(joint[joint_steering], b.steering_head[0], b.steering_head[1],
                         b.steering_head[2]);
    dJointSetHingeAxis(joint[joint_steering], steer_axis[0], steer_axis[1], steer_axis[2]);
    // Stops at -pi/4 and pi/4 allow 45 degrees of steering either way.
    dJointSetHingeParam(joint[joint_steering], dParamLoStop, -kSteeringLock);
    dJointSetHingeParam(joint[joint_steering], dParamHiStop, kSteeringLock);

    joint[joint_fork_slider] = dJointCreateSlider(w, nullptr);
    dJointAttach(joint[joint_fork_slider], body[body_fork_upper], body[body_fork_lower]);
    dJointSetSliderAxis(joint[joint_fork_slider], steer_axis[0], steer_axis[1], steer_axis[2]);
    dJointSetSliderParam(joint[joint_fork_slider], dParamBounce, 0);
    // Compression is negative: the fork can close by fork_travel and open no further than
    // kTopStopNudge.
    dJointSetSliderParam(joint[joint_fork_slider], dParamLoStop, -b.fork_travel);
    dJointSetSliderParam(joint[joint_fork_slider], dParamHiStop, kTopStopNudge);

    joint[joint_swingarm_pivot] = dJointCreateHinge(w, nullptr);
    dJointAttach(joint[joint_swingarm_pivot], body[body_swingarm], body[body_frame]);
    dJointSetHingeAnchor(joint[joint_swingarm_pivot], b.swingarm_pivot[0], b.swingarm_pivot[1],
                         b.swingarm_pivot[2]);
    dJointSetHingeAxis(joint[joint_swingarm_pivot], 1, 0, 0);
    dJointSetHingeParam(joint[joint_swingarm_pivot], dParamBounce, 0);
    // The swingarm can swing down by swingarm_travel radians from its reference angle and, past
    // kTopStopNudge, no further up.
    dJointSetHingeParam(joint[joint_swingarm_pivot], dParamLoStop, -b.swingarm_travel);
    dJointSetHingeParam(joint[joint_swingarm_pivot], dParamHiStop, kTopStopNudge);

    // Created unattached; set_rider_joint attaches it, and the rider and frame bodies are still
    // unrotated at their reference positions, as it requires.
    joint[joint_rider] = dJointCreateHinge2(w, nullptr);
    set_rider_joint(bike);
    bike->rider_attached = true;

    // Each joint writes its forces into bike->feedback; reset_bike zeroes those records but leaves
    // the joints pointing at them.
    for (int i = 0; i < bike_joint_count; ++i) dJointSetFeedback(joint[i], &bike->feedback[i]);

    for (int i = 0; i < 2; ++i) {
        BikeWheel& c = bike->wheel[i];
        const WheelBlock& wb = i == wheel_front ? b.front_wheel : b.rear_wheel;
        // Starting from a fresh BikeWheel sets the axle to x and the contact normal to straight up
        // before body and radii are filled in.
        c = BikeWheel{};
        c.body = body[i == wheel_front ? body_front_wheel : body_rear_wheel];
        c.rim_radius = wb.rim_radius;
        c.tyre_radius = wb.tyre_radius;
    }

    // Setup defaults come first; reset_bike then clears the running state and unpowers the motors.
    bike_setup_defaults(bike);
    reset_bike(bike);
    bike->number = number;
    // Keeps at most kNumberTextMax (7) characters; a null number_text becomes an empty string.
    std::snprintf(bike->number_text, sizeof bike->number_text, "%s", number_text ? number_text : "");
    return bike;
}

void destroy_bike(Bike* bike) {
    // A null bike is ignored.
    if (!bike) return;
    for (int i = 0; i < bike_body_count; ++i)
        if (bike->body[i]) dBodyDestroy(bike->body[i]);
    for (int i = 0; i < bike_joint_count; ++i)
        if (bike->joint[i]) dJointDestroy(bike->joint[i]);
    // A bike whose world pointer is null leaves no count to decrement.
    if (bike->world) --bike->world->bike_count;
    // Shapes belong to the world's shape cache, freed with the track.
    delete bike;
}

void reset_bike(Bike* bike) {
    const BikeModel& b = bike->model;
    // Every body goes back to its reference position, unrotated and at rest, wherever the bike was
    // before; place_bike and turn_bike move it afterwards.
    for (int i = 0; i < bike_body_count; ++i) still_at(bike->body[i], bike_reference_position(b, i));
    set_rider_joint(bike);
    bike->rider_attached = true;

    bike->controls = BikeControls{};
    bike->inputs = RiderInputs{};
    bike->drivetrain = Drivetrain{};
    bike->crash_counter = 0;
    bike->crash_count = 0;
    bike->collision_timer = 0;
    bike->landing_damping = 1;
    bike->dab_extension = 0;
    bike->airborne_tick = 0;
    bike->landing_tick = 0;
    std::memset(bike->foot_point, 0, sizeof bike->foot_point);
    std::memset(bike->foot_velocity, 0, sizeof bike->foot_velocity);
    std::memset(bike->rider_velocity_ring, 0, sizeof bike->rider_velocity_ring);
    std::memset(bike->feedback, 0, sizeof bike->feedback);
    for (BikeWheel& c : bike->wheel) {
        for (int k = 0; k < 3; ++k) c.point[k] = c.velocity[k] = c.normal[k] = 0;
        // A wheel with nothing touching keeps the upward normal, as a new BikeWheel has.
        c.normal[1] = 1;
        c.depth = 0;
        c.feedback = dJointFeedback{};
    }
    // What the last step asked of the next one belongs to the old pose: a reset bike
    // starts as a new one, with its motors unpowered.
    bike->ride = RideState{};
    bike_unpower_joints(bike);
    // The rider joint's suspension takes the world's current ERP and CFM.
    dJointSetHinge2Param(bike->joint[joint_rider], dParamSuspensionERP, dWorldGetERP(bike->world->world));
    dJointSetHinge2Param(bike->joint[joint_rider], dParamSuspensionCFM, dWorldGetCFM(bike->world->world));
    bike->lap_spoiled = false;
    bike->last_bike_contact = bike->first_bike_contact = -1;
    bike->lean_indicator = 0;
    bike->played = false;
    // Full activity, with every body enabled for the next step.
    bike->active = 1;
    for (int i = 0; i < bike_body_count; ++i) dBodyEnable(bike->body[i]);
}

void place_bike(Bike* bike, const double offset[3]) {
    // A non-finite value in any of the three components leaves every body where it was.
    if (!std::isfinite(offset[0]) || !std::isfinite(offset[1]) || !std::isfinite(offset[2])) {
        physics_log(&bike->world->out, "physics: bike %d not placed at a non-finite offset\n",
                    bike->number);
        return;
    }
    // A pure translation: rotations and velocities stay as they were.
    for (int i = 0; i < bike_body_count; ++i) {
        const dReal* p = dBodyGetPosition(bike->body[i]);
        dBodySetPosition(bike->body[i], p[0] + offset[0], p[1] + offset[1], p[2] + offset[2]);
    }
}

// Turns the whole bike about the vertical (y) axis through the frame's position, carrying
// positions, orientations, linear and angular velocities along together.
void turn_bike(Bike* bike, double heading) {
    if (!std::isfinite(heading)) {
        physics_log(&bike->world->out, "physics: bike %d not turned by a non-finite heading\n",
                    bike->number);
        return;
    }
    if (heading == 0) return;  // untouched, bit for bit
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 0, 1, 0, heading);
    dQuaternion q_turn;
    dQFromAxisAndAngle(q_turn, 0, 1, 0, heading);
    // ODE matrices store three rows of four, so element (r, c) sits at r * 4 + c.
    auto rotate = [&turn](const dReal* v, double out[3]) {
        for (int r = 0; r < 3; ++r)
            out[r] = turn[r * 4] * v[0] + turn[r * 4 + 1] * v[1] + turn[r * 4 + 2] * v[2];
    };
    const dReal* f = dBodyGetPosition(bike->body[body_frame]);
    const double pivot[3] = {f[0], f[1], f[2]};
    for (int i = 0; i < bike_body_count; ++i) {
        dBodyID body = bike->body[i];
        const dReal* p = dBodyGetPosition(body);
        const double d[3] = {p[0] - pivot[0], p[1] - pivot[1], p[2] - pivot[2]};
        double out[3];
        rotate(d, out);
        dBodySetPosition(body, pivot[0] + out[0], pivot[1] + out[1], pivot[2] + out[2]);
        dQuaternion q;
        // q_turn multiplies from the left, so the turn is applied about the world's y axis rather
        // than the body's own.
        dQMultiply0(q, q_turn, dBodyGetQuaternion(body));
        dBodySetQuaternion(body, q);
        rotate(dBodyGetLinearVel(body), out);
        dBodySetLinearVel(body, out[0], out[1], out[2]);
        rotate(dBodyGetAngularVel(body), out);
        dBodySetAngularVel(body, out[0], out[1], out[2]);
    }
}

namespace {

void set_active(Bike* bike, bool on) {
    // A bike at or below kActiveMin is stopped before the switch, so enabling it again starts it
    // from rest.
    if (bike->active <= static_cast<float>(kActiveMin)) {
        for (int i = 0; i < bike_body_count; ++i) {
            dBodySetLinearVel(bike->body[i], 0, 0, 0);
            dBodySetAngularVel(bike->body[i], 0, 0, 0);
        }
    }
    bike->active = on ? 1.0f : 0.0f;
    for (int i = 0; i < bike_body_count; ++i) {
        if (on)
            dBodyEnable(bike->body[i]);
        else
            dBodyDisable(bike->body[i]);
    }
}

}  // namespace

void enable_bike(Bike* bike) { set_active(bike, true); }
void disable_bike(Bike* bike) { set_active(bike, false); }

void bike_unpower_joints(Bike* bike) {
    // Zero target velocity with zero maximum force leaves each motor exerting nothing. The rider
    // hinge-2 is not touched here.
    for (BikeJoint j : {joint_front_axle, joint_rear_axle, joint_steering, joint_swingarm_pivot}) {
        dJointSetHingeParam(bike->joint[j], dParamVel, 0);
        dJointSetHingeParam(bike->joint[j], dParamFMax, 0);
    }
    dJointSetSliderParam(bike->joint[joint_fork_slider], dParamVel, 0);
    dJointSetSliderParam(bike->joint[joint_fork_slider], dParamFMax, 0);
}

void bike_detach_rider(Bike* bike) {
    // The joint stays in the world but joins no bodies until bike_attach_rider.
    dJointAttach(bike->joint[joint_rider], nullptr, nullptr);
    bike->rider_attached = false;
}

void bike_attach_rider(Bike* bike) {
    // The joint is rebuilt from where rider and frame stand now, so the rider must already be in
    // its place and turned as the frame is.
    set_rider_joint(bike);
    bike->rider_attached = true;
}

void bike_set_rider_mass_distribution(Bike* bike, double d) {
    dMass m;
    frame_mass(m, bike->model, d);
    // Only frame and rider change; the other bodies keep their masses, and total_mass is not
    // updated.
    dBodySetMass(bike->body[body_frame], &m);
    rider_mass(m, bike->model, d);
    dBodySetMass(bike->body[body_rider], &m);
}

const double* bike_frame_position(const Bike* bike) {
    // These accessors return the physics library's own storage for the frame body, which the next
    // step overwrites.
    return dBodyGetPosition(bike->body[body_frame]);
}

const double* bike_frame_velocity(const Bike* bike) {
    return dBodyGetLinearVel(bike->body[body_frame]);
}

const double* bike_frame_rotation(const Bike* bike) {
    return dBodyGetRotation(bike->body[body_frame]);
}

void bike_body_pose(const Bike* bike, int body, double position[3], double rotation[12]) {
    // An index out of range reads the frame's pose instead.
    if (body < 0 || body >= bike_body_count) body = body_frame;
    const double* p = dBodyGetPosition(bike->body[body]);
    const double* r = dBodyGetRotation(bike->body[body]);
    for (int i = 0; i < 3; ++i) position[i] = p[i];
    // The rotation comes as three rows of four values.
    for (int i = 0; i < 12; ++i) rotation[i] = r[i];
}

const float* bike_body_reference(const BikeModel& model, int body) { return bike_reference_position(model, body); }

double bike_frame_speed(const Bike* bike) {
    const double* v = bike_frame_velocity(bike);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Engine speed is kept in radians per second and reported in rpm.
double bike_engine_rpm(const Bike* bike) { return bike->drivetrain.engine_speed * kRpmPerRadS; }

double bike_throttle(const Bike* bike) { return bike->inputs.throttle; }

double bike_engine_torque(const Bike* bike) {
    // The torque the engine gives at its current speed for the current throttle input.
    return engine_torque(bike_drivetrain_spec(bike), bike->drivetrain.engine_speed, bike->inputs.throttle);
}

int bike_gear(const Bike* bike) { return bike->drivetrain.gear; }

int bike_crash_counter(const Bike* bike) { return bike->crash_counter; }

const BikeModel& bike_model(const Bike* bike) { return bike->model; }

// Taken from the model, except final_ratio and auto_clutch_rpm, which come from the applied setup
// in bike->tuning.
DrivetrainSpec bike_drivetrain_spec(const Bike* bike) {
    const BikeModel& b = bike->model;
    DrivetrainSpec s;
    s.closed_torque = b.closed_throttle_torque;
    s.full_torque = b.full_throttle_torque;
    s.gear_ratios = b.gear_ratios;
    s.primary_ratio = b.primary_ratio;
    s.final_ratio = bike->tuning.final_ratio;
    s.engine_inertia = b.engine_inertia;
    s.driveline_stiffness = b.driveline_stiffness;
    s.driveline_damping = b.driveline_damping;
    s.shift_down_rpm = b.shift_down_rpm;
    s.shift_up_rpm = b.shift_up_rpm;
    s.auto_clutch_rpm = bike->tuning.auto_clutch_rpm;
    return s;
}

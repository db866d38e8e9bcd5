// One motorcycle with its rider: seven rigid bodies joined by six joints in the
// physics world, the bike's own copy of its catalogue record, the applied setup and
// the running state that the physics step reads and writes.
#pragma once
#include <ode/ode.h>

#include "physics/physics.h"
#include "physics/ride.h"
#include "physics/world.h"

struct Shape;

enum BikeBody {
    body_frame,
    body_front_wheel,
    body_rear_wheel,
    body_fork_upper,
    body_fork_lower,
    body_swingarm,
    body_rider,
    bike_body_count
};

// Joints name their bodies first body first: front axle (lower fork, front wheel), rear
// axle (swingarm, rear wheel), steering (upper fork, frame), fork slider (upper fork,
// lower fork), swingarm pivot (swingarm, frame), rider (rider, frame; hinge-2).
enum BikeJoint {
    joint_front_axle,
    joint_rear_axle,
    joint_steering,
    joint_fork_slider,
    joint_swingarm_pivot,
    joint_rider,
    bike_joint_count
};

enum BikeShape {
    shape_frame,
    shape_fork_upper,
    shape_fork_lower,
    shape_swingarm,
    shape_front_wheel,
    shape_rear_wheel,
    shape_rider,
    bike_shape_count
};

enum { wheel_front = 0, wheel_rear = 1 };

// What a wheel touched in the last contact pass. It touches exactly when depth > 0.
struct BikeWheel {
    dBodyID body = nullptr;
    double axle[3] = {1, 0, 0};  // body coordinates
    double rim_radius = 0;
    double tyre_radius = 0;
    double point[3] = {0, 0, 0};
    double velocity[3] = {0, 0, 0};  // of the wheel at the contact point
    double normal[3] = {0, 1, 0};
    double depth = 0;
    dJointFeedback feedback = {};  // of this wheel's contact joint
};

constexpr int kNumberTextMax = 7;

// The running state is the base; the rest is the bike's build, fixed at creation.
struct Bike : BikeRunning {
    BikeModel model;  // the bike's own copy of its catalogue record
    PhysicsWorld* world = nullptr;

    dBodyID body[bike_body_count] = {};
    dJointID joint[bike_joint_count] = {};
    dJointFeedback feedback[bike_joint_count] = {};
    const Shape* shapes[bike_shape_count] = {};  // null when the world has no shape cache

    BikeWheel wheel[2];

    int number = 0;
    char number_text[kNumberTextMax + 1] = "";
    double total_mass = 0;  // of the seven bodies at creation
};

// Where body `i` (BikeBody) stands in the reference pose; every body is unrotated there.
const float* bike_reference_position(const BikeModel& b, int i);
// The joint motors the step powers, switched off until the next step powers them.
void bike_unpower_joints(Bike* bike);
// The rider joint, released on a crash and attached again on remount or reset.
void bike_detach_rider(Bike* bike);
void bike_attach_rider(Bike* bike);
// Frame and rider masses for rider mass distribution d (share carried by the rider).
void bike_set_rider_mass_distribution(Bike* bike, double d);

// The drivetrain's view of the model and the applied setup.
DrivetrainSpec bike_drivetrain_spec(const Bike* bike);

// The race step's physics stages, placing a bike on the ground, and what the ground
// effects and telemetry read of a bike.
#include <algorithm>
#include <cmath>

#include "physics/bike.h"
#include "physics/ride.h"
#include "physics/ride_internal.h"
#include "physics/world.h"
#include "track/track.h"

namespace {

Vec3f to_vec3f(const double* v) { return Vec3f{float(v[0]), float(v[1]), float(v[2])}; }

// Only physics_drive_bike sets realign_target on top of this; the contact pass passes start_step
// 0.
RideContext ride_context(PhysicsWorld* world, const Terrain* terrain, Step step, Step start_step) {
    RideContext ctx;
    ctx.world = world->world;
    ctx.group = world->contacts;
    ctx.terrain = terrain;
    ctx.step = step;
    ctx.start_step = start_step;
    return ctx;
}

}  // namespace

// out is reset first, so a wheel with no body reports only its depth. The axle is the wheel body's
// x axis in world coordinates, the first column of ODE's row-major 3x4 rotation (elements 0, 4,
// 8).
void bike_wheel_contact(const Bike* bike, int wheel, WheelContact& out) {
    const BikeWheel& w = bike->wheel[wheel];
    out = WheelContact{};
    out.depth = float(w.depth);
    if (!w.body) return;
    out.position = to_vec3f(w.point);
    out.normal = to_vec3f(w.normal);
    out.tyre_velocity = to_vec3f(w.velocity);
    out.force_x = float(w.feedback.f1[0]);
    out.force_z = float(w.feedback.f1[2]);
    out.wheel_position = to_vec3f(dBodyGetPosition(w.body));
    const dReal* R = dBodyGetRotation(w.body);
    out.wheel_axle = Vec3f{float(R[0]), float(R[4]), float(R[8])};
    out.wheel_velocity = to_vec3f(dBodyGetLinearVel(w.body));
    out.wheel_angular_velocity = to_vec3f(dBodyGetAngularVel(w.body));
}

// Every bike's queued constraints become joints before any bike's contacts are made, and the count
// returned is what ride_contacts reported. All these joints sit in world->contacts until
// physics_world_advance empties the group.
int physics_build_contacts(PhysicsWorld* world, Bike* const* bikes, int count, const Terrain& terrain,
                           Step step) {
    RideContext ctx = ride_context(world, &terrain, step, 0);
    for (int i = 0; i < count; ++i) ride_make_pending(*bikes[i], ctx);
    int made = 0;
    for (int i = 0; i < count; ++i) made += ride_contacts(*bikes[i], ctx);
    return made;
}

void physics_world_advance(PhysicsWorld* world) {
    // The joints live for this one step, so the group is emptied right after it.
    dWorldStep(world->world, kDt);
    dJointGroupEmpty(world->contacts);
}

void physics_drive_bike(PhysicsWorld* world, Bike* bike, const BikeControls* controls, const Terrain& terrain,
                        Step step, Step start_step, const double* realign_target) {
    // A played bike's controls and drive come with its recorded states.
    if (controls && !bike->played) ride_apply_controls(*bike, *controls);
    RideContext ctx = ride_context(world, &terrain, step, start_step);
    // May be null; the dab assist then never realigns the bike.
    ctx.realign_target = realign_target;
    physics_step(*bike, ctx);
}

// Turns the bike first, so the wheel positions read below already include the new heading.
void ride_place_on_terrain(Bike* bike, const Terrain& terrain, double x, double z,
                           double heading) {
    if (!std::isfinite(heading)) heading = 0;
    turn_bike(bike, heading);
    const dReal* f = dBodyGetPosition(bike->body[body_frame]);
    // The shift that brings the frame over (x, z), applied to each wheel position as well.
    const double dx = x - f[0], dz = z - f[2];
    // The forward direction on the ground: heading 0 gives (0, -1), so samples run along -z.
    const double ahead[2] = {-std::sin(heading), -std::cos(heading)};
    const BikeModel& m = bike->model;
    const WheelBlock* blocks[2] = {&m.front_wheel, &m.rear_wheel};
    const int bodies[2] = {body_front_wheel, body_rear_wheel};
    // Starts far below any terrain so the first sample always sets it.
    double lift = -1e30;
    for (int w = 0; w < 2; ++w) {
        const dReal* p = dBodyGetPosition(bike->body[bodies[w]]);
        // The highest ground under the tyre's footprint, along the way it rolls.
        for (double off = -1; off <= 1; off += 0.25) {
            double g = ride_terrain_height(terrain, p[0] + dx + off * ahead[0],
                                           p[2] + dz + off * ahead[1]);
            // The raise that puts this tyre's bottom on the sampled ground. With ground at 2, rim
            // plus tyre 1.2 and the wheel centre at 0.5, this gives 2.7.
            lift = std::max(lift, g + blocks[w]->rim_radius + blocks[w]->tyre_radius - p[1]);
        }
    }
    // The extra 0.01 starts the tyres just clear of the ground.
    double offset[3] = {dx, lift + 0.01, dz};
    place_bike(bike, offset);
}

double bike_lean_angle(const Bike* bike) { return ride_lean_angle(*bike); }

namespace {
// The frame's angular velocity about one of its own axes: a column of its rotation.
double frame_rate_about(const Bike* bike, int axis) {
    dBodyID frame = bike->body[body_frame];
    const dReal* w = dBodyGetAngularVel(frame);
    const dReal* R = dBodyGetRotation(frame);
    // Dotting ω with column `axis` of R projects it onto that body axis.
    return w[0] * R[axis] + w[1] * R[4 + axis] + w[2] * R[8 + axis];
}
}  // namespace

// Axis 2 is the frame's z, the fore and aft axis that ride_lean_angle also leans about; axis 0 is
// the side axis.
double bike_roll_rate(const Bike* bike) { return frame_rate_about(bike, 2); }
double bike_pitch_rate(const Bike* bike) { return frame_rate_about(bike, 0); }

TelemetryRow ride_telemetry_row(const Bike* bike, Step step) {
    const Bike& b = *bike;
    TelemetryRow r;
    r.step = step;
    r.time = step_seconds(step);
    const dReal* p = dBodyGetPosition(b.body[body_frame]);
    for (int k = 0; k < 3; ++k) r.position[k] = p[k];
    r.speed_mph = ride_speed(b) / kFeetPerSecondPerMph;
    r.engine_rpm = b.drivetrain.engine_speed * kRpmPerRadS;
    // The drivetrain counts gears from 0, and the row shows them from 1.
    r.gear = b.drivetrain.gear + 1;
    r.clutch = b.drivetrain.engagement;
    r.throttle = b.inputs.throttle;
    r.front_travel = -dJointGetSliderPosition(b.joint[joint_fork_slider]);
    // The swingarm angle over its full travel: 0 when topped out, 1 when the swing reaches
    // -swingarm_travel.
    r.rear_travel = -dJointGetHingeAngle(b.joint[joint_swingarm_pivot]) / b.model.swingarm_travel;
    double* slips[2] = {&r.front_slip, &r.rear_slip};
    double* forces[2] = {&r.front_force, &r.rear_force};
    for (int w = 0; w < 2; ++w) {
        const auto& c = b.wheel[w];
        // A wheel off the ground keeps the row's own values for slip and force.
        if (c.depth <= 0) continue;
        *slips[w] = std::sqrt(c.velocity[0] * c.velocity[0] + c.velocity[1] * c.velocity[1] +
                              c.velocity[2] * c.velocity[2]);
        *forces[w] = c.feedback.f1[0] * c.normal[0] + c.feedback.f1[1] * c.normal[1] +
                     c.feedback.f1[2] * c.normal[2];
    }
    // The crash counter, not a flag: nonzero for each step a crash has left to run.
    r.crashed = b.crash_counter;
    return r;
}

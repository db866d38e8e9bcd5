// Driving bikes headless: the race step's physics part for a set of bikes, placing a
// bike on the ground, and a scripted ride with telemetry.
#include <algorithm>
#include <cmath>

#include "physics/bike.h"
#include "physics/ride.h"
#include "physics/ride_internal.h"
#include "physics/script.h"
#include "physics/setup.h"
#include "physics/world.h"
#include "track/track.h"

namespace {

Vec3f to_vec3f(const double* v) { return Vec3f{float(v[0]), float(v[1]), float(v[2])}; }

}  // namespace

void bike_wheel_contact(const Bike& bike, int wheel, WheelContact& out) {
    const BikeWheel& w = bike.wheel[wheel];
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

int ride_race_step(PhysicsWorld* world, Bike* const* bikes, int count,
                   const BikeControls* controls, const Terrain& terrain, long step,
                   long start_step, const RaceGroundEffects* effects) {
    RideContext ctx;
    ctx.world = world->world;
    ctx.group = world->contacts;
    ctx.terrain = &terrain;
    ctx.step = step;
    ctx.start_step = start_step;
    int made = 0;
    for (int i = 0; i < count; ++i) made += ride_contacts(*bikes[i], ctx);
    if (effects && effects->roost && effects->rng && count > 0) {
        // A rotating order, so no bike always gets the pool's last free particles.
        for (int k = 0; k < count; ++k) {
            const Bike& b = *bikes[(k + step) % count];
            for (int w = 0; w < 2; ++w) {
                WheelContact c;
                bike_wheel_contact(b, w, c);
                int cap = roost_particle_cap(*effects->rng, effects->roost_frequency);
                roost_emit(*effects->roost, *effects->rng, terrain, c, cap,
                           w == wheel_front ? kRoostSpreadFront : kRoostSpreadRear, int(step));
            }
        }
    }
    dWorldStep(world->world, kDt);
    dJointGroupEmpty(world->contacts);
    if (effects && effects->erosion && effects->strokes && effects->ground && effects->erosion->level > 0) {
        for (int i = 0; i < count; ++i) {
            WheelContact c[2];
            bike_wheel_contact(*bikes[i], wheel_front, c[0]);
            bike_wheel_contact(*bikes[i], wheel_rear, c[1]);
            erode_sample_bike(*effects->erosion, effects->strokes[i], terrain, c, int(step));
        }
        erode_apply(*effects->erosion, *effects->ground, effects->reference, int(step));
    }
    for (int i = 0; i < count; ++i) {
        if (controls) ride_apply_controls(*bikes[i], controls[i]);
        physics_step(*bikes[i], ctx);
    }
    if (effects && effects->roost) roost_move(*effects->roost, terrain);
    return made;
}

void ride_place_on_terrain(Bike* bike, const Terrain& terrain, double x, double z,
                           double heading) {
    if (!std::isfinite(heading)) heading = 0;
    turn_bike(bike, heading);
    const dReal* f = dBodyGetPosition(bike->body[body_frame]);
    const double dx = x - f[0], dz = z - f[2];
    const double ahead[2] = {-std::sin(heading), -std::cos(heading)};
    const BikeModel& m = bike->model;
    const WheelBlock* blocks[2] = {&m.front_wheel, &m.rear_wheel};
    const int bodies[2] = {body_front_wheel, body_rear_wheel};
    double lift = -1e30;
    for (int w = 0; w < 2; ++w) {
        const dReal* p = dBodyGetPosition(bike->body[bodies[w]]);
        // The highest ground under the tyre's footprint, along the way it rolls.
        for (double off = -1; off <= 1; off += 0.25) {
            double g = ride_terrain_height(terrain, p[0] + dx + off * ahead[0],
                                           p[2] + dz + off * ahead[1]);
            lift = std::max(lift, g + blocks[w]->rim_radius + blocks[w]->tyre_radius - p[1]);
        }
    }
    double offset[3] = {dx, lift + 0.01, dz};
    place_bike(bike, offset);
}

TelemetryRow ride_telemetry_row(const Bike& b, long step) {
    TelemetryRow r;
    r.step = step;
    r.time = step * kDt;
    const dReal* p = dBodyGetPosition(b.body[body_frame]);
    for (int k = 0; k < 3; ++k) r.position[k] = p[k];
    r.speed_mph = ride_speed(b) / kFeetPerSecondPerMph;
    r.engine_rpm = b.drivetrain.engine_speed * kRpmPerRadS;
    r.gear = b.drivetrain.gear + 1;
    r.clutch = b.drivetrain.engagement;
    r.throttle = b.inputs.throttle;
    r.front_travel = -dJointGetSliderPosition(b.joint[joint_fork_slider]);
    r.rear_travel = -dJointGetHingeAngle(b.joint[joint_swingarm_pivot]) / b.model.swingarm_travel;
    double* slips[2] = {&r.front_slip, &r.rear_slip};
    double* forces[2] = {&r.front_force, &r.rear_force};
    for (int w = 0; w < 2; ++w) {
        const auto& c = b.wheel[w];
        if (c.depth <= 0) continue;
        *slips[w] = std::sqrt(c.velocity[0] * c.velocity[0] + c.velocity[1] * c.velocity[1] +
                              c.velocity[2] * c.velocity[2]);
        *forces[w] = c.feedback.f1[0] * c.normal[0] + c.feedback.f1[1] * c.normal[1] +
                     c.feedback.f1[2] * c.normal[2];
    }
    r.crashed = b.crash_counter;
    return r;
}

bool ride_script(const Terrain& terrain, const char* model, ControlScript& script, long steps,
                 const char* telemetry_path, const double* start, const BikeSetup* setup,
                 RideSummary* summary) {
    PhysicsWorld* world = physics_world_create();
    if (!world) return false;
    Bike* bike = create_bike(world, model, 1, "1");
    if (!bike) {
        bool destroyed = physics_world_destroy(world);  // it holds no bike
        DV_ASSERT(destroyed);
        return false;
    }
    BikeSetup chosen = setup ? *setup : BikeSetup{};
    bool applied = apply_bike_setup(bike, chosen, 0);  // a new bike stands still
    DV_ASSERT(applied);
    double x = start ? start[0] : terrain.size / 2, z = start ? start[1] : terrain.size / 2;
    ride_place_on_terrain(bike, terrain, x, z);

    TelemetryWriter tw;
    bool ok = true;
    if (telemetry_path) ok = telemetry_open(tw, telemetry_path);
    RideSummary sum;
    const dReal* fp = dBodyGetPosition(bike->body[body_frame]);
    double last[3] = {fp[0], fp[1], fp[2]};
    int crashing = 0;
    script.cursor = 0;
    for (long s = 0; s < steps; ++s) {
        BikeControls c = control_script_at(script, s * kDt);
        ride_race_step(world, &bike, 1, &c, terrain, s);
        if (telemetry_path) telemetry_write(tw, ride_telemetry_row(*bike, s));
        fp = dBodyGetPosition(bike->body[body_frame]);
        double d = std::sqrt((fp[0] - last[0]) * (fp[0] - last[0]) + (fp[1] - last[1]) * (fp[1] - last[1]) +
                             (fp[2] - last[2]) * (fp[2] - last[2]));
        if (std::isfinite(d)) sum.distance += d;
        for (int k = 0; k < 3; ++k) last[k] = fp[k];
        sum.top_speed = std::max(sum.top_speed, ride_speed(*bike));
        if (bike->crash_counter > 0 && !crashing) ++sum.crashes;
        crashing = bike->crash_counter > 0;
    }
    sum.steps = steps;
    sum.resets = bike->ride.resets;
    for (int k = 0; k < 3; ++k) sum.end[k] = last[k];
    if (telemetry_path && !telemetry_close(tw)) ok = false;
    destroy_bike(bike);
    bool destroyed = physics_world_destroy(world);  // its one bike is gone
    DV_ASSERT(destroyed);
    if (summary) *summary = sum;
    return ok;
}

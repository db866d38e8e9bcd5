// Saving and restoring a bike bit for bit, and hashing its state.
#include <cstring>

#include "physics/bike.h"
#include "physics/physics.h"

namespace {

// Copies three values with memcpy sized for double, so it expects the library's dReal to be
// double; the same holds for every memcpy in this file.
void copy3(double out[3], const dReal* in) { std::memcpy(out, in, 3 * sizeof(double)); }

// The library normalises a quaternion it is given and derives the rotation from it;
// for a saved pose both must come back exactly as they were, so after the setter has
// done its bookkeeping the saved values are written over what it derived.
void put_pose(dBodyID body, const double pos[3], const double q[4], const double R[12]) {
    dBodySetPosition(body, pos[0], pos[1], pos[2]);
    dBodySetQuaternion(body, q);
    // The getters hand back pointers into the body's own storage, so writing through them replaces
    // the normalised quaternion and the derived rotation without another setter call.
    std::memcpy(const_cast<dReal*>(dBodyGetQuaternion(body)), q, 4 * sizeof(double));
    // R is the library's 3 by 4 rotation matrix (three rows of four, the fourth column unused),
    // hence 12 values.
    std::memcpy(const_cast<dReal*>(dBodyGetRotation(body)), R, 12 * sizeof(double));
}

// Layout of the 17 values: the mass at 0, the four-element centre at 1..4, the 12-element inertia
// matrix at 5..16. mass_from reads the same layout.
void mass_values(const dMass& m, double out[17]) {
    out[0] = m.mass;
    std::memcpy(out + 1, m.c, 4 * sizeof(double));
    std::memcpy(out + 5, m.I, 12 * sizeof(double));
}

dMass mass_from(const double in[17]) {
    // Zeroed first so that no field outside the three restored below is left indeterminate before
    // dBodySetMass takes it.
    dMass m;
    dMassSetZero(&m);
    m.mass = in[0];
    std::memcpy(m.c, in + 1, 4 * sizeof(double));
    std::memcpy(m.I, in + 5, 12 * sizeof(double));
    return m;
}

// The joint parameters the step sets for the next world step: motor velocity and force,
// and the rider joint's suspension.
void joint_params(dJointID j, double out[4]) {
    // Cleared first, so a joint of a type not listed below saves as four zeros, and a hinge or
    // slider leaves slots 2 and 3 at zero.
    out[0] = out[1] = out[2] = out[3] = 0;
    switch (dJointGetType(j)) {
    case dJointTypeHinge:
        out[0] = dJointGetHingeParam(j, dParamVel);
        out[1] = dJointGetHingeParam(j, dParamFMax);
        break;
    case dJointTypeSlider:
        out[0] = dJointGetSliderParam(j, dParamVel);
        out[1] = dJointGetSliderParam(j, dParamFMax);
        break;
    case dJointTypeHinge2:
        out[0] = dJointGetHinge2Param(j, dParamVel);
        out[1] = dJointGetHinge2Param(j, dParamFMax);
        out[2] = dJointGetHinge2Param(j, dParamSuspensionERP);
        out[3] = dJointGetHinge2Param(j, dParamSuspensionCFM);
        break;
    default:
        break;
    }
}

void set_joint_params(dJointID j, const double in[4]) {
    // The type is read from the live joint, so the values only land correctly when each joint has
    // the type it had when saved. Slots that joint type does not use are ignored.
    switch (dJointGetType(j)) {
    case dJointTypeHinge:
        dJointSetHingeParam(j, dParamVel, in[0]);
        dJointSetHingeParam(j, dParamFMax, in[1]);
        break;
    case dJointTypeSlider:
        dJointSetSliderParam(j, dParamVel, in[0]);
        dJointSetSliderParam(j, dParamFMax, in[1]);
        break;
    case dJointTypeHinge2:
        dJointSetHinge2Param(j, dParamVel, in[0]);
        dJointSetHinge2Param(j, dParamFMax, in[1]);
        dJointSetHinge2Param(j, dParamSuspensionERP, in[2]);
        dJointSetHinge2Param(j, dParamSuspensionCFM, in[3]);
        break;
    default:
        break;
    }
}

// Twelve values: force and torque on the first body, then on the second, three components each;
// the fourth element of each library vector is not saved.
void feedback_values(const dJointFeedback& f, double out[12]) {
    copy3(out, f.f1);
    copy3(out + 3, f.t1);
    copy3(out + 6, f.f2);
    copy3(out + 9, f.t2);
}

void set_feedback(dJointFeedback& f, const double in[12]) {
    // The struct is cleared first so the unsaved fourth element of each vector is zero, not left
    // over from before.
    f = dJointFeedback{};
    std::memcpy(f.f1, in, 3 * sizeof(double));
    std::memcpy(f.t1, in + 3, 3 * sizeof(double));
    std::memcpy(f.f2, in + 6, 3 * sizeof(double));
    std::memcpy(f.t2, in + 9, 3 * sizeof(double));
}

// The order of the adds is part of the hash: reordering a list or adding a value to it changes the
// hash of every state.
void hash_running(StateHash& h, const BikeControls& c) {
    for (float v : {c.steer, c.throttle, c.front_brake, c.rear_brake, c.shift, c.clutch, c.sit, c.pivot, c.lean})
        h.add(v);
}

void hash_running(StateHash& h, const RiderInputs& in) {
    for (double v : {in.steer, in.throttle, in.front_brake, in.rear_brake, in.sit, in.pivot, in.lean}) h.add(v);
}

void hash_running(StateHash& h, const BikeTuning& t) {
    for (double v : {t.fork_hs_compression, t.fork_ls_compression, t.fork_hs_rebound, t.fork_ls_rebound,
                     t.fork_spring_rate, t.fork_preload, t.fork_air_length, t.shock_hs_compression,
                     t.shock_ls_compression, t.shock_hs_rebound, t.shock_ls_rebound, t.shock_spring_rate,
                     t.shock_preload, t.front_sprocket, t.rear_sprocket, t.final_ratio, t.front_brake_torque,
                     t.rear_brake_torque, t.auto_clutch_rpm, t.rider_yspring, t.rider_ydamping, t.rider_zspring,
                     t.rider_zdamping, t.rider_mass_distribution})
        h.add(v);
    // The bools are hashed after all the doubles, as a separate run, and keep that position.
    for (bool v : {t.front_antilock, t.rear_antilock, t.stop_wheelies_cut, t.stop_wheelies_front_release,
                   t.auto_shift})
        h.add(v);
}

void hash_running(StateHash& h, const AssistSettings& a) {
    for (double v : {a.leveling, a.roll_damping, a.roll_limit_angle, a.roll_limit_factor, a.steering_damping,
                     a.steering_strength, a.max_steering_force, a.direct_steering, a.slow_damping_speed,
                     a.slow_damping_factor, a.land_damping_falloff, a.land_damping_factor, a.full_lock_speed,
                     a.restricted_lock_speed, a.restricted_lock, a.max_dab_speed})
        h.add(v);
    for (bool v : {a.air_steering, a.auto_dab, a.auto_align, a.arcade}) h.add(v);
}

void hash_running(StateHash& h, const Drivetrain& d) {
    h.add(d.gear);
    h.add(d.last_shift);
    for (double v : {d.engine_speed, d.windup, d.engagement}) h.add(v);
}

void hash_running(StateHash& h, const RideState& r) {
    h.add(r.pending_count);
    // Bounded by both the count and the array size, so an oversized count reads no further than
    // the array, while the raw count added above still enters the hash.
    for (int i = 0; i < r.pending_count && i < kPendingConstraintsMax; ++i) {
        const PendingConstraint& p = r.pending[i];
        h.add(p.kind);
        h.add(p.body1);
        h.add(p.body2);
        h.add(p.pos);
        h.add(p.axis);
        for (double v : {p.depth, p.erp, p.cfm, p.vel, p.fmax}) h.add(v);
    }
    h.add(r.rider_ground_crash);
    h.add(r.last_sound);
    h.add(r.has_last_sound);
    h.add(r.resets);
    for (double v : {r.fork_force, r.shock_torque, r.drive_torque}) h.add(v);
    h.add(r.wheel_friction);
}

// Each part is hashed in a fixed sequence: controls, inputs, tuning, assists, drivetrain, then the
// bike's own running fields and the ride state.
void hash_running(StateHash& h, const BikeRunning& r) {
    hash_running(h, r.controls);
    hash_running(h, r.inputs);
    hash_running(h, r.tuning);
    hash_running(h, r.assists);
    hash_running(h, r.drivetrain);
    h.add(r.crash_counter);
    h.add(r.crash_count);
    for (double v : {r.collision_timer, r.landing_damping, r.dab_extension}) h.add(v);
    h.add(r.airborne_tick);
    h.add(r.landing_tick);
    h.add(r.foot_point);
    h.add(r.foot_velocity);
    h.add(r.rider_velocity_ring);
    h.add(r.lap_spoiled);
    h.add(r.lean_indicator);
    h.add(r.rider_attached);
    h.add(r.rider_joint_pose.pos);
    h.add(r.rider_joint_pose.q);
    h.add(r.rider_joint_pose.R);
    hash_running(h, r.ride);
    h.add(r.active);
    h.add(r.last_bike_contact);
    h.add(r.first_bike_contact);
    // Only a played bike adds its flag, so a bike that is never played hashes as it
    // always has (stored race hashes hold).
    if (r.played) h.add(r.played);
}

}  // namespace

// Saves each body's full library state, then each joint's parameters and feedback, then the
// wheels' contact data. The running fields come last.
void bike_get_state(const Bike* bike, BikeState& s) {
    for (int i = 0; i < kBikeBodies; ++i) {
        dBodyID b = bike->body[i];
        BodyState& o = s.body[i];
        copy3(o.pos, dBodyGetPosition(b));
        // The sizes come from the saved arrays: 4 values for the quaternion and 12 for the
        // rotation, matching what the library stores.
        std::memcpy(o.q, dBodyGetQuaternion(b), sizeof o.q);
        std::memcpy(o.R, dBodyGetRotation(b), sizeof o.R);
        copy3(o.linear_vel, dBodyGetLinearVel(b));
        copy3(o.angular_vel, dBodyGetAngularVel(b));
        copy3(o.force, dBodyGetForce(b));
        copy3(o.torque, dBodyGetTorque(b));
        dMass m;
        dBodyGetMass(b, &m);
        mass_values(m, o.mass);
        // Stored as 1 or 0 so that the saved state and its hash do not depend on the library's own
        // truth value.
        o.enabled = dBodyIsEnabled(b) ? 1 : 0;
    }
    for (int j = 0; j < kBikeJoints; ++j) {
        joint_params(bike->joint[j], s.joint_param[j]);
        feedback_values(bike->feedback[j], s.joint_feedback[j]);
    }
    for (int w = 0; w < 2; ++w) {
        const BikeWheel& in = bike->wheel[w];
        WheelState& o = s.wheel[w];
        std::memcpy(o.point, in.point, sizeof o.point);
        std::memcpy(o.velocity, in.velocity, sizeof o.velocity);
        std::memcpy(o.normal, in.normal, sizeof o.normal);
        o.depth = in.depth;
        feedback_values(in.feedback, o.feedback);
    }
    // Bike converts to BikeRunning (bike_set_state casts it so), so this copies just that part of
    // the bike.
    s.running = *bike;
}

void bike_set_state(Bike* bike, const BikeState& s) {
    // The rider joint first: attaching it reads the bodies, so they stand where they
    // stood at the attach while it is rebuilt, and only then take their saved state.
    const BikeRunning& run = s.running;
    // Detached in every case, so any rider joint left from the live state is gone before the saved
    // one is rebuilt.
    bike_detach_rider(bike);
    if (run.rider_attached) {
        const dBodyID bodies[2] = {bike->body[body_rider], bike->body[body_frame]};
        const RiderJointPose& pose = run.rider_joint_pose;
        // Index 0 of the saved attach pose is the rider body and index 1 is the frame, matching
        // the bodies array.
        for (int i = 0; i < 2; ++i) put_pose(bodies[i], pose.pos[i], pose.q[i], pose.R[i]);
        bike_attach_rider(bike);
    }
    for (int i = 0; i < kBikeBodies; ++i) {
        dBodyID b = bike->body[i];
        const BodyState& in = s.body[i];
        // This overwrites the attach pose placed above. The joint keeps what it measured at the
        // attach.
        put_pose(b, in.pos, in.q, in.R);
        dBodySetLinearVel(b, in.linear_vel[0], in.linear_vel[1], in.linear_vel[2]);
        dBodySetAngularVel(b, in.angular_vel[0], in.angular_vel[1], in.angular_vel[2]);
        dBodySetForce(b, in.force[0], in.force[1], in.force[2]);
        dBodySetTorque(b, in.torque[0], in.torque[1], in.torque[2]);
        dMass m = mass_from(in.mass);
        // Mass is restored per body from the 17 saved values, after the pose.
        dBodySetMass(b, &m);
        // Enabled state is set last, after velocities, forces and mass are in place.
        if (in.enabled != 0)
            dBodyEnable(b);
        else
            dBodyDisable(b);
    }
    // Must follow the bodies: the parameters go onto joints that already link the restored bodies.
    for (int j = 0; j < kBikeJoints; ++j) {
        set_joint_params(bike->joint[j], s.joint_param[j]);
        set_feedback(bike->feedback[j], s.joint_feedback[j]);
    }
    for (int w = 0; w < 2; ++w) {
        BikeWheel& o = bike->wheel[w];
        const WheelState& in = s.wheel[w];
        std::memcpy(o.point, in.point, sizeof o.point);
        std::memcpy(o.velocity, in.velocity, sizeof o.velocity);
        std::memcpy(o.normal, in.normal, sizeof o.normal);
        o.depth = in.depth;
        set_feedback(o.feedback, in.feedback);
    }
    // Assigns only the BikeRunning part, after all the library state. Its rider_attached therefore
    // matches the attach done at the start.
    static_cast<BikeRunning&>(*bike) = run;
}

// Hashes a saved state rather than a live bike, in a fixed order, so two saved states can be
// compared by their hashes.
uint64_t bike_state_hash(const BikeState& s) {
    StateHash h;
    for (const BodyState& b : s.body) {
        h.add(b.pos);
        h.add(b.q);
        h.add(b.R);
        h.add(b.linear_vel);
        h.add(b.angular_vel);
        h.add(b.force);
        h.add(b.torque);
        h.add(b.mass);
        h.add(b.enabled);
    }
    h.add(s.joint_param);
    h.add(s.joint_feedback);
    for (const WheelState& w : s.wheel) {
        h.add(w.point);
        h.add(w.velocity);
        h.add(w.normal);
        h.add(w.depth);
        h.add(w.feedback);
    }
    hash_running(h, s.running);
    return h.value;
}

// A bike read into a snapshot and posed from snapshots, and the played bike whose
// bodies sit out the world step.
#include <algorithm>
#include <cmath>

#include "physics/bike.h"
#include "physics/physics.h"
#include "physics/ride.h"

namespace {

// The crash counter shows in the snapshot as a level 0..15 of this many steps each.
constexpr int kCrashLevelSteps = 127;
constexpr int kCrashLevelTop = 15;

// Hinges report the turn of their first body against their second. The axles name the
// parent (fork, swingarm) first, so a wheel turns against its parent by minus the
// hinge angle; steering and swingarm name the child first.
constexpr double kChildFirst = 1;
constexpr double kParentFirst = -1;

struct Pose {
    double pos[bike_body_count][3];
    dQuaternion q[bike_body_count];
};

SnapshotTravel travel_of(const BikeModel& m) { return {m.swingarm_travel, m.fork_travel}; }

int crash_level(int counter) { return std::min(kCrashLevelTop, (kCrashLevelTop * counter - kCrashLevelTop) / kCrashLevelSteps); }

// The fewest steps that show as `level`.
int crash_counter_of(int level) { return 1 + (kCrashLevelSteps * level + kCrashLevelTop - 1) / kCrashLevelTop; }

void rotate(const dQuaternion q, const double v[3], double out[3]) {
    dMatrix3 R;
    dRfromQ(R, q);
    for (int r = 0; r < 3; ++r) out[r] = R[r * 4] * v[0] + R[r * 4 + 1] * v[1] + R[r * 4 + 2] * v[2];
}

void normalised(const double in[4], dQuaternion out) {
    const double n = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2] + in[3] * in[3]);
    if (!(n > 1e-9)) {
        out[0] = 1;
        out[1] = out[2] = out[3] = 0;
        return;
    }
    for (int k = 0; k < 4; ++k) out[k] = in[k] / n;
}

// The steering and fork axis in the reference pose (frame and fork coordinates).
void steer_axis(const BikeModel& m, double out[3]) {
    double len = 0;
    for (int k = 0; k < 3; ++k) {
        out[k] = static_cast<double>(m.steering_head[k]) - m.fork_lower_position[k];
        len += out[k] * out[k];
    }
    len = std::sqrt(len);
    for (int k = 0; k < 3; ++k) out[k] /= len > 0 ? len : 1;
}

// Places `child` on `parent` turned by `turn` about the hinge through `anchor` (all
// reference-pose points; there the bodies are unrotated, so a body's offsets from its
// parent in the parent's coordinates are the reference offsets).
void hang(const BikeModel& m, Pose& p, int parent, int child, const float* anchor, const dQuaternion turn) {
    const float* rp = bike_reference_position(m, parent);
    const float* rc = bike_reference_position(m, child);
    double arm[3], turned[3], local[3], world[3];
    for (int k = 0; k < 3; ++k) arm[k] = static_cast<double>(rc[k]) - anchor[k];
    rotate(turn, arm, turned);
    for (int k = 0; k < 3; ++k) local[k] = static_cast<double>(anchor[k]) - rp[k] + turned[k];
    rotate(p.q[parent], local, world);
    for (int k = 0; k < 3; ++k) p.pos[child][k] = p.pos[parent][k] + world[k];
    dQMultiply0(p.q[child], p.q[parent], turn);
}

void pose_of(const BikeModel& m, const SnapshotValues& v, Pose& p) {
    for (int k = 0; k < 3; ++k) {
        p.pos[body_frame][k] = v.frame_pos[k];
        p.pos[body_rider][k] = v.frame_pos[k] + v.rider_offset[k];
    }
    normalised(v.frame_q, p.q[body_frame]);
    normalised(v.rider_q, p.q[body_rider]);

    double axis[3];
    steer_axis(m, axis);
    dQuaternion turn;
    dQFromAxisAndAngle(turn, axis[0], axis[1], axis[2], kChildFirst * v.steer);
    hang(m, p, body_frame, body_fork_upper, m.steering_head, turn);

    // The lower fork slides along the axis without turning.
    double slide[3], world[3];
    for (int k = 0; k < 3; ++k)
        slide[k] = static_cast<double>(m.fork_lower_position[k]) - m.steering_head[k] - v.fork * axis[k];
    rotate(p.q[body_fork_upper], slide, world);
    for (int k = 0; k < 3; ++k) p.pos[body_fork_lower][k] = p.pos[body_fork_upper][k] + world[k];
    for (int k = 0; k < 4; ++k) p.q[body_fork_lower][k] = p.q[body_fork_upper][k];

    dQFromAxisAndAngle(turn, 1, 0, 0, kParentFirst * v.wheel_angle[wheel_front]);
    hang(m, p, body_fork_lower, body_front_wheel, m.front_wheel.position, turn);
    dQFromAxisAndAngle(turn, 1, 0, 0, kChildFirst * v.swingarm);
    hang(m, p, body_frame, body_swingarm, m.swingarm_pivot, turn);
    dQFromAxisAndAngle(turn, 1, 0, 0, kParentFirst * v.wheel_angle[wheel_rear]);
    hang(m, p, body_swingarm, body_rear_wheel, m.rear_wheel.position, turn);
}

// The angular velocity that turns a into b in `seconds`, the short way round.
void angular_velocity(const dQuaternion a, const dQuaternion b, double seconds, double out[3]) {
    dQuaternion d;
    dQMultiply2(d, b, a);  // b * conj(a)
    if (d[0] < 0)
        for (double& c : d) c = -c;
    const double s = std::sqrt(d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
    const double per = s > 1e-12 ? 2 * std::atan2(s, d[0]) / s : 2;
    for (int k = 0; k < 3; ++k) out[k] = d[k + 1] * per / seconds;
}

struct Motion {
    double linear[bike_body_count][3] = {};
    double angular[bike_body_count][3] = {};
};

void motion_of(const BikeModel& m, const Pose& now, const SnapshotValues& a, const SnapshotValues& b, double seconds,
               Motion& out) {
    Pose pa, pb;
    pose_of(m, a, pa);
    pose_of(m, b, pb);
    for (int i = 0; i < bike_body_count; ++i) {
        for (int k = 0; k < 3; ++k) out.linear[i][k] = (pb.pos[i][k] - pa.pos[i][k]) / seconds;
        angular_velocity(pa.q[i], pb.q[i], seconds, out.angular[i]);
    }
    // A wheel can turn by more than the quaternions tell apart; its spin is its parent's
    // turn plus the axle angle's change along the shorter arc.
    const int wheels[2][2] = {{body_front_wheel, body_fork_lower}, {body_rear_wheel, body_swingarm}};
    for (int w = 0; w < 2; ++w) {
        const int body = wheels[w][0], parent = wheels[w][1];
        const double spin = kParentFirst * wrap_angle(b.wheel_angle[w] - a.wheel_angle[w]) / seconds;
        const double x[3] = {1, 0, 0};
        double axle[3];
        rotate(now.q[parent], x, axle);
        for (int k = 0; k < 3; ++k) out.angular[body][k] = out.angular[parent][k] + spin * axle[k];
    }
}

void place_body(dBodyID body, const double pos[3], const dQuaternion q, const double lin[3], const double ang[3]) {
    dBodySetPosition(body, pos[0], pos[1], pos[2]);
    dBodySetQuaternion(body, q);
    dBodySetLinearVel(body, lin[0], lin[1], lin[2]);
    dBodySetAngularVel(body, ang[0], ang[1], ang[2]);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
}

// Back on the bike: the rider joint is attached with the rider at the frame's rest
// point and rotation, as a reset or remount attaches it, so it holds the rider where a
// bike that never crashed holds it.
void remount(Bike* bike, const Pose& p) {
    const BikeModel& m = bike->model;
    const double zero[3] = {0, 0, 0};
    place_body(bike->body[body_frame], p.pos[body_frame], p.q[body_frame], zero, zero);
    double rel[3], rest[3];
    for (int k = 0; k < 3; ++k) rel[k] = static_cast<double>(m.rider_position[k]) - m.frame_position[k];
    rotate(p.q[body_frame], rel, rest);
    for (int k = 0; k < 3; ++k) rest[k] += p.pos[body_frame][k];
    place_body(bike->body[body_rider], rest, p.q[body_frame], zero, zero);
    bike_attach_rider(bike);
}

}  // namespace

StateSnapshot snapshot_make(const Bike* bike, const SnapshotSpan& span, int fingerprint_bit) {
    SnapshotValues v{};
    const dReal* fp = dBodyGetPosition(bike->body[body_frame]);
    const dReal* rp = dBodyGetPosition(bike->body[body_rider]);
    const dReal* fq = dBodyGetQuaternion(bike->body[body_frame]);
    const dReal* rq = dBodyGetQuaternion(bike->body[body_rider]);
    for (int k = 0; k < 3; ++k) {
        v.frame_pos[k] = fp[k];
        v.rider_offset[k] = rp[k] - fp[k];
    }
    for (int k = 0; k < 4; ++k) {
        v.frame_q[k] = fq[k];
        v.rider_q[k] = rq[k];
    }
    v.steer = dJointGetHingeAngle(bike->joint[joint_steering]);
    v.swingarm = dJointGetHingeAngle(bike->joint[joint_swingarm_pivot]);
    v.fork = dJointGetSliderPosition(bike->joint[joint_fork_slider]);
    v.wheel_angle[wheel_front] = dJointGetHingeAngle(bike->joint[joint_front_axle]);
    v.wheel_angle[wheel_rear] = dJointGetHingeAngle(bike->joint[joint_rear_axle]);
    v.gear = bike->drivetrain.gear;
    v.dabbing = bike->dab_extension > 0;
    v.throttle = bike->controls.throttle;
    v.crashed = bike->crash_counter > 0;
    if (v.crashed) v.crash_level = crash_level(bike->crash_counter);
    v.rpm = bike_engine_rpm(bike);
    v.recorded = true;
    v.fingerprint_bit = fingerprint_bit & 1;
    return snapshot_pack(v, span, travel_of(bike->model));
}

void snapshot_apply(Bike* bike, const StateSnapshot& s, const StateSnapshot* prev, const StateSnapshot* next,
                    int span_steps, const SnapshotSpan& span) {
    const BikeModel& m = bike->model;
    const SnapshotTravel travel = travel_of(m);
    const SnapshotValues v = snapshot_unpack(s, span, travel);
    Pose p;
    pose_of(m, v, p);
    Motion motion;
    if ((prev || next) && span_steps > 0) {
        const SnapshotValues a = prev ? snapshot_unpack(*prev, span, travel) : v;
        const SnapshotValues b = next ? snapshot_unpack(*next, span, travel) : v;
        motion_of(m, p, a, b, span_steps * kDt, motion);
    }

    if (v.crashed) {
        if (bike->rider_attached) bike_detach_rider(bike);
        if (bike->crash_counter == 0) bike->crash_count += 1;
        // A counter that already shows as the recorded level runs on; else the level's
        // fewest steps.
        if (bike->crash_counter <= 0 || crash_level(bike->crash_counter) != v.crash_level)
            bike->crash_counter = crash_counter_of(v.crash_level);
    } else {
        bike->crash_counter = 0;
        if (!bike->rider_attached) remount(bike, p);
    }
    for (int i = 0; i < bike_body_count; ++i)
        place_body(bike->body[i], p.pos[i], p.q[i], motion.linear[i], motion.angular[i]);

    if (!v.crashed) bike->drivetrain.gear = valid_gear(bike_drivetrain_spec(bike), v.gear);
    bike->drivetrain.engine_speed = v.rpm / kRpmPerRadS;
    // The driveline spring starts slack against the rear wheel as posed.
    bike->drivetrain.windup = v.wheel_angle[wheel_rear];
    bike->controls.throttle = static_cast<float>(v.throttle);
    bike->inputs.throttle = v.throttle;
    bike->dab_extension = v.dabbing ? 1 : 0;
    // The crash check compares the rider's velocity with the last steps'; a pose from
    // elsewhere must not read as a sudden jolt.
    for (auto& row : bike->rider_velocity_ring)
        for (int k = 0; k < 3; ++k) row[k] = motion.linear[body_rider][k];
    for (BikeWheel& w : bike->wheel) w.depth = 0;
    // What the last step asked of the next one belongs to the old pose.
    bike->ride.pending_count = 0;
    bike_unpower_joints(bike);
    if (!v.crashed) {
        for (int k = 0; k < 3; ++k) bike->ride.last_sound[k] = p.pos[body_frame][k];
        bike->ride.has_last_sound = true;
    }
}

void bike_set_played(Bike* bike, bool played) {
    bike->played = played;
    bike->active = played ? 0.0f : 1.0f;
    bike->ride.pending_count = 0;
    for (dBodyID body : bike->body) {
        if (played)
            dBodyDisable(body);
        else
            dBodyEnable(body);
    }
}

bool bike_played(const Bike* bike) { return bike->played; }

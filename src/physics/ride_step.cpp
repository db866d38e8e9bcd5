// The per-bike physics step: rider attachment, crashes and remounts, suspension,
// steering and balance, engine and brakes, the assists and the feet.
#include <algorithm>
#include <cmath>

#include "physics/bike.h"
#include "physics/ride.h"
#include "physics/ride_internal.h"
#include "physics/tuning.h"
#include "platform/platform.h"
#include "track/track.h"

namespace {

constexpr double kH = kDt;

// Ties (crashed rider to the bars, remount pulls): a firm soft contact.
constexpr double kTieStiffness = 5000;
constexpr double kTieDamping = 500;
constexpr double kMinLength = 1e-9;  // feet; shorter directions are not turned into axes
// Velocity pull: no force within this (ft/s) of the target, full force 1.25 ft/s beyond.
constexpr double kPullDeadBand = 0.25;
constexpr double kPullRamp = 0.8;

// Feet: the dab leg retracts at this per second; a loose foot rests this far (ft) above
// the ground and keeps this share of its velocity each step.
constexpr double kDabRetractRate = 4;
constexpr double kFootClearance = 0.25;
constexpr double kFootDamping = 0.9375;

// Crashes: penalties beyond an hour of steps are taken as an hour.
constexpr int kMaxCrashPenaltySteps = 460800;
// The rider comes off when moving faster than kCrashSpeed (ft/s) against the frame or
// accelerating faster than kCrashAccel (ft/s^2), times a tolerance of kCrashTolerance.
constexpr double kCrashTolerance = 1.5;
constexpr double kCrashSpeed = 31;
constexpr double kCrashAccel = 1376;
// Landing from a jump longer than kLandingAirtime seconds (fully after 0.126 s more)
// lowers the tolerance by up to kLandingSlack for 1/8 s, fading out by 1/4 s.
constexpr double kLandingAirtime = 0.559;
constexpr double kLandingAirtimeGain = 7.9365087;
constexpr double kLandingWindow = 0.25;
constexpr double kLandingWindowGain = 8;
constexpr double kLandingSlack = 0.5;

// A crashed rider: while faster than kCrashStillSpeed (ft/s) the hands are tied to the
// grips within 7/8 of the arm's length, and the hips within kCrashHipTether of a point
// kCrashHipBehind behind the bars.
constexpr double kCrashStillSpeed = 2;
constexpr double kArmReach = 0.875;
constexpr double kCrashHipBehind = 10;
constexpr double kCrashHipTether = 8;
// Remounting: the last kRemountPullSteps steps of a crash (after a quiet
// kRemountQuietSteps) pull the rider back onto the seat by three tethers, the side ones
// kRemountShoulderHeight up and kRemountShoulderWidth out, shortening from kRemountTether.
constexpr int kRemountQuietSteps = 128;
constexpr double kRemountPullSteps = 384.0;
constexpr double kRemountTether = 5;
constexpr double kRemountShoulderHeight = 10;
constexpr double kRemountShoulderWidth = 5;
// In the last kFootToPegSteps steps the foot on the low side goes back to its peg
// (lifted kPegLift and kPegBack behind the pose) at up to kFootReturnSpeed ft/s.
constexpr int kFootToPegSteps = 320;
constexpr double kPegLift = 3;
constexpr double kPegBack = 1;
constexpr double kFootReturnSpeed = 4;

// Rider attachment: the springs scale with this share of the rider's mass.
constexpr double kRiderSpringMass = 0.21333334;
// Fore and aft, the lean input moves the rider up to kLeanTravel; beyond kRiderTravelZ
// a hard stop of kRiderHardStop holds it. The spring is kRiderZSpring times the
// setting plus kRiderZSpringGrow per foot of error.
constexpr double kLeanTravel = 0.75;
constexpr double kRiderTravelZ = 0.75;
constexpr double kRiderHardStop = 2500;
constexpr double kRiderZSpringGrow = 100;
constexpr double kRiderZSpring = 600;
constexpr double kRiderZDamping = 30;
constexpr double kRiderZDampingMin = 5;
// Up and down, a standing rider rests kStandHeight above the rest point and sitting
// drops him kSitDrop; beyond kRiderTravelUp or kRiderTravelDown the hard stop holds.
constexpr double kStandHeight = 0.125;
constexpr double kSitDrop = 0.5;
constexpr double kRiderTravelUp = 0.5;
constexpr double kRiderTravelDown = 0.75;
constexpr double kRiderYSpring = 400;
constexpr double kRiderYDamping = 100;

// Dampers: the low-speed part never moves the force outside 1/8 to 8 times the linear
// high-speed part.
constexpr double kLowSpeedLimit = 8;
// Suspension motors aim at a speed they never reach, so their force limit is the force.
constexpr double kMotorSpeed = 100;
// The fork's air spring: the pressure force of its air column (lbf), compressed
// adiabatically (air's ratio of heats), with at least a thousandth of a foot of air.
constexpr double kForkAirForce = 82.4616928;
constexpr double kAirGamma = 1.4;
constexpr double kForkAirMin = 1e-3;
// Springs fade in over the first 1/32 of the travel, so a topped-out leg pushes nothing.
constexpr double kSpringFadeIn = 32;
// Front drift counts only when the wheel moves faster than 1 ft/s (squared).
constexpr double kDriftMinSpeed2 = 1;

// Arcade: high in the air means the frame a second ahead is kArcadeHighAir above the
// ground it will be over; the roll motor's torque; the tail point kTailDistance behind
// the frame's centre is damped by kTailDamping.
constexpr double kArcadeHighAir = 16;
constexpr double kArcadeRollTorque = 1000;
constexpr double kTailDistance = 20;
constexpr double kTailDamping = 0.25;

// Engine and brakes: the automatic gearbox looks every kAutoShiftSteps steps, with the
// swingarm loaded (sagged at least kAutoShiftMinSag rad) and the rear wheel not
// sliding; a wheel slides faster than kWheelSlideSpeed ft/s (antilock lets go); the
// wheelie cut acts unless the frame pitches down faster than kWheelieCutPitchRate.
constexpr int kAutoShiftSteps = 32;
constexpr double kAutoShiftMinSag = 0.01;
constexpr double kWheelSlideSpeed = 2;
constexpr double kWheelieCutPitchRate = 0.03125;

// After a hard knock (collision timer at or below -kKnockedTimer) the dab speed is at
// least kKnockedDabSpeed.
constexpr int kKnockedTimer = 512;
constexpr double kKnockedDabSpeed = 75.0;
// The clutch counts as open below this engagement.
constexpr double kClutchOpenBelow = 0.125;

// Pivot (turn in place): a pulse once a second (2 pi / 127 rad a step); before the
// start only every kPivotPreStartEvery-th second; the frame is pulled back at up to
// kPivotBackSpeed ft/s with kPivotStrength, the same as the turning motor's torque.
constexpr double kPivotPulseRate = 0.0494739;
constexpr int kPivotPreStartEvery = 4;
constexpr double kPivotBackSpeed = 4;
constexpr double kPivotStrength = 2000;
// A pivot input at or below this counts as none (the dab assist may realign).
constexpr double kPivotOn = 0.125;
// Stopping: a lean beyond this (rad) makes the rider sit; the stop pull's strength.
constexpr double kSitLean = kPi / 16;
constexpr double kStopPullStrength = 1000;

// Dab assist: the leg extends at kDabExtendRate a second; the ground counts within
// kDabReach below the seat height; above kAssistFastSpeed only a lean of kDabFastLean
// (33.75 degrees) brings the foot down.
constexpr double kDabExtendRate = 8;
constexpr float kDabReach = 1.0f;  // added to a float model value: float arithmetic
constexpr double kDabFastLean = 0.5890486;
// Realign: between kRealignMinLean and kRealignMaxLean (63 degrees) the rider turns the
// bike towards the course at kRealignRate (kRealignRateKnocked after a knock), with
// kRealignTorquePerMass per slug, lifting it by its weight while the target lies
// outside a cone of kRealignCone; headings within kRealignHeadingMin2 of vertical are
// not turned.
constexpr double kRealignMinLean = kPi / 8;
constexpr double kRealignMaxLean = 1.0995574;
constexpr double kRealignHeadingMin2 = 1.0 / 1024;
constexpr double kRealignRate = kPi / 2;
constexpr double kRealignRateKnocked = kPi;
constexpr double kRealignTorquePerMass = 320;
constexpr double kRealignCone = 0.25;
// The dab torque fades in over kDabLeanFade rad of lean beyond 1.25 times the allowed
// lean, or with the steer past half-way the other way (2 per unit); it pushes at a
// point kDabPushHeight above the frame, lifting with 1/kDabLiftShare of it while the
// frame is within 45 degrees of upright (cos 45 = kUprightCos).
constexpr double kDabLeanMargin = 1.25;
constexpr double kDabLeanFade = 0.25;
constexpr double kDabSteerStart = 0.5;
constexpr double kDabSteerGain = 2;
constexpr double kDabPushHeight = 4;
constexpr double kDabLiftShare = 8;
constexpr double kUprightCos = 0.707;

// A bike put back after the solver blew up is set this far (ft) above the ground.
constexpr double kMendLift = 0.25;
// Sound bodies stay within these (feet, ft/s, rad/s).
constexpr double kSaneDistance = 1e6;
constexpr double kSaneSpeed = 2000;
constexpr double kSaneSpin = 4000;
// The lap is spoiled by standing nearly still later than this after the start.
constexpr long kLapSpoilGraceSteps = 256;

struct V3 {
    double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double len(V3 a) { return std::sqrt(dot(a, a)); }
inline V3 v3(const dReal* p) { return {p[0], p[1], p[2]}; }
inline V3 v3f(const float* p) { return {p[0], p[1], p[2]}; }

// Body axis k (0 x, 1 y, 2 z) in world coordinates.
inline V3 axis(dBodyID b, int k) {
    const dReal* R = dBodyGetRotation(b);
    return {R[k], R[4 + k], R[8 + k]};
}
// Body point (body coordinates) in world coordinates.
inline V3 world_point(dBodyID b, V3 p) {
    dVector3 out;
    dBodyGetRelPointPos(b, p.x, p.y, p.z, out);
    return v3(out);
}
// World vector into body coordinates.
inline V3 to_body(dBodyID b, V3 v) {
    dVector3 out;
    dBodyVectorFromWorld(b, v.x, v.y, v.z, out);
    return v3(out);
}
inline V3 point_velocity(dBodyID b, V3 p) {
    dVector3 out;
    dBodyGetPointVel(b, p.x, p.y, p.z, out);
    return v3(out);
}

bool touches(const Bike& b, int w) { return b.wheel[w].depth > 0; }
double slide2(const Bike& b, int w) {
    const double* v = b.wheel[w].velocity;
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

int body_index(const Bike& b, dBodyID body) {
    for (int i = 0; i < bike_body_count; ++i)
        if (b.body[i] == body) return i;
    return -1;  // the world
}

// The step only asks for its one-step constraints; the next step's contact pass makes
// them. Between steps the bike is then plain values and ODE bodies, which is what lets
// a bike's state be saved and put back bit for bit.
PendingConstraint& next_pending(Bike& b) {
    RideState& r = b.ride;
    DV_ASSERT(r.pending_count < kPendingConstraintsMax);
    PendingConstraint& p = r.pending[r.pending_count++];
    p = PendingConstraint{};
    return p;
}

// A one-step soft constraint pushing body 1 along `normal` by `depth`.
void soft_contact(Bike& b, dBodyID b1, dBodyID b2, V3 pos, V3 normal, double depth, double erp,
                  double cfm) {
    PendingConstraint& p = next_pending(b);
    p.kind = pending_contact;
    p.body1 = body_index(b, b1);
    p.body2 = body_index(b, b2);
    p.pos[0] = pos.x;
    p.pos[1] = pos.y;
    p.pos[2] = pos.z;
    p.axis[0] = normal.x;
    p.axis[1] = normal.y;
    p.axis[2] = normal.z;
    p.depth = depth;
    p.erp = erp;
    p.cfm = cfm;
}

// A tie: keeps point p1 of body 1 within `limit` of point p2 (of body 2, or the world).
void tie(Bike& b, dBodyID b1, V3 p1, dBodyID b2, V3 p2, double limit) {
    V3 d = p2 - p1;
    double dist = len(d);
    if (!(dist > limit) || dist < kMinLength) return;
    double erp, cfm;
    ride_soft_params(kTieStiffness, kTieDamping, erp, cfm);
    soft_contact(b, b1, b2, p1, d * (1 / dist), dist - limit, erp, cfm);
}

// A one-axis angular motor between a body and the world, for the next step only.
void axis_motor(Bike& b, dBodyID body, V3 ax, double vel, double fmax) {
    PendingConstraint& p = next_pending(b);
    p.kind = pending_axis_motor;
    p.body1 = body_index(b, body);
    p.body2 = -1;
    p.axis[0] = ax.x;
    p.axis[1] = ax.y;
    p.axis[2] = ax.z;
    p.vel = vel;
    p.fmax = fmax;
}

// Pulls the frame's horizontal velocity towards u with strength k.
void velocity_pull(dBodyID frame, V3 u, double k) {
    V3 d = v3(dBodyGetLinearVel(frame)) - u;
    double l = len(d);
    if (l < kPullDeadBand) return;
    double s = std::clamp((l - kPullDeadBand) * kPullRamp, 0.0, 1.0);
    dBodyAddForce(frame, -s * k * d.x / l, 0, -s * k * d.z / l);
}

void add_torque_pair(dBodyID on, dBodyID against, V3 t) {
    dBodyAddTorque(on, t.x, t.y, t.z);
    dBodyAddTorque(against, -t.x, -t.y, -t.z);
}

// Rest point of the rider in world coordinates.
V3 rest_point(const Bike& b) {
    const BikeModel& m = b.model;
    V3 rel = v3f(m.rider_position) - v3f(m.frame_position);
    return world_point(b.body[body_frame], rel);
}

V3 pose_point(const BikeModel& m, int index) {
    return {m.rider_pose[index], m.rider_pose[index + 1], m.rider_pose[index + 2]};
}

// Grip point of a hand on the upper fork (upper fork coordinates, from the reference
// pose where every body is unrotated).
V3 grip_point(const BikeModel& m, int hand) {
    return v3f(m.rider_position) + pose_point(m, hand) - v3f(m.steering_head);
}

double leg_length(const BikeModel& m) {
    return m.rider_pose[pose_thigh] + m.rider_pose[pose_shin];
}

void set_foot(Bike& b, int f, V3 p, V3 v) {
    b.foot_point[f][0] = p.x;
    b.foot_point[f][1] = p.y;
    b.foot_point[f][2] = p.z;
    b.foot_velocity[f][0] = v.x;
    b.foot_velocity[f][1] = v.y;
    b.foot_velocity[f][2] = v.z;
}

// Both feet where the rider's pose puts them, moving with the rider body.
void feet_from_pose(Bike& b) {
    dBodyID rider = b.body[body_rider];
    const int feet[2] = {pose_left_foot, pose_right_foot};
    for (int f = 0; f < 2; ++f) {
        V3 p = world_point(rider, pose_point(b.model, feet[f]));
        set_foot(b, f, p, point_velocity(rider, p));
    }
}

void feet_update(Bike& b, const Terrain* t) {
    b.dab_extension = std::max(0.0, b.dab_extension - kDabRetractRate * kH);
    if (b.crash_counter == 0) {
        feet_from_pose(b);
        return;
    }
    dBodyID rider = b.body[body_rider];
    const BikeModel& m = b.model;
    V3 hip = world_point(rider, pose_point(m, pose_hip));
    double leg = leg_length(m);
    for (int f = 0; f < 2; ++f) {
        V3 p = v3(b.foot_point[f]);
        V3 v = v3(b.foot_velocity[f]);
        p = p + v * kH;
        v.y -= kGravity * kH;
        if (t) {
            double ground = ride_terrain_height(*t, p.x, p.z) + kFootClearance;
            if (p.y < ground) {
                p.y = ground;
                v = {};
            }
        }
        v = v * kFootDamping;
        V3 d = p - hip;
        double l = len(d);
        if (l > leg && l > 0) p = hip + d * (leg / l);
        if (!std::isfinite(p.x + p.y + p.z)) p = hip;
        set_foot(b, f, p, v);
    }
}

void start_crash(Bike& b, const RideContext& ctx) {
    bike_detach_rider(&b);
    feet_from_pose(b);
    int penalty = ctx.crash_penalty
                      ? ctx.crash_penalty[std::min(b.crash_count, kCrashPenaltySlots - 1)]
                      : 0;
    b.crash_counter = kCrashSteps + std::clamp(penalty, 0, kMaxCrashPenaltySteps);
    b.crash_count += 1;
}

void crash_detection(Bike& b, const RideContext& ctx) {
    if (b.collision_timer < 0) return;
    dBodyID rider = b.body[body_rider], frame = b.body[body_frame];
    double tol = kCrashTolerance;
    if (b.airborne_tick <= b.landing_tick) {
        double a = std::clamp(((b.landing_tick - b.airborne_tick) * kH - kLandingAirtime) * kLandingAirtimeGain, 0.0, 1.0);
        double c = std::clamp((kLandingWindow - (ctx.step - b.landing_tick) * kH) * kLandingWindowGain, 0.0, 1.0);
        tol = kCrashTolerance - kLandingSlack * a * c;
    }
    V3 rv = v3(dBodyGetLinearVel(rider));
    V3 fv = point_velocity(frame, v3(dBodyGetPosition(rider)));
    bool crash = len(rv - fv) > kCrashSpeed * tol;
    const double* old = b.rider_velocity_ring[ctx.step & 3];
    V3 acc = (rv - v3(old)) * (0.25 / kH);
    acc.y += kGravity;
    if (len(acc) > kCrashAccel * tol) crash = true;
    if (crash) start_crash(b, ctx);
}

void crashed_state(Bike& b, const RideContext& ctx) {
    dBodyID rider = b.body[body_rider], frame = b.body[body_frame], fork = b.body[body_fork_upper];
    const BikeModel& m = b.model;
    V3 rv = v3(dBodyGetLinearVel(rider));
    if (dot(rv, rv) >= kCrashStillSpeed * kCrashStillSpeed) {
        double arm = kArmReach * (m.rider_pose[pose_upper_arm] + m.rider_pose[pose_forearm]);
        const int hands[2] = {pose_left_hand, pose_right_hand};
        V3 grips_mid;
        for (int k = 0; k < 2; ++k) {
            V3 hand = world_point(rider, pose_point(m, hands[k]));
            V3 grip = world_point(fork, grip_point(m, hands[k]));
            tie(b, rider, hand, fork, grip, arm);
            grips_mid = grips_mid + grip * 0.5;
        }
        if (b.crash_counter >= kCrashSteps) {
            V3 behind = grips_mid + axis(fork, 2) * kCrashHipBehind;
            V3 hip = world_point(rider, pose_point(m, pose_hip));
            tie(b, rider, hip, fork, behind, kCrashHipTether);
        }
    } else {
        b.crash_counter -= 1;
    }
    V3 rest = rest_point(b);
    if (b.crash_counter > 0 && b.crash_counter < kCrashSteps) {
        double limit = kRemountTether * std::clamp((b.crash_counter - kRemountQuietSteps) / kRemountPullSteps, 0.0, 1.0);
        V3 fy = axis(frame, 1) * kRemountShoulderHeight, fx = axis(frame, 0) * kRemountShoulderWidth;
        tie(b, rider, v3(dBodyGetPosition(rider)), frame, rest, limit);
        tie(b, rider, world_point(rider, {-kRemountShoulderWidth, kRemountShoulderHeight, 0}), frame, rest - fx + fy, limit);
        tie(b, rider, world_point(rider, {kRemountShoulderWidth, kRemountShoulderHeight, 0}), frame, rest + fx + fy, limit);
    }
    if (b.crash_counter > 0 && b.crash_counter < kFootToPegSteps) {
        int f = ride_lean_angle(b) < 0 ? 0 : 1;
        int pose = f == 0 ? pose_left_foot : pose_right_foot;
        // The foot's place on the peg, relative to the frame, from the reference pose.
        V3 local = v3f(m.rider_position) + pose_point(m, pose) - v3f(m.frame_position);
        local.y += kPegLift;
        local.z += kPegBack;
        V3 target = world_point(frame, local);
        V3 off = target - v3(b.foot_point[f]);
        double l = len(off);
        V3 v = l * kStepHz < kFootReturnSpeed ? off * kStepHz : off * (kFootReturnSpeed / std::max(l, kMinLength));
        b.foot_velocity[f][0] = v.x;
        b.foot_velocity[f][1] = v.y;
        b.foot_velocity[f][2] = v.z;
    }
    if (b.crash_counter <= 0) {
        b.crash_counter = 0;
        const dReal* q = dBodyGetQuaternion(frame);
        dBodySetPosition(rider, rest.x, rest.y, rest.z);
        dBodySetQuaternion(rider, q);
        V3 v = point_velocity(frame, rest);
        dBodySetLinearVel(rider, v.x, v.y, v.z);
        const dReal* w = dBodyGetAngularVel(frame);
        dBodySetAngularVel(rider, w[0], w[1], w[2]);
        bike_attach_rider(&b);
    }
}


void rider_attachment(Bike& b, const RideContext& ctx) {
    dBodyID rider = b.body[body_rider], frame = b.body[body_frame];
    const BikeTuning& tu = b.tuning;
    V3 Y = axis(frame, 1), Z = axis(frame, 2);
    V3 R = rest_point(b);
    V3 P = v3(dBodyGetPosition(rider));
    double dy = dot(R - P, Y), dz = dot(R - P, Z);
    double s = b.inputs.sit, l = b.inputs.lean;
    double mk = b.model.rider_mass * kRiderSpringMass;
    double erp, cfm;

    double t = std::clamp((0.5 * s + 0.5) * dy - l, -kLeanTravel, kLeanTravel);
    double e = dz - t;
    double k, c;
    if (dz < -kRiderTravelZ || dz >= kRiderTravelZ) {
        k = c = kRiderHardStop;
    } else {
        k = kRiderZSpringGrow * std::fabs(e) + kRiderZSpring * tu.rider_zspring;
        c = 0;
    }
    if (k * mk > 0) {
        ride_soft_params(k * mk, c * mk, erp, cfm);
        soft_contact(b, rider, frame, P, e >= 0 ? Z : Z * -1, std::fabs(e), erp, cfm);
    }

    e = dy + kStandHeight - kSitDrop * s;
    if (dy > kRiderTravelUp || dy < -kRiderTravelDown) {
        k = c = kRiderHardStop;
    } else {
        k = kRiderYSpring * tu.rider_yspring;
        c = kRiderYDamping * tu.rider_ydamping;
    }
    if (k * mk + c * mk > 0) {
        ride_soft_params(k * mk, c * mk, erp, cfm);
        soft_contact(b, rider, frame, P, e >= 0 ? Y : Y * -1, std::fabs(e), erp, cfm);
    }
    dJointSetHinge2Param(b.joint[joint_rider], dParamSuspensionERP, 0);
    dJointSetHinge2Param(b.joint[joint_rider], dParamSuspensionCFM,
                         1 / ((kRiderZDamping * tu.rider_zdamping + kRiderZDampingMin) * mk));
}

// Damping force of a fork or shock: a linear high-speed part with a low-speed offset
// that cannot move it outside 1/8 to 8 times the linear part.
double damper(double v, double hs_comp, double ls_comp, double hs_reb, double ls_reb) {
    if (v >= 0) {
        double f = -v * hs_reb;
        return std::clamp(f - ls_reb, kLowSpeedLimit * f, f / kLowSpeedLimit);
    }
    double f = -v * hs_comp;
    return std::clamp(f + ls_comp, f / kLowSpeedLimit, kLowSpeedLimit * f);
}

void set_motor(dJointID j, bool slider, double force) {
    double vel = force >= 0 ? kMotorSpeed : 0;
    double fmax = std::fabs(force);
    if (!std::isfinite(fmax)) fmax = 0;
    if (slider) {
        dJointSetSliderParam(j, dParamVel, vel);
        dJointSetSliderParam(j, dParamFMax, fmax);
    } else {
        dJointSetHingeParam(j, dParamVel, vel);
        dJointSetHingeParam(j, dParamFMax, fmax);
    }
}

double linkage(const BikeModel& m, double t, double& slope) {
    double y0, y1, m0, m1, len_, s;
    if (t <= m.linkage_knot) {
        y0 = 0;
        y1 = m.linkage_knot_value;
        m0 = m.linkage_slope_start;
        m1 = m.linkage_slope_knot;
        len_ = m.linkage_knot;
        s = len_ > 0 ? t / len_ : 0;
    } else {
        y0 = m.linkage_knot_value;
        y1 = m.linkage_end_value;
        m0 = m.linkage_slope_knot;
        m1 = m.linkage_slope_end;
        len_ = 1 - m.linkage_knot;
        s = len_ > 0 ? (t - m.linkage_knot) / len_ : 0;
    }
    double c2 = 3 * (y1 - y0) - 2 * m0 * len_ - m1 * len_;
    double c3 = 2 * (y0 - y1) + m0 * len_ + m1 * len_;
    slope = len_ > 0 ? (m0 * len_ + 2 * c2 * s + 3 * c3 * s * s) / len_ : m0;
    return y0 + m0 * len_ * s + c2 * s * s + c3 * s * s * s;
}

void suspension(Bike& b) {
    const BikeModel& m = b.model;
    const BikeTuning& tu = b.tuning;
    dJointID slider = b.joint[joint_fork_slider];
    double p = dJointGetSliderPosition(slider), v = dJointGetSliderPositionRate(slider);
    double d = damper(v, tu.fork_hs_compression, tu.fork_ls_compression, tu.fork_hs_rebound,
                      tu.fork_ls_rebound);
    double travel = m.fork_travel;
    double L = travel + tu.fork_air_length;
    double x = std::clamp(-p, 0.0, double(travel));
    double air = kForkAirForce * (std::pow(L / std::max(L - x, kForkAirMin), kAirGamma) - 1);
    double steel = (tu.fork_preload - p) * tu.fork_spring_rate;
    double g = std::clamp(-kSpringFadeIn * p / travel, 0.0, 1.0);
    double fork = (air + steel + d) * g;
    set_motor(slider, true, fork);
    b.ride.fork_force = fork;

    dJointID pivot = b.joint[joint_swingarm_pivot];
    double th = dJointGetHingeAngle(pivot), w = dJointGetHingeAngleRate(pivot);
    double t = std::clamp(-th / m.swingarm_travel, 0.0, 1.0);
    double slope;
    double xs = linkage(m, t, slope);
    double u = w * slope;
    double ds = damper(u, tu.shock_hs_compression, tu.shock_ls_compression, tu.shock_hs_rebound,
                       tu.shock_ls_rebound);
    double gs = std::clamp(-kSpringFadeIn * th / m.swingarm_travel, 0.0, 1.0);
    double q = ((xs + tu.shock_preload) * tu.shock_spring_rate + ds) * slope * gs;
    set_motor(pivot, false, q);
    b.ride.shock_torque = q;
}

// Steering torque about the steering axis: on the front wheel, and back on the frame.
void steering_torque(Bike& b, double torque) {
    const BikeModel& m = b.model;
    V3 ax = v3f(m.steering_head) - v3f(m.fork_lower_position);
    double l = len(ax);
    if (l < kMinLength) return;
    dVector3 w;
    dBodyVectorToWorld(b.body[body_frame], ax.x / l, ax.y / l, ax.z / l, w);
    add_torque_pair(b.body[body_front_wheel], b.body[body_frame], v3(w) * torque);
}

double front_drift(const Bike& b) {
    V3 v = v3(dBodyGetLinearVel(b.body[body_front_wheel]));
    V3 local = to_body(b.body[body_fork_upper], v);
    double lateral = local.x, forward = -local.z;
    if (lateral * lateral + forward * forward <= kDriftMinSpeed2) return 0;
    return -std::atan2(lateral, forward);
}

void balance(Bike& b, const RideContext& ctx) {
    const BikeModel& m = b.model;
    dBodyID frame = b.body[body_frame];
    BalanceView v;
    v.steer = b.inputs.steer;
    v.front_spin = dJointGetHingeAngleRate(b.joint[joint_front_axle]);
    v.wheel_speed = (m.front_wheel.rim_radius + m.front_wheel.tyre_radius) * v.front_spin;
    v.front_touch = touches(b, wheel_front);
    const dReal* fw = dBodyGetPosition(b.body[body_front_wheel]);
    if (ctx.terrain) {
        v.grip = terrain_tile(*ctx.terrain, float(fw[0]), float(fw[2])).friction_value[0];
        v.clearance = fw[1] - ride_terrain_height(*ctx.terrain, fw[0], fw[2]) -
                      m.front_wheel.rim_radius - m.front_wheel.tyre_radius;
    }
    v.drift = front_drift(b);
    v.steer_angle = dJointGetHingeAngle(b.joint[joint_steering]);
    v.lean = ride_lean_angle(b);
    v.roll_rate = dot(v3(dBodyGetAngularVel(frame)), axis(frame, 2));
    v.speed = ride_speed(b);
    v.collision_timer = b.collision_timer;
    BalanceResult r = balance_controller(v, b.assists, b.landing_damping, kH);
    b.lean_indicator = r.indicator;
    steering_torque(b, r.torque);
}

void arcade(Bike& b, const RideContext& ctx) {
    const AssistSettings& as = b.assists;
    dBodyID frame = b.body[body_frame];
    double delta = dJointGetHingeAngle(b.joint[joint_steering]);
    double steer = b.inputs.steer;
    if (!touches(b, wheel_front)) {
        V3 P = v3(dBodyGetPosition(frame)), v = v3(dBodyGetLinearVel(frame));
        double ground = ctx.terrain ? ride_terrain_height(*ctx.terrain, P.x + v.x, P.z + v.z) : -1e9;
        if ((P.y + v.y - kArcadeHighAir) - ground >= b.model.frame_position[1]) {
            double td = as.air_steering ? as.steering_strength * steer * as.direct_steering : 0;
            steering_torque(b, kSteerTorqueGain * (-kBarCentring * delta + td));
            return;
        }
    }
    double lean = ride_lean_angle(b);
    axis_motor(b, frame, axis(frame, 2), arcade_roll_rate(lean, steer, as.roll_damping), kArcadeRollTorque);
    double rate = dJointGetHingeAngleRate(b.joint[joint_steering]);
    steering_torque(b, arcade_steer_torque(front_drift(b), steer, delta, rate, as.steering_strength));
    V3 tail = world_point(frame, {0, 0, kTailDistance});
    V3 tv = point_velocity(frame, tail) * -kTailDamping;
    dBodyAddForceAtPos(frame, tv.x, tv.y, tv.z, tail.x, tail.y, tail.z);
}

void engine_and_brakes(Bike& b, const RideContext& ctx) {
    DrivetrainSpec drive = bike_drivetrain_spec(&b);
    Drivetrain& d = b.drivetrain;
    const BikeTuning& tu = b.tuning;
    dJointID rear = b.joint[joint_rear_axle];
    double wr = dJointGetHingeAngleRate(rear);
    if (tu.auto_shift && ctx.step % kAutoShiftSteps == 0 &&
        dJointGetHingeAngle(b.joint[joint_swingarm_pivot]) < -kAutoShiftMinSag &&
        (!touches(b, wheel_rear) || slide2(b, wheel_rear) <= kWheelSlideSpeed * kWheelSlideSpeed))
        d.gear = auto_shift_gear(drive, d.gear, wr);
    bool cut = false;
    if (tu.stop_wheelies_cut && !touches(b, wheel_front) && touches(b, wheel_rear)) {
        dBodyID frame = b.body[body_frame];
        double pitch = dot(v3(dBodyGetAngularVel(frame)), axis(frame, 0));
        cut = pitch > -kWheelieCutPitchRate;
    }
    double t = drivetrain_step(d, drive, b.inputs.throttle, cut, dJointGetHingeAngle(rear), wr, kH);
    if (!std::isfinite(d.engine_speed)) d.engine_speed = 0;
    b.ride.drive_torque = t;
    dBodyAddRelTorque(b.body[body_rear_wheel], -t, 0, 0);
    dBodyAddRelTorque(b.body[body_frame], t, 0, 0);

    double fb = tu.front_brake_torque * b.inputs.front_brake;
    if (tu.front_antilock && touches(b, wheel_front) && slide2(b, wheel_front) > kWheelSlideSpeed * kWheelSlideSpeed) fb = 0;
    if (tu.stop_wheelies_front_release && touches(b, wheel_front) && !touches(b, wheel_rear)) fb = 0;
    dJointSetHingeParam(b.joint[joint_front_axle], dParamVel, 0);
    dJointSetHingeParam(b.joint[joint_front_axle], dParamFMax, fb);
    double rb = tu.rear_brake_torque * b.inputs.rear_brake;
    if (tu.rear_antilock && touches(b, wheel_rear) && slide2(b, wheel_rear) > kWheelSlideSpeed * kWheelSlideSpeed) rb = 0;
    dJointSetHingeParam(rear, dParamVel, 0);
    dJointSetHingeParam(rear, dParamFMax, rb);
}

void front_wheel_damping(Bike& b) {
    dBodyID wheel = b.body[body_front_wheel];
    V3 w = v3(dBodyGetAngularVel(wheel));
    V3 a = axis(wheel, 0);
    V3 t = (a * dot(w, a) - w) * b.assists.steering_damping;
    add_torque_pair(wheel, b.body[body_frame], t);
}

void reaction_correction(Bike& b) {
    dBodyID frame = b.body[body_frame];
    V3 pf = v3(dBodyGetPosition(frame));
    V3 f, t;
    for (int j = 0; j < bike_joint_count; ++j) {
        dJointID joint = b.joint[j];
        dBodyID b1 = dJointGetBody(joint, 0), b2 = dJointGetBody(joint, 1);
        if (!b1 || !b2) continue;
        const dJointFeedback& fb = b.feedback[j];
        V3 f1 = v3(fb.f1), f2 = v3(fb.f2);
        f = f + f1 + f2;
        t = t + v3(fb.t1) + v3(fb.t2) + cross(v3(dBodyGetPosition(b1)) - pf, f1) +
            cross(v3(dBodyGetPosition(b2)) - pf, f2);
    }
    dBodyAddForce(frame, -f.x, -f.y, -f.z);
    dBodyAddTorque(frame, -t.x, -t.y, -t.z);
}

double dab_speed(const Bike& b) {
    double d = b.assists.max_dab_speed;
    if (b.collision_timer <= -kKnockedTimer) d = std::max(d, kKnockedDabSpeed);
    return d;
}

bool clutch_open(const Bike& b) { return b.drivetrain.engagement < kClutchOpenBelow; }

void stopping_assists(Bike& b, const RideContext& ctx) {
    dBodyID frame = b.body[body_frame];
    double speed = ride_speed(b);
    bool crashed = b.crash_counter > 0;
    if (b.inputs.pivot > 0 && speed < kAssistSlowSpeed) {
        long s = ctx.step;
        double p = (1 - std::cos(double(s % kStepHz) * kPivotPulseRate)) / 2;
        long start = (ctx.start_step + kStepHz - 1) / kStepHz * kStepHz;
        if (s < start && (s / kStepHz) % kPivotPreStartEvery != 0) p = 0;
        b.inputs.sit = crashed ? 0 : 1;
        velocity_pull(frame, axis(frame, 2) * (kPivotBackSpeed * p), kPivotStrength);
        axis_motor(b, frame, {0, 1, 0}, -b.inputs.steer * p * kPi / 2, kPivotStrength);
        return;
    }
    if (!b.assists.auto_dab) return;
    double d = dab_speed(b);
    if (speed > d) return;
    double lean = std::fabs(ride_lean_angle(b));
    if (speed > kAssistFastSpeed && lean < std::clamp((speed - kAssistFastSpeed) / kAssistFastSpeed, 0.0, 1.0) * kPi / 4) return;
    bool released = b.inputs.throttle == 0 || clutch_open(b);
    if (!(released || speed < kAssistSlowSpeed || lean > kSitLean)) return;
    b.inputs.sit = crashed ? 0 : std::max(std::clamp((speed - d) / (0 - d), 0.0, 1.0), b.inputs.sit);
    if (speed < kAssistSlowSpeed && released && touches(b, wheel_front) && touches(b, wheel_rear)) {
        b.inputs.front_brake = 1;
        b.inputs.rear_brake = 1;
        velocity_pull(frame, {}, kStopPullStrength);
    }
}

void dab_assist(Bike& b, const RideContext& ctx) {
    if (b.crash_counter > 0) {
        b.dab_extension = std::min(1.0, b.dab_extension + kDabExtendRate * kH);
        return;
    }
    if (b.inputs.sit == 0) return;
    dBodyID frame = b.body[body_frame], rider = b.body[body_rider];
    if (!touches(b, wheel_front)) {
        const dReal* rp = dBodyGetPosition(rider);
        double c[3] = {rp[0], rp[1], rp[2]};
        if (!ctx.terrain ||
            !ride_sphere_touches_terrain(*ctx.terrain, c, b.model.rider_position[1] + kDabReach))
            return;
    }
    double d = dab_speed(b);
    double speed = ride_speed(b);
    double lean = ride_lean_angle(b);
    if (speed > d) return;
    if (speed > kAssistFastSpeed && !(touches(b, wheel_front) && touches(b, wheel_rear) &&
                                      std::fabs(lean) >= kDabFastLean))
        return;
    b.dab_extension = std::min(1.0, b.dab_extension + kDabExtendRate * kH);
    if (b.assists.arcade) return;
    if (speed >= kAssistSlowSpeed && b.collision_timer > 0) return;

    const AssistSettings& as = b.assists;
    if (speed < kAssistSlowSpeed && std::fabs(lean) > kRealignMinLean && std::fabs(lean) < kRealignMaxLean &&
        as.auto_align && b.inputs.pivot <= kPivotOn && ctx.realign_target) {
        V3 h = axis(frame, 2);
        h.y = 0;
        double hl = len(h);
        if (hl * hl > kRealignHeadingMin2) {
            h = h * (1 / hl);
            V3 o = v3(ctx.realign_target) - v3(dBodyGetPosition(frame));
            double f = dot(o, h), s = dot(o, V3{h.z, 0, -h.x});
            double rate = (b.collision_timer < 0 ? kRealignRateKnocked : kRealignRate) * (s >= 0 ? -1 : 1);
            double lift = kRealignTorquePerMass * b.total_mass;
            if (f >= 0 || std::fabs(s) >= -kRealignCone * f) {
                axis_motor(b, frame, {0, 1, 0}, rate, lift);
                for (int w = 0; w < 2; ++w)
                    if (touches(b, w)) {
                        dBodyID wb = b.body[w == 0 ? body_front_wheel : body_rear_wheel];
                        dBodyAddForce(wb, 0, kGravity * b.total_mass, 0);
                    }
                return;
            }
            axis_motor(b, frame, {0, 1, 0}, rate, std::fabs(s / (kRealignCone * f)) * lift);
        }
    }

    double rho = dot(v3(dBodyGetAngularVel(frame)), axis(frame, 2));
    double target = 0;
    double tau = dab_torque(lean, rho, as.auto_dab && b.collision_timer < 0, &target);
    if (!(b.inputs.pivot >= kPivotOn && speed <= kAssistSlowSpeed)) {
        double phi = dab_allowed_lean(speed, d, as.roll_limit_angle);
        double a = std::clamp((std::fabs(lean) - kDabLeanMargin * phi) / kDabLeanFade, 0.0, 1.0);
        double st = target >= 0 ? -b.inputs.steer : b.inputs.steer;
        double g = std::clamp(kDabSteerGain * (st - kDabSteerStart), 0.0, 1.0);
        tau *= a + (1 - a) * g;
        if (speed > kAssistSlowSpeed) tau *= b.lean_indicator;
    }
    if (tau == 0) return;
    V3 at = world_point(frame, {0, kDabPushHeight, 0});
    if (axis(frame, 1).y >= kUprightCos) {
        dBodyAddForceAtPos(frame, 0, std::fabs(tau) / kDabLiftShare, 0, at.x, at.y, at.z);
        dBodyAddRelForceAtPos(frame, tau, 0, 0, at.x, at.y, at.z);
    } else {
        dBodyAddForceAtPos(frame, 0, std::fabs(tau), 0, at.x, at.y, at.z);
    }
}

}  // namespace

// Puts a bike whose bodies went non-finite (or absurdly fast) back on its wheels where
// it last was sound, so one bad step cannot poison the world.
void ride_mend(Bike& b, const RideContext& ctx) {
    double at[3] = {0, 0, 0};
    if (b.ride.has_last_sound) {
        for (int k = 0; k < 3; ++k) at[k] = b.ride.last_sound[k];
    }
    int resets = b.ride.resets + 1;
    int crashes = b.crash_count;
    reset_bike(&b);
    b.crash_count = crashes;
    b.ride = RideState{};
    b.ride.resets = resets;
    double ground = ctx.terrain ? ride_terrain_height(*ctx.terrain, at[0], at[2]) : 0;
    double offset[3] = {at[0] - b.model.frame_position[0], ground + kMendLift,
                        at[2] - b.model.frame_position[2]};
    if (!b.ride.has_last_sound && !ctx.terrain) offset[1] = 0;
    place_bike(&b, offset);
    plat_log("physics: bike %d diverged; put back on its wheels (%d)\n", b.number, resets);
}


double ride_lean_angle(const Bike& b) {
    dBodyID frame = b.body[body_frame];
    V3 U = axis(frame, 1);
    V3 F = axis(frame, 2) * -1;
    double h = std::sqrt(F.x * F.x + F.z * F.z);
    if (h < 1e-9) return 0;
    V3 S = {-F.z / h, 0, F.x / h};
    return std::acos(std::clamp(dot(U, S), -1.0, 1.0)) - kPi / 2;
}

double ride_speed(const Bike& b) { return len(v3(dBodyGetLinearVel(b.body[body_frame]))); }

bool ride_bodies_sound(const Bike& b) {
    for (int i = 0; i < bike_body_count; ++i) {
        dBodyID body = b.body[i];
        if (!body) continue;
        const dReal* p = dBodyGetPosition(body);
        const dReal* v = dBodyGetLinearVel(body);
        const dReal* w = dBodyGetAngularVel(body);
        const dReal* q = dBodyGetQuaternion(body);
        for (int k = 0; k < 3; ++k) {
            if (!(std::fabs(p[k]) < kSaneDistance) || !(std::fabs(v[k]) < kSaneSpeed) || !(std::fabs(w[k]) < kSaneSpin))
                return false;
        }
        for (int k = 0; k < 4; ++k)
            if (!std::isfinite(q[k])) return false;
    }
    return true;
}

void ride_start_crash(Bike& b, const RideContext& ctx) { start_crash(b, ctx); }

void ride_make_pending(Bike& b, const RideContext& ctx) {
    RideState& r = b.ride;
    for (int i = 0; i < r.pending_count; ++i) {
        const PendingConstraint& p = r.pending[i];
        dBodyID b1 = p.body1 >= 0 ? b.body[p.body1] : nullptr;
        dBodyID b2 = p.body2 >= 0 ? b.body[p.body2] : nullptr;
        if (p.kind == pending_contact) {
            dContact c{};
            c.surface.mode = dContactSoftERP | dContactSoftCFM;
            c.surface.mu = 0;
            c.surface.soft_erp = p.erp;
            c.surface.soft_cfm = p.cfm;
            for (int k = 0; k < 3; ++k) {
                c.geom.pos[k] = p.pos[k];
                c.geom.normal[k] = p.axis[k];
            }
            c.geom.depth = p.depth;
            dJointID j = dJointCreateContact(ctx.world, ctx.group, &c);
            dJointAttach(j, b1, b2);
        } else {
            dJointID m = dJointCreateAMotor(ctx.world, ctx.group);
            dJointAttach(m, b1, b2);
            dJointSetAMotorMode(m, dAMotorUser);
            dJointSetAMotorNumAxes(m, 1);
            dJointSetAMotorAxis(m, 0, 0, p.axis[0], p.axis[1], p.axis[2]);
            dJointSetAMotorParam(m, dParamVel, p.vel);
            dJointSetAMotorParam(m, dParamFMax, p.fmax);
        }
    }
    r.pending_count = 0;
}

void ride_apply_controls(Bike& b, const BikeControls& c) {
    b.controls = c;
    DrivetrainSpec drive = bike_drivetrain_spec(&b);
    apply_controls(b.inputs, b.drivetrain, drive, c, b.crash_counter > 0, kH);
}

void physics_step(Bike& b, const RideContext& ctx) {
    if (b.active <= kActiveMin) {
        feet_update(b, ctx.terrain);
        return;
    }
    if (!ride_bodies_sound(b)) ride_mend(b, ctx);
    dBodyID frame = b.body[body_frame];
    double speed = ride_speed(b);
    if (ctx.step % kStepHz == 0 && b.crash_counter == 0) {
        const dReal* p = dBodyGetPosition(frame);
        for (int k = 0; k < 3; ++k) b.ride.last_sound[k] = p[k];
        b.ride.has_last_sound = true;
    }

    if (!b.lap_spoiled && ctx.step > ctx.start_step + kLapSpoilGraceSteps && speed < kAssistSlowSpeed) b.lap_spoiled = true;
    if (b.collision_timer < -1) {
        b.collision_timer += 1;
    } else if (b.collision_timer > 1) {
        b.collision_timer -= 1;
    } else {
        b.collision_timer = 0;
    }
    bool front = touches(b, wheel_front), rear = touches(b, wheel_rear);
    if (front || rear) {
        if (b.landing_tick < b.airborne_tick) b.landing_tick = ctx.step;
    } else if (dBodyGetLinearVel(frame)[1] < 0 && b.airborne_tick <= b.landing_tick) {
        b.airborne_tick = ctx.step;
    }

    double saved_sit = b.inputs.sit, saved_fb = b.inputs.front_brake,
           saved_rb = b.inputs.rear_brake;

    if (b.crash_counter == 0) {
        if (!b.assists.arcade) crash_detection(b, ctx);
        if (b.crash_counter == 0 && b.ride.rider_ground_crash) start_crash(b, ctx);
    }
    b.ride.rider_ground_crash = false;
    if (b.crash_counter > 0) {
        b.inputs.throttle = 0;
        b.inputs.pivot = 0;
        b.inputs.lean = 0;
        b.inputs.sit = 0;
        crashed_state(b, ctx);
    }
    bool on = b.crash_counter == 0;
    stopping_assists(b, ctx);
    if (on) rider_attachment(b, ctx);
    suspension(b);
    if (on) {
        if (b.assists.arcade) {
            arcade(b, ctx);
        } else {
            balance(b, ctx);
        }
    }
    engine_and_brakes(b, ctx);
    front_wheel_damping(b);
    if (ctx.step > 1 && on) reaction_correction(b);
    dab_assist(b, ctx);

    b.inputs.sit = saved_sit;
    b.inputs.front_brake = saved_fb;
    b.inputs.rear_brake = saved_rb;
    feet_update(b, ctx.terrain);
    const dReal* rv = dBodyGetLinearVel(b.body[body_rider]);
    for (int k = 0; k < 3; ++k) b.rider_velocity_ring[ctx.step & 3][k] = rv[k];
}

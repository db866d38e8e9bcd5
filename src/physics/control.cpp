#include "physics/control.h"

#include <algorithm>
#include <cmath>

#include "physics/drivetrain.h"
#include "physics/tuning.h"

namespace {
constexpr double kQuarterPi = kPi / 4;

// Controls: a shift input past half-way shifts.
constexpr float kShiftThreshold = 0.5f;

// Balance controller: the steering lock by speed and grip.
constexpr double kLockMinSpeed = 1.0;      // ft/s; the lock's 1/speed law stops here
constexpr double kLockBandMin = 1;         // ft/s; restricted lock comes at least this far above full lock
constexpr double kLockMinGrip = 0.125;     // the lock never opens by more than 8 times on slippery ground
// The drift-angle stop: only rolling (ft/s) and with the tyre near the ground (ft).
constexpr double kDriftStopMinSpeed = 1;
constexpr double kDriftStopClearance = 0.5;
constexpr double kDriftStopFade = 2;        // per foot of clearance: the stop widens to full lock at 0.5 ft
constexpr double kDriftMarginScale = 1.125;  // past the limit, torque shrinks over 1/8 of it
constexpr double kDriftMarginOffset = 0.015; // radians, plus this
constexpr double kDriftCounterTorque = 0.25; // far past the limit, this share of the max force steers back
// Indirect steering: the target roll rate per radian of lean error, its caps (rad/s)
// towards more lean (1.25 pi) and back towards upright (3.125 pi), the dead band around
// it (rad/s) and the gain from roll-rate error to steering.
constexpr double kTargetRollGain = 2.5;
constexpr double kTargetRollCap = 3.926991;
constexpr double kTargetRollCapBack = 9.817477;
constexpr double kRollDeadBand = 0.125;
constexpr double kRollRateGain = 4;
// After a knock the stability torque is capped at this, rising from 0 as the collision
// timer falls from kCollisionFadeSteps to 0.
constexpr double kCollisionStabilityCap = 200;
constexpr int kCollisionFadeSteps = 128;
// Lean indicator: at slow speed it starts at 0 and is full at 1/8 of the lock; at fast
// speed it starts at 1/4 and is full at 3/4 of the lock. The steering angle adds from
// 15 degrees on, full 15 degrees later (3.8197186 = 1 / 15 degrees).
constexpr double kIndicatorStartFast = 0.25;
constexpr double kIndicatorFullSlow = 0.125;
constexpr double kIndicatorFullGrow = 0.625;
constexpr double kIndicatorSteerAngle = 0.2617994;
constexpr double kIndicatorSteerGain = 3.8197186;

// Arcade roll: roll damping above 40 calms it over the next 40 (0.025 = 1/40), the roll
// rate gain falls from 1.5 to 1, and the lean error counts up to 1/16 rad at 16 rad/s
// per radian.
constexpr double kArcadeCalmStart = 40;
constexpr double kArcadeCalmPerPoint = 0.025;
constexpr double kArcadeRollGain = 1.5;
constexpr double kArcadeRollGainCalm = 0.5;
constexpr double kArcadeLeanErrorCap = 0.0625;
constexpr double kArcadeRollRatePerRad = 16;
// Arcade steering: the bars aim half a radian per unit of steer across the drift, the
// aim error counts up to 1/4 rad beyond a dead band of 1/32 rad, 8 rad/s per radian of
// error, a rate dead band of 1/2400 rad/s, and half the rate error as torque, at most
// 2/3 of the steering strength.
constexpr double kArcadeSteerAim = 0.5;
constexpr double kArcadeAimErrorCap = 0.25;
constexpr double kArcadeAimDeadBand = 0.03125;
constexpr double kArcadeAimRateGain = 8;
constexpr double kArcadeRateDeadBand = 1.0 / 2400;
constexpr double kArcadeTorqueGain = 0.5;
constexpr double kArcadeTorqueCap = 2.0 / 3;

// Dab: the rider pushes towards a roll rate of pi/8 rad/s (three times that after a
// knock), less within pi/16 of upright, with 400 lbf ft, less within pi/32.
constexpr double kDabRollRate = 0.3926991;
constexpr double kDabStrongFactor = 3;
constexpr double kDabRateFadeLean = 0.19634955;
constexpr double kDabTorque = 400;
constexpr double kDabTorqueFadeLean = 0.09817477;
// The lean the dab assist allows rises steeply to the roll limit by kAssistFastSpeed
// (this power of the speed's share of the max dab speed) and to any lean at the max.
constexpr double kDabLeanCurve = 32;
constexpr double kAnyLean = 2 * kPi;
}  // namespace

void apply_controls(RiderInputs& in, Drivetrain& dt, const DrivetrainSpec& drive, const BikeControls& c,
                    bool crashed, double h) {
    in.steer = std::isfinite(c.steer) ? std::clamp(double(c.steer), -1.0, 1.0) : 0.0;
    auto unit = [](float v) { return std::isfinite(v) ? std::clamp(double(v), 0.0, 1.0) : 0.0; };
    in.throttle = crashed ? 0 : unit(c.throttle);
    in.front_brake = unit(c.front_brake);
    in.rear_brake = unit(c.rear_brake);
    int shift = c.shift > kShiftThreshold ? 1 : c.shift < -kShiftThreshold ? -1 : 0;
    manual_shift(dt, drive, shift, crashed);
    clutch_lever(dt, unit(c.clutch), h);

    in.sit = crashed ? 0 : unit(c.sit);
    in.pivot = crashed ? 0 : unit(c.pivot);
    double lean = std::isfinite(c.lean) ? std::clamp(double(c.lean), -1.0, 1.0) : 0.0;
    in.lean = crashed ? 0 : lean;
}

BalanceResult balance_controller(const BalanceView& v, const AssistSettings& as,
                                 double& landing_damping, double h) {
    const double ss = as.steering_strength, ds = as.direct_steering, fm = as.max_steering_force;
    const double rla = as.roll_limit_angle;
    double lo = -fm, hi = fm;
    double td = ss * v.steer * ds;
    double w = v.wheel_speed;

    // The lock the rider allows shrinks with speed (interpolated in 1/speed) and with grip.
    double s = std::max(w, kLockMinSpeed);
    double vr = std::max(as.full_lock_speed + kLockBandMin, as.restricted_lock_speed);
    double q = std::clamp((1 / s - 1 / vr) / (1 / as.full_lock_speed - 1 / vr), 0.0, 1.0);
    double g = std::max(v.grip, kLockMinGrip);
    double r = std::min(as.restricted_lock / g, kQuarterPi);
    double lock = (kQuarterPi - r) * q + r;

    if (w > kDriftStopMinSpeed && v.clearance < kDriftStopClearance) {
        double l2 = (kQuarterPi - lock) * std::clamp(kDriftStopFade * v.clearance, 0.0, 1.0) + lock;
        if (v.drift > l2) {
            double m = kDriftMarginScale * l2 + kDriftMarginOffset;
            double k = std::clamp((v.drift - m) / (l2 - m), 0.0, 1.0);
            lo = ((1 + kDriftCounterTorque) * k - kDriftCounterTorque) * -fm;
        } else if (v.drift < -l2) {
            double m = -(kDriftMarginScale * l2 + kDriftMarginOffset);
            double k = std::clamp((v.drift - m) / (-l2 - m), 0.0, 1.0);
            hi = ((1 + kDriftCounterTorque) * k - kDriftCounterTorque) * fm;
        }
    }

    double ts;
    if (!v.front_touch || v.front_spin < kQuarterPi) {
        landing_damping = as.land_damping_factor;
        ts = -kBarCentring * v.steer_angle;
        if (!as.air_steering) td = 0;
    } else {
        double rho = v.roll_rate;
        double tr = rho * as.roll_damping * landing_damping;
        if (landing_damping > 1) {
            if (as.land_damping_falloff <= 0) {
                landing_damping = 1;
            } else {
                landing_damping -= (as.land_damping_factor - 1) * h / as.land_damping_falloff;
                landing_damping = std::max(landing_damping, 1.0);
            }
        }
        double tl = v.lean * as.leveling;
        if (v.speed < as.slow_damping_speed) {
            double m = as.slow_damping_factor +
                       (1 - as.slow_damping_factor) *
                           std::clamp(v.speed / as.slow_damping_speed, 0.0, 1.0);
            tr *= m;
            tl *= m;
        }
        if (((rho > 0 && v.lean > 0) || (rho < 0 && v.lean < 0)) && std::fabs(v.lean) > rla)
            tr *= (std::fabs(v.lean) - rla) * as.roll_limit_factor + 1;
        ts = tr + tl;
        if (ds < 1) {
            double rt = (-v.steer * rla - v.lean) * kTargetRollGain;
            bool back_up = (v.lean >= 0 && rt < 0) || (v.lean < 0 && rt >= 0);
            double cap = back_up ? kTargetRollCapBack : kTargetRollCap;
            rt = std::clamp(rt, -cap, cap);
            double e = std::clamp(rt - rho, -kRollDeadBand, kRollDeadBand);
            double u = std::clamp((rho - (rt - e)) * kRollRateGain, -1.0, 1.0);
            double ti = ss * u;
            td = (td - ti) * ds + ti;
        }
    }
    if (v.collision_timer > 0) {
        double cap = kCollisionStabilityCap * std::clamp((kCollisionFadeSteps - v.collision_timer) / kCollisionFadeSteps, 0.0, 1.0);
        ts = std::clamp(ts, -cap, cap);
    }

    BalanceResult out;
    out.torque = std::clamp((ts + td) * kSteerTorqueGain, lo, hi);

    const double band = kAssistFastSpeed - kAssistSlowSpeed;
    double a1 = std::clamp((w - kAssistSlowSpeed) / band, 0.0, 1.0) * kIndicatorStartFast * lock;
    double a2 = (std::clamp((w - kAssistSlowSpeed) / band, 0.0, 1.0) * kIndicatorFullGrow + kIndicatorFullSlow) * lock;
    double i1, i2;
    if (v.lean >= 0) {
        i1 = std::clamp((-v.drift - a1) / (a2 - a1), 0.0, 1.0);
        i2 = std::clamp((v.steer_angle - kIndicatorSteerAngle) * kIndicatorSteerGain, 0.0, 1.0);
    } else {
        i1 = std::clamp((v.drift - a1) / (a2 - a1), 0.0, 1.0);
        i2 = std::clamp((v.steer_angle + kIndicatorSteerAngle) * -kIndicatorSteerGain, 0.0, 1.0);
    }
    out.indicator = std::max(i1, i2);
    return out;
}

double arcade_roll_rate(double lean, double steer, double roll_damping) {
    double k = std::clamp((roll_damping - kArcadeCalmStart) * kArcadeCalmPerPoint, 0.0, 1.0);
    double e = lean + kQuarterPi * steer;
    double rate = (kArcadeRollGain - kArcadeRollGainCalm * k) * std::min(std::fabs(e), kArcadeLeanErrorCap) * kArcadeRollRatePerRad;
    if (lean >= -kQuarterPi * steer) rate = -rate;
    return rate;
}

double arcade_steer_torque(double drift, double steer, double steer_angle, double steer_rate,
                           double strength) {
    double target = drift - kArcadeSteerAim * steer;
    double d = std::clamp(target - steer_angle, -kArcadeAimErrorCap, kArcadeAimErrorCap);
    if (std::fabs(d) <= kArcadeAimDeadBand) {
        d = 0;
    } else {
        d -= std::copysign(kArcadeAimDeadBand, d);
    }
    double r = d * kArcadeAimRateGain - steer_rate;
    if (std::fabs(r) <= kArcadeRateDeadBand) {
        r = 0;
    } else {
        r -= std::copysign(kArcadeRateDeadBand, r);
    }
    return std::clamp(r * kArcadeTorqueGain, -kArcadeTorqueCap, kArcadeTorqueCap) * strength;
}

double dab_torque(double lean, double roll_rate, bool strong, double* target_rate) {
    double rt = lean >= 0 ? -kDabRollRate : kDabRollRate;
    if (strong) rt *= kDabStrongFactor;
    double al = std::fabs(lean);
    if (al < kDabRateFadeLean) rt *= al / kDabRateFadeLean;
    double tau = 0;
    if (rt > 0 && rt > roll_rate) tau = -kDabTorque;
    if (rt < 0 && rt < roll_rate) tau = kDabTorque;
    if (al < kDabTorqueFadeLean) tau *= al / kDabTorqueFadeLean;
    if (target_rate) *target_rate = rt;
    return tau;
}

double dab_allowed_lean(double speed, double max_dab_speed, double roll_limit_angle) {
    double d = max_dab_speed;
    if (speed <= 0) return 0;
    if (speed >= d) return kAnyLean;
    if (speed <= kAssistFastSpeed) {
        double f = 1 - std::clamp(speed * speed / (d * d), 0.0, 1.0);
        return (1 - std::pow(f, kDabLeanCurve)) * roll_limit_angle;
    }
    constexpr double fast2 = kAssistFastSpeed * kAssistFastSpeed;
    return roll_limit_angle +
           (kAnyLean - roll_limit_angle) * std::clamp((speed * speed - fast2) / (d * d - fast2), 0.0, 1.0);
}

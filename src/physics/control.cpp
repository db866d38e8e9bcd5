#include "physics/control.h"

#include <algorithm>
#include <cmath>

#include "physics/drivetrain.h"

namespace {
constexpr double kQuarterPi = kPi / 4;
}  // namespace

void apply_controls(RiderInputs& in, Drivetrain& dt, const DrivetrainSpec& drive,
                    const AssistSettings& as, const BikeControls& c, bool crashed, double h) {
    double steer = std::isfinite(c.steer) ? c.steer : 0.0;
    if (as.reverse_steering) steer = -steer;
    in.steer = std::clamp(steer, -1.0, 1.0);
    auto unit = [](float v) { return std::isfinite(v) ? std::clamp(double(v), 0.0, 1.0) : 0.0; };
    in.throttle = crashed ? 0 : unit(c.throttle);
    in.front_brake = unit(c.front_brake);
    in.rear_brake = unit(c.rear_brake);
    int shift = c.shift > 0.5f ? 1 : c.shift < -0.5f ? -1 : 0;
    manual_shift(dt, drive, shift, crashed);
    clutch_lever(dt, unit(c.clutch), h);

    bool pressed = c.sit > 0.5f;
    if (as.sticky_dab) {
        if (pressed && !in.sit_button) in.sit = in.sit > 0.5 ? 0 : 1;
    } else {
        in.sit = unit(c.sit);
    }
    in.sit_button = pressed;
    if (crashed) in.sit = 0;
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
    double s = std::max(w, 1.0);
    double vr = std::max(as.full_lock_speed + 1, as.restricted_lock_speed);
    double q = std::clamp((1 / s - 1 / vr) / (1 / as.full_lock_speed - 1 / vr), 0.0, 1.0);
    double g = std::max(v.grip, 0.125);
    double r = std::min(as.restricted_lock / g, kQuarterPi);
    double lock = (kQuarterPi - r) * q + r;

    if (w > 1 && v.clearance < 0.5) {
        double l2 = (kQuarterPi - lock) * std::clamp(2 * v.clearance, 0.0, 1.0) + lock;
        if (v.drift > l2) {
            double m = 1.125 * l2 + 0.015;
            double k = std::clamp((v.drift - m) / (l2 - m), 0.0, 1.0);
            lo = (1.25 * k - 0.25) * -fm;
        } else if (v.drift < -l2) {
            double m = -(1.125 * l2 + 0.015);
            double k = std::clamp((v.drift - m) / (-l2 - m), 0.0, 1.0);
            hi = (1.25 * k - 0.25) * fm;
        }
    }

    double ts;
    if (!v.front_touch || v.front_spin < kQuarterPi) {
        landing_damping = as.land_damping_factor;
        ts = -50 * v.steer_angle;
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
            double rt = (-v.steer * rla - v.lean) * 2.5;
            bool back_up = (v.lean >= 0 && rt < 0) || (v.lean < 0 && rt >= 0);
            double cap = back_up ? 9.817477 : 3.926991;
            rt = std::clamp(rt, -cap, cap);
            double e = std::clamp(rt - rho, -0.125, 0.125);
            double u = std::clamp((rho - (rt - e)) * 4, -1.0, 1.0);
            double ti = ss * u;
            td = (td - ti) * ds + ti;
        }
    }
    if (v.collision_timer > 0) {
        double cap = 200 * std::clamp((128 - v.collision_timer) / 128, 0.0, 1.0);
        ts = std::clamp(ts, -cap, cap);
    }

    BalanceResult out;
    out.torque = std::clamp((ts + td) * 1.5, lo, hi);

    double a1 = std::clamp((w - 5) / (15 - 5), 0.0, 1.0) * 0.25 * lock;
    double a2 = (std::clamp((w - 5) / 10, 0.0, 1.0) * 0.625 + 0.125) * lock;
    double i1, i2;
    if (v.lean >= 0) {
        i1 = std::clamp((-v.drift - a1) / (a2 - a1), 0.0, 1.0);
        i2 = std::clamp((v.steer_angle - 0.2617994) * 3.8197186, 0.0, 1.0);
    } else {
        i1 = std::clamp((v.drift - a1) / (a2 - a1), 0.0, 1.0);
        i2 = std::clamp((v.steer_angle + 0.2617994) * -3.8197186, 0.0, 1.0);
    }
    out.indicator = std::max(i1, i2);
    return out;
}

double arcade_roll_rate(double lean, double steer, double roll_damping) {
    double k = std::clamp((roll_damping - 40) * 0.025, 0.0, 1.0);
    double e = lean + kQuarterPi * steer;
    double rate = (1.5 - 0.5 * k) * std::min(std::fabs(e), 0.0625) * 16;
    if (lean >= -kQuarterPi * steer) rate = -rate;
    return rate;
}

double arcade_steer_torque(double drift, double steer, double steer_angle, double steer_rate,
                           double strength) {
    double target = drift - 0.5 * steer;
    double d = std::clamp(target - steer_angle, -0.25, 0.25);
    if (std::fabs(d) <= 0.03125) {
        d = 0;
    } else {
        d -= std::copysign(0.03125, d);
    }
    double r = d * 8 - steer_rate;
    if (std::fabs(r) <= 1.0 / 2400) {
        r = 0;
    } else {
        r -= std::copysign(1.0 / 2400, r);
    }
    return std::clamp(r * 0.5, -2.0 / 3, 2.0 / 3) * strength;
}

double dab_torque(double lean, double roll_rate, bool strong, double* target_rate) {
    double rt = lean >= 0 ? -0.3926991 : 0.3926991;
    if (strong) rt *= 3;
    double al = std::fabs(lean);
    if (al < 0.19634955) rt *= al / 0.19634955;
    double tau = 0;
    if (rt > 0 && rt > roll_rate) tau = -400;
    if (rt < 0 && rt < roll_rate) tau = 400;
    if (al < 0.09817477) tau *= al / 0.09817477;
    if (target_rate) *target_rate = rt;
    return tau;
}

double dab_allowed_lean(double speed, double max_dab_speed, double roll_limit_angle) {
    double d = max_dab_speed;
    if (speed <= 0) return 0;
    if (speed >= d) return 2 * kPi;
    if (speed <= 15) {
        double f = 1 - std::clamp(speed * speed / (d * d), 0.0, 1.0);
        return (1 - std::pow(f, 32)) * roll_limit_angle;
    }
    return roll_limit_angle +
           (2 * kPi - roll_limit_angle) *
               std::clamp((speed * speed - 225) / (d * d - 225), 0.0, 1.0);
}

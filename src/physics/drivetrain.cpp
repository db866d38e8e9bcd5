#include "physics/drivetrain.h"

#include <algorithm>
#include <cmath>

namespace {
// An angle beyond this (radians) has diverged; wrapping it would loop for ages.
constexpr double kWrapLimit = 1e6;
// Torque curve points per rpm (one point every 500 rpm).
constexpr double kCurvePointsPerRpm = 0.002;
// The lever opens the clutch fully at 7/8 of its travel (engagement 1 - lever * 8 / 7).
constexpr double kLeverEighths = 8.0;
constexpr double kLeverOpenEighths = 7.0;
// Engagement regained per second when the lever is let out: a quick but not instant bite.
constexpr double kClutchCloseRate = 4;
// The automatic clutch closes over this many rpm above its set speed.
constexpr double kAutoClutchBand = 2000;
// The driveline damping torque is held within this (lbf ft), and the whole driveline
// torque within kDrivelineTorqueLimit, so a diverged speed cannot throw the bike.
constexpr double kDrivelineDampingLimit = 500.0;
constexpr double kDrivelineTorqueLimit = 1e6;
// The clutch slips beyond engagement x pi / this of wind-up (a quarter turn when closed).
constexpr int kClutchSlipDivisor = 4;
}  // namespace

double wrap_angle(double a) {
    if (!(std::fabs(a) <= kWrapLimit)) return 0;  // a diverged value must not loop forever
    while (a > kPi) a -= 2 * kPi;
    while (a < -kPi) a += 2 * kPi;
    return a;
}

double engine_torque(const DrivetrainSpec& drive, double omega, double throttle) {
    double r = std::clamp(omega * kRpmPerRadS * kCurvePointsPerRpm, 0.0, double(kDriveCurvePoints - 1));
    int i = int(std::floor(r));
    double u = r - i;
    int j = std::min(i + 1, kDriveCurvePoints - 1);
    double tc = drive.closed_torque[i] + (drive.closed_torque[j] - drive.closed_torque[i]) * u;
    double tf = drive.full_torque[i] + (drive.full_torque[j] - drive.full_torque[i]) * u;
    return tc + (tf - tc) * throttle;
}

double drive_reduction(const DrivetrainSpec& drive, int gear) {
    return drive.gear_ratios[std::clamp(gear, 0, kGearCount - 1)] * drive.primary_ratio *
           drive.final_ratio;
}

int valid_gear(const DrivetrainSpec& drive, int gear) {
    gear = std::clamp(gear, 0, kGearCount - 1);
    while (gear > 0 && drive.gear_ratios[gear] <= 0) --gear;
    return gear;
}

int auto_shift_gear(const DrivetrainSpec& drive, int gear, double wheel_rate) {
    double n = drive_reduction(drive, gear) * wheel_rate * kRpmPerRadS;
    if (n < drive.shift_down_rpm) {
        --gear;
    } else if (n > drive.shift_up_rpm) {
        ++gear;
    }
    return valid_gear(drive, gear);
}

void manual_shift(Drivetrain& dt, const DrivetrainSpec& drive, int input, bool crashed) {
    if (input == dt.last_shift) return;
    if (input != 0 && crashed) return;
    dt.last_shift = input;
    if (input != 0) dt.gear = valid_gear(drive, dt.gear + input);
}

void clutch_lever(Drivetrain& dt, double lever, double h) {
    double target = std::clamp(1 - lever * kLeverEighths / kLeverOpenEighths, 0.0, 1.0);
    // Rising, the engagement takes its whole step and may pass the target for that step;
    // the next step settles on it.
    if (dt.engagement < target) {
        dt.engagement += kClutchCloseRate * h;
    } else {
        dt.engagement = target;
    }
    dt.engagement = std::clamp(dt.engagement, 0.0, 1.0);
}

double drivetrain_step(Drivetrain& dt, const DrivetrainSpec& drive, double throttle,
                       bool engine_cut, double wheel_angle, double wheel_rate, double h) {
    double g = drive_reduction(drive, dt.gear);
    double te = engine_torque(drive, dt.engine_speed, throttle);
    if (engine_cut) te = std::min(te, 0.0);

    double rpm = dt.engine_speed * kRpmPerRadS;
    double ec = dt.engagement;
    if (rpm <= drive.auto_clutch_rpm + kAutoClutchBand)
        ec = std::min(std::clamp((rpm - drive.auto_clutch_rpm) / kAutoClutchBand, 0.0, 1.0), dt.engagement);

    double phi = wrap_angle(dt.windup - wheel_angle);
    double tau = std::clamp((dt.engine_speed - g * wheel_rate) * drive.driveline_damping,
                            -kDrivelineDampingLimit, kDrivelineDampingLimit) +
                 drive.driveline_stiffness * phi;
    // Engine braking goes through the lever's engagement: the automatic clutch only
    // opens for a driving engine, so a rolling bike keeps its engine turning.
    if (tau < 0) ec = dt.engagement;
    tau = std::clamp(tau, -kDrivelineTorqueLimit, kDrivelineTorqueLimit);

    double slip = ec * kPi / kClutchSlipDivisor;
    if (phi > slip) dt.windup = wheel_angle + slip;
    if (phi < -slip) dt.windup = wheel_angle - slip;

    double t = ec * ec * tau;
    dt.engine_speed += h * (te - t / g) / drive.engine_inertia;
    dt.windup = wrap_angle(dt.windup + h * dt.engine_speed / g);
    return t;
}

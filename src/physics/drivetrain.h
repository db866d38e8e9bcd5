// Engine, clutch, gearbox and brakes as free functions over plain values, so that the
// drivetrain can be exercised without a rigid-body world.
#pragma once
#include "base/base.h"

constexpr int kDriveCurvePoints = 50;  // torque curve points, 500 rpm apart
constexpr int kGearCount = 6;

// The drivetrain's running state (reset: all zero, first gear).
struct Drivetrain {
    int gear = 0;              // index into the gear ratios; there is no neutral
    int last_shift = 0;        // last shift input (-1, 0, 1), for edge detection
    double engine_speed = 0;   // rad/s
    double windup = 0;         // engine-side angle of the driveline spring (rad, wheel terms)
    double engagement = 1;     // clutch engagement from the lever, 0 open .. 1 closed
};

// Values the drivetrain reads from the bike model and its setup.
struct DrivetrainSpec {
    const float* closed_torque = nullptr;  // kDriveCurvePoints values, lbf ft
    const float* full_torque = nullptr;    // kDriveCurvePoints values, lbf ft
    const float* gear_ratios = nullptr;    // kGearCount values; <= 0 means no such gear
    double primary_ratio = 1;
    double final_ratio = 1;
    double engine_inertia = 0.01;
    double driveline_stiffness = 7500;
    double driveline_damping = 0.75;
    double shift_down_rpm = 6000;
    double shift_up_rpm = 10000;
    double auto_clutch_rpm = 5000;
};

// Engine torque at engine speed `omega` (rad/s) and `throttle` (0..1), interpolated in
// the two torque curves.
double engine_torque(const DrivetrainSpec& drive, double omega, double throttle);

// Total reduction from the engine to the rear wheel in the current gear.
double drive_reduction(const DrivetrainSpec& drive, int gear);

// Drops a gear index to the highest existing gear at or below it, within 0..5.
int valid_gear(const DrivetrainSpec& drive, int gear);

// The automatic gearbox's choice for a rear wheel turning at `wheel_rate` (rad/s).
int auto_shift_gear(const DrivetrainSpec& drive, int gear, double wheel_rate);

// A manual shift input (-1, 0, 1): shifts once per change of the input.
void manual_shift(Drivetrain& dt, const DrivetrainSpec& drive, int input, bool crashed);

// The clutch lever (0 released .. 1 pulled) moves the engagement: it opens at once to
// the lever's engagement, and below it rises by 4 per second in whole steps (a step may
// carry it past the lever's engagement, down to it again on the next).
void clutch_lever(Drivetrain& dt, double lever, double h);

// One drivetrain step against a rear wheel at hinge angle `wheel_angle` turning at
// `wheel_rate`. `engine_cut` clamps the engine torque to zero or less. Integrates the
// engine speed and wind-up and returns the torque that reaches the rear wheel (to be
// applied as -T on the wheel and +T on the frame about their x axes).
double drivetrain_step(Drivetrain& dt, const DrivetrainSpec& drive, double throttle,
                       bool engine_cut, double wheel_angle, double wheel_rate, double h);

// Wraps an angle into [-pi, pi].
double wrap_angle(double a);

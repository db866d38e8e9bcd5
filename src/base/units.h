// Units and the race clock. Lengths are feet, masses slugs, forces pounds-force,
// angles radians; the race advances in whole steps, and seconds derive from them.
#pragma once
#include <cstdint>

// The count of race steps since the race (re)started: race times, demo records,
// network states and deadlines are all steps, so they compare exactly.
using Step = int64_t;

constexpr int kStepHz = 128;
constexpr double kDt = 1.0 / kStepHz;  // seconds per step

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = kPi / 180;         // radians per degree
constexpr double kFeetPerSecondPerMph = 1.4666667;
constexpr double kRpmPerRadS = 9.549296;       // engine speeds are held in rad/s, shown in rpm
constexpr double kGravity = 32;                // feet per second squared, downwards

constexpr double step_seconds(Step s) { return static_cast<double>(s) * kDt; }

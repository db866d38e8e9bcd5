#include <cmath>

#include "physics/setup.h"

namespace {

// The preset's levels run from 0 (least help) to this (most).
constexpr int kPresetTop = 5;

// One row per assist, levels 0 to kPresetTop; angles in degrees as the menu holds them.
struct PresetRow {
    double BikeSetup::*field;
    double level[kPresetTop + 1];
};

constexpr PresetRow kPreset[] = {
    {&BikeSetup::leveling, {20, 20, 20, 20, 20, 20}},
    {&BikeSetup::roll_damping, {40, 50, 60, 70, 75, 80}},
    {&BikeSetup::roll_limit_angle, {90, 45, 45, 45, 45, 45}},
    {&BikeSetup::roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&BikeSetup::steering_damping, {45, 45, 45, 45, 50, 60}},
    {&BikeSetup::steering_strength, {75, 75, 75, 75, 75, 75}},
    {&BikeSetup::direct_steering, {1, 1, 1, 1, 1, 0.125}},
    {&BikeSetup::max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&BikeSetup::slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&BikeSetup::slow_damping_factor, {1, 1, 1.5, 2, 2, 2}},
    {&BikeSetup::land_damping_falloff, {0, 0.125, 0.25, 0.25, 0.25, 0.25}},
    {&BikeSetup::land_damping_factor, {1, 1.5, 2, 2, 2, 2}},
    {&BikeSetup::full_lock_speed, {10, 10, 10, 10, 10, 10}},
    {&BikeSetup::restricted_lock_speed, {50, 50, 50, 50, 50, 50}},
    {&BikeSetup::restricted_lock, {45, 15, 10, 5, 2.5, 1}},
};

}  // namespace

void setup_apply_stability_preset(BikeSetup& setup, double stability) {
    // A non-number from a file must not spread into fifteen values: treat it as the
    // menu's default.
    if (!std::isfinite(stability)) stability = kSetupStability.def;
    double level = stability * kPresetTop / kSetupStability.menu_max;
    if (!(level > 0)) level = 0;
    if (level > kPresetTop) level = kPresetTop;
    int i = static_cast<int>(std::floor(level));
    if (i > kPresetTop - 1) i = kPresetTop - 1;
    double m = level - i;
    for (const PresetRow& row : kPreset)
        setup.*row.field = row.level[i] + (row.level[i + 1] - row.level[i]) * m;
}

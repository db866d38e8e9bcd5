// The timing work of one race step for 160 riders: every rider's gate-crossing test
// after its physics step, and a standings update, riding a loop of 16 checkpoints.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "race/race.h"

int main() {
    auto tg = std::make_unique<TimingGates>();
    auto rt = std::make_unique<RaceTiming>();
    constexpr int kGates = 16;
    constexpr double kRadius = 400;
    tg->checkpoint_count = kGates;
    for (int i = 0; i < kGates; ++i) {
        const double a = i * 2 * kPi / kGates;
        Checkpoint& c = tg->checkpoints[i];
        c.centre[0] = kRadius * std::cos(a);
        c.centre[2] = kRadius * std::sin(a);
        c.direction[0] = -std::sin(a);
        c.direction[2] = std::cos(a);
        c.radius = 30;
        tg->first_lap[i] = tg->normal_lap[i] = (i + 1) % kGates;
    }
    tg->first_lap_count = tg->normal_lap_count = kGates;
    tg->first_lap_splits = tg->normal_lap_splits = kGates;
    bool active[kTimingRiders];
    double angle[kTimingRiders], speed[kTimingRiders];
    for (int s = 0; s < kTimingRiders; ++s) {
        active[s] = true;
        angle[s] = 0.01 * s;
        speed[s] = (60 + 0.1 * s) * kDt / kRadius;  // about 60 feet per second
    }
    TimingRaceDef def;
    def.extra_laps = 1000;
    timing_reset(*rt, *tg, def, active, 0);
    constexpr int kSteps = 128 * 20;
    // Only the timing calls are timed; the scripted positions are made outside.
    static double before[kTimingRiders][3], after[kTimingRiders][3];
    std::chrono::duration<double, std::micro> spent{0};
    for (Step now = 0; now < kSteps; ++now) {
        for (int s = 0; s < kTimingRiders; ++s) {
            before[s][0] = kRadius * std::cos(angle[s]);
            before[s][2] = kRadius * std::sin(angle[s]);
            angle[s] += speed[s];
            after[s][0] = kRadius * std::cos(angle[s]);
            after[s][2] = kRadius * std::sin(angle[s]);
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (int s = 0; s < kTimingRiders; ++s) timing_step_rider(*rt, *tg, s, before[s], after[s], now);
        timing_standings_update(*rt, *tg, now);  // every step: the worst case
        spent += std::chrono::steady_clock::now() - t0;
    }
    const double us = spent.count();
    std::printf("timing_160_riders_step: %.2f us\n", us / kSteps);
    std::printf("timing_leader_gate_count: %d positions\n", rt->standings[0].gate_count);
    return rt->standings[0].gate_count > 0 ? 0 : 1;
}

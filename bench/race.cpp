// The whole race step, as the game and the determinism tests run it: riders of every
// class on the stock track with roost and ruts, the same scripted race the tests use.
// Prints the cost per bike and step and how much faster than real time the race runs.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "../tests/race/race_scenario.h"

int main() {
    setenv("DV_HOME", DRAVEK_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/tmp/dravek-bench-race-home", 1);
    Resources res;
    for (int bikes : {6, 40}) {
        RaceScenario sc(res, bikes);
        if (!sc.race) {
            std::printf("race_%d_riders: no stock track\n", bikes);
            return 1;
        }
        for (int i = 0; i < kStepHz; ++i) sc.step();  // off the line
        const int steps = 10 * kStepHz;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < steps; ++i) sc.step();
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        double per = us / (double(steps) * bikes);
        std::printf("race_%d_riders_step: %.2f us/bike-step\n", bikes, per);
        std::printf("race_%d_riders_real_time: %.2f x\n", bikes, 1e6 * kDt / (per * bikes));
        std::printf("race_%d_riders_rut_applications: %d\n", bikes, sc.race->terrain.change_count);
    }
    return 0;
}

// The whole race step, as the game and the determinism tests run it: riders of every
// class on the stock track with roost and ruts, the same scripted race the tests use,
// timed from the gate drop.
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
        sc.run_to_drop();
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
    // Collisions: 40 riders bunched eight abreast, bars almost touching, against the same
    // riders far apart, in alternating blocks so a busy machine weighs on both alike.
    RaceScenario bunched(res, 40, 1024, 3.2, 8), spread(res, 40, 1024, 30, 8);
    if (!bunched.race || !spread.race) return 1;
    bunched.run_to_drop();
    spread.run_to_drop();
    double bunched_us = 0, spread_us = 0;
    int touching = 0;
    for (int block = 0; block < 40; ++block) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 16; ++i) bunched.step();
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < 16; ++i) spread.step();
        auto t2 = std::chrono::steady_clock::now();
        bunched_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
        spread_us += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    for (int i = 0; i < 40; ++i) {
        BikeState st;
        bike_get_state(bunched.race->slots[i].bike, st);
        touching += st.running.first_bike_contact >= 0;
    }
    std::printf("race_40_bunched_step: %.2f us/bike-step\n", bunched_us / (640.0 * 40));
    std::printf("race_40_spread_step: %.2f us/bike-step\n", spread_us / (640.0 * 40));
    std::printf("race_40_bunched_riders_that_touched: %d\n", touching);
    std::printf("race_collision_cost: %.1f %%\n", 100 * (bunched_us / spread_us - 1));
    return 0;
}

// Robots riding the stock track: what the driver's decision costs per bike and step
// against the whole race step, and how much faster than real time eight robots race;
// then a race of 40 robots as the game runs it (line-up, rescues and all), its first
// minute after the drop.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "../tests/robots/course.h"


int main() {
    setenv("DV_HOME", DRAVEK_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/tmp/dravek-bench-robots-home", 1);
    Resources res;
    Course course;
    std::string why;
    if (!course_load(course, res, "rabbithill", &why)) {
        std::printf("robot_drive: %s\n", why.c_str());
        return 1;
    }
    RobotRace r(res, "rabbithill", course, {0, 1, 2, 3, 4, 5, 6, 7});
    if (!r.race) return 1;
    while (r.race->step < r.race->start_step + kStepHz) r.step();  // off the line

    // The same loop as RobotRace::step, with the drivers timed apart from the race step.
    using Clock = std::chrono::steady_clock;
    const int steps = 120 * kStepHz;
    const double n = double(r.slots.size());
    double drive_us = 0, race_us = 0;
    for (int k = 0; k < steps && !r.all_finished(); ++k) {
        auto t0 = Clock::now();
        for (size_t i = 0; i < r.slots.size(); ++i) {
            const RiderTiming& t = r.race->timing.riders[r.slots[i]];
            RobotView v;
            v.step = r.race->step;
            v.start_step = r.race->start_step;
            v.splits_passed = t.gate_count;
            v.finished = t.finished;
            v.rng = &r.race->rng;
            r.controls[size_t(r.slots[i])] = robot_drive(r.robots[i], r.race->slots[r.slots[i]].bike, v);
        }
        auto t1 = Clock::now();
        race_step(*r.race, r.controls.data());
        auto t2 = Clock::now();
        drive_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
        race_us += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    const double drive = drive_us / (steps * n), race = race_us / (steps * n);
    std::printf("robot_drive: %.3f us/bike-step\n", drive);
    std::printf("robot_race_step: %.2f us/bike-step\n", race);
    std::printf("robot_drive_share_of_race_step: %.2f %%\n", 100 * drive / race);
    std::printf("robot_race_8_riders_real_time: %.1f x\n", 1e6 * kDt / ((drive + race) * n));

    RaceDef def;
    def.track = "rabbithill";
    def.laps = 3;
    Race* crowd = race_create(def, res);
    if (!crowd) return 1;
    int kinds[kRiderSlots] = {};
    for (int i = 0; i < 40; ++i) kinds[i] = i % 3 == 0 ? kKindRobot : i % 3 == 1 ? kKindRobot125 : kKindRobot250;
    race_line_up(*crowd, kinds, LineupPlayer{});
    // The whole race, as a headless run steps it (the wait behind the gates too), and its
    // first minute after the drop apart: the pack all together, the most contacts.
    const auto t0 = Clock::now();
    while (crowd->step < crowd->start_step) race_step(*crowd, nullptr);
    const auto t1 = Clock::now();
    const Step minute = crowd->start_step + 60 * kStepHz;
    while (crowd->step < minute && !crowd->over) race_step(*crowd, nullptr);
    const auto t2 = Clock::now();
    const Step limit = crowd->start_step + 3 * 180 * kStepHz;
    while (crowd->step < limit && !crowd->over) race_step(*crowd, nullptr);
    const auto t3 = Clock::now();
    auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
    std::printf("robot_race_40_riders_real_time: %.1f x\n", step_seconds(crowd->step) / seconds(t0, t3));
    std::printf("robot_race_40_riders_first_minute_real_time: %.1f x\n", 60.0 / seconds(t1, t2));
    race_free(crowd);
    return 0;
}

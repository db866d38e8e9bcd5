// Robots on a stock track before any line is recorded there: the track's designed
// course ("<track>/course", written by the data generator) turned into a path per robot,
// and a race of robots that follow it. The robot tests and the benchmark share it.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "race/race.h"
#include "resources/resources.h"

// Robots lined up behind the gates of a stock track, each following the course in its
// own lane; the race steps with each robot's controls.
struct RobotRace {
    Race* race = nullptr;
    std::vector<int> slots;
    std::vector<RobotState> robots;  // one per slot in `slots`
    std::vector<BikeControls> controls = std::vector<BikeControls>(kRiderSlots);
    std::vector<Step> last_progress;  // step of each rider's last gate crossing (or the drop)
    Step longest_stall = 0;           // the longest a rider went without crossing a gate, steps
    Step longest_hold = 0;            // the longest a robot kept one target point, steps

    RobotRace(Resources& res, const std::string& track, const Course& course, const std::vector<int>& at_slots,
              int laps = 3, Step drop = 3 * kStepHz) {
        RaceDef def;
        def.track = track;
        def.laps = laps;
        def.drop_step = drop;
        def.reference_slot = -1;  // nobody here is the player
        race = race_create(def, res);
        if (!race) return;
        static const char* const kBikes[] = {"yz250f(2017)", "450sxf(2017)", "kx125", "crf250(2017)"};
        for (size_t i = 0; i < at_slots.size(); ++i) {
            RiderEntry e;
            e.bike = kBikes[i % 4];
            e.number = at_slots[i] + 1;
            race_place_at_start(*race, at_slots[i], e);
            if (!race_add_rider(*race, at_slots[i], e)) continue;
            RobotState r;
            r.personality = personality_find("brel", LinesSink{});
            r.path = course_path(course, e.x, e.z, laps + 1);
            slots.push_back(at_slots[i]);
            robots.push_back(std::move(r));
        }
        last_progress.assign(slots.size(), drop);
    }
    ~RobotRace() { race_free(race); }
    RobotRace(const RobotRace&) = delete;
    RobotRace& operator=(const RobotRace&) = delete;

    void step() {
        for (size_t i = 0; i < slots.size(); ++i) {
            const int slot = slots[i];
            const RiderTiming& t = race->timing.riders[slot];
            RobotView v;
            v.step = race->step;
            v.start_step = race->start_step;
            v.splits_passed = t.gate_count;
            v.finished = t.finished;
            v.rng = &race->rng;
            controls[size_t(slot)] = robot_drive(robots[i], race->slots[slot].bike, v);
        }
        std::vector<int> before(slots.size());
        for (size_t i = 0; i < slots.size(); ++i) before[i] = race->timing.riders[slots[i]].gate_count;
        race_step(*race, controls.data());
        for (size_t i = 0; i < slots.size(); ++i) {
            const RiderTiming& t = race->timing.riders[slots[i]];
            if (t.gate_count != before[i] || t.finished || race->step < race->start_step) last_progress[i] = race->step;
            longest_stall = std::max(longest_stall, race->step - last_progress[i]);
            if (!t.finished && !robots[i].path.empty())
                longest_hold = std::max(longest_hold, race->step - std::max(robots[i].target_step, race->start_step));
        }
    }
    int laps_done(size_t i) const { return laps_completed(race->gates, race->timing.riders[slots[i]]).laps; }
    bool all_finished() const {
        for (int s : slots)
            if (!race->timing.riders[s].finished) return false;
        return !slots.empty();
    }
};

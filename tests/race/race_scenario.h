// A scripted race that the determinism tests and the race benchmark share: riders of
// every class on the stock track, each with its own repeatable random controls, roost
// and ruts on, the bikes' stock collision shapes in use.
#pragma once
#include <random>
#include <vector>

#include "race/race.h"
#include "resources/resources.h"

// Random but repeatable controls: a new record every 1/8 to 1 s, mostly throttle and
// steering, with braking, shifting, sitting and leaning mixed in.
struct ScriptedRider {
    std::mt19937 rng;
    BikeControls c;
    Step next = 0;
    explicit ScriptedRider(unsigned seed) : rng(seed) {}
    BikeControls at(Step step) {
        if (step >= next) {
            std::uniform_real_distribution<float> u(0, 1);
            c = BikeControls{};
            c.steer = 2 * u(rng) - 1;
            c.throttle = u(rng) < 0.8f ? u(rng) : 0;
            c.front_brake = u(rng) < 0.15f ? u(rng) : 0;
            c.rear_brake = u(rng) < 0.15f ? u(rng) : 0;
            c.shift = u(rng) < 0.1f ? (u(rng) < 0.5f ? -1.f : 1.f) : 0;
            c.sit = u(rng) < 0.3f ? 1 : 0;
            c.lean = 2 * u(rng) - 1;
            next = step + 16 + Step(u(rng) * 112);
        }
        return c;
    }
};

struct RaceScenario {
    Race* race = nullptr;
    std::vector<ScriptedRider> riders;
    std::vector<BikeControls> controls = std::vector<BikeControls>(kRiderSlots);

    // `bikes` riders behind the starting gates, or with `gap` given side by side across
    // the middle of the track facing -z, `gap` feet apart in rows of `per_row` 8 ft apart.
    RaceScenario(Resources& res, int bikes, int erode = 1024, double gap = 0, int per_row = 160) {
        RaceDef def;
        def.track = "rabbithill";
        def.erode = erode;
        race = race_create(def, res);
        if (!race) return;
        static const char* const kModels[] = {"450sxf(2017)", "yz250f(2017)", "yz125", "cr250(2007)", "rs50yz"};
        for (int i = 0; i < bikes; ++i) {
            RiderEntry e;
            e.bike = kModels[i % 5];
            e.number = i + 1;
            if (gap > 0) {
                e.x = race->terrain.size * 0.5 - 40 + gap * (i % per_row);
                e.z = race->terrain.size * 0.5 + 8 * (i / per_row);
            } else {
                race_place_at_start(*race, i, e);
            }
            BikeSetup setup;
            setup.arcade = i % 2;  // half of them ride without the arcade assists
            e.setup = &setup;
            race_add_rider(*race, i, e);
            riders.emplace_back(1000u + unsigned(i));
        }
    }
    ~RaceScenario() { race_free(race); }
    RaceScenario(const RaceScenario&) = delete;
    RaceScenario& operator=(const RaceScenario&) = delete;

    // The riders wait behind the gates until they drop.
    void run_to_drop() {
        while (race->step < race->start_step) step();
    }
    void step() {
        for (size_t i = 0; i < riders.size(); ++i) controls[i] = riders[i].at(race->step);
        race_step(*race, controls.data());
    }
};

// Replays: what recording adds to a race step, how fast a long demo plays back headless,
// and how long a seek to a random step of it takes.
//
// The long demo is made here: 40 riders ten laps round the stock track's checkpoints,
// 10 ft apart, their states written as the recorder writes them (every 4 steps, a
// record every 16). The riders are placed rather than ridden, which costs the same to
// play back as a ridden race: every played bike is posed, timed and drawn from states.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "../tests/race/race_scenario.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The lap as a closed path through the checkpoints in lap order.
std::vector<std::array<double, 2>> lap_path(const Race& race) {
    std::vector<std::array<double, 2>> path;
    const TimingGates& g = race.gates;
    for (int i = 0; i < g.normal_lap_count; ++i) {
        const Checkpoint& c = g.checkpoints[timing_checkpoint_of(g, g.first_lap_count + i)];
        path.push_back({c.centre[0], c.centre[2]});
    }
    return path;
}

// A point `d` feet along the closed path, and the heading there.
void along(const std::vector<std::array<double, 2>>& path, double length, double d, double* x, double* z,
           double* heading) {
    d = std::fmod(d, length);
    if (d < 0) d += length;
    for (size_t i = 0;; i = (i + 1) % path.size()) {
        const auto& a = path[i];
        const auto& b = path[(i + 1) % path.size()];
        const double seg = std::hypot(b[0] - a[0], b[1] - a[1]);
        if (d <= seg || seg == 0) {
            const double f = seg > 0 ? d / seg : 0;
            *x = a[0] + (b[0] - a[0]) * f;
            *z = a[1] + (b[1] - a[1]) * f;
            *heading = std::atan2(-(b[0] - a[0]), -(b[1] - a[1]));  // 0 faces -z
            return;
        }
        d -= seg;
    }
}

bool write_long_demo(Resources& res, const Race& race, const char* name, int riders, int laps, Step* steps_out) {
    const auto path = lap_path(race);
    double length = 0;
    for (size_t i = 0; i < path.size(); ++i)
        length += std::hypot(path[(i + 1) % path.size()][0] - path[i][0], path[(i + 1) % path.size()][1] - path[i][1]);
    const double speed = 45;  // ft/s
    const Step steps = Step((laps * length + riders * 10) / speed * kStepHz);
    DemoHeader h;
    h.track = race.track_name;
    h.laps = laps;
    h.drop_step = 0;
    for (int i = 0; i < riders; ++i) {
        RiderInfo info;
        info.bike = "450sxf(2017)";
        info.number = std::to_string(i + 1);
        info.name = "Rider " + std::to_string(i + 1);
        h.riders.push_back(info);
    }
    DemoWriter w;
    if (!demo_writer_open(w, res, name, h)) return false;
    const SnapshotTravel travel;
    std::vector<DemoStateEntry> entries;
    for (Step s = 0; s <= steps; s += 4) {
        for (int i = 0; i < riders; ++i) {
            SnapshotValues v{};
            double x, z, heading;
            along(path, length, speed * step_seconds(s) - 10.0 * i, &x, &z, &heading);
            v.frame_pos[0] = x;
            v.frame_pos[1] = terrain_height(race.terrain, float(x), float(z)) + 2;
            v.frame_pos[2] = z;
            v.frame_q[0] = std::cos(heading / 2);
            v.frame_q[2] = std::sin(heading / 2);
            v.rider_offset[1] = 1.5;
            v.rider_q[0] = v.frame_q[0];
            v.rider_q[2] = v.frame_q[2];
            v.gear = 3;
            v.throttle = 0.8;
            v.rpm = 9000;
            v.recorded = true;
            entries.push_back(DemoStateEntry{i, s, snapshot_pack(v, race.span, travel)});
        }
        if (s % 16 == 0) {
            if (!demo_write_states(w, s, entries.data(), entries.size())) return false;
            entries.clear();
        }
    }
    *steps_out = steps;
    return demo_writer_close(w, res);
}

}  // namespace

int main() {
    setenv("DV_HOME", DRAVEK_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/tmp/dravek-bench-replay-home", 1);
    Resources res;

    // Recording: the same 40-rider race stepped with and without the recorder.
    double plain_ms = 0, recorded_ms = 0;
    for (int pass = 0; pass < 2; ++pass) {
        RaceScenario sc(res, 40);
        if (!sc.race) {
            std::printf("replay_record: no stock track\n");
            return 1;
        }
        DemoRecorder rec;
        if (pass == 1 && !demo_record_start(rec, res, *sc.race, "@demos/bench.dvdemo")) return 1;
        sc.run_to_drop();
        const auto t0 = Clock::now();
        for (int i = 0; i < 10 * kStepHz; ++i) {
            sc.step();
            demo_record_step(rec, *sc.race);
        }
        (pass == 0 ? plain_ms : recorded_ms) = ms_since(t0);
        if (!demo_record_stop(rec, res, sc.race)) return 1;
    }
    std::printf("replay_record_cost: %.2f %%\n", 100 * (recorded_ms - plain_ms) / plain_ms);

    // Playback of a 10-lap, 40-rider demo, as fast as it goes.
    RaceDef def;
    def.track = "rabbithill";
    Race* race = race_create(def, res);
    if (!race) return 1;
    Step steps = 0;
    if (!write_long_demo(res, *race, "@demos/long.dvdemo", 40, 10, &steps)) {
        std::printf("replay_playback: can't write the demo\n");
        return 1;
    }
    Replay replay;
    std::string error;
    if (!replay_open(replay, res, *race, "@demos/long.dvdemo", nullptr, LineupPlayer{}, &error)) {
        std::printf("replay_playback: %s\n", error.c_str());
        return 1;
    }
    auto t0 = Clock::now();
    while (race->step < steps) replay_step(replay, *race, nullptr);
    const double play_ms = ms_since(t0);
    std::printf("replay_10_laps_40_riders_steps: %lld\n", static_cast<long long>(steps));
    std::printf("replay_10_laps_40_riders_playback: %.1f x real time\n", step_seconds(steps) * 1000 / play_ms);

    // Seeks to random steps, keyframes in place from the playback above.
    std::mt19937 rng(7);
    std::uniform_int_distribution<Step> pick(0, steps);
    const int seeks = 100;
    t0 = Clock::now();
    for (int i = 0; i < seeks; ++i) replay_seek(replay, *race, pick(rng));
    std::printf("replay_seek_random: %.2f ms\n", ms_since(t0) / seeks);
    replay_close(replay, *race);
    race_free(race);
    return 0;
}

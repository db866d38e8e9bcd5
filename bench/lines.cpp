// The line learner over laps of a synthetic track: 16 split checkpoints on a loop, 20
// riders each riding a lap of 80 s with a sample a step and a crossing per split, the
// table filling up to full rows; then planning a table of full rows.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "race/race.h"

namespace {

constexpr int kSplits = 16;
constexpr int kRiders = 20;
constexpr Step kLapSteps = 80 * kStepHz;
constexpr double kRadius = 200;

// Where rider `rider` is at `step` of its laps: around the loop, each on its own lane.
LinePoint on_loop(int rider, Step step) {
    const double a = 2 * kPi * double(step) / double(kLapSteps);
    const double r = kRadius + 0.7 * rider;
    return LinePoint{float(r * std::cos(a)), 0, float(r * std::sin(a)), float(2 * kPi * r / 80), 0};
}

}  // namespace

int main() {
    auto g = std::make_unique<TimingGates>();
    g->checkpoint_count = kSplits;
    for (int i = 0; i < kSplits; ++i) {
        g->checkpoints[i].radius = 30;
        g->first_lap[i] = g->normal_lap[i] = i;
    }
    g->first_lap_count = g->normal_lap_count = kSplits;
    g->first_lap_splits = g->normal_lap_splits = kSplits;
    LineTable t;
    lines_init(t, *g);
    const LinesSink sink;

    // Three laps per rider; the third repeats the second, so it meets the duplicate test.
    constexpr int kLaps = 3;
    const Step per_split = kLapSteps / kSplits;
    std::chrono::duration<double, std::milli> learning{0};
    for (int rider = 0; rider < kRiders; ++rider) {
        LineRider lr;
        RiderTiming timing;
        const auto t0 = std::chrono::steady_clock::now();
        for (Step step = 0; step < kLaps * kLapSteps; ++step) {
            const LinePoint now = on_loop(rider, step);
            lines_sample(lr, LineSample{now, false, lines_splits_passed(*g, timing.gate_count)}, step);
            if (step > 0 && step % per_split == 0) {
                const int position = timing.gate_count;
                timing.gate_times.push_back(step);
                timing.gate_count = position + 1;
                lines_gate_crossed(t, lr, *g, timing, position, false, now, step, sink);
            }
        }
        learning += std::chrono::steady_clock::now() - t0;
    }
    int learnt = 0;
    for (const LineSlot& s : t.slots) learnt += !s.points.empty();

    // Planning: every row full of tested lines along the riders' lanes.
    for (int row = 0; row < lines_rows(t); ++row) {
        const int split = row < kSplits ? row : row - kSplits;
        for (int i = 0; i < kLineSlots; ++i) {
            LineSlot& s = *lines_slot(t, row, i);
            s.points.clear();
            for (Step step = split * per_split; step < (split + 1) * per_split; step += 32)
                s.points.push_back(on_loop(i, step));
            s.runs = 5 + i % 7;
            s.sum_time_1 = s.runs * int(per_split + i);
            s.sum_time_2 = 2 * s.sum_time_1;
            s.line_id = t.next_line_id++;
        }
    }
    constexpr int kPlans = 20;
    const auto p0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kPlans; ++i) lines_plan(t);
    const std::chrono::duration<double, std::milli> planning = std::chrono::steady_clock::now() - p0;

    std::printf("lines_learn_lap: %.3f ms\n", learning.count() / (kRiders * kLaps));
    std::printf("lines_plan: %.3f ms\n", planning.count() / kPlans);
    std::printf("lines_learnt: %d lines\n", learnt);
    std::printf("lines_plan_first_lap: %.2f s\n", t.plan_first_lap_seconds[plan_safe]);
    return learnt > 0 && t.plan[plan_safe][0] != 0 ? 0 : 1;
}

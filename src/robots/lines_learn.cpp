// The line learner: samples of riders between split checkpoints become candidate lines
// for the segment just ridden; robots' times and crashes on the lines they followed
// become the lines' statistics.
//
// A segment's times are taken over two spans that both start at the split two back:
// to the split one back (time 1) and to the split just crossed (time 2). Before the
// first splits of the race the race start (step 0) stands in for the missing splits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "robots/lines_internal.h"
#include "race/race.h"  // the race with its robots

namespace {

constexpr Step kSampleEvery = 32;
constexpr double kMeasureReach = 4;          // units from the end of the line followed
constexpr double kMeasureSpeed = 15.0 / 16;  // of the line's speed there
constexpr double kSameSpeed = 0.0625;        // duplicate test, per point
constexpr double kSamePlace2 = 1.0 / 256;    // squared distance

bool is_split(const TimingGates& g, int64_t k) { return timing_entry(g, k) < kPassThroughMark; }

// The position of the j-th split (1-based) of the rider's sequence.
int64_t split_position(const TimingGates& g, int j) {
    auto nth_split = [](const int* list, int n, int want) {
        for (int i = 0; i < n; ++i)
            if (list[i] < kPassThroughMark && want-- == 0) return i;
        return n - 1;  // not reached: the caller counted the splits
    };
    if (j <= g.first_lap_splits) return nth_split(g.first_lap, g.first_lap_count, j - 1);
    const int into = j - g.first_lap_splits - 1;
    const int64_t lap = into / g.normal_lap_splits;
    return g.first_lap_count + lap * g.normal_lap_count +
           nth_split(g.normal_lap, g.normal_lap_count, into % g.normal_lap_splits);
}

Step time_at(const RiderTiming& r, int64_t p) {
    return p >= 0 && p < static_cast<int64_t>(r.gate_times.size()) ? r.gate_times[static_cast<size_t>(p)] : -1;
}

// When the rider crossed its j-th split; the race start for the splits before the first.
Step split_time(const TimingGates& g, const RiderTiming& r, int j) {
    return j < 1 ? 0 : time_at(r, split_position(g, j));
}

LineSlot* find_line(LineTable& t, int row, int id) {
    if (id <= 0) return nullptr;
    for (int i = 0; i < kLineSlots; ++i) {
        LineSlot* s = lines_slot(t, row, i);
        if (s && s->line_id == id) return s;
    }
    // The driver may have taken it from another row; ids are unique over the table.
    for (LineSlot& s : t.slots)
        if (s.line_id == id && !s.points.empty()) return &s;
    return nullptr;
}

void charge_crash(LineTable& t, int row, int id) {
    if (LineSlot* s = find_line(t, row, id)) s->crashes = lines_add_sat(s->crashes, 1);
}

void clear_followed(LineRider& r) { std::fill(std::begin(r.followed), std::end(r.followed), 0); }

// Crash accounting with the rider's split count as it was when it crashed.
void count_crash(LineTable& t, LineRider& r, const TimingGates& g, const RiderTiming& timing, bool robot, Step step,
                 int splits) {
    if (r.crash_state != 1) return;
    r.crash_state = 2;
    if (!robot) return;
    charge_crash(t, lines_row_of(t, splits), r.followed[splits & 3]);
    if (splits >= 1) {
        const Step last = split_time(g, timing, splits);
        if (last >= 0 && step - last < kStepHz) charge_crash(t, lines_row_of(t, splits - 1), r.followed[(splits - 1) & 3]);
    }
    clear_followed(r);
}

double point_segment_distance(const LinePoint& p, const LinePoint& a, const LinePoint& b) {
    const double abx = double(b.x) - a.x, aby = double(b.y) - a.y, abz = double(b.z) - a.z;
    const double apx = double(p.x) - a.x, apy = double(p.y) - a.y, apz = double(p.z) - a.z;
    const double len2 = abx * abx + aby * aby + abz * abz;
    const double u = len2 > 0 ? std::clamp((apx * abx + apy * aby + apz * abz) / len2, 0.0, 1.0) : 0.0;
    const double dx = apx - u * abx, dy = apy - u * aby, dz = apz - u * abz;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A robot's times count for the line only when it really rode that line to its end.
void measure_robot(LineSlot& s, const LinePoint& now, int t1, int t2) {
    const size_t n = s.points.size();
    if (n < 2) return;
    const LinePoint &a = s.points[n - 2], &b = s.points[n - 1];
    if (!(point_segment_distance(now, a, b) <= kMeasureReach)) return;
    const double v = std::fabs(now.speed);
    if (!(v >= kMeasureSpeed * std::fabs(a.speed) || v >= kMeasureSpeed * std::fabs(b.speed))) return;
    s.runs = lines_add_sat(s.runs, 1);
    s.best_time_1 = std::min(s.best_time_1, t1);
    s.best_time_2 = std::min(s.best_time_2, t2);
    s.sum_time_1 = lines_add_sat(s.sum_time_1, t1);
    s.sum_time_2 = lines_add_sat(s.sum_time_2, t2);
}

bool same_line(const std::vector<LinePoint>& a, const std::vector<LinePoint>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const double dx = double(a[i].x) - b[i].x, dy = double(a[i].y) - b[i].y, dz = double(a[i].z) - b[i].z;
        if (std::fabs(double(a[i].speed) - b[i].speed) > kSameSpeed || dx * dx + dy * dy + dz * dz > kSamePlace2)
            return false;
    }
    return true;
}

double mean_seconds(int sum, int runs) { return runs > 0 ? step_seconds(sum / runs) : 0.0; }

void record_candidate(LineTable& t, const std::vector<LinePoint>& candidate, int row, int t1, int t2,
                      const LinesSink& sink) {
    for (int i = 0; i < kLineSlots; ++i) {
        const LineSlot* s = lines_slot(t, row, i);
        if (!s->points.empty() && same_line(s->points, candidate)) {
            lines_log(sink, "auto pilot: %d rejected (duplicate)\n", row);
            return;
        }
    }
    int chosen = -1;
    for (int i = 0; i < kLineSlots && chosen < 0; ++i)
        if (lines_slot(t, row, i)->points.empty()) chosen = i;
    if (chosen < 0) chosen = lines_eviction_slot(t, row);
    LineSlot* s = lines_slot(t, row, chosen);
    if (!s || line_eviction_time(*s) < static_cast<int64_t>(t2) * 5 / 4) {
        lines_log(sink, "auto pilot: %d rejected (too slow)\n", row);
        return;
    }
    lines_log(sink, "auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", row,
              step_seconds(s->recorded_time_1), step_seconds(s->recorded_time_2), s->runs, s->crashes,
              mean_seconds(s->sum_time_1, s->runs), mean_seconds(s->sum_time_2, s->runs), step_seconds(t1),
              step_seconds(t2));
    *s = LineSlot{};
    s->points.assign(candidate.begin(), candidate.end());
    s->recorded_time_1 = t1;
    s->recorded_time_2 = t2;
    s->line_id = lines_new_id(t);
}

void split_crossed(LineTable& t, LineRider& r, const TimingGates& g, const RiderTiming& timing, int position,
                   int splits, bool robot, const LinePoint& now, const LinesSink& sink) {
    const int row = lines_row_of(t, splits - 1);
    if (row < 0) return;
    const int64_t span_start = splits - 2 >= 1 ? split_position(g, splits - 2) : 0;
    int64_t skipped = -1;
    for (int64_t p = span_start; p <= position && skipped < 0; ++p)
        if (time_at(timing, p) < 0) skipped = p;
    const Step from = split_time(g, timing, splits - 2);
    const int t1 = lines_clamp_int(split_time(g, timing, splits - 1) - from);
    const int t2 = lines_clamp_int(time_at(timing, position) - from);

    if (robot) {
        if (skipped >= 0) {
            const int there = lines_splits_passed(g, static_cast<int>(skipped));
            charge_crash(t, lines_row_of(t, there), r.followed[there & 3]);
            clear_followed(r);
        } else if (LineSlot* s = find_line(t, row, r.followed[(splits - 1) & 3])) {
            if (t1 >= 0 && t2 >= 0) measure_robot(*s, now, t1, t2);
        }
        return;
    }
    // Only a segment ridden in order, from the split two back, makes a line: a lap that
    // jumped or went back over a gate says nothing about how the segment is ridden.
    bool in_order = timing.gate_count == position + 1;
    for (size_t p = static_cast<size_t>(position) + 1; p < timing.gate_times.size() && in_order; ++p)
        in_order = timing.gate_times[p] < 0;
    if (!in_order || skipped >= 0 || t1 < 0 || t2 < t1) return;
    const int parity = (splits - 1) & 1;
    if (r.samples[parity].empty() || r.samples_crashed[parity]) {
        lines_log(sink, "auto pilot: %d canceled\n", row);
        return;
    }
    record_candidate(t, r.samples[parity], row, t1, t2, sink);
}

}  // namespace

void lines_sample(LineRider& r, const LineSample& s, Step step) {
    if (s.robot || step % kSampleEvery != 0) return;
    const int parity = s.splits_passed & 1;
    std::vector<LinePoint>& list = r.samples[parity];
    // A sample the physics could not give, or a segment longer than a line may be, can
    // only be dropped whole.
    if (!line_point_finite(s.point) || list.size() >= static_cast<size_t>(kLineMaxPoints)) {
        r.samples_crashed[parity] = true;
        return;
    }
    list.push_back(s.point);
}

void lines_rider_crashed(LineRider& r) {
    if (r.crash_state == 0) r.crash_state = 1;
}

void lines_count_crash(LineTable& t, LineRider& r, const TimingGates& g, const RiderTiming& timing, bool robot,
                       Step step) {
    const int splits = timing_active(g) ? lines_splits_passed(g, timing.gate_count) : 0;
    count_crash(t, r, g, timing, robot, step, splits);
}

void lines_gate_crossed(LineTable& t, LineRider& r, const TimingGates& g, const RiderTiming& timing, int position,
                        bool robot, const LinePoint& now, Step step, const LinesSink& sink) {
    if (!timing_active(g) || position < 0 || lines_rows(t) <= 0) {
        r.crash_state = 0;
        return;
    }
    const int before = lines_splits_passed(g, position);
    count_crash(t, r, g, timing, robot, step, before);
    if (r.crash_state != 0) r.samples_crashed[before & 1] = true;
    if (is_split(g, position)) {
        const int splits = before + 1;
        split_crossed(t, r, g, timing, position, splits, robot, now, sink);
        r.samples[splits & 1].clear();
        r.samples_crashed[splits & 1] = false;
    }
    r.crash_state = 0;
}

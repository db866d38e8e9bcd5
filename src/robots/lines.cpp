// The line table: rows of recorded lines per segment, the estimates that rank them,
// which line gives way in a full row, the thinning of crowded rows and the plans.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "robots/lines_internal.h"
#include "race/race.h"  // the race with its robots

namespace {

// Below this many lines, lines that robots ride better than they crash on are kept
// out of eviction (half the row, rounded up).
constexpr int kProtectBelow = 23;
constexpr double kSameStart = 2;          // units: first points this close share a start
constexpr int kCrowded = 44;              // first-lap rows are thinned down below this
constexpr double kFitFar = 1000;          // units: the fitted centre of a nearly straight end
constexpr double kConnectRing = 2.5;      // units: how far b may start off a's circle
constexpr double kConnectHeading = 2;     // units: how far b's second point may leave it
constexpr double kConnectSpeedDrop = 15;  // units a second b may start slower than a ends

bool filled(const LineSlot& s) { return !s.points.empty(); }

double dist3(const LinePoint& a, const LinePoint& b) {
    const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double dist_xz(const double c[2], const LinePoint& p) { return std::hypot(p.x - c[0], p.z - c[1]); }

// Which side of the directed line a->b point c lies on in the x-z plane (0: on it).
int side(const LinePoint& a, const LinePoint& b, const LinePoint& c) {
    const double v = (double(b.x) - a.x) * (double(c.z) - a.z) - (double(b.z) - a.z) * (double(c.x) - a.x);
    return (v > 0) - (v < 0);
}

bool segments_cross(const LinePoint& a, const LinePoint& b, const LinePoint& c, const LinePoint& d) {
    const int c_side = side(a, b, c), d_side = side(a, b, d);
    if (c_side == 0 || d_side == 0 || c_side == d_side) return false;
    const int a_side = side(c, d, a), b_side = side(c, d, b);
    return a_side != 0 && b_side != 0 && a_side != b_side;
}

struct Box {
    float x0 = 0, x1 = 0, z0 = 0, z1 = 0;
};

Box box_of(const LinePoint* p, size_t n) {
    Box b{p[0].x, p[0].x, p[0].z, p[0].z};
    for (size_t i = 1; i < n; ++i) {
        b.x0 = std::min(b.x0, p[i].x);
        b.x1 = std::max(b.x1, p[i].x);
        b.z0 = std::min(b.z0, p[i].z);
        b.z1 = std::max(b.z1, p[i].z);
    }
    return b;
}

bool overlap(const Box& a, const Box& b) { return a.x0 <= b.x1 && b.x0 <= a.x1 && a.z0 <= b.z1 && b.z0 <= a.z1; }

// Whether any piece of one polyline crosses a piece of the other in the x-z plane. The
// boxes only skip pieces that cannot meet.
bool lines_cross(const std::vector<LinePoint>& a, const Box& box_a, const std::vector<LinePoint>& b,
                 const Box& box_b) {
    if (a.size() < 2 || b.size() < 2 || !overlap(box_a, box_b)) return false;
    for (size_t i = 0; i + 1 < a.size(); ++i) {
        const Box sa = box_of(&a[i], 2);
        if (!overlap(sa, box_b)) continue;
        for (size_t j = 0; j + 1 < b.size(); ++j) {
            if (!overlap(sa, box_of(&b[j], 2))) continue;
            if (segments_cross(a[i], a[i + 1], b[j], b[j + 1])) return true;
        }
    }
    return false;
}

int64_t mean_time_2(const LineSlot& s) { return s.runs > 0 ? s.sum_time_2 / s.runs : 0; }

// Thinning's choice among lines crossing equally many others: rather a tested line
// than an untested one, and the quicker of two alike.
bool thin_rather(const LineSlot& later, const LineSlot& current) {
    const bool later_tested = later.runs >= 1, current_tested = current.runs >= 1;
    if (later_tested != current_tested) return later_tested;
    if (later_tested) return mean_time_2(later) < mean_time_2(current);
    return later.recorded_time_2 < current.recorded_time_2;
}

void thin_row(LineTable& t, int row) {
    LineSlot* slots = lines_slot(t, row, 0);
    int count = 0;
    for (int i = 0; i < kLineSlots; ++i) count += filled(slots[i]);
    while (count >= kCrowded) {
        Box boxes[kLineSlots];
        for (int i = 0; i < kLineSlots; ++i)
            if (filled(slots[i])) boxes[i] = box_of(slots[i].points.data(), slots[i].points.size());
        int crossings[kLineSlots] = {};
        for (int i = 0; i < kLineSlots; ++i) {
            if (!filled(slots[i])) continue;
            for (int j = i + 1; j < kLineSlots; ++j) {
                if (filled(slots[j]) && lines_cross(slots[i].points, boxes[i], slots[j].points, boxes[j])) {
                    ++crossings[i];
                    ++crossings[j];
                }
            }
        }
        int chosen = -1;
        for (int i = 0; i < kLineSlots; ++i) {
            if (crossings[i] == 0) continue;
            if (chosen < 0 || crossings[i] > crossings[chosen] ||
                (crossings[i] == crossings[chosen] && thin_rather(slots[i], slots[chosen])))
                chosen = i;
        }
        if (chosen >= 0) slots[chosen] = LineSlot{};
        const int evicted = lines_eviction_slot(t, row);
        if (evicted >= 0) slots[evicted] = LineSlot{};
        // The count goes down by the lines emptied, not by two each round: a round
        // where no line crosses another empties one, and the row must still end below
        // kCrowded.
        const int emptied = (chosen >= 0) + (evicted >= 0);
        if (emptied == 0) break;
        count -= emptied;
    }
}

// The least steps from each line of rows [r0, r1) to the end of that stretch through
// connected lines, and the chain that makes the least of it from the stretch's start.
// Lines in a row after an empty one start afresh; a line with no connected successor
// pays kLinePlanBreak. Returns the steps of the chosen chain.
int64_t plan_stretch(LineTable& t, int mode, int r0, int r1, const std::vector<char>& connects) {
    std::vector<int64_t>& cost = t.plan_steps_to_lap_end[mode];
    std::vector<int> next(cost.size(), -1);
    auto conn = [&](int row, int i, int j) {
        return connects[(static_cast<size_t>(row) * kLineSlots + i) * kLineSlots + j] != 0;
    };
    bool later_lines = false;   // a non-empty row after the current one
    int64_t later_best = 0;     // the least cost in the nearest such row
    bool next_row_filled = false;
    for (int r = r1 - 1; r >= r0; --r) {
        const size_t base = static_cast<size_t>(r) * kLineSlots;
        int64_t row_best = INT64_MAX;
        for (int i = 0; i < kLineSlots; ++i) {
            const LineSlot& s = t.slots[base + i];
            if (!filled(s)) continue;
            int64_t after = later_lines ? later_best : 0;
            if (next_row_filled) {
                int64_t best = INT64_MAX;
                for (int j = 0; j < kLineSlots; ++j) {
                    const size_t n = base + kLineSlots + j;
                    if (filled(t.slots[n]) && conn(r, i, j) && cost[n] < best) {
                        best = cost[n];
                        next[base + i] = j;
                    }
                }
                after = best != INT64_MAX ? best : later_best + kLinePlanBreak;
            }
            cost[base + i] = line_expected_time(s, mode) + after;
            row_best = std::min(row_best, cost[base + i]);
        }
        next_row_filled = row_best != INT64_MAX;
        if (next_row_filled) {
            later_lines = true;
            later_best = row_best;
        }
    }
    int64_t total = 0;
    int chosen = -1;
    for (int r = r0; r < r1; ++r) {
        const size_t base = static_cast<size_t>(r) * kLineSlots;
        if (chosen < 0) {
            for (int i = 0; i < kLineSlots; ++i)
                if (filled(t.slots[base + i]) && (chosen < 0 || cost[base + i] < cost[base + chosen])) chosen = i;
        }
        if (chosen < 0) continue;  // an empty row: the next row starts afresh
        const LineSlot& s = t.slots[base + chosen];
        t.plan[mode][r] = s.line_id;
        total += line_expected_time(s, mode);
        chosen = next[base + chosen];
    }
    return total;
}

}  // namespace

const char* lines_file_name(int skill) {
    static const char* const kNames[3] = {"lines_novice", "lines_amateur", "lines_expert"};
    return kNames[std::clamp(skill, 0, 2)];
}

void lines_init(LineTable& t, const TimingGates& gates) {
    const bool timed = timing_active(gates);
    t.first_lap_rows = timed ? gates.first_lap_splits : 0;
    t.normal_lap_rows = timed ? gates.normal_lap_splits : 0;
    lines_clear(t);
}

void lines_clear(LineTable& t) {
    const size_t rows = static_cast<size_t>(lines_rows(t));
    t.slots.assign(rows * kLineSlots, LineSlot{});
    for (int m = 0; m < kLinePlanModes; ++m) {
        t.plan[m].assign(rows, 0);
        t.plan_steps_to_lap_end[m].assign(rows * kLineSlots, 0);
        t.plan_first_lap_seconds[m] = 0;
        t.plan_normal_lap_seconds[m] = 0;
    }
}

int lines_rows(const LineTable& t) { return t.first_lap_rows + t.normal_lap_rows; }

int lines_row_of(const LineTable& t, int split_count) {
    if (split_count < 0 || lines_rows(t) <= 0) return -1;
    if (split_count < t.first_lap_rows) return split_count;
    if (t.normal_lap_rows <= 0) return -1;
    return t.first_lap_rows + (split_count - t.first_lap_rows) % t.normal_lap_rows;
}

int lines_splits_passed(const TimingGates& g, int gate_count) {
    if (gate_count <= 0 || !timing_active(g)) return 0;
    auto splits_in = [](const int* list, int n) {
        int c = 0;
        for (int i = 0; i < n; ++i) c += list[i] < kPassThroughMark;
        return c;
    };
    const int F = g.first_lap_count, N = g.normal_lap_count;
    if (gate_count <= F) return splits_in(g.first_lap, gate_count);
    const int into = gate_count - F;
    return g.first_lap_splits + (into / N) * g.normal_lap_splits + splits_in(g.normal_lap, into % N);
}

LineSlot* lines_slot(LineTable& t, int row, int slot) {
    if (row < 0 || row >= lines_rows(t) || slot < 0 || slot >= kLineSlots) return nullptr;
    const size_t i = static_cast<size_t>(row) * kLineSlots + static_cast<size_t>(slot);
    return i < t.slots.size() ? &t.slots[i] : nullptr;
}

const LineSlot* lines_slot(const LineTable& t, int row, int slot) {
    return lines_slot(const_cast<LineTable&>(t), row, slot);
}

int line_eviction_time(const LineSlot& s) {
    const int64_t crashes = std::max(s.crashes, 0);
    int64_t e;
    if (s.runs <= 0) {
        e = static_cast<int64_t>(s.recorded_time_2) * 5 / 4 + (crashes > 0 ? kLineCrashSteps : 0);
    } else {
        e = kLineCrashSteps * crashes / (s.runs + crashes) + static_cast<int64_t>(s.sum_time_2) / s.runs;
    }
    return lines_clamp_int(e);
}

int line_expected_time(const LineSlot& s, int mode) {
    if (mode == 3) {
        // The tester rides lines that still lack runs as if at their recorded time.
        if (s.runs < 5) return s.recorded_time_1;
        const int64_t t = static_cast<int64_t>(line_expected_time(s, plan_daring)) + kLineCrashSteps;
        return lines_clamp_int(t);
    }
    if (mode < 0 || mode >= kLinePlanModes) return kLineTimeNone;
    static constexpr int kRunsNeeded[kLinePlanModes] = {5, 5, 1};
    static constexpr double kCrashWeight[kLinePlanModes] = {1.0, 8.0 / 7.0, 4.0};
    if (s.runs < kRunsNeeded[mode]) return kLineTimeNone;
    const double crash_rate = std::clamp(double(s.crashes) / (double(s.runs) + s.crashes), 0.0, 1.0);
    const double t = double(s.sum_time_1) / s.runs + crash_rate * kCrashWeight[mode] * double(kLineCrashSteps);
    return t >= INT_MAX ? INT_MAX : static_cast<int>(t);
}

bool line_end_centre(const LinePoint* p, int count, double centre[2]) {
    if (count < 3) return false;
    const LinePoint &A = p[count - 3], &B = p[count - 2], &C = p[count - 1];
    // Relative to the last point, so that far-off coordinates keep their precision.
    const double ax = double(A.x) - C.x, az = double(A.z) - C.z;
    const double bx = double(B.x) - C.x, bz = double(B.z) - C.z;
    const double d = 2 * (ax * bz - az * bx);
    const double a2 = ax * ax + az * az, b2 = bx * bx + bz * bz;
    if (d != 0) {
        const double ux = (bz * a2 - az * b2) / d, uz = (ax * b2 - bx * a2) / d;
        if (std::isfinite(ux) && std::isfinite(uz) && ux * ux + uz * uz <= kFitFar * kFitFar) {
            centre[0] = C.x + ux;
            centre[1] = C.z + uz;
            return true;
        }
    }
    // Nearly straight: far out across the heading, on the side it bends to.
    double tx = -bx, tz = -bz;
    if (tx == 0 && tz == 0) tx = -ax, tz = -az;
    double len = std::hypot(tx, tz);
    if (!(len > 0) || !std::isfinite(len)) tx = 0, tz = 1, len = 1;
    double nx = -tz / len, nz = tx / len;
    const double bend_x = (-bx) - (bx - ax), bend_z = (-bz) - (bz - az);
    if (nx * bend_x + nz * bend_z < 0) nx = -nx, nz = -nz;
    centre[0] = C.x + nx * kFitFar;
    centre[1] = C.z + nz * kFitFar;
    return true;
}

bool line_connects(const LineSlot& a, const LineSlot& b) {
    if (a.points.size() < 3 || b.points.size() < 2) return false;
    double c[2];
    line_end_centre(a.points.data(), static_cast<int>(a.points.size()), c);
    const LinePoint& end = a.points.back();
    const LinePoint &b0 = b.points[0], &b1 = b.points[1];
    const double d = dist_xz(c, end), d0 = dist_xz(c, b0), d1 = dist_xz(c, b1);
    return d0 >= d - kConnectRing && d0 <= d + kConnectRing &&
           std::fabs(end.speed) <= std::fabs(b0.speed) + kConnectSpeedDrop && std::fabs(d1 - d0) <= kConnectHeading;
}

int lines_eviction_slot(const LineTable& t, int row) {
    const LineSlot* slots = lines_slot(t, row, 0);
    if (!slots) return -1;
    int ridden_well = 0;
    for (int i = 0; i < kLineSlots; ++i) ridden_well += filled(slots[i]) && slots[i].crashes < slots[i].runs;
    const bool protect = ridden_well < kProtectBelow;
    int chosen = -1;
    int64_t worst = 0;
    for (int i = 0; i < kLineSlots; ++i) {
        const LineSlot& s = slots[i];
        if (!filled(s) || (protect && s.crashes < s.runs)) continue;
        int64_t e = line_eviction_time(s);
        // A start nobody else shares is worth keeping: it counts a quarter quicker.
        bool shared = false;
        for (int j = 0; j < kLineSlots && !shared; ++j)
            shared = j != i && filled(slots[j]) && dist3(s.points[0], slots[j].points[0]) <= kSameStart;
        if (!shared) e = e * 3 / 4;
        if (chosen < 0 || e > worst) {
            chosen = i;
            worst = e;
        }
    }
    return chosen;
}

void lines_thin(LineTable& t) {
    for (int row = 0; row < t.first_lap_rows && row < lines_rows(t); ++row) thin_row(t, row);
    lines_plan(t);
}

void lines_plan(LineTable& t) {
    const int rows = lines_rows(t);
    if (static_cast<int>(t.slots.size()) != rows * kLineSlots) lines_clear(t);
    // Which line of a row carries on into which of the next: the same for every mode.
    std::vector<char> connects(static_cast<size_t>(std::max(rows, 0)) * kLineSlots * kLineSlots, 0);
    for (int r = 0; r + 1 < rows; ++r) {
        if (r + 1 == t.first_lap_rows) continue;  // the laps are planned apart
        for (int i = 0; i < kLineSlots; ++i) {
            const LineSlot& a = *lines_slot(t, r, i);
            if (!filled(a)) continue;
            for (int j = 0; j < kLineSlots; ++j)
                connects[(static_cast<size_t>(r) * kLineSlots + i) * kLineSlots + j] =
                    line_connects(a, *lines_slot(t, r + 1, j));
        }
    }
    for (int m = 0; m < kLinePlanModes; ++m) {
        t.plan[m].assign(static_cast<size_t>(rows), 0);
        t.plan_steps_to_lap_end[m].assign(t.slots.size(), 0);
        t.plan_first_lap_seconds[m] = step_seconds(plan_stretch(t, m, 0, t.first_lap_rows, connects));
        t.plan_normal_lap_seconds[m] = step_seconds(plan_stretch(t, m, t.first_lap_rows, rows, connects));
    }
}

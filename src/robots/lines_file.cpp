// The lines files: "@<track>/lines_novice" (and _amateur, _expert), one per robot skill.
//
//   ct03 <rows>
//   per row: <filled lines>
//     per line: <points> <recorded 1> <recorded 2> <runs> <best 1> <best 2> <sum 1> <sum 2> <crashes>
//       per point: [x y z] speed lean
//
// A file is refused whole when its rows are not the track's (the gates changed since it
// was written) or when its structure breaks (a count missing, negative or beyond what a
// line may hold): reading on from there would put lines in the wrong segments. A line
// with a point that is not a number, or with negative statistics, is dropped alone.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resources/resources.h"
#include "robots/lines_internal.h"
#include "race/race.h"  // the race with its robots

namespace {

constexpr int kMaxSum = 100000000;  // steps of statistics a line carries over
constexpr int kMaxCount = 65535;    // runs and crashes carried over
constexpr int kMaxHalvings = 16;

template <typename... Args>
void say(const LinesSink& sink, const char* fmt, Args... args) {
    if (!sink.message) return;
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    sink.message(sink.user, text);
}

// Keeps what was learnt over many races within the counters: the runs and crashes are
// halved while too large, and the sums follow the runs at their old means. The means are
// the real ones (sum x new runs / old runs): a mean cut to whole steps would tie lines
// the planner told apart by a fraction of a step. With no runs there is no time to keep
// and the sums go to 0.
void scale_counters(LineSlot& s) {
    const int64_t runs_0 = s.runs, sum_1 = s.sum_time_1, sum_2 = s.sum_time_2;
    for (int i = 0; i < kMaxHalvings && (s.sum_time_2 > kMaxSum || s.runs > kMaxCount || s.crashes > kMaxCount);
         ++i) {
        s.runs /= 2;
        s.sum_time_1 = runs_0 > 0 ? lines_clamp_int(sum_1 * s.runs / runs_0) : 0;
        s.sum_time_2 = runs_0 > 0 ? lines_clamp_int(sum_2 * s.runs / runs_0) : 0;
        s.crashes /= 2;
    }
    s.sum_time_1 = std::min(s.sum_time_1, kMaxSum);
    s.sum_time_2 = std::min(s.sum_time_2, kMaxSum);
    s.runs = std::min(s.runs, kMaxCount);
    s.crashes = std::min(s.crashes, kMaxCount);
}

// Only a plain track folder name: a name that could lead out of the track's folder never
// becomes a path.
bool plain_track_name(const std::string& track) {
    if (track.empty() || track.size() > 200 || track[0] == '.') return false;
    for (char c : track)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) return false;
    return true;
}

bool read_table(LineTable& t, DvFile* f, const LinesSink& sink, const char* what) {
    const int rows = lines_rows(t);
    int file_rows = 0;
    if (file_scanf(f, " ct03 %d", &file_rows) != 1) {
        say(sink, "%s: not a lines file (no \"ct03\" header); no lines loaded", what);
        return false;
    }
    if (file_rows != rows || rows <= 0) {
        say(sink, "%s: lines for %d segments, the track has %d; no lines loaded", what, file_rows, rows);
        return false;
    }
    std::vector<LinePoint> points;
    int not_numbers = 0, negative = 0, too_large = 0, dropped = 0;
    for (int row = 0; row < rows; ++row) {
        int count = 0;
        if (file_scanf(f, " %d", &count) != 1) {
            say(sink, "%s: segment %d: the number of lines is missing; no lines loaded", what, row);
            return false;
        }
        if (count < 0) {
            say(sink, "%s: segment %d: %d lines; no lines loaded", what, row, count);
            return false;
        }
        lines_log(sink, "%d: %d\n", row, count);
        for (int i = 0; i < count; ++i) {
            // Read wide: a counter past an int is a bad value, not one cut to fit.
            long long v[9];
            if (file_scanf(f, " %lld %lld %lld %lld %lld %lld %lld %lld %lld", &v[0], &v[1], &v[2], &v[3], &v[4],
                           &v[5], &v[6], &v[7], &v[8]) != 9) {
                say(sink, "%s: segment %d, line %d: its counters do not parse; no lines loaded", what, row, i);
                return false;
            }
            if (v[0] < 0 || v[0] > kLineMaxPoints) {
                say(sink, "%s: segment %d, line %d: %lld points (at most %d); no lines loaded", what, row, i, v[0],
                    kLineMaxPoints);
                return false;
            }
            const bool kept = i < kLineSlots;
            points.clear();
            bool finite = true;
            for (int p = 0; p < v[0]; ++p) {
                LinePoint pt;
                if (file_scanf(f, " [ %f %f %f ] %f %f", &pt.x, &pt.y, &pt.z, &pt.speed, &pt.lean) != 5) {
                    say(sink, "%s: segment %d, line %d: point %d does not parse; no lines loaded", what, row, i, p);
                    return false;
                }
                finite = finite && line_point_finite(pt);
                if (kept) points.push_back(pt);
            }
            if (!kept) {
                ++dropped;
                continue;
            }
            if (!finite) {
                ++not_numbers;
                continue;
            }
            if (std::any_of(v + 1, v + 9, [](long long x) { return x < 0; })) {
                ++negative;
                continue;
            }
            if (std::any_of(v + 1, v + 9, [](long long x) { return x > INT32_MAX; })) {
                ++too_large;
                continue;
            }
            if (points.empty()) continue;
            LineSlot& s = *lines_slot(t, row, i);
            s.points = points;
            s.recorded_time_1 = static_cast<int>(v[1]);
            s.recorded_time_2 = static_cast<int>(v[2]);
            s.runs = static_cast<int>(v[3]);
            s.best_time_1 = static_cast<int>(v[4]);
            s.best_time_2 = static_cast<int>(v[5]);
            s.sum_time_1 = static_cast<int>(v[6]);
            s.sum_time_2 = static_cast<int>(v[7]);
            s.crashes = static_cast<int>(v[8]);
            scale_counters(s);
            s.line_id = lines_new_id(t);
        }
    }
    if (dropped > 0) say(sink, "%s: %d lines beyond %d in a segment were dropped", what, dropped, kLineSlots);
    if (not_numbers > 0) say(sink, "%s: %d lines with points that are not numbers were dropped", what, not_numbers);
    if (negative > 0) say(sink, "%s: %d lines with negative times or counts were dropped", what, negative);
    if (too_large > 0) say(sink, "%s: %d lines with times or counts past an int were dropped", what, too_large);
    return true;
}

bool read_and_plan(LineTable& t, DvFile* f, const LinesSink& sink, const char* what) {
    lines_clear(t);
    const bool ok = read_table(t, f, sink, what);
    if (!ok) lines_clear(t);
    lines_thin(t);
    for (int m = 0; m < kLinePlanModes; ++m) {
        lines_log(sink, "First lap: %f\n", t.plan_first_lap_seconds[m]);
        lines_log(sink, "Normal lap: %f\n", t.plan_normal_lap_seconds[m]);
    }
    return ok;
}

}  // namespace

bool lines_read(LineTable& t, DvFile* f, const LinesSink& sink) { return read_and_plan(t, f, sink, "lines"); }

bool lines_load(LineTable& t, Resources& res, const std::string& track, int skill, const LinesSink& sink) {
    lines_clear(t);
    if (!plain_track_name(track)) {
        say(sink, "lines: '%.60s' is not a track folder name; no lines loaded", track.c_str());
        lines_plan(t);
        return false;
    }
    const char* file = lines_file_name(skill);
    const std::string name = "@" + track + "/" + file;
    DvFile* f = file_open(res, name.c_str(), "r");
    if (!f) {
        // No robot has learnt this track at this skill yet: not a fault.
        lines_log(sink, "auto pilot: no lines in '%s'\n", name.c_str());
        lines_plan(t);
        return false;
    }
    const bool ok = read_and_plan(t, f, sink, file);
    file_close(f);
    return ok;
}

bool lines_save(const LineTable& t, Resources& res, const std::string& track, int skill) {
    const int rows = lines_rows(t);
    if (rows <= 0 || static_cast<int>(t.slots.size()) != rows * kLineSlots || !plain_track_name(track)) return false;
    const std::string name = "@" + track + "/" + lines_file_name(skill);
    DvFile* f = file_open_atomic(res, name.c_str(), "w");
    if (!f) return false;
    file_printf(f, "ct03 %d\n", rows);
    for (int row = 0; row < rows; ++row) {
        const LineSlot* slots = lines_slot(t, row, 0);
        int count = 0;
        for (int i = 0; i < kLineSlots; ++i) count += !slots[i].points.empty();
        file_printf(f, "%d\n", count);
        for (int i = 0; i < kLineSlots; ++i) {
            const LineSlot& s = slots[i];
            if (s.points.empty()) continue;
            file_printf(f, "%d %d %d %d %d %d %d %d %d\n", static_cast<int>(s.points.size()), s.recorded_time_1,
                        s.recorded_time_2, s.runs, s.best_time_1, s.best_time_2, s.sum_time_1, s.sum_time_2,
                        s.crashes);
            for (const LinePoint& p : s.points)
                file_printf(f, "[%f %f %f] %f %f\n", double(p.x), double(p.y), double(p.z), double(p.speed),
                            double(p.lean));
        }
    }
    return file_commit(f);
}

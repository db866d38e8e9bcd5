// What the line table's files share inside the robots folder: the crash cost, counter
// arithmetic that cannot wrap, ids, and the learner's log.
#pragma once
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "race/race.h"  // the race with its robots

constexpr int64_t kLineCrashSteps = 5 * kStepHz;  // what a crash is taken to cost

// Statistics grow over many races between loads (which scale them down): saturate
// rather than wrap.
inline int lines_add_sat(int a, int64_t b) {
    const int64_t v = static_cast<int64_t>(a) + b;
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

inline int lines_clamp_int(int64_t v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

inline bool line_point_finite(const LinePoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.speed) &&
           std::isfinite(p.lean);
}

// Ids only need to differ among the lines alive at once; 0 stays "none".
inline int lines_new_id(LineTable& t) {
    if (t.next_line_id <= 0 || t.next_line_id == INT_MAX) t.next_line_id = 1;
    return t.next_line_id++;
}

template <typename... Args>
void lines_log(const LinesSink& sink, const char* fmt, Args... args) {
    if (!sink.log || sink.verbosity < 1) return;
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    sink.log(sink.user, text);
}

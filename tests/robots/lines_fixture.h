// Small synthetic tracks and tables for the line tests: timing gates made of lap lists
// alone, lines made of straight lanes, and a log that remembers what it was told.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "race/race.h"

// Four checkpoints; the first lap passes 0 1 2 3 (four splits), every later lap 1, the
// pass-through 2 and 3 (two splits): six segment rows.
inline std::unique_ptr<TimingGates> lines_test_gates(const std::vector<int>& first = {0, 1, 2, 3},
                                                     const std::vector<int>& normal = {1, kPassThroughMark + 2, 3}) {
    auto g = std::make_unique<TimingGates>();
    g->checkpoint_count = 4;
    for (int i = 0; i < 4; ++i) g->checkpoints[i].radius = 10;
    auto fill = [](const std::vector<int>& from, int* list, int& count, int& splits) {
        count = static_cast<int>(from.size());
        splits = 0;
        for (int i = 0; i < count; ++i) {
            list[i] = from[static_cast<size_t>(i)];
            splits += list[i] < kPassThroughMark;
        }
    };
    fill(first, g->first_lap, g->first_lap_count, g->first_lap_splits);
    fill(normal, g->normal_lap, g->normal_lap_count, g->normal_lap_splits);
    return g;
}

struct LogLines {
    std::vector<std::string> all;
    int count(const std::string& part) const {
        int n = 0;
        for (const std::string& s : all) n += s.find(part) != std::string::npos;
        return n;
    }
};

inline void log_into(void* user, const char* text) { static_cast<LogLines*>(user)->all.emplace_back(text); }

inline LinesSink sink_into(LogLines& lines) {
    LinesSink sink;
    sink.message = log_into;
    sink.log = log_into;
    sink.user = &lines;
    sink.verbosity = 1;
    return sink;
}

// A straight line along x at height 0 in lane z: `n` points `spacing` apart from x0.
inline LineSlot lane_line(double x0, double z, int n, float speed = 16, double spacing = 2) {
    LineSlot s;
    for (int i = 0; i < n; ++i)
        s.points.push_back(LinePoint{float(x0 + i * spacing), 0, float(z), speed, 0});
    s.recorded_time_1 = 200;
    s.recorded_time_2 = 400;
    return s;
}

// Puts a line into the table with a fresh id; returns the id.
inline int put_line(LineTable& t, int row, int slot, LineSlot s) {
    s.line_id = t.next_line_id++;
    *lines_slot(t, row, slot) = std::move(s);
    return lines_slot(t, row, slot)->line_id;
}

inline int filled_in_row(const LineTable& t, int row) {
    int n = 0;
    for (int i = 0; i < kLineSlots; ++i) n += !lines_slot(t, row, i)->points.empty();
    return n;
}

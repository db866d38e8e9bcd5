// Temporary stand-ins for the line table's functions, for programs that link the robot
// driver before the line table lands (it is being written alongside). They follow the
// declarations in robots/robots.h. Include in exactly one file of a program; delete
// this header when the real functions arrive.
#pragma once
#include "race/race.h"

int lines_rows(const LineTable& t) { return t.first_lap_rows + t.normal_lap_rows; }
int lines_row_of(const LineTable& t, int c) {
    return c < t.first_lap_rows ? c : t.first_lap_rows + (c - t.first_lap_rows) % t.normal_lap_rows;
}
LineSlot* lines_slot(LineTable& t, int row, int slot) { return &t.slots[size_t(row * kLineSlots + slot)]; }
const LineSlot* lines_slot(const LineTable& t, int row, int slot) { return &t.slots[size_t(row * kLineSlots + slot)]; }
int line_expected_time(const LineSlot& s, int) { return s.runs > 0 ? s.sum_time_1 / s.runs : kLineTimeNone; }
bool line_connects(const LineSlot& a, const LineSlot& b) { return !a.points.empty() && !b.points.empty(); }

// Headless riding: a control script (time-stamped control lines, each held until the
// next) and a telemetry writer (one CSV row per step).
#pragma once
#include <cstddef>
#include <cstdio>
#include <vector>

#include "base/base.h"
#include "physics/control.h"

struct ControlLine {
    double time = 0;  // seconds from the start of the ride
    BikeControls controls;
};

struct ControlScript {
    std::vector<ControlLine> lines;  // times never decrease
    size_t cursor = 0;               // lookup position (steps move forward)
};

constexpr size_t kMaxControlLines = 1 << 20;

// Parses script text: lines "time steering throttle front_brake rear_brake shift clutch
// dab back_up lean"; blank lines and lines starting with '#' are ignored; a line that
// is short, not a number, not finite, out of time order or too long is skipped with a
// warning in the log. Returns the number of lines skipped.
int control_script_parse(ControlScript& script, const char* text, size_t n);
// Reads a script file (a plain path). False when it cannot be read.
[[nodiscard]] bool control_script_load(ControlScript& script, const char* path);
// The controls in force at `seconds`: those of the last line at or before it (all zero
// before the first line).
BikeControls control_script_at(ControlScript& script, double seconds);

// One telemetry row: plain values taken from a bike after its step.
struct TelemetryRow {
    Step step = 0;
    double time = 0;
    double position[3] = {0, 0, 0};  // frame centre, feet
    double speed_mph = 0;            // frame speed
    double engine_rpm = 0;
    int gear = 1;                    // 1-based, as shown
    double clutch = 0;               // engagement 0..1
    double throttle = 0;
    double front_travel = 0;         // fork compression, feet
    double rear_travel = 0;          // swingarm compression, as a fraction of its travel
    double front_slip = 0;           // sliding speed of the contact patch, ft/s
    double rear_slip = 0;
    double front_force = 0;          // contact normal force, lbf (0 in the air)
    double rear_force = 0;
    int crashed = 0;                 // steps of crash left
};

struct TelemetryWriter {
    FILE* file = nullptr;
    std::vector<char> path;  // final path; rows go to path + ".tmp" until closed
    bool failed = false;
};

// Opens a telemetry file and writes the header line.
[[nodiscard]] bool telemetry_open(TelemetryWriter& w, const char* path);
void telemetry_write(TelemetryWriter& w, const TelemetryRow& row);
// Flushes, syncs and renames the file into place; false if anything failed.
[[nodiscard]] bool telemetry_close(TelemetryWriter& w);

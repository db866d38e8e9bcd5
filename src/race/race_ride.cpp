// A scripted ride: a race stepped with one slot's controls from a control script.
#include <algorithm>
#include <cmath>
#include <vector>

#include "race/race.h"

bool race_ride_script(Race& race, int slot, ControlScript& script, Step steps, const char* telemetry_path,
                      RideSummary* summary) {
    // An empty or out-of-range slot returns false before any telemetry file is opened.
    if (slot < 0 || slot >= kRiderSlots || !race.slots[slot].bike) return false;
    const Bike* bike = race.slots[slot].bike;
    TelemetryWriter tw;
    bool ok = true;
    // A failed open only sets the result to false; the ride still runs and the summary is still
    // filled.
    if (telemetry_path) ok = telemetry_open(tw, telemetry_path);
    std::vector<BikeControls> controls(kRiderSlots);
    RideSummary sum;
    const double* fp = bike_frame_position(bike);
    double last[3] = {fp[0], fp[1], fp[2]};
    bool crashing = false;
    script.cursor = 0;
    for (Step s = 0; s < steps; ++s) {
        controls[static_cast<size_t>(slot)] = control_script_at(script, step_seconds(race.step));
        // Taken before race_step, which advances race.step, so each telemetry row carries the step
        // it describes.
        const Step step = race.step;
        race_step(race, controls.data());
        if (telemetry_path) telemetry_write(tw, ride_telemetry_row(bike, step));
        fp = bike_frame_position(bike);
        double d = std::sqrt((fp[0] - last[0]) * (fp[0] - last[0]) + (fp[1] - last[1]) * (fp[1] - last[1]) +
                             (fp[2] - last[2]) * (fp[2] - last[2]));
        // A non-finite distance adds nothing, yet `last` still takes the new position.
        if (std::isfinite(d)) sum.distance += d;
        for (int k = 0; k < 3; ++k) last[k] = fp[k];
        sum.top_speed = std::max(sum.top_speed, bike_frame_speed(bike));
        // Counts crash onsets only: a crash counter running 0, 3, 2, 0, 5 over five steps makes
        // two crashes.
        if (bike_crash_counter(bike) > 0 && !crashing) ++sum.crashes;
        crashing = bike_crash_counter(bike) > 0;
    }
    sum.steps = steps;
    for (int k = 0; k < 3; ++k) sum.end[k] = last[k];
    // A failed close also makes the result false.
    if (telemetry_path && !telemetry_close(tw)) ok = false;
    if (summary) *summary = sum;
    return ok;
}

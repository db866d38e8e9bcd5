// "results.txt" and the table printed at the end of a headless race.
#include "race/results.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "resources/resources.h"

namespace {

// Formats printf-style onto the end of `out`: first into a 512-byte stack buffer, and when
// vsnprintf reports a longer length, a second time into a string of exactly that size. The
// attribute lets the compiler check each call's arguments against its format.
void append(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    // A negative count is a formatting error, and then nothing is appended.
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<size_t>(n));
        return;
    }
    // Long names: print again into a buffer of the right size.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it is started again before the second
    // pass.
    va_start(args, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    va_end(args);
    // Only n bytes go in: the terminating zero at big[n] stays out of `out`.
    out.append(big.data(), static_cast<size_t>(n));
}

// A time limit well past any race (about 4 years), so minutes always fit an int.
constexpr Step kLongestTime = Step(1) << 34;

// Whether position k ends a lap: the last of the first lap, then every N after it.
bool ends_lap(int k, int first, int normal) {
    // Without this guard, a zero lap length would divide by zero below.
    if (first <= 0 || normal <= 0) return false;
    // With first = 3 and normal = 4, positions 2, 6 and 10 end laps, because after is 0, 4 and 8.
    int after = k + 1 - first;
    return after >= 0 && after % normal == 0;
}

}  // namespace

std::string results_time(Step steps) {
    steps = std::clamp<Step>(steps, 0, kLongestTime);
    // The clamp makes negative steps print as 0 and keeps the product small. For example, 83456 ms
    // prints as "  1:23.456".
    int64_t ms = steps * 1000 / kStepHz;  // floor: steps are never negative here
    char buf[48];
    std::snprintf(buf, sizeof buf, "%3d:%02d.%03d", static_cast<int>(ms / 60000), static_cast<int>(ms / 1000 % 60),
                  static_cast<int>(ms % 1000));
    return buf;
}

std::string results_text(const FinalResults& r, int64_t date) {
    std::string out;
    append(out, "Time=%.2f|Laps=%d|Track=%s|Date=%" PRId64 "\r\n", step_seconds(r.duration), r.laps, r.track.c_str(),
           date);
    append(out, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap", "Best Time");
    for (const ResultRow& row : r.rows) {
        if (!row.finished) continue;
        append(out, "%4s | %12s | %4d | %s | ", row.number.c_str(), row.bike.c_str(), row.laps,
               results_time(row.final_step - r.drop_step).c_str());
        // Riders without a best lap show a zero time rather than whatever best_time holds.
        append(out, "%4d | %s\r\n", row.best_lap, results_time(row.best_lap > 0 ? row.best_time : 0).c_str());
    }
    // A second block for each finished rider: its gate count, then each gate time counted from the
    // drop, one line per lap.
    for (const ResultRow& row : r.rows) {
        if (!row.finished) continue;
        append(out, "\r\n%d\r\n", row.gate_count);
        bool line_open = false;
        for (int k = 0; k < row.gate_count; ++k) {
            if (line_open) out += ' ';
            // A gate past the recorded times, or one with a negative time, prints as -1.
            Step s = static_cast<size_t>(k) < row.gate_times.size() ? row.gate_times[static_cast<size_t>(k)] : -1;
            if (s < 0)
                append(out, "%8d", -1);
            else
                append(out, "%8.3f", step_seconds(s - r.drop_step));
            line_open = true;
            if (ends_lap(k, r.first_lap, r.normal_lap)) {
                out += "\r\n";
                line_open = false;
            }
        }
        if (line_open) out += "\r\n";  // a lap cut short still ends its line
    }
    return out;
}

bool results_write(Resources& res, const FinalResults& results, int64_t date) {
    // Nothing is written, and false is returned, unless the first row finished.
    if (results.rows.empty() || !results.rows[0].finished) return false;
    std::string text = results_text(results, date);
    return file_write_atomic(res, "@results.txt", text.data(), text.size());
}

std::string results_table(const FinalResults& r) {
    std::string out;
    size_t laps = 0;
    // Columns as wide as their longest entry, so a long bike name does not push the rest
    // out of line.
    int name_w = 16, bike_w = 14, robot_w = 23;
    for (const ResultRow& row : r.rows) {
        // The lap columns follow the rider with the most lap times; shorter rows just end early.
        laps = std::max(laps, row.lap_times.size());
        name_w = std::max(name_w, int(row.name.size()));
        bike_w = std::max(bike_w, int(row.bike.size()));
        robot_w = std::max(robot_w, int(row.robot.size()));
    }
    append(out, "%3s  %4s  %-*s %-*s %-*s %4s  %-13s %-10s %-10s", "Pos", "No.", name_w, "Name", bike_w, "Bike", robot_w,
           "Robot", "Laps", "Best lap", "Total", "Penalty");
    for (size_t j = 0; j < laps; ++j) append(out, " %-10s", ("Lap " + std::to_string(j + 1)).c_str());
    out += '\n';
    int place = 0;
    for (const ResultRow& row : r.rows) {
        ++place;
        // For example, best lap 3 shows as "3" followed by its time, and a rider without a best
        // lap shows "-".
        std::string best = row.best_lap > 0 ? std::to_string(row.best_lap) + " " + results_time(row.best_time) : "-";
        std::string total = row.finished ? results_time(row.final_step - r.drop_step) : "DNF";
        append(out, "%3d  %4s  %-*s %-*s %-*s %4d  %-13s %-10s %-10s", place, row.number.c_str(), name_w,
               row.name.c_str(), bike_w, row.bike.c_str(), robot_w, row.robot.empty() ? "-" : row.robot.c_str(), row.laps,
               best.c_str(), total.c_str(), results_time(row.penalty).c_str());
        for (Step t : row.lap_times) append(out, " %-10s", t > 0 ? results_time(t).c_str() : "-");
        out += '\n';
    }
    // With no rows, the header still prints, followed by this line.
    if (r.rows.empty()) out += "(no riders)\n";
    return out;
}

bool results_read_file(Resources& res, const std::string& name, std::string& out, std::string* why) {
    out.clear();
    DvFile* f = file_open(res, name.c_str(), "rb");
    if (!f) {
        if (why) *why = "can't open '" + name + "'";
        return false;
    }
    char buf[4096];
    // Reads 4096-byte chunks until a read yields no bytes. The size test comes before the append,
    // so `out` never grows past kSeriesMaxFile; when that test fails, `out` keeps the part read so
    // far.
    for (size_t n; (n = file_read(buf, sizeof buf, f)) > 0;) {
        if (out.size() + n > kSeriesMaxFile) {
            file_close(f);
            if (why) *why = "'" + name + "' is longer than " + std::to_string(kSeriesMaxFile) + " bytes";
            return false;
        }
        out.append(buf, n);
    }
    file_close(f);
    return true;
}

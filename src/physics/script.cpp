/*
 * Reads a control script into time-ordered control lines, answers which controls hold at a given
 * time, and writes per-step telemetry as CSV. control_script_load reads the whole file and hands
 * the text to control_script_parse, which appends each valid line and resets the cursor that
 * control_script_at moves forward. Telemetry rows go to path + ".tmp". A write error sets failed,
 * and telemetry_close moves the file onto the final path only when nothing failed.
 */
#include "physics/script.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

// Parses one number at p; false when there is none or it is not finite.
bool take_number(const char*& p, const char* end, double& out) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
    if (p >= end) return false;
    char buf[64];
    size_t k = 0;
    while (p < end && k + 1 < sizeof buf && *p != ' ' && *p != '\t' && *p != '\r') buf[k++] = *p++;
    if (p < end && *p != ' ' && *p != '\t' && *p != '\r') return false;  // absurdly long token
    buf[k] = 0;
    if (std::memchr(buf, 0, k)) return false;  // a NUL byte inside the token
    char* stop = nullptr;
    errno = 0;
    double v = std::strtod(buf, &stop);
    // Refuses an empty token, trailing characters such as "1.5x", overflow or underflow (ERANGE),
    // and the "inf" and "nan" that strtod accepts.
    if (stop == buf || *stop != 0 || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

int control_script_parse(ControlScript& script, const char* text, size_t n) {
    int skipped = 0;
    const char* p = text;
    const char* end = text + n;
    int line_no = 0;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        // The last line may have no newline; it then runs to the end of the text.
        if (!eol) eol = end;
        ++line_no;
        const char* q = p;
        while (q < eol && (*q == ' ' || *q == '\t' || *q == '\r')) ++q;
        // Blank and '#' lines are ignored without counting as skipped, but line_no still advances,
        // so warnings name the line's real number in the file.
        if (q < eol && *q != '#') {
            double v[10];
            bool ok = true;
            for (int i = 0; i < 10 && ok; ++i) ok = take_number(q, eol, v[i]);
            while (ok && q < eol && (*q == ' ' || *q == '\t' || *q == '\r')) ++q;
            const char* why = nullptr;
            // Only the first failing reason is reported. Time is compared with the last accepted
            // line, so equal times pass and a skipped line never becomes the reference.
            if (!ok) {
                why = "needs ten numbers";
            } else if (q < eol) {
                why = "has extra text";
            } else if (v[0] < 0 || v[0] > 1e7) {
                why = "time out of range";
            } else if (!script.lines.empty() && v[0] < script.lines.back().time) {
                why = "time goes backwards";
            } else if (script.lines.size() >= kMaxControlLines) {
                why = "too many lines";
            }
            if (why) {
                ++skipped;
                // The log shows at most 20 warnings; the returned count includes every skipped
                // line.
                if (skipped <= 20) plat_log("controls warning: line %d skipped (%s)\n", line_no, why);
            } else {
                ControlLine cl;
                cl.time = v[0];
                float* f[9] = {&cl.controls.steer, &cl.controls.throttle,
                               &cl.controls.front_brake, &cl.controls.rear_brake,
                               &cl.controls.shift, &cl.controls.clutch, &cl.controls.sit,
                               &cl.controls.pivot, &cl.controls.lean};
                // Each control is clamped to ±1000 before narrowing to float, e.g. 5000 becomes
                // 1000.
                for (int i = 0; i < 9; ++i) *f[i] = float(std::fmax(-1e3, std::fmin(1e3, v[i + 1])));
                script.lines.push_back(cl);
            }
        }
        p = eol < end ? eol + 1 : end;
    }
    // The lines may have changed, so lookups restart from the beginning.
    script.cursor = 0;
    return skipped;
}

bool control_script_load(ControlScript& script, const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        plat_log("Can't open '%.950s'\n", path);
        return false;
    }
    std::string text;
    char buf[65536];
    size_t got;
    bool too_big = false;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        // Past 64 MiB the rest is dropped, including the whole chunk that crosses the cap. The
        // text kept is still parsed and the load returns true.
        if (text.size() + got > (size_t(64) << 20)) {
            too_big = true;
            break;
        }
        text.append(buf, got);
    }
    bool err = std::ferror(f) != 0;
    std::fclose(f);
    if (err || too_big) {
        plat_log("controls warning: '%.950s' %s\n", path, err ? "could not be read" : "is too large");
        // A read error leaves the script untouched; a file that is too large is still loaded in
        // part.
        if (err) return false;
    }
    // Loading replaces the script. Otherwise parsing would append and check times against the old
    // last line.
    script.lines.clear();
    control_script_parse(script, text.data(), text.size());
    return true;
}

BikeControls control_script_at(ControlScript& script, double seconds) {
    const auto& lines = script.lines;
    if (script.cursor > lines.size() ||
        (script.cursor > 0 && lines[script.cursor - 1].time > seconds))
        script.cursor = 0;
    while (script.cursor < lines.size() && lines[script.cursor].time <= seconds) ++script.cursor;
    if (script.cursor == 0) return BikeControls{};
    return lines[script.cursor - 1].controls;
}

bool telemetry_open(TelemetryWriter& w, const char* path) {
    size_t n = std::strlen(path);
    // The stored path keeps its terminating NUL, so path.data() serves as a C string.
    w.path.assign(path, path + n + 1);
    std::string tmp = std::string(path) + ".tmp";
    w.file = std::fopen(tmp.c_str(), "wb");
    w.failed = w.file == nullptr;
    if (!w.file) {
        plat_log("Can't open '%.950s'\n", tmp.c_str());
        return false;
    }
    // The column order must match the format in telemetry_write.
    if (std::fputs("step,time,x,y,z,speed_mph,engine_rpm,gear,clutch,throttle,fork_travel,"
                   "shock_travel,front_slip,rear_slip,front_force,rear_force,crashed\n",
                   w.file) < 0)
        w.failed = true;
    return !w.failed;
}

void telemetry_write(TelemetryWriter& w, const TelemetryRow& r) {
    // After the first failure, later rows are dropped silently; close then reports it.
    if (!w.file || w.failed) return;
    if (std::fprintf(w.file,
                     "%ld,%.4f,%.4f,%.4f,%.4f,%.3f,%.0f,%d,%.3f,%.3f,%.4f,%.4f,%.3f,%.3f,%.1f,%.1f,"
                     "%d\n",
                     r.step, r.time, r.position[0], r.position[1], r.position[2], r.speed_mph,
                     r.engine_rpm, r.gear, r.clutch, r.throttle, r.front_travel, r.rear_travel,
                     r.front_slip, r.rear_slip, r.front_force, r.rear_force, r.crashed) < 0)
        w.failed = true;
}

bool telemetry_close(TelemetryWriter& w) {
    if (!w.file) return false;
    bool ok = !w.failed;
    if (std::fflush(w.file) != 0) ok = false;
    // The data is synced before the rename, so the final name only ever points to complete
    // contents.
    if (ok && fsync(fileno(w.file)) != 0) ok = false;
    if (std::fclose(w.file) != 0) ok = false;
    w.file = nullptr;
    std::string tmp = std::string(w.path.data()) + ".tmp";
    // On any failure the temporary file is removed and whatever already sits at the final path
    // stays unchanged.
    if (ok && std::rename(tmp.c_str(), w.path.data()) != 0) ok = false;
    if (!ok) {
        plat_log("Can't write '%.950s'\n", w.path.data());
        std::remove(tmp.c_str());
    }
    return ok;
}

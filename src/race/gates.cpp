// Timing gates: the file, the sequence of positions, laps, standings, race length,
// penalties and the start.
#include "race/gates.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "race/race.h"
#include "resources/resources.h"

// rt.riders is indexed by rider slot, so the two counts must match.
static_assert(kTimingRiders == kRiderSlots, "one timing record per rider slot");

namespace {

void say(const TimingLoadSink& sink, const char* text) {
    // A sink without a log function makes loading silent.
    if (sink.log) sink.log(sink.user, text);
}

template <typename... Args>
void sayf(const TimingLoadSink& sink, const char* fmt, Args... args) {
    char text[256];
    // snprintf cuts any message longer than 255 characters, which is why the names in the formats
    // are bounded with %.60s.
    std::snprintf(text, sizeof text, fmt, args...);
    say(sink, text);
}

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A gate's model, texture or shape name as read: "null" is none; only data-folder
// names ("@..." that stay inside the folders: no absolute name, no ".." folder) are
// taken, so a file cannot point the program at any other path; anything else keeps
// the default.
void take_name(char* dst, const char* src, const char* what, int gate, const TimingLoadSink& sink) {
    // The word "null" clears the name, which is how a file asks for no model, texture or shape.
    if (std::strcmp(src, "null") == 0) {
        dst[0] = 0;
        return;
    }
    size_t n = std::strlen(src);
    // The name needs an '@', at least one character after it and a length within
    // kMaxGateNameLength, which bounds the memcpy below.
    bool ok = n >= 2 && n <= static_cast<size_t>(kMaxGateNameLength) && src[0] == '@' &&
              file_name_stays_inside(src + 1);
    if (!ok) {
        sayf(sink, "timing_gates: starting gate %d: %s name '%.60s' is not a data file name; the default is kept",
             gate, what, src);
        return;
    }
    // The copy includes the terminator, so dst is always a whole string.
    std::memcpy(dst, src, n + 1);
}

// Skips white space; the next character without taking it (-1 at the end).
int peek(DvFile* f) {
    for (;;) {
        int c = file_getc(f);
        if (c < 0) return c;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
        file_ungetc(f, c);
        return c;
    }
}

// Reads words until `word`; false at the end of the input.
bool find_word(DvFile* f, const char* word) {
    char buf[1024];
    // Reads whitespace-separated words of up to 1023 characters and stops on the first exact
    // match, so the word after it is the next one read.
    while (file_scanf(f, " %1023s", buf) == 1)
        if (std::strcmp(buf, word) == 0) return true;
    return false;
}

// The rest of the line into `line` (at most its size - 1 characters; the rest of a
// longer line is dropped, never read as another gate).
void read_line(DvFile* f, char* line, int size) {
    // An end of input gives an empty line, which the sscanf of the caller does not match.
    if (!file_gets(line, size, f)) {
        line[0] = 0;
        return;
    }
    // No newline in the buffer means the line did not fit, or the input ended; the rest is read to
    // the newline and discarded.
    if (std::strchr(line, '\n') == nullptr)
        for (int c = file_getc(f); c >= 0 && c != '\n'; c = file_getc(f)) {
        }
}

// One gate per line, read as a line: its names are optional, and read as words across
// lines a gate without them would take the next gate's "[" and numbers for names. A
// line that does not start with "[" is left for the checkpoint reader; one that starts
// with "[" but holds fewer than four numbers ends the section; the 160th gate, names
// and all, ends it too, and reading goes on by words up to "checkpoints:".
void read_starting_gates(TimingGates& tg, DvFile* f, const TimingLoadSink& sink) {
    while (tg.gate_count < kMaxStartingGates) {
        // A line starting with anything else is left unread for the checkpoint section.
        if (peek(f) != '[') return;
        char line[4 * 1024 + 128];
        read_line(f, line, sizeof line);
        float p[3], a;
        int names_at = 0;
        // %n does not count as a conversion, so 4 means position and angle were read, and names_at
        // is where the names begin.
        if (std::sscanf(line, " [ %f %f %f ] %f%n", &p[0], &p[1], &p[2], &a, &names_at) != 4) return;
        const int index = tg.gate_count;
        // A gate with a non-finite number is left out. Its line is already consumed and gate_count
        // does not move, so the next gate takes its index.
        if (!finite3(p) || !std::isfinite(a)) {
            sayf(sink, "timing_gates: starting gate %d is not a number; it is left out", index);
            continue;
        }
        StartingGate& g = tg.gates[index];
        g = StartingGate{};
        for (int i = 0; i < 3; ++i) g.position[i] = p[i];
        // The angle is reduced to the range -π to π: 7 becomes 7 - 2π, about 0.717.
        g.angle = std::remainder(static_cast<double>(a), 2 * kPi);
        // Names as a scanf of three words takes them: in order, those given are kept.
        char names[3][1024];
        // sscanf returns EOF (negative) when nothing follows the angle, so the loop below takes no
        // name and no message is given.
        const int got = std::sscanf(line + names_at, "%1023s %1023s %1023s", names[0], names[1], names[2]);
        char* fields[3] = {g.model, g.texture, g.shape};
        const char* what[3] = {"model", "texture", "shape"};
        // Names are taken in the order model, texture, shape. A refused name keeps the default set
        // by StartingGate{}.
        for (int i = 0; i < got; ++i) take_name(fields[i], names[i], what[i], index, sink);
        if (got == 1 || got == 2)
            sayf(sink, "timing_gates: starting gate %d names only %d of model, texture and shape; defaults for the rest",
                 index, got);
        // Gates at bitwise equal positions are reported but still kept.
        for (int j = 0; j < index; ++j)
            if (std::memcmp(tg.gates[j].position, g.position, sizeof g.position) == 0)
                sayf(sink, "timing_gates: starting gates %d and %d stand at the same place", j, index);
        ++tg.gate_count;
    }
    // The 161st gate line is only reported; find_word then skips it word by word.
    if (peek(f) == '[') say(sink, "timing_gates: more than 160 starting gates; the rest are ignored");
}

// Reads the integers of one lap list; the ones past the table are skipped with a word.
int read_lap_list(DvFile* f, int* out, const char* name, const TimingLoadSink& sink) {
    int n = 0;
    long long v;
    bool told = false;
    // Reading stops at the first word that is not an integer, normally the next section's name.
    while (file_scanf(f, " %lld", &v) == 1) {
        if (n == kMaxLapEntries) {
            if (!told) sayf(sink, "timing_gates: \"%s\" has more than 256 entries; the rest are ignored", name);
            told = true;
            continue;
        }
        // The mark and the index taken here, so a huge number cannot overflow an int: a
        // number past an int (past any integer, saturated as it is read) is large, never
        // wrapped into a small one, so it takes the mark and the last checkpoint.
        out[n++] = v < 0 ? -1 : static_cast<int>((v >= kPassThroughMark ? kPassThroughMark : 0) + v % kPassThroughMark);
    }
    return n;
}

// Step 5 of the format: marks and indices brought into range.
int normalise_entry(int v, int checkpoints, const char* list, int at, const TimingLoadSink& sink) {
    // Runs only after the checkpoint count is known, so an index can be checked against it.
    if (v < 0) {
        sayf(sink, "timing_gates: \"%s\" entry %d is negative; taken as 0", list, at);
        v = 0;
    }
    const int mark = v >= kPassThroughMark ? kPassThroughMark : 0;
    int i = v % kPassThroughMark;
    // An index beyond the last checkpoint is clamped. With 5 checkpoints, 9 becomes 4 and
    // kPassThroughMark + 9 becomes kPassThroughMark + 4.
    if (i > checkpoints - 1) {
        sayf(sink, "timing_gates: \"%s\" entry %d names checkpoint %d of %d; taken as the last", list, at, i,
             checkpoints);
        i = checkpoints - 1;
    }
    return mark + i;
}

// Counts the entries without the pass-through mark; a list with none of them can never close a
// lap.
int splits_of(const int* list, int n) {
    int s = 0;
    for (int i = 0; i < n; ++i) s += list[i] < kPassThroughMark;
    return s;
}

// The starting gates stay, so a track whose timing is refused still has its gates.
void drop_timing(TimingGates& tg) {
    tg.checkpoint_count = 0;
    tg.first_lap_count = tg.normal_lap_count = 0;
    tg.first_lap_splits = tg.normal_lap_splits = 0;
}

}  // namespace

bool timing_active(const TimingGates& tg) {
    // Every sequence function divides by normal_lap_count or indexes the lists, so they all check
    // this first.
    return tg.checkpoint_count > 0 && tg.first_lap_count > 0 && tg.normal_lap_count > 0 &&
           tg.first_lap_splits > 0 && tg.normal_lap_splits > 0;
}

void timing_gates_clear(TimingGates& tg) {
    tg.gate_count = 0;
    drop_timing(tg);
}

bool timing_gates_read(TimingGates& tg, DvFile* f, const TimingLoadSink& sink) {
    timing_gates_clear(tg);
    char word[1024];
    if (file_scanf(f, " %1023s", word) != 1) {
        say(sink, "timing_gates: the file is empty; the track has no timing");
        return false;
    }
    // The sections come in the order startinggate:, checkpoints:, firstlap:, normallap:, and only
    // checkpoints: and the two lap lists are required.
    if (std::strcmp(word, "startinggate:") == 0) {
        read_starting_gates(tg, f, sink);
        if (!find_word(f, "checkpoints:")) {
            say(sink, "timing_gates: no \"checkpoints:\"; the track has no timing");
            return false;
        }
    } else if (std::strcmp(word, "checkpoints:") != 0 && !find_word(f, "checkpoints:")) {
        say(sink, "timing_gates: no \"checkpoints:\"; the track has no timing");
        return false;
    }

    // Once set, bad stays set. Checkpoints are still read to the end of their section, so the lap
    // lists can be found, but the timing is then dropped.
    bool bad = false;
    for (;;) {
        float r, c[3], d[3];
        // Each checkpoint is a radius, a bracketed centre and a bracketed direction. The first
        // text that does not fit, normally "firstlap:", ends the section.
        if (file_scanf(f, " %f [ %f %f %f ] [ %f %f %f ]", &r, &c[0], &c[1], &c[2], &d[0], &d[1], &d[2]) != 7)
            break;
        const int i = tg.checkpoint_count;
        // Checkpoints past the table are read and discarded, with one message.
        if (i == kMaxCheckpoints) {
            if (!bad) say(sink, "timing_gates: more than 256 checkpoints; the track has no timing");
            bad = true;
            continue;
        }
        if (!std::isfinite(r) || !finite3(c) || !finite3(d)) {
            sayf(sink, "timing_gates: checkpoint %d is not a number; the track has no timing", i);
            bad = true;
        } else if (!(r > 0)) {
            sayf(sink, "timing_gates: checkpoint %d has no radius and can never be crossed; the track has no timing",
                 i);
            bad = true;
        } else if (d[0] == 0 && d[2] == 0) {
            sayf(sink, "timing_gates: checkpoint %d has no direction; it counts from either side", i);
        }
        // The checkpoint is stored even when bad so the count keeps matching the file; the whole
        // table is dropped at the end anyway.
        Checkpoint& cp = tg.checkpoints[i];
        cp = Checkpoint{};
        cp.radius = r;
        for (int k = 0; k < 3; ++k) {
            cp.centre[k] = c[k];
            cp.direction[k] = d[k];
        }
        // Duplicates are only reported while the section is still good.
        for (int j = 0; j < i && !bad; ++j) {
            const Checkpoint& o = tg.checkpoints[j];
            if (o.radius == cp.radius && std::memcmp(o.centre, cp.centre, sizeof cp.centre) == 0 &&
                std::memcmp(o.direction, cp.direction, sizeof cp.direction) == 0)
                sayf(sink, "timing_gates: checkpoints %d and %d are the same", j, i);
        }
        ++tg.checkpoint_count;
    }
    if (!find_word(f, "firstlap:")) {
        say(sink, "timing_gates: no \"firstlap:\"; the track has no timing");
        drop_timing(tg);
        return false;
    }
    tg.first_lap_count = read_lap_list(f, tg.first_lap, "firstlap:", sink);
    if (!find_word(f, "normallap:")) {
        say(sink, "timing_gates: no \"normallap:\"; the track has no timing");
        drop_timing(tg);
        return false;
    }
    tg.normal_lap_count = read_lap_list(f, tg.normal_lap, "normallap:", sink);
    // Faults are acted on only after both lap lists are read, so every problem in the file is
    // reported in one load.
    if (bad || tg.checkpoint_count == 0) {
        if (!bad) say(sink, "timing_gates: no checkpoints; the track has no timing");
        drop_timing(tg);
        return false;
    }
    for (int i = 0; i < tg.first_lap_count; ++i)
        tg.first_lap[i] = normalise_entry(tg.first_lap[i], tg.checkpoint_count, "firstlap:", i, sink);
    for (int i = 0; i < tg.normal_lap_count; ++i)
        tg.normal_lap[i] = normalise_entry(tg.normal_lap[i], tg.checkpoint_count, "normallap:", i, sink);
    tg.first_lap_splits = splits_of(tg.first_lap, tg.first_lap_count);
    tg.normal_lap_splits = splits_of(tg.normal_lap, tg.normal_lap_count);
    // A list can be non-empty yet have no split: every entry carries the pass-through mark, so no
    // position ever ends a lap.
    if (!timing_active(tg)) {
        say(sink, tg.first_lap_count == 0 || tg.normal_lap_count == 0
                      ? "timing_gates: a lap list is empty; the track has no timing"
                      : "timing_gates: a lap list has only pass-through checkpoints and never closes a lap; the "
                        "track has no timing");
        drop_timing(tg);
        return false;
    }
    // Only verbosity 1 or more prints the summary.
    if (sink.verbosity >= 1)
        sayf(sink, "Found %d timing gates, first lap has %d gates, normal lap has %d\n", tg.checkpoint_count,
             tg.first_lap_count, tg.normal_lap_count);
    return true;
}

bool timing_gates_load(TimingGates& tg, Resources& res, const char* folder, const TimingLoadSink& sink) {
    // The table is cleared first, so a file that cannot be opened leaves no timing.
    timing_gates_clear(tg);
    std::string name = std::string(folder) + "/timing_gates";
    DvFile* f = file_open(res, name.c_str(), "r");
    if (!f) {
        sayf(sink, "Can't open '%.200s'", name.c_str());
        return false;
    }
    bool ok = timing_gates_read(tg, f, sink);
    file_close(f);
    return ok;
}

bool timing_gates_save(const TimingGates& tg, Resources& res, const char* folder, const TimingLoadSink& sink) {
    std::string name = std::string(folder) + "/timing_gates";
    // Written through an atomic open and made visible only by file_commit, so a failed save leaves
    // any older file in place.
    DvFile* f = file_open_atomic(res, name.c_str(), "w");
    if (!f) {
        if (sink.message) sink.message(sink.user, "Can't open 'timing_gates'\n");
        return false;
    }
    if (tg.gate_count > 0) {
        file_printf(f, "startinggate:\n");
        for (int i = 0; i < tg.gate_count; ++i) {
            const StartingGate& g = tg.gates[i];
            file_printf(f, "[%f %f %f]", g.position[0], g.position[1], g.position[2]);
            file_printf(f, " %f", g.angle);
            // A default-built gate gives the names to compare against. Names are left out when all
            // three match the defaults; otherwise all three are written, empty ones as "null",
            // which the reader turns back into an empty name.
            const StartingGate d;
            if (std::strcmp(g.model, d.model) == 0 && std::strcmp(g.texture, d.texture) == 0 &&
                std::strcmp(g.shape, d.shape) == 0)
                file_printf(f, "\n");
            else
                file_printf(f, " %s %s %s\n", g.model[0] ? g.model : "null", g.texture[0] ? g.texture : "null",
                            g.shape[0] ? g.shape : "null");
        }
    }
    if (tg.checkpoint_count > 0) {
        file_printf(f, "checkpoints:\n");
        for (int i = 0; i < tg.checkpoint_count; ++i) {
            const Checkpoint& c = tg.checkpoints[i];
            file_printf(f, "%f ", c.radius);
            file_printf(f, "[%f %f %f]", c.centre[0], c.centre[1], c.centre[2]);
            file_printf(f, " ");
            file_printf(f, "[%f %f %f]", c.direction[0], c.direction[1], c.direction[2]);
            file_printf(f, "\n");
        }
    }
    if (tg.first_lap_count > 0) {
        file_printf(f, "firstlap:\n");
        // Entries are written as stored, marks included, so reading the file back gives the same
        // values.
        for (int i = 0; i < tg.first_lap_count; ++i) file_printf(f, "%d ", tg.first_lap[i]);
        file_printf(f, "\n");
    }
    if (tg.normal_lap_count > 0) {
        file_printf(f, "normallap:\n");
        for (int i = 0; i < tg.normal_lap_count; ++i) file_printf(f, "%d ", tg.normal_lap[i]);
        file_printf(f, "\n");
    }
    if (!file_commit(f)) {
        if (sink.message) sink.message(sink.user, "Can't open 'timing_gates'\n");
        return false;
    }
    return true;
}

void starting_gate_statue_pose(const StartingGate& g, double out[3], double* heading) {
    // The statue stands 3 units behind the gate along its heading. At angle 0 it is 3 units back
    // in z; at π/2 it is 3 back in x.
    out[0] = g.position[0] - 3 * std::sin(g.angle);
    out[1] = g.position[1];
    out[2] = g.position[2] - 3 * std::cos(g.angle);
    if (heading) *heading = g.angle;
}

// ---- The sequence --------------------------------------------------------------------

int timing_entry(const TimingGates& tg, int64_t k) {
    // Position k in the endless sequence: the first lap list once, then the normal lap list
    // repeated. With F = 4 and N = 3, k = 0 to 3 come from the first lap, k = 4 is normal[0], and
    // k = 9 is normal[2].
    const int64_t F = tg.first_lap_count;
    if (k < F) return tg.first_lap[k];
    return tg.normal_lap[(k - F) % tg.normal_lap_count];
}

// The remainder strips the pass-through mark, leaving the checkpoint index.
int timing_checkpoint_of(const TimingGates& tg, int64_t k) { return timing_entry(tg, k) % kPassThroughMark; }

bool timing_is_finish(const TimingGates& tg, int64_t k) {
    // Position k ends a lap when k + 1 - F is a multiple of N. With F = 4 and N = 3, that is k =
    // 3, 6, 9 and so on.
    const int64_t m = k + 1 - tg.first_lap_count;
    return m >= 0 && m % tg.normal_lap_count == 0;
}

int64_t timing_finish_position(const TimingGates& tg, int64_t lap) {
    // The last position of lap `lap`. With F = 4 and N = 3, lap 1 ends at 3 and lap 2 at 6,
    // matching timing_is_finish.
    return tg.first_lap_count - 1 + (lap - 1) * tg.normal_lap_count;
}

bool checkpoint_crossed(const Checkpoint& c, const double before[3], const double after[3]) {
    const double r2 = c.radius * c.radius;
    const double ax = after[0] - c.centre[0], az = after[2] - c.centre[2];
    const double along_after = ax * c.direction[0] + az * c.direction[2];
    // Ending inside the circle on the forward side of the line counts, even without a crossing
    // during this move.
    if (ax * ax + az * az <= r2 && along_after >= 0) return true;
    const double bx = before[0] - c.centre[0], bz = before[2] - c.centre[2];
    const double along_before = bx * c.direction[0] + bz * c.direction[2];
    // Otherwise the move must go from behind the line to on or past it.
    if (!(along_before < 0 && along_after >= 0)) return false;
    // Where the move meets the line.
    const double t = along_before / (along_before - along_after);
    const double px = bx + (ax - bx) * t, pz = bz + (az - bz) * t;
    return px * px + pz * pz <= r2;
}

namespace {

Step time_at(const RiderTiming& r, int64_t k) {
    // Positions outside the table count as untimed, like the -1 fill of positions skipped over.
    if (k < 0 || k >= static_cast<int64_t>(r.gate_times.size())) return -1;
    return r.gate_times[static_cast<size_t>(k)];
}

bool valid_slot(int slot) { return slot >= 0 && slot < kTimingRiders; }

void tell(const RaceTiming& rt, const char* text) {
    if (rt.message) rt.message(rt.user, text);
}

void record_time(RaceTiming& rt, RiderTiming& r, int64_t k, Step step) {
    if (k < 0) return;
    if (k >= kMaxGatePositions) {
        // The message is given only while told_table_full is still unset.
        if (!rt.told_table_full) tell(rt, "The gate times table is full (65536 positions per rider)");
        rt.told_table_full = true;
        return;
    }
    // Growing the table fills any skipped positions with -1, so a jump ahead leaves a hole of
    // untimed positions.
    if (static_cast<int64_t>(r.gate_times.size()) <= k) r.gate_times.resize(static_cast<size_t>(k) + 1, -1);
    r.gate_times[static_cast<size_t>(k)] = step;
}

}  // namespace

// ---- Per race ------------------------------------------------------------------------

void timing_reset(RaceTiming& rt, const TimingGates& tg, const TimingRaceDef& def, const bool* active, Step now) {
    rt.drop_step = def.drop_step;
    rt.race_duration = std::max<Step>(def.race_duration, 0);
    rt.extra_laps = std::max(def.extra_laps, 0);
    // In a lap race, extra_laps is the lap count and the marker falls halfway, rounded up: 3 laps
    // give 2. A timed race leaves both undecided for race_length.
    if (rt.race_duration == 0) {
        rt.race_laps = rt.extra_laps;
        rt.lap_marker = (rt.extra_laps + 1) / 2;
    } else {
        rt.race_laps = kUndecided;
        rt.lap_marker = kUndecided;
    }
    for (int s = 0; s < kTimingRiders; ++s) {
        RiderTiming& r = rt.riders[s];
        // A null list leaves every rider inactive.
        r.active = active ? active[s] : false;
        r.finished = false;
        r.cannot_finish = false;
        r.gate_count = 0;
        r.gate_times.clear();
    }
    rt.standings_count = rt.results_count = 0;
    rt.results_built = rt.results_ready = false;
    for (int i = 0; i < kMaxStartingGates; ++i) {
        // All gates start upright (angle 1) and still.
        rt.gate_angle[i] = 1;
        rt.gate_speed[i] = 0;
    }
    rt.false_start_penalty = 0;
    // The standings are built at once, so they list the active riders before any crossing.
    timing_standings_update(rt, tg, now);
}

GateCrossing timing_step_rider(RaceTiming& rt, const TimingGates& tg, int slot, const double before[3],
                               const double after[3], Step now) {
    GateCrossing out;
    if (!valid_slot(slot) || !timing_active(tg)) return out;
    RiderTiming& r = rt.riders[slot];
    if (r.finished) return out;
    const int g = r.gate_count;
    // Tries the positions g-3, g-2, g, g+1 and g+2 in that order, where g is the next expected
    // one. g-1, the position just timed, is never counted again. With g = 5 it tries 2, 3, 5, 6,
    // 7.
    static constexpr int kOffsets[5] = {-3, -2, 0, 1, 2};
    bool gap = false;
    int64_t accepted = -1;
    for (int off : kOffsets) {
        const int64_t k = static_cast<int64_t>(g) + off;
        if (k < 0) continue;
        const bool missing = time_at(r, k) < 0;
        // gap becomes true at the first untimed position tried. It stays true, so any later
        // earlier-position crossing fills a hole.
        if (missing) gap = true;
        const Checkpoint& c = tg.checkpoints[timing_checkpoint_of(tg, k)];
        if (checkpoint_crossed(c, before, after)) {
            // Crossing an earlier position counts only to fill a hole. Positions at or past g
            // count whenever crossed.
            if (k >= g || gap) {
                accepted = k;
                break;
            }
        } else if (missing && timing_is_finish(tg, k)) {
            break;
        }
    }
    if (accepted < 0) return out;
    // Positions past the table are passed on clamped, so that take_crossing gives the full-table
    // message.
    return timing_take_crossing(rt, tg, slot, int(std::min<int64_t>(accepted, kMaxGatePositions)), now);
}

GateCrossing timing_take_crossing(RaceTiming& rt, const TimingGates& tg, int slot, int accepted, Step now) {
    GateCrossing out;
    if (!valid_slot(slot) || !timing_active(tg) || accepted < 0) return out;
    RiderTiming& r = rt.riders[slot];
    if (r.finished) return out;
    if (accepted >= kMaxGatePositions) {
        record_time(rt, r, accepted, now);  // says the table is full
        return out;
    }
    record_time(rt, r, accepted, now);
    // gate_count follows the accepted position even when it is lower. Filling a hole at 3 while g
    // is 5 sets the count to 4.
    r.gate_count = static_cast<int>(accepted) + 1;
    out.position = static_cast<int>(accepted);
    out.pass_through = timing_entry(tg, accepted) >= kPassThroughMark;
    const int64_t done = r.gate_count - tg.first_lap_count;
    // The count closes a lap when count minus F is a multiple of N. With F = 4 and N = 3, counts
    // 4, 7, 10 and so on.
    if (done >= 0 && done % tg.normal_lap_count == 0) {
        out.lap_completed = true;
        // The leader's count comes from the standings as they were before this crossing.
        const int64_t leader = rt.standings_count > 0 ? rt.standings[0].gate_count : 0;
        const int64_t final_pos = rt.race_laps == 0 ? 0 : timing_finish_position(tg, rt.race_laps);
        // A rider finishes on closing a lap once the leader is already past the race's last finish
        // position, or once the rider's own laps reach race_laps.
        if (leader > final_pos || laps_completed(tg, r).laps >= rt.race_laps) r.finished = true;
        out.finished = r.finished;
        // The standings are rebuilt only on lap completions.
        timing_standings_update(rt, tg, now);
    }
    return out;
}

void timing_set_gate_time(RaceTiming& rt, int slot, int position, Step step) {
    if (!valid_slot(slot) || position < 0) return;
    // Stores a time without moving gate_count.
    record_time(rt, rt.riders[slot], position, step);
}

void timing_set_gate_count(RaceTiming& rt, int slot, int count) {
    if (!valid_slot(slot)) return;
    RiderTiming& r = rt.riders[slot];
    count = std::clamp(count, 0, kMaxGatePositions);
    // Lowering the count undoes a finish and drops the times past it; raising it keeps every
    // recorded time.
    if (count < r.gate_count) {
        r.finished = false;
        if (static_cast<int>(r.gate_times.size()) > count) r.gate_times.resize(static_cast<size_t>(count));
    }
    r.gate_count = count;
}

bool standing_before(const StandingEntry& a, const StandingEntry& b) {
    // More gates rank first, then the earlier step at the last gate, then the lower slot. Slots
    // differ, so no two entries tie.
    if (a.gate_count != b.gate_count) return a.gate_count > b.gate_count;
    if (a.step != b.step) return a.step < b.step;
    return a.slot < b.slot;
}

namespace {

// Insertion sort: a total order (slots differ), and nearly sorted from the last update.
void sort_entries(StandingEntry* e, int n) {
    for (int i = 1; i < n; ++i) {
        StandingEntry v = e[i];
        int j = i - 1;
        while (j >= 0 && standing_before(v, e[j])) {
            e[j + 1] = e[j];
            --j;
        }
        e[j + 1] = v;
    }
}

Step last_step(const RiderTiming& r) {
    Step s = time_at(r, static_cast<int64_t>(r.gate_count) - 1);
    // A rider with no timed last position ranks as if there at step 0.
    return s < 0 ? 0 : s;
}

// Step 2 of the timed race rule: decide the race length once the time is up.
void race_length(RaceTiming& rt, const TimingGates& tg, Step now) {
    if (rt.race_duration <= 0 || !timing_active(tg)) return;
    const int leader_laps = rt.standings_count > 0 ? laps_completed(tg, rt.riders[rt.standings[0].slot]).laps : 0;
    // In a timed race the marker is fixed once, at half the race time: the leader's laps plus one.
    if (rt.lap_marker == kUndecided && now >= rt.drop_step + rt.race_duration / 2) rt.lap_marker = leader_laps + 1;
    const Step limit = rt.drop_step + rt.race_duration;
    if (now < limit) return;
    // After the time limit, the earliest finish of each lap o is checked across the riders, from
    // about the leader's last lap onward.
    for (int64_t o = std::max<int64_t>(1, std::min<int64_t>(rt.race_laps, leader_laps - 1)); o <= leader_laps; ++o) {
        const int64_t fin = timing_finish_position(tg, o);
        Step earliest = -1;
        for (int i = 0; i < rt.standings_count; ++i) {
            Step s = time_at(rt.riders[rt.standings[i].slot], fin);
            if (s >= 0 && (earliest < 0 || s < earliest)) earliest = s;
        }
        // If no one has finished lap o yet, the decision waits for a later update.
        if (earliest < 0) break;
        // The first lap whose earliest finish comes at or after the limit caps the race at o +
        // extra_laps. A lap first finished before the limit raises it to at least o + extra_laps +
        // 1. The check runs again on each update after the limit.
        if (earliest >= limit) {
            rt.race_laps = std::min<int64_t>(rt.race_laps, o + rt.extra_laps);
            break;
        }
        rt.race_laps = std::max<int64_t>(rt.race_laps, o + rt.extra_laps + 1);
    }
}

void build_results(RaceTiming& rt, const TimingGates& tg) {
    rt.results_count = 0;
    for (int i = 0; i < rt.standings_count; ++i) {
        const int slot = rt.standings[i].slot;
        const RiderTiming& r = rt.riders[slot];
        StandingEntry e;
        e.slot = slot;
        e.gate_count = r.gate_count;
        // The cut penalty is paid in whole laps first. While it exceeds the best lap time, and
        // more than one normal lap would remain past the first lap, a lap comes off the count and
        // that lap time off the penalty. With a best lap of 600 steps and a penalty of 1500, two
        // laps come off and 300 steps remain.
        Step penalty = timing_cut_penalty(rt, tg, slot);
        const int best = best_lap(rt, tg, slot);
        if (best > 0) {
            const Step b = lap_time_steps(rt, tg, slot, best);
            while (b > 0 && penalty > b && e.gate_count - tg.normal_lap_count > tg.first_lap_count) {
                e.gate_count -= tg.normal_lap_count;
                penalty -= b;
            }
        }
        // The time at the (possibly removed-to) position the rider is ranked by.
        Step at = -1;
        // The latest timed position at or before the reduced count is used, skipping holes.
        for (int64_t k = static_cast<int64_t>(e.gate_count) - 1; k >= 0 && at < 0; --k) at = time_at(r, k);
        e.step = (at < 0 ? 0 : at) + penalty;
        e.penalty = penalty;
        rt.results[rt.results_count++] = e;
    }
    // Results are ordered by the same rule as the standings.
    sort_entries(rt.results, rt.results_count);
}

}  // namespace

bool timing_race_over(const RaceTiming& rt) {
    // With no active rider the race is never over.
    if (rt.standings_count == 0) return false;
    for (int i = 0; i < rt.standings_count; ++i) {
        const RiderTiming& r = rt.riders[rt.standings[i].slot];
        if (!r.finished && !r.cannot_finish) return false;
    }
    return true;
}

void timing_standings_update(RaceTiming& rt, const TimingGates& tg, Step now) {
    // The standings are rebuilt from scratch from the active riders on every call.
    rt.standings_count = 0;
    for (int s = 0; s < kTimingRiders; ++s) {
        const RiderTiming& r = rt.riders[s];
        if (!r.active) continue;
        StandingEntry& e = rt.standings[rt.standings_count++];
        e = StandingEntry{};
        e.slot = s;
        e.gate_count = r.gate_count;
        e.step = last_step(r);
    }
    sort_entries(rt.standings, rt.standings_count);
    race_length(rt, tg, now);
    // Results are built once per race; only timing_reset clears results_built.
    if (!rt.results_built && timing_active(tg) && timing_race_over(rt)) {
        build_results(rt, tg);
        rt.results_built = true;
        rt.results_ready = true;
    }
}

LapProgress laps_completed(const TimingGates& tg, const RiderTiming& r) {
    LapProgress p;
    if (!timing_active(tg)) return p;
    const int F = tg.first_lap_count, N = tg.normal_lap_count;
    // Before the first lap closes, laps is 0 and the position is the count itself.
    if (r.gate_count < F) {
        p.position_in_lap = r.gate_count;
        return p;
    }
    // With F = 4 and N = 3, a count of 4 gives 1 lap at position 0, and a count of 9 gives 2 laps
    // at position 2.
    p.laps = (r.gate_count - F) / N + 1;
    p.position_in_lap = (r.gate_count - F) % N;
    return p;
}

Step lap_time_steps(const RaceTiming& rt, const TimingGates& tg, int slot, int lap) {
    if (!valid_slot(slot) || lap < 1 || !timing_active(tg)) return 0;
    const RiderTiming& r = rt.riders[slot];
    if (laps_completed(tg, r).laps < lap) return 0;
    const Step end = time_at(r, timing_finish_position(tg, lap));
    // Lap 1 is timed from the gate drop; later laps from the previous finish. Any missing time
    // gives 0.
    const Step start = lap == 1 ? rt.drop_step : time_at(r, timing_finish_position(tg, lap - 1));
    if (end < 0 || start < 0) return 0;
    return end - start;
}

double lap_time(const RaceTiming& rt, const TimingGates& tg, int slot, int lap) {
    return step_seconds(lap_time_steps(rt, tg, slot, lap));
}

int best_lap(const RaceTiming& rt, const TimingGates& tg, int slot) {
    if (!valid_slot(slot)) return 0;
    const int laps = laps_completed(tg, rt.riders[slot]).laps;
    int best = 0;
    Step best_time = 0;
    // Lap 1 is excluded because it includes the start. Laps with no time are ignored, and on equal
    // times the earlier lap is kept.
    for (int j = 2; j <= laps; ++j) {
        const Step t = lap_time_steps(rt, tg, slot, j);
        if (t != 0 && (best == 0 || t < best_time)) {
            best = j;
            best_time = t;
        }
    }
    return best;
}

double timing_average_section(const RaceTiming& rt, const TimingGates& tg, int64_t a, int64_t b) {
    // When no rider has the section timed, the result is 60 seconds' worth of steps.
    const double none = 60.0 * kStepHz;
    if (!timing_active(tg) || b < 0 || b < a) return none;
    const int64_t F = tg.first_lap_count, N = tg.normal_lap_count;
    double sum = 0;
    int riders = 0;
    // A section fully timed from a to b; -1 when not.
    auto section = [](const RiderTiming& r, int64_t from, int64_t to) -> Step {
        for (int64_t k = std::max<int64_t>(from, 0); k <= to; ++k)
            if (time_at(r, k) < 0) return -1;
        const Step s = (from < 0 ? 0 : time_at(r, from));
        const Step t = time_at(r, to) - s;
        return t < 0 ? -1 : t;
    };
    for (int s = 0; s < kTimingRiders; ++s) {
        const RiderTiming& r = rt.riders[s];
        // With watch_only set, only remote riders count.
        if (!r.active || (rt.watch_only && !r.remote)) continue;
        // A section that starts in the first lap is run only once per rider.
        if (a < F) {
            const Step t = section(r, a, b);
            if (t >= 0) {
                sum += static_cast<double>(t);
                ++riders;
            }
            continue;
        }
        // Later sections repeat every N positions, so a0 is the same place in the first normal
        // lap. With F = 4, N = 3 and a = 10, a0 is 4 + 6 % 3 = 4.
        const int64_t a0 = F + (a - F) % N, len = b - a;
        double lap_sum = 0;
        int laps = 0;
        // Each rider's passes are averaged first, then the mean is taken over riders. Only windows
        // that end inside the rider's table are tried.
        for (int64_t from = a0; from + len < static_cast<int64_t>(r.gate_times.size()); from += N) {
            const Step t = section(r, from, from + len);
            if (t >= 0) {
                lap_sum += static_cast<double>(t);
                ++laps;
            }
        }
        if (laps > 0) {
            sum += lap_sum / laps;
            ++riders;
        }
    }
    return riders > 0 ? sum / riders : none;
}

Step timing_cut_penalty(const RaceTiming& rt, const TimingGates& tg, int slot) {
    if (!valid_slot(slot) || !timing_active(tg)) return 0;
    const RiderTiming& r = rt.riders[slot];
    const int64_t n = std::min<int64_t>(r.gate_count, static_cast<int64_t>(r.gate_times.size()));
    double penalty = 0;
    int64_t run = 0;
    for (int64_t u = 0; u < n; ++u) {
        const Step su = time_at(r, u);
        // Counts a run of untimed positions; only a run closed by a timed position is judged, so a
        // trailing run costs nothing.
        if (su < 0) {
            ++run;
            continue;
        }
        if (run > 0) {
            // p is the last timed position before the run, or -1 when the run starts at 0, in
            // which case time is counted from step 0.
            const int64_t p = u - run - 1;
            const Step tp = p >= 0 ? time_at(r, p) : 0;
            const double expected = timing_average_section(rt, tg, p, u) + kStepHz;
            const double took = static_cast<double>(su - (tp < 0 ? 0 : tp));
            // The rider is charged what they saved against the average plus one second. If the
            // average is 300 steps and they took 200, that adds 100 + kStepHz steps.
            if (took < expected) penalty += expected - took;
        }
        run = 0;
    }
    return static_cast<Step>(std::llround(penalty));
}

bool timing_off_course(const RaceTiming& rt, int slot, int k, Step now) {
    if (!valid_slot(slot) || k < 1) return false;
    const RiderTiming& r = rt.riders[slot];
    Step b = -1;
    // b is the latest time among the three positions before k, else the gate drop. c is the first
    // time at or after k, else now.
    for (int64_t p = k - 1; p >= std::max(k - 3, 0) && b < 0; --p) b = time_at(r, p);
    if (b < 0) b = rt.drop_step;
    Step c = -1;
    for (int64_t p = k; p < static_cast<int64_t>(r.gate_times.size()) && c < 0; ++p) c = time_at(r, p);
    if (c < 0) c = now;
    for (int i = 0; i < rt.standings_count; ++i) {
        const RiderTiming& o = rt.riders[rt.standings[i].slot];
        // Standings are sorted by count, so the first rider not yet past k means no one ahead has
        // timed the section.
        if (o.gate_count <= k) return false;
        const Step s1 = time_at(o, k - 1), s2 = time_at(o, k);
        if (s1 < 0 || s2 < 0) continue;
        const double S = step_seconds(s2 - s1);
        // The first rider ahead with both times decides: off course when this rider has spent at
        // least scale × their section time + bias seconds.
        return step_seconds(c - b) >= S * rt.off_course_scale + rt.off_course_bias;
    }
    return false;
}

// ---- The start -------------------------------------------------------------------------

void timing_move_starting_gates(RaceTiming& rt, int gate_count, const bool* touched, Step now) {
    gate_count = std::clamp(gate_count, 0, kMaxStartingGates);
    // Whether gates are solid is asked once, for all gates in this step.
    const bool contact = starting_gates_solid(rt, now);
    for (int i = 0; i < gate_count; ++i) {
        if (now < rt.drop_step) {
            rt.gate_angle[i] = 1;
            rt.gate_speed[i] = 0;
            continue;
        }
        // A solid gate that a rider touches stops and stays at its angle.
        if (contact && touched && touched[i]) {
            rt.gate_speed[i] = 0;
            continue;
        }
        if (rt.gate_angle[i] <= 0) continue;
        // Otherwise the gate falls like a body under gravity, with its speed capped at 8, from
        // angle 1 (upright) down to 0, where it stays.
        rt.gate_speed[i] = std::min(rt.gate_speed[i] + kGravity * kDt, 8.0);
        rt.gate_angle[i] = std::max(rt.gate_angle[i] - rt.gate_speed[i] * kDt, 0.0);
    }
}

StartHold timing_false_start(RaceTiming& rt, const double position[3], const double start[3], Step now) {
    // While a penalty runs, each call holds the rider and uses up one step of it.
    if (rt.false_start_penalty > 0) {
        --rt.false_start_penalty;
        return StartHold::held;
    }
    if (now >= rt.drop_step) return StartHold::free;
    const double dx = position[0] - start[0], dz = position[2] - start[2];
    // Moving 3 units or more from the start in x and z before the drop is a false start (9 is 3
    // squared).
    if (dx * dx + dz * dz >= 9) {
        // The penalty lasts until kFalseStartPenaltySteps past the drop. A false start 10 steps
        // early holds for kFalseStartPenaltySteps + 10 steps, this call's step included.
        rt.false_start_penalty = rt.drop_step + kFalseStartPenaltySteps - now;
        tell(rt, "15 second false start penalty");
        --rt.false_start_penalty;
        return StartHold::held;
    }
    return StartHold::seated;
}

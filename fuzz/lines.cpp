// Lines files: whatever the text, the table keeps its rows, a refused file leaves it
// empty, kept lines are finite with counters in range and unique ids, the plans name
// only lines of their rows, and what loaded saves and loads back with the same lines.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "data_folder.h"
#include "race/race.h"

namespace {

void quiet(void*, const char*) {}

// Three first-lap splits and two normal-lap splits: five rows.
std::unique_ptr<TimingGates> gates() {
    auto g = std::make_unique<TimingGates>();
    g->checkpoint_count = 3;
    for (int i = 0; i < 3; ++i) g->checkpoints[i].radius = 10;
    const int first[] = {0, 1, 2}, normal[] = {0, kPassThroughMark + 1, 2};
    for (int i = 0; i < 3; ++i) g->first_lap[i] = first[i], g->normal_lap[i] = normal[i];
    g->first_lap_count = g->normal_lap_count = 3;
    g->first_lap_splits = 3;
    g->normal_lap_splits = 2;
    return g;
}

int filled_in(const LineTable& t, int row) {
    int n = 0;
    for (int i = 0; i < kLineSlots; ++i) n += !lines_slot(t, row, i)->points.empty();
    return n;
}

int check(const LineTable& t) {
    if (lines_rows(t) != 5 || t.slots.size() != 5u * kLineSlots) std::abort();
    std::set<int> ids;
    int filled = 0;
    for (const LineSlot& s : t.slots) {
        if (s.points.empty()) continue;
        ++filled;
        if (s.points.size() > static_cast<size_t>(kLineMaxPoints)) std::abort();
        for (const LinePoint& p : s.points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || !std::isfinite(p.speed) ||
                !std::isfinite(p.lean))
                std::abort();
        if (s.runs < 0 || s.runs > 65535 || s.crashes < 0 || s.crashes > 65535) std::abort();
        if (s.sum_time_1 < 0 || s.sum_time_1 > 100000000 || s.sum_time_2 < 0 || s.sum_time_2 > 100000000) std::abort();
        if (s.recorded_time_1 < 0 || s.recorded_time_2 < 0 || s.best_time_1 < 0 || s.best_time_2 < 0) std::abort();
        if (s.line_id <= 0 || !ids.insert(s.line_id).second) std::abort();
    }
    for (int m = 0; m < kLinePlanModes; ++m) {
        if (t.plan[m].size() != 5u) std::abort();
        for (int r = 0; r < 5; ++r) {
            const int id = t.plan[m][static_cast<size_t>(r)];
            bool found = id == 0;
            for (int i = 0; i < kLineSlots && !found; ++i) found = lines_slot(t, r, i)->line_id == id;
            if (!found) std::abort();
        }
    }
    return filled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFolder folder("lines");
    static auto g = gates();
    mkdir((folder.data + "trk").c_str(), 0777);
    if (!fuzz_put_file(folder, "trk/lines_expert", data, size)) return 0;
    LinesSink sink;
    sink.message = quiet;
    sink.log = quiet;
    sink.verbosity = 1;
    LineTable t;
    lines_init(t, *g);
    const bool loaded = lines_load(t, folder.res, "trk", 2, sink);
    const int filled = check(t);
    if (!loaded) {
        if (filled != 0) std::abort();
        return 0;
    }
    // The saved copy goes to the home folder and is found before the data file.
    if (!lines_save(t, folder.res, "trk", 2)) std::abort();
    LineTable back;
    lines_init(back, *g);
    if (!lines_load(back, folder.res, "trk", 2, sink)) std::abort();
    check(back);
    for (int r = 0; r < 5; ++r) {
        const int kept = filled_in(t, r);
        // A crowded first-lap row may be thinned again on the second load.
        if (r < 3 && kept >= 44) continue;
        if (filled_in(back, r) != kept) std::abort();
        int k = 0;
        for (int i = 0; i < kLineSlots; ++i) {
            const LineSlot& a = *lines_slot(t, r, i);
            if (a.points.empty()) continue;
            const LineSlot& b = *lines_slot(back, r, k++);
            if (a.points.size() != b.points.size() || a.runs != b.runs || a.crashes != b.crashes ||
                a.sum_time_1 != b.sum_time_1 || a.sum_time_2 != b.sum_time_2 ||
                a.recorded_time_2 != b.recorded_time_2)
                std::abort();
        }
    }
    std::remove((std::string(home_folder(folder.res, 0)) + "trk/lines_expert").c_str());
    return 0;
}

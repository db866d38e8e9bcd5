// "timing_gates": whatever the text, the tables stay within their limits, every lap
// entry names a checkpoint that exists, the track is timed only with usable lists, and
// a rider ridden over the checkpoints never reads outside them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "data_folder.h"
#include "race/race.h"

namespace {
void quiet(void*, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFolder folder("timing_gates");
    static auto tg = std::make_unique<TimingGates>();
    static auto rt = std::make_unique<RaceTiming>();
    mkdir((folder.data + "trk").c_str(), 0777);
    if (!fuzz_put_file(folder, "trk/timing_gates", data, size)) return 0;
    TimingLoadSink sink;
    sink.log = quiet;
    sink.message = quiet;
    sink.verbosity = 1;
    const bool timed = timing_gates_load(*tg, folder.res, "@trk", sink);
    if (timed != timing_active(*tg)) std::abort();
    if (tg->gate_count < 0 || tg->gate_count > kMaxStartingGates) std::abort();
    if (tg->checkpoint_count < 0 || tg->checkpoint_count > kMaxCheckpoints) std::abort();
    for (int i = 0; i < tg->gate_count; ++i) {
        const StartingGate& g = tg->gates[i];
        if (!std::isfinite(g.angle) || std::fabs(g.angle) > kPi + 1e-9) std::abort();
        for (const char* n : {g.model, g.texture, g.shape})
            if (n[0] && (n[0] != '@' || fuzz_climbs_out(n))) std::abort();
    }
    if (!timed) return 0;
    for (int i = 0; i < tg->first_lap_count; ++i)
        if (tg->first_lap[i] % kPassThroughMark >= tg->checkpoint_count) std::abort();
    for (int i = 0; i < tg->normal_lap_count; ++i)
        if (tg->normal_lap[i] % kPassThroughMark >= tg->checkpoint_count) std::abort();
    // Ride one rider from checkpoint centre to checkpoint centre along the sequence.
    bool active[kTimingRiders] = {true};
    timing_reset(*rt, *tg, TimingRaceDef{}, active, 0);
    double before[3] = {0, 0, 0};
    for (Step now = 0; now < 64; ++now) {
        const Checkpoint& c = tg->checkpoints[timing_checkpoint_of(*tg, rt->riders[0].gate_count)];
        double after[3] = {c.centre[0] + c.direction[0] * 1e-3, c.centre[1], c.centre[2] + c.direction[2] * 1e-3};
        timing_step_rider(*rt, *tg, 0, before, after, now);
        std::memcpy(before, after, sizeof before);
    }
    (void)best_lap(*rt, *tg, 0);
    (void)timing_off_course(*rt, 0, 1, 64);
    (void)timing_cut_penalty(*rt, *tg, 0);
    return 0;
}

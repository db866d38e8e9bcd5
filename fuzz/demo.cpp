// Demo files: whatever the bytes, a demo is refused with a reason or its header comes
// out within its limits, its records are of the types handed out and within their
// lengths, walking back along the chain gives the same records reversed, a seek lands
// at or before the wanted step, and the header writes back as it reads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "data_folder.h"
#include "race/race.h"

namespace {

struct Seen {
    int type;
    Step step;
    size_t size;
    bool operator==(const Seen&) const = default;
};

void check_header(const DemoHeader& h) {
    if (h.version != 5 && h.version != 6) std::abort();
    if (h.riders.size() > static_cast<size_t>(kDemoMaxRiders)) std::abort();
    if (h.laps < 0 || h.laps > kDemoMaxLaps || h.duration < 0 || h.drop_step < 0) std::abort();
    if (!demo_track_name(h.track)) std::abort();
    for (const RiderInfo& r : h.riders) {
        if (r.number.size() > 3 || r.bike.find('/') != std::string::npos) std::abort();
        for (const std::string* t : {&r.rider_texture, &r.bike_texture, &r.wheel_texture, &r.head_texture})
            if (!t->empty() && ((*t)[0] != '@' || fuzz_climbs_out(*t))) std::abort();
    }
}

// Names the writer keeps whole come back the same.
void check_written_header(Resources& res, const DemoHeader& h) {
    for (const RiderInfo& r : h.riders)
        for (const std::string* t : {&r.bike, &r.rider_texture, &r.bike_texture, &r.wheel_texture, &r.head_texture})
            if (t->size() > 200) return;
    DemoWriter w;
    if (!demo_writer_open(w, res, "@demos/again.dvdemo", h)) std::abort();
    if (!demo_writer_close(w, res)) std::abort();
    DemoReader r;
    DemoHeader back;
    std::string error;
    if (!demo_reader_open(r, res, "@demos/again.dvdemo", &back, &error)) std::abort();
    demo_reader_close(r);
    if (back.track != h.track || back.riders.size() != h.riders.size() || back.laps != h.laps ||
        back.duration != h.duration || back.drop_step != h.drop_step)
        std::abort();
    for (size_t i = 0; i < h.riders.size(); ++i) {
        const RiderInfo& a = h.riders[i];
        const RiderInfo& b = back.riders[i];
        if (a.bike != b.bike || a.rider_texture != b.rider_texture || a.head_texture != b.head_texture ||
            a.number != b.number || (h.version == 6 && a.name != b.name))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFolder folder("demo");
    Resources& res = folder.res;
    if (!file_write_atomic(res, "@demos/fuzz.dvdemo", data, size)) return 0;
    DemoReader r;
    DemoHeader h;
    std::string error;
    if (!demo_reader_open(r, res, "@demos/fuzz.dvdemo", &h, &error)) {
        if (error.empty() || r.file) std::abort();
        return 0;
    }
    check_header(h);

    std::vector<Seen> forward;
    std::vector<DemoStateEntry> states;
    DemoRecord rec;
    DemoRead ended;
    while ((ended = demo_read_next(r, &rec)) == DemoRead::record) {
        if (rec.type != kDemoStates && rec.type != kDemoMessage && rec.type != kDemoCommand &&
            rec.type != kDemoTerrain && rec.type != kDemoCrossing && rec.type != kDemoStroke &&
            rec.type != kDemoRutReference)
            std::abort();
        if (rec.size > kDemoMaxPayload || (rec.type == kDemoStates && rec.size % kDemoStateBytes != 0)) std::abort();
        if (!forward.empty() && rec.step < forward.back().step) std::abort();
        demo_record_states(rec, r.riders, states);
        for (const DemoStateEntry& e : states)
            if (e.index < 0 || e.index >= r.riders) std::abort();
        forward.push_back({rec.type, rec.step, rec.size});
    }
    if (ended == DemoRead::error && r.error.empty()) std::abort();

    std::vector<Seen> backward;
    while (demo_read_prev(r, &rec) == DemoRead::record) backward.push_back({rec.type, rec.step, rec.size});
    if (backward.size() != forward.size()) std::abort();
    for (size_t i = 0; i < forward.size(); ++i)
        if (!(backward[forward.size() - 1 - i] == forward[i])) std::abort();

    // Seeks to the steps of a few records read: the next record is the last one at
    // that step.
    if (!forward.empty()) {
        for (size_t k : {forward.size() / 2, forward.size() - 1, size_t{0}}) {
            Step c = forward[k].step + (h.version == 6 ? kDemoSeekLead : 0);
            if (!demo_reader_seek_before(r, c)) std::abort();
            if (demo_read_next(r, &rec) != DemoRead::record) std::abort();
            if (rec.step != forward[k].step) std::abort();
        }
    }
    demo_reader_close(r);
    check_written_header(res, h);
    return 0;
}

// Engine sound definitions and sound tables: whatever the text, a table is refused or
// comes out within its limits, and a voice made from it plays within its recordings and
// hands the mixer only bounded values.
// The input is both a ".braap" definition (which may name tables) and a table file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "data_folder.h"
#include "sound/sound.h"

namespace {

void check_table(const SoundTable& t) {
    if (t.rows < 1 || t.columns < 1 || t.cells.size() != size_t(t.rows) * size_t(t.columns)) std::abort();
    for (const SoundCell& c : t.cells) {
        if (!c.samples || c.sample_count < 1 || c.cycles < 1 || c.cycles > c.sample_count) std::abort();
        for (int e : c.remap)
            if (e < 0 || e >= c.cycles) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFolder folder("sound");
    static bool seeded = false;
    if (!seeded) {
        // A recording for the tables to name: 64 samples of a ramp.
        uint8_t raw[128];
        for (int i = 0; i < 64; ++i) {
            raw[2 * i] = 0;
            raw[2 * i + 1] = uint8_t(i * 4 - 128);
        }
        fuzz_put_file(folder, "s.raw", raw, sizeof raw);
        seeded = true;
    }
    fuzz_put_file(folder, "t.table", data, size);
    fuzz_put_file(folder, "v.braap", data, size);
    SoundLibrary lib;
    if (const SoundTable* t = sound_table_parse(lib, folder.res, "t.table", reinterpret_cast<const char*>(data), size))
        check_table(*t);
    EngineVoice* v = engine_voice_create(lib, folder.res, nullptr, "450f", "@v.png");
    check_table(*v->params.table);
    if (v->params.bias_count < 1 || v->params.bias_count > kTuneValues || v->params.scale_count < 1 ||
        v->params.scale_count > kTuneValues)
        std::abort();
    Listener ear;
    const double speeds[] = {0, 900, 4000, 12000, 30000};
    for (int frame = 0; frame < 5; ++frame) {
        EngineInputs in;
        in.rpm = speeds[frame];
        in.torque = frame - 2;
        in.throttle = frame / 4.0;
        v->write_position = (kVoiceLead - 2000 + kVoiceRing) % kVoiceRing;
        engine_voice_render(*v, in, ear, 1);
        if (v->volume < 0 || v->volume > 32767 || v->frequency < 100 || v->frequency > 1000000) std::abort();
        if (v->pan < -32768 || v->pan > 32767) std::abort();
    }
    // Whatever the definition, what the mixer is handed comes from a finite, bounded history.
    for (float s : v->history)
        if (!(s >= -16 && s <= 16)) std::abort();
    engine_voice_free(v);
    return 0;
}

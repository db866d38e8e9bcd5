// Engine sound costs: synthesis of one bike's voice (main thread, every frame, every
// bike) and the software mixer's block with 40 bikes playing (the audio thread).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "resources/resources.h"
#include "sound/sound.h"

int main() {
    setenv("DV_HOME", DRAVEK_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/tmp/dravek-bench-sound-home", 1);
    Resources res;
    SoundLibrary lib;
    constexpr int kBikes = 40;
    AudioDevice* device = plat_audio_open_readback(44100, 345);  // one race step
    EngineVoice* voices[kBikes];
    for (EngineVoice*& v : voices) v = engine_voice_create(lib, res, device, "450f", nullptr);
    Listener ear;

    // 10 s of sound at 60 frames a second, the engines sweeping up and down the revs.
    using clock = std::chrono::steady_clock;
    std::chrono::duration<double, std::micro> synth{0}, mix{0};
    long samples = 0;
    constexpr int kFrames = 600;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int block = 0; block < 2; ++block) {  // 2 x 345 frames: about 1/60 s of playing
            const auto t0 = clock::now();
            size_t bytes = 0;
            plat_audio_render(device, &bytes);
            mix += clock::now() - t0;
        }
        const auto t0 = clock::now();
        for (int b = 0; b < kBikes; ++b) {
            EngineInputs in;
            in.rpm = 2000 + (frame * 37 + b * 500) % 10000;
            in.torque = (frame / 30 + b) % 3 - 1;
            in.throttle = 1;
            in.position[0] = 10.0 * b;
            samples += engine_voice_render(*voices[b], in, ear, 1);
        }
        synth += clock::now() - t0;
    }
    std::printf("sound_voice_synthesis: %.1f million samples per second\n", samples / synth.count());
    std::printf("sound_voice_frame: %.1f us per bike per 1/60 s frame\n", synth.count() / kFrames / kBikes);
    std::printf("sound_mix_block_40_bikes: %.1f us per 1/128 s block\n", mix.count() / (2.0 * kFrames));
    for (EngineVoice* v : voices) engine_voice_free(v);
    plat_audio_close(device);
    return samples > 0 ? 0 : 1;
}

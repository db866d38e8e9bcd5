// Engine sound costs and delays: the synthesis of the bikes' voices (main thread, every
// frame, every bike) and the software mixer's blocks (the audio thread), with 40 bikes
// of every class playing; then the SDL output's buffer and how long a throttle change
// takes to be heard through it.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/platform.h"
#include "resources/resources.h"
#include "sound/sound.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

const char* const kClasses[] = {"50", "125", "250", "250f", "450f"};

// 10 s of sound from 40 bikes, the engines sweeping up and down the revs: synthesis at
// 60 frames a second, the mix in blocks of 1/100 s at the SDL output's 44100 Hz.
void cost_of_forty(Resources& res, SoundLibrary& lib) {
    constexpr int kBikes = 40, kSeconds = 10, kFps = 60, kBlocksPerSecond = 100;
    AudioDevice* device = plat_audio_open_readback(44100, 44100 / kBlocksPerSecond);
    EngineVoice* voices[kBikes];
    for (int b = 0; b < kBikes; ++b) voices[b] = engine_voice_create(lib, res, device, kClasses[b % 5], nullptr);
    Listener ear;
    Ms synth{0}, mix{0};
    long samples = 0;
    int blocks = 0;
    for (int frame = 0; frame < kSeconds * kFps; ++frame) {
        const auto t0 = Clock::now();
        for (int b = 0; b < kBikes; ++b) {
            EngineInputs in;
            in.rpm = 2000 + (frame * 37 + b * 500) % 10000;
            in.torque = (frame / 30 + b) % 3 - 1;
            in.throttle = 1;
            in.position[0] = 10.0 * b;
            samples += engine_voice_render(*voices[b], in, ear, 1);
        }
        const auto t1 = Clock::now();
        synth += t1 - t0;
        // The blocks that play during this frame.
        for (; blocks < (frame + 1) * kBlocksPerSecond / kFps; ++blocks) {
            size_t bytes = 0;
            plat_audio_render(device, &bytes);
        }
        mix += Clock::now() - t1;
    }
    const double share = (synth + mix).count() / (kSeconds * 1000.0) * 100;
    std::printf("sound_40_voices_one_second_share_of_core: %.2f %%\n", share);
    std::printf("sound_40_voices_synthesis_per_second: %.2f ms\n", synth.count() / kSeconds);
    std::printf("sound_40_voices_mix_per_second: %.2f ms\n", mix.count() / kSeconds);
    std::printf("sound_voice_synthesis: %.1f million samples per second\n", samples / (synth.count() * 1000));
    for (EngineVoice* v : voices) engine_voice_free(v);
    plat_audio_close(device);
}

// Whether the play `position` has come to ring index `target`: the voice writes less
// than half a ring ahead, so a position behind is less than half a ring behind.
bool reached(int target, int position) { return (position - target + kVoiceRing) % kVoiceRing < kVoiceRing / 2; }

// A 450f idling, then the throttle opened (or shut), the game's frames running at 60 a
// second in real time. Measured: from the frame whose render first saw the change to the
// moment SDL's audio thread has mixed the first firing made at the new speed (read from
// the channel's play position). Then the device still plays the buffer it mixed into,
// so a listener hears it that much later again.
void throttle_latency(Resources& res, SoundLibrary& lib) {
    if (!std::getenv("SDL_AUDIODRIVER")) setenv("SDL_AUDIODRIVER", "dummy", 1);
    Platform* platform = plat_open_sdl();
    AudioDevice* device = plat_audio_open(platform);
    if (!device) {
        std::printf("# no SDL audio output could be opened: no latency figures\n");
        plat_close(platform);
        return;
    }
    const int rate = plat_audio_rate(device);
    const double buffer_ms = 1000.0 * plat_audio_ahead_frames(device) / rate;
    EngineVoice* v = engine_voice_create(lib, res, device, "450f", nullptr);
    const auto frame = std::chrono::microseconds(1000000 / 60);
    auto run_frames = [&](const EngineInputs& in, double seconds) {
        for (int i = 0; i < int(seconds * 60); ++i) {
            engine_voice_render(*v, in, Listener{}, 1);
            std::this_thread::sleep_for(frame);
        }
    };
    EngineInputs idle, open;
    idle.rpm = 1500, idle.torque = -2, idle.throttle = 0;
    open.rpm = 9000, open.torque = 2.5, open.throttle = 1;
    run_frames(idle, 0.5);
    constexpr int kChanges = 8;
    Ms total{0};
    for (int change = 0; change < kChanges; ++change) {
        const EngineInputs& now = change % 2 ? idle : open;
        // The old speed holds until the firing under way ends; the new one starts there.
        const uint32_t step = uint32_t(std::lround(v->firing_frequency / kSoundRate * double(1u << 24)));
        const int to_firing = int(((1u << 24) - v->phase + step - 1) / step);
        const int target = (v->write_position + to_firing) % kVoiceRing;
        const auto t0 = Clock::now();
        engine_voice_render(*v, now, Listener{}, 1);
        auto next_frame = t0 + frame;
        while (!reached(target, plat_channel_position(v->channel))) {
            std::this_thread::sleep_for(std::chrono::microseconds(250));
            if (Clock::now() >= next_frame) {
                engine_voice_render(*v, now, Listener{}, 1);
                next_frame += frame;
            }
        }
        total += Clock::now() - t0;
        run_frames(now, 0.3);
    }
    const double mixed_ms = total.count() / kChanges;
    std::printf("# SDL audio driver %s, %d Hz\n", std::getenv("SDL_AUDIODRIVER"), rate);
    std::printf("sound_sdl_buffer: %d frames\n", plat_audio_ahead_frames(device));
    std::printf("sound_sdl_buffer_time: %.1f ms\n", buffer_ms);
    std::printf("sound_throttle_to_mixer: %.1f ms\n", mixed_ms);
    std::printf("sound_throttle_to_sound: %.1f ms\n", mixed_ms + buffer_ms);
    engine_voice_free(v);
    plat_audio_close(device);
    plat_close(platform);
}

}  // namespace

int main() {
    setenv("DV_HOME", DRAVEK_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/tmp/dravek-bench-sound-home", 1);
    Resources res;
    SoundLibrary lib;
    cost_of_forty(res, lib);
    throttle_latency(res, lib);
    return 0;
}

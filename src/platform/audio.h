// The sound device's insides: the software mixer that every backend mixes with (the
// SDL2 outputs and the read-back device alike), and the table of operations a backend
// fills. Only the platform's own files and its tests include this.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/platform.h"

constexpr int kMixerLevels = 32;     // channel side levels 0..31; level 0 is not heard
constexpr int kMixerChannels = 256;  // channels one device can hold at once
constexpr int kMixerFracBits = 31;   // read positions are index << 31 | fraction
// Bounds that keep the fixed-point steps of a block within 64 bits.
constexpr int kAudioMaxFrequency = 4000000;
constexpr int kAudioMinRate = 4000;
constexpr int kAudioMaxRate = 192000;
constexpr int kAudioMaxBlockFrames = 1 << 20;

// Samples shared by a channel and its duplicates; freed with the last of them.
struct SampleBuffer {
    int refs;
    int length;
    uint8_t* bytes;  // unsigned 8-bit, 128 is silence
};

struct AudioChannel {
    AudioDevice* device;
    SampleBuffer* buffer;
    uint64_t pos;     // read position: index << kMixerFracBits | fraction
    int rate;         // playback rate, Hz
    int volume;       // 0..32767
    int pan;          // -32768 left .. 32767 right
    int level[2];     // left and right side levels, 0..31
    int16_t prev[2];  // neighbours in the mixer list of each side's level (-1: none)
    int16_t next[2];
    bool in_use;
    bool loop;
    bool playing;   // linked into the mixer lists
    bool restart;   // rewind to the start before the next block
    bool finished;  // a one-shot channel that ran off its end
};

enum class MixFormat { u8, s16 };

// The mixer of one device. Touched under `mutex` only: the main thread's channel
// operations and the audio thread's mixing take turns.
struct Mixer {
    int rate = 22050;  // output frames per second
    bool stereo = true;
    MixFormat format = MixFormat::u8;
    int budget = 16;  // channel sides mixed audibly per block, loudest first
    bool tables_built = false;
    int8_t volume_table[kMixerLevels - 1][256];  // level 1..31; entry for byte b
    int16_t head[2][kMixerLevels];               // first channel of each side's level list
    AudioChannel channels[kMixerChannels];
    int* accumulator[2] = {nullptr, nullptr};
    int accumulator_frames = 0;
};

// What a backend does beyond the shared mixer (the channel operations are the mixer's
// own, the same for every backend, so they are not part of the table).
struct AudioOps {
    const char* name;
    void (*close)(AudioDevice* d);                // stops the backend's thread, releases all
    bool (*update)(AudioDevice* d);               // once per frame after the channels are set
    const uint8_t* (*render)(AudioDevice* d, size_t* bytes);  // one block, read-back only
};

struct AudioDevice {
    const AudioOps* ops;
    std::mutex mutex;
    Mixer mixer;
    int block_frames = 0;  // read-back: frames per rendered block
    int ahead_frames = 0;  // frames mixed before they are heard: the system's buffer or queue
    uint8_t* block = nullptr;
    void* backend = nullptr;  // the backend's own state
};

// A device with an empty mixer at `rate`; frees with audio_device_free.
AudioDevice* audio_device_new(const AudioOps* ops, int rate, bool stereo, MixFormat format, int budget);
void audio_device_free(AudioDevice* d);

// ---- The software mixer ----------------------------------------------------------------
// Level of a side for a volume and pan, as the mixer lists sort channels.
int mixer_left_level(int volume, int pan);
int mixer_right_level(int volume, int pan);
// Mixes `frames` output frames of every playing channel into `out` (interleaved when
// stereo; bytes or 16-bit samples by the mixer's format). The caller holds the mutex.
// False when the accumulators cannot grow to `frames`.
bool mixer_mix(Mixer& m, int frames, void* out);
// One accumulated sum as an output sample.
uint8_t mixer_to_u8(int sum);
int16_t mixer_to_s16(int sum);
// Bytes a frame takes in the mixer's output format.
int mixer_frame_bytes(const Mixer& m);

// The wave output's sizes: one fragment is a 64th of a second, and the fragments kept
// queued ahead come from milliseconds, within 1..32.
int waveout_fragment_frames(int rate);
int waveout_mixahead_fragments(int mixahead_ms);

// The sound device as the rest of the game sees it: the backend chosen at open, and the
// read-back device that mixes on request so that the game's sound can be recorded
// in step with the race.
#include <algorithm>

#include "base/base.h"
#include "platform/audio.h"
#include "platform/backend.h"

namespace {

// The read-back device has no system output or thread, so closing has nothing to stop and update
// always reports success.
void readback_close(AudioDevice*) {}
bool readback_update(AudioDevice*) { return true; }

// Mixes one block on request, under the device mutex so it takes turns with the main thread's
// channel operations. Null when mixing fails.
const uint8_t* readback_render(AudioDevice* d, size_t* bytes) {
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!mixer_mix(d->mixer, d->block_frames, d->block)) return nullptr;
    *bytes = size_t(d->block_frames) * 2;
    return d->block;
}

const AudioOps kReadbackOps = {"readback", readback_close, readback_update, readback_render};

}  // namespace

AudioDevice* plat_audio_open(Platform* p) {
    if (!p || !p->ops->open_audio) return nullptr;
    return p->ops->open_audio(p);
}

AudioDevice* plat_audio_open_readback(int rate, int block_frames) {
    plat_log("Opening readback audio...\n");
    // These bounds are the ones that keep the mixer's fixed-point steps within 64 bits.
    if (rate < kAudioMinRate || rate > kAudioMaxRate || block_frames <= 0 || block_frames > kAudioMaxBlockFrames) {
        plat_log("Bad readback rate %d or block %d\n", rate, block_frames);
        return nullptr;
    }
    AudioDevice* d = audio_device_new(&kReadbackOps, rate, true, MixFormat::u8, plat_option_number("sound-channels", 16));
    d->block_frames = block_frames;
    d->block = static_cast<uint8_t*>(dv_alloc(size_t(block_frames) * 2));
    Mixer& m = d->mixer;
    // The accumulators are sized to one block up front, so a render of block_frames needs no
    // growth.
    for (int side = 0; side < 2; ++side) m.accumulator[side] = static_cast<int*>(dv_alloc(sizeof(int) * size_t(block_frames)));
    if (!d->block || !m.accumulator[0] || !m.accumulator[1]) {
        plat_log("Malloc failed\n");
        audio_device_free(d);
        return nullptr;
    }
    m.accumulator_frames = block_frames;
    plat_log("Audio opened!\n");
    return d;
}

void plat_audio_close(AudioDevice* d) {
    if (!d) return;
    d->ops->close(d);
    audio_device_free(d);
}

bool plat_audio_update(AudioDevice* d) { return d ? d->ops->update(d) : false; }

// Cleared first, so a caller sees zero bytes whenever null is returned, including for backends
// without a render operation.
const uint8_t* plat_audio_render(AudioDevice* d, size_t* bytes) {
    *bytes = 0;
    if (!d || !d->ops->render) return nullptr;
    return d->ops->render(d, bytes);
}

int plat_audio_rate(const AudioDevice* d) { return d ? d->mixer.rate : 0; }

int plat_audio_ahead_frames(const AudioDevice* d) { return d ? d->ahead_frames : 0; }

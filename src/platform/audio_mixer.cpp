// The software mixer: channels sorted by level into one list per side and level, mixed
// loudest first through precomputed volume tables until the budget of audible sides is
// spent, so that many bikes cost a bounded, integer-only amount per block. A channel
// that is not heard still moves on, so it is in step when it becomes loud again.
#include <algorithm>
#include <cstring>

#include "base/base.h"
#include "platform/audio.h"

namespace {

// Entry for sample byte 128 + j is floor(j x level / 32), mirrored for 128 - j, so that
// a level scales the wave symmetrically about silence.
void build_volume_tables(Mixer& m) {
    // Levels run from 1 to kMixerLevels - 1 and level L uses row L - 1; level 0 gets no row
    // because a side at level 0 is never mixed. For example, at level 16 byte 200 (j = 72) gives
    // 72 × 16 / 32 = 36, and byte 56 gives -36.
    for (int level = 1; level < kMixerLevels; ++level)
        for (int b = 0; b < 256; ++b) {
            const int j = b - 128;
            // The magnitude is scaled first and then negated, so byte 128 - j always gives exactly
            // the negation of byte 128 + j. At level 16, bytes 127 and 129 both give 0.
            const int v = j >= 0 ? j * level / 32 : -((-j) * level / 32);
            m.volume_table[level - 1][b] = static_cast<int8_t>(v);
        }
    // plat_channel_create checks this flag under the device mutex, so the tables are built once,
    // when the first channel is made.
    m.tables_built = true;
}

// The slot number serves as the link value in the per-side lists, where -1 marks no neighbour. `c`
// must point into this mixer's own channels array.
int16_t index_of(const Mixer& m, const AudioChannel* c) { return static_cast<int16_t>(c - m.channels); }

// Each side has one doubly linked list per level, and head[side][level] holds its first slot. The
// head is found through c.level[side], so that level must still be the one the channel was linked
// under. This is why set_levels unlinks before it changes the levels.
void unlink_side(Mixer& m, AudioChannel& c, int side) {
    const int16_t self = index_of(m, &c);
    // A channel with no predecessor is cleared from the head only if the head really is this
    // channel. A channel that is in no list then leaves the heads untouched.
    if (c.prev[side] >= 0) m.channels[c.prev[side]].next[side] = c.next[side];
    else if (m.head[side][c.level[side]] == self) m.head[side][c.level[side]] = c.next[side];
    if (c.next[side] >= 0) m.channels[c.next[side]].prev[side] = c.prev[side];
    // The links are cleared so that a later link_side starts from a known state.
    c.prev[side] = c.next[side] = -1;
}

// Pushes the channel at the front of its level's list. Within one level the most recently linked
// channel is therefore mixed first, and that order decides who is dropped when the budget runs out
// partway through a level.
void link_side(Mixer& m, AudioChannel& c, int side) {
    const int16_t self = index_of(m, &c);
    int16_t& head = m.head[side][c.level[side]];
    c.prev[side] = -1;
    c.next[side] = head;
    if (head >= 0) m.channels[head].prev[side] = self;
    head = self;
}

// `playing` means "present in both side lists". Checking it keeps a second stop or a second play
// from corrupting the lists.
void unlink(Mixer& m, AudioChannel& c) {
    if (!c.playing) return;
    unlink_side(m, c, 0);
    unlink_side(m, c, 1);
    c.playing = false;
}

void link(Mixer& m, AudioChannel& c) {
    if (c.playing) return;
    link_side(m, c, 0);
    link_side(m, c, 1);
    c.playing = true;
}

// A mono device hears everything on its one (left) side.
void set_levels(Mixer& m, AudioChannel& c) {
    // If the channel was linked it is taken out under its old levels and put back under the new
    // ones. A stopped channel only gets new levels.
    const bool was = c.playing;
    unlink(m, c);
    if (!m.stereo) c.pan = kAudioPanLeft;
    // A side whose level comes out as 0 is stored in head[side][0], which mixer_mix never walks,
    // so that side costs no budget.
    c.level[0] = mixer_left_level(c.volume, c.pan);
    c.level[1] = mixer_right_level(c.volume, c.pan);
    if (was) link(m, c);
}

// Gives the fixed-point source advance per output frame, with kMixerFracBits fraction bits. For
// example, rate 11025 on a 44100 output gives a quarter of (1 << kMixerFracBits). Rate 0 gives 0,
// so the channel holds its place. out_rate must not be 0.
uint64_t step_of(const AudioChannel& c, int out_rate) { return (uint64_t(unsigned(c.rate)) << kMixerFracBits) / unsigned(out_rate); }

// One side of a channel for the block: its samples from the block's start position.
void mix_side(const Mixer& m, const AudioChannel& c, int level, int frames, int* acc) {
    // The table row for this side's level; the level is at least 1 here, because the caller never
    // mixes level 0.
    const int8_t* table = m.volume_table[level - 1];
    const uint8_t* bytes = c.buffer->bytes;
    const uint64_t end = uint64_t(c.buffer->length) << kMixerFracBits;
    const uint64_t step = step_of(c, m.rate);
    // This works on a local copy of the position: both sides of a channel read the same samples,
    // and the real advance happens once per block in mixer_mix.
    uint64_t p = c.pos;
    for (int i = 0; i < frames; ++i) {
        // A non-looping channel adds nothing for the rest of the block. A looping one wraps with a
        // modulo, which keeps the fractional part.
        if (p >= end) {
            if (!c.loop) break;
            p %= end;
        }
        // The integer part of the fixed-point position selects the byte, and the table gives its
        // signed, scaled value.
        acc[i] += table[bytes[p >> kMixerFracBits]];
        p += step;
    }
}

// Duplicated channels share one buffer, which is counted by refs. The bytes and the buffer are
// freed only when the last reference is dropped. A null buffer is ignored.
void release_buffer(SampleBuffer* b) {
    if (!b || --b->refs > 0) return;
    dv_free(b->bytes);
    dv_free(b);
}

// Takes the first free slot by a linear scan and resets it. The links are set to -1 explicitly,
// because -1 is the value that marks no neighbour. Returns null, with a log line, when every slot
// is in use.
AudioChannel* take_slot(Mixer& m) {
    for (AudioChannel& c : m.channels)
        if (!c.in_use) {
            c = AudioChannel{};
            c.in_use = true;
            c.prev[0] = c.prev[1] = c.next[0] = c.next[1] = -1;
            return &c;
        }
    plat_log("Audio: all %d mixer channels are in use\n", kMixerChannels);
    return nullptr;
}

}  // namespace

// Scales the volume by the pan's distance from each end. The 64-bit product avoids overflow. For
// example, volume 65536 with pan 0 gives left 32767 × 65536 >> 26 = 31 and right 32768 × 65536 >>
// 26 = 32.
int mixer_left_level(int volume, int pan) { return int((int64_t(32767) - pan) * volume >> 26); }
int mixer_right_level(int volume, int pan) { return int((int64_t(pan) + 32768) * volume >> 26); }

// Sums from -127 to 126 keep their low byte with the sign bit flipped, which gives unsigned
// samples centred on 128: -1 → 127, 0 → 128, 126 → 254. Sums outside that range go to 0 or 255.
uint8_t mixer_to_u8(int sum) {
    if (sum < -127) return 0;
    if (sum > 126) return 255;
    return static_cast<uint8_t>((sum & 0xff) ^ 0x80);
}

// Scales the 8-bit sum to 16 bits, so 100 becomes 25600. Sums beyond ±126 go to ±127 × 256 =
// ±32512.
int16_t mixer_to_s16(int sum) {
    if (sum < -126) return -32512;
    if (sum > 126) return 32512;
    return static_cast<int16_t>(sum * 256);
}

// Bytes per output frame, counted as channels × bytes per sample: 4 for stereo s16, 1 for mono u8.
int mixer_frame_bytes(const Mixer& m) { return (m.stereo ? 2 : 1) * (m.format == MixFormat::s16 ? 2 : 1); }

// A fragment holds 1/64 second of frames; at 22050 Hz that is 344.
int waveout_fragment_frames(int rate) { return rate / 64; }

int waveout_mixahead_fragments(int mixahead_ms) {
    // Milliseconds are converted to 1/64-second fragments and then clamped to 1..32; 125 ms gives
    // 8000 / 1000 = 8. The 64-bit product keeps a huge option value from overflowing.
    const long long f = static_cast<long long>(mixahead_ms) * 64 / 1000;
    return static_cast<int>(std::clamp<long long>(f, 1, 32));
}

// The steps run in a fixed order: grow the accumulators, clear them, apply pending restarts, mix
// within the budget, advance every channel, then convert. `out` must hold frames ×
// mixer_frame_bytes bytes. The function returns false only when growing fails, and then `out` is
// left unwritten.
bool mixer_mix(Mixer& m, int frames, void* out) {
    if (frames <= 0) return true;
    // The accumulators only ever grow. accumulator_frames is updated only after both sides have
    // grown, so a failure on the second side leaves a recorded size that is still correct.
    if (frames > m.accumulator_frames) {
        for (int side = 0; side < 2; ++side) {
            void* grown = dv_realloc(m.accumulator[side], sizeof(int) * size_t(frames));
            if (!grown) return false;
            m.accumulator[side] = static_cast<int*>(grown);
        }
        m.accumulator_frames = frames;
    }
    for (int side = 0; side < 2; ++side) std::memset(m.accumulator[side], 0, sizeof(int) * size_t(frames));

    // Restarts take effect at a block boundary, as if the channel began there.
    for (AudioChannel& c : m.channels)
        if (c.in_use && c.playing && c.restart) {
            // The restart is applied before mixing, so a restarted channel is heard from sample 0
            // in this very block.
            c.pos = 0;
            c.restart = false;
            c.finished = false;
        }

    // The budget counts sides, not channels. For example, with a budget of 16 and ten centred
    // stereo channels at the same level, the left list takes 10 units and the right list takes 6,
    // so four channels are heard on the left only.
    int budget = m.budget;
    // The walk stops before level 0, so silent sides are never mixed.
    for (int level = kMixerLevels - 1; level > 0 && budget > 0; --level)
        for (int side = 0; side < 2 && budget > 0; ++side)
            for (int16_t i = m.head[side][level]; i >= 0 && budget > 0; i = m.channels[i].next[side]) {
                mix_side(m, m.channels[i], level, frames, m.accumulator[side]);
                --budget;
            }

    // Every playing channel moves on by the block, heard or not.
    for (AudioChannel& c : m.channels) {
        if (!c.in_use || !c.playing) continue;
        const uint64_t end = uint64_t(c.buffer->length) << kMixerFracBits;
        // Every playing channel advances by the whole block, even if its sides were skipped, so it
        // stays in step with the channels that were heard.
        const uint64_t p = c.pos + step_of(c, m.rate) * uint64_t(frames);
        if (p < end) {
            c.pos = p;
        } else if (c.loop) {
            c.pos = p % end;
        } else {
            // A finished one-shot is parked at its end and unlinked, so it stops taking budget.
            // plat_channel_position then reports 0 for it.
            c.pos = end;
            c.finished = true;
            unlink(m, c);
        }
    }

    // `out` is written as bytes or as 16-bit samples, interleaved left then right when the output
    // is stereo.
    const bool s16 = m.format == MixFormat::s16;
    auto* b8 = static_cast<uint8_t*>(out);
    auto* b16 = static_cast<int16_t*>(out);
    const int* left = m.accumulator[0];
    const int* right = m.accumulator[1];
    for (int i = 0, o = 0; i < frames; ++i) {
        if (s16) b16[o++] = mixer_to_s16(left[i]);
        else b8[o++] = mixer_to_u8(left[i]);
        // A mono output takes only the left accumulator.
        if (!m.stereo) continue;
        if (s16) b16[o++] = mixer_to_s16(right[i]);
        else b8[o++] = mixer_to_u8(right[i]);
    }
    return true;
}

// ---- Devices ------------------------------------------------------------------------------

AudioDevice* audio_device_new(const AudioOps* ops, int rate, bool stereo, MixFormat format, int budget) {
    auto* d = new AudioDevice;
    d->ops = ops;
    Mixer& m = d->mixer;
    m.rate = rate;
    m.stereo = stereo;
    m.format = format;
    // A negative budget becomes 0, and a budget of 0 mutes every channel while they still advance.
    // The volume tables are not built here.
    m.budget = std::max(0, budget);
    for (auto& side : m.head)
        for (int16_t& h : side) h = -1;
    for (AudioChannel& c : m.channels) c = AudioChannel{};
    return d;
}

// Drops each in-use channel's buffer reference and frees the accumulators and the device. It does
// not call the backend's close.
void audio_device_free(AudioDevice* d) {
    if (!d) return;
    for (AudioChannel& c : d->mixer.channels)
        if (c.in_use) release_buffer(c.buffer);
    dv_free(d->mixer.accumulator[0]);
    dv_free(d->mixer.accumulator[1]);
    dv_free(d->block);
    delete d;
}

// ---- Channel operations (each under the mixer mutex) ------------------------------------

AudioChannel* plat_channel_create(AudioDevice* d, int size, const uint8_t* samples, int rate) {
    // Rate 0 stores the samples as given, without resampling. The lock is taken before the tables
    // are built and the slot is taken, so the callback never mixes half-built state.
    if (!d || size <= 0 || rate < 0) return nullptr;
    std::lock_guard<std::mutex> lock(d->mutex);
    Mixer& m = d->mixer;
    if (!m.tables_built) build_volume_tables(m);
    // Resampled once here (nearest sample), so mixing never converts rates it was given.
    long long length = rate > 0 ? static_cast<long long>(size) * m.rate / rate : size;
    // The length is bounded so that it fits the int buffer length and the allocation stays finite.
    if (length <= 0 || length > (1 << 30)) return nullptr;
    // The slot is taken before the allocation. If the allocation fails, the slot is given back by
    // clearing in_use.
    AudioChannel* c = take_slot(m);
    if (!c) return nullptr;
    auto* b = static_cast<SampleBuffer*>(dv_alloc(sizeof(SampleBuffer)));
    uint8_t* bytes = static_cast<uint8_t*>(dv_alloc(size_t(length)));
    if (!b || !bytes) {
        dv_free(b);
        dv_free(bytes);
        c->in_use = false;
        return nullptr;
    }
    for (long long i = 0; i < length; ++i) {
        // Nearest-sample pick. For example, 11025 Hz into a 44100 Hz mixer quadruples the length,
        // and output byte i reads source byte i / 4. The index is capped at size - 1.
        const long long from = rate > 0 ? std::min<long long>(i * rate / m.rate, size - 1) : i;
        // With no samples the buffer is filled with 128, whose table entries are all 0, so it
        // plays as silence.
        bytes[i] = samples ? samples[from] : 128;
    }
    b->refs = 1;
    b->length = static_cast<int>(length);
    b->bytes = bytes;
    c->device = d;
    c->buffer = b;
    // The buffer is already at the output rate, so the step starts at exactly one byte per frame.
    c->rate = m.rate;
    c->volume = kAudioVolumeMax;
    c->pan = 0;
    // Only the levels are computed; the new channel is not playing, so it goes into no list.
    set_levels(m, *c);
    return c;
}

// The new channel shares the source's buffer and takes one more reference. It copies the rate,
// volume, pan and loop settings but starts stopped. Bytes written through either channel are heard
// by both.
AudioChannel* plat_channel_duplicate(AudioChannel* src) {
    if (!src) return nullptr;
    std::lock_guard<std::mutex> lock(src->device->mutex);
    AudioChannel* c = take_slot(src->device->mixer);
    if (!c) return nullptr;
    c->device = src->device;
    c->buffer = src->buffer;
    ++c->buffer->refs;
    c->rate = src->rate;
    c->volume = src->volume;
    c->pan = src->pan;
    c->loop = src->loop;
    set_levels(src->device->mixer, *c);
    return c;
}

// Unlinks the channel, drops its buffer reference and resets the slot so take_slot can hand it out
// again.
void plat_channel_free(AudioChannel* c) {
    if (!c) return;
    std::lock_guard<std::mutex> lock(c->device->mutex);
    unlink(c->device->mixer, *c);
    release_buffer(c->buffer);
    *c = AudioChannel{};
}

void plat_channel_play(AudioChannel* c) {
    if (!c) return;
    std::lock_guard<std::mutex> lock(c->device->mutex);
    // The position is reset at the next block by mixer_mix, so playing an already-playing channel
    // starts it over. link does nothing if the channel is already linked.
    c->restart = true;
    c->finished = false;
    link(c->device->mixer, *c);
}

void plat_channel_stop(AudioChannel* c) {
    if (!c) return;
    std::lock_guard<std::mutex> lock(c->device->mutex);
    // Only unlinks the channel; the position is kept, but a later play restarts from 0 anyway.
    unlink(c->device->mixer, *c);
}

void plat_channel_set_frequency(AudioChannel* c, int hz) {
    if (!c) return;
    std::lock_guard<std::mutex> lock(c->device->mutex);
    // The step becomes hz / mixer rate buffer bytes per output frame; 0 freezes the channel.
    c->rate = std::clamp(hz, 0, kAudioMaxFrequency);
}

void plat_channel_set_volume(AudioChannel* c, int volume) {
    if (!c) return;
    std::lock_guard<std::mutex> lock(c->device->mutex);
    c->volume = std::clamp(volume, 0, kAudioVolumeMax);
    // The levels are recomputed, and a playing channel moves to the lists for its new levels.
    set_levels(c->device->mixer, *c);
}

void plat_channel_set_pan(AudioChannel* c, int pan) {
    if (!c) return;
    std::lock_guard<std::mutex> lock(c->device->mutex);
    c->pan = std::clamp(pan, kAudioPanLeft, kAudioPanRight);
    set_levels(c->device->mixer, *c);
}

void plat_channel_set_loop(AudioChannel* c, bool loop) {
    if (!c) return;
    std::lock_guard<std::mutex> lock(c->device->mutex);
    c->loop = loop;
}

int plat_channel_position(AudioChannel* c) {
    if (!c) return 0;
    std::lock_guard<std::mutex> lock(c->device->mutex);
    // Reports 0 while a restart is pending, because pos is reset only at the next block.
    if (!c->playing || c->restart) return 0;
    return static_cast<int>(c->pos >> kMixerFracBits);
}

// Writes into the channel's buffer as a ring, at `position` modulo the length. For example, with
// length 100, position 90 and count 30, 10 bytes go to the end and 20 go to the start.
void plat_channel_write(AudioChannel* c, int count, const uint8_t* samples, int position) {
    if (!c || count <= 0 || !samples) return;
    std::lock_guard<std::mutex> lock(c->device->mutex);
    const int length = c->buffer->length;
    long long start = position;
    // Of more than a ring's worth only the newest samples survive, where they would
    // have landed had all been written.
    if (count > length) {
        // For example, count 250 into length 100 at position 0 skips the first 150 samples; the
        // last 100 then land from offset 50 and wrap around.
        samples += count - length;
        start += count - length;
        count = length;
    }
    int at = static_cast<int>(start % length);
    // A negative position wraps back into 0..length-1.
    if (at < 0) at += length;
    const int first = std::min(count, length - at);
    std::memcpy(c->buffer->bytes + at, samples, size_t(first));
    std::memcpy(c->buffer->bytes, samples + first, size_t(count - first));
}

// The system's sound output over SDL2, both mixing with our software mixer: a callback
// device, where SDL's audio thread asks for 16-bit frames as it needs them, and the
// wave output, a thread of our own that keeps a few 8-bit fragments queued ahead of
// the card (the fallback where a callback device cannot be had).
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>

#include "base/base.h"
#include "platform/audio.h"
#include "platform/backend.h"

namespace {

// Per-device backend state, reached through AudioDevice::backend.
struct SdlAudio {
    Platform* platform = nullptr;
    SDL_AudioDeviceID id = 0;
    // Wave output only.
    SDL_Thread* thread = nullptr;
    // Set by waveout_close, read by the thread, and cleared by the thread as it exits.
    std::atomic<bool> stop{false};
    int fragment_frames = 0;
    // The number of fragments kept queued ahead of the card.
    int mixahead = 1;
    uint8_t* fragment = nullptr;
};

SdlAudio* state_of(AudioDevice* d) { return static_cast<SdlAudio*>(d->backend); }

bool start_sdl_audio() {
    if (SDL_WasInit(SDL_INIT_AUDIO)) return true;
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

// Shared by both outputs once their own work is done.
void release(AudioDevice* d) {
    // Closes the SDL device and clears audio_open so that another device may be opened. It also
    // frees the fragment and this state and quits the audio subsystem.
    SdlAudio* s = state_of(d);
    if (s->id) SDL_CloseAudioDevice(s->id);
    s->platform->audio_open = false;
    dv_free(s->fragment);
    delete s;
    d->backend = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Nothing to do per frame: mixing is driven by SDL's callback or by the wave thread.
bool sdl_update(AudioDevice*) { return true; }

// ---- Callback device -----------------------------------------------------------------------

void SDLCALL mix_callback(void* user, Uint8* stream, int len) {
    auto* d = static_cast<AudioDevice*>(user);
    // Runs on SDL's audio thread; the device mutex keeps channel calls from changing the lists
    // partway through a mix.
    std::lock_guard<std::mutex> lock(d->mutex);
    // For example, 4096 bytes of stereo s16 is 1024 frames.
    const int frames = len / mixer_frame_bytes(d->mixer);
    // On failure the stream is zero-filled, which is silence for signed 16-bit samples.
    if (!mixer_mix(d->mixer, frames, stream)) std::fill(stream, stream + len, Uint8(0));
}

void callback_close(AudioDevice* d) {
    plat_log("Closing audio\n");
    release(d);  // SDL waits for a callback under way before the device goes
}

const AudioOps kCallbackOps = {"sdl", callback_close, sdl_update, nullptr};

AudioDevice* open_callback(Platform* p) {
    plat_log("Opening SDL audio...\n");
    if (!start_sdl_audio()) {
        plat_log("No audio device (%s)\n", SDL_GetError());
        return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    // Asks for 44100 Hz, stereo, signed 16-bit and 1024 frames per callback.
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = mix_callback;
    // The device is made before SDL is opened because it is the callback's userdata. The budget of
    // audible sides comes from the option "sound-channels".
    AudioDevice* d = audio_device_new(&kCallbackOps, want.freq, true, MixFormat::s16,
                                      plat_option_number("sound-channels", 16));
    want.userdata = d;
    // The rate and a mono card are taken as they come; the sample format is always ours.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                                     SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    // The rate must lie within the mixer's limits and there must be one or two channels; otherwise
    // everything set up so far is undone.
    if (id == 0 || have.freq < kAudioMinRate || have.freq > kAudioMaxRate || have.channels < 1 || have.channels > 2) {
        plat_log("Can't open SDL audio (%s)\n", id == 0 ? SDL_GetError() : "unusable format");
        if (id) SDL_CloseAudioDevice(id);
        audio_device_free(d);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // Set before any channel exists, because plat_channel_create resamples to m.rate.
    d->mixer.rate = have.freq;
    d->mixer.stereo = have.channels == 2;
    // The look-ahead is one callback buffer.
    d->ahead_frames = have.samples;
    auto* s = new SdlAudio;
    s->platform = p;
    s->id = id;
    d->backend = s;
    p->audio_open = true;
    plat_log("SDL audio driver: %s\n", SDL_GetCurrentAudioDriver());
    plat_log("SDL audio rate: %d, channels: %d\n", have.freq, int(have.channels));
    // Callbacks start only after the backend state is in place.
    SDL_PauseAudioDevice(id, 0);
    plat_log("Audio opened!\n");
    return d;
}

// ---- Wave output ---------------------------------------------------------------------------

constexpr int kPollMs = 15;
// Rounds one second down to a whole number of poll steps.
constexpr Uint32 kTimeoutMs = 985;

int SDLCALL waveout_thread(void* user) {
    auto* d = static_cast<AudioDevice*>(user);
    SdlAudio* s = state_of(d);
    plat_log("Audio thread begin\n");
    // For example, 344 frames of stereo u8 make a 688-byte fragment.
    const Uint32 fragment_bytes = Uint32(s->fragment_frames * mixer_frame_bytes(d->mixer));
    int written = 0;
    while (!s->stop.load()) {
        // Only `mixahead` fragments wait in the queue: wait for the oldest to play.
        Uint32 queued = SDL_GetQueuedAudioSize(s->id);
        Uint32 since = SDL_GetTicks();
        // Once the first `mixahead` fragments are queued, the thread waits until at most mixahead
        // - 1 remain. With 8 fragments of 688 bytes, it waits until at most 4816 bytes are queued,
        // which means one fragment has played.
        while (!s->stop.load() && written >= s->mixahead && queued > fragment_bytes * Uint32(s->mixahead - 1)) {
            SDL_Delay(kPollMs);
            const Uint32 now_queued = SDL_GetQueuedAudioSize(s->id);
            // Any change in the queue restarts the stall timer.
            if (now_queued != queued) {
                queued = now_queued;
                since = SDL_GetTicks();
            } else if (SDL_GetTicks() - since > kTimeoutMs) {
                // If the queue has not moved for more than kTimeoutMs, it is dropped so that
                // writing can go on.
                SDL_ClearQueuedAudio(s->id);
                plat_log("Audio thread: Timeout on fragment %d\n", written);
                queued = 0;
                since = SDL_GetTicks();
            }
        }
        if (s->stop.load()) break;
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            // Mixes under the device mutex, the same lock the channel calls take.
            if (!mixer_mix(d->mixer, s->fragment_frames, s->fragment))
                std::fill(s->fragment, s->fragment + fragment_bytes, Uint8(128));
        }
        if (SDL_QueueAudio(s->id, s->fragment, fragment_bytes) != 0) plat_log("Audio thread: Write error\n");
        // `written` only gates the first fill and appears in the timeout log.
        ++written;
    }
    plat_log("Audio thread end\n");
    s->stop.store(false);
    return 0;
}

void waveout_close(AudioDevice* d) {
    plat_log("Closing audio\n");
    SdlAudio* s = state_of(d);
    // The thread is stopped and joined before release, so it never touches freed state.
    if (s->thread) {
        s->stop.store(true);
        SDL_WaitThread(s->thread, nullptr);
    }
    release(d);
}

const AudioOps kWaveoutOps = {"waveout", waveout_close, sdl_update, nullptr};

AudioDevice* open_waveout(Platform* p) {
    plat_log("Opening waveOut audio...\n");
    if (!start_sdl_audio()) {
        plat_log("No audio device\n");
        return nullptr;
    }
    const int count = SDL_GetNumAudioDevices(0);
    const char* name = count > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
    plat_log("Found a %s\n", name ? name : SDL_GetCurrentAudioDriver());
    const int channels = plat_option_number("sound-channels", 16);
    // The rate comes from the option "sound-rate", clamped to the mixer's limits.
    const int rate = std::clamp(plat_option_number("sound-rate", 22050), kAudioMinRate, kAudioMaxRate);
    const int mixahead = waveout_mixahead_fragments(plat_option_number("sound-mixahead", 125));
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = 2;
    want.samples = 512;
    // Only the channel count may change; SDL converts to and from the rate and U8 format that were
    // asked for.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (id == 0 || have.channels < 1 || have.channels > 2) {
        plat_log("Can't open waveOut\n");
        if (id) SDL_CloseAudioDevice(id);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    plat_log("Waveout rate: %d\n", rate);
    plat_log("Waveout channels: %d\n", channels);
    // The mixahead is logged back in milliseconds, so 8 fragments show as 125.
    plat_log("Waveout mixahead: %d\n", mixahead * 1000 / 64);
    AudioDevice* d = audio_device_new(&kWaveoutOps, rate, have.channels == 2, MixFormat::u8, channels);
    auto* s = new SdlAudio;
    s->platform = p;
    s->id = id;
    s->fragment_frames = waveout_fragment_frames(rate);
    s->mixahead = mixahead;
    // The look-ahead is the whole queue of fragments, for example 344 × 8 = 2752 frames.
    d->ahead_frames = s->fragment_frames * mixahead;
    s->fragment = static_cast<uint8_t*>(dv_alloc(size_t(s->fragment_frames) * size_t(mixer_frame_bytes(d->mixer))));
    d->backend = s;
    // audio_open is set here because release clears it, and release runs on both failure paths
    // below.
    p->audio_open = true;
    if (!s->fragment) {
        plat_log("malloc() failed\n");
        // release frees the backend state and then audio_device_free frees the device, in that
        // order.
        release(d);
        audio_device_free(d);
        return nullptr;
    }
    // The device is unpaused before the thread starts, so the first queued fragment plays at once.
    SDL_PauseAudioDevice(id, 0);
    s->thread = SDL_CreateThread(waveout_thread, "dravek audio", d);
    if (!s->thread) {
        plat_log("Can't create thread\n");
        release(d);
        audio_device_free(d);
        return nullptr;
    }
    plat_log("Audio opened!\n");
    return d;
}

}  // namespace

AudioDevice* sdl_audio_open(Platform* p) {
    // Only one output per platform may be open.
    if (p->audio_open) {
        plat_log("Audio already open\n");
        return nullptr;
    }
    // The callback device is tried first unless "dsnd" is off; if it fails, the wave output is
    // tried unless "waveout" is off.
    if (plat_option_switch("dsnd", true))
        if (AudioDevice* d = open_callback(p)) return d;
    if (plat_option_switch("waveout", true)) return open_waveout(p);
    return nullptr;
}

// The platform layer: log file, platform options, clock, and the window/GL/event
// backend (SDL2, or headless with no window, GL or audio device). The SDL2 backend is a
// library of its own (dravek_platform_sdl), the only one that links SDL2 and GL: a
// program that never opens a window (a tool, a server, most tests) links neither.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Log file -------------------------------------------------------------------
// printf-style; one time-stamped, flushed entry per call. The first message may be
// "KIVO_LOGFILE=<path>", which names the file (KIVO_LOGFILE in the environment wins).
// A null format closes the log.
void plat_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void plat_vlog(const char* fmt, va_list args);
void plat_log_error(const char* text);  // "Error: %s\n", remembered as the last error
const char* plat_last_error();          // "Unknown" until an error is logged
// Tests only: forget the open log, the environment and the remembered error.
void plat_log_reset_for_tests();

// ---- Platform options (KIVO_OPTIONS: "[name:value]...") ------------------------------
bool plat_option_switch(const char* name, bool default_value);
int plat_option_number(const char* name, int default_value);
// Tests only: re-read KIVO_OPTIONS on the next lookup.
void plat_options_reset_for_tests();

// ---- Clock ----------------------------------------------------------------------
double plat_clock_seconds();  // monotonic, counting from an arbitrary start
void plat_sleep(double seconds);

// ---- Backend --------------------------------------------------------------------
struct InputEvent {
    double time;  // plat_clock_seconds() when it happened
    int key;      // key code (see plat_key_code); character events use kKeyCharBase + char
    bool pressed;
};
constexpr int kKeyCharBase = 0x10000;  // key codes above this are typed characters
constexpr int kKeyClose = 1;           // the "close" key: the window was closed

struct WindowRequest {
    const char* title;
    int width;
    int height;
    bool fullscreen;
    int colour_bits;
    int depth_bits;
};

enum class BackendKind { headless, sdl };

struct Platform;  // opaque: one per run, owned by the application

Platform* plat_open_headless();
Platform* plat_open_sdl();  // in dravek_platform_sdl
void plat_close(Platform* p);
BackendKind plat_kind(const Platform* p);
bool plat_has_display();  // a display is reachable (for choosing the backend)

bool plat_open_window(Platform* p, const WindowRequest& req);  // headless: always true
void plat_close_window(Platform* p);
bool plat_window_ready(Platform* p);         // a drawable client area exists
bool plat_gl_available(const Platform* p);   // a GL context is current
bool plat_present(Platform* p);              // false: presenting failed, leave the loop
void plat_window_size(const Platform* p, int* width, int* height);
// Pumps the system's events into the queue; then takes the oldest event stamped
// before `before` (any pending event when before < 0). False when none is waiting.
bool plat_next_event(Platform* p, double before, InputEvent* ev);
void plat_message_box(Platform* p, const char* title, const char* text);
// Queues an event as if the system had sent it (scripted input, tests).
void plat_push_event(Platform* p, const InputEvent& ev);

// ---- Display modes ----------------------------------------------------------------
struct DisplayMode {
    int width, height;
    int bits;     // per pixel
    int refresh;  // Hz, 0 when unknown
};
constexpr int kMaxDisplayModes = 256;  // modes listed beyond this are left out
// The display's modes for full screen: the current (desktop) mode first when its depth
// is 8, 15, 16, 24 or 32, then every other mode of those depths, each (size and depth)
// once. Logged as found. None on the headless backend or when the display cannot say.
int plat_display_modes(Platform* p, DisplayMode* out, int max);
// The list from the current mode and the modes the system enumerates, as above (the
// backends' shared rule; logs "Registry mode is ..." and "Found mode ...").
int plat_build_mode_list(const DisplayMode& current, const DisplayMode* found, int found_count, DisplayMode* out,
                         int max);

// Key names as the bindings spell them ("x", "left", "right ctrl", "pause", ".").
int plat_key_code(const char* name);  // 0 when unknown
const char* plat_key_name(int code);  // "" when unknown

// ---- Audio output ------------------------------------------------------------------------
// Mixer channels of unsigned 8-bit mono samples (128 is silence), each with its own
// rate, volume, pan and loop flag, mixed in the background. Every call takes a null
// device or channel and then does nothing (returning 0, false or null), so a game
// without sound makes the same calls as one with it.
struct AudioDevice;   // one sound output; opened by the application
struct AudioChannel;  // a ring or one-shot buffer of a device
constexpr int kAudioVolumeMax = 32767;
constexpr int kAudioPanLeft = -32768;
constexpr int kAudioPanRight = 32767;

// The system's sound output over SDL2: with the option "dsnd" (default on) a callback
// device mixing 16-bit stereo, else (or when that fails) with "waveout" (default on) a
// thread of our own queueing 8-bit fragments at "sound-rate". Null with no sound card,
// on the headless backend, or when both are off.
[[nodiscard]] AudioDevice* plat_audio_open(Platform* p);
// A device with no sound card: 8-bit stereo at `rate`, mixed one block of
// `block_frames` frames at a time on request (recording the game's sound).
[[nodiscard]] AudioDevice* plat_audio_open_readback(int rate, int block_frames);
void plat_audio_close(AudioDevice* d);
bool plat_audio_update(AudioDevice* d);  // once per frame, after all channels are set
// Read-back: mixes the next block and returns it (block_frames x 2 bytes); null on
// other devices.
const uint8_t* plat_audio_render(AudioDevice* d, size_t* bytes);
int plat_audio_rate(const AudioDevice* d);  // output frames per second (0: no device)
// Frames a system output mixes before they are heard: the callback device's buffer, the
// wave output's queued fragments (0 for read-back or no device).
int plat_audio_ahead_frames(const AudioDevice* d);

// A channel of `size` samples copied from `samples` (null: silence). Created with a
// rate, the samples are resampled once to the device's rate; with rate 0 they are kept
// as given and play at the device's rate until a frequency is set. Null when the
// device is null or all its channels are in use.
[[nodiscard]] AudioChannel* plat_channel_create(AudioDevice* d, int size, const uint8_t* samples, int rate);
[[nodiscard]] AudioChannel* plat_channel_duplicate(AudioChannel* c);  // shares the samples
void plat_channel_free(AudioChannel* c);
void plat_channel_play(AudioChannel* c);  // from the beginning
void plat_channel_stop(AudioChannel* c);
void plat_channel_set_frequency(AudioChannel* c, int hz);
void plat_channel_set_volume(AudioChannel* c, int volume);  // 0..32767
void plat_channel_set_pan(AudioChannel* c, int pan);        // -32768 left .. 32767 right
void plat_channel_set_loop(AudioChannel* c, bool loop);
// Samples from the buffer start while playing (0 when stopped or about to restart).
int plat_channel_position(AudioChannel* c);
// Copies `count` samples into the ring from `position` (mod its length), wrapping at the
// end; of more samples than the ring holds only the last ring-length land.
void plat_channel_write(AudioChannel* c, int count, const uint8_t* samples, int position);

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
// Sleeps precisely: the system's sleep for all but the last millisecond, then yields
// until the wake time, so a frame paced by it oversleeps by well under a millisecond.
void plat_sleep(double seconds);

// ---- Backend --------------------------------------------------------------------
// A press or release (or a typed character) with the time it happened.
struct InputEvent {
    double time;  // plat_clock_seconds() when it happened
    int key;      // key code, below
    bool pressed;
};
// Key codes, one number space for every source:
constexpr int kKeyClose = 1;              // the "close" key: the window was closed
constexpr int kKeyScancodeBase = 16;      // physical keys: 16 + scan code (0..511)
constexpr int kKeyScancodeCount = 512;
constexpr int kKeyCharBase = 0x1000;      // typed characters: 0x1000 + character (1..255),
                                          // pressed only, one per auto-repeat too
constexpr int kKeyMouseLeft = 0x2000;     // the pointer's buttons in the window
constexpr int kKeyMouseMiddle = 0x2001;
constexpr int kKeyMouseRight = 0x2002;
// An input device's buttons: the device's identifier (1..32767) in the high 16 bits and
// the button index (0..255) in the low ones.
constexpr int kKeyDeviceShift = 16;
constexpr int kDeviceButtonsMax = 256;
// Events wait in time order; a full queue drops the new event.
constexpr int kEventQueueSize = 256;

struct WindowRequest {
    const char* title;
    int width;   // 0 x 0: the desktop's size
    int height;
    bool fullscreen;
    int colour_bits;  // 15, 16, 24 or 32 (taken as 24)
    int depth_bits;   // of the depth buffer
};

// A display mode, and the modes offered (the desktop's first).
struct DisplayMode {
    int width = 0;
    int height = 0;
    int bits = 0;
};
constexpr int kDisplayModesMax = 64;

enum class BackendKind { headless, sdl };

struct Platform;  // opaque: one per run, owned by the application

Platform* plat_open_headless();
Platform* plat_open_sdl();  // in dravek_platform_sdl; opens nothing of the system yet
void plat_close(Platform* p);
BackendKind plat_kind(const Platform* p);
bool plat_has_display();  // a display is reachable (for choosing the backend)

// The display's modes of 15, 16, 24 or 32 bits, the desktop's first; connects to the
// display (headless: none). Returns how many were written.
int plat_display_modes(Platform* p, DisplayMode* out, int max);
// Among the modes at least as wide and as high as asked, the one with the least excess
// (width + height over the request); false when none is large enough.
bool plat_choose_mode(const DisplayMode* modes, int count, int width, int height, DisplayMode* out);

bool plat_open_window(Platform* p, const WindowRequest& req);  // headless: always true
void plat_close_window(Platform* p);
// To full screen at the listed mode nearest the size (0 x 0: the desktop), or back to a
// window of that size. No frame begins while the switch is under way.
bool plat_switch_mode(Platform* p, int width, int height, bool fullscreen);
bool plat_window_ready(Platform* p);         // a drawable client area exists
bool plat_gl_available(const Platform* p);   // a GL context is current
// The colour and depth bits the window's pixel format has (0 without GL): a display
// that cannot give the bits asked for gives fewer.
void plat_pixel_format(const Platform* p, int* colour_bits, int* depth_bits);
// Starts a frame: false (and nothing to draw) while the window is minimised, busy or
// closing; otherwise the client size, and the window stays locked against size changes
// until plat_present.
bool plat_begin_frame(Platform* p, int* width, int* height);
bool plat_present(Platform* p);              // false: presenting failed, leave the loop
void plat_window_size(const Platform* p, int* width, int* height);
// Pumps the system's events into the queue; then takes the oldest event stamped
// before `before` (any pending event when before < 0). False when none is waiting.
bool plat_next_event(Platform* p, double before, InputEvent* ev);
void plat_message_box(Platform* p, const char* title, const char* text);
// Queues an event as if the system had sent it (scripted input, tests).
void plat_push_event(Platform* p, const InputEvent& ev);
// The loop's pacing sleep: plat_sleep, but a window served by the message thread
// ("threaded") has the system's events gathered every millisecond of it, so each event
// is stamped within a millisecond of when it happened.
void plat_wait(Platform* p, double seconds);

// ---- Input devices and names (keys, buttons, axes) ----------------------------------
// Key names as bindings spell them ("x", "left", "Right Ctrl", "right_ctrl", "0x1d" for
// a PC scan code, "Joystick1.key[3]" or "Joystick1 button 3"), aliases applied first
// ("joystick-a-1"). A null platform knows the keyboard and the fixed aliases only.
// 0 when the name names nothing.
int plat_key_code(const Platform* p, const char* name);
// The name of a key code, written into buf (empty when unknown); returns buf.
const char* plat_key_name(const Platform* p, int code, char* buf, int size);
// An alias for a name; a second alias of the same text is refused (and logged).
bool plat_alias(Platform* p, const char* alias, const char* name);

// An open axis: its device and index. Handles stay valid while a controller is
// unplugged (it then reads 0) and read again when it comes back.
struct AxisHandle {
    int device = -1;
    int axis = 0;
};
// "cursor.axis[0]", "Joystick1.axis[1]", "Joystick1 axis 1" or an alias ("cursor-x",
// "mouse-y", "joystick-a-y"); false when no connected device offers it.
bool plat_axis_open(Platform* p, const char* name, AxisHandle* out);
int plat_axis_read(Platform* p, AxisHandle h);  // -32767..32767 (the cursor: pixels)
void plat_axis_close(Platform* p, AxisHandle* h);
// Every axis the connected devices offer, "<device> axis <n>", for the calibration
// screen: calls `each` once per axis.
void plat_axis_names(Platform* p, void (*each)(const char* name, void* user), void* user);
// Counts up whenever a device comes or goes (bindings resolve again when it moves).
int plat_input_generation(const Platform* p);
// Short texts about devices coming and going ("Joystick1 unplugged"), oldest first;
// false when none is waiting.
bool plat_take_notice(Platform* p, char* buf, int size);
// Adds game-controller mappings ("GUID,name,a:b0,...,platform:Linux" lines, '#'
// comments) from `text`, as found in "gamecontrollerdb.txt"; lines for another system
// are passed over, malformed ones logged with `origin`. Returns the mappings added.
int plat_controller_mappings(Platform* p, const char* text, size_t size, const char* origin);
// Whether one database line is well formed (a 32-digit GUID, a name, and mappings).
bool plat_controller_mapping_valid(const char* line);
// Shakes every connected controller that can (strengths 0..1) for `ms` milliseconds.
void plat_rumble(Platform* p, double low, double high, int ms);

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

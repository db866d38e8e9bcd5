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

// Key names as the bindings spell them ("x", "left", "right ctrl", "pause", ".").
int plat_key_code(const char* name);  // 0 when unknown
const char* plat_key_name(int code);  // "" when unknown

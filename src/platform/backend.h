// What each backend provides; platform.cpp dispatches to the one chosen at start-up, so
// the rest of the program never asks which backend it runs on.
#pragma once
#include "platform/platform.h"

struct BackendOps {
    bool (*open_window)(Platform* p, const WindowRequest& req);
    void (*close_window)(Platform* p);
    bool (*window_ready)(Platform* p);
    bool (*present)(Platform* p);
    void (*pump_events)(Platform* p);  // moves the system's events into the queue
    void (*message_box)(Platform* p, const char* title, const char* text);
    void (*shutdown)(Platform* p);
    AudioDevice* (*open_audio)(Platform* p);  // the system's sound output, or null
    int (*display_modes)(Platform* p, DisplayMode* out, int max);  // see plat_display_modes
};

constexpr int kEventQueueSize = 1024;

struct Platform {
    BackendKind kind;
    const BackendOps* ops;
    // Time-stamped events, oldest first, in a ring.
    InputEvent queue[kEventQueueSize];
    int queue_head;
    int queue_count;
    int width;
    int height;
    bool gl;
    void* window;      // backend's window handle
    void* gl_context;  // backend's GL context
    bool audio_open;   // the system's sound output is open (one at a time)
};

// A zeroed platform running on `ops` (plat_open_headless, plat_open_sdl).
Platform* platform_open(BackendKind kind, const BackendOps* ops);

// Appends an event; the oldest is dropped when the ring is full.
void platform_queue_event(Platform* p, const InputEvent& ev);

// The SDL2 sound outputs (backend_sdl_audio.cpp).
AudioDevice* sdl_audio_open(Platform* p);
// The display's modes through SDL2 (backend_sdl_modes.cpp).
int sdl_display_modes(Platform* p, DisplayMode* out, int max);

// Our key code for an SDL scancode (keys.cpp).
int plat_key_code_from_scancode(int scancode);


// The SDL2 backend's own state, shared by its window and input files.
#pragma once
#include <SDL2/SDL.h>

#include <atomic>

#include "platform/backend.h"

struct SdlState {
    bool video;        // SDL's video, events and controllers are started
    bool controllers;  // controllers are looked for (the option "dinput")
    SDL_Window* window;
    SDL_GLContext context;
    DisplayMode modes[kDisplayModesMax];
    int mode_count;
    bool modes_listed;
    int windowed_width, windowed_height;
    // The message thread ("threaded"): it takes the window's, keyboard's and mouse's
    // events from SDL's queue as they arrive; the main thread, the only one SDL lets
    // read the system, fills that queue.
    bool threaded;
    SDL_Thread* thread;
    SDL_sem* wake;
    std::atomic<bool> stop;
    std::atomic<bool> taking;  // the thread has events out of SDL's queue, not yet in ours
};

SdlState* sdl_state(Platform* p);
bool sdl_start_video(Platform* p);
// An event's time on our clock, from the stamp it was given when it was made.
double sdl_event_time(Uint32 timestamp);

// Events of SDL's range [first, last] into our queue and devices (backend_sdl_input.cpp).
void sdl_take_events(Platform* p, Uint32 first, Uint32 last);
// Event types the message thread takes; the main thread takes the rest (controllers).
constexpr Uint32 kThreadEventsFirst = SDL_QUIT;
constexpr Uint32 kThreadEventsLast = SDL_JOYAXISMOTION - 1;

int sdl_read_axis(Platform* p, int device, int axis);
const char* sdl_scancode_name(int scancode);
bool sdl_add_mapping(Platform* p, const char* line);
void sdl_rumble(Platform* p, double low, double high, int ms);
void sdl_close_devices(Platform* p);
void sdl_add_mouse(Platform* p);  // the mouse as a device of its own

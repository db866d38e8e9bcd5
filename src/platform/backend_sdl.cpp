// The windowed backend: an SDL2 window with an OpenGL context, windowed or full screen,
// the display modes, and the system's events turned into time-stamped key events on
// the platform clock. Nothing of the system opens before a window or the display modes
// are asked for, so a program that only reads its command line never touches the display.
#include <cstdio>
#include <new>

#include "base/base.h"
#include "platform/backend_sdl.h"

namespace {

const char* on_off(bool b) { return b ? "on" : "off"; }

// A depth the display modes list: the common ones only.
bool listed_depth(int bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

void list_modes(SdlState* s) {
    if (s->modes_listed) return;
    s->modes_listed = true;
    SDL_DisplayMode desktop{};
    auto add = [&](const SDL_DisplayMode& m, const char* what) {
        const int bits = int(SDL_BITSPERPIXEL(m.format));
        if (m.w <= 0 || m.h <= 0) return;
        const bool taken = listed_depth(bits) && s->mode_count < kDisplayModesMax;
        bool listed = false;
        for (int i = 0; i < s->mode_count; ++i)
            listed |= s->modes[i].width == m.w && s->modes[i].height == m.h && s->modes[i].bits == bits;
        if (listed) return;
        plat_log("%s %dx%dx%d@%dhz%s\n", what, m.w, m.h, bits, m.refresh_rate, taken ? "" : " (ignored)");
        if (taken) s->modes[s->mode_count++] = DisplayMode{m.w, m.h, bits};
    };
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) add(desktop, "Desktop mode is");
    const int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(0, i, &m) == 0) add(m, "Found mode");
    }
}

void desktop_size(SdlState* s, int* w, int* h) {
    list_modes(s);
    *w = s->mode_count ? s->modes[0].width : 640;
    *h = s->mode_count ? s->modes[0].height : 480;
}

// SDL stamps its events in whole milliseconds, rounded either way; every event passes
// here as it is made (in the thread that makes it), to be stamped by our clock in
// microseconds instead, the low 32 bits of them.
int SDLCALL stamp_event(void*, SDL_Event* e) {
    e->common.timestamp = Uint32(uint64_t(plat_clock_seconds() * 1e6));
    return 1;
}

// ---- The message thread ------------------------------------------------------------------

int SDLCALL wake_thread(void* user, SDL_Event* e) {
    auto* s = static_cast<SdlState*>(user);
    if (e->type >= kThreadEventsFirst && e->type <= kThreadEventsLast) SDL_SemPost(s->wake);
    return 1;
}

int SDLCALL message_thread(void* user) {
    auto* p = static_cast<Platform*>(user);
    SdlState* s = sdl_state(p);
    while (!s->stop) {
        SDL_SemWaitTimeout(s->wake, 10);
        s->taking = true;
        sdl_take_events(p, kThreadEventsFirst, kThreadEventsLast);
        s->taking = false;
    }
    return 0;
}

void start_thread(Platform* p) {
    SdlState* s = sdl_state(p);
    plat_log("Starting message processing thread\n");
    s->wake = SDL_CreateSemaphore(0);
    s->stop = false;
    if (s->wake) s->thread = SDL_CreateThreadWithStackSize(message_thread, "dravek messages", 16384 * 4, p);
    if (!s->thread) {
        plat_log("Can't create thread! (%s): events are read by the main thread\n", SDL_GetError());
        if (s->wake) SDL_DestroySemaphore(s->wake);
        s->wake = nullptr;
        s->threaded = false;
        return;
    }
    SDL_AddEventWatch(wake_thread, s);
}

void stop_thread(SdlState* s) {
    if (!s->thread) return;
    plat_log("Setting close flag\n");
    s->stop = true;
    SDL_SemPost(s->wake);
    SDL_WaitThread(s->thread, nullptr);
    SDL_DelEventWatch(wake_thread, s);
    SDL_DestroySemaphore(s->wake);
    s->thread = nullptr;
    s->wake = nullptr;
    plat_log("Message processing thread done\n");
}

// ---- The window --------------------------------------------------------------------------

void set_colour_bits(int bits) {
    const int r = bits <= 16 ? 5 : 8;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, bits == 16 ? 6 : r);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, r);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
}

// The full-screen mode for a size: the nearest listed one at least as large, else the
// desktop's.
DisplayMode fullscreen_mode(SdlState* s, int width, int height) {
    list_modes(s);
    DisplayMode m{};
    if ((width == 0 && height == 0) || !plat_choose_mode(s->modes, s->mode_count, width, height, &m))
        desktop_size(s, &m.width, &m.height);
    return m;
}

// Makes the window full screen at `mode` (the desktop's size: the desktop as it is).
bool go_fullscreen(SdlState* s, const DisplayMode& mode) {
    int dw, dh;
    desktop_size(s, &dw, &dh);
    if (mode.width == dw && mode.height == dh) return SDL_SetWindowFullscreen(s->window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    SDL_DisplayMode want{};
    want.w = mode.width;
    want.h = mode.height;
    SDL_DisplayMode got{};
    if (!SDL_GetClosestDisplayMode(0, &want, &got) || SDL_SetWindowDisplayMode(s->window, &got) != 0) return false;
    return SDL_SetWindowFullscreen(s->window, SDL_WINDOW_FULLSCREEN) == 0;
}

bool create_window(Platform* p, const WindowRequest& req, int colour, int depth) {
    SdlState* s = sdl_state(p);
    set_colour_bits(colour);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    s->window = SDL_CreateWindow(req.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, s->windowed_width,
                                 s->windowed_height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (!s->window) {
        plat_log("Can't create window with %d colour and %d depth bits: %s\n", colour, depth, SDL_GetError());
        return false;
    }
    plat_log("Creating OpenGL context\n");
    s->context = SDL_GL_CreateContext(s->window);
    if (!s->context) {
        plat_log("Couldn't create OpenGL context with %d colour and %d depth bits: %s\n", colour, depth, SDL_GetError());
        SDL_DestroyWindow(s->window);
        s->window = nullptr;
        return false;
    }
    return true;
}

bool sdl_open_window(Platform* p, const WindowRequest& req) {
    if (!sdl_start_video(p)) return false;
    SdlState* s = sdl_state(p);
    list_modes(s);
    s->threaded = plat_option_switch("threaded", false);
    plat_log("Options:\n");
    plat_log("%10s [%s]\n", "threaded:", on_off(s->threaded));
    plat_log("%10s [%s]\n", "fullscreen:", on_off(req.fullscreen));
    if (req.width > 0 && req.height > 0) {
        s->windowed_width = req.width;
        s->windowed_height = req.height;
    } else {
        desktop_size(s, &s->windowed_width, &s->windowed_height);
    }
    // 32 colour bits are 24 of colour; a visual without the bits asked for is retried
    // with fewer before giving up, and the pixel format got is logged.
    const int colour = req.colour_bits >= 24 ? 24 : (req.colour_bits == 15 ? 15 : 16);
    const int depth = req.depth_bits > 0 ? req.depth_bits : 16;
    const int tries[][2] = {{colour, depth}, {colour, 24}, {colour, 16}, {24, 24}, {24, 16}, {16, 16}, {0, 0}};
    plat_log("Creating window\n");
    bool made = false;
    int last[2] = {-1, -1};
    for (const auto& t : tries) {
        if ((t[0] == last[0] && t[1] == last[1]) || (t[1] > depth && t[0] == colour)) continue;
        last[0] = t[0];
        last[1] = t[1];
        if ((made = create_window(p, req, t[0], t[1]))) break;
    }
    if (!made) return false;
    int r = 0, g = 0, b = 0, d = 0;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &d);
    p->colour_bits = r + g + b;
    p->depth_bits = d;
    plat_log("Pixel format: %d colour bits (%d%d%d), %d depth bits\n", r + g + b, r, g, b, d);
    if (d < req.depth_bits) plat_log("Asked for %d depth bits, got %d\n", req.depth_bits, d);
    SDL_GL_SetSwapInterval(1);
    if (req.fullscreen && !go_fullscreen(s, fullscreen_mode(s, req.width, req.height)))
        plat_log("Can't go full screen: %s\n", SDL_GetError());
    p->fullscreen = req.fullscreen;
    SDL_ShowWindow(s->window);
    SDL_RaiseWindow(s->window);
    SDL_StartTextInput();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(s->window, &w, &h);
    {
        std::lock_guard<std::mutex> lock(p->window_mutex);
        p->width = w;
        p->height = h;
    }
    p->minimised = false;
    p->closing = false;
    p->gl = true;
    sdl_add_mouse(p);
    if (s->threaded) start_thread(p);
    return true;
}

void sdl_close_window(Platform* p) {
    SdlState* s = sdl_state(p);
    if (!s->window) return;
    p->closing = true;
    stop_thread(s);
    plat_log("Closing input devices\n");
    sdl_close_devices(p);
    plat_log("Deleting OpenGL context\n");
    SDL_GL_DeleteContext(s->context);
    plat_log("Destroying window\n");
    SDL_DestroyWindow(s->window);
    s->context = nullptr;
    s->window = nullptr;
    p->gl = false;
    plat_log("Window shutdown complete\n");
}

bool sdl_window_ready(Platform* p) {
    SdlState* s = sdl_state(p);
    if (!s->window || p->minimised) return false;
    // A window manager that minimises without telling (or a hidden window) shows in the
    // flags before any event says so.
    return (SDL_GetWindowFlags(s->window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) == 0;
}

bool sdl_present(Platform* p) {
    SdlState* s = sdl_state(p);
    if (!s->window) return false;
    SDL_GL_SwapWindow(s->window);
    return true;
}

void sdl_pump_events(Platform* p) {
    SdlState* s = sdl_state(p);
    if (!s->video) return;
    SDL_PumpEvents();
    if (s->threaded) {
        // The message thread takes the window's events; this one the controllers'.
        sdl_take_events(p, kThreadEventsLast + 1, SDL_LASTEVENT);
        // A step reads the queue right after this: what the system has given so far must
        // be in it by then, or an event would reach a later step than its own.
        const double give_up = plat_clock_seconds() + 0.002;
        while ((s->taking || SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, kThreadEventsFirst, kThreadEventsLast) > 0) &&
               plat_clock_seconds() < give_up) {
            SDL_SemPost(s->wake);
            SDL_Delay(0);
        }
    } else {
        sdl_take_events(p, SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

void sdl_wait(Platform* p, double seconds) {
    SdlState* s = sdl_state(p);
    if (!s->threaded || !s->video) {
        plat_sleep(seconds);
        return;
    }
    const double wake = plat_clock_seconds() + seconds;
    for (double left = seconds; left > 0; left = wake - plat_clock_seconds()) {
        SDL_PumpEvents();
        plat_sleep(left < 0.001 ? left : 0.001);
    }
}

int sdl_display_modes(Platform* p, DisplayMode* out, int max) {
    if (!sdl_start_video(p)) return 0;
    SdlState* s = sdl_state(p);
    list_modes(s);
    int n = 0;
    for (; n < s->mode_count && n < max; ++n) out[n] = s->modes[n];
    return n;
}

bool sdl_switch_mode(Platform* p, int width, int height, bool fullscreen) {
    SdlState* s = sdl_state(p);
    if (!s->window) return false;
    std::lock_guard<std::mutex> lock(p->window_mutex);
    bool ok;
    if (fullscreen) {
        ok = go_fullscreen(s, fullscreen_mode(s, width, height));
    } else {
        ok = SDL_SetWindowFullscreen(s->window, 0) == 0;
        if (width <= 0 || height <= 0) desktop_size(s, &width, &height);
        SDL_SetWindowSize(s->window, width, height);
        s->windowed_width = width;
        s->windowed_height = height;
    }
    if (!ok) plat_log("Can't switch the mode: %s\n", SDL_GetError());
    p->fullscreen = fullscreen && ok;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(s->window, &w, &h);
    p->width = w;
    p->height = h;
    return ok;
}

void sdl_message_box(Platform* p, const char* title, const char* text) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, sdl_state(p)->window) != 0)
        std::fprintf(stderr, "%s: %s\n", title, text);
}

void sdl_shutdown(Platform* p) {
    SdlState* s = sdl_state(p);
    if (s->video) {
        SDL_SetEventFilter(nullptr, nullptr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER);
    }
    s->~SdlState();
    dv_free(s);
    p->backend = nullptr;
}

const BackendOps kSdlOps = {
    sdl_open_window,    sdl_close_window, sdl_window_ready, sdl_present,       sdl_pump_events,
    sdl_message_box,    sdl_shutdown,     sdl_audio_open,   sdl_display_modes, sdl_switch_mode,
    sdl_wait,           sdl_read_axis,    sdl_scancode_name, sdl_add_mapping,  sdl_rumble,
};

}  // namespace

SdlState* sdl_state(Platform* p) { return static_cast<SdlState*>(p->backend); }

bool sdl_start_video(Platform* p) {
    SdlState* s = sdl_state(p);
    if (s->video) return true;
    // Controllers keep working while another window has the focus: a rider who glances
    // away mid-race does not lose the bike.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    s->controllers = plat_option_switch("dinput", true);
    if (!s->controllers) plat_log("Game controllers disabled\n");
    const Uint32 systems = SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER;
    if (SDL_InitSubSystem(systems) != 0) {
        plat_log("SDL video init failed: %s\n", SDL_GetError());
        return false;
    }
    SDL_SetEventFilter(stamp_event, nullptr);
    s->video = true;
    return true;
}

double sdl_event_time(Uint32 timestamp) {
    // The stamp is our clock's microseconds, cut to 32 bits: counted back from now.
    const double now = plat_clock_seconds();
    const Uint32 ago = Uint32(uint64_t(now * 1e6)) - timestamp;
    return now - ago * 1e-6;
}

Platform* plat_open_sdl() {
    Platform* p = platform_open(BackendKind::sdl, &kSdlOps);
    p->backend = new (dv_alloc_zeroed_or_die(1, sizeof(SdlState))) SdlState{};
    return p;
}

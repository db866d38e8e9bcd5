// The windowed backend: an SDL2 window with an OpenGL context, its events turned into
// time-stamped key events on the platform clock.
#include <SDL2/SDL.h>

#include <cstdio>

#include "platform/backend.h"

namespace {

// SDL stamps events in milliseconds since its start; this maps them onto our clock.
double g_sdl_epoch = 0;

bool sdl_open_window(Platform* p, const WindowRequest& req) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        plat_log("SDL video init failed: %s\n", SDL_GetError());
        return false;
    }
    // Our clock minus SDL's elapsed time, so that epoch + stamp_ms / 1000 places an SDL event on
    // our clock. It is taken after SDL has started.
    g_sdl_epoch = plat_clock_seconds() - SDL_GetTicks() * 0.001;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The depth defaults to 16 bits when the request gives none.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, req.depth_bits > 0 ? req.depth_bits : 16);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
    // A zero or negative size falls back to 640 × 480.
    int w = req.width > 0 ? req.width : 640;
    int h = req.height > 0 ? req.height : 480;
    if (req.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_Window* win = SDL_CreateWindow(req.title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!win) {
        plat_log("Can't create window: %s\n", SDL_GetError());
        return false;
    }
    SDL_GLContext ctx = SDL_GL_CreateContext(win);
    if (!ctx) {
        plat_log("Can't create GL context: %s\n", SDL_GetError());
        // The window is destroyed so that a failed open leaves nothing stored on the platform.
        SDL_DestroyWindow(win);
        return false;
    }
    // A swap interval of 1 waits for the display's refresh.
    SDL_GL_SetSwapInterval(1);
    SDL_StartTextInput();
    p->window = win;
    p->gl_context = ctx;
    p->gl = true;
    // The stored size is the GL drawable in pixels, which can differ from the window size given
    // above.
    SDL_GL_GetDrawableSize(win, &p->width, &p->height);
    plat_log("Options:\n");
    plat_log("%10s [%s]\n", "threaded:", plat_option_switch("threaded", false) ? "on" : "off");
    return true;
}

void sdl_close_window(Platform* p) {
    if (p->gl_context) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(p->gl_context));
    if (p->window) SDL_DestroyWindow(static_cast<SDL_Window*>(p->window));
    p->gl_context = nullptr;
    p->window = nullptr;
    p->gl = false;
}

// Refreshes the stored size on each call. Returns false while the window is minimised or has a
// zero size, or when there is no window.
bool sdl_window_ready(Platform* p) {
    if (!p->window) return false;
    auto* win = static_cast<SDL_Window*>(p->window);
    if (SDL_GetWindowFlags(win) & SDL_WINDOW_MINIMIZED) return false;
    SDL_GL_GetDrawableSize(win, &p->width, &p->height);
    return p->width > 0 && p->height > 0;
}

bool sdl_present(Platform* p) {
    if (!p->window) return false;
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(p->window));
    return true;
}

void queue(Platform* p, Uint32 stamp_ms, int key, bool pressed) {
    // Converts SDL's millisecond stamp to seconds on our clock.
    platform_queue_event(p, InputEvent{g_sdl_epoch + stamp_ms * 0.001, key, pressed});
}

void sdl_pump_events(Platform* p) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            queue(p, e.quit.timestamp, kKeyClose, true);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            bool down = e.type == SDL_KEYDOWN;
            // Key repeats are not queued as key events, but the editing characters below are still
            // queued on each repeat.
            if (!e.key.repeat) queue(p, e.key.timestamp, plat_key_code_from_scancode(e.key.keysym.scancode), down);
            // Editing characters arrive as characters too, on press and auto-repeat.
            SDL_Keycode sym = e.key.keysym.sym;
            if (down && (sym == SDLK_TAB || sym == SDLK_BACKSPACE || sym == SDLK_RETURN))
                queue(p, e.key.timestamp, kKeyCharBase + (sym == SDLK_RETURN ? '\r' : static_cast<int>(sym)), true);
            break;
        }
        case SDL_TEXTINPUT: {
            unsigned char c = static_cast<unsigned char>(e.text.text[0]);
            // Only a text event holding one printable ASCII byte is queued. Longer text, including
            // multi-byte UTF-8, is ignored.
            if (c >= 32 && c < 127 && e.text.text[1] == '\0') queue(p, e.text.timestamp, kKeyCharBase + c, true);
            break;
        }
        default:
            break;
        }
    }
}

void sdl_message_box(Platform* p, const char* title, const char* text) {
    // If the box cannot be shown, the message goes to stderr instead.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, static_cast<SDL_Window*>(p->window)) != 0)
        std::fprintf(stderr, "%s: %s\n", title, text);
}

// Stops only video and events; audio is started and stopped separately.
void sdl_shutdown(Platform*) { SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS); }

const BackendOps kSdlOps = {sdl_open_window, sdl_close_window, sdl_window_ready, sdl_present,
                            sdl_pump_events, sdl_message_box,  sdl_shutdown,     sdl_audio_open,
                            sdl_display_modes};

}  // namespace

Platform* plat_open_sdl() { return platform_open(BackendKind::sdl, &kSdlOps); }

// No window, no GL, no audio device: races run the same steps on a machine with no
// display. Events come only from plat_push_event (scripted input, tests).
#include <cstdio>
#include <cstring>

#include "platform/backend.h"

namespace {

bool headless_open_window(Platform* p, const WindowRequest& req) {
    p->width = req.width;
    p->height = req.height;
    p->gl = false;
    return true;
}

void headless_close_window(Platform*) {}
bool headless_window_ready(Platform*) { return true; }
bool headless_present(Platform*) { return true; }
void headless_pump_events(Platform*) {}

void headless_message_box(Platform*, const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s", title, text);
    size_t n = std::strlen(text);
    if (n == 0 || text[n - 1] != '\n') std::fputc('\n', stderr);
}

void headless_shutdown(Platform*) {}
AudioDevice* headless_open_audio(Platform*) { return nullptr; }
int headless_display_modes(Platform*, DisplayMode*, int) { return 0; }

const BackendOps kHeadlessOps = {headless_open_window, headless_close_window, headless_window_ready,
                                 headless_present,     headless_pump_events,  headless_message_box,
                                 headless_shutdown,    headless_open_audio,   headless_display_modes};

}  // namespace

Platform* plat_open_headless() { return platform_open(BackendKind::headless, &kHeadlessOps); }

// The on-screen message ring and the loading/shutdown status line. Both are logged; the
// drawing is the HUD's and the title screen's.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/app.h"

void show_message(App& app, const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);

    size_t n = std::strlen(text);
    bool has_escape = std::strchr(text, '\033') != nullptr;
    plat_log("%s%s%s", text, has_escape ? "\033[0m" : "", (n && text[n - 1] == '\n') ? "" : "\n");

    app.message_head = (app.message_head + 1) % kMessageRing;
    char* line = app.messages[app.message_head];
    std::snprintf(line, kMessageChars, "%s", text);
    size_t len = std::strlen(line);
    if (len && line[len - 1] == '\n') line[len - 1] = '\0';
    if (app.message_count < app.message_lines) ++app.message_count;
    app.next_message_timeout = app.clock.race_clock + 2.0;
}

const char* message_line(const App& app, int back) {
    if (back < 0 || back >= kMessageRing) return "";
    return app.messages[(app.message_head - back + kMessageRing) % kMessageRing];
}

// Shows one line on the title screen. Headless there is no screen: the log carries it.
// The step that took longest is remembered, to say where loading time goes.
static void status_show(App& app, const char* text) {
    double now = app_now(app);
    if (!app.current_status.empty() && now - app.status_started > app.longest_status_time) {
        app.longest_status_time = now - app.status_started;
        app.longest_status = app.current_status;
    }
    app.status_started = now;
    app.current_status.assign(text, std::strlen(text) > 78 ? 78 : std::strlen(text));
    if (app.platform && plat_gl_available(app.platform)) plat_present(app.platform);
    // Input that arrives during loading is not meant for the race.
    InputEvent ev;
    while (app.platform && plat_next_event(app.platform, -1, &ev)) {
        if (ev.key == kKeyClose && ev.pressed) app.quit = true;
    }
}

void status_line(App& app, const char* text) {
    status_show(app, text);
    plat_log("%s\n", text);
    app.spinner_dots = 0;
}

void status_progress(App& app, const char* text) {
    double now = app_now(app);
    if (app.spinner_last >= 0 && now - app.spinner_last < 0.125) return;
    app.spinner_last = now;
    static const char* const kDots[] = {"", ".", "..", "..."};
    char line[80];
    std::snprintf(line, sizeof line, "%.64s%s", text, kDots[app.spinner_dots]);
    app.spinner_dots = (app.spinner_dots + 1) % 4;
    status_show(app, line);
}

void status_done(App& app, const char* text) {
    char line[80];
    std::snprintf(line, sizeof line, "%.64s...done", text);
    status_line(app, line);
}

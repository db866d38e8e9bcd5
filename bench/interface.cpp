// The interface's share of a frame at 1280x720: the HUD of a race (panel, overlays,
// messages, tachometer, suspension graph, results board when there is one) with a
// menu over it, against the same frame without them. GL work is waited for (glFinish)
// so the figure is what the frame pays. Needs a display with GL (Xvfb's llvmpipe).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/app.h"
#include "render/render.h"

namespace {

using Clock = std::chrono::steady_clock;

int g_width = 1280, g_height = 720;

double frame_ms(App& app, bool with_interface, int frames) {
    const auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i) {
        render_clear(g_width, g_height);
        if (with_interface) draw_interface(app, g_width, g_height);
        render_finish();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / frames;
}

}  // namespace

// The frame as drawn, for looking at: "$DRAVEK_SHOTS/interface_<w>x<h>.png".
void save_shot(App& app) {
    const char* dir = std::getenv("DRAVEK_SHOTS");
    if (!dir) return;
    render_clear(g_width, g_height);
    draw_interface(app, g_width, g_height);
    std::vector<uint8_t> rgb(size_t(g_width) * size_t(g_height) * 3);
    render_read_rgb(g_width, g_height, rgb.data());
    uint8_t* png = nullptr;
    size_t n = 0;
    if (!png_encode_rgb(rgb.data(), g_width, g_height, true, &png, &n)) return;
    char path[512];
    std::snprintf(path, sizeof path, "%s/interface_%dx%d.png", dir, g_width, g_height);
    if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(png, 1, n, f);
        std::fclose(f);
    }
    dv_free(png);
}

int main(int argc, char** argv) {
    // Another size may be asked for to look at ("3840x2160"); the figure is for 1280x720.
    if (argc > 1 && std::sscanf(argv[1], "%dx%d", &g_width, &g_height) != 2) return 2;
    setenv("DV_HOME", DRAVEK_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/tmp/dravek-bench-interface-home", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (!plat_has_display()) {
        std::fprintf(stderr, "interface: no display (run under Xvfb)\n");
        return 0;
    }
    App app;
    Resources res;
    app.resources = &res;
    config_set_defaults(app.config);
    app.config.video_mode = video_windowed;
    app.config.xres = g_width;
    app.config.yres = g_height;
    app.platform = plat_open_sdl();
    build_video_modes(app);
    if (!open_game_window(app) || !plat_gl_available(app.platform)) {
        std::fprintf(stderr, "interface: no GL window\n");
        return 0;
    }
    if (!race_restart(app, "rabbithill", false)) return 1;
    app.view_mode = ViewMode::riding;
    for (int i = 0; i < 4 * kStepHz; ++i) run_race_step(app);
    app.config.draw_fps = app.config.draw_time = app.config.draw_speed = 1;
    app.ui.render_stats = true;
    app.ui.graph_on = true;
    for (int i = 0; i < kSuspensionSamples; ++i)
        suspension_graph_add(app.ui.graph, std::sin(i * 0.05f), std::cos(i * 0.05f), i % 50 < 25, std::sin(i * 0.03f),
                             std::cos(i * 0.03f), i % 40 < 20);
    for (int i = 0; i < 5; ++i) show_message(app, "Message line %d of the race", i + 1);
    menu_open(app, 2);  // the bike setup: a full page of settings
    frame_ms(app, true, 10);  // the font's texture and the driver's first draws
    save_shot(app);
    const int frames = 300;
    // Alternating blocks, so a busy machine weighs on both alike.
    double with = 0, without = 0;
    for (int block = 0; block < 6; ++block) {
        without += frame_ms(app, false, frames / 6);
        with += frame_ms(app, true, frames / 6);
    }
    with /= 6;
    without /= 6;
    std::printf("interface_hud_and_menu: %.3f ms/frame\n", with - without);
    std::printf("interface_frame_with_clear: %.3f ms/frame\n", with);
    // The parts (DRAVEK_BENCH_PARTS=1): where the time goes.
    if (std::getenv("DRAVEK_BENCH_PARTS")) {
        menu_open(app, -1);
        std::printf("hud_only: %.3f ms/frame\n", frame_ms(app, true, 60) - without);
        app.ui.graph_on = false;
        std::printf("hud_no_graph: %.3f ms/frame\n", frame_ms(app, true, 60) - without);
        app.view_mode = ViewMode::no_track;
        Race* r = app.race;
        app.race = nullptr;
        std::printf("title_screen: %.3f ms/frame\n", frame_ms(app, true, 60) - without);
        app.race = r;
        struct Part {
            const char* name;
            void (*draw)(UiCanvas& c);
        } parts[] = {
            {"empty_canvas", [](UiCanvas&) {}},
            {"full_screen_shade", [](UiCanvas& c) { ui_rect(c, 0, 0, 1280, 720, 0, 0, 0, 0.5f); }},
            {"opaque_panel", [](UiCanvas& c) { ui_rect(c, 200, 100, 1080, 700, 0, 0, 0, 1); }},
            {"twenty_text_rows",
             [](UiCanvas& c) {
                 for (int row = 0; row < 20; ++row)
                     ui_text(c, 250, 690 - row * 33.0f, 27, "Shock Low Speed Compression 100", 1, 1, 1, 1);
             }},
        };
        UiCanvas c;
        for (const Part& part : parts) {
            const auto t0 = Clock::now();
            for (int i = 0; i < 60; ++i) {
                render_clear(1280, 720);
                ui_begin(c, app.ui.font, 1280, 720);
                part.draw(c);
                ui_end(c);
                render_finish();
            }
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / 60;
            std::printf("%s: %.3f ms/frame\n", part.name, ms - without);
        }
    }
    race_shutdown(app);
    font_free(app.ui.font);
    plat_close(app.platform);
    return 0;
}

// The interface's share of a frame at 1280x720: the HUD of a race (panel, overlays,
// messages, tachometer, suspension graph, results board when there is one) with a
// menu over it. GL work is waited for (glFinish) before and after each timed frame so
// the figure is what the frame pays; the median and the range of many frames are
// printed, with what was asked of GL (draws, triangles, pixels covered). Needs a
// display with GL (Xvfb's llvmpipe).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/app.h"
#include "render/render.h"

namespace {

using Clock = std::chrono::steady_clock;

int g_width = 1280, g_height = 720;

struct Timing {
    double median = 0, low = 0, high = 0;  // ms per frame
    double submit = 0;                     // ms before GL is waited for (median)
    double cpu = 0;  // ms of processor time of every thread, the rasteriser's too (median):
                     // what a frame costs, less swayed than the clock by other work on the cores
};

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Each frame: the GL work before it is finished first, then `draw` and the GL work it
// queued are timed, so a part pays for its own pixels and nothing else.
template <class Draw>
Timing time_frames(int frames, Draw draw) {
    std::vector<double> all, submit, cpu;
    for (int i = 0; i < frames; ++i) {
        render_clear(g_width, g_height);
        render_finish();
        const double c0 = cpu_ms();
        const auto t0 = Clock::now();
        draw();
        const auto t1 = Clock::now();
        render_finish();
        const auto t2 = Clock::now();
        cpu.push_back(cpu_ms() - c0);
        all.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
        submit.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double cpu_median = median(cpu), submit_median = median(submit), all_median = median(all);
    return Timing{all_median, all.front(), all.back(), submit_median, cpu_median};
}

void print(const char* name, const Timing& t) {
    std::printf("%s: %.3f ms\n", name, t.median);
    std::printf("%s_min: %.3f ms\n", name, t.low);
    std::printf("%s_max: %.3f ms\n", name, t.high);
    std::printf("%s_cpu: %.3f ms\n", name, t.cpu);
}

void print_counts(const char* name, const UiCounts& n) {
    std::printf("%s_draws: %d\n", name, n.draws);
    std::printf("%s_triangles: %d\n", name, n.triangles);
    std::printf("%s_opaque_pixels: %.0f px\n", name, n.opaque_pixels);
    std::printf("%s_blended_pixels: %.0f px\n", name, n.blended_pixels);
    std::printf("%s_textured_pixels: %.0f px\n", name, n.textured_pixels);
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
    auto whole = [&] { draw_interface(app, g_width, g_height); };
    time_frames(10, whole);  // the font's texture and the driver's first draws
    save_shot(app);
    const Timing t = time_frames(300, whole);
    print("interface_hud_and_menu", t);
    std::printf("interface_hud_and_menu_submit: %.3f ms\n", t.submit);
    print_counts("interface_hud_and_menu", app.ui.canvas.counts);
    // The parts (DRAVEK_BENCH_PARTS=1): where the time goes.
    if (std::getenv("DRAVEK_BENCH_PARTS")) {
        UiCanvas c;
        auto alone = [&](const char* name, auto part) {
            const Timing pt = time_frames(60, [&] {
                ui_begin(c, app.ui.font, g_width, g_height);
                part(c);
                ui_end(c);
            });
            print(name, pt);
            print_counts(name, c.counts);
        };
        alone("menu_alone", [&](UiCanvas& cv) { menu_draw(cv, app.ui.page, g_width, g_height); });
        menu_open(app, -1);
        print("hud", time_frames(60, whole));
        print_counts("hud", app.ui.canvas.counts);
        app.ui.graph_on = false;
        print("hud_no_graph", time_frames(60, whole));
        app.config.draw_fps = app.config.draw_time = app.config.draw_speed = 0;
        app.ui.render_stats = false;
        app.message_count = 0;
        print("hud_instruments", time_frames(60, whole));
        print_counts("hud_instruments", app.ui.canvas.counts);
        app.view_mode = ViewMode::no_track;
        Race* r = app.race;
        app.race = nullptr;
        print("title_screen", time_frames(60, whole));
        app.race = r;
        alone("full_screen_shade", [](UiCanvas& cv) { ui_rect(cv, 0, 0, 1280, 720, 0, 0, 0, 0.5f); });
        alone("opaque_panel", [](UiCanvas& cv) { ui_rect(cv, 200, 100, 1080, 700, 0, 0, 0, 1); });
        alone("twenty_text_rows", [](UiCanvas& cv) {
            for (int row = 0; row < 20; ++row)
                ui_text(cv, 250, 690 - row * 33.0f, 27, "Shock Low Speed Compression 100", 1, 1, 1, 1);
        });
    }
    race_shutdown(app);
    font_free(app.ui.font);
    plat_close(app.platform);
    return 0;
}

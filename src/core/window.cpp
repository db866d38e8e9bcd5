// The game's window: the video modes the configuration chooses from, opening the window
// at the chosen mode, each frame drawn and presented (with "--record-video" frames on
// standard output), and screenshots.
#include <cstdio>
#include <vector>

#include "core/app.h"
#include "render/render.h"

void build_video_modes(App& app) {
    DisplayMode modes[kDisplayModesMax];
    const int n = plat_display_modes(app.platform, modes, kDisplayModesMax);
    app.display_modes.assign(modes, modes + n);
    std::vector<std::string>& names = app.config.video_modes;
    names.assign({"Default Fullscreen", "Windowed"});
    for (int i = 0; i < n; ++i) {
        // The modes of the desktop's depth: the others would only repeat the sizes.
        if (modes[i].bits != modes[0].bits) continue;
        char name[32];
        std::snprintf(name, sizeof name, "%dx%d", modes[i].width, modes[i].height);
        names.push_back(name);
    }
    if (app.config.video_mode_wanted.empty()) return;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == app.config.video_mode_wanted) app.config.video_mode = int(i);
    if (names[size_t(app.config.video_mode)] != app.config.video_mode_wanted)
        plat_log("This display has no mode %.40s: %s\n", app.config.video_mode_wanted.c_str(),
                 names[size_t(app.config.video_mode)].c_str());
    app.config.video_mode_wanted.clear();
}

bool open_game_window(App& app) {
    const int mode = app.config.video_mode;
    const bool windowed = mode == video_windowed;
    WindowRequest req{"Dravek", 0, 0, !windowed, app.start.colour_bits, app.start.depth_bits};
    if (windowed) {
        req.width = app.config.xres;  // --width and --height set these
        req.height = app.config.yres;
    } else if (mode > video_windowed && mode < int(app.config.video_modes.size())) {
        std::sscanf(app.config.video_modes[size_t(mode)].c_str(), "%dx%d", &req.width, &req.height);
    }
    if (!plat_open_window(app.platform, req)) return false;
    int colour = 0, depth = 0;
    plat_pixel_format(app.platform, &colour, &depth);
    if (plat_gl_available(app.platform) && depth < app.start.depth_bits)
        show_message(app, "The display gave %d depth bits of the %d asked for", depth, app.start.depth_bits);
    world_startup(app);  // before any track loads: its textures go to this GL
    interface_open(app);
    return true;
}

// The frame as a P6 image on standard output, top row first.
static void record_video_frame(App& app, int width, int height) {
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    render_read_rgb(width, height, rgb.data());
    std::printf("P6\n%d %d\n255\n", width, height);
    const size_t row = size_t(width) * 3;
    // Read back bottom row first; a PPM starts at the top.
    for (int y = height - 1; y >= 0; --y) std::fwrite(rgb.data() + size_t(y) * row, 1, row, stdout);
    std::fflush(stdout);
}

bool window_frame(App& app) {
    int width = 0, height = 0;
    if (!app.platform || !plat_begin_frame(app.platform, &width, &height)) return true;
    // In a window the player resizes, the size is the one to come back to.
    if (app.config.video_mode == video_windowed && width > 0 && height > 0) {
        app.config.xres = width;
        app.config.yres = height;
    }
    draw_frame(app);
    if (app.screenshot_wanted) {
        app.screenshot_wanted = false;
        take_screenshot(app);
    }
    if (app.start.record_video && plat_gl_available(app.platform) && !app.paused && app.view_mode != ViewMode::no_track)
        record_video_frame(app, width, height);
    if (app.start.glfinish && plat_gl_available(app.platform)) render_finish();
    return plat_present(app.platform);
}

void take_screenshot(App& app) {
    if (!plat_gl_available(app.platform)) return;
    int width = 0, height = 0;
    plat_window_size(app.platform, &width, &height);
    if (width <= 0 || height <= 0) return;
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    render_read_rgb(width, height, rgb.data());
    char shown[128];
    if (screenshot_save(*app.resources, app.screenshots, rgb.data(), width, height, shown, sizeof shown))
        show_message(app, "%s", shown);
    else
        show_message(app, "Can't save the screenshot");
}

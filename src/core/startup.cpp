// Start-up in its fixed order, the main loop, and shutdown in its fixed, logged order.
#include <cstdio>
#include <cstring>

#include "base/base.h"
#include "core/app.h"
#include "core/core.h"
#include "resources/resources.h"

namespace {

// Running out of memory takes the window and its GL context down before the message.
void close_window_on_fatal(void* user) {
    auto* app = static_cast<App*>(user);
    if (app->platform) plat_close_window(app->platform);
}

Platform* g_message_platform = nullptr;  // the one the fatal message box goes through

void fatal_message_box(const char* title, const char* text) {
    if (g_message_platform) plat_message_box(g_message_platform, title, text);
    else std::fprintf(stderr, "%s: %s\n", title, text);
}

bool cpu_has_mmx() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

// The configuration's derived values, before the command line overrides them.
void take_derived_settings(App& app) {
    config_derive(app.config);
    const ConfigDerived& d = app.config.derived;
    app.start.texture_detail = d.texture_detail_level;
    app.start.ground_texture_detail = d.ground_texture_level;
    app.start.roost_frequency = d.roost_frequency;
    app.start.detail = d.terrain_detail_factor;
    app.start.lod_scale = d.lod_scale;
    app.start.lod_bias = d.lod_bias;
}

void shutdown(App& app) {
    race_shutdown(app);
    status_line(app, "Freeing memory (1)");
    status_line(app, "Closing input devices");
    if (app.platform) input_close(app);
    status_line(app, "Closing audio");
    audio_shutdown(app);
    files_rescan(*app.resources);
    status_line(app, "Writing config files");
    if (app.selected_track >= 0 && app.selected_track < static_cast<int>(app.tracks.size()))
        std::snprintf(app.config.track, sizeof app.config.track, "%s",
                      app.tracks[static_cast<size_t>(app.selected_track)].dir.c_str());
    for (int i = 0; i < kServerHistory; ++i)
        std::snprintf(app.config.server_name_hist[i], sizeof app.config.server_name_hist[i], "%s",
                      app.server_history[i].c_str());
    if (!config_write(app.config, *app.resources)) plat_log("Can't write the configuration file\n");
    status_line(app, "Freeing memory (2)");
    app.series.clear();
    status_line(app, "Freeing memory (3)");
    app.tracks.clear();
    app.demos.clear();
    status_line(app, "Freeing file list");
    files_rescan(*app.resources);
    status_line(app, "Freeing memory (4)");
    status_line(app, "Deleting textures");
    texture_free_old(app.resources->textures, true);
    status_line(app, "Deleting models");
    model_free_old(app.resources->models, true);
    shape_cache_free(app.resources->shapes);
    delete app.resources;
    app.resources = nullptr;
    g_message_platform = nullptr;
    dv_remove_fatal_hook(close_window_on_fatal, &app);
    plat_close(app.platform);
    app.platform = nullptr;
    plat_log(nullptr);
}

}  // namespace

int dravek_main(int argc, char** argv) {
    // "--open-home" alone is a request to see the files, not to play.
    // Asking what the program is opens nothing.
    if (command_line_has(argc, argv, "--help")) {
        print_command_line_help(stdout);
        return 0;
    }
    if (command_line_has(argc, argv, "--version")) {
        print_version(stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--open-home") == 0) {
        Resources resources;
        open_home_folder(resources);
        return 0;
    }
    App* owned = new App;
    App& app = *owned;
    bool headless = command_line_has(argc, argv, "--headless") || !plat_has_display();
    app.start.headless = headless;
    app.platform = headless ? plat_open_headless() : plat_open_sdl();
    g_message_platform = app.platform;
    dv_set_message_box(fatal_message_box);
    dv_add_fatal_hook(close_window_on_fatal, &app);

    auto fail = [&](int code) {
        g_message_platform = nullptr;
        dv_remove_fatal_hook(close_window_on_fatal, &app);
        plat_close(app.platform);
        delete app.resources;
        plat_log(nullptr);
        delete owned;
        return code;
    };

    // Everything after this reads data files or logs, so the folders come first.
    app.resources = new Resources;
    if (!find_game_data(*app.resources)) {
        plat_message_box(app.platform, "Problem starting Dravek", "Can't find game data\n");
        return fail(0);
    }
    plat_log("Dravek version %s\n", kVersion);

    // Online play compares the stock bike and rider shapes with the server's.
    char digest[41];
    app.stock_models = stock_models_match(*app.resources, digest);
    plat_log("Stock model digest %s (%s)\n", digest, app.stock_models ? "stock" : "modified");

    if (!cpu_has_mmx()) plat_log("This CPU does not have MMX!\n");
    app.start.mmx = cpu_has_mmx();

    // The command line overrides the configuration, so the file is read first.
    config_set_defaults(app.config);
    std::snprintf(app.config.setup.bike, sizeof app.config.setup.bike, "%s", kStartupBike);
    build_texture_lists(app);
    if (!config_read(app.config, *app.resources)) plat_log("No configuration file: the defaults stand\n");
    for (int i = 0; i < kServerHistory; ++i) app.server_history[i] = app.config.server_name_hist[i];
    app.message_lines = app.config.message_lines;
    take_derived_settings(app);

    int rc = parse_command_line(app, argc, argv);
    if (rc >= 0) return fail(rc);
    if (!app.start.connect.empty()) app.start.track_to_load.clear();

    // Without a track there is nothing to ride.
    build_track_list(app);
    if (app.tracks.empty()) {
        std::fputs("No tracks found\n", stderr);
        return fail(1);
    }
    build_demo_list(app);
    read_series_files(app);
    std::string wanted = app.start.track_to_load.empty() ? app.config.track : app.start.track_to_load;
    app.selected_track = find_track(app, wanted);
    if (app.selected_track < 0) app.selected_track = find_track(app, "rabbithill");
    if (app.selected_track < 0) app.selected_track = 0;

    // The display is reached only now that the command line has been read: asking for
    // help or giving a bad option never touches it.
    if (!headless) build_video_modes(app);
    if (!open_game_window(app)) {
        std::fputs("Can't open the window\n", stderr);
        return fail(1);
    }
    // Controllers found as the window opened are taken with these mappings.
    if (!headless) input_load_controller_db(app);

    audio_startup(app);

    // A window manager may take a while to map the window; GL needs it drawable.
    bool ready = false;
    for (int poll = 0; poll < 162 && !(ready = plat_window_ready(app.platform)); ++poll) plat_sleep(1.0 / 16);

    if (ready) {
        race_startup(app);
        input_open(app);
        if (app.start.calibrate >= 0) calibration_start(app, app.start.calibrate);
        app.open_menu = Menu::none;  // the menus come with the interface; nothing to open yet
        run_main_loop(app);
        if (app.start.headless) race_print_results(app);
    }
    shutdown(app);
    plat_sleep(app.start.headless ? 0 : 1.0);
    delete owned;
    // With DV_CHECK_ALLOC, whatever is still allocated now was never given back.
    dv_list_live_blocks();
    return 0;
}

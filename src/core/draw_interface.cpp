// What is drawn over the world: the heads-up display, the replay's timeline, the open
// menu, the calibration screen and the console line. The font is loaded as the window
// opens (or with the first frame that has a GL context).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/app.h"
#include "render/render.h"

void interface_open(App& app) {
    InterfaceState& ui = app.ui;
    if (ui.font_tried || !app.resources || !app.platform || !plat_gl_available(app.platform)) return;
    ui.font_tried = true;
    std::string why;
    if (!font_load(ui.font, *app.resources, "@font.png", font_ascii_charset(), true, &why))
        show_message(app, "No font: text can't be drawn");
    else if (!why.empty())
        show_message(app, "%.120s", why.c_str());
    // With text to draw them in, the menus can be opened.
    app.menus_available = ui.font.usable;
}

namespace {

// The suspension graph's sample of the viewed bike, once per frame: travel and its
// speed, with low-speed damping where the travel moves slowly.
void sample_suspension(App& app, double frame_seconds) {
    InterfaceState& ui = app.ui;
    if (!ui.graph_on || !app.race || app.paused || frame_seconds <= 0) return;
    const Bike* bike = app.race->slots[app.viewed_rider].bike;
    if (!bike) return;
    const TelemetryRow row = ride_telemetry_row(bike, app.race->step);
    const double fork = row.front_travel, shock = row.rear_travel;
    const double fork_speed = (fork - ui.graph_last[0]) / frame_seconds;
    const double shock_speed = (shock - ui.graph_last[1]) / frame_seconds;
    ui.graph_last[0] = fork;
    ui.graph_last[1] = shock;
    constexpr double kLowSpeed = 1.0;  // feet per second of travel: below it the low-speed circuit works
    suspension_graph_add(ui.graph, float(fork), float(fork_speed), std::fabs(fork_speed) < kLowSpeed, float(shock),
                         float(shock_speed), std::fabs(shock_speed) < kLowSpeed);
}

void draw_replay_timeline(UiCanvas& c, App& app, int w, int h) {
    if (!app.replaying || app.replay.live || !app.race) return;
    const float s = std::max(11.0f, float(h) / 36.0f);
    const double now = step_seconds(app.race->step);
    const Step length = std::max<Step>(app.ui.replay_length, app.replay.player.last_step);
    const double end = std::max(now, step_seconds(length));
    const float x0 = float(w) * 0.25f, x1 = float(w) * 0.75f, y = s * 3.2f;
    // Opaque: shapes of one layer draw opaque before translucent, and the bar lies on it.
    ui_rect(c, x0 - s * 0.5f, y - s * 0.6f, x1 + s * 0.5f, y + s * 2.0f, 0.05f, 0.07f, 0.1f, 1);
    ui_rect(c, x0, y, x1, y + s * 0.3f, 0.5f, 0.5f, 0.5f, 1);
    const float at = end > 0 ? float(now / end) : 0;
    ui_rect(c, x0, y, x0 + (x1 - x0) * at, y + s * 0.3f, 1, 0.7f, 0.2f, 1);
    ui_rect(c, x0 + (x1 - x0) * at - s * 0.15f, y - s * 0.3f, x0 + (x1 - x0) * at + s * 0.15f, y + s * 0.6f, 1, 1, 1, 1);
    char line[128];
    std::snprintf(line, sizeof line, "Replay %s / %s  x%g%s", hud_time_text(app.race->step).c_str(),
                  hud_time_text(std::max<Step>(length, app.race->step)).c_str(), app.replay.speed, app.paused ? "  (paused)" : "");
    ui_text(c, x0, y + s * 1.8f, s, line, 1, 1, 1, 1);
}

void draw_console(UiCanvas& c, App& app, int w, int h) {
    const BitmapFont& f = app.ui.font;
    const float s = std::max(12.0f, float(h) / 30.0f);
    const LineEdit& e = app.ui.console;
    const float y = float(h) * 0.3f;
    ui_rect(c, 0, y - s * 0.4f, float(w), y + s * 1.2f, 0, 0, 0, 0.7f);
    // Long lines scroll so the cursor stays in sight.
    const std::string prompt = "Say: ";
    std::string before = e.text.substr(0, size_t(std::clamp(e.cursor, 0, int(e.text.size()))));
    const float room = float(w) - s * 2 - ui_text_width(f, s, prompt.c_str());
    size_t cut = 0;
    while (cut < before.size() && ui_text_width(f, s, before.c_str() + cut) > room * 0.8f) cut += 8;
    const float x = s * 0.5f;
    ui_text(c, x, y + s * 1.0f, s, prompt.c_str(), 0.7f, 0.9f, 1, 1);
    const float tx = x + ui_text_width(f, s, prompt.c_str());
    std::string shown = e.text.substr(std::min(cut, e.text.size()));
    while (shown.size() > 1 && ui_text_width(f, s, shown.c_str()) > room) shown.pop_back();
    ui_text(c, tx, y + s * 1.0f, s, shown.c_str(), 1, 1, 1, 1);
    // The cursor: a bar after the characters before it (leading spaces take no width
    // in text, so it is measured on the visible glyphs).
    const float cx = tx + ui_text_width(f, s, before.c_str() + std::min(cut, before.size()));
    ui_rect(c, cx, y - s * 0.1f, cx + std::max(2.0f, s * 0.08f), y + s * 0.95f, 1, 1, 1, 0.9f);
}

void draw_calibration(UiCanvas& c, App& app, int w, int h) {
    const Calibration& cal = app.calibration;
    const BitmapFont& f = app.ui.font;
    const float s = std::max(12.0f, float(h) / 26.0f);
    ui_rect(c, float(w) * 0.15f, float(h) * 0.35f, float(w) * 0.85f, float(h) * 0.65f, 0.05f, 0.07f, 0.1f, 1);
    ui_frame(c, float(w) * 0.15f, float(h) * 0.35f, float(w) * 0.85f, float(h) * 0.65f, 2, 0.9f, 0.6f, 0.15f, 1);
    const std::span<const BindingDesc> descs = binding_settings();
    char line[160];
    std::snprintf(line, sizeof line, "Set \"%s\"", cal.binding >= 0 && cal.binding < kBindingCount ? descs[size_t(cal.binding)].label : "?");
    const char* lines[4] = {line, "Press its key, or move its axis all the way", "and hold it there", "Esc keeps the old one"};
    for (int i = 0; i < 4; ++i) {
        const float size = i == 0 ? s * 1.2f : s;
        ui_text(c, (float(w) - ui_text_width(f, size, lines[i])) / 2, float(h) * 0.62f - float(i) * s * 1.4f, size,
                lines[i], 1, 1, i == 0 ? 0.6f : 1.0f, 1);
    }
    if (!cal.key_name.empty()) {
        std::snprintf(line, sizeof line, "Key: %.100s", cal.key_name.c_str());
        ui_text(c, (float(w) - ui_text_width(f, s, line)) / 2, float(h) * 0.62f - 4 * s * 1.4f, s, line, 0.6f, 1, 0.6f, 1);
    }
}

}  // namespace

void draw_interface(App& app, int width, int height) {
    if (width <= 0 || height <= 0 || !app.resources) return;
    interface_open(app);
    InterfaceState& ui = app.ui;
    const double now = app_now(app);
    const double frame = ui.last_draw_time >= 0 ? now - ui.last_draw_time : 0;
    ui.last_draw_time = now;
    sample_suspension(app, frame);
    // The pointer re-highlights the menu item under it when it moves.
    // Only a move made while the menu is shown counts: opening a menu leaves the
    // highlight where the keys expect it, wherever the pointer rests.
    const bool moved = app.cursor[0] != ui.cursor_seen[0] || app.cursor[1] != ui.cursor_seen[1];
    ui.cursor_seen[0] = app.cursor[0];
    ui.cursor_seen[1] = app.cursor[1];
    if (moved && ui.pointer_menu == int(app.open_menu)) menu_pointer_moved(app, app.cursor[0], app.cursor[1]);
    ui.pointer_menu = int(app.open_menu);
    // A rebind has ended: the controls page shows what was bound.
    if (ui.calibrating && !app.calibration.open) {
        ui.calibrating = false;
        if (app.open_menu != Menu::none) {
            const int keep = ui.page.selected;
            menu_open(app, int(app.open_menu));
            ui.page.selected = keep;
        }
    }
    UiCanvas& c = ui.canvas;
    ui_begin(c, ui.font, width, height);
    HudInput in;
    in.race = app.race;
    in.viewed = app.race ? app.viewed_rider : -1;
    in.time_trial = app.practicing;
    in.trial_last = app.practice.last_lap;
    in.trial_best = app.practice.best_lap;
    in.draw_fps = app.config.draw_fps != 0;
    in.draw_time = app.config.draw_time != 0;
    in.draw_ping = app.config.draw_ping != 0;
    in.draw_speed = app.config.draw_speed != 0;
    in.draw_render_stats = ui.render_stats || app.start.draw_render_stats > 0;
    in.draw_graph = ui.graph_on;
    in.graph = &ui.graph;
    in.lean_indicator = app.config.setup.lean_indicator == setup_yes;
    in.map_scale = app.config.map_scale;
    in.frame_seconds = frame;
    in.connected = app.connected;
    if (const RenderStats* st = world_stats(app)) {
        ui.counts = RenderCounts{st->terrain_triangles, st->model_triangles, st->billboards_drawn, 0,
                                 st->texture_changes, st->shader_switches};
        RenderCounts& m = ui.counts_max;
        m.ground_polygons = std::max(m.ground_polygons, ui.counts.ground_polygons);
        m.model_polygons = std::max(m.model_polygons, ui.counts.model_polygons);
        m.billboards = std::max(m.billboards, ui.counts.billboards);
        m.texture_changes = std::max(m.texture_changes, ui.counts.texture_changes);
        m.shader_changes = std::max(m.shader_changes, ui.counts.shader_changes);
    }
    in.counts = ui.counts;
    in.counts_max = ui.counts_max;
    in.paused = app.paused && app.start.show_paused;
    in.title_screen = app.view_mode == ViewMode::no_track;
    in.build = kVersion;
    in.status = app.current_status;
    if (app.menus_available && app.open_menu == Menu::none) in.hint = "Press Esc for the menu";
    // "Dabbing!" while the player holds the sit/dab control down.
    if (app.race && app.viewed_rider >= 0 && app.race->slots[app.viewed_rider].bike)
        in.dabbing = app.viewed_rider == app.local_slot && app.controls[6] > 0.5f;
    for (int back = app.message_count - 1; back >= 0; --back) in.messages.push_back(message_line(app, back));
    if (!app.start.show_hud) {
        in.race = nullptr;
        in.draw_fps = in.draw_time = in.draw_ping = in.draw_speed = in.draw_render_stats = false;
    }
    // An open menu's panel covers part of the HUD: what lies wholly under it is left out.
    if (!app.calibration.open && app.open_menu != Menu::none && app.open_menu != Menu::console) {
        float panel[4];
        menu_panel(ui.page, width, height, panel);
        ui_hide(c, panel[0], panel[1], panel[2], panel[3]);
    }
    hud_draw(c, in, width, height);
    draw_replay_timeline(c, app, width, height);
    ui_layer(c);  // what follows covers the HUD
    if (app.calibration.open)
        draw_calibration(c, app, width, height);
    else if (app.open_menu == Menu::console)
        draw_console(c, app, width, height);
    else if (app.open_menu != Menu::none)
        menu_draw(c, ui.page, width, height);
    ui.redraw = false;
    ui_end(c);
}

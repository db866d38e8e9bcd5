// The menus of the game: each menu number builds a page of items from the setting
// tables (label, range, step and default come from there), and the actions the items
// report are carried out here against the race, the replay and the configuration.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>

#include "core/app.h"

namespace {

// These numbers are what menu_open receives and casts to Menu, what build_page switches on, and
// what MenuPage::id holds, so run_action and menu_event tell pages apart by them.
enum MenuId {
    menu_main = 0,
    menu_new_race = 1,
    menu_bike_setup = 2,  // menus 2 and 7 hold a changed rider description back
    menu_time_trial = 3,
    menu_series_list = 4,
    menu_series = 5,
    menu_playback = 6,
    menu_chooser = 7,
    menu_multiplayer = 8,
    menu_graphics = 9,
    menu_advanced_graphics = 10,
    menu_controls = 11,
    menu_stability = 12,
    menu_suspension = 13,
    menu_replay = 15,
};

// Actions travel as plain ints in MenuItem and MenuResult. act_none (0) means the item does
// nothing, and menu_event tests for it before calling run_action.
enum Action {
    act_none = 0,
    act_open,          // arg: menu
    act_quit,
    act_start_race,
    act_start_time_trial,
    act_next_page,
    act_prev_page,
    act_chooser,       // arg: the list
    act_choose,        // arg: index in the list
    act_pick_series,   // arg: series index
    act_reset_points,
    act_practice_event,
    act_enter_event,
    act_play_demo,     // arg: demo index
    act_connect,
    act_request_restart,
    act_server_history,  // arg: entry
    act_switch_mode,
    act_preset,        // arg: kPresetNames index
    act_rebind,        // arg: binding
    act_setting,       // a setting changed
    act_stability,     // the stability preset changed
    act_graphics,      // a setting the derived values follow changed
    act_replay_pause,
    act_replay_step,
    act_replay_back,
    act_replay_speed,
    act_replay_seek,
    act_take_over,
};

// The list numbers index both kChooserTitles and kChooserKeys, so all three must stay in the same
// order. list_track is read from app.tracks rather than through its key.
enum ChooserList { list_track, list_bike, list_gear, list_helmet, list_bike_graphics, list_wheel_graphics };
constexpr const char* kChooserTitles[] = {"Choose Track",  "Choose Bike",          "Choose Riding Gear",
                                          "Choose Helmet", "Choose Bike Graphics", "Choose Wheel Graphics"};
constexpr const char* kChooserKeys[] = {"track", "bike", "rider_texture", "head_texture", "bike_texture",
                                        "wheel_texture"};
constexpr const char* kPresetNames[] = {"Use High Detail Settings", "Use Normal Settings", "Use High FPS Settings",
                                        "Use Compatibility Settings"};
// kSpeedNames and kSpeeds pair up by index. ui.replay_speed starts at 2, the entry for 1x.
constexpr const char* kSpeedNames[] = {"1/4", "1/2", "1", "2", "4", "8"};
constexpr double kSpeeds[] = {0.25, 0.5, 1, 2, 4, 8};

// The configuration table is searched before the setup table, so a key found in both resolves to
// the configuration's row. Returns nullptr when neither table has it.
const SettingDesc* find_setting(const char* key) {
    for (const SettingDesc& d : config_settings())
        if (std::strcmp(d.key, key) == 0) return &d;
    for (const SettingDesc& d : setup_settings())
        if (std::strcmp(d.key, key) == 0) return &d;
    return nullptr;
}

// The item that edits one setting, straight from its table row.
MenuItem setting_item(App& app, const char* key, int action = act_setting, int index = 0) {
    MenuItem it;
    const SettingDesc* d = find_setting(key);
    // A key with no row, or a row with no label, still gives a visible line: an info item labelled
    // with the raw key and with no action.
    if (!d || !d->label) {
        it.kind = ItemKind::info;
        it.label = key;
        return it;
    }
    char label[96];
    it.label = setting_label(*d, index, label, sizeof label);
    it.action = action;
    // The item holds a pointer straight into app.config, so the menu edits the configuration in
    // place and the item must not outlive it.
    void* field = setting_field(*d, app.config, index);
    switch (d->kind) {
    case SettingKind::number:
        it.kind = ItemKind::number;
        it.number = static_cast<double*>(field);
        it.min = d->min, it.max = d->max, it.step = d->step, it.def = d->def;
        break;
    case SettingKind::choice: {
        it.kind = ItemKind::choice;
        it.choice = static_cast<int*>(field);
        // The choice names are captured when the page is built, so a list that depends on other
        // settings is current only as of the last rebuild.
        const int n = setting_choice_count(*d, app.config);
        for (int i = 0; i < n; ++i) it.names.push_back(setting_choice_name(*d, app.config, i));
        it.def = d->def;
        break;
    }
    case SettingKind::text:
        it.kind = ItemKind::text;
        it.text = static_cast<char*>(field);
        it.capacity = d->capacity;
        break;
    // Integer settings are shown as info only and cannot be edited from a menu.
    case SettingKind::integer: it.kind = ItemKind::info; break;
    }
    return it;
}

MenuItem action(const char* label, int act, int arg = 0) {
    MenuItem it;
    it.label = label;
    it.action = act;
    it.arg = arg;
    return it;
}

MenuItem info(const std::string& label, const std::string& value = "") {
    MenuItem it;
    it.kind = ItemKind::info;
    it.label = label;
    it.value_text = value;
    return it;
}

// A chooser entry: shows the current choice, opens the list.
MenuItem chooser(App& app, int list) {
    MenuItem it = action(kChooserTitles[list], act_chooser, list);
    // The binding kind shows a value beside the label. Selecting the item opens the chooser for
    // this list.
    it.kind = ItemKind::binding;
    if (list == list_track) {
        // A valid selected track is shown by its description; otherwise the folder name held in
        // the configuration is shown.
        it.value_text = app.selected_track >= 0 && app.selected_track < int(app.tracks.size())
                            ? app.tracks[size_t(app.selected_track)].desc
                            : app.config.track;
    } else if (const SettingDesc* d = find_setting(kChooserKeys[list])) {
        it.value_text = setting_format(*d, app.config, 0);
    }
    return it;
}

// choose() indexes into this same order, so an item's arg is its index in the whole list, not in
// the page.
std::vector<std::string> chooser_names(App& app, int list) {
    std::vector<std::string> names;
    if (list == list_track) {
        // An empty description falls back to the folder name.
        for (const Track& t : app.tracks) names.push_back(t.desc.empty() ? t.dir : t.desc);
        return names;
    }
    const SettingDesc* d = find_setting(kChooserKeys[list]);
    if (!d) return names;
    const int n = setting_choice_count(*d, app.config);
    for (int i = 0; i < n; ++i) names.push_back(setting_choice_name(*d, app.config, i));
    return names;
}

void page_buttons(App& app, MenuPage& p, int entries, const char* back, int back_menu) {
    const int pages = list_page_count(entries);
    // With one page or none, no page buttons or footer are added. The back item always comes last;
    // for example, list_page 1 of 3 pages shows "Page 2 of 3".
    if (pages > 1) {
        char footer[64];
        std::snprintf(footer, sizeof footer, "Page %d of %d", app.ui.list_page + 1, pages);
        p.footer = footer;
        p.items.push_back(action("Next Page", act_next_page));
        p.items.push_back(action("Prev Page", act_prev_page));
    }
    p.items.push_back(action(back, act_open, back_menu));
}

std::string binding_text(const Binding& b) {
    if (b.axis_name[0]) {
        char buf[160];
        // For example, an axis with range 0.05 to 0.75 shows its name followed by "(0.05..0.75)".
        // A binding with neither an axis nor a key name shows "(none)".
        std::snprintf(buf, sizeof buf, "%s (%.2f..%.2f)", b.axis_name, b.min, b.max);
        return buf;
    }
    return b.key_name[0] ? b.key_name : "(none)";
}

void add_settings(App& app, MenuPage& p, std::initializer_list<const char*> keys, int act = act_setting) {
    // The stability key always reports act_stability, whatever act is passed, so run_action can
    // push its value into the setup.
    for (const char* k : keys) p.items.push_back(setting_item(app, k, k == std::string("stability") ? act_stability : act));
}

MenuPage build_page(App& app, int id) {
    MenuPage p;
    p.id = id;
    InterfaceState& ui = app.ui;
    switch (id) {
    case menu_main:
        p.title = "Dravek";
        p.items = {action("New Race", act_open, menu_new_race),
                   action("Time Trial", act_open, menu_time_trial),
                   action("Points Series", act_open, menu_series_list),
                   action("Playback Race", act_open, menu_playback),
                   action("Multiplayer", act_open, menu_multiplayer),
                   action("Bike Setup", act_open, menu_bike_setup),
                   action("Graphics/Sound Setup", act_open, menu_graphics),
                   action("Customize Controls", act_open, menu_controls)};
        if (app.replaying && !app.replay.live) p.items.push_back(action("Replay Controls", act_open, menu_replay));
        p.items.push_back(action("Quit", act_quit));
        p.footer = "Arrows, mouse or pad to choose; Enter, click or A to select; Esc closes";
        break;
    case menu_new_race:
        p.title = "New Race";
        p.items.push_back(chooser(app, list_track));
        add_settings(app, p, {"skill", "laps", "minutes", "record", "ghost_fade_distance"});
        p.items.push_back(action("Start", act_start_race));
        p.items.push_back(action("Cancel", act_open, menu_main));
        // One item per configuration slot, each built from the same "slot%02d" row with its own
        // index, so the label and the field both follow the index.
        for (int i = 0; i < kConfigSlotCount; ++i) p.items.push_back(setting_item(app, "slot%02d", act_setting, i));
        break;
    case menu_time_trial:
        p.title = "Time Trial";
        p.items.push_back(chooser(app, list_track));
        add_settings(app, p, {"time_trial_abort", "ghost_fade_distance"});
        p.items.push_back(action("Start", act_start_time_trial));
        p.items.push_back(action("Cancel", act_open, menu_main));
        break;
    case menu_bike_setup:
        p.title = "Bike Setup";
        p.items.push_back(chooser(app, list_bike));
        add_settings(app, p, {"name", "number"});
        // Relies on the ChooserList values from list_gear to list_wheel_graphics being
        // consecutive.
        for (int l = list_gear; l <= list_wheel_graphics; ++l) p.items.push_back(chooser(app, l));
        add_settings(app, p, {"stability", "arcade", "front_brake", "rear_brake", "stop_wheelies", "auto_shift",
                              "auto_dab", "auto_align", "sticky_dab", "reverse_steering", "lean_indicator"});
        p.items.push_back(action("Advanced Stability Setup", act_open, menu_stability));
        p.items.push_back(action("Suspension and Gearing", act_open, menu_suspension));
        p.items.push_back(action("Back to Main Menu", act_open, menu_main));
        break;
    case menu_stability:
        p.title = "Advanced Stability Setup";
        add_settings(app, p,
                     {"stability", "leveling", "roll_damping", "roll_limit_angle", "roll_limit_factor",
                      "steering_damping", "steering_strength", "max_steering_force", "direct_steering",
                      "slow_damping_speed", "slow_damping_factor", "land_damping_falloff", "land_damping_factor",
                      "full_lock_speed", "restricted_lock_speed", "restricted_lock", "auto_clutch_rpms",
                      "max_dab_speed"});
        p.items.push_back(action("Back to Bike Setup Menu", act_open, menu_bike_setup));
        break;
    case menu_suspension:
        p.title = "Suspension and Gearing";
        add_settings(app, p,
                     {"front_sprocket_adjustment", "rear_sprocket_adjustment", "brake_torque", "rear_brake_torque",
                      "fork_compression_adjustment", "fork_slow_compression_adjustment", "fork_rebound_adjustment",
                      "fork_slow_rebound_adjustment", "fork_spring_rate_adjustment", "fork_preload_adjustment",
                      "fork_oil_level_adjustment", "shock_compression_adjustment",
                      "shock_slow_compression_adjustment", "shock_rebound_adjustment",
                      "shock_slow_rebound_adjustment", "shock_spring_rate_adjustment", "shock_preload_adjustment",
                      "rider_yspring", "rider_ydamping", "rider_zspring", "rider_zdamping",
                      "rider_mass_distribution"});
        p.items.push_back(action("Back to Bike Setup Menu", act_open, menu_bike_setup));
        break;
    case menu_chooser: {
        // Clamped so a stray chooser number still picks a title; chooser_names itself receives the
        // raw number.
        p.title = kChooserTitles[std::clamp(ui.chooser, 0, 5)];
        const std::vector<std::string> names = chooser_names(app, ui.chooser);
        // Items run from list_page * kListPage up to the next kListPage boundary or the end of the
        // list, so the last page can be short.
        const int first = ui.list_page * kListPage;
        for (int i = first; i < int(names.size()) && i < first + kListPage; ++i)
            p.items.push_back(action(names[size_t(i)].c_str(), act_choose, i));
        if (names.empty()) p.items.push_back(info("Nothing installed to choose from"));
        page_buttons(app, p, int(names.size()), "Cancel", ui.chooser_from);
        break;
    }
    case menu_series_list: {
        p.title = "Points Series";
        const int first = ui.list_page * kListPage;
        for (int i = first; i < int(app.series.size()) && i < first + kListPage; ++i)
            p.items.push_back(action(app.series[size_t(i)].title.c_str(), act_pick_series, i));
        if (app.series.empty()) p.items.push_back(info("No points series installed"));
        page_buttons(app, p, int(app.series.size()), "Back to Main Menu", menu_main);
        break;
    }
    case menu_series: {
        // An out-of-range series shows the list page instead, built with the list's own id.
        if (ui.series < 0 || ui.series >= int(app.series.size())) return build_page(app, menu_series_list);
        const Series& s = app.series[size_t(ui.series)];
        p.title = s.title;
        char line[128];
        std::snprintf(line, sizeof line, "%d of %d", int(s.standings.size()), int(s.events.size()));
        p.items.push_back(info("Events run", line));
        // The number of standings rows is taken as the number of events run, so the next event is
        // the one at that index. Once every event has run, this part is left out.
        if (s.standings.size() < s.events.size()) {
            const SeriesEvent& e = s.events[s.standings.size()];
            p.items.push_back(info("Next event", e.title + " (" + e.track + ")"));
            // Minutes become steps: minutes * 60 seconds * kStepHz.
            p.items.push_back(info("Race length", race_length_text(Step(e.minutes) * 60 * kStepHz, e.laps)));
        }
        const std::vector<SeriesTotal> totals = series_totals(s);
        // At most the first ten totals are listed, in the order series_totals returns them.
        for (size_t i = 0; i < totals.size() && i < 10; ++i) {
            // The entrant numbered s.places stands for the player and is shown by the setup's
            // name. Every other entrant is shown by its entrant number.
            const bool player = totals[i].entrant == s.places;
            std::snprintf(line, sizeof line, "%d. %s", int(i) + 1,
                          player ? app.config.setup.name : ("#" + std::to_string(series_entrant_number(totals[i].entrant))).c_str());
            p.items.push_back(info(line, std::to_string(totals[i].points) + " points"));
        }
        p.items.push_back(action("Practice Next Event", act_practice_event));
        p.items.push_back(action("Enter Next Event", act_enter_event));
        p.items.push_back(action("Reset Points", act_reset_points));
        p.items.push_back(action("Back to Points Series List", act_open, menu_series_list));
        break;
    }
    case menu_playback: {
        p.title = "Playback Race";
        p.items.push_back(setting_item(app, "playback_mode"));
        const int first = ui.list_page * kListPage;
        for (int i = first; i < int(app.demos.size()) && i < first + kListPage; ++i) {
            std::string name = app.demos[size_t(i)];
            // Only the leading folder is stripped, for display. The action keeps the index into
            // app.demos, whose full name replay_start receives.
            if (name.compare(0, 6, "demos/") == 0) name.erase(0, 6);
            p.items.push_back(action(name.c_str(), act_play_demo, i));
        }
        if (app.demos.empty()) p.items.push_back(info("No demos recorded yet"));
        page_buttons(app, p, int(app.demos.size()), "Back to Main Menu", menu_main);
        break;
    }
    case menu_multiplayer: {
        p.title = "Multiplayer";
        p.items.push_back(setting_item(app, "server_name"));
        MenuItem pw;
        pw.kind = ItemKind::text;
        pw.label = "Password";
        // The password lives in the interface state, not the configuration, and the capacity
        // leaves room for its terminator.
        pw.text = ui.password;
        pw.capacity = int(sizeof ui.password) - 1;
        p.items.push_back(pw);
        p.items.push_back(action("Connect", act_connect));
        p.items.push_back(action("Request Restart", act_request_restart));
        // Empty history entries are skipped. Each shown entry keeps its slot number as arg, so
        // gaps in the list do not shift which entry is used.
        for (int i = 0; i < kServerHistoryCount; ++i)
            if (app.config.server_name_hist[i][0]) {
                MenuItem h = action(app.config.server_name_hist[i], act_server_history, i);
                p.items.push_back(h);
            }
        p.items.push_back(action("Back to Main Menu", act_open, menu_main));
        break;
    }
    case menu_graphics:
        p.title = "Graphics/Sound Setup";
        add_settings(app, p, {"video_mode"});
        p.items.push_back(action("Switch To Selected Mode Now", act_switch_mode));
        add_settings(app, p, {"volume", "comp_volume", "fov", "first_person_height", "first_person_angle",
                              "third_person_height", "third_person_distance", "hide_rider", "rigid_camera"});
        // The four presets appear in kPresetNames order, which is also the row order of
        // apply_preset's table.
        for (int i = 0; i < 4; ++i) p.items.push_back(action(kPresetNames[i], act_preset, i));
        p.items.push_back(action("Advanced Graphics Setup", act_open, menu_advanced_graphics));
        p.items.push_back(action("Back to Main Menu", act_open, menu_main));
        break;
    case menu_advanced_graphics:
        p.title = "Advanced Graphics Setup";
        // These items report act_graphics, so every change re-derives the dependent configuration
        // at once.
        add_settings(app, p,
                     {"ground_detail", "ground_texture_detail", "ground_texture_dim", "ground_mipmaps",
                      "texture_compress", "render_texture", "use_shader", "roost_density", "lens_flare",
                      "reflections", "model_detail", "model_texture_detail"},
                     act_graphics);
        p.items.push_back(action("Back to Graphics/Sound Menu", act_open, menu_graphics));
        break;
    case menu_controls: {
        p.title = "Customize Controls";
        const std::span<const BindingDesc> descs = binding_settings();
        // Every binding up to kBindingCount is listed, not only the rider bindings that
        // resolve_bindings reads.
        for (int i = 0; i < kBindingCount; ++i) {
            Binding& b = app.config.bindings[i];
            MenuItem it = action(descs[size_t(i)].label, act_rebind, i);
            it.kind = ItemKind::binding;
            it.value_text = binding_text(b);
            p.items.push_back(it);
            // Dead zone and sensitivity are offered only for axis bindings, and they edit the
            // binding in place through pointers.
            if (!b.axis_name[0]) continue;
            MenuItem dz;
            dz.kind = ItemKind::number;
            dz.label = std::string("   ") + descs[size_t(i)].label + " Dead Zone";
            dz.number = &b.deadzone;
            dz.min = 0, dz.max = kDeadzoneMax, dz.step = 0.05, dz.def = 0;
            p.items.push_back(dz);
            MenuItem se = dz;
            se.label = std::string("   ") + descs[size_t(i)].label + " Sensitivity";
            se.number = &b.sensitivity;
            se.min = kSensitivityMin, se.max = kSensitivityMax, se.step = 0.25, se.def = 1;
            p.items.push_back(se);
        }
        p.items.push_back(action("Back to Main Menu", act_open, menu_main));
        p.footer = "Select a control, then press its key or move its axis";
        break;
    }
    case menu_replay: {
        p.title = "Replay";
        const bool paused = app.paused;
        p.items.push_back(action(paused ? "Play" : "Pause", act_replay_pause));
        p.items.push_back(action("Step Forward", act_replay_step));
        p.items.push_back(action("Step Back", act_replay_back));
        MenuItem speed;
        speed.kind = ItemKind::choice;
        speed.label = "Speed";
        speed.action = act_replay_speed;
        speed.choice = &ui.replay_speed;
        speed.names.assign(std::begin(kSpeedNames), std::end(kSpeedNames));
        p.items.push_back(speed);
        MenuItem seek;
        seek.kind = ItemKind::number;
        seek.label = "Position (seconds)";
        seek.action = act_replay_seek;
        // Refreshed on each build and floored to whole seconds, so the seek item starts from where
        // the replay is now.
        ui.replay_seconds = app.race ? std::floor(step_seconds(app.race->step)) : 0;
        seek.number = &ui.replay_seconds;
        seek.min = 0;
        // The top of the range is the largest of the current position, the replay player's last
        // step and the demo's read length, so it is never below the current position.
        seek.max = std::max({ui.replay_seconds, step_seconds(app.replay.player.last_step), step_seconds(ui.replay_length)});
        seek.step = 1;
        p.items.push_back(seek);
        p.items.push_back(action("Take Over Viewed Rider", act_take_over));
        p.items.push_back(action("Back to Main Menu", act_open, menu_main));
        p.footer = "Rewind and skip keys jump a second; Pause and Step work while watching";
        break;
    }
    default: break;
    }
    // A value read from the file outside its range is shown and kept within it.
    menu_clamp_values(p);
    return p;
}

// A demo's length: the step of its last record, read through once when it starts
// playing, so the timeline and the seek range span the whole replay.
Step demo_length(App& app, const std::string& name) {
    DemoReader reader;
    DemoHeader header;
    std::string error;
    // A demo that cannot be opened counts as 0 steps long; the header and the error are not used
    // further.
    if (!demo_reader_open(reader, *app.resources, name.c_str(), &header, &error)) return 0;
    Step last = 0;
    DemoRecord rec;
    while (demo_read_next(reader, &rec) == DemoRead::record) last = std::max(last, rec.step);
    demo_reader_close(reader);
    return last;
}

LineupPlayer player_of(App& app) {
    LineupPlayer player;
    player.name = app.config.setup.name;
    // A bike named in the start options wins over the setup's bike.
    player.bike = app.start.bike.empty() ? app.config.setup.bike : app.start.bike.c_str();
    player.number = app.config.setup.number;
    player.setup = &app.config.setup;
    return player;
}

std::string chosen_track(App& app) {
    // A valid selection wins. Otherwise the configured track folder is used, even if it is not in
    // the list.
    if (app.selected_track >= 0 && app.selected_track < int(app.tracks.size()))
        return app.tracks[size_t(app.selected_track)].dir;
    return app.config.track;
}

// A new race on `track` (the replay or recording of the last one ends with it).
bool restart_on(App& app, const std::string& track, bool record = true) {
    // "forcereload": the track is read again rather than kept.
    if (app.ui.force_reload && app.race) app.race->track_name.clear();
    // The switch is cleared whether or not a race was there, so it applies to one restart only.
    app.ui.force_reload = false;
    const bool ok = race_restart(app, track, record);
    if (!ok) show_message(app, "Can't load track '%.200s'", track.c_str());
    return ok;
}

void apply_setup(App& app) {
    if (!app.ui.setup_dirty) return;
    // The flag is cleared before the checks, so a change the bike refuses is not tried again on
    // the next exit from the setup menus.
    app.ui.setup_dirty = false;
    if (!app.race || app.local_slot < 0) return;
    if (Bike* bike = app.race->slots[app.local_slot].bike) {
        // A different bike is only announced here. apply_bike_setup is still called with the new
        // setup.
        if (std::strcmp(bike_model(bike).name, app.config.setup.bike) != 0)
            show_message(app, "The new bike comes with the next race");
        if (!apply_bike_setup(bike, app.config.setup, app.clock.race_clock))
            show_message(app, "Stop the bike to change its setup");
    }
}

void apply_preset(Config& c, int preset) {
    struct Preset {
        double ground, ground_tex;
        int dim, mipmaps, compress, render, shader;
        double roost;
        int flare, reflections;
        double model, model_tex;
    };
    constexpr Preset kPresets[] = {
        {100, 10, 3, choice_yes, compress_no, render_shaders_direct, choice_yes, 1000, choice_yes, choice_yes, 100, 10},
        {70, 9, 1, choice_yes, compress_no, render_software, choice_yes, 1000, choice_yes, choice_yes, 50, 9},
        {40, 7, 1, choice_yes, compress_yes, render_hardware_direct, choice_no, 300, choice_no, choice_no, 30, 7},
        {50, 8, 1, choice_no, compress_no, render_software, choice_no, 500, choice_no, choice_no, 40, 8},
    };
    // Clamped, so an out-of-range preset number uses the nearest row.
    const Preset& p = kPresets[std::clamp(preset, 0, 3)];
    c.ground_detail = p.ground;
    c.ground_texture_detail = p.ground_tex;
    c.ground_texture_dim = p.dim;
    c.ground_mipmaps = p.mipmaps;
    c.texture_compress = p.compress;
    c.render_texture = p.render;
    c.use_shader = p.shader;
    c.roost_density = p.roost;
    c.lens_flare = p.flare;
    c.reflections = p.reflections;
    c.model_detail = p.model;
    c.model_texture_detail = p.model_tex;
    config_derive(c);
}

void choose(App& app, int index) {
    const int list = app.ui.chooser;
    const std::vector<std::string> names = chooser_names(app, list);
    // An index outside the current names does nothing and leaves the chooser open.
    if (index < 0 || index >= int(names.size())) return;
    if (list == list_track) {
        app.selected_track = index;
        // The folder, not the description, goes into the configuration.
        std::snprintf(app.config.track, sizeof app.config.track, "%s", app.tracks[size_t(index)].dir.c_str());
    } else if (list == list_bike) {
        if (!setup_choose_bike(app.config.setup, names[size_t(index)].c_str(), &app.config.textures))
            show_message(app, "Can't choose bike '%.60s'", names[size_t(index)].c_str());
        // The setup is marked changed even when the bike could not be chosen.
        app.ui.setup_dirty = true;
    } else {
        (void)setup_apply_line(app.config.setup, kChooserKeys[list], names[size_t(index)].c_str(), &app.config.textures);
        app.ui.setup_dirty = true;
    }
    app.ui.list_page = 0;
    menu_open(app, app.ui.chooser_from);
}

void series_event_race(App& app, bool entered) {
    const int index = app.ui.series;
    if (index < 0 || index >= int(app.series.size())) return;
    const SeriesEvent* event = nullptr;
    SeriesProgress practice;
    // Practice advances a fresh local SeriesProgress, so app.series_progress only moves when the
    // event is entered.
    if (!series_enter_next_event(app.series, index, entered ? app.series_progress : practice, &event) || !event) {
        show_message(app, "Every event of this series has been run");
        return;
    }
    // The event's line-up through the gate choices: the player, then its robots.
    Config saved = app.config;
    // Only laps, minutes and the slots are changed for the race, and exactly these are put back
    // afterwards.
    app.config.laps = event->laps;
    app.config.minutes = event->minutes;
    for (int i = 0; i < kConfigSlotCount; ++i)
        app.config.slots[i] = i == 0 ? slot_human : (i <= int(event->robots.size()) ? slot_robot : slot_empty);
    const bool ok = restart_on(app, event->track);
    // Restored after the restart whether it worked or not, so the player's own New Race settings
    // survive a series event.
    std::copy(std::begin(saved.slots), std::end(saved.slots), std::begin(app.config.slots));
    app.config.laps = saved.laps;
    app.config.minutes = saved.minutes;
    // On failure the menu stays open showing the message from restart_on.
    if (ok) menu_open(app, int(Menu::none));
}

void run_action(App& app, const MenuResult& r) {
    InterfaceState& ui = app.ui;
    switch (r.action) {
    case act_open:
        ui.list_page = 0;
        menu_open(app, r.arg);
        break;
    case act_quit: app.quit = true; break;
    case act_start_race:
        // The menu closes only when the track loaded.
        if (restart_on(app, chosen_track(app))) menu_open(app, int(Menu::none));
        break;
    case act_start_time_trial: {
        // Time trial records its own lap demos.
        if (!restart_on(app, chosen_track(app), false)) break;
        // If practice cannot start, the restarted race carries on without practicing, and the menu
        // still closes.
        if (practice_start(app.practice, *app.resources, *app.race, player_of(app))) {
            app.practicing = true;
            app.local_slot = 0;
            app.viewed_rider = 0;
        }
        menu_open(app, int(Menu::none));
        break;
    }
    case act_next_page:
    case act_prev_page: {
        // Only the three paged lists count entries, and the count must match the one build_page
        // used.
        int entries = 0;
        if (ui.page.id == menu_chooser) entries = int(chooser_names(app, ui.chooser).size());
        if (ui.page.id == menu_series_list) entries = int(app.series.size());
        if (ui.page.id == menu_playback) entries = int(app.demos.size());
        const int pages = list_page_count(entries);
        // Adding pages - 1 steps back without going negative. With 3 pages, Prev from page 0 gives
        // (0 + 2) % 3 = 2, and Next from page 2 gives 0.
        ui.list_page = (ui.list_page + (r.action == act_next_page ? 1 : pages - 1)) % pages;
        const int keep = ui.page.selected;
        ui.page = build_page(app, ui.page.id);
        // The selection keeps its row where the new page has one; otherwise it moves to the last
        // item.
        ui.page.selected = std::min(keep, int(ui.page.items.size()) - 1);
        break;
    }
    case act_chooser:
        ui.chooser = r.arg;
        // Remembered so that choose() and Cancel return to the page that opened the chooser.
        ui.chooser_from = ui.page.id;
        ui.list_page = 0;
        menu_open(app, menu_chooser);
        break;
    case act_choose: choose(app, r.arg); break;
    case act_pick_series:
        ui.series = r.arg;
        menu_open(app, menu_series);
        break;
    case act_reset_points:
        if (ui.series >= 0 && ui.series < int(app.series.size())) {
            if (!series_reset_points(*app.resources, app.series[size_t(ui.series)], ui.series, app.series_progress))
                show_message(app, "Can't write the series standings");
            // The page is rebuilt either way, so it shows whatever standings series_reset_points
            // left.
            menu_open(app, menu_series);
        }
        break;
    case act_practice_event: series_event_race(app, false); break;
    case act_enter_event: series_event_race(app, true); break;
    case act_play_demo:
        if (r.arg >= 0 && r.arg < int(app.demos.size()) &&
            replay_start(app, "@" + app.demos[size_t(r.arg)], app.config.playback_mode == playback_race_against)) {
            // The length is read only after replay_start has succeeded.
            ui.replay_length = demo_length(app, "@" + app.demos[size_t(r.arg)]);
            menu_open(app, int(Menu::none));
        }
        break;
    case act_connect: {
        // Remembered first, so the address is kept whatever the connection does.
        Config& c = app.config;
        if (c.server_name[0]) {
            // Worked example with four slots holding A, B, C, D. Connecting to B finds at = 1,
            // moves A to slot 1 and puts B first, giving B, A, C, D. A new name E leaves at on the
            // last slot, so D drops out and the list becomes E, A, B, C.
            int at = kServerHistoryCount - 1;
            for (int i = 0; i < kServerHistoryCount; ++i)
                if (std::strcmp(c.server_name_hist[i], c.server_name) == 0) at = i;
            // Copies run from the back, so each entry moves before its slot is overwritten.
            for (int i = at; i > 0; --i) std::memcpy(c.server_name_hist[i], c.server_name_hist[i - 1], sizeof c.server_name_hist[i]);
            std::snprintf(c.server_name_hist[0], sizeof c.server_name_hist[0], "%s", c.server_name);
        }
        show_message(app, "Can't connect to '%.100s': this build has no network client yet", c.server_name);
        menu_open(app, menu_multiplayer);
        break;
    }
    case act_request_restart: show_message(app, "Not connected to server"); break;
    case act_server_history:
        if (r.arg >= 0 && r.arg < kServerHistoryCount)
            std::snprintf(app.config.server_name, sizeof app.config.server_name, "%s",
                          app.config.server_name_hist[r.arg]);
        break;
    case act_switch_mode: {
        const Config& c = app.config;
        int w = c.xres, h = c.yres;
        // Any mode other than windowed is full screen.
        const bool full = c.video_mode != video_windowed;
        // A mode index past windowed that names an entry in video_modes supplies the size, parsed
        // from its "WxH" text. Otherwise the configured xres and yres are used, and they also stay
        // if the text does not parse.
        if (c.video_mode > video_windowed && c.video_mode < int(c.video_modes.size()))
            std::sscanf(c.video_modes[size_t(c.video_mode)].c_str(), "%dx%d", &w, &h);
        if (!app.platform || !plat_switch_mode(app.platform, w, h, full)) show_message(app, "Can't switch the video mode");
        break;
    }
    case act_preset:
        apply_preset(app.config, r.arg);
        // Skipping four characters drops "Use " from the name, so the message reads, for example,
        // "High FPS Settings".
        show_message(app, "%s", kPresetNames[std::clamp(r.arg, 0, 3)] + 4);
        break;
    case act_rebind:
        if (app.platform) calibration_start(app, r.arg);
        // Set even without a platform, in which case no calibration screen opened.
        ui.calibrating = true;
        break;
    case act_stability: {
        char value[32];
        // The edited value goes back through setup_apply_line as text, the same path a stability
        // line takes.
        std::snprintf(value, sizeof value, "%f", app.config.setup.stability);
        (void)setup_apply_line(app.config.setup, "stability", value, &app.config.textures);
        ui.setup_dirty = true;
        break;
    }
    case act_setting:
        // Only changes made on the setup pages mark the setup for apply_setup.
        if (ui.page.id == menu_bike_setup || ui.page.id == menu_stability || ui.page.id == menu_suspension)
            ui.setup_dirty = true;
        break;
    case act_graphics: config_derive(app.config); break;
    case act_replay_pause:
        app.paused = !app.paused;
        // Rebuilt so the first item reads Play or Pause to match the new state.
        menu_open(app, menu_replay);
        break;
    case act_replay_step:
        // Stepping forward runs one race step directly, paused or not.
        if (app.race && app.replaying) run_race_step(app);
        break;
    case act_replay_back:
        if (app.race && app.replaying && !replay_step_back(app.replay, *app.race))
            show_message(app, "Can't step back while riding");
        break;
    case act_replay_speed: replay_set_speed(app.replay, kSpeeds[std::clamp(ui.replay_speed, 0, 5)]); break;
    case act_replay_seek:
        // Seconds become a step number by multiplying by kStepHz and truncating.
        if (app.race && app.replaying && !replay_seek(app.replay, *app.race, Step(ui.replay_seconds * kStepHz)))
            show_message(app, "Can't seek while riding");
        break;
    case act_take_over:
        if (app.race && app.replaying && replay_take_over(app.replay, *app.race, app.viewed_rider)) {
            // The taken-over rider becomes both the local rider and the race's reference, and play
            // resumes.
            app.local_slot = app.viewed_rider;
            app.race->def.reference_slot = app.local_slot;
            app.paused = false;
            menu_open(app, int(Menu::none));
        } else {
            show_message(app, "No recorded rider to take over here");
        }
        break;
    default: break;
    }
}

// A mapped controller's buttons (A, B, back, start, shoulders, the pad's cross).
enum PadButton { pad_a = 0, pad_b = 1, pad_start = 6, pad_left_shoulder = 9, pad_right_shoulder = 10,
                 pad_up = 11, pad_down = 12, pad_left = 13, pad_right = 14 };

// The button of a controller (not the mouse's own device), or -1.
int pad_button(App& app, int key) {
    // Keys below 1 << kKeyDeviceShift belong to no device and are not pad buttons. Without a
    // platform, no key is a pad button.
    if (key < (1 << kKeyDeviceShift) || !app.platform) return -1;
    char name[128] = "";
    plat_key_name(app.platform, key, name, sizeof name);
    // The mouse also reports through device keys and is told apart only by its name starting with
    // "mouse", in any case.
    if (strncasecmp(name, "mouse", 5) == 0) return -1;
    // The masked low bits give the button number that the PadButton values are compared with.
    return key & (kDeviceButtonsMax - 1);
}

}  // namespace

void menu_open(App& app, int menu) {
    InterfaceState& ui = app.ui;
    // Leaving the setup menus puts the changes on the bike (a moving one refuses them).
    const bool was_setup = ui.page_menu == menu_bike_setup || ui.page_menu == menu_stability ||
                           ui.page_menu == menu_suspension || ui.page_menu == menu_chooser;
    const bool to_setup = menu == menu_bike_setup || menu == menu_stability || menu == menu_suspension ||
                          menu == menu_chooser;
    if (was_setup && !to_setup) apply_setup(app);
    app.open_menu = static_cast<Menu>(menu);
    ui.redraw = true;
    // Negative numbers and the console build no page. page_menu still records them, so the next
    // real menu counts as a change.
    if (menu < 0 || menu == int(Menu::console)) {
        ui.page_menu = menu;
        return;
    }
    // The demos recorded since the list was made are offered too.
    if (menu == menu_playback && ui.page_menu != menu_playback) {
        files_rescan(*app.resources);
        build_demo_list(app);
    }
    // build_page may return a page with another id (the series page falls back to the list), but
    // page_menu records the number that was asked for.
    ui.page = build_page(app, menu);
    ui.page_menu = menu;
}

bool menu_pad_opens(App& app, const InputEvent& ev) {
    // Only a pad's start button opens the menus while riding. handle_event checks this before the
    // ride's own keys.
    return ev.pressed && app.open_menu == Menu::none && pad_button(app, ev.key) == pad_start;
}

void menu_event(App& app, const InputEvent& ev) {
    InterfaceState& ui = app.ui;
    if (!ev.pressed) return;
    // Any pressed key that reaches here with no menu open opens the main menu.
    if (app.open_menu == Menu::none) {
        menu_open(app, menu_main);
        return;
    }
    // If open_menu was set without building its page, the page is built now, before the key is
    // used.
    if (ui.page_menu != int(app.open_menu)) menu_open(app, int(app.open_menu));
    MenuResult r;
    bool handled = true;
    const int pad = pad_button(app, ev.key);
    int w = 0, h = 0;
    if (app.platform) plat_window_size(app.platform, &w, &h);
    // The replay plays on under its menu: a seek steps from where it is now, not from
    // where it was when the menu opened.
    if (ui.page_menu == menu_replay && app.replaying && app.race)
        ui.replay_seconds = std::floor(step_seconds(app.race->step));
    if (ev.key == kKeyMouseLeft) {
        // The cursor's y is flipped against the window height before the page tests it.
        r = menu_pointer(ui.page, w, h, app.cursor[0], h - app.cursor[1], true);
    } else if (pad >= 0) {
        switch (pad) {
        case pad_a: r = menu_key(ui.page, MenuKey::activate); break;
        case pad_b: r = menu_key(ui.page, MenuKey::back); break;
        // Start closes the menus outright, with no result to handle.
        case pad_start: menu_open(app, int(Menu::none)); return;
        case pad_up: r = menu_key(ui.page, MenuKey::up); break;
        case pad_down: r = menu_key(ui.page, MenuKey::down); break;
        case pad_left: r = menu_key(ui.page, MenuKey::left); break;
        case pad_right: r = menu_key(ui.page, MenuKey::right); break;
        case pad_left_shoulder: r = menu_key(ui.page, MenuKey::page_up); break;
        case pad_right_shoulder: r = menu_key(ui.page, MenuKey::page_down); break;
        default: handled = false;
        }
    } else if (ev.key > kKeyCharBase && ev.key < kKeyCharBase + 256) {
        const char ch = char(ev.key - kKeyCharBase);
        // Only printable characters are taken, and only while a text item is being edited; any
        // other character is dropped.
        if (!ui.page.editing || ch < 32 || ch == 127) return;
        r = menu_key(ui.page, MenuKey::character, ch);
    } else {
        char name[64] = "";
        if (app.platform) plat_key_name(app.platform, ev.key, name, sizeof name);
        const std::string n = name;
        if (n == "up") r = menu_key(ui.page, MenuKey::up);
        else if (n == "down") r = menu_key(ui.page, MenuKey::down);
        else if (n == "left") r = menu_key(ui.page, MenuKey::left);
        else if (n == "right") r = menu_key(ui.page, MenuKey::right);
        else if (n == "enter" || n == "keypad enter" || (n == "space" && !ui.page.editing)) r = menu_key(ui.page, MenuKey::activate);
        else if (n == "page up") r = menu_key(ui.page, MenuKey::page_up);
        else if (n == "page down") r = menu_key(ui.page, MenuKey::page_down);
        else if (n == "home") r = menu_key(ui.page, MenuKey::home);
        else if (n == "end") r = menu_key(ui.page, MenuKey::end);
        else if (n == "backspace") r = menu_key(ui.page, MenuKey::backspace);
        else handled = false;
    }
    // Unrecognised keys change nothing and cause no redraw.
    if (!handled) return;
    ui.redraw = true;
    if (r.close) {
        const int id = ui.page.id;
        // Closing a page returns to its parent. The main menu closes everything, sub-pages return
        // to their page, the chooser returns to where it was opened from, and every other page
        // returns to the main menu.
        const int parent = id == menu_main ? int(Menu::none)
                           : id == menu_stability || id == menu_suspension ? menu_bike_setup
                           : id == menu_advanced_graphics ? menu_graphics
                           : id == menu_series ? menu_series_list
                           : id == menu_chooser ? ui.chooser_from
                           : menu_main;
        ui.list_page = 0;
        menu_open(app, parent);
        return;
    }
    // Items with no action only move the selection or edit values in place through their pointers.
    if (r.action) run_action(app, r);
}

void menu_pointer_moved(App& app, int x, int y) {
    if (app.open_menu == Menu::none || app.open_menu == Menu::console || !app.platform) return;
    int w = 0, h = 0;
    plat_window_size(app.platform, &w, &h);
    const int before = app.ui.page.selected;
    // Hovering only moves the selection; the result is ignored and nothing is activated.
    menu_pointer(app.ui.page, w, h, x, h - y, false);
    // A redraw is requested only when the selection actually moved.
    if (app.ui.page.selected != before) app.ui.redraw = true;
}

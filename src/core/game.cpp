// What the loop drives: the race on the loaded track, the local rider's controls (the
// player's keys or a control script), and the frame. Subsystems that are not built yet
// (track objects, gates, robots, demos, the network, sound) join through the race.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <algorithm>

#include "core/app.h"
#include "render/render.h"

namespace {

void app_message(void* user, const char* text) { show_message(*static_cast<App*>(user), "%s", text); }
void app_status(void* user, const char* text) { status_line(*static_cast<App*>(user), text); }
void app_log(void* user, const char* text) { plat_log("%s", text); }

RaceDef race_def(App& app, const std::string& track) {
    RaceDef def;
    def.track = track;
    def.erode = app.start.erode;
    def.roost_frequency = app.start.roost_frequency;
    def.reference_slot = app.local_slot;
    def.laps = app.start.laps > 0 ? app.start.laps : std::max(1, int(app.config.laps));
    // "Minutes" makes a timed race: the laps are then run after the time.
    def.duration = Step(std::lround(app.config.minutes * 60)) * kStepHz;
    def.message = app_message;
    def.status = app_status;
    def.log = app_log;
    def.user = &app;
    def.verbosity = app.start.debug_level;
    def.skill = app.config.skill;
    def.learn = app.start.learn == 1;
    def.practice = app.start.practice;
    def.robot_lines = app.start.robot_lines;
    return def;
}

// The configured gate choices line the riders up: the player (the first "Human" gate,
// else gate 0, since there is no menu to join from yet) and the robots. The riders asked
// for with --riders join in the next free gates and follow the control script; then the
// robots asked for with --robots. Headless, with no script to ride the player's bike, a
// robot takes the player's gate.
void line_up(App& app) {
    Race& race = *app.race;
    int kinds[kRiderSlots] = {};
    for (int i = 0; i < kConfigSlotCount && i < kRiderSlots; ++i) {
        switch (app.config.slots[i]) {
        case slot_human: kinds[i] = kKindLocal; break;
        case slot_robot: kinds[i] = kKindRobot; break;
        case slot_robot_two_stroke: kinds[i] = kKindRobot125; break;
        case slot_robot_four_stroke: kinds[i] = kKindRobot250; break;
        default: kinds[i] = kKindDemo; break;
        }
    }
    app.local_slot = -1;
    for (int i = 0; i < kRiderSlots && app.local_slot < 0; ++i)
        if (kinds[i] == kKindLocal) app.local_slot = i;
    if (app.local_slot < 0) {
        app.local_slot = 0;
        kinds[0] = kKindLocal;
    }
    const bool nobody_rides = app.start.headless && !app.has_script;
    if (nobody_rides) kinds[app.local_slot] = kKindRobot;
    // Gates for the extra riders (added after the line-up), then for the robots.
    std::vector<int> extra_slots;
    int slot = 0;
    for (int n = 1; n < app.start.riders; ++n) {
        while (slot < kRiderSlots && kinds[slot] != kKindDemo) ++slot;
        if (slot >= kRiderSlots) break;
        extra_slots.push_back(slot++);
    }
    int robots = app.start.robots;
    for (int i = 0; i < kRiderSlots && robots > 0; ++i) {
        if (kinds[i] != kKindDemo || std::find(extra_slots.begin(), extra_slots.end(), i) != extra_slots.end()) continue;
        kinds[i] = kKindRobot;
        --robots;
    }
    race.def.reference_slot = nobody_rides ? -1 : app.local_slot;
    LineupPlayer player;
    player.name = app.config.setup.name;
    player.bike = app.start.bike.empty() ? app.config.setup.bike : app.start.bike.c_str();
    player.number = app.config.setup.number;
    player.setup = &app.config.setup;
    race_line_up(race, kinds, player);
    for (size_t n = 0; n < extra_slots.size(); ++n) {
        char name[32], number[16];
        std::snprintf(name, sizeof name, "Rider %d", int(n) + 2);
        std::snprintf(number, sizeof number, "%d", int(n) + 2);
        RiderEntry e;
        e.name = name;
        e.kind = RiderKind::local;
        e.control = ControlMode::local;
        e.bike = player.bike;
        e.number = int(n) + 2;
        e.number_text = number;
        e.setup = &app.config.setup;
        race_place_at_start(race, extra_slots[n], e);
        race_add_rider(race, extra_slots[n], e);
    }
    race_reset(race);
    app.player_sit = PlayerSit{};
    app.viewed_rider = app.local_slot;
    if (nobody_rides) app.local_slot = -1;
}


// A control script's clock starts when the gates drop; before that its riders wait.
double script_seconds(const Race& race) { return step_seconds(race.step - race.start_step); }

const Bike* local_bike(const App& app) {
    return app.race && app.local_slot >= 0 ? app.race->slots[app.local_slot].bike : nullptr;
}

}  // namespace

// Whatever replay, recording or lap demos ran with the last race end with it.
void end_demos(App& app) {
    if (app.race) {
        if (app.practicing) practice_stop(app.practice, *app.resources, *app.race);
        if (!demo_record_stop(app.recorder, *app.resources, app.race)) show_message(app, "The demo could not be written whole");
        if (app.replaying) replay_close(app.replay, *app.race);
    }
    app.practicing = app.replaying = false;
}

// Every race is recorded when the configuration asks for it (not a replay of the file
// being written).
void start_recording(App& app) {
    if (app.config.record != choice_yes || !app.race) return;
    if (!demo_record_start(app.recorder, *app.resources, *app.race, nullptr, app.config.demo_backups))
        plat_log("No demo recorded\n");
}

bool race_restart(App& app, const std::string& track, bool record) {
    end_demos(app);
    // A series event left pending by the last race is settled before a new one starts.
    if (series_record_event(*app.resources, app.series, app.series_progress, {}, false) == SeriesRecord::write_failed)
        show_message(app, "Can't write the series standings");
    status_line(app, "Resetting...");
    plat_log("Resetting\n");
    // The same track keeps its ground and objects; another one is loaded beside the old
    // race, which goes only once the new one stands, so a track that fails to load
    // leaves the race that was running.
    if (!app.race || app.race->track_name != track) {
        Race* fresh = race_create(race_def(app, track), *app.resources);
        if (!fresh) return false;
        race_free(app.race);
        app.race = fresh;
    }
    line_up(app);
    if (record) start_recording(app);
    world_prepare(app);
    return true;
}

bool replay_start(App& app, const std::string& demo, bool race_against) {
    end_demos(app);
    DemoPlayer probe;
    std::string error;
    if (!demo_play_open(probe, *app.resources, demo.c_str(), &error)) {
        show_message(app, "Can't play demo '%.200s': %.300s", demo.c_str(), error.c_str());
        return false;
    }
    const std::string track = probe.header.track;
    demo_play_close(probe);
    if (!race_restart(app, track, false)) return false;
    Race& race = *app.race;
    int kinds[kRiderSlots] = {};  // every slot a demo rider...
    LineupPlayer player;
    player.name = app.config.setup.name;
    player.bike = app.start.bike.empty() ? app.config.setup.bike : app.start.bike.c_str();
    player.number = app.config.setup.number;
    player.setup = &app.config.setup;
    if (race_against) kinds[0] = kKindLocal;  // ...but the first, the player's
    race.def.laps = 10;
    if (!replay_open(app.replay, *app.resources, race, demo.c_str(), kinds, player, &error)) {
        show_message(app, "Can't play demo '%.200s': %.300s", demo.c_str(), error.c_str());
        return false;
    }
    app.replaying = true;
    // A race recorded in this run kept its player's full states: taking over continues
    // from them exactly.
    if (demo == app.recorder.writer.name) app.replay.full_states = app.recorder.full_states;
    app.local_slot = race_against ? 0 : -1;
    if (race_against) race.def.reference_slot = app.local_slot;
    app.viewed_rider = 0;
    while (app.viewed_rider < kRiderSlots - 1 && !race.slots[app.viewed_rider].bike) ++app.viewed_rider;
    if (race_against) {
        const bool same_file = demo == kDemoDefaultName || demo == "@demos/default.dvdemo";
        if (same_file && app.config.record == choice_yes)
            show_message(app, "Can't record and play from same file - recording disabled");
        else
            start_recording(app);
    }
    return true;
}

void replay_skip(App& app, double seconds) {
    if (!app.replaying || !app.race) return;
    if (!demo_skip(app.replay, *app.race, seconds)) show_message(app, "Can't skip while riding");
}

void view_next_rider(App& app, int direction) {
    if (!app.race) return;
    const Race& race = *app.race;
    // Watching oneself, the selection stays (spy mode and online warm-up come later).
    if (app.viewed_rider == app.local_slot && race.slots[app.viewed_rider].bike) return;
    const RaceTiming& t = race.timing;
    int at = -1;
    for (int i = 0; i < t.standings_count; ++i)
        if (t.standings[i].slot == app.viewed_rider) at = i;
    const int to = at + direction;
    if (at < 0 || to < 0 || to >= t.standings_count) return;
    app.viewed_rider = t.standings[to].slot;
}

BikeControls player_controls(const float in[kControlInputs], const BikeSetup& setup, PlayerSit& sit) {
    constexpr float kPressed = 0.5f;  // the sit button counts as down past half-way
    BikeControls c;
    c.steer = setup.reverse_steering == setup_yes ? -in[0] : in[0];
    c.throttle = in[1];
    c.front_brake = in[2];
    c.rear_brake = in[3];
    c.shift = in[4];
    c.clutch = in[5];
    const bool down = in[6] > kPressed;
    if (setup.sticky_dab == setup_yes) {
        if (down && !sit.was_down) sit.seated = sit.seated > kPressed ? 0.0f : 1.0f;
        c.sit = sit.seated;
    } else {
        c.sit = in[6];
    }
    sit.was_down = down;
    c.pivot = in[7];
    c.lean = in[8];
    return c;
}

void orbit_steer(App& app, const float in[kControlInputs]) {
    constexpr double kTurn = M_PI / 512, kZoom = 1.0 / 64, kNearest = 0.25;
    app.orbit_angle = std::clamp(app.orbit_angle + in[0] * kTurn, -M_PI, M_PI);
    if (in[1] > 0.5f) app.orbit_distance = std::max(app.orbit_distance - kZoom, kNearest);
    if (in[2] > 0.5f) app.orbit_distance += kZoom;
    app.orbit_height += in[4] * kDt;
}

void race_startup(App& app) {
    app.orbit_distance = app.start.orbit_distance;
    app.orbit_height = app.start.orbit_height;
    if (plat_gl_available(app.platform)) {
        render_log_gl_info();
        render_init_state(app.start.fugly);
    }
    // Without a display there is no menu to pick a track from: race the selected one.
    // A demo named on the command line plays back, on its own track.
    if (!app.start.file_argument.empty()) {
        if (replay_start(app, app.start.file_argument, false)) return;
        if (app.start.headless) return;
    }
    std::string track = app.start.track_to_load;
    if (track.empty() && app.start.headless && app.selected_track >= 0)
        track = app.tracks[static_cast<size_t>(app.selected_track)].dir;
    // The script first: without one, headless, nobody rides the player's bike.
    if (!app.start.controls_file.empty()) {
        app.has_script = control_script_load(app.script, app.start.controls_file.c_str());
        if (!app.has_script) show_message(app, "Can't read controls '%.200s'", app.start.controls_file.c_str());
    }
    if (track.empty() || !race_restart(app, track)) return;

    if (!app.start.telemetry_file.empty()) {
        app.telemetry_open = telemetry_open(app.telemetry, app.start.telemetry_file.c_str());
        if (!app.telemetry_open) show_message(app, "Can't write telemetry '%.200s'", app.start.telemetry_file.c_str());
    }
}

void race_step_subsystems(App& app) {
    if (!app.race) return;
    Race& race = *app.race;
    // Only the viewed local rider takes the keys or the script, and not while a menu is open.
    BikeControls controls[kRiderSlots];
    const RaceSlot& viewed = race.slots[app.viewed_rider];
    const bool orbiting_other = app.view_mode == ViewMode::orbit && app.viewed_rider != app.local_slot;
    if (orbiting_other && app.open_menu == Menu::none) orbit_steer(app, app.controls);
    if (viewed.bike && viewed.control == ControlMode::local && app.open_menu == Menu::none && !orbiting_other)
        controls[app.viewed_rider] = app.has_script ? control_script_at(app.script, script_seconds(race))
                                                    : player_controls(app.controls, app.config.setup, app.player_sit);
    // The other riders of a headless race ride the script too.
    if (app.has_script)
        for (int i = 0; i < kRiderSlots; ++i)
            if (i != app.viewed_rider && race.slots[i].bike && race.slots[i].control == ControlMode::local)
                controls[i] = control_script_at(app.script, script_seconds(race));
    const Step step = race.step;
    if (app.practicing) practice_before_step(app.practice, race);
    if (app.replaying)
        replay_step(app.replay, race, controls);
    else
        race_step(race, controls);
    if (app.practicing)
        practice_after_step(app.practice, *app.resources, race);
    else
        demo_record_step(app.recorder, race);
    // Once the final results exist: "results.txt", then the points series' standings.
    if (race.timing.results_ready) {
        race.timing.results_ready = false;
        const FinalResults results = race_results(race);
        const int64_t now = int64_t(std::time(nullptr));
        if (!results_write(*app.resources, results, now)) plat_log("No results file written\n");
        if (series_record_event(*app.resources, app.series, app.series_progress, results.rows, true) ==
            SeriesRecord::write_failed)
            show_message(app, "Can't write the series standings");
    }
    // A headless race ends with the race: every rider home, or the time up.
    if (race.over && app.start.headless) app.quit = true;

    const Bike* bike = local_bike(app);
    if (!bike) return;
    double speed = bike_frame_speed(bike);
    if (speed > app.top_speed) app.top_speed = speed;
    app.distance += speed * kDt;
    if (app.telemetry_open) telemetry_write(app.telemetry, ride_telemetry_row(bike, step));
}

void draw_frame(App& app) {
    if (!plat_gl_available(app.platform)) return;
    int w, h;
    plat_window_size(app.platform, &w, &h);
    draw_world(app, w, h);
    draw_interface(app, w, h);
}

void race_print_results(App& app) {
    const Step steps = app.race ? app.race->step : 0;
    std::printf("Dravek %s: headless run on '%s', %lld race steps (%.2f s simulated)\n", kVersion,
                app.race ? app.race->track_name.c_str() : "(no track)", static_cast<long long>(steps),
                step_seconds(steps));
    if (app.race) {
        char digest[41];
        terrain_heights_sha1(app.race->terrain, digest);
        std::printf("  ground: %d rut applications, %d roost particles flying, height digest %s\n",
                    app.race->terrain.change_count, app.race->roost.live, digest);
    }
    if (app.race && timing_active(app.race->gates))
        std::printf("%s", results_table(race_results(*app.race)).c_str());
    if (const Bike* bike = local_bike(app)) {
        const double* p = bike_frame_position(bike);
        std::printf("  %s #%s on %s: %.0f ft ridden, top speed %.1f mph, now at (%.1f, %.1f, %.1f), gear %d\n",
                    app.config.setup.name, app.config.setup.number, bike_model(bike).name, app.distance,
                    app.top_speed / kFeetPerSecondPerMph, p[0], p[1], p[2], bike_gear(bike) + 1);
    }
    std::fflush(stdout);
}

void race_shutdown(App& app) {
    end_demos(app);
    if (app.telemetry_open && !telemetry_close(app.telemetry)) plat_log("Telemetry file could not be written\n");
    app.telemetry_open = false;
    race_free(app.race);
    app.race = nullptr;
    world_shutdown(app);
}

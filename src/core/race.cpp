// What the loop drives each step: the loaded track's ground and the bikes in the rider
// slots. Subsystems that are not built yet (track objects, gates, robots, demos, the
// network, sound) are simply not called here.
#include <cmath>
#include <cstdio>

#include "core/app.h"
#include "render/render.h"

namespace {

// These adapters have the void* user signature that the terrain and physics code call back
// through. user must be the App set in message_user or user.
void terrain_message(void* user, const char* text) { show_message(*static_cast<App*>(user), "%s", text); }
// Ignores user and writes straight to the log.
void physics_log_line(void* user, const char* text) { plat_log("%s", text); }
void terrain_status(void* user, const char* text) { status_line(*static_cast<App*>(user), text); }

// The track's ground. The rest of a track folder (objects, gates, lines) comes with
// the track loader; until then a track is its terrain.
bool load_track(App& app, const std::string& name) {
    TerrainLoadOptions opts;
    opts.message = terrain_message;
    opts.status = terrain_status;
    opts.message_user = &app;
    opts.verbosity = app.start.debug_level;
    std::string folder = "@" + name;
    // On failure nothing below runs, so track_name, the random seed and the erosion state are left
    // untouched.
    if (!terrain_load(app.terrain, *app.resources, folder.c_str(), opts)) {
        show_message(app, "Can't load track '%.200s'", name.c_str());
        return false;
    }
    app.track_name = name;
    app.track_loaded = true;
    // A fixed seed makes every load start from the same random sequence.
    sim_random_seed(app.rng, 5489u);
    roost_clear(app.roost);
    // Queued erosion, each slot's wheel strokes and the step counters are cleared, so a newly
    // loaded ground starts unworn at step 0.
    erode_reset_queue(app.erosion);
    app.erosion.level = app.start.erode;
    app.erosion.message = terrain_message;
    app.erosion.message_user = &app;
    for (auto& pair : app.strokes)
        for (ErodeStroke& st : pair) erode_reset_wheel(st);
    app.clock.step_number = 0;
    app.start_step = 0;
    // Riders start from the middle of the ground until the track's gates are read.
    app.start_position[0] = app.terrain.size * 0.5;
    app.start_position[2] = app.terrain.size * 0.5;
    return true;
}

// The local rider's bike in slot 0, from the configured bike and setup.
void create_local_bike(App& app) {
    // atoi gives 0 for a number with no leading digits; the text form is passed as well.
    int number = std::atoi(app.config.setup.number);
    Bike* bike = create_bike(app.world, app.config.setup.bike, number, app.config.setup.number);
    // On failure slot 0 stays empty, so race_step_subsystems steps no local bike and keeps no
    // statistics.
    if (!bike) {
        show_message(app, "Can't create bike '%.100s'", app.config.setup.bike);
        return;
    }
    apply_bike_setup(bike, app.config.setup, app.clock.race_clock);
    ride_place_on_terrain(bike, app.terrain, app.start_position[0], app.start_position[2]);
    app.slots[0].bike = bike;
    app.slots[0].kind = 1;
    // race_step_subsystems checks control_mode 0 before it feeds this slot the local controls and
    // the erosion reference.
    app.slots[0].control_mode = 0;
    app.viewed_rider = 0;
}

// The input array has a fixed order, from index 0 (steer) to index 8 (lean).
BikeControls controls_from_inputs(const float in[kControlInputs]) {
    BikeControls c;
    c.steer = in[0];
    c.throttle = in[1];
    c.front_brake = in[2];
    c.rear_brake = in[3];
    c.shift = in[4];
    c.clutch = in[5];
    c.sit = in[6];
    c.pivot = in[7];
    c.lean = in[8];
    return c;
}

}  // namespace

void race_startup(App& app) {
    // GL setup runs only when a GL context exists, so headless runs skip it.
    if (plat_gl_available(app.platform)) {
        render_log_gl_info();
        render_init_state(app.start.fugly);
    }
    PhysicsMessages out;
    out.message = terrain_message;
    out.log = physics_log_line;
    out.user = &app;
    app.world = physics_world_create(&out);
    // Without a world the track still loads, but no bike is created and race_step_subsystems
    // returns at once.
    if (!app.world) plat_log("Can't create the physics world\n");
    // The slots are reset before loading, so a failed load leaves every slot empty.
    for (RiderSlot& s : app.slots) s = RiderSlot{};

    // Without a display there is no menu to pick a track from: race the selected one.
    std::string track = app.start.track_to_load;
    // dravek_main always sets selected_track to a valid index before this. With a display and no
    // --track, nothing is loaded and stepping does nothing.
    if (track.empty() && app.start.headless && app.selected_track >= 0)
        track = app.tracks[static_cast<size_t>(app.selected_track)].dir;
    // A failed or skipped load also skips opening the control script and the telemetry file.
    if (track.empty() || !load_track(app, track)) return;
    if (app.world) create_local_bike(app);

    if (!app.start.controls_file.empty()) {
        app.has_script = control_script_load(app.script, app.start.controls_file.c_str());
        if (!app.has_script) show_message(app, "Can't read controls '%.200s'", app.start.controls_file.c_str());
    }
    if (!app.start.telemetry_file.empty()) {
        app.telemetry_open = telemetry_open(app.telemetry, app.start.telemetry_file.c_str());
        if (!app.telemetry_open) show_message(app, "Can't write telemetry '%.200s'", app.start.telemetry_file.c_str());
    }
}

void race_step_subsystems(App& app) {
    if (!app.track_loaded || !app.world) return;
    Bike* bikes[kRiderSlots];
    BikeControls controls[kRiderSlots];
    ErodeStroke* strokes[kRiderSlots];
    int count = 0;
    // Bikes are packed in slot order, so array index and slot number differ once a slot is empty;
    // each stroke array stays paired with its own slot's bike.
    for (int i = 0; i < kRiderSlots; ++i) {
        if (!app.slots[i].bike) continue;
        bikes[count] = app.slots[i].bike;
        strokes[count] = app.strokes[i];
        controls[count] = BikeControls{};
        // Only the viewed rider under local control gets controls, and only when no menu is open;
        // every other bike gets zeroed controls. A script is sampled at this step's race time,
        // step_number times kDt.
        if (i == app.viewed_rider && app.slots[i].control_mode == 0 && app.open_menu == -1)
            controls[count] = app.has_script ? control_script_at(app.script, app.clock.step_number * kDt)
                                             : controls_from_inputs(app.controls);
        ++count;
    }
    ErodeReference reference{};
    RaceGroundEffects effects;
    effects.roost = &app.roost;
    effects.rng = &app.rng;
    effects.roost_frequency = app.start.roost_frequency;
    effects.erosion = &app.erosion;
    effects.strokes = strokes;
    effects.ground = &app.terrain;
    // Erosion gets a reference point only when slot 0 is under local control; the point is the x
    // and z of its bike frame.
    if (Bike* local = app.slots[0].bike; local && app.slots[0].control_mode == 0) {
        const double* p = bike_frame_position(local);
        reference = ErodeReference{float(p[0]), float(p[2])};
        effects.reference = &reference;
    }
    ride_race_step(app.world, bikes, count, controls, app.terrain, static_cast<long>(app.clock.step_number),
                   static_cast<long>(app.start_step), &effects);

    // Statistics follow slot 0 only. distance adds speed times one step, which race_print_results
    // prints in feet, and top_speed is divided by kFeetPerSecondPerMph there.
    Bike* bike = app.slots[0].bike;
    if (!bike) return;
    double speed = bike_frame_speed(bike);
    if (speed > app.top_speed) app.top_speed = speed;
    app.distance += speed * kDt;
    if (app.telemetry_open)
        telemetry_write(app.telemetry, ride_telemetry_row(*bike, static_cast<long>(app.clock.step_number)));
}

// Only clears the window at its current size.
void draw_frame(App& app) {
    if (!plat_gl_available(app.platform)) return;
    int w, h;
    plat_window_size(app.platform, &w, &h);
    render_clear(w, h);
}

void race_print_results(App& app) {
    // The simulated time is step_number times kDt.
    double seconds = static_cast<double>(app.clock.step_number) * kDt;
    std::printf("Dravek %s: headless run on '%s', %lld race steps (%.2f s simulated)\n", kVersion,
                app.track_loaded ? app.track_name.c_str() : "(no track)",
                static_cast<long long>(app.clock.step_number), seconds);
    if (app.track_loaded) {
        // Room for the 40 hex digits of a SHA-1 plus the terminating null.
        char digest[41];
        terrain_heights_sha1(app.terrain, digest);
        std::printf("  ground: %d rut applications, %d roost particles flying, height digest %s\n",
                    app.terrain.change_count, app.roost.live, digest);
    }
    Bike* bike = app.slots[0].bike;
    if (bike) {
        const double* p = bike_frame_position(bike);
        // The gear is printed one higher than bike_gear returns.
        std::printf("  %s #%s on %s: %.0f ft ridden, top speed %.1f mph, now at (%.1f, %.1f, %.1f), gear %d\n",
                    app.config.setup.name, app.config.setup.number, app.config.setup.bike, app.distance,
                    app.top_speed / kFeetPerSecondPerMph, p[0], p[1], p[2], bike_gear(bike) + 1);
    }
    std::fflush(stdout);
}

// Bikes are destroyed before their physics world. Each pointer and flag is reset after freeing, so
// a second call frees nothing again.
void race_shutdown(App& app) {
    if (app.telemetry_open && !telemetry_close(app.telemetry)) plat_log("Telemetry file could not be written\n");
    app.telemetry_open = false;
    for (RiderSlot& s : app.slots) {
        if (s.bike) destroy_bike(s.bike);
        s.bike = nullptr;
    }
    if (app.world) physics_world_destroy(app.world);
    app.world = nullptr;
    if (app.track_loaded) terrain_free(app.terrain);
    app.track_loaded = false;
}

// The main loop: one frame drawn, the real time measured, then fixed race steps of
// exactly kDt until the simulated time has caught up. Input events carry time stamps
// and go to the step they happened in, so a ride does not depend on the frame rate.
#include <algorithm>
#include <cmath>

#include "core/app.h"

double app_now(App& app) {
    if (app.time.now) return app.time.now(app.time.user);
    return plat_clock_seconds();
}

static void app_sleep(App& app, double seconds) {
    if (app.time.sleep) app.time.sleep(app.time.user, seconds);
    else plat_wait(app.platform, seconds);
}

static int histogram_bucket(double elapsed) {
    for (int k = 0; k < 7; ++k)
        if (elapsed < kDt * std::ldexp(1.0, k)) return k;
    return 7;
}

double measure_frame(App& app) {
    LoopClock& c = app.clock;
    double now = app_now(app);
    double elapsed = now - c.last_frame;
    if (!c.measured_this_pass) {
        ++c.histogram[histogram_bucket(elapsed)];
        c.measured_this_pass = true;
    }
    double advance;
    bool offline = !app.connected;
    if (offline && app.start.lock_fps > 0) {
        double frame = 1.0 / app.start.lock_fps;
        if (elapsed < frame) app_sleep(app, frame - elapsed);
        advance = frame;
        now = app_now(app);
    } else if (offline && app.start.warp) {
        advance = 100 * kDt;
    } else if (app.start.headless && app.start.fast) {
        // As fast as the machine goes: the longest advance a frame may take, no sleeping.
        advance = 0.125;
    } else {
        while (elapsed < kDt) {
            app_sleep(app, kDt - elapsed);
            now = app_now(app);
            elapsed = now - c.last_frame;
        }
        // A long stall (a debugger, a swapped-out machine) slows the race down rather
        // than running hundreds of steps at once.
        advance = elapsed < 0.125 ? elapsed : 0.125;
    }
    if (advance < c.shortest) c.shortest = advance;
    if (advance > c.longest) c.longest = advance;
    c.last_frame = now;
    return advance;
}

// The Tab key's cycle: riding (or the editor, in editor mode), orbit, track cameras,
// riding again; without a track it stays on the title screen.
static ViewMode next_view_mode(ViewMode mode, bool editor) {
    switch (mode) {
    case ViewMode::riding: return editor ? ViewMode::editor : ViewMode::orbit;
    case ViewMode::editor: return ViewMode::orbit;
    case ViewMode::orbit: return ViewMode::track_cameras;
    case ViewMode::track_cameras: return ViewMode::riding;
    case ViewMode::no_track: return ViewMode::no_track;
    }
    return ViewMode::riding;
}

// One key event, in the order the loop gives them their meaning.
static void handle_event(App& app, const InputEvent& ev) {
    app.last_event_time = ev.time;
    if (ev.key == kKeyClose) {
        if (ev.pressed) app.quit = true;
        return;
    }
    for (int i = 0; i < kRiderBindings; ++i)
        if (app.binding_code[i] && app.binding_code[i] == ev.key) app.binding_value[i] = ev.pressed ? 1.0f : 0.0f;
    if (!ev.pressed) return;
    // The calibration screen takes every pressed key while it is open.
    if (app.calibration.open) {
        calibration_key(app, ev);
        return;
    }
    const LoopKeys& keys = app.keys;
    if (ev.key == keys.menu) {
        if (app.open_menu == Menu::none && !app.menus_available) {
            show_message(app, "No menus yet: the ride goes on (close the window to quit)");
            return;
        }
        if (app.open_menu == Menu::none)
            menu_open(app, int(Menu::main));
        else if (app.open_menu != Menu::locked)
            menu_open(app, int(Menu::none));
        return;
    }
    if (app.open_menu == Menu::console) {
        console_key(app, ev);
        return;
    }
    if (app.open_menu != Menu::none || (app.menus_available && menu_pad_opens(app, ev))) {
        const bool had_track = app.race != nullptr;
        menu_event(app, ev);
        if (had_track && !app.race) app.view_mode = ViewMode::no_track;
        return;
    }
    if (ev.key == keys.console && !app.start.editor) {
        app.open_menu = Menu::console;
        app.ui.console_opened_at = ev.time;
        return;
    }
    if (app.view_mode == ViewMode::no_track) return;
    if (ev.key == keys.pause && !app.connected) {
        app.paused = !app.paused;
    } else if (ev.key == keys.step && app.paused) {
        run_race_step(app);
    } else if (ev.key == keys.rewind) {
        replay_skip(app, -1);
    } else if (ev.key == keys.skip) {
        replay_skip(app, 1);
    } else if (ev.key == keys.prev) {
        view_next_rider(app, -1);
    } else if (ev.key == keys.next) {
        view_next_rider(app, 1);
    } else if (ev.key == kKeyCharBase + '\t') {
        app.view_mode = next_view_mode(app.view_mode, app.start.editor);
    } else if (ev.key == keys.screenshot && !app.start.editor) {
        app.screenshot_wanted = true;
    } else if (ev.key == keys.camera) {
        app.first_person = !app.first_person;
    } else if (ev.key >= kKeyCharBase + '0' && ev.key <= kKeyCharBase + '9') {
        // 1..9 pick the track's cameras (as many as it has), 0 lets the view choose.
        const int cameras = app.race ? int(app.race->objects.cameras.size()) : 0;
        const int digit = ev.key - kKeyCharBase - '0';
        app.fixed_camera = digit == 0 ? -1 : std::min(digit, cameras) - 1;
    }
}

// Each rider binding adds scale x value to its control slot (the configuration's
// binding table says which slot and which sign).
void sum_control_inputs(App& app) {
    std::span<const BindingDesc> descs = binding_settings();
    for (int i = 0; i < kRiderBindings; ++i)
        app.controls[descs[i].control_slot] += descs[i].scale * app.binding_value[i];
}

int run_step_loop(App& app) {
    LoopClock& c = app.clock;
    int steps = 0;
    // The frame's own measurement: the target clock was advanced to it, so the steps'
    // due times run on evenly from frame to frame.
    const double now = c.last_frame;
    // Only steps whose time has come: one run ahead of real time would have to be run
    // before the events of its last moments had arrived, and they would land a step late.
    while (c.step_clock + kDt <= c.target_clock && !app.quit) {
        c.step_clock += kDt;
        double due = now - (c.target_clock - c.step_clock);
        app.step_due = due;
        for (float& v : app.controls) v = 0;
        InputEvent ev;
        // Events still in the future belong to this step only when the step itself is
        // due later than now; otherwise only those stamped before the step's time.
        while (app.platform && plat_next_event(app.platform, due > now ? -1 : due, &ev)) handle_event(app, ev);
        if (app.platform) {
            input_read_axes(app);
            calibration_step(app);
        }
        sum_control_inputs(app);
        if (app.step_observer) app.step_observer(app, app.step_observer_user);
        if (!app.paused && app.view_mode != ViewMode::no_track) {
            run_race_step(app);
            audio_record_step(app);
            if (app.platform) input_after_step(app);
        }
        ++steps;
        ++app.steps_run;
        if (app.start.race_steps >= 0 && app.steps_run >= app.start.race_steps) app.quit = true;
    }
    return steps;
}

void run_race_step(App& app) {
    race_step_subsystems(app);
    ++app.clock.race_steps_run;
}

static void update_view_mode(App& app) {
    if (!app.race) {
        app.view_mode = ViewMode::no_track;
        return;
    }
    if (app.view_mode == ViewMode::no_track) app.view_mode = ViewMode::riding;
    if (!app.race->slots[app.viewed_rider].bike) {
        app.view_mode = ViewMode::track_cameras;
    } else if (app.viewed_rider == 0 && app.view_mode != ViewMode::riding && app.view_mode != ViewMode::orbit &&
               app.view_mode != ViewMode::editor) {
        app.view_mode = ViewMode::riding;  // the local rider is watched riding, orbiting or editing
    }
}

void run_main_loop(App& app) {
    app.clock.last_frame = app_now(app);
    while (!app.quit) {
        update_view_mode(app);
        if (!window_frame(app)) break;
        audio_frame(app);
        app.clock.measured_this_pass = false;
        double advance = measure_frame(app);
        // A replay plays at its own speed.
        if (app.replaying && !app.replay.live) advance *= app.replay.speed;
        app.clock.target_clock += advance;
        app.clock.race_clock += advance;
        if (app.platform) input_frame(app);
        run_step_loop(app);
        if (app.message_count > 0 && app.clock.race_clock > app.next_message_timeout) {
            --app.message_count;
            app.next_message_timeout = app.clock.race_clock + 5.0;
        }
    }
}

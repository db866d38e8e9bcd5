// The player's input: bindings resolved against the devices (again whenever one comes
// or goes), axis bindings read every step, the controller database, the calibration
// screen, and rumble when the player's bike crashes or lands hard.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/app.h"

namespace {

// Compared with the race clock in calibration_watch. A choice is made only once more than this has
// passed since any watched axis last reached a new extreme, so a stick that is still moving keeps
// the screen waiting.
constexpr double kCalibrationHold = 0.25;   // seconds a moved axis must stay put
constexpr double kCalibrationTravel = 0.5;  // of full scale, from rest
// 8u << 20 is 8,388,608 bytes. load_mappings stops appending once its text reaches this, so the
// text it passes on can run past the limit by less than one 4096-byte block.
constexpr size_t kControllerDbMax = 8u << 20;

const char* binding_label(int i) { return binding_settings()[static_cast<size_t>(i)].label; }

// Every handle is closed here before resolve_bindings opens them again, and also on input_close.
// The cursor axes are included, so both sets are reopened only by resolve_bindings.
void close_binding_axes(App& app) {
    for (AxisHandle& h : app.binding_axis) plat_axis_close(app.platform, &h);
    for (AxisHandle& h : app.cursor_axes) plat_axis_close(app.platform, &h);
}

// `report`: say which names name nothing (at start-up; after a device change only
// the bindings that came back are news, and the device's own notice says so).
void resolve_bindings(App& app, bool report) {
    Platform* p = app.platform;
    close_binding_axes(app);
    // The generation is recorded before anything is opened. input_frame then re-resolves only when
    // the platform's count changes after this point.
    app.input_generation = plat_input_generation(p);
    for (int i = 0; i < kRiderBindings; ++i) {
        const Binding& b = app.config.bindings[i];
        // Cleared first, so a key name that no longer resolves, or an axis binding, never matches
        // a key event in handle_event, which skips zero codes.
        app.binding_code[i] = 0;
        if (b.key_name[0]) {
            app.binding_code[i] = plat_key_code(p, b.key_name);
            if (!app.binding_code[i] && report)
                show_message(app, "No key '%.63s' for %s: kept, but it does nothing", b.key_name, binding_label(i));
        } else if (b.axis_name[0]) {
            // The binding is kept whether the axis opened or not. input_read_axes reads only
            // handles whose device is 0 or above, and the next device change tries the name again.
            if (!plat_axis_open(p, b.axis_name, &app.binding_axis[i]) && report)
                show_message(app, "No axis '%.63s' for %s now: kept for when it is plugged in", b.axis_name,
                             binding_label(i));
        }
        // A key let go or an axis gone leaves nothing pressed.
        app.binding_value[i] = 0;
    }
    // The loop keys are resolved the same way as the rider keys and give the same message, but
    // they are kept in app.keys, not binding_code. An empty name gives 0 without asking the
    // platform.
    auto code = [&](int index) {
        const char* name = app.config.bindings[index].key_name;
        const int c = name[0] ? plat_key_code(p, name) : 0;
        if (name[0] && !c && report)
            show_message(app, "No key '%.63s' for %s: kept, but it does nothing", name, binding_label(index));
        return c;
    };
    // The menu key is always esc, whatever the bindings say. calibration_key also uses it to leave
    // the screen without a change.
    app.keys.menu = plat_key_code(p, "esc");
    app.keys.pause = code(bind_pause);
    app.keys.step = code(bind_step);
    app.keys.rewind = code(bind_rewind);
    app.keys.skip = code(bind_skip);
    app.keys.prev = code(bind_prev);
    app.keys.next = code(bind_next);
    app.keys.console = code(bind_console);
    app.keys.screenshot = code(bind_screenshot);
    app.keys.camera = code(bind_camera);
    // The results are not checked; input_frame reads both cursor axes every frame whatever
    // happened here.
    plat_axis_open(p, "cursor-x", &app.cursor_axes[0]);
    plat_axis_open(p, "cursor-y", &app.cursor_axes[1]);
}

void load_mappings(App& app, const std::string& path) {
    DvFile* f = file_open_path(path.c_str(), "rb");
    // A missing or unreadable file is passed over without a message, since either folder may or
    // may not hold one.
    if (!f) return;
    std::string text;
    char block[4096];
    size_t n;
    while ((n = file_read(block, sizeof block, f)) > 0 && text.size() < kControllerDbMax) text.append(block, n);
    file_close(f);
    if (text.size() >= kControllerDbMax) plat_log("'%.900s' is too long: read as far as %zu bytes\n", path.c_str(), text.size());
    // Whatever was read, including a text cut at the limit, is handed to the platform along with
    // the path.
    plat_controller_mappings(app.platform, text.data(), text.size(), path.c_str());
}

// Binds the calibrated control and closes the screen.
void calibration_bind(App& app, const Binding& chosen) {
    Calibration& c = app.calibration;
    Binding& b = app.config.bindings[c.binding];
    // The dead zone and the sensitivity are the player's, whatever the axis.
    const double deadzone = b.deadzone, sensitivity = b.sensitivity;
    // The whole binding is replaced. A key binding loses any axis name, range and tuning it had,
    // and an axis binding loses any key name.
    b = chosen;
    if (b.axis_name[0]) {
        b.deadzone = deadzone;
        b.sensitivity = sensitivity;
    }
    // taken gets its own copy of the bound name for the message below.
    c.taken = b.axis_name[0] ? b.axis_name : b.key_name;
    show_message(app, "%s: %.63s", binding_label(c.binding), c.taken.c_str());
    // Closing re-resolves the bindings, and that is what makes the new key or axis take effect.
    calibration_close(app);
}

void release_pots(App& app) {
    // A pot is kept only when its axis opened, so each is closed once here, and the list is
    // emptied before a new watch fills it.
    for (CalibrationPot& pot : app.calibration.pots) plat_axis_close(app.platform, &pot.handle);
    app.calibration.pots.clear();
}

}  // namespace

// Unlike the quiet re-resolving after device changes, start-up reports every name that resolves to
// nothing.
void input_open(App& app) { resolve_bindings(app, true); }

void input_close(App& app) {
    release_pots(app);
    // The screen is marked shut without calling calibration_close, so no re-resolve happens while
    // the input is going away.
    app.calibration.open = false;
    close_binding_axes(app);
}

void input_frame(App& app) {
    char notice[kMessageChars];
    while (plat_take_notice(app.platform, notice, sizeof notice)) show_message(app, "%s", notice);
    if (plat_input_generation(app.platform) != app.input_generation) resolve_bindings(app, false);
    // The cursor axes are read once per frame, for the menus' pointer, not once per step.
    for (int k = 0; k < 2; ++k) app.cursor[k] = plat_axis_read(app.platform, app.cursor_axes[k]);
}

void input_read_axes(App& app) {
    // Only opened axes are read. Key bindings get their values from events in handle_event, so
    // neither source overwrites the other's slots.
    for (int i = 0; i < kRiderBindings; ++i)
        if (app.binding_axis[i].device >= 0)
            app.binding_value[i] =
                float(binding_axis_value(app.config.bindings[i], plat_axis_read(app.platform, app.binding_axis[i])));
}

void input_load_controller_db(App& app) {
    const char* data = home_folder(*app.resources, 1);
    const char* home = home_folder(*app.resources, 0);
    // The data folder's file is given first and the home folder's second. Where both map the same
    // controller, the home file's mapping is the later one.
    if (data) load_mappings(app, std::string(data) + "gamecontrollerdb.txt");
    if (home) load_mappings(app, std::string(home) + "gamecontrollerdb.txt");
    // SDL takes the environment's mappings when it starts; the files above came after
    // them, so they are given again to have the last word.
    if (const char* env = std::getenv("SDL_GAMECONTROLLERCONFIG"); env && *env)
        plat_controller_mappings(app.platform, env, std::strlen(env), "SDL_GAMECONTROLLERCONFIG");
}

// ---- Calibration ------------------------------------------------------------------------

void calibration_start(App& app, int binding) {
    // A binding number out of range leaves the screen as it was.
    if (binding < 0 || binding >= kBindingCount) return;
    // Pots from an earlier watch are released, so a second rebind starts from an empty list.
    release_pots(app);
    Calibration& c = app.calibration;
    c.open = true;
    c.binding = binding;
    // Starting last_change at now means a pressed key also waits out the hold before it binds.
    c.last_change = app.clock.race_clock;
    c.key_name.clear();
    c.taken.clear();
    if (app.start.debug_level >= 1) plat_log("Watching pots\n");
    // The callback cannot capture, so the App travels through the void pointer wrapped in a
    // Gather.
    struct Gather {
        App* app;
    } g{&app};
    plat_axis_names(
        app.platform,
        [](const char* name, void* user) {
            App& a = *static_cast<Gather*>(user)->app;
            CalibrationPot pot;
            pot.name = name;
            const bool ok = plat_axis_open(a.platform, name, &pot.handle);
            if (a.start.debug_level >= 1) plat_log("\t%s %s\n", name, ok ? "Ok" : "Failed");
            if (!ok) return;
            // Both ends start at the reading taken when the screen opens, so travel is measured
            // from where the control rests, not from centre. For example, a pedal resting at -1.0
            // and pushed to 0.0 has a travel of 1.0.
            pot.rest = pot.farthest = plat_axis_read(a.platform, pot.handle) / 32768.0;
            a.calibration.pots.push_back(pot);
        },
        &g);
    show_message(app, "%s: move an axis or press a key (esc: no change)", binding_label(binding));
}

void calibration_close(App& app) {
    release_pots(app);
    if (app.calibration.open && app.start.debug_level >= 1) plat_log("Done watching pots\n");
    app.calibration.open = false;
    resolve_bindings(app, false);
}

CalibrationChoice calibration_watch(Calibration& c, const double* values, double now) {
    // A default choice means nothing has been chosen yet; calibration_step binds only on axis or
    // key.
    CalibrationChoice choice;
    for (size_t i = 0; i < c.pots.size(); ++i) {
        CalibrationPot& pot = c.pots[i];
        // Only a reading farther from rest than any before it counts. A stick drifting back toward
        // rest does not restart the hold.
        if (std::fabs(pot.rest - values[i]) > std::fabs(pot.rest - pot.farthest)) {
            pot.farthest = values[i];
            c.last_change = now;
        }
    }
    if (now - c.last_change <= kCalibrationHold) return choice;
    // Pots are tried in the order they were gathered. The first one with enough travel wins, even
    // if a later one moved farther.
    for (size_t i = 0; i < c.pots.size(); ++i) {
        const CalibrationPot& pot = c.pots[i];
        const double travel = pot.farthest - pot.rest;
        if (std::fabs(travel) <= kCalibrationTravel) continue;
        // The ends of the travel are left out: a worn stick that never quite reaches
        // its end still gives full control.
        choice.kind = CalibrationChoice::axis;
        choice.pot = int(i);
        // Worked example: rest 0 and farthest -0.8 give a travel of -0.8, which is more than 0.5
        // in size; min is then -0.05 and max is -0.75. min and max follow the direction moved, so
        // max can be below min.
        choice.min = pot.rest + travel * 0.0625;
        choice.max = pot.rest + travel * 0.9375;
        return choice;
    }
    // A key binds only when no axis travelled far enough. A stick pushed past half scale while a
    // key is pressed still wins.
    if (!c.key_name.empty()) choice.kind = CalibrationChoice::key;
    return choice;
}

void calibration_step(App& app) {
    Calibration& c = app.calibration;
    if (!c.open) return;
    std::vector<double> values(c.pots.size());
    // Scaled the same way as the rest readings taken at start, so the values and the pots share
    // one scale.
    for (size_t i = 0; i < c.pots.size(); ++i) values[i] = plat_axis_read(app.platform, c.pots[i].handle) / 32768.0;
    const CalibrationChoice choice = calibration_watch(c, values.data(), app.clock.race_clock);
    // A fresh Binding is built, so nothing of the old binding survives except the dead zone and
    // sensitivity that calibration_bind carries over.
    Binding b;
    if (choice.kind == CalibrationChoice::axis) {
        std::snprintf(b.axis_name, sizeof b.axis_name, "%s", c.pots[size_t(choice.pot)].name.c_str());
        b.min = choice.min;
        b.max = choice.max;
        calibration_bind(app, b);
    } else if (choice.kind == CalibrationChoice::key) {
        std::snprintf(b.key_name, sizeof b.key_name, "%s", c.key_name.c_str());
        calibration_bind(app, b);
    }
}

void calibration_key(App& app, const InputEvent& ev) {
    Calibration& c = app.calibration;
    // Releases are ignored. handle_event already sends only pressed keys here, and this check
    // keeps that true for any other caller.
    if (!ev.pressed) return;
    if (ev.key == app.keys.menu) {
        calibration_close(app);
        return;
    }
    // Typed characters come with the key that typed them: the key is what binds.
    if (!c.key_name.empty() || (ev.key >= kKeyCharBase && ev.key < kKeyCharBase + 256)) return;
    char name[kBindingNameMax + 1];
    plat_key_name(app.platform, ev.key, name, sizeof name);
    // A key the platform cannot name leaves key_name empty, so a later key can still be taken.
    if (name[0]) c.key_name = name;
}

// ---- Rumble -------------------------------------------------------------------------------

RumbleCue rumble_cue(RumbleWatch& w, int crash_counter, bool touching, double vertical_speed) {
    RumbleCue cue;
    constexpr int kAirSteps = kStepHz / 8;  // an eighth of a second off the ground
    constexpr double kHardLanding = 10;     // feet per second downwards
    constexpr double kHardestLanding = 30;
    // A crash rumbles once, on the step its counter first goes above zero. It fires again only
    // after the counter has been back at 0.
    if (crash_counter > 0 && w.crash_counter == 0) {
        cue = {1.0, 1.0, 600};
    } else if (touching && w.air_steps >= kAirSteps && -w.last_vy > kHardLanding) {
        const double s = std::fmin(1.0, (-w.last_vy - kHardLanding) / (kHardestLanding - kHardLanding) * 0.8 + 0.2);
        cue = {s, s * 0.5, 250};
    }
    // Updated after the tests, so the next call compares against this step's values.
    w.crash_counter = crash_counter;
    w.air_steps = touching ? 0 : w.air_steps + 1;
    w.last_vy = vertical_speed;
    return cue;
}

void input_after_step(App& app) {
    // Only the local rider, while it is the one being watched, makes the pad rumble.
    if (!app.race || app.local_slot < 0 || app.viewed_rider != app.local_slot) return;
    const Bike* bike = app.race->slots[app.local_slot].bike;
    if (!bike) return;
    const TelemetryRow row = ride_telemetry_row(bike, app.race->step);
    const RumbleCue cue =
        rumble_cue(app.rumble, row.crashed, row.front_force > 0 || row.rear_force > 0, bike_frame_velocity(bike)[1]);
    // When nothing happened the cue has no duration, and nothing is sent.
    if (cue.ms > 0) plat_rumble(app.platform, cue.low, cue.high, cue.ms);
}

// The chat line and its console commands: a line that starts with a slash or a
// backslash is a command, any other a chat message for the server. Every result is a
// message line. Arguments are read with bounded conversions; anything unreadable gets a
// usage line instead of a guess.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/app.h"

namespace {

// Turns console input into actions. console_key maps each key event to a line-editing key or a
// typed character and feeds it to line_edit_key; when that reports a finished line, it closes any
// open menu and passes the line to console_run_line. That function handles deletekey and rmkey
// itself, because the leading character picks the direction, and hands every other command to
// run_command. run_command is a chain of name tests, each using one Match kind, and it changes the
// shared App state: config, ui and clock. The camera key frames in app.ui.camera_keys are kept
// sorted by step: addkey inserts in order, read_keys sorts what it loads, and delete_key searches
// on that order.
enum class Match { exact, prefix, word };

// The cast to unsigned char keeps std::isspace defined for characters with the high bit set.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Leading space is skipped by moving the pointer and trailing space is popped from the copy, so "
// a b " gives "a b" and an all-space string gives "".
std::string trimmed(const char* s) {
    while (*s && is_space(*s)) ++s;
    std::string t = s;
    while (!t.empty() && is_space(t.back())) t.pop_back();
    return t;
}

// The arguments of `text` for a command `name` matched as `how`; null when it does not
// match.
const char* match(const char* text, const char* name, Match how) {
    // In the exact and prefix cases the arguments begin right after the name. An exact match
    // therefore leaves an empty string, while a prefix match has no word boundary, so "fov90"
    // gives "90". Prefix names are tried in chain order, so a later command whose name begins with
    // an earlier prefix name would never be reached.
    const size_t n = std::strlen(name);
    switch (how) {
    case Match::exact: return std::strcmp(text, name) == 0 ? text + n : nullptr;
    case Match::prefix: return std::strncmp(text, name, n) == 0 ? text + n : nullptr;
    // Leading space is allowed, and the name must be followed by the end or by white space. "
    // listfiles abc" gives " abc", but "listfilesx" gives null.
    case Match::word: {
        const char* s = text;
        while (*s && is_space(*s)) ++s;
        if (std::strncmp(s, name, n) != 0 || (s[n] && !is_space(s[n]))) return nullptr;
        return s + n;
    }
    }
    // Reached only for a value outside the three enumerators.
    return nullptr;
}

// %.60s prints at most 60 characters of the label.
void show_toggle(App& app, const char* what, bool on) { show_message(app, "%.60s %s", what, on ? "ON" : "OFF"); }

// A whole number or a finite real, with nothing but white space after it.
bool read_int(const char* s, int* out) {
    char* end = nullptr;
    // strtol skips leading space and takes a sign. An overflow saturates at LONG_MAX or LONG_MIN,
    // which the ±1e9 bound then rejects, so the cast to int cannot overflow. "12 " reads as 12,
    // but "12x" and "" fail.
    const long v = std::strtol(s, &end, 10);
    if (end == s) return false;
    while (*end && is_space(*end)) ++end;
    if (*end || v < -1000000000L || v > 1000000000L) return false;
    *out = int(v);
    return true;
}

bool read_double(const char* s, double* out) {
    char* end = nullptr;
    // strtod also accepts "inf" and "nan", and it returns HUGE_VAL on overflow; std::isfinite
    // rejects all of these.
    const double v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v)) return false;
    while (*end && is_space(*end)) ++end;
    if (*end) return false;
    *out = v;
    return true;
}

// A whole-number argument within lo..hi; anything else gets the usage line.
bool int_argument(App& app, const char* args, int lo, int hi, const char* usage, int* out) {
    // *out is written whenever the text parses, even when it is out of range. For example, "bbopt
    // 5000" stores 5000 and still returns false with the usage line.
    if (read_int(args, out) && *out >= lo && *out <= hi) return true;
    show_message(app, "%s", usage);
    return false;
}

Bike* viewed_bike(App& app) {
    // Null when there is no race or the viewed index is outside the slots; callers check the
    // result.
    if (!app.race || app.viewed_rider < 0 || app.viewed_rider >= kRiderSlots) return nullptr;
    return app.race->slots[app.viewed_rider].bike;
}

void apply_setup_to_viewed(App& app) {
    // The flag is cleared before applying, so one change is applied at most once. If the viewed
    // rider is not the local slot, the change is dropped here rather than kept for later.
    if (!app.config.setup_changed) return;
    app.config.setup_changed = false;
    Bike* bike = viewed_bike(app);
    if (bike && app.viewed_rider == app.local_slot)
        (void)apply_bike_setup(bike, app.config.setup, app.clock.race_clock);
}

void command_pipe(App& app, const char* args) {
    Bike* bike = viewed_bike(app);
    EngineVoice* voice = bike ? app.voices[app.viewed_rider] : nullptr;
    // With no bike or no engine voice the command does nothing and shows no message.
    if (!bike || !voice) return;
    const char* klass = bike_model(bike).bike_class;
    PipeArgs p;
    // p starts from the PipeArgs defaults. For any class other than 250f and 450f, the length,
    // second length and gain are replaced before engine_pipe_args reads args into p.
    if (std::strcmp(klass, "250f") != 0 && std::strcmp(klass, "450f") != 0) {
        p.length = 1.75f;
        p.second_length = 0.3f;
        p.gain = -0.75f;
    }
    if (!engine_pipe_args(args, p)) {
        show_message(app, "Usage: pipe <length> <second length> <gain> <first tap> <last tap>");
        return;
    }
    engine_pipe(voice->params, p.length, p.second_length, p.gain, p.first_tap, p.last_tap);
    show_message(app, "Pipe updated");
}

void command_namedemo(App& app, const char* args) {
    const std::string name = trimmed(args);
    // The recording check comes first, so while not recording even a bad name gets this message.
    if (!demo_recording(app.recorder) || app.practicing) {
        show_message(app, "Not currently recording a demo");
        return;
    }
    // The limit leaves room for the extension: 1016 + 7 characters of ".dvdemo" is 1023.
    if (name.size() > 1016) {
        show_message(app, "Name too long");
        return;
    }
    // A name must stay a file in the demos folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name == "." || name == "..") {
        show_message(app, "Usage: namedemo <name>");
        return;
    }
    const std::string ext = ".dvdemo";
    // The comparison is case-sensitive, so "run.DVDEMO" becomes "run.DVDEMO.dvdemo".
    const bool has_ext = name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
    app.recorder.writer.rename_to = has_ext ? name : name + ext;
    show_message(app, "Demo name updated");
}

void command_camangle(App& app, const char* args) {
    double yaw = 0, pitch = 0;
    char extra = 0;
    // The trailing %c makes any third token count as a third conversion, so the call must convert
    // exactly two values. "10 5" passes, while "10 5 x" and "10" get the usage line. std::isfinite
    // is needed because %lf accepts "inf" and "nan".
    if (std::sscanf(args, "%lf %lf %c", &yaw, &pitch, &extra) != 2 || !std::isfinite(yaw) || !std::isfinite(pitch)) {
        show_message(app, "Usage: camangle <yaw> <pitch>");
        return;
    }
    // Arguments are checked before the bike, so valid angles with no viewed bike are silently
    // ignored.
    if (!viewed_bike(app)) return;
    // Degrees become radians, so a yaw of 90 gives about 1.5708.
    app.ui.cam_yaw = yaw * 3.14159265358979323846 / 180;
    app.ui.cam_pitch = pitch * 3.14159265358979323846 / 180;
    app.ui.cam_aimed = true;
    show_message(app, "Camera aimed");
}

// The camera's key frame here: where the chase camera looks from, turned as the bike.
CameraKey camera_key_here(App& app) {
    CameraKey k;
    // The step is 0 without a race. Without a viewed bike, pos and rot stay as k was constructed.
    k.step = app.race ? app.race->step : 0;
    if (const Bike* bike = viewed_bike(app)) {
        const double* p = bike_frame_position(bike);
        const double* m = bike_frame_rotation(bike);  // 3x4 row-major
        for (int i = 0; i < 3; ++i) k.pos[i] = float(p[i]);
        // Rotation matrix to quaternion (the largest-diagonal branch keeps it stable).
        const double m00 = m[0], m11 = m[5], m22 = m[10];
        const double tr = m00 + m11 + m22;
        double w, x, y, z;
        if (tr > 0) {
            // For the identity matrix tr = 3, so s = 4, w = 1 and x = y = z = 0.
            const double s = std::sqrt(tr + 1) * 2;
            w = s / 4, x = (m[9] - m[6]) / s, y = (m[2] - m[8]) / s, z = (m[4] - m[1]) / s;
        } else if (m00 > m11 && m00 > m22) {
            const double s = std::sqrt(1 + m00 - m11 - m22) * 2;
            w = (m[9] - m[6]) / s, x = s / 4, y = (m[1] + m[4]) / s, z = (m[2] + m[8]) / s;
        } else if (m11 > m22) {
            const double s = std::sqrt(1 + m11 - m00 - m22) * 2;
            w = (m[2] - m[8]) / s, x = (m[1] + m[4]) / s, y = s / 4, z = (m[6] + m[9]) / s;
        } else {
            const double s = std::sqrt(1 + m22 - m00 - m11) * 2;
            w = (m[4] - m[1]) / s, x = (m[2] + m[8]) / s, y = (m[6] + m[9]) / s, z = s / 4;
        }
        // The quaternion is stored w first, followed by x, y and z.
        k.rot[0] = float(w), k.rot[1] = float(x), k.rot[2] = float(y), k.rot[3] = float(z);
    }
    return k;
}

bool write_keys(App& app, const std::string& name) {
    std::string text;
    char line[256];
    for (const CameraKey& k : app.ui.camera_keys) {
        // Each key is written as position, rotation (w, x, y, z) and step, which is the same order
        // read_keys parses.
        std::snprintf(line, sizeof line, "key %f %f %f %f %f %f %f %lld\n", double(k.pos[0]), double(k.pos[1]),
                      double(k.pos[2]), double(k.rot[0]), double(k.rot[1]), double(k.rot[2]), double(k.rot[3]),
                      k.step);
        text += line;
    }
    // The whole text goes to file_write_atomic in one call.
    return file_write_atomic(*app.resources, ("@" + name).c_str(), text.data(), text.size());
}

bool read_keys(App& app, const std::string& name) {
    DvFile* f = file_open(*app.resources, ("@" + name).c_str(), "r");
    if (!f) return false;
    std::vector<CameraKey> keys;
    std::string line;
    bool good = true;
    // config_read_line returns 0 at the end and a negative value on a read error.
    for (int r; (r = config_read_line(f, line)) != 0;) {
        CameraKey k;
        float* p = k.pos;
        float* q = k.rot;
        // A blank or malformed line, or a read error, fails the whole load, and the current keys
        // are kept.
        if (r < 0 || std::sscanf(line.c_str(), "key %f %f %f %f %f %f %f %lld", &p[0], &p[1], &p[2], &q[0], &q[1],
                                 &q[2], &q[3], &k.step) != 8) {
            good = false;
            break;
        }
        keys.push_back(k);
        // The check runs after the push, so the 100001st valid line fails the load.
        if (keys.size() > 100000) {
            good = false;
            break;
        }
    }
    file_close(f);
    if (!good) return false;
    // Sorting restores the step order that addkey and delete_key depend on. An empty file replaces
    // the keys with an empty list.
    std::sort(keys.begin(), keys.end(), [](const CameraKey& a, const CameraKey& b) { return a.step < b.step; });
    app.ui.camera_keys = keys;
    return true;
}

// The key frame next to the current step: the first at or after it going forwards,
// the last at or before it going backwards.
void delete_key(App& app, bool forwards) {
    std::vector<CameraKey>& keys = app.ui.camera_keys;
    if (keys.empty()) return;
    const long long now = app.race ? app.race->step : 0;
    int at = -1;
    // Going forwards, the loop stops at the first step >= now. Going backwards, it keeps
    // overwriting at, so the last step <= now wins.
    for (int i = 0; i < int(keys.size()); ++i) {
        if (forwards && keys[size_t(i)].step >= now) {
            at = i;
            break;
        }
        if (!forwards && keys[size_t(i)].step <= now) at = i;
    }
    // Take steps 10, 20, 30. At now = 25, forwards deletes 30 and backwards deletes 20. At now =
    // 40, forwards finds nothing and falls back to the last key, 30.
    if (at < 0) at = forwards ? int(keys.size()) - 1 : 0;
    keys.erase(keys.begin() + at);
    show_message(app, "Keyframe deleted");
}

void command_randdump(App& app) {
    if (!app.race) return;
    // The generator's state as the bytes of its words.
    auto dump = [](const std::mt19937& gen) {
        std::string out;
        // Drawing from a copy leaves the race's generator unchanged.
        std::mt19937 copy = gen;
        char hex[4];
        // Four outputs of 4 bytes each, printed low byte first, give 32 hex digits. hex holds two
        // digits and the terminator.
        for (int i = 0; i < 4; ++i) {
            const uint32_t v = copy();
            for (int b = 0; b < 4; ++b) {
                std::snprintf(hex, sizeof hex, "%02x", unsigned(v >> (b * 8)) & 0xffu);
                out += hex;
            }
        }
        return out;
    };
    // The riders draw from the one shared generator: there is no state of their own to show.
    show_message(app, "CURRENT = %s", dump(app.race->rng.gen).c_str());
}

void command_listfiles(App& app, const char* args) {
    const std::string filter = trimmed(args);
    std::string lower = filter;
    // The filter and each description are lowercased, so matching is a case-insensitive substring
    // search; an empty filter shows everything.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    const char* const* names = file_names(*app.resources);
    int shown = 0;
    // names is walked up to its null entry only to count the indices. Entries whose description
    // cannot be read are skipped.
    for (int i = 0; names && names[i]; ++i) {
        char desc[1200];
        if (!file_entry_description(*app.resources, i, desc, sizeof desc)) continue;
        std::string l = desc;
        for (char& c : l) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (!lower.empty() && l.find(lower) == std::string::npos) continue;
        show_message(app, "%s", desc);
        ++shown;
    }
    // At most 100 characters of the filter are echoed.
    if (!shown) show_message(app, "No files%s%.100s", filter.empty() ? "" : " matching ", filter.c_str());
}

// Returns false only when no command name matches; a matched command returns true even if it
// rejected its arguments.
bool run_command(App& app, const char* text) {
    const char* a;
    Config& c = app.config;
    if (match(text, "savetrackinfo", Match::exact)) {
        show_message(app, "Not connected to server");
    } else if (match(text, "renderstats", Match::exact)) {
        // Clears the recorded maximum counts so the stats start fresh.
        app.ui.counts_max = RenderCounts{};
        app.ui.render_stats = true;
    } else if (match(text, "togglespy", Match::exact)) {
        c.spy = !c.spy;
        show_toggle(app, "Spy mode", c.spy);
    } else if (match(text, "togglegraph", Match::exact)) {
        app.ui.graph_on = !app.ui.graph_on;
        // The graph data is reset on every toggle, whichever way it goes.
        app.ui.graph = SuspensionGraph{};
        show_toggle(app, "Suspension graph", app.ui.graph_on);
    } else if ((a = match(text, "bbopt", Match::prefix))) {
        int v = 0;
        if (int_argument(app, a, 0, 4096, "Usage: bbopt <0..4096>", &v)) {
            c.billboard_optimize_lookahead = v;
            show_message(app, "Billboard optimization window is now %d", v);
        }
    } else if ((a = match(text, "pipe", Match::prefix))) {
        command_pipe(app, a);
    } else if ((a = match(text, "namedemo", Match::prefix))) {
        command_namedemo(app, a);
    } else if ((a = match(text, "camangle", Match::prefix))) {
        command_camangle(app, a);
    } else if ((a = match(text, "fov", Match::prefix))) {
        double v = 0;
        if (!read_double(a, &v)) {
            show_message(app, "Usage: fov <degrees>");
        } else {
            // Out-of-range values are clamped rather than rejected, so "fov 200" sets 170.
            c.fov = std::clamp(v, 10.0, 170.0);
            show_message(app, "fov set");
        }
    } else if (match(text, "fpshist", Match::prefix)) {
        std::string line;
        char pair[32];
        for (int k = 0; k < 8; ++k) {
            // The buckets are labelled 128, 64, down to 1. Each one is zeroed after it is printed,
            // so a report counts only what happened since the previous one.
            std::snprintf(pair, sizeof pair, "%d=%d ", 128 >> k, app.clock.histogram[k]);
            line += pair;
            app.clock.histogram[k] = 0;
        }
        show_message(app, "%s", line.c_str());
    } else if (match(text, "forcereload", Match::exact)) {
        app.ui.force_reload = true;
        show_message(app, "Track will be reloaded on next restart");
    } else if ((a = match(text, "readsetup", Match::prefix))) {
        show_message(app, "%s", setup_read_file(c, *app.resources, a));
        // The flag is set whatever the read reported, so apply_setup_to_viewed runs and then
        // clears it.
        c.setup_changed = true;
        apply_setup_to_viewed(app);
    } else if ((a = match(text, "writesetup", Match::prefix))) {
        show_message(app, "%s", setup_write_file(c, *app.resources, a));
    } else if (match(text, "randdump", Match::exact)) {
        command_randdump(app);
    } else if (match(text, "addkey", Match::exact)) {
        CameraKey k = camera_key_here(app);
        auto& keys = app.ui.camera_keys;
        // upper_bound keeps the list sorted and puts a new key after any existing keys with the
        // same step.
        keys.insert(std::upper_bound(keys.begin(), keys.end(), k,
                                     [](const CameraKey& x, const CameraKey& y) { return x.step < y.step; }),
                    k);
        show_message(app, "Keyframe added");
    } else if (match(text, "deletekey", Match::exact) || match(text, "rmkey", Match::exact)) {
        return true;  // the direction depends on the slash: see console_run_line
    } else if (match(text, "clearkeys", Match::exact)) {
        app.ui.camera_keys.clear();
        show_message(app, "Keyframes cleared");
    } else if (match(text, "listkeys", Match::exact)) {
        for (const CameraKey& k : app.ui.camera_keys)
            show_message(app, "pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f",
                         double(k.pos[0]), double(k.pos[1]), double(k.pos[2]), double(k.rot[0]), double(k.rot[1]),
                         double(k.rot[2]), double(k.rot[3]), step_seconds(k.step));
    } else if ((a = match(text, "readkeys", Match::prefix))) {
        const std::string name = trimmed(a);
        show_message(app, "%s",
                     !name.empty() && read_keys(app, name) ? "Camera keys updated" : "Error reading camera keys");
    } else if ((a = match(text, "writekeys", Match::prefix))) {
        const std::string name = trimmed(a);
        show_message(app, "%s", !name.empty() && write_keys(app, name) ? "Camera keys saved" : "Error saving camera keys");
    } else if (match(text, "togglekeycam", Match::exact)) {
        app.ui.keycam = !app.ui.keycam;
        show_toggle(app, "Keycam mode", app.ui.keycam);
    } else if (match(text, "togglefps", Match::exact)) {
        c.draw_fps = !c.draw_fps;
        show_toggle(app, "FPS display", c.draw_fps);
    } else if (match(text, "toggletime", Match::exact)) {
        c.draw_time = !c.draw_time;
        show_toggle(app, "Time display", c.draw_time);
    } else if (match(text, "toggleping", Match::exact)) {
        c.draw_ping = !c.draw_ping;
        show_toggle(app, "Ping display", c.draw_ping);
    } else if (match(text, "togglespeed", Match::exact)) {
        c.draw_speed = !c.draw_speed;
        show_toggle(app, "Speed display", c.draw_speed);
    } else if (match(text, "sendfile", Match::word)) {
        show_message(app, "Not connected to server");
    } else if ((a = match(text, "listfiles", Match::word))) {
        command_listfiles(app, a);
    } else if ((a = match(text, "messagelines", Match::word))) {
        int v = 0;
        if (int_argument(app, a, 0, 100, "Usage: messagelines <0..100>", &v)) {
            // Lowering the limit also trims the current count, so "messagelines 0" hides every
            // message.
            c.message_lines = app.message_lines = v;
            app.message_count = std::min(app.message_count, v);
            show_message(app, "Maximum showing messages is now %d", v);
        }
    } else if ((a = match(text, "demobackups", Match::word))) {
        int v = 0;
        if (int_argument(app, a, 0, 100, "Usage: demobackups <0..100>", &v)) {
            c.demo_backups = v;
            show_message(app, "Now keeping %d demo backups", v);
        }
    } else if ((a = match(text, "mapscale", Match::word))) {
        double v = 0;
        if (!read_double(a, &v)) {
            show_message(app, "Usage: mapscale <0.125..8>");
        } else {
            // As with fov, out-of-range values are clamped: "mapscale 20" gives 8.
            c.map_scale = std::clamp(v, 0.125, 8.0);
            show_message(app, "Map scale set to %f", c.map_scale);
        }
    } else if (match(text, "hfvol", Match::exact)) {
        if (app.race) {
            double sum = 0;
            // Sums every terrain height in double precision.
            for (float h : app.race->terrain.heights) sum += double(h);
            show_message(app, "%f\n", sum);
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool console_run_line(App& app, const char* line) {
    if (!line) return false;
    // The leading character is dropped before matching, and for deletekey and rmkey it also sets
    // the direction: '/' deletes forwards and '\' backwards.
    if (line[0] == '/' || line[0] == '\\') {
        const char* text = line + 1;
        if (match(text, "deletekey", Match::exact) || match(text, "rmkey", Match::exact)) {
            delete_key(app, line[0] == '/');
            return true;
        }
        if (run_command(app, text)) return true;
        show_message(app, "Unknown command '%.60s'", text);
        return false;
    }
    // A blank chat line returns false and does nothing else.
    if (trimmed(line).empty()) return false;
    // Rate limit on the race clock: with last_chat at 10.0, a line at 11.5 is refused and 12.0 is
    // accepted. A refused line does not move last_chat.
    if (app.clock.race_clock - app.ui.last_chat < 2.0) {
        show_message(app, "No one likes a spammer");
        return true;
    }
    app.ui.last_chat = app.clock.race_clock;
    if (!app.connected) show_message(app, "Not connected to server");
    return true;
}

void console_key(App& app, const InputEvent& ev) {
    LineKey key = LineKey::none;
    char ch = 0;
    // Codes from just above kKeyCharBase up to kKeyCharBase + 255 are typed characters; character
    // 0 is excluded.
    if (ev.key > kKeyCharBase && ev.key < kKeyCharBase + 256) {
        ch = char(ev.key - kKeyCharBase);
        // The key that opened the line also types its character: that one is not meant.
        if (app.ui.console_opened_at >= 0 && ev.time - app.ui.console_opened_at < 0.05) {
            app.ui.console_opened_at = -1;
            return;
        }
        if (ch == '\b' || ch == 127)
            return;  // the physical key edits
        // Enter, escape and tab arriving as characters are ignored; enter reaches the line through
        // its named key below.
        if (ch == '\r' || ch == '\n' || ch == 27 || ch == '\t') return;
        key = LineKey::character;
    } else {
        char name[64] = "";
        // Any key name not listed leaves key as none, and it is still passed to line_edit_key.
        plat_key_name(app.platform, ev.key, name, sizeof name);
        const std::string n = name;
        if (n == "left") key = LineKey::left;
        else if (n == "right") key = LineKey::right;
        else if (n == "home") key = LineKey::home;
        else if (n == "end") key = LineKey::end;
        else if (n == "backspace") key = LineKey::backspace;
        else if (n == "delete") key = LineKey::del;
        else if (n == "up") key = LineKey::up;
        else if (n == "down") key = LineKey::down;
        else if (n == "enter" || n == "keypad enter") key = LineKey::enter;
    }
    std::string done;
    // When line_edit_key reports a finished line in done, any menu is closed before the line runs.
    if (line_edit_key(app.ui.console, key, ch, &done)) {
        app.open_menu = Menu::none;
        console_run_line(app, done.c_str());
    }
}

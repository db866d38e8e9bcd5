// The command line: one matching routine for every option, and a table saying what
// each option sets and which text reports a bad value.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/app.h"
#include "resources/resources.h"

namespace {

// A cursor that parse_command_line shares with every table entry while one argument is tried; each
// successful match advances next past the option and its value, and argv is walked from index 1.
struct ArgCursor {
    int argc;
    char** argv;
    int next;             // index of the next argument to look at
    // Once set, match_option refuses every later argument, so parse_command_line takes all that
    // remain as file arguments.
    bool options_ended;   // "--" was seen
};

// Matches the option at the cursor. Without a value: the argument must equal the name.
// With one: "name=value", or the bare name followed by the value (absent when the name
// is the last argument). "--" ends option processing while looking for a valued option.
bool match_option(ArgCursor& c, const char* name, bool takes_value, const char** value) {
    if (c.next >= c.argc || c.options_ended) return false;
    const char* arg = c.argv[c.next];
    // Only valued options consume "--". For each argument the table is tried in order, so the
    // first valued entry reached swallows it and returns false with next already moved, which
    // parse_command_line reads as the end of the options.
    if (takes_value && std::strcmp(arg, "--") == 0) {
        c.options_ended = true;
        ++c.next;
        return false;
    }
    size_t n = std::strlen(name);
    if (!takes_value) {
        if (std::strcmp(arg, name) != 0) return false;
        ++c.next;
        return true;
    }
    // Example: with name "--laps", the argument "--laps=5" gives the value "5", while "--lapsx=5"
    // fails because arg[n] is 'x'. When arg is shorter than name, strncmp fails before arg[n] is
    // read.
    if (std::strncmp(arg, name, n) == 0 && arg[n] == '=') {
        *value = arg + n + 1;
        ++c.next;
        return true;
    }
    // The bare name takes the next argument whole, whatever it starts with, so "--track --fast"
    // sets the track to "--fast".
    if (std::strcmp(arg, name) != 0) return false;
    ++c.next;
    *value = c.next < c.argc ? c.argv[c.next++] : nullptr;
    return true;
}

// Parses a leading decimal integer and ignores trailing text, so "12abc" gives 12. "abc" or null
// fails and leaves *out untouched. Values beyond the int range are clamped, so "99999999999" gives
// 2147483647.
bool read_int(const char* s, int* out) {
    if (!s) return false;
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (end == s) return false;
    if (v > 2147483647L) v = 2147483647L;
    if (v < -2147483647L - 1) v = -2147483647L - 1;
    *out = static_cast<int>(v);
    return true;
}

// Reals must be finite: a NaN would slip through every clamp below.
bool read_real(const char* s, double* out) {
    // As with read_int, trailing text is ignored ("1.5x" gives 1.5). The strings "inf" and "nan",
    // and values too large for a double, fail the isfinite check and leave *out unchanged.
    if (!s) return false;
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

template <typename T>
T clampv(T v, T lo, T hi) {
    // Returns lo when v is below it, hi when v is above it, and v otherwise; each caller passes lo
    // <= hi.
    return v < lo ? lo : (v > hi ? hi : v);
}

// Decides whether match_option expects a value (every kind but flag) and which placeholder the
// help shows.
enum class Kind { flag, integer, real, text };

using Apply = bool (*)(App& app, const char* value);  // false: bad value

struct OptionDef {
    const char* name;
    Kind kind;
    // Gets null for flags. For other kinds, parse_command_line has already made sure the value is
    // non-null before the call.
    Apply apply;
    // When this is false, a false return from apply is ignored and parsing goes on, with the
    // setting as apply left it.
    bool reports_bad_value;  // "Bad arg for <name>\n" and exit 1 on a bad value
    const char* group;       // where --help lists it
    const char* help;
};

// A captureless lambda, so it converts to the Apply pointer; it ignores the value and sets the
// named start field to true.
#define FLAG(field) [](App& a, const char*) { a.start.field = true; return true; }

// Runs during parsing, and parse_command_line returns 0 as soon as this entry has been applied, so
// later arguments are never read.
bool apply_open_home(App& a, const char*) {
    open_home_folder(*a.resources);
    return true;
}

bool apply_nommx(App& a, const char*) {
    // Logs only when MMX was detected; dravek_main sets start.mmx from the processor before it
    // parses.
    if (a.start.mmx) plat_log("Ignoring MMX\n");
    a.start.mmx = false;
    return true;
}

// Options that are settings of the configuration go through its own reader, with its
// range and its rule for bad values (the setting stays); they are saved with it.
bool set_config(App& a, const char* key, const char* v) { return config_apply_line(a.config, key, v); }

bool apply_chase_center(App& a, const char* v) {
    float x, y, z;
    char tail;
    // Needs exactly three comma-separated numbers. The trailing %c makes "1,2,3x" and "1,2,3 "
    // return 4 and fail, and fewer numbers return less than 3.
    if (!v || std::sscanf(v, "%f,%f,%f%c", &x, &y, &z, &tail) != 3) return false;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    // Nothing is stored unless all three values are finite, so a rejected value leaves the old
    // centre whole.
    a.start.chase_center[0] = x;
    a.start.chase_center[1] = y;
    a.start.chase_center[2] = z;
    return true;
}

bool apply_connect(App& a, const char* v) {
    // dravek_main clears track_to_load when this ends up non-empty, and shutdown writes the
    // history back into the configuration.
    a.start.connect = v;
    // A non-empty host that is not already first goes to the front, and the oldest entry drops off
    // the end. Giving the current front host again changes nothing, and an empty value leaves the
    // history as it was.
    if (*v && a.server_history[0] != v) {
        for (int i = kServerHistory - 1; i > 0; --i) a.server_history[i] = a.server_history[i - 1];
        a.server_history[0] = v;
    }
    return true;
}

// Accepts only a whole decimal number in lo..hi with nothing after it. For --laps (1..50), "0",
// "51" and "5x" all fail, and the entry reports the bad value.
bool apply_count(const char* v, int lo, int hi, int* out) {
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    if (end == v || *end || n < lo || n > hi) return false;
    *out = static_cast<int>(n);
    return true;
}

bool apply_bike(App& a, const char* v) {
    // An exact, case-sensitive match against each catalogue name; an unknown name leaves
    // start.bike as it was.
    for (int i = 0; i < bike_model_count(); ++i)
        if (std::strcmp(bike_model_name(i), v) == 0) {
            a.start.bike = v;
            return true;
        }
    return false;
}

// A binding by its configuration key ("throttle_key") or its label ("Throttle").
bool apply_calibrate(App& a, const char* v) {
    std::span<const BindingDesc> descs = binding_settings();
    for (size_t i = 0; i < descs.size(); ++i)
        if (std::strcmp(descs[i].key, v) == 0 || strcasecmp(descs[i].label, v) == 0) {
            // Stores the index into binding_settings(), which dravek_main later passes to
            // calibration_start.
            a.start.calibrate = int(i);
            return true;
        }
    return false;
}

bool apply_race_steps(App& a, const char* v) {
    char* end = nullptr;
    long long n = std::strtoll(v, &end, 10);
    // A whole number is required, with no upper limit. 0 is accepted; negatives and trailing text
    // fail.
    if (end == v || *end || n < 0) return false;
    a.start.race_steps = n;
    return true;
}

// For each argument the entries are tried in this order and the first match wins. Names are
// matched whole, so the order only decides which valued entry consumes "--".
const OptionDef kOptions[] = {
    {"--open-home", Kind::flag, apply_open_home, false, "Files", "open the home folder in the desktop's file manager and exit"},
    {"--fugly", Kind::flag, FLAG(fugly), false, "Drawing", "lowest drawing quality"},
    {"--nosound", Kind::flag, FLAG(nosound), false, "Sound", "no sound at all"},
    {"--novertexarrays", Kind::flag, FLAG(novertexarrays), false, "Drawing", "draw without vertex arrays"},
    {"--learn", Kind::flag, [](App& a, const char*) { a.start.learn = 1; return true; }, false, "Racing", "robots learn new lines from laps ridden"},
    {"--nolearn", Kind::flag, [](App& a, const char*) { a.start.learn = 0; return true; }, false, "Racing", "robots learn nothing"},
    {"--nommx", Kind::flag, apply_nommx, false, "Files", "ignore the processor's MMX instructions"},
    {"--debug", Kind::flag, [](App& a, const char*) { a.start.debug_level = 1; return true; }, false, "Files", "more in the log"},
    {"--super-debug", Kind::flag, [](App& a, const char*) { a.start.debug_level = 2; return true; }, false, "Files", "much more in the log"},
    {"--practice", Kind::flag, FLAG(practice), false, "Racing", "practice: every robot rides as a tester"},
    {"--warp", Kind::flag, FLAG(warp), false, "Running", "every frame advances 100 race steps"},
    {"--texture-detail", Kind::integer,
     [](App& a, const char* v) {
         int n;
         if (!read_int(v, &n)) return false;
         // Sets both levels, so only a later --ground-texture-detail changes the ground's.
         // "--texture-detail 3 --ground-texture-detail 1" gives 3 and 1, while the reverse order
         // gives 3 and 3. Out-of-range values are clamped, so 9 becomes 4.
         a.start.texture_detail = a.start.ground_texture_detail = clampv(n, 0, 4);
         return true;
     },
     true, "Drawing", "texture detail 0..4 (also the ground's)"},
    {"--ground-texture-detail", Kind::integer,
     [](App& a, const char* v) {
         int n;
         if (!read_int(v, &n)) return false;
         a.start.ground_texture_detail = clampv(n, 0, 4);
         return true;
     },
     true, "Drawing", "ground texture detail 0..4"},
    {"--roostfrequency", Kind::integer,
     [](App& a, const char* v) {
         int n;
         if (!read_int(v, &n)) return false;
         a.start.roost_frequency = clampv(n, 0, 1000);
         return true;
     },
     true, "Drawing", "roost thrown by the wheels, 0..1000"},
    {"--erode", Kind::real,
     [](App& a, const char* v) {
         double d;
         if (!read_real(v, &d)) return false;
         // Stored as fixed point, 1024 per unit, after clamping: 2.5 gives 2560, 100 gives 102400
         // and -3 gives 0. load_track copies this into the erosion level.
         a.start.erode = static_cast<int>(std::floor(clampv(d, 0.0, 100.0) * 1024));
         return true;
     },
     true, "Racing", "rut depth factor, 0..100"},
    {"--detail", Kind::real, [](App& a, const char* v) { return read_real(v, &a.start.detail); }, true, "Drawing", "terrain detail"},
    {"--max-detail-distance", Kind::real,
     [](App& a, const char* v) { return read_real(v, &a.start.max_detail_distance); }, true, "Drawing", "distance of the finest terrain detail"},
    {"--lod-scale", Kind::real,
     [](App& a, const char* v) {
         double d;
         if (!read_real(v, &d)) return false;
         // Kept above zero: 0 or any negative becomes 0.000001.
         a.start.lod_scale = clampv(d, 0.000001, 1000000.0);
         return true;
     },
     true, "Drawing", "model level-of-detail scale"},
    {"--lod-bias", Kind::real, [](App& a, const char* v) { return read_real(v, &a.start.lod_bias); }, true, "Drawing", "model level-of-detail bias"},
    {"--lock-fps", Kind::real,
     [](App& a, const char* v) {
         double d;
         if (!read_real(v, &d)) return false;
         a.start.lock_fps = d > 0 ? d : 0;  // 0 or below: frames run free
         return true;
     },
     true, "Running", "every frame advances exactly 1/F s (0: off)"},
    {"--fake-lag", Kind::real,
     [](App& a, const char* v) {
         double d;
         if (!read_real(v, &d)) return false;
         // Converts milliseconds to seconds and caps the result at one second: 250 gives 0.25,
         // 5000 gives 1.0 and negatives give 0.
         a.start.fake_lag = clampv(d * 0.001, 0.0, 1.0);
         return true;
     },
     true, "Multiplayer", "add this many milliseconds of lag"},
    {"--fake-loss", Kind::integer,
     [](App& a, const char* v) {
         int n;
         if (!read_int(v, &n)) return false;
         a.start.fake_loss = clampv(n, 0, 100);
         return true;
     },
     true, "Multiplayer", "drop this percentage of packets"},
    {"--record-audio", Kind::text, [](App& a, const char* v) { a.start.record_audio = v; return true; }, false, "Sound", "record the sound to FILE"},
    {"--record-video", Kind::flag, FLAG(record_video), false, "Drawing", "raw PPM frames on standard output"},
    {"--rotate-lineup", Kind::integer, [](App& a, const char* v) { read_int(v, &a.start.rotate_lineup); return true; },
     false, "Multiplayer", "rotate the server's line-up by N"},
    {"--editor", Kind::flag, FLAG(editor), false, "Running", "start the track editor"},
    {"--hidden-pause", Kind::flag, [](App& a, const char*) { a.start.show_paused = false; return true; }, false, "Drawing", "do not show \"Paused\""},
    {"--hidden-hud", Kind::flag, [](App& a, const char*) { a.start.show_hud = false; return true; }, false, "Drawing", "hide the heads-up display"},
    {"--bikes", Kind::text,
     [](App&, const char*) {
         // Accepted so existing command lines still run; it only prints a note and changes
         // nothing.
         std::fputs("--bikes doesn't do anything anymore\n", stderr);
         return true;
     },
     false, "Files", "(no longer used)"},
    {"--width", Kind::integer, [](App& a, const char* v) { return set_config(a, "xres", v); }, false, "Drawing", "window width"},
    {"--height", Kind::integer, [](App& a, const char* v) { return set_config(a, "yres", v); }, false, "Drawing", "window height"},
    {"--depth", Kind::integer, [](App& a, const char* v) { read_int(v, &a.start.colour_bits); return true; }, false, "Drawing", "colour bits"},
    {"--zdepth", Kind::integer, [](App& a, const char* v) { read_int(v, &a.start.depth_bits); return true; }, false, "Drawing", "depth-buffer bits"},
    {"--draw-fps", Kind::integer, [](App& a, const char* v) { return set_config(a, "draw_fps", v); }, false, "Drawing", "show frames per second (0 or 1)"},
    {"--draw-time", Kind::integer, [](App& a, const char* v) { return set_config(a, "draw_time", v); }, false, "Drawing", "show the time (0 or 1)"},
    {"--draw-ping", Kind::integer, [](App& a, const char* v) { return set_config(a, "draw_ping", v); }, false, "Drawing", "show the ping (0 or 1)"},
    {"--draw-speed", Kind::integer, [](App& a, const char* v) { return set_config(a, "draw_speed", v); },
     false, "Drawing", "show the speed (0 or 1)"},
    {"--draw-render-stats", Kind::integer,
     [](App& a, const char* v) { read_int(v, &a.start.draw_render_stats); return true; }, false, "Drawing", "show drawing figures (0 or 1)"},
    {"--accurate-skip", Kind::flag, FLAG(accurate_skip), false, "Running", "skip through demos step by step"},
    {"--track", Kind::text, [](App& a, const char* v) { a.start.track_to_load = v; return true; }, false, "Racing", "track folder TEXT to race on (\"rabbithill\")"},
    {"--connect", Kind::text, apply_connect, false, "Multiplayer", "race on the server at HOST"},
    {"--password", Kind::text, [](App& a, const char* v) { a.start.password = v; return true; }, false, "Multiplayer", "the server's password TEXT"},
    {"--chase-center", Kind::text, apply_chase_center, true, "Drawing", "chase camera's centre TEXT = X,Y,Z"},
    {"--glfinish", Kind::flag, FLAG(glfinish), false, "Drawing", "wait for the drawing to finish every frame"},
    {"--print-orientation", Kind::flag, FLAG(print_orientation), false, "Drawing", "log the camera orientation"},
    // Running without a display.
    {"--headless", Kind::flag, FLAG(headless), false, "Running", "no window, GL or sound (also when there is no display)"},
    {"--fast", Kind::flag, FLAG(fast), false, "Running", "headless: race as fast as the machine goes"},
    {"--race-steps", Kind::integer, apply_race_steps, true, "Running", "stop after N race steps (N/128 s)"},
    {"--controls", Kind::text, [](App& a, const char* v) { a.start.controls_file = v; return true; }, false, "Running", "control script FILE for the local rider"},
    {"--laps", Kind::integer, [](App& a, const char* v) { return apply_count(v, 1, 50, &a.start.laps); }, true,
     "Racing", "laps to race, 1..50 (default: the configured count)"},
    {"--riders", Kind::integer, [](App& a, const char* v) { return apply_count(v, 1, kRiderSlots, &a.start.riders); },
     true, "Racing", "riders on the line, 1..160 (others follow the control script)"},
    {"--robot-lines", Kind::flag, FLAG(robot_lines), false, "Racing", "robots follow the learned lines instead of the designed course"},
    {"--robots", Kind::integer, [](App& a, const char* v) { return apply_count(v, 0, kRiderSlots, &a.start.robots); },
     true, "Racing", "robot riders on the line after the others, 0..160"},
    {"--bike", Kind::text, apply_bike, true, "Racing", "bike TEXT to ride, by its catalogue name (\"yz250f(2017)\")"},
    {"--calibrate", Kind::text, apply_calibrate, true, "Running",
     "assign control TEXT (\"throttle_key\" or \"Throttle\") to the next axis moved or key pressed"},
    {"--help", Kind::flag, [](App&, const char*) { return true; }, false, "Files", "this list, then exit"},
    {"--version", Kind::flag, [](App&, const char*) { return true; }, false, "Files", "the version, then exit"},
    {"--telemetry", Kind::text, [](App& a, const char* v) { a.start.telemetry_file = v; return true; }, false, "Running", "per-step CSV FILE of the local rider's bike"},
};

#undef FLAG

}  // namespace

// Lists the options by group, in the order of groups, and within a group in table order. A text
// option's placeholder comes from a word in its help, so --record-audio shows "=FILE", --connect
// shows "=HOST" and --track shows "=TEXT".
void print_command_line_help(FILE* out) {
    std::fprintf(out, "Usage: dravek [options] [demo-file]\n"
                      "An option with a value takes it as --opt=value or as the next argument; -- ends the options.\n");
    const char* groups[] = {"Running", "Racing", "Drawing", "Sound", "Multiplayer", "Files"};
    for (const char* g : groups) {
        std::fprintf(out, "\n%s:\n", g);
        for (const OptionDef& o : kOptions) {
            if (std::strcmp(o.group, g) != 0) continue;
            char left[64];
            const char* arg = o.kind == Kind::flag      ? ""
                              : o.kind == Kind::integer ? "=N"
                              : o.kind == Kind::real    ? "=R"
                              : std::strstr(o.help, "FILE") ? "=FILE"
                              : std::strstr(o.help, "HOST") ? "=HOST"
                                                            : "=TEXT";
            // The name and placeholder are padded to 28 columns so the help texts line up; a
            // longer left side pushes its help to the right.
            std::snprintf(left, sizeof left, "%s%s", o.name, arg);
            std::fprintf(out, "  %-28s %s\n", left, o.help);
        }
    }
}

void print_version(FILE* out) { std::fprintf(out, "Dravek %s\n", kVersion); }

// A quick scan that dravek_main runs before full parsing. It stops at "--" and matches only the
// whole argument, and it doesn't know which arguments are values, so "--track --help" counts as
// asking for help.
bool command_line_has(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], flag) == 0) return true;
    }
    return false;
}

// Returns -1 when the run should go on; otherwise it returns the exit code for dravek_main: 1 for
// a missing or bad value, an unknown option or a second file, and 0 after --open-home. Options
// change app as they are read, so earlier ones have already taken effect when a later one fails.
int parse_command_line(App& app, int argc, char** argv) {
    ArgCursor c{argc, argv, 1, false};
    bool have_file = false;
    // Each pass does one of three things: it consumes an option with its value, consumes "--", or
    // takes one file argument.
    while (c.next < c.argc) {
        bool matched = false;
        for (const OptionDef& opt : kOptions) {
            const char* value = nullptr;
            int before = c.next;
            if (!match_option(c, opt.name, opt.kind != Kind::flag, &value)) {
                // match_option moves the cursor and still fails only when it consumed "--". No
                // other entry is then tried for that argument.
                if (c.next != before) break;  // "--" was consumed
                continue;
            }
            matched = true;
            if (opt.kind != Kind::flag && !value) {
                // The option stood last: there is no value to read.
                std::fprintf(stderr, "Missing value for %s\n", opt.name);
                return 1;
            }
            if (!opt.apply(app, value) && opt.reports_bad_value) {
                std::fprintf(stderr, "Bad arg for %s\n", opt.name);
                return 1;
            }
            // Among other options, showing the home folder still ends the run there.
            if (opt.apply == apply_open_home) return 0;
            break;
        }
        // After a match, or when "--" was the last argument, the next argument is looked at
        // afresh.
        if (matched || c.next >= c.argc) continue;
        const char* arg = c.argv[c.next];
        // After the options have ended, even "-x" is a file name. Before that, anything starting
        // with '-' that no entry matched is an error, including a flag written with a value, such
        // as "--fast=1".
        if (c.options_ended && c.next < c.argc && !matched) {
            // After "--" every argument is a file argument.
        } else if (arg[0] == '-') {
            std::fprintf(stderr, "bad option '%s'\n", arg);
            return 1;
        }
        // Only one file argument is allowed; a second one fails whether it comes before or after
        // "--".
        if (have_file) {
            std::fputs("Too many files!\n", stderr);
            return 1;
        }
        app.start.file_argument = arg;
        have_file = true;
        ++c.next;
    }
    return -1;
}

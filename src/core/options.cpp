// The command line: one matching routine for every option, and a table saying what
// each option sets and which text reports a bad value.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "resources/resources.h"

namespace {

struct ArgCursor {
    int argc;
    char** argv;
    int next;             // index of the next argument to look at
    bool options_ended;   // "--" was seen
};

// Matches the option at the cursor. Without a value: the argument must equal the name.
// With one: "name=value", or the bare name followed by the value (absent when the name
// is the last argument). "--" ends option processing while looking for a valued option.
bool match_option(ArgCursor& c, const char* name, bool takes_value, const char** value) {
    if (c.next >= c.argc || c.options_ended) return false;
    const char* arg = c.argv[c.next];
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
    if (std::strncmp(arg, name, n) == 0 && arg[n] == '=') {
        *value = arg + n + 1;
        ++c.next;
        return true;
    }
    if (std::strcmp(arg, name) != 0) return false;
    ++c.next;
    *value = c.next < c.argc ? c.argv[c.next++] : nullptr;
    return true;
}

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
    if (!s) return false;
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

template <typename T>
T clampv(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

enum class Kind { flag, integer, real, text };

using Apply = bool (*)(App& app, const char* value);  // false: bad value

struct OptionDef {
    const char* name;
    Kind kind;
    Apply apply;
    bool reports_bad_value;  // "Bad arg for <name>\n" and exit 1 on a bad value
};

#define FLAG(field) [](App& a, const char*) { a.start.field = true; return true; }

bool apply_open_home(App& a, const char*) {
    open_home_folder(*a.resources);
    return true;
}

bool apply_nommx(App& a, const char*) {
    if (a.start.mmx) plat_log("Ignoring MMX\n");
    a.start.mmx = false;
    return true;
}

bool apply_chase_center(App& a, const char* v) {
    float x, y, z;
    char tail;
    if (!v || std::sscanf(v, "%f,%f,%f%c", &x, &y, &z, &tail) != 3) return false;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    a.start.chase_center[0] = x;
    a.start.chase_center[1] = y;
    a.start.chase_center[2] = z;
    return true;
}

bool apply_connect(App& a, const char* v) {
    a.start.connect = v;
    if (*v && a.server_history[0] != v) {
        for (int i = kServerHistory - 1; i > 0; --i) a.server_history[i] = a.server_history[i - 1];
        a.server_history[0] = v;
    }
    return true;
}

bool apply_race_steps(App& a, const char* v) {
    char* end = nullptr;
    long long n = std::strtoll(v, &end, 10);
    if (end == v || *end || n < 0) return false;
    a.start.race_steps = n;
    return true;
}

const OptionDef kOptions[] = {
    {"--open-home", Kind::flag, apply_open_home, false},
    {"--fugly", Kind::flag, FLAG(fugly), false},
    {"--nosound", Kind::flag, FLAG(nosound), false},
    {"--novertexarrays", Kind::flag, FLAG(novertexarrays), false},
    {"--learn", Kind::flag, [](App& a, const char*) { a.start.learn = 1; return true; }, false},
    {"--nolearn", Kind::flag, [](App& a, const char*) { a.start.learn = 0; return true; }, false},
    {"--nommx", Kind::flag, apply_nommx, false},
    {"--debug", Kind::flag, [](App& a, const char*) { a.start.debug_level = 1; return true; }, false},
    {"--super-debug", Kind::flag, [](App& a, const char*) { a.start.debug_level = 2; return true; }, false},
    {"--practice", Kind::flag, FLAG(practice), false},
    {"--warp", Kind::flag, FLAG(warp), false},
    {"--texture-detail", Kind::integer,
     [](App& a, const char* v) {
         int n;
         if (!read_int(v, &n)) return false;
         a.start.texture_detail = a.start.ground_texture_detail = clampv(n, 0, 4);
         return true;
     },
     true},
    {"--ground-texture-detail", Kind::integer,
     [](App& a, const char* v) {
         int n;
         if (!read_int(v, &n)) return false;
         a.start.ground_texture_detail = clampv(n, 0, 4);
         return true;
     },
     true},
    {"--roostfrequency", Kind::integer,
     [](App& a, const char* v) {
         int n;
         if (!read_int(v, &n)) return false;
         a.start.roost_frequency = clampv(n, 0, 1000);
         return true;
     },
     true},
    {"--erode", Kind::real,
     [](App& a, const char* v) {
         double d;
         if (!read_real(v, &d)) return false;
         a.start.erode = static_cast<int>(std::floor(clampv(d, 0.0, 100.0) * 1024));
         return true;
     },
     true},
    {"--detail", Kind::real, [](App& a, const char* v) { return read_real(v, &a.start.detail); }, true},
    {"--max-detail-distance", Kind::real,
     [](App& a, const char* v) { return read_real(v, &a.start.max_detail_distance); }, true},
    {"--lod-scale", Kind::real,
     [](App& a, const char* v) {
         double d;
         if (!read_real(v, &d)) return false;
         a.start.lod_scale = clampv(d, 0.000001, 1000000.0);
         return true;
     },
     true},
    {"--lod-bias", Kind::real, [](App& a, const char* v) { return read_real(v, &a.start.lod_bias); }, true},
    {"--lock-fps", Kind::real,
     [](App& a, const char* v) {
         double d;
         if (!read_real(v, &d) || d < 0) return false;
         a.start.lock_fps = d;
         return true;
     },
     true},
    {"--fake-lag", Kind::real,
     [](App& a, const char* v) {
         double d;
         if (!read_real(v, &d)) return false;
         a.start.fake_lag = clampv(d * 0.001, 0.0, 1.0);
         return true;
     },
     true},
    {"--fake-loss", Kind::integer,
     [](App& a, const char* v) {
         int n;
         if (!read_int(v, &n)) return false;
         a.start.fake_loss = clampv(n, 0, 100);
         return true;
     },
     true},
    {"--record-audio", Kind::text, [](App& a, const char* v) { a.start.record_audio = v; return true; }, false},
    {"--record-video", Kind::flag, FLAG(record_video), false},
    {"--rotate-lineup", Kind::integer, [](App& a, const char* v) { read_int(v, &a.start.rotate_lineup); return true; },
     false},
    {"--editor", Kind::flag, FLAG(editor), false},
    {"--hidden-pause", Kind::flag, [](App& a, const char*) { a.start.show_paused = false; return true; }, false},
    {"--hidden-hud", Kind::flag, [](App& a, const char*) { a.start.show_hud = false; return true; }, false},
    {"--bikes", Kind::text,
     [](App&, const char*) {
         std::fputs("--bikes doesn't do anything anymore\n", stderr);
         return true;
     },
     false},
    {"--width", Kind::integer, [](App& a, const char* v) { read_int(v, &a.start.width); return true; }, false},
    {"--height", Kind::integer, [](App& a, const char* v) { read_int(v, &a.start.height); return true; }, false},
    {"--depth", Kind::integer, [](App& a, const char* v) { read_int(v, &a.start.colour_bits); return true; }, false},
    {"--zdepth", Kind::integer, [](App& a, const char* v) { read_int(v, &a.start.depth_bits); return true; }, false},
    {"--draw-fps", Kind::integer, [](App& a, const char* v) { read_int(v, &a.start.draw_fps); return true; }, false},
    {"--draw-time", Kind::integer, [](App& a, const char* v) { read_int(v, &a.start.draw_time); return true; }, false},
    {"--draw-ping", Kind::integer, [](App& a, const char* v) { read_int(v, &a.start.draw_ping); return true; }, false},
    {"--draw-speed", Kind::integer, [](App& a, const char* v) { read_int(v, &a.start.draw_speed); return true; },
     false},
    {"--draw-render-stats", Kind::integer,
     [](App& a, const char* v) { read_int(v, &a.start.draw_render_stats); return true; }, false},
    {"--accurate-skip", Kind::flag, FLAG(accurate_skip), false},
    {"--track", Kind::text, [](App& a, const char* v) { a.start.track_to_load = v; return true; }, false},
    {"--connect", Kind::text, apply_connect, false},
    {"--password", Kind::text, [](App& a, const char* v) { a.start.password = v; return true; }, false},
    {"--chase-center", Kind::text, apply_chase_center, true},
    {"--glfinish", Kind::flag, FLAG(glfinish), false},
    {"--print-orientation", Kind::flag, FLAG(print_orientation), false},
    // Running without a display.
    {"--headless", Kind::flag, FLAG(headless), false},
    {"--fast", Kind::flag, FLAG(fast), false},
    {"--race-steps", Kind::text, apply_race_steps, true},
    {"--controls", Kind::text, [](App& a, const char* v) { a.start.controls_file = v; return true; }, false},
    {"--telemetry", Kind::text, [](App& a, const char* v) { a.start.telemetry_file = v; return true; }, false},
};

#undef FLAG

}  // namespace

bool command_line_has(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return false;
        if (std::strcmp(argv[i], flag) == 0) return true;
    }
    return false;
}

int parse_command_line(App& app, int argc, char** argv) {
    ArgCursor c{argc, argv, 1, false};
    bool have_file = false;
    while (c.next < c.argc) {
        bool matched = false;
        for (const OptionDef& opt : kOptions) {
            const char* value = nullptr;
            int before = c.next;
            if (!match_option(c, opt.name, opt.kind != Kind::flag, &value)) {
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
            break;
        }
        if (matched || c.next >= c.argc) continue;
        const char* arg = c.argv[c.next];
        if (c.options_ended && c.next < c.argc && !matched) {
            // After "--" every argument is a file argument.
        } else if (arg[0] == '-') {
            std::fprintf(stderr, "bad option '%s'\n", arg);
            return 1;
        }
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

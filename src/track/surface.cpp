// The surface table: "tileinfo" and "texturelist" parsing, link codes, and the
// friction and rolling-resistance curve lookups.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "track/surface.h"

namespace {

constexpr float kMinCurveSpeed = 9.536743e-07f;  // 2^-20: a loaded speed never ends a curve

void warn(const SurfaceLoadSink& sink, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed 1100-byte buffer, so longer messages are cut short; callers bound their %s
// arguments (%.40s, %.950s) to stay under it. Only the message callback gets one trailing newline
// removed, while the log fallback receives the text as formatted.
void warn(const SurfaceLoadSink& sink, const char* fmt, ...) {
    char text[1100];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (sink.message) {
        // The message line takes lines without their feed.
        size_t n = std::strlen(text);
        if (n && text[n - 1] == '\n') text[n - 1] = 0;
        sink.message(sink.user, text);
    } else {
        plat_log("%s", text);
    }
}

// Gives 0 as the texture handle when the sink has no loader, so tiles still parse without
// graphics.
uint32_t load_texture(const SurfaceLoadSink& sink, const char* name) {
    return sink.load_texture ? sink.load_texture(sink.texture_user, name) : 0;
}

// The tile being described, with how many user points each curve has so far.
struct PendingTile {
    SurfaceTile tile;
    // These count only points read from the file. Index 0 holds SurfaceTile's default point until
    // the first user point overwrites it, so a tile with no friction lines keeps the one-point
    // default curve.
    int friction_points = 0;
    int roll_points = 0;
    // Slots of tile.roost filled so far; parse_roost refuses any roost line past kRoostKinds.
    int roost_kinds = 0;
};

// Exchange sort that swaps only when the earlier speed is strictly greater.
void sort_curve(float* speed, float* a, float* b, int n) {
    // Each swap moves the matching entries of the value arrays too, so every point keeps its speed
    // and values together. b is null for the friction curve, which has one value per point.
    // Example: speeds 3, 1, 2 become 1, 2, 3 with their values following.
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (speed[i] > speed[j]) {
                std::swap(speed[i], speed[j]);
                std::swap(a[i], a[j]);
                if (b) std::swap(b[i], b[j]);
            }
        }
    }
}

// Maps a tileinfo key to a float member of ErodeParams, so parse_line sets any of the sixteen
// rutting numbers with one loop instead of one branch per key.
struct ErodeKey {
    const char* name;
    float ErodeParams::*field;
};

const ErodeKey kErodeKeys[] = {
    {"erode_depth", &ErodeParams::erode_depth},
    {"erode_lower", &ErodeParams::erode_lower},
    {"erode_upper", &ErodeParams::erode_upper},
    {"erode_displacement", &ErodeParams::erode_displacement},
    {"erode_radius", &ErodeParams::erode_radius},
    {"erode_inner_depth", &ErodeParams::erode_inner_depth},
    {"erode_inner_radius", &ErodeParams::erode_inner_radius},
    {"erode_min_slope", &ErodeParams::erode_min_slope},
    {"erode_max_slope", &ErodeParams::erode_max_slope},
    {"erode_off_speed", &ErodeParams::erode_off_speed},
    {"erode_on_speed", &ErodeParams::erode_on_speed},
    {"erode_slip_lower", &ErodeParams::erode_slip_lower},
    {"erode_slip_upper", &ErodeParams::erode_slip_upper},
    {"erode_slip_base_scale", &ErodeParams::erode_slip_base_scale},
    {"erode_slip_scale", &ErodeParams::erode_slip_scale},
    {"erode_downhill_scale", &ErodeParams::erode_downhill_scale},
};

struct RoostFloatKey {
    const char* name;  // without the '='
    float RoostKind::*field;
};

// Keys are matched exactly against the text before '='. Roost keys not in this table (texture,
// splash, colours and fades) are handled separately in parse_roost.
const RoostFloatKey kRoostFloats[] = {
    {"count", &RoostKind::count},
    {"dig", &RoostKind::dig},
    {"slip_threshold", &RoostKind::slip_threshold},
    {"slow_angle", &RoostKind::slow_angle},
    {"fast_angle", &RoostKind::fast_angle},
    {"slow_speed", &RoostKind::slow_speed},
    {"fast_speed", &RoostKind::fast_speed},
    {"size", &RoostKind::size},
    {"grow", &RoostKind::grow},
    {"drag", &RoostKind::drag},
    {"vscale", &RoostKind::vscale},
    {"randomize", &RoostKind::randomize},
};

// The low byte of trunc(v); values beyond any integer give 0.
uint8_t low_byte(double v) {
    // The bound keeps the conversion to long long in range, and NaN fails the comparison and also
    // gives 0. Examples: 300 gives 44, -1 gives 255, 3.9 gives 3.
    if (!(std::fabs(v) < 9.0e18)) return 0;
    return static_cast<uint8_t>(static_cast<long long>(v) & 0xff);
}

// Splits a roost argument into tokens at blanks; a double-quoted stretch is literal.
std::vector<std::string> roost_tokens(const char* s) {
    std::vector<std::string> out;
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\b'; };
    while (*s) {
        while (*s && separator(*s)) ++s;
        if (!*s) break;
        std::string token;
        bool quoted = false;
        // Quote characters are dropped and toggle whether blanks end the token, and an unclosed
        // quote runs to the end of the string. Example: texture="my dirt.png" count=5 gives the
        // tokens texture=my dirt.png and count=5.
        while (*s && (quoted || !separator(*s))) {
            if (*s == '"')
                quoted = !quoted;
            else
                token += *s;
            ++s;
        }
        // A pair of quotes alone yields an empty token, which is kept.
        out.push_back(std::move(token));
    }
    return out;
}

void parse_roost(const char* arg, PendingTile& p, const SurfaceLoadSink& sink) {
    // Each roost line takes the next slot; extra lines are reported and ignored without touching
    // the tile.
    if (p.roost_kinds >= kRoostKinds) {
        warn(sink, "tileinfo warning: too many roost types\n");
        return;
    }
    const int slot = p.roost_kinds++;
    RoostKind& r = p.tile.roost[slot];
    // The slot starts from RoostKind's defaults, textured with the standard roost image, and each
    // token below overrides one field.
    r = RoostKind{};
    r.kind = roost_textured;
    p.tile.roost_texture_name[slot] = "@roost.png";
    bool texture_given = false;
    for (const std::string& token : roost_tokens(arg)) {
        const char* t = token.c_str();
        const char* eq = std::strchr(t, '=');
        // A token without '=' gets an empty key, which matches no branch and is reported as an
        // unknown parameter.
        std::string key = eq ? std::string(t, static_cast<size_t>(eq - t)) : std::string();
        const char* value = eq ? eq + 1 : "";
        char* end = nullptr;
        if (key == "texture") {
            p.tile.roost_texture_name[slot] = value;
            r.texture = load_texture(sink, value);
            texture_given = true;
            continue;
        }
        if (key == "splash") {
            double v = std::strtod(value, &end);
            // Any nonzero number switches the kind to splash; zero or unparsable text leaves it
            // textured.
            if (v != 0.0) r.kind = roost_splash;
            continue;
        }
        bool done = false;
        for (const RoostFloatKey& k : kRoostFloats) {
            if (key != k.name) continue;
            double v = std::strtod(value, &end);
            done = true;
            // An unparsable number is reported. A value too large for a float is reported and
            // skipped, so the field keeps what it had.
            if (end == value) {
                warn(sink, "tileinfo warning: bad %s\n", k.name);
            } else if (!std::isfinite(static_cast<float>(v))) {
                // A number that does not fit a float would poison every particle.
                warn(sink, "tileinfo warning: bad %s\n", k.name);
                break;
            }
            r.*k.field = static_cast<float>(v);
            break;
        }
        if (done) continue;
        static const char* const colours[4] = {"r", "g", "b", "a"};
        static const char* const fades[4] = {"fade_r", "fade_g", "fade_b", "fade_a"};
        // Colour channels take the low byte of the truncated number, so 256 wraps to 0.
        uint8_t* colour_field[4] = {&r.r, &r.g, &r.b, &r.a};
        int8_t* fade_field[4] = {&r.fade_r, &r.fade_g, &r.fade_b, &r.fade_a};
        for (int c = 0; c < 4 && !done; ++c) {
            if (key == colours[c]) {
                double v = std::strtod(value, &end);
                if (end == value) warn(sink, "tileinfo warning: bad %s\n", colours[c]);
                *colour_field[c] = low_byte(v);
                done = true;
            } else if (key == fades[c]) {
                double v = std::strtod(value, &end);
                if (end == value) warn(sink, "tileinfo warning: bad %s\n", fades[c]);
                *fade_field[c] = static_cast<int8_t>(low_byte(v * (1.0 / 128.0)));
                done = true;
            }
        }
        if (!done) warn(sink, "tileinfo warning: unknown roost parameter '%.40s'\n", t);
    }
    // The default image is loaded only when no texture token appeared, so a slot with its own
    // texture never loads it.
    if (!texture_given) r.texture = load_texture(sink, "@roost.png");
}

void add_tile(std::vector<SurfaceTile>& tiles, PendingTile& p) {
    SurfaceTile& t = p.tile;
    // Only the points read from the file are sorted, so friction or roll_resist lines in any order
    // still give curves in ascending speed, the order the lookups walk.
    sort_curve(t.friction_speed, t.friction_value, nullptr, p.friction_points);
    sort_curve(t.roll_speed, t.roll_a, t.roll_b, p.roll_points);
    // The tile is copied into the table and the pending state reset to defaults, so each tile
    // starts fresh. Lines after the last addtile never reach the table.
    tiles.push_back(t);
    p = PendingTile{};
}

// One "tileinfo" line (already stripped of leading blanks, not empty).
void parse_line(const char* line, PendingTile& p, std::vector<SurfaceTile>& tiles, const SurfaceLoadSink& sink) {
    // The key runs to the first blank, and the argument is the rest after blanks, up to the line
    // ending. Example: "friction 0.8 20" gives key friction and argument "0.8 20".
    size_t klen = std::strcspn(line, " \t\r\n");
    std::string key(line, klen);
    const char* a = line + klen;
    while (*a == ' ' || *a == '\t') ++a;
    std::string arg(a, std::strcspn(a, "\r\n"));
    const char* s = arg.c_str();

    if (key == "addtile") {
        add_tile(tiles, p);
    } else if (key == "texture") {
        p.tile.texture_name = arg;
        p.tile.texture = load_texture(sink, s);
    } else if (key == "friction") {
        float c, v;
        if (std::sscanf(s, "%f %f", &c, &v) < 2 || !std::isfinite(c) || !std::isfinite(v)) {
            warn(sink, "tileinfo warning: bad friction parameters\n");
        } else if (p.friction_points >= kCurvePoints) {
            warn(sink, "tileinfo warning: too many friction points\n");
        } else {
            // Negative friction becomes 0 and speeds under kMinCurveSpeed are raised to it.
            // Example: "friction -1 0" stores value 0 at speed 2^-20.
            p.tile.friction_value[p.friction_points] = c < 0 ? 0 : c;
            p.tile.friction_speed[p.friction_points] = v < kMinCurveSpeed ? kMinCurveSpeed : v;
            ++p.friction_points;
        }
    } else if (key == "roll_resist") {
        float ra, rb, v;
        if (std::sscanf(s, "%f %f %f", &ra, &rb, &v) < 3 || !std::isfinite(ra) || !std::isfinite(rb) ||
            !std::isfinite(v)) {
            warn(sink, "tileinfo warning: bad roll_resist parameters\n");
        } else if (p.roll_points >= kCurvePoints) {
            warn(sink, "tileinfo warning: too many roll_resist points\n");
        } else {
            p.tile.roll_a[p.roll_points] = ra < 0 ? 0 : ra;
            p.tile.roll_b[p.roll_points] = rb < 0 ? 0 : rb;
            p.tile.roll_speed[p.roll_points] = v < kMinCurveSpeed ? kMinCurveSpeed : v;
            ++p.roll_points;
        }
    } else if (key == "roost") {
        parse_roost(s, p, sink);
    } else {
        // Any other key must be one of the erosion names; an unparsable or non-finite value leaves
        // the field unchanged.
        for (const ErodeKey& k : kErodeKeys) {
            if (key != k.name) continue;
            float v;
            if (std::sscanf(s, "%f", &v) < 1 || !std::isfinite(v))
                warn(sink, "tileinfo warning: bad %s\n", k.name);
            else
                p.tile.erode.*k.field = v;
            return;
        }
        // The key is cut to 950 characters so the warning fits warn's buffer.
        warn(sink, "tileinfo warning: Unknown identifier '%.950s'\n", key.c_str());
    }
}

// Calls f(line) for every line of at most 1023 characters, as a 1024-byte line
// buffer would read them (a longer line continues as the next one).
template <typename F>
void for_each_line(const char* text, size_t n, F f) {
    size_t pos = 0;
    std::string line;
    while (pos < n) {
        size_t len = 0;
        while (pos + len < n && len < 1023 && text[pos + len] != '\n') ++len;
        if (pos + len < n && len < 1023 && text[pos + len] == '\n') ++len;
        line.assign(text + pos, len);
        pos += len;
        // An embedded NUL ends the line, as it would in a C line buffer.
        line.resize(std::strlen(line.c_str()));
        // A false return from f stops the walk, which the parsers use once the table is full.
        if (!f(line.c_str())) return;
    }
}

std::string short_name_of(const std::string& name) {
    size_t slash = name.rfind('/');
    // Keeps the text from the last '/' on, slash included, so a leading '@' can only remain when
    // there is no slash. Example: "@textures/grass.png" gives "/grass.png", and "@grass.png" gives
    // "grass.png".
    std::string s = slash == std::string::npos ? name : name.substr(slash);
    if (!s.empty() && s[0] == '@') s.erase(0, 1);
    return s;
}

// The first tile named `base` + '.' + extension. Short names keep the slash before
// the file name; the second name of a transition ("grass-dirt-...") has none, so the
// slash is ignored on both sides.
int find_tile_named(const std::vector<SurfaceTile>& tiles, const std::string& base) {
    // Example: base "/grass" looks for "grass.", which matches the short name "/grass.png" but not
    // "/grassy.png". The lowest index wins, and that can be the tile being coded.
    std::string want = (!base.empty() && base[0] == '/' ? base.substr(1) : base) + ".";
    for (size_t j = 0; j < tiles.size(); ++j) {
        const std::string& name = tiles[j].short_name;
        size_t skip = !name.empty() && name[0] == '/' ? 1 : 0;
        if (name.compare(skip, want.size(), want) == 0) return static_cast<int>(j);
    }
    return -1;
}

}  // namespace

void surface_compute_link_codes(std::vector<SurfaceTile>& tiles) {
    // Short names are set for the whole table first, because each tile's lookup reads the others'.
    for (SurfaceTile& t : tiles) t.short_name = t.texture_name.empty() ? std::string() : short_name_of(t.texture_name);
    for (size_t i = 0; i < tiles.size(); ++i) {
        SurfaceTile& t = tiles[i];
        // A tile's own code packs its index into both the first and second name bytes. It stays
        // when the tile has no texture or its first name is not in the table. Example: tile 3
        // gives 3*65536 + 3*256 = 197376.
        const int32_t self = static_cast<int32_t>(i * 65536 + i * 256);
        t.link_code = self;
        if (t.texture_name.empty()) continue;
        const std::string& name = t.short_name;
        size_t dash = name.find('-');
        // The first name is everything before the first dash; with no dash it is the whole short
        // name, extension included.
        int j = find_tile_named(tiles, name.substr(0, dash));
        if (j < 0) continue;
        const int32_t jj = j * 65536 + j * 256;
        if (dash == std::string::npos) {
            t.link_code = jj;
            continue;
        }
        std::string rest = name.substr(dash + 1);
        // A second part of "alt" plus a digit marks a variant of one surface, coded like tile j
        // alone.
        if (rest.size() >= 4 && rest.compare(0, 3, "alt") == 0 && rest[3] >= '0' && rest[3] <= '9') {
            t.link_code = jj;
            continue;
        }
        size_t dash2 = rest.find('-');
        int k = find_tile_named(tiles, rest.substr(0, dash2));
        if (k < 0) {
            // A transition whose second name is not in the table gets -256.
            t.link_code = -256;
            continue;
        }
        // The code is first tile * 65536 + second tile * 256, plus a four-bit mask when the four
        // characters after the second dash are all 0 or 1. Example: "/grass-dirt-0110.png" with
        // grass at 2 and dirt at 5 gives 131072 + 1280 + 6 = 132358.
        t.link_code = j * 65536 + k * 256;
        if (dash2 != std::string::npos && rest.size() >= dash2 + 5) {
            int mask = 0;
            bool binary = true;
            for (size_t d = dash2 + 1; d < dash2 + 5; ++d) {
                if (rest[d] != '0' && rest[d] != '1') binary = false;
                mask = mask * 2 + (rest[d] - '0');
            }
            if (binary) t.link_code += mask;
        }
    }
}

void surface_parse_tileinfo(const char* text, size_t n, std::vector<SurfaceTile>& tiles, const SurfaceLoadSink& sink) {
    // The table is replaced, not appended to.
    tiles.clear();
    PendingTile pending;
    for_each_line(text, n, [&](const char* line) {
        while (*line == ' ' || *line == '\t' || *line == '\r' || *line == '\n') ++line;
        if (!*line) return true;
        parse_line(line, pending, tiles, sink);
        // Reading stops once kMaxSurfaceTiles tiles are stored.
        return tiles.size() < static_cast<size_t>(kMaxSurfaceTiles);
    });
    surface_compute_link_codes(tiles);
}

void surface_parse_texturelist(const char* text, size_t n, std::vector<SurfaceTile>& tiles,
                               const SurfaceLoadSink& sink) {
    tiles.clear();
    for_each_line(text, n, [&](const char* raw) {
        std::string line = raw;
        // Only the line's own ending goes; a last line without one keeps every character.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) return true;
        // Each line is one tile: optionally three numbers (friction, roll a, roll b), then the
        // texture name. %n records where the name starts, after the blanks.
        float c = 1, a = 5, b = 15;
        int used = 0;
        std::string name;
        if (std::sscanf(line.c_str(), "%f %f %f %n", &c, &a, &b, &used) >= 3 && used > 0 && std::isfinite(c) &&
            std::isfinite(a) && std::isfinite(b)) {
            name = line.substr(static_cast<size_t>(used));
        } else {
            // sscanf may have stored some numbers before failing, so the defaults are restored and
            // the whole line is taken as the name.
            c = 1, a = 5, b = 15;
            name = line;
        }
        SurfaceTile t;
        // Names get an '@' prefix. Each tile has single-point curves and one textured roost slot
        // with the standard image.
        t.texture_name = "@" + name;
        t.texture = load_texture(sink, t.texture_name.c_str());
        t.friction_value[0] = c;
        t.roll_a[0] = a;
        t.roll_b[0] = b;
        t.roost[0].kind = roost_textured;
        t.roost_texture_name[0] = "@roost.png";
        t.roost[0].texture = load_texture(sink, "@roost.png");
        tiles.push_back(std::move(t));
        return tiles.size() < static_cast<size_t>(kMaxSurfaceTiles);
    });
    surface_compute_link_codes(tiles);
}

float surface_friction(const SurfaceTile& t, float v) {
    const float v2 = v * v;
    int k = 0;
    while (k < kCurvePoints && t.friction_speed[k] != 0.0f && !(t.friction_speed[k] * t.friction_speed[k] > v2)) ++k;
    // Below the first point the first value holds, and past the last point the last value holds.
    if (k == 0) return t.friction_value[0];
    if (k == kCurvePoints || t.friction_speed[k] == 0.0f) return t.friction_value[k - 1];
    float s0 = t.friction_speed[k - 1] * t.friction_speed[k - 1];
    float s1 = t.friction_speed[k] * t.friction_speed[k];
    // Interpolation is linear in squared speed. Example: points (speed 1, value 1) and (speed 3,
    // value 0.5) at v = 2 give u = (4 - 1) / (9 - 1) = 0.375 and a result of 0.8125.
    float u = (v2 - s0) / (s1 - s0);
    u = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
    return t.friction_value[k - 1] + u * (t.friction_value[k] - t.friction_value[k - 1]);
}

RollResist surface_roll_resist(const SurfaceTile& t, float v) {
    int k = 0;
    while (k < kCurvePoints && t.roll_speed[k] != 0.0f && !(t.roll_speed[k] > v)) ++k;
    if (k == 0) return {t.roll_a[0], t.roll_b[0]};
    if (k == kCurvePoints || t.roll_speed[k] == 0.0f) return {t.roll_a[k - 1], t.roll_b[k - 1]};
    // Interpolation is linear in speed. Example: points (1: a 5, b 15) and (3: a 7, b 19) at v = 2
    // give a 6, b 17.
    float u = (v - t.roll_speed[k - 1]) / (t.roll_speed[k] - t.roll_speed[k - 1]);
    u = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
    return {t.roll_a[k - 1] + u * (t.roll_a[k] - t.roll_a[k - 1]), t.roll_b[k - 1] + u * (t.roll_b[k] - t.roll_b[k - 1])};
}

// Readers of the track's object files, from memory: "billboards", "statues",
// "flaggers", "lighting" and "cameras". They know nothing of textures or the terrain;
// the loader turns what they return into objects.
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resources/resources.h"
#include "track/objects.h"

// Reads the track's object text files from a caller's buffer into plain entries, reporting
// problems through TrackReport, which formats a message into 1200 bytes (longer ones are cut) and
// passes it to `show` only when one is set. Billboards, statues and flaggers are token streams:
// each entry is scanned with sscanf through a Window over a private Text copy, and `pos` moves
// past the entry only after its numbers and the limit pass, so the first bad entry ends reading
// and what came before is kept. Lighting and cameras are read line by line with each_line, keyed
// by the line's first word. track_name_allowed checks a resource name on its own.
void TrackReport::say(const char* fmt, ...) const {
    char text[1200];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (show) show(user, text);
}

namespace {

// sscanf measures its whole input before converting, so scanning entry after entry of
// a big file would be quadratic. A Window ends the text for a moment a bounded
// distance ahead (one entry is at most three 1023-character names and a few numbers).
constexpr size_t kWindow = 8192;

struct Text {
    std::string buf;  // a private, NUL-terminated copy that the windows may cut
    size_t pos = 0;
    Text(const char* text, size_t n) : buf(text, n) {}
    // NUL bytes count as space here, so a buffer ending in padding zeros reads as finished rather
    // than as a bad entry.
    bool only_space_left() const {
        for (size_t i = pos; i < buf.size(); ++i)
            if (!std::isspace(static_cast<unsigned char>(buf[i])) && buf[i] != 0) return false;
        return true;
    }
};

// Only one Window may be open at a time, and it must close before `pos` moves, because its
// destructor writes the saved character back at the `end` fixed when it opened.
struct Window {
    Text& t;
    size_t end;
    char saved;
    explicit Window(Text& text) : t(text) {
        // With a 100-byte buffer and pos 0, end is 100, the string's own terminator, so the cut is
        // harmless and nothing past the copy is touched.
        end = t.pos + kWindow < t.buf.size() ? t.pos + kWindow : t.buf.size();
        saved = t.buf[end];
        t.buf[end] = 0;
    }
    ~Window() { t.buf[end] = saved; }
    const char* p() const { return t.buf.c_str() + t.pos; }
};

bool finite_all(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// One whitespace-separated name with " %1023s ".
bool scan_name(Text& t, std::string& out) {
    Window w(t);
    char name[1024];
    int used = 0;
    // %n is not counted in sscanf's return, so `used` stays 0 if the scan stopped before reaching
    // it; that case is treated as a failure too.
    if (std::sscanf(w.p(), " %1023s %n", name, &used) < 1 || used <= 0) return false;
    t.pos += static_cast<size_t>(used);
    out = name;
    return true;
}

// Keeps a checkpoint in [-1, count - 1]; with count 10, 12 becomes 9 and -5 becomes -1.
int clamp_checkpoint(int c, int count) {
    if (c < -1) return -1;
    if (c > count - 1) return count - 1;
    return c;
}

// Calls `line` with each line of the text, NUL-terminated in place, until it returns false.
template <class F>
void each_line(Text& t, F&& line) {
    // Splits on '\n' only, so a '\r' stays on the line for the caller to treat as space; a final
    // newline gives no extra empty line, because start then equals the size.
    size_t start = 0;
    while (start < t.buf.size()) {
        size_t end = t.buf.find('\n', start);
        if (end == std::string::npos) end = t.buf.size();
        char saved = t.buf[end];
        t.buf[end] = 0;
        bool go = line(&t.buf[start]);
        t.buf[end] = saved;
        if (!go) return;
        start = end + 1;
    }
}

}  // namespace

// Each entry is "[ x height_offset z ] size aspect name"; entries are numbered from 1 in the
// messages.
void track_parse_billboards(const char* text, size_t n, std::vector<BillboardEntry>& out, size_t limit,
                            const TrackReport& report) {
    Text t(text, n);
    for (;;) {
        BillboardEntry e;
        char name[1024];
        int used = 0;
        {
            Window w(t);
            if (std::sscanf(w.p(), "[ %f %f %f ] %f %f %1023s %n", &e.x, &e.height_offset, &e.z, &e.size, &e.aspect,
                            name, &used) < 6 ||
                used <= 0) {
                // Nothing but whitespace left is a normal end and says nothing.
                if (!t.only_space_left())
                    report.say("billboards: entry %zu does not read; the rest is ignored", out.size() + 1);
                return;
            }
        }
        if (!finite_all({e.x, e.height_offset, e.z, e.size, e.aspect})) {
            report.say("billboards: entry %zu has a number that is not finite; the rest is ignored", out.size() + 1);
            return;
        }
        // The limit is tested only after one more entry has read, so a file with exactly `limit`
        // entries gives no message.
        if (out.size() >= limit) {
            report.say("billboards: more than %zu billboards; the rest is ignored", limit);
            return;
        }
        t.pos += static_cast<size_t>(used);
        e.name = name;
        out.push_back(std::move(e));
    }
}

// Each entry is "[ x height_offset z ] angle model texture shape"; all three names must be
// present.
void track_parse_statues(const char* text, size_t n, std::vector<StatueEntry>& out, size_t limit,
                         const TrackReport& report) {
    Text t(text, n);
    for (;;) {
        StatueEntry e;
        char names[3][1024];
        int used = 0;
        {
            Window w(t);
            if (std::sscanf(w.p(), "[ %f %f %f ] %f %1023s %1023s %1023s %n", &e.x, &e.height_offset, &e.z, &e.angle,
                            names[0], names[1], names[2], &used) < 7 ||
                used <= 0) {
                if (!t.only_space_left())
                    report.say("statues: entry %zu does not read; the rest is ignored", out.size() + 1);
                return;
            }
        }
        if (!finite_all({e.x, e.height_offset, e.z, e.angle})) {
            report.say("statues: entry %zu has a number that is not finite; the rest is ignored", out.size() + 1);
            return;
        }
        if (out.size() >= limit) {
            report.say("statues: more than %zu statues; the rest is ignored", limit);
            return;
        }
        t.pos += static_cast<size_t>(used);
        std::string* fields[3] = {&e.model, &e.texture, &e.shape};
        // The word "null" in any of the three name fields stands for an empty name.
        for (int i = 0; i < 3; ++i) *fields[i] = std::strcmp(names[i], "null") == 0 ? "" : names[i];
        out.push_back(std::move(e));
    }
}

void track_parse_flaggers(const char* text, size_t n, FlaggersFile& out, int checkpoint_count,
                          const TrackReport& report) {
    Text t(text, n);
    // Reset first, so that an early return leaves no values from an earlier call.
    out = FlaggersFile{};
    // The starter, the lap board, then section flaggers; each is kept only when it read
    // whole, and reading stops quietly at the first one that does not.
    {
        // The starter is read into a scratch FlaggersFile and copied into `out` only once its
        // numbers and all its texture names have read, so a partial starter is never kept.
        FlaggersFile s;
        int used = 0;
        {
            Window w(t);
            if (std::sscanf(w.p(), " [ %f %f %f ] [ %f %f %f ] %f %f %f %n", &s.starter_a.x, &s.starter_a.y,
                            &s.starter_a.z, &s.starter_b.x, &s.starter_b.y, &s.starter_b.z, &s.starter_size,
                            &s.starter_aspect, &s.starter_walk_time, &used) < 9 ||
                used <= 0)
                return;
        }
        if (!finite_all({s.starter_a.x, s.starter_a.y, s.starter_a.z, s.starter_b.x, s.starter_b.y, s.starter_b.z,
                         s.starter_size, s.starter_aspect, s.starter_walk_time})) {
            report.say("flaggers: the starter has a number that is not finite; the rest is ignored");
            return;
        }
        t.pos += static_cast<size_t>(used);
        // A missing texture name ends the whole file quietly, even though `pos` has already moved
        // past the numbers.
        for (std::string& name : s.starter_textures)
            if (!scan_name(t, name)) return;
        out.has_starter = true;
        out.starter_a = s.starter_a;
        out.starter_b = s.starter_b;
        out.starter_size = s.starter_size;
        out.starter_aspect = s.starter_aspect;
        out.starter_walk_time = s.starter_walk_time;
        for (int i = 0; i < 5; ++i) out.starter_textures[i] = s.starter_textures[i];
    }
    {
        Vec3f p;
        float size, aspect;
        int used = 0;
        {
            Window w(t);
            // Read only after a whole starter; a failing or short lap board leaves has_lap_board
            // false and skips every section flagger.
            if (std::sscanf(w.p(), " [ %f %f %f ] %f %f %n", &p.x, &p.y, &p.z, &size, &aspect, &used) < 5 || used <= 0)
                return;
        }
        if (!finite_all({p.x, p.y, p.z, size, aspect})) {
            report.say("flaggers: the lap board has a number that is not finite; the rest is ignored");
            return;
        }
        t.pos += static_cast<size_t>(used);
        std::string names[4];
        for (std::string& name : names)
            if (!scan_name(t, name)) return;
        out.has_lap_board = true;
        out.lap_board_position = p;
        out.lap_board_size = size;
        out.lap_board_aspect = aspect;
        for (int i = 0; i < 4; ++i) out.lap_board_textures[i] = names[i];
    }
    // Each section is "[ x y z ] size aspect", then one integer per checkpoint slot, then the calm
    // and alert names.
    for (;;) {
        FlaggersFile::Section s;
        int used = 0;
        bool wide = false;  // a checkpoint number past an int: "%d" would wrap it
        {
            Window w(t);
            if (std::sscanf(w.p(), " [ %f %f %f ] %f %f %n", &s.position.x, &s.position.y, &s.position.z, &s.size,
                            &s.aspect, &used) < 5 ||
                used <= 0)
                return;
            // The checkpoints are read inside the same Window, continuing right after the floats.
            const char* p = w.p() + used;
            for (int& c : s.checkpoints) {
                long long v = 0;
                const TextInt got = text_int(p, INT32_MIN, INT32_MAX, &v, &p);
                // A missing integer ends reading quietly; an out-of-range one is only noted so the
                // message can name the section.
                if (got == TextInt::none) return;
                wide = wide || got == TextInt::out_of_range;
                c = static_cast<int>(v);
            }
            while (std::isspace(static_cast<unsigned char>(*p))) ++p;
            // `used` is widened to cover the floats, the checkpoints and the whitespace after
            // them, so the later advance of `pos` skips them all.
            used = static_cast<int>(p - w.p());
        }
        if (wide) {
            report.say("flaggers: section flagger %zu has a checkpoint number out of range; the rest is ignored",
                       out.sections.size() + 1);
            return;
        }
        if (!finite_all({s.position.x, s.position.y, s.position.z, s.size, s.aspect})) {
            report.say("flaggers: section flagger %zu has a number that is not finite; the rest is ignored",
                       out.sections.size() + 1);
            return;
        }
        if (out.sections.size() >= static_cast<size_t>(kTrackMaxSectionFlaggers)) {
            report.say("flaggers: more than %d section flaggers; the rest is ignored", kTrackMaxSectionFlaggers);
            return;
        }
        t.pos += static_cast<size_t>(used);
        // Clamping happens only after the range, finite and count checks, against the caller's
        // checkpoint count.
        for (int& c : s.checkpoints) c = clamp_checkpoint(c, checkpoint_count);
        // A missing name drops this section and ends reading, with no message.
        if (!scan_name(t, s.calm) || !scan_name(t, s.alert)) return;
        out.sections.push_back(std::move(s));
    }
}

namespace {

// Writes `v` only on success, so a bad value leaves the caller's default in place.
bool read_vector(const char* value, Vec3f& v) {
    Vec3f r;
    if (std::sscanf(value, " [ %f %f %f ]", &r.x, &r.y, &r.z) < 3 || !finite_all({r.x, r.y, r.z})) return false;
    v = r;
    return true;
}

// Both tables are indexed by sky face; an empty or unset face name gets the default of the same
// index at the end of track_parse_lighting.
const char* const kSkyKeys[kSkyFaces] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u", "sky_env"};
const char* const kSkyDefaults[kSkyFaces] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                             "@sky-w.ppm", "@sky-u.ppm", "@sky-env.ppm"};

}  // namespace

// Only fog_density is reset here, so no fog unless a "fog" line reads; every other field keeps the
// caller's value unless a line sets it. flare_element lines gather into `building` until a
// flare_point or flare_vector line closes that flare with its position; elements after the last
// such line are dropped.
void track_parse_lighting(const char* text, size_t n, TrackLighting& out, std::vector<LensFlare>& flares,
                          const TrackReport& report) {
    Text t(text, n);
    LensFlare building;
    out.fog_density = 0;
    each_line(t, [&](char* line) {
        while (*line == ' ' || *line == '\t') ++line;
        char* end = line + std::strlen(line);
        while (end > line && std::isspace(static_cast<unsigned char>(end[-1]))) *--end = 0;
        if (!*line) return true;
        char* value = line;
        while (*value && !std::isspace(static_cast<unsigned char>(*value))) ++value;
        std::string key(line, static_cast<size_t>(value - line));
        while (*value == ' ' || *value == '\t') ++value;
        // The key is printed at most 64 characters long.
        auto bad = [&] { report.say("lighting: bad value for '%.64s'; the default stays", key.c_str()); };

        if (key == "sun_vector" || key == "sun_color" || key == "ambient" || key == "global_ambient") {
            Vec3f* target = key == "sun_vector" ? &out.sun_vector
                            : key == "sun_color" ? &out.sun_color
                            : key == "ambient"   ? &out.ambient
                                                 : &out.global_ambient;
            if (!read_vector(value, *target)) bad();
            return true;
        }
        for (int i = 0; i < kSkyFaces; ++i)
            if (key == kSkyKeys[i]) {
                // The value is taken verbatim; an empty one is replaced by the face's default
                // afterwards.
                out.sky_names[i] = value;
                return true;
            }
        if (key == "flare_element") {
            FlareElement e;
            char name[1024];
            if (std::sscanf(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &e.pair[0], &e.pair[1], &e.colour[0],
                            &e.colour[1], &e.colour[2], &e.size, name) < 7 ||
                !finite_all({e.pair[0], e.pair[1], e.colour[0], e.colour[1], e.colour[2], e.size})) {
                bad();
                return true;
            }
            e.texture_name = name;
            // Elements past kFlareMaxElements are dropped without a message.
            if (building.element_count < kFlareMaxElements) building.elements[building.element_count++] = e;
            return true;
        }
        if (key == "flare_point" || key == "flare_vector") {
            Vec3f v;
            if (!read_vector(value, v)) {
                bad();
                return true;
            }
            // Over the limit the flare is dropped, but `building` is still cleared so its elements
            // do not pass to the next flare.
            if (flares.size() >= static_cast<size_t>(kTrackMaxFlares)) {
                report.say("lighting: more than %d lens flares; the rest is ignored", kTrackMaxFlares);
            } else {
                building.position[0] = v.x, building.position[1] = v.y, building.position[2] = v.z;
                building.kind = key == "flare_vector" ? 1 : 0;
                flares.push_back(building);
            }
            building = LensFlare{};
            return true;
        }
        if (key == "fog") {
            Vec3f c;
            float density;
            if (std::sscanf(value, " [ %f %f %f ] %f", &c.x, &c.y, &c.z, &density) < 4 ||
                !finite_all({c.x, c.y, c.z, density}))
                bad();
            else
                out.fog_colour = c, out.fog_density = density;
            return true;
        }
        if (key == "dynamic_lighting") {
            long long v = 0;
            // Any text_int result but ok is reported as bad; of the accepted values, only those
            // above 0 turn dynamic lighting on.
            if (text_int(value, INT32_MIN, INT32_MAX, &v) != TextInt::ok)
                bad();
            else
                out.dynamic_lighting = v > 0;
            return true;
        }
        if (key == "near_plane" || key == "far_plane") {
            float v;
            if (std::sscanf(value, "%f", &v) < 1 || !std::isfinite(v))
                bad();
            else
                (key == "near_plane" ? out.near_plane : out.far_plane) = v;
            return true;
        }
        // An unknown key stops the whole file; the lines after it are not read, but the clamping
        // and defaults below still run.
        report.say("Error reading lighting: Unknown identifier '%.950s'\n", key.c_str());
        return false;
    });

    // near ends up in [1/1024, 0.875] and far in [near, 1048576]; near 2 and far 0.5 give near
    // 0.875 and far 0.875.
    out.near_plane = std::fmin(std::fmax(out.near_plane, 1.0f / 1024.0f), 0.875f);
    out.far_plane = std::fmin(std::fmax(out.far_plane, out.near_plane), 1048576.0f);
    Vec3f& s = out.sun_vector;
    // Normalised to unit length: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8); an infinite
    // length falls back to the default too.
    float len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    if (len > 0 && std::isfinite(len))
        s = {s.x / len, s.y / len, s.z / len};
    else
        s = TrackLighting{}.sun_vector;  // a zero vector points nowhere
    for (int i = 0; i < kSkyFaces; ++i)
        if (out.sky_names[i].empty()) out.sky_names[i] = kSkyDefaults[i];
}

// "fov" and "autofovsize" lines set values for the next "addcamera" line only; they go back to 90
// and 0 after each addcamera line, even one that is rejected. A "gate" line maps each gate number
// on it to the index the next added camera will get.
void track_parse_cameras(const char* text, size_t n, std::vector<TrackCamera>& out,
                         int gate_camera[kTrackGateCameras], const TrackReport& report) {
    Text t(text, n);
    float fov = 90, autofov = 0;
    bool full = false;
    each_line(t, [&](char* line) {
        float a, b, c;
        // The value is stored as its absolute value, so -60 gives a field of view of 60.
        if (std::sscanf(line, " fov %f", &a) == 1) {
            if (std::isfinite(a)) fov = std::fabs(a);
        } else if (std::sscanf(line, " autofovsize %f", &a) == 1) {
            if (std::isfinite(a)) autofov = std::fabs(a);
        } else if (std::sscanf(line, " addcamera %f %f %f", &a, &b, &c) == 3) {
            if (!finite_all({a, b, c})) {
                report.say("cameras: camera %zu has a number that is not finite; it is left out", out.size() + 1);
            } else if (out.size() >= static_cast<size_t>(kTrackMaxCameras)) {
                // `full` makes the over-limit message appear only once, however many cameras
                // follow.
                if (!full) report.say("cameras: more than %d cameras; the rest is ignored", kTrackMaxCameras);
                full = true;
            } else {
                TrackCamera cam;
                cam.x = a, cam.y = b, cam.height_offset = b, cam.z = c;
                cam.fov = fov, cam.autofovsize = autofov;
                out.push_back(cam);
            }
            fov = 90, autofov = 0;
        } else {
            const char* p = line;
            while (*p == ' ' || *p == '\t') ++p;
            // "gate" must stand alone as a word; a line such as "gates 1" or any line matching no
            // key is ignored.
            if (std::strncmp(p, "gate", 4) != 0 || (p[4] && !std::isspace(static_cast<unsigned char>(p[4]))))
                return true;
            p += 4;
            for (;;) {
                while (std::isspace(static_cast<unsigned char>(*p))) ++p;
                char* end;
                long g = std::strtol(p, &end, 10);
                // The first token that is not a whole number in [0, kTrackGateCameras) ends that
                // line's gate list; earlier numbers on it stay set.
                if (end == p || (*end && !std::isspace(static_cast<unsigned char>(*end))) || g < 0 ||
                    g >= kTrackGateCameras)
                    break;
                gate_camera[g] = static_cast<int>(out.size());
                p = end;
            }
        }
        return true;
    });
}

// Accepts an optional '!' and then a required '@', followed by a non-empty relative path with no
// ".." component under either slash and no ':'. "@tex/a.ppm" passes, "!@../x" fails, and "@a/..b"
// passes because its component is three characters long. `why` is written only when the name is
// refused.
bool track_name_allowed(const char* name, const char** why) {
    const char* p = name;
    if (*p == '!') ++p;
    if (*p != '@') {
        *why = "only '@' names inside the data folders may be used";
        return false;
    }
    ++p;
    if (*p == '/' || *p == '\\' || *p == 0) {
        *why = "an absolute or empty name";
        return false;
    }
    // ".." as any component, with either slash.
    const char* part = p;
    for (const char* q = p;; ++q) {
        if (*q == '/' || *q == '\\' || *q == 0) {
            if (q - part == 2 && part[0] == '.' && part[1] == '.') {
                *why = "a name with '..' could reach outside the data folders";
                return false;
            }
            if (*q == 0) break;
            part = q + 1;
        }
    }
    if (std::strchr(p, ':')) {
        *why = "a name with ':' is not a data file name";
        return false;
    }
    return true;
}

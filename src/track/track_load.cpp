// Loading a track folder in its fixed order, the objects on the terrain, the track
// digest, and saving the objects back.
#include <nettle/ripemd160.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/base.h"
#include "platform/platform.h"
#include "resources/resources.h"
#include "track/objects.h"

namespace {

// Formats a message and hands it to the caller's show callback, or to the platform log when no
// callback is given; the format attribute lets the compiler check the arguments against fmt.
void show_via(void (*show)(void*, const char*), void* user, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
void show_via(void (*show)(void*, const char*), void* user, const char* fmt, ...) {
    // vsnprintf cuts messages longer than 1199 characters, so callers bound their names (for
    // example with %.900s) to keep the text around a name intact.
    char text[1200];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (show)
        show(user, text);
    else
        plat_log("%s\n", text);
}

// The status line of one long step: its title and 0 to 3 dots, refreshed at most every
// 1/8 s of real time, then "...done".
struct Progress {
    // The options are held by reference, so a Progress must not outlive the TrackLoadOptions it
    // was built from.
    const TrackLoadOptions& o;
    std::string title;
    // The time of the last refresh shown; -1 means nothing has been shown since begin.
    double last = -1;
    int dots = 0;

    // Resets the throttle and the dot count, then shows the bare title at once.
    void begin(const char* t) {
        title = t;
        last = -1;
        dots = 0;
        tick();
    }
    // Does nothing without a status callback. With a clock, a refresh within 0.125 s of the
    // previous one is skipped. Without a clock, only the first tick after begin is shown. Each
    // line shown adds one dot, cycling "Scanning", "Scanning.", "Scanning..", "Scanning...", then
    // "Scanning" again.
    void tick() {
        if (!o.terrain.status) return;
        if (o.clock) {
            double now = o.clock(o.terrain.message_user);
            if (last >= 0 && now - last < 0.125) return;
            last = now;
        } else if (last >= 0) {
            return;
        } else {
            last = 0;
        }
        std::string text = title + std::string(static_cast<size_t>(dots), '.');
        dots = (dots + 1) % 4;
        o.terrain.status(o.terrain.message_user, text.c_str());
    }
    void done() {
        if (!o.terrain.status) return;
        char text[128];
        // The title is cut to 64 characters so the line plus "...done" fits in 128 bytes.
        std::snprintf(text, sizeof text, "%.64s...done", title.c_str());
        o.terrain.status(o.terrain.message_user, text);
    }
};

// Streams the file into the digest in 1 KB blocks. An absent file adds nothing, the same as an
// empty one.
void digest_feed(ripemd160_ctx& ctx, Resources& res, const std::string& name) {
    DvFile* f = file_open(res, name.c_str(), "rb");
    if (!f) return;
    uint8_t block[1024];
    for (;;) {
        size_t n = file_read(block, sizeof block, f);
        if (n == 0) break;
        ripemd160_update(&ctx, n, block);
    }
    file_close(f);
}

// These ground files are fed first, in this order, by both track_objects_load and track_digest.
// Changing the list or its order changes every track's digest.
const char* const kDigestHead[] = {"terrain.hf", "tileinfo", "terrain.png", "texturelist", "tilemap"};

// A whole optional object file as text; false when absent or refused for its size.
bool read_object_file(Resources& res, const std::string& name, std::string& out, const TrackReport& report) {
    DvFile* f = file_open(res, name.c_str(), "rb");
    if (!f) return false;
    out.clear();
    char block[65536];
    for (;;) {
        size_t n = file_read(block, sizeof block, f);
        if (n == 0) break;
        // The size check runs before each append, so no more than kTrackObjectFileMaxBytes is ever
        // held. The report gives the limit in megabytes, because the shift by 20 divides by
        // 1048576, and out is left empty.
        if (out.size() + n > kTrackObjectFileMaxBytes) {
            report.say("'%.900s' is larger than %zu MB and is not read", name.c_str(), kTrackObjectFileMaxBytes >> 20);
            file_close(f);
            out.clear();
            return false;
        }
        out.append(block, n);
    }
    file_close(f);
    return true;
}

// An empty name quietly yields texture 0. A name that track_name_allowed refuses is reported with
// its reason and also yields 0, so callers treat 0 as "no texture" in both cases.
unsigned load_texture_checked(Resources& res, const std::string& name, const TrackReport& report) {
    if (name.empty()) return 0;
    const char* why;
    if (!track_name_allowed(name.c_str(), &why)) {
        report.say("Refused texture name '%.900s': %s", name.c_str(), why);
        return 0;
    }
    return texture_load(res.textures, name.c_str());
}

// Only opens and closes the file, to test whether it exists before a name is handed to the texture
// loader.
bool file_present(Resources& res, const std::string& name) {
    DvFile* f = file_open(res, name.c_str(), "rb");
    if (!f) return false;
    file_close(f);
    return true;
}

// The first of base + each suffix that exists and loads as a texture.
unsigned first_texture(Resources& res, const std::string& base, const char* const* suffixes, int n) {
    // Tries the names in suffix order. It returns the first one that is present and loads as
    // nonzero, or 0 when none does.
    for (int i = 0; i < n; ++i) {
        std::string name = base + suffixes[i];
        if (!file_present(res, name)) continue;
        unsigned tex = texture_load(res.textures, name.c_str());
        if (tex) return tex;
    }
    return 0;
}

bool ends_with(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    // The length test must come first, since s.size() - n would wrap around for a string shorter
    // than the suffix.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The statue's normal ("_norm") or specular ("_spec") map, from its texture's name,
// else its model's.
unsigned companion_map(Resources& res, const Statue& s, const char* kind) {
    // With kind "_norm", the texture "rock-repeat.png" gives the base "rock" (cut at the last '-')
    // and tries "rock_norm-repeat.seq", then ".png", then ".ppm". The texture "rock.png" tries
    // "rock_norm.seq", ".png" and ".ppm". When the texture route finds nothing, the model name is
    // tried the same way, so "car.obj" gives "car_norm.seq" first.
    const std::string k = kind;
    if (!s.texture_name.empty()) {
        const std::string& t = s.texture_name;
        if (ends_with(t, "-repeat.png") || ends_with(t, "-repeat.ppm") || ends_with(t, "-repeat.seq")) {
            std::string suffixes[3] = {k + "-repeat.seq", k + "-repeat.png", k + "-repeat.ppm"};
            // These c_str pointers stay valid because suffixes lives until the end of the block,
            // past the first_texture call.
            const char* s3[3] = {suffixes[0].c_str(), suffixes[1].c_str(), suffixes[2].c_str()};
            if (unsigned tex = first_texture(res, t.substr(0, t.rfind('-')), s3, 3)) return tex;
        } else if (t.rfind('.') != std::string::npos) {
            std::string suffixes[3] = {k + ".seq", k + ".png", k + ".ppm"};
            const char* s3[3] = {suffixes[0].c_str(), suffixes[1].c_str(), suffixes[2].c_str()};
            if (unsigned tex = first_texture(res, t.substr(0, t.rfind('.')), s3, 3)) return tex;
        }
    }
    if (!s.model_name.empty() && s.model_name.rfind('.') != std::string::npos) {
        std::string suffixes[3] = {k + ".seq", k + ".png", k + ".ppm"};
        const char* s3[3] = {suffixes[0].c_str(), suffixes[1].c_str(), suffixes[2].c_str()};
        return first_texture(res, s.model_name.substr(0, s.model_name.rfind('.')), s3, 3);
    }
    return 0;
}

// Objects placed before any heights exist sit at zero plus their offset.
float terrain_height_or_zero(const Terrain& t, float x, float z) {
    return t.heights.empty() ? 0.0f : terrain_height(t, x, z);
}

}  // namespace

// ---- Objects -------------------------------------------------------------------------

int billboard_add(TrackObjects& o, const Terrain& t, Resources& res, float x, float height_offset, float z,
                  float size, float aspect, const char* texture_name, void (*show)(void*, const char*), void* user) {
    // The particle pool, the flagger billboards and the file's billboards all share o.billboards,
    // so they all count toward this limit. A return of -1 means nothing was added.
    if (o.billboards.size() >= static_cast<size_t>(kTrackMaxBillboards)) {
        show_via(show, user, "The billboard table is full (%d)", kTrackMaxBillboards);
        return -1;
    }
    Billboard b;
    b.x = x, b.z = z, b.size = size, b.aspect = aspect, b.height_offset = height_offset;
    // y is fixed here from the ground under (x, z). height_offset is kept on its own so it can be
    // saved and the height worked out again.
    b.y = terrain_height_or_zero(t, x, z) + height_offset;
    std::string name = texture_name ? texture_name : "";
    // "#rrggbb#name": a tint, then the texture.
    if (name.size() >= 8 && name[0] == '#' && name[7] == '#' &&
        std::strspn(name.c_str() + 1, "0123456789abcdefABCDEF") >= 6) {
        unsigned long rgb = std::strtoul(name.substr(1, 6).c_str(), nullptr, 16);
        b.colour[0] = static_cast<uint8_t>(rgb >> 16);
        b.colour[1] = static_cast<uint8_t>(rgb >> 8);
        b.colour[2] = static_cast<uint8_t>(rgb);
        name = name.substr(8);
    }
    TrackReport report{show, user};
    b.texture = load_texture_checked(res, name, report);
    // The name is stored even when the texture was refused or failed to load, so billboards_save
    // writes the entry back unchanged.
    b.texture_name = std::move(name);
    o.billboards.push_back(std::move(b));
    // The index stays valid while billboards are only appended. The flaggers store it to find
    // their billboard.
    return static_cast<int>(o.billboards.size() - 1);
}

// An out-of-range index is ignored. y and the orientation are rebuilt from x, z, angle and the
// current ground, so calling it again after any of these change brings the statue up to date.
void statue_refresh(TrackObjects& o, const Terrain& t, int index) {
    if (index < 0 || static_cast<size_t>(index) >= o.statues.size()) return;
    Statue& s = o.statues[static_cast<size_t>(index)];
    s.y = terrain_height_or_zero(t, s.x, s.z) + s.height_offset;
    // Up along the ground's normal, forward the heading laid onto the ground.
    Vec3f up{0, 1, 0};
    if (!t.heights.empty()) {
        Vec3f n = terrain_face_normal(t, s.x, s.z);
        float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A zero, infinite or NaN normal leaves up pointing straight up rather than being divided
        // by.
        if (len > 0 && std::isfinite(len)) up = {n.x / len, n.y / len, n.z / len};
    }
    Vec3f h{std::sin(s.angle), 0, std::cos(s.angle)};
    // d is the heading's component along up; the h.y term drops out because h.y is 0. Subtracting
    // d*up leaves the part of the heading that lies in the ground plane.
    float d = h.x * up.x + h.z * up.z;
    Vec3f f{h.x - d * up.x, -d * up.y, h.z - d * up.z};
    float fl = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    // On ground so steep that the heading points almost along the normal, the projection vanishes,
    // so the flat heading is used instead.
    if (fl > 1e-6f) {
        f = {f.x / fl, f.y / fl, f.z / fl};
    } else {
        f = h;
    }
    // r = up × f completes the frame. On flat ground with angle 0, up is (0,1,0), h and f are
    // (0,0,1) and r is (1,0,0), so the matrix is the identity.
    Vec3f r{up.y * f.z - up.z * f.y, up.z * f.x - up.x * f.z, up.x * f.y - up.y * f.x};
    // Stored row by row, with r, up and f as the three columns.
    const float m[9] = {r.x, up.x, f.x, r.y, up.y, f.y, r.z, up.z, f.z};
    std::memcpy(s.orientation, m, sizeof m);
}

int statue_add(TrackObjects& o, const Terrain& t, Resources& res, float x, float height_offset, float z, float angle,
               const char* model, const char* texture, const char* shape, bool per_pixel_lighting,
               void (*show)(void*, const char*), void* user) {
    if (o.statues.size() >= static_cast<size_t>(kTrackMaxStatues)) {
        show_via(show, user, "The statue table is full (%d)", kTrackMaxStatues);
        return -1;
    }
    TrackReport report{show, user};
    Statue s;
    s.x = x, s.z = z, s.height_offset = height_offset, s.angle = angle;
    // 2^angle grows past any float from an angle of 128; the spin rate stays finite.
    s.spin = angle >= 3.25f ? std::exp2(std::fmin(angle, 64.0f)) : 0.0f;
    // Names starting with '!' are refused along with the names track_name_allowed refuses. Null or
    // empty names are skipped without a message.
    auto allowed = [&](const char* name, const char* what) -> bool {
        if (!name || !*name) return false;
        const char* why;
        if (track_name_allowed(name, &why) && name[0] != '!') return true;
        report.say("Refused %s name '%.900s': %s", what, name, name[0] == '!' ? "not a texture" : why);
        return false;
    };
    if (allowed(model, "model")) {
        s.model_name = model;
        s.model = model_load(res.models, model);
    }
    // load_texture_checked reports refusals itself. The name is kept only when allowed, so a
    // refused name is neither saved nor used to find companion maps.
    if (texture && *texture) {
        s.texture = load_texture_checked(res, texture, report);
        const char* why;
        if (track_name_allowed(texture, &why)) s.texture_name = texture;
    }
    if (allowed(shape, "shape")) {
        s.shape_name = shape;
        s.shape = shape_load(res.shapes, shape);
        // A missing shape leaves s.shape null, and statue_grid_rebuild then leaves the statue out
        // of the grid.
        if (!s.shape) show_via(show, user, "Warning: missing shape file %.900s", shape);
    }
    // This must run after the names are set, since companion_map builds the map names from
    // texture_name and model_name.
    if (per_pixel_lighting) {
        s.normal_texture = companion_map(res, s, "_norm");
        s.specular_texture = companion_map(res, s, "_spec");
    }
    o.statues.push_back(std::move(s));
    int index = static_cast<int>(o.statues.size() - 1);
    // The statue is pushed before the refresh because statue_refresh finds it by index in
    // o.statues.
    statue_refresh(o, t, index);
    return index;
}

// The grid spans the middle three quarters of the terrain, from 1/8 to 7/8 of its size. With a
// size of 1024, c = 128 gives 0 and c = 512 gives half of kStatueGridCells. A c of 896 or more
// clamps to kStatueGridCells-1, and anything below 128 clamps to 0.
int statue_grid_cell(float c, float terrain_size) {
    float v = std::floor(((c / terrain_size) - 0.125f) * (4.0f / 3.0f) * kStatueGridCells);
    return v > 0.0f ? (v < kStatueGridCells - 1 ? static_cast<int>(v) : kStatueGridCells - 1) : 0;  // NaN -> 0
}

// Cells are cleared but keep their capacity. Each statue with a shape is listed in every cell that
// its square of position ± bound_radius touches, so a large statue can appear in many cells. The
// indices point into o.statues, so the grid must be rebuilt after statues are removed or
// reordered.
void statue_grid_rebuild(TrackObjects& o, const Terrain& t) {
    for (auto& row : o.grid.cells)
        for (auto& cell : row) cell.clear();
    // With no terrain size, all cells stay empty, and statue_grid_cell is never asked to divide by
    // zero.
    if (t.size <= 0) return;
    for (size_t i = 0; i < o.statues.size(); ++i) {
        const Statue& s = o.statues[i];
        if (!s.shape) continue;
        float r = s.shape->bound_radius;
        int x0 = statue_grid_cell(s.x - r, t.size), x1 = statue_grid_cell(s.x + r, t.size);
        int z0 = statue_grid_cell(s.z - r, t.size), z1 = statue_grid_cell(s.z + r, t.size);
        for (int cz = z0; cz <= z1; ++cz)
            for (int cx = x0; cx <= x1; ++cx) {
                std::vector<int>& cell = o.grid.cells[cz][cx];
                if (cell.capacity() == 0) cell.reserve(16);
                cell.push_back(static_cast<int>(i));
            }
    }
}

// ---- Loading -------------------------------------------------------------------------

namespace {

void load_lighting(TrackObjects& next, Resources& res, const std::string& folder, const TrackReport& report) {
    std::string text;
    bool have = read_object_file(res, folder + "/lighting", text, report);
    if (!have) text.clear();
    // An absent file still gets the defaults and the clamps.
    track_parse_lighting(text.data(), text.size(), next.lighting, next.flares, report);
    // The sky and flare textures can only be loaded after parsing, because the parser fills in
    // their names.
    for (int i = 0; i < kSkyFaces; ++i)
        next.lighting.sky[i] = load_texture_checked(res, next.lighting.sky_names[i], report);
    for (LensFlare& f : next.flares)
        for (int e = 0; e < f.element_count; ++e)
            f.elements[e].texture = load_texture_checked(res, f.elements[e].texture_name, report);
}

// A missing flaggers file means no flaggers at all. checkpoint_count, which comes from the timing
// gates, is handed to the parser with the text.
void load_flaggers(TrackObjects& next, const Terrain& t, Resources& res, const std::string& folder,
                   int checkpoint_count, const TrackReport& report) {
    std::string text;
    if (!read_object_file(res, folder + "/flaggers", text, report)) return;
    FlaggersFile f;
    track_parse_flaggers(text.data(), text.size(), f, checkpoint_count, report);
    if (f.has_starter) {
        StarterFlagger& s = next.starter;
        s.present = true;
        s.a = f.starter_a, s.b = f.starter_b;
        s.size = f.starter_size, s.aspect = f.starter_aspect, s.walk_time = f.starter_walk_time;
        for (int i = 0; i < 5; ++i) s.textures[i] = load_texture_checked(res, f.starter_textures[i], report);
        // The starter's billboard stands at point a, using a.y as its height above the ground, and
        // first shows texture 0. If the table is full, the billboard index is -1.
        s.billboard = billboard_add(next, t, res, s.a.x, s.a.y, s.a.z, s.size, s.aspect,
                                    f.starter_textures[0].c_str(), report.show, report.user);
    }
    if (f.has_lap_board) {
        LapBoardFlagger& l = next.lap_board;
        l.present = true;
        // These pointers let one loop fill the four named fields in the order of
        // lap_board_textures.
        unsigned* tex[4] = {&l.racing, &l.lap_marker, &l.last_lap, &l.finish};
        for (int i = 0; i < 4; ++i) *tex[i] = load_texture_checked(res, f.lap_board_textures[i], report);
        const Vec3f& p = f.lap_board_position;
        l.billboard = billboard_add(next, t, res, p.x, p.y, p.z, f.lap_board_size, f.lap_board_aspect,
                                    f.lap_board_textures[0].c_str(), report.show, report.user);
    }
    next.section_flaggers.reserve(16);
    for (const FlaggersFile::Section& s : f.sections) {
        SectionFlagger sf;
        sf.calm = load_texture_checked(res, s.calm, report);
        sf.alert = load_texture_checked(res, s.alert, report);
        // sizeof is taken from the destination, so both checkpoint arrays must have the same size.
        std::memcpy(sf.checkpoints, s.checkpoints, sizeof sf.checkpoints);
        // Each section flagger's billboard starts out showing its calm texture.
        sf.billboard = billboard_add(next, t, res, s.position.x, s.position.y, s.position.z, s.size, s.aspect,
                                     s.calm.c_str(), report.show, report.user);
        next.section_flaggers.push_back(sf);
    }
}

void log_texture_memory(const TrackLoadOptions& o, Resources& res, const char* after) {
    if (o.terrain.verbosity >= 1) plat_log("%lu bytes texture memory used after %s\n",
                                           static_cast<unsigned long>(res.textures.memory), after);
}

}  // namespace

// Everything is built into next and ground, and objects and terrain are replaced only at the end,
// so any early return leaves the current track in place. The steps must keep their order: the
// digest depends on the order in which files are fed, the terrain needs the lighting, and the
// billboard indices depend on the pool and the flaggers coming first.
bool track_objects_load(TrackObjects& objects, Terrain& terrain, Resources& res, const char* track,
                        const TrackLoadOptions& o) {
    TrackReport report{o.terrain.message, o.terrain.message_user};
    const std::string folder = std::string("@") + (track ? track : "");
    {
        const char* why;
        // Null, empty, '/' and '\\' names are refused, which keeps the folder one level under '@'.
        // The whole "@name" then goes through track_name_allowed.
        if (!track || !*track || std::strchr(track, '/') || std::strchr(track, '\\') ||
            !track_name_allowed(folder.c_str(), &why)) {
            report.say("Refused track name '%.900s'", track ? track : "");
            return false;
        }
    }
    Progress progress{o, "", -1, 0};

    // 1. Names, empty tables, the digest.
    TrackObjects next;
    next.name = track;
    next.display_name = o.display_name && *o.display_name ? o.display_name : track;
    // The fog colour carries over from the track being replaced, as it does in track_objects_free.
    next.lighting.fog_colour = objects.lighting.fog_colour;
    // Later push_backs may still reallocate. Billboards are referred to by index, not by pointer,
    // so that does no harm.
    next.billboards.reserve(kParticleBillboards + 16);
    next.statues.reserve(16);
    next.flares.reserve(16);
    next.cameras.reserve(16);
    ripemd160_ctx digest;
    ripemd160_init(&digest);

    // 2-3. The ground's files go into the digest before anything reads them.
    progress.begin("Scanning");
    plat_log("%s\n", "Scanning");
    for (const char* file : kDigestHead) digest_feed(digest, res, folder + "/" + file);
    progress.done();
    if (o.terrain.verbosity >= 1) plat_log("Loading '%s'\n", folder.c_str());

    // 4. Lighting first: the terrain's vertex shading is lit by its sun.
    load_lighting(next, res, folder, report);

    // 5. The terrain; without it there is no track.
    Terrain ground;
    TerrainLoadOptions topts = o.terrain;
    // The sun direction, sun colour and ambient from the lighting file replace whatever the
    // caller's terrain options carry.
    topts.lighting.sun = next.lighting.sun_vector;
    topts.lighting.sun_color = next.lighting.sun_color;
    topts.lighting.ambient = next.lighting.ambient;
    // A failed terrain load returns before anything is committed.
    if (!terrain_load(ground, res, folder.c_str(), topts)) return false;
    log_texture_memory(o, res, "hf creation");

    // 6. Timing gates.
    digest_feed(digest, res, folder + "/timing_gates");
    int checkpoint_count = 0;
    if (o.load_timing_gates) checkpoint_count = o.load_timing_gates(o.gates_user, res, folder.c_str(), ground);

    // 7. The particle pool: hidden billboards the particles take over.
    next.billboards.resize(kParticleBillboards);

    // 8. Flaggers.
    progress.begin("Loading flaggers");
    load_flaggers(next, ground, res, folder, checkpoint_count, report);
    progress.done();
    log_texture_memory(o, res, "flagger creation");

    // 9. The file's billboards.
    next.first_file_statue = static_cast<int>(next.statues.size());
    next.first_file_billboard = static_cast<int>(next.billboards.size());
    progress.begin("Loading billboards");
    {
        std::string text;
        if (read_object_file(res, folder + "/billboards", text, report)) {
            std::vector<BillboardEntry> entries;
            // room stops the parser from returning more entries than the table can still take. It
            // cannot go negative, because billboard_add never grows the table past
            // kTrackMaxBillboards.
            size_t room = static_cast<size_t>(kTrackMaxBillboards) - next.billboards.size();
            track_parse_billboards(text.data(), text.size(), entries, room, report);
            for (size_t i = 0; i < entries.size(); ++i) {
                const BillboardEntry& e = entries[i];
                billboard_add(next, ground, res, e.x, e.height_offset, e.z, e.size, e.aspect, e.name.c_str(),
                              report.show, report.user);
                // Ticks at entries 0, 256, 512 and so on, and Progress still throttles the
                // refreshes to 1/8 s.
                if ((i & 255) == 0) progress.tick();
            }
        }
    }
    progress.done();
    log_texture_memory(o, res, "billboard creation");

    // 10. Statues.
    digest_feed(digest, res, folder + "/statues");
    progress.begin("Loading statues");
    {
        std::string text;
        if (read_object_file(res, folder + "/statues", text, report)) {
            std::vector<StatueEntry> entries;
            track_parse_statues(text.data(), text.size(), entries, kTrackMaxStatues, report);
            for (size_t i = 0; i < entries.size(); ++i) {
                const StatueEntry& e = entries[i];
                statue_add(next, ground, res, e.x, e.height_offset, e.z, e.angle, e.model.c_str(), e.texture.c_str(),
                           e.shape.c_str(), o.per_pixel_lighting, report.show, report.user);
                // Ticks every 64 statues, since each statue can load a model, a shape and
                // textures.
                if ((i & 63) == 0) progress.tick();
            }
        }
    }
    progress.done();

    // 11. The map image.
    progress.begin("Loading map");
    log_texture_memory(o, res, "statue creation");
    // The file's presence is checked first, so a track without a map never calls the loader.
    if (file_present(res, folder + "/map.png")) next.map_texture = texture_load(res.textures, (folder + "/map.png").c_str());
    progress.done();

    // 12. The statue grid.
    statue_grid_rebuild(next, ground);

    // 13. Each distinct shape file, in statue order, closes the digest.
    {
        // The pointers into next.statues stay valid because the vector is not changed here. A
        // linear scan finds repeats, so each shape name is fed once, in order of first appearance.
        // The names are ones statue_add accepted, which is the same filter track_digest applies,
        // so both feed the same sequence of files.
        std::vector<const std::string*> fed;
        for (const Statue& s : next.statues) {
            if (s.shape_name.empty()) continue;
            bool seen = false;
            for (const std::string* f : fed) seen = seen || *f == s.shape_name;
            if (seen) continue;
            fed.push_back(&s.shape_name);
            digest_feed(digest, res, s.shape_name);
        }
        // Closing the digest here keeps the later steps, such as the cameras, out of it.
        ripemd160_digest(&digest, kTrackDigestSize, next.digest);
    }

    // 14. Track cameras.
    {
        std::string text;
        if (read_object_file(res, folder + "/cameras", text, report))
            track_parse_cameras(text.data(), text.size(), next.cameras, next.gate_camera, report);
        // Each camera's height is the loaded ground's height plus the camera's own offset.
        for (TrackCamera& c : next.cameras) c.y = terrain_height(ground, c.x, c.z) + c.height_offset;
        if (o.terrain.verbosity >= 1) plat_log("%d cameras found\n", static_cast<int>(next.cameras.size()));
    }

    // The commit: the moves replace the old track in one step, after everything has loaded.
    next.loaded = true;
    objects = std::move(next);
    terrain = std::move(ground);
    // A new track is the moment to ask the system for room to keep it resident.
    adjust_working_set();
    return true;
}

void track_objects_free(TrackObjects& objects) {
    Vec3f fog = objects.lighting.fog_colour;  // carries over to the next track
    objects = TrackObjects{};
    objects.lighting.fog_colour = fog;
}

// ---- Digest --------------------------------------------------------------------------

void track_digest(Resources& res, const char* track, uint8_t out[kTrackDigestSize]) {
    // Computes a track's digest without loading it. It feeds the same files in the same order as
    // track_objects_load: the ground files, timing_gates, statues, then each distinct accepted
    // shape file named in statues.
    const std::string folder = std::string("@") + track;
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    for (const char* file : kDigestHead) digest_feed(ctx, res, folder + "/" + file);
    digest_feed(ctx, res, folder + "/timing_gates");
    digest_feed(ctx, res, folder + "/statues");
    std::string text;
    // Parse messages here go to a default-constructed report, not to any caller callback.
    TrackReport quiet;
    if (read_object_file(res, folder + "/statues", text, quiet)) {
        std::vector<StatueEntry> entries;
        track_parse_statues(text.data(), text.size(), entries, kTrackMaxStatues, quiet);
        std::vector<std::string> fed;
        for (const StatueEntry& e : entries) {
            const char* why;
            // Skips exactly the shape names that statue_add refuses (empty, '!'-prefixed or not
            // allowed), so those names stay out of both digests alike.
            if (e.shape.empty() || e.shape[0] == '!' || !track_name_allowed(e.shape.c_str(), &why)) continue;
            bool seen = false;
            for (const std::string& f : fed) seen = seen || f == e.shape;
            if (seen) continue;
            fed.push_back(e.shape);
            digest_feed(ctx, res, e.shape);
        }
    }
    ripemd160_digest(&ctx, kTrackDigestSize, out);
}

void track_digest_hex(const uint8_t digest[kTrackDigestSize], char out[2 * kTrackDigestSize + 1]) {
    // Each snprintf writes two hex digits and a terminator, which the next write overwrites. The
    // last terminator ends the string, hence the size of 2*kTrackDigestSize+1. For example, a byte
    // of 10 becomes "0a".
    for (int i = 0; i < kTrackDigestSize; ++i) std::snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

// ---- Saving --------------------------------------------------------------------------

namespace {

bool save_text(Resources& res, const TrackObjects& o, const char* file, const std::string& text,
               void (*show)(void*, const char*), void* user) {
    std::string name = "@" + o.name + "/" + file;
    // The file is opened with file_open_atomic, and only a successful file_commit makes the call
    // return true. Every failure shows a message and returns false.
    DvFile* f = file_open_atomic(res, name.c_str(), "w");
    if (!f) {
        show_via(show, user, "Can't open '%s'\n", file);
        return false;
    }
    // A short write counts as a failure.
    bool wrote = file_write(text.data(), text.size(), f) == text.size();
    if (!wrote) {
        file_close(f);  // abandons the new file; the old one stays
    }
    if (!wrote || !file_commit(f)) {
        show_via(show, user, "Can't write '%s'\n", file);
        return false;
    }
    return true;
}

}  // namespace

// Writes only the billboards from first_file_billboard on, and skips those without a texture name.
// Each line is "[x height z] size aspect name". A non-white tint gets the "#rrggbb#" prefix that
// billboard_add reads, so 255, 128, 0 with "tree.png" becomes "#ff8000#tree.png".
bool billboards_save(const TrackObjects& o, Resources& res, void (*show)(void*, const char*), void* user) {
    std::string text;
    // 2200 bytes holds the five numbers plus a name cut to 1023 characters.
    char line[2200];
    for (size_t i = static_cast<size_t>(o.first_file_billboard); i < o.billboards.size(); ++i) {
        const Billboard& b = o.billboards[i];
        if (b.texture_name.empty()) continue;
        int n = std::snprintf(line, sizeof line, "[%f %f %f] %f %f ", static_cast<double>(b.x),
                              static_cast<double>(b.height_offset), static_cast<double>(b.z),
                              static_cast<double>(b.size), static_cast<double>(b.aspect));
        text.append(line, static_cast<size_t>(n));
        if (b.colour[0] == 255 && b.colour[1] == 255 && b.colour[2] == 255)
            n = std::snprintf(line, sizeof line, "%.1023s\n", b.texture_name.c_str());
        else
            n = std::snprintf(line, sizeof line, "#%02x%02x%02x#%.1023s\n", b.colour[0], b.colour[1], b.colour[2],
                              b.texture_name.c_str());
        text.append(line, static_cast<size_t>(n));
    }
    return save_text(res, o, "billboards", text, show, user);
}

bool statues_save(const TrackObjects& o, Resources& res, void (*show)(void*, const char*), void* user) {
    std::string text;
    char line[3400];
    // Empty names are written as "null" so every line keeps all seven fields.
    auto or_null = [](const std::string& s) { return s.empty() ? "null" : s.c_str(); };
    // Only the statues from first_file_statue on are written back.
    for (size_t i = static_cast<size_t>(o.first_file_statue); i < o.statues.size(); ++i) {
        const Statue& s = o.statues[i];
        int n = std::snprintf(line, sizeof line, "[%f %f %f] %f %.1023s %.1023s %.1023s\n", static_cast<double>(s.x),
                              static_cast<double>(s.height_offset), static_cast<double>(s.z),
                              static_cast<double>(s.angle), or_null(s.model_name), or_null(s.texture_name),
                              or_null(s.shape_name));
        text.append(line, static_cast<size_t>(n));
    }
    return save_text(res, o, "statues", text, show, user);
}

bool track_info_save(const TrackObjects& o, Resources& res, int first_lap_count, int normal_lap_count,
                     int starting_gate_count) {
    // Refuses before a track has loaded. Otherwise it writes key=value lines (dir, longname, the
    // three counts and the hex digest) atomically to "@name.trackinfo", next to the track folder.
    if (!o.loaded) return false;
    char hex[2 * kTrackDigestSize + 1];
    track_digest_hex(o.digest, hex);
    std::string text = "dir=" + o.name + "\nlongname=" + o.display_name + "\n";
    char line[160];
    std::snprintf(line, sizeof line, "firstlap=%d\nnormallap=%d\ngatecount=%d\nhash=%s\n", first_lap_count,
                  normal_lap_count, starting_gate_count, hex);
    text += line;
    std::string name = "@" + o.name + ".trackinfo";
    return file_write_atomic(res, name.c_str(), text.data(), text.size());
}

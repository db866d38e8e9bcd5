// Loading a track's terrain from its folder and saving it back.
#include <nettle/sha1.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/base.h"
#include "platform/platform.h"
#include "resources/resources.h"
#include "track/objects.h"
#include "track/terrain.h"

namespace {

// Sends player-facing text to the caller's message callback, or to the log when there is none.
// Status lines use a separate callback and are dropped when that callback is absent.
struct Reporter {
    const TerrainLoadOptions& o;

    // The text is formatted into a 1200-byte buffer, so longer output is cut short. Callers bound
    // file names with "%.950s" or "%.900s" to keep the whole message inside that limit.
    void show(const char* fmt, ...) const __attribute__((format(printf, 2, 3))) {
        char text[1200];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(text, sizeof text, fmt, args);
        va_end(args);
        if (o.message)
            o.message(o.message_user, text);
        else
            plat_log("%s\n", text);
    }
    void status(const char* text) const {
        if (o.status) o.status(o.message_user, text);
    }
};

// A whole data file in memory, NUL-terminated for the text parsers.
struct FileBytes {
    // Holds the file contents plus one NUL byte past the end. The size field excludes that NUL.
    uint8_t* data = nullptr;
    size_t size = 0;
    ~FileBytes() { dv_free(data); }
    // On success, data holds size bytes followed by a NUL. On failure, data is left null and the
    // destructor has nothing to free.
    [[nodiscard]] bool read(Resources& res, const std::string& name) {
        uint8_t* raw;
        size_t n;
        if (!image_read_file(res, name.c_str(), &raw, &n)) return false;
        // The reader's buffer is grown by one byte for the terminator. On success data owns the
        // memory, so raw is freed only when the realloc fails.
        data = static_cast<uint8_t*>(dv_realloc(raw, n + 1));
        if (!data) {
            dv_free(raw);
            return false;
        }
        data[n] = 0;
        size = n;
        return true;
    }
    const char* text() const { return reinterpret_cast<const char*>(data); }
};

// Finishes the hash and writes 40 lowercase hex digits plus a NUL into out. Each digest byte gives
// its high nibble first, so 0xa7 becomes "a7".
void sha1_hex_of(sha1_ctx& ctx, char out[41]) {
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < SHA1_DIGEST_SIZE; ++i) {
        out[i * 2] = hex[digest[i] >> 4];
        out[i * 2 + 1] = hex[digest[i] & 15];
    }
    out[40] = 0;
}

}  // namespace

// The image reader does the checking (chunks inside the file, sizes bounded by the
// bytes present); the heights want its 16-bit grey form.
bool png_read_grey16(const uint8_t* data, size_t n, std::vector<uint16_t>& samples, int& width, int& height,
                     char* error) {
    Image* img = image_decode_png(data, n, kImageGrey16, error);
    if (!img) return false;
    // The decoder was asked for grey16, but the result is still checked. Anything other than one
    // 16-bit channel is refused, with the actual format written into error.
    bool ok = img->channels == 1 && img->bits == 16;
    if (!ok && error)
        std::snprintf(error, kImageErrorSize, "read as %d channels of %d bits, not one of 16", img->channels, img->bits);
    if (ok) {
        width = img->width;
        height = img->height;
        // The size is multiplied in size_t, so a large width times height cannot overflow int.
        samples.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        std::memcpy(samples.data(), img->pixels, samples.size() * sizeof(uint16_t));
    }
    image_free(img);
    return ok;
}

// Parses the text header "level spacing min max" and records where the sample data starts. For "6
// 2.0 0 100:" it sets level 6 and raw true, and data_offset points just past the ':'. Without a
// ':' the heights come from terrain.png. On failure h is untouched and why names the reason.
bool terrain_parse_hf_header(const uint8_t* data, size_t n, HfHeader& h, const char** why) {
    *why = nullptr;
    // sscanf needs a terminated string; the header is text, so a bounded copy will do.
    // Whitespace runs longer than the window count as a bad header.
    char buf[1024];
    // The copy length is min(n, 1023), so buf always has room for its terminator.
    size_t k = n < sizeof buf - 1 ? n : sizeof buf - 1;
    std::memcpy(buf, data, k);
    buf[k] = 0;
    HfHeader out;
    // The level by itself: "%d" would wrap a number too big for an int into range.
    long long level = 0;
    const char* rest = buf;
    // text_int limits the level to 0..kTerrainMaxLevel and leaves rest pointing just past the
    // number.
    const TextInt got = text_int(buf, 0, kTerrainMaxLevel, &level, &rest);
    if (got == TextInt::out_of_range) {
        *why = "level out of range";
        return false;
    }
    int used = 0;
    if (got != TextInt::ok ||
        std::sscanf(rest, " %f %f %f %n", &out.spacing, &out.min_height, &out.max_height, &used) < 3 || used <= 0) {
        *why = "the four numbers do not parse";
        return false;
    }
    out.level = static_cast<int>(level);
    // end is the offset in data of the first byte after the header and its trailing white space.
    // For example, "6 2 0 100 :" gives the offset of the ':'.
    const size_t end = static_cast<size_t>(rest - buf) + static_cast<size_t>(used);
    // When the whole file fits in the window (n <= k), reaching its end is a real end, not a
    // cut-off.
    if (end >= k && n > k) {
        // The window ends inside the header or its white space: what comes next (a
        // digit of the last number, or the ':') cannot be seen.
        *why = "the header is longer than 1023 bytes";
        return false;
    }
    // The condition is written in negated form so that a NaN spacing also fails.
    if (!(out.spacing >= 1.0f / 1024.0f && out.spacing <= 4096.0f)) {
        *why = "spacing out of range";
        return false;
    }
    // The difference is checked as well, because two finite extremes such as -3e38 and 3e38
    // overflow to infinity when subtracted.
    if (!std::isfinite(out.min_height) || !std::isfinite(out.max_height) ||
        !std::isfinite(out.max_height - out.min_height)) {
        *why = "height range not finite";
        return false;
    }
    out.data_offset = end;
    out.raw = out.data_offset < n && data[out.data_offset] == ':';
    if (out.raw) out.data_offset += 1;
    h = out;
    return true;
}

// Reads side*side little-endian 16-bit samples and maps them linearly so that 0 gives min_height
// and 65535 gives max_height. For example, with min 0 and max 100, a sample of 32768 gives about
// 50.0.
bool terrain_read_raw_heights(Terrain& t, const HfHeader& h, const uint8_t* data, size_t n) {
    const size_t count = static_cast<size_t>(t.side) * t.side;
    // data_offset is compared first so the subtraction cannot wrap. Dividing the remaining bytes
    // by 2 avoids computing count*2. For example, side 3 needs 18 bytes after the offset.
    if (h.data_offset > n || (n - h.data_offset) / 2 < count) return false;
    const uint8_t* p = data + h.data_offset;
    const float scale = (h.max_height - h.min_height) / 65535.0f;
    for (size_t i = 0; i < count; ++i) {
        unsigned s = p[i * 2] | (p[i * 2 + 1] << 8);
        t.heights[i] = h.min_height + static_cast<float>(s) * scale;
    }
    return true;
}

namespace {

bool load_heights(Terrain& t, Resources& res, const std::string& folder, const TerrainLoadOptions& o,
                  const Reporter& rep) {
    rep.status("Loading terrain");
    std::string name = folder + "/terrain.hf";
    FileBytes hf;
    if (!hf.read(res, name)) {
        rep.show("Can't open '%.950s'", name.c_str());
        return false;
    }
    HfHeader h;
    const char* why;
    if (!terrain_parse_hf_header(hf.data, hf.size, h, &why)) {
        // The exact reason goes only to the log. The player sees two generic lines.
        plat_log("%s: %s\n", name.c_str(), why);
        rep.show("Bad height field parameters");
        rep.show("Error reading heights");
        return false;
    }
    // Everything below reads t.side and writes t.heights, so it depends on this allocation having
    // succeeded.
    if (!terrain_allocate(t, h.level, h.spacing, o.terrain_normals)) {
        rep.show("Bad height field parameters");
        rep.show("Error reading heights");
        return false;
    }
    t.min_height = h.min_height;
    t.max_height = h.max_height;
    rep.status("Loading heights");
    // The digest covers the heights as little-endian 16-bit samples in row order. Both paths feed
    // it the same bytes, so the same field gives the same digest whether it came from a raw file
    // or from a PNG.
    sha1_ctx ctx;
    sha1_init(&ctx);
    const size_t count = static_cast<size_t>(t.side) * t.side;
    if (h.raw) {
        if (!terrain_read_raw_heights(t, h, hf.data, hf.size)) {
            rep.show("Error reading heights");
            return false;
        }
        // Raw samples are already in that layout, so they are hashed straight from the file.
        sha1_update(&ctx, count * 2, hf.data + h.data_offset);
    } else {
        // Heights from "terrain.png": edge-extended when smaller, cropped when larger.
        // Without a readable image the field is flat at the minimum height and the
        // load goes on; an image that is there but cannot be read is shown to the
        // player, so a broken track is never taken for a flat one in silence.
        std::vector<uint16_t> grey;
        int w = 0, ht = 0;
        FileBytes png;
        // Holds one row of samples in little-endian form. It is hashed row by row, matching the
        // raw layout.
        std::vector<uint8_t> le(static_cast<size_t>(t.side) * 2);
        const std::string png_name = folder + "/terrain.png";
        bool have = png.read(res, png_name);
        char error[kImageErrorSize] = "";
        if (!have) {
            plat_log("%s missing: flat terrain\n", png_name.c_str());
        } else if (!png_read_grey16(png.data, png.size, grey, w, ht, error)) {
            have = false;
            plat_log("%s: %s\n", png_name.c_str(), error);
            rep.show("Error reading heights from '%.900s' (%.200s): the ground is flat", png_name.c_str(), error);
        }
        const float scale = (t.max_height - t.min_height) / 65535.0f;
        for (int j = 0; j < t.side; ++j) {
            for (int i = 0; i < t.side; ++i) {
                uint16_t s = 0;
                // Row and column are clamped to the image's last index. With a 100-wide image and
                // side 129, columns 100 to 128 repeat column 99. A larger image simply has its
                // extra pixels never read. When the image is absent, s stays 0, which gives
                // min_height.
                if (have) s = grey[static_cast<size_t>(j < ht ? j : ht - 1) * w + (i < w ? i : w - 1)];
                t.heights[static_cast<size_t>(j) * t.side + i] = t.min_height + static_cast<float>(s) * scale;
                le[i * 2] = static_cast<uint8_t>(s);
                le[i * 2 + 1] = static_cast<uint8_t>(s >> 8);
            }
            sha1_update(&ctx, le.size(), le.data());
        }
    }
    sha1_hex_of(ctx, t.height_digest);
    if (o.verbosity >= 2) plat_log("%s\n", t.height_digest);
    return true;
}

// Fills t.shading from a PPM and t.shadows from an optional PGM. Both images must be exactly side
// by side pixels.
bool load_lighting_maps(Terrain& t, Resources& res, const std::string& folder, const Reporter& rep) {
    rep.status("Loading shading");
    FileBytes f;
    bool doubled = true;  // "shadingx2.ppm" holds the stored values themselves
    std::string name = folder + "/shadingx2.ppm";
    // "shadingx2.ppm" is tried first. If it is missing, "shading.ppm" is used, and an error then
    // names the fallback file.
    if (!f.read(res, name)) {
        doubled = false;
        name = folder + "/shading.ppm";
        if (!f.read(res, name)) {
            rep.show("Can't open '%.950s'", name.c_str());
            return false;
        }
    }
    char error[kImageErrorSize] = "";
    Image* img = image_decode_pnm(f.data, f.size, kImageNoMips, error);
    if (!img || img->channels != 3 || img->bits != 8) {
        // When img is null, error already holds the decoder's own message.
        if (img) std::snprintf(error, sizeof error, "%d channels of %d bits, not RGB of 8", img->channels, img->bits);
        if (img) image_free(img);
        plat_log("%s: %s\n", name.c_str(), error);
        rep.show("Error reading shading");
        return false;
    }
    if (img->width != t.side || img->height != t.side) {
        rep.show("Bad shading dimensions (%dx%d)", img->width, img->height);
        image_free(img);
        return false;
    }
    const size_t bytes = static_cast<size_t>(t.side) * t.side * 3;
    if (doubled)
        std::memcpy(t.shading.data(), img->pixels, bytes);
    else
        for (size_t i = 0; i < bytes; ++i) t.shading[i] = img->pixels[i] >> 1;
    image_free(img);

    rep.status("Loading shadows");
    FileBytes s;
    name = folder + "/shadows.pgm";
    if (!s.read(res, name)) return true;  // optional: fully lit
    img = image_decode_pnm(s.data, s.size, kImageNoMips, error);
    if (!img || img->channels != 1 || img->bits != 8) {
        if (img) std::snprintf(error, sizeof error, "%d channels of %d bits, not grey of 8", img->channels, img->bits);
        if (img) image_free(img);
        plat_log("%s: %s\n", name.c_str(), error);
        rep.show("Error reading shadows");
        return false;
    }
    if (img->width != t.side || img->height != t.side) {
        // Unlike the other failures, this one reaches only the log, not the player.
        plat_log("Bad shadow dimensions (%dx%d)\n", img->width, img->height);
        image_free(img);
        return false;
    }
    const size_t count = static_cast<size_t>(t.side) * t.side;
    // Values are inverted: black (0) stores 255 and white (255) stores 0.
    for (size_t i = 0; i < count; ++i) t.shadows[i] = static_cast<uint8_t>(255 - img->pixels[i]);
    image_free(img);
    return true;
}

// Fills t.tiles from "tileinfo" when that file exists, otherwise from "texturelist". Either way it
// fails when no tile results, which load_tilemap relies on.
bool load_surfaces(Terrain& t, Resources& res, const std::string& folder, const TerrainLoadOptions& o,
                   const Reporter& rep) {
    rep.status("Loading tileinfo");
    SurfaceLoadSink sink;
    sink.message = o.message;
    sink.user = o.message_user;
    sink.load_texture = o.load_texture;
    sink.texture_user = o.texture_user;
    FileBytes f;
    if (f.read(res, folder + "/tileinfo")) {
        surface_parse_tileinfo(f.text(), f.size, t.tiles, sink);
        if (t.tiles.empty()) {
            // Every tilemap cell must name a tile; a table without one cannot be ridden.
            plat_log("%s/tileinfo defines no tile\n", folder.c_str());
            rep.show("Error reading tileinfo");
            return false;
        }
        return true;
    }
    std::string name = folder + "/texturelist";
    if (!f.read(res, name)) {
        rep.show("Can't open '%.950s'", name.c_str());
        return false;
    }
    surface_parse_texturelist(f.text(), f.size, t.tiles, sink);
    if (t.tiles.empty()) {
        rep.show("Error reading texturelist");
        return false;
    }
    return true;
}

// A file larger than the map is accepted, and its extra bytes are ignored.
bool load_tilemap(Terrain& t, Resources& res, const std::string& folder, const Reporter& rep) {
    rep.status("Loading tilemap");
    std::string name = folder + "/tilemap";
    FileBytes f;
    if (!f.read(res, name)) {
        rep.show("Can't open '%.950s'", name.c_str());
        return false;
    }
    if (f.size < t.tilemap.size()) {
        plat_log("%s: %zu bytes, %zu needed\n", name.c_str(), f.size, t.tilemap.size());
        rep.show("Error reading tilemap");
        return false;
    }
    // At least one tile exists because terrain_load runs load_surfaces first. Out-of-range indices
    // are clamped: with 4 tiles, a byte of 9 becomes 3.
    const uint8_t last = static_cast<uint8_t>(t.tiles.size() - 1);
    for (size_t i = 0; i < t.tilemap.size(); ++i) t.tilemap[i] = f.data[i] > last ? last : f.data[i];
    return true;
}

// Maps a coordinate to one of 8 grid cells across the field. For c=300 and field=1024, 300/1024*8
// = 2.34, giving cell 2. Negative values give 0, and values past the field give 7.
int decal_cell(float c, float field) {
    float v = std::floor(c / field * 8.0f);
    return v > 0.0f ? (v < 7.0f ? static_cast<int>(v) : 7) : 0;
}

// Tries extension a, then b, and returns the first nonzero texture, or 0 when neither loads. It
// calls o.load_texture directly, and its only caller does so only when that callback is set.
uint32_t load_optional_texture(const TerrainLoadOptions& o, const std::string& base, const char* a, const char* b) {
    for (const char* ext : {a, b}) {
        std::string name = base + ext;
        uint32_t tex = o.load_texture(o.texture_user, name.c_str());
        if (tex) return tex;
    }
    return 0;
}

// Tracks travel between players, so a decal's image name must stay among the data:
// an "@" name is searched in the home and data folders, any other name is taken
// relative to the track's folder. Absolute names and ".." could reach any file on the
// machine and are refused.
bool decal_path(const std::string& folder, const std::string& name, std::string& path, const char** why) {
    // sscanf's "%s" always stores at least one character, so name[0] exists.
    if (name[0] == '@') {
        path = name;
        return track_name_allowed(name.c_str(), why);
    }
    if (name[0] == '!') {
        *why = "not a data file name";
        return false;
    }
    path = folder + "/" + name;
    // The relative name is checked as if it were an "@" name, so both forms pass the same rule.
    return track_name_allowed(("@" + name).c_str(), why);
}

// Each entry reads "[x z] angle size aspect image". An entry with a bad number or name is reported
// and skipped. The first entry that does not parse ends the list, and the rest of the file is
// ignored. The whole decals file is optional.
void load_decals(Terrain& t, Resources& res, const std::string& folder, const TerrainLoadOptions& o,
                 const Reporter& rep) {
    rep.status("Loading decals");
    FileBytes f;
    if (!f.read(res, folder + "/decals")) return;
    size_t pos = 0;
    char window[2048];
    char image[1024];
    for (;;) {
        // sscanf measures its whole input; a bounded window keeps long files linear.
        size_t k = f.size - pos < sizeof window - 1 ? f.size - pos : sizeof window - 1;
        std::memcpy(window, f.data + pos, k);
        window[k] = 0;
        TerrainDecal d;
        int used = 0;
        if (std::sscanf(window, "[ %f %f ] %f %f %f %1023s %n", &d.x, &d.z, &d.angle, &d.size, &d.aspect, image,
                        &used) < 6 ||
            used <= 0)
            break;
        // pos moves past the entry before it is checked, so each "continue" resumes at the next
        // entry.
        pos += static_cast<size_t>(used);
        d.image = image;
        std::string path;
        const char* why = nullptr;
        if (!std::isfinite(d.x) || !std::isfinite(d.z) || !std::isfinite(d.angle) || !std::isfinite(d.size) ||
            !std::isfinite(d.aspect)) {
            rep.show("Refused decal '%.900s': a number is not finite", image);
            continue;
        }
        if (!decal_path(folder, d.image, path, &why)) {
            rep.show("Refused decal image name '%.900s': %s", image, why);
            continue;
        }
        // With a texture loader, a decal whose texture fails to load is dropped without a message.
        // Without a loader, the image file only has to open.
        if (o.load_texture) {
            d.texture = o.load_texture(o.texture_user, path.c_str());
            if (!d.texture) continue;
            if (o.terrain_normals) {
                // The extension is stripped: "marks/arrow.png" gives "marks/arrow", to which
                // "_tnorm.png" is added. Without a '.', rfind returns npos and the whole path is
                // kept.
                std::string base = path.substr(0, path.rfind('.'));
                d.normal_texture = load_optional_texture(o, base, "_tnorm.png", "_tnorm.ppm");
                d.specular_texture = load_optional_texture(o, base, "_tspec.png", "_tspec.ppm");
            }
        } else {
            DvFile* probe = file_open(res, path.c_str(), "rb");
            if (!probe) continue;
            file_close(probe);
        }
        d.sin_angle = std::sin(d.angle);
        d.cos_angle = std::cos(d.angle);
        t.decals.push_back(std::move(d));
    }
    for (size_t i = 0; i < t.decals.size(); ++i) {
        const TerrainDecal& d = t.decals[i];
        // These are half extents of the decal rotated through angle, where the decal is
        // size*aspect wide and size deep. For example, size 10, aspect 2 and angle 0 give hx=10
        // and hz=5.
        float hx = std::fabs(d.size * d.aspect * d.cos_angle) / 2 + std::fabs(d.size * d.sin_angle) / 2;
        float hz = std::fabs(d.size * d.cos_angle) / 2 + std::fabs(d.size * d.aspect * d.sin_angle) / 2;
        // The decal's index goes into every cell of the 8x8 grid that its box overlaps. The
        // clamping in decal_cell keeps the indices in 0..7.
        int x0 = decal_cell(d.x - hx, t.size), x1 = decal_cell(d.x + hx, t.size);
        int z0 = decal_cell(d.z - hz, t.size), z1 = decal_cell(d.z + hz, t.size);
        for (int cz = z0; cz <= z1; ++cz)
            for (int cx = x0; cx <= x1; ++cx) t.decal_grid[cz][cx].push_back(static_cast<int>(i));
    }
}

}  // namespace

// Clears t, then loads the heights, lighting maps, surfaces and tilemap in that order. The first
// failure frees everything and returns false. Normals and decals follow only after success, and a
// decal problem never fails the load.
bool terrain_load(Terrain& t, Resources& res, const char* folder_name, const TerrainLoadOptions& o) {
    Reporter rep{o};
    std::string folder = folder_name;
    terrain_free(t);
    t.lighting = o.lighting;
    // The && chain stops at the first failure. The tilemap comes after the surfaces because its
    // clamping needs the tile count.
    bool ok = load_heights(t, res, folder, o, rep) && load_lighting_maps(t, res, folder, rep) &&
              load_surfaces(t, res, folder, o, rep) && load_tilemap(t, res, folder, rep);
    if (!ok) {
        // Anything already loaded is freed, so a failed load leaves an empty terrain.
        terrain_free(t);
        return false;
    }
    if (t.has_normals) {
        rep.status("Creating terrain normals");
        for (int row = 0; row < t.side; ++row)
            for (int col = 0; col < t.side; ++col)
                terrain_normal_texel(t, col, row, &t.terrain_normals[(static_cast<size_t>(row) * t.side + col) * 3]);
    }
    load_decals(t, res, folder, o, rep);
    return true;
}

// Writes terrain.hf, terrain.png, both shading files, the tilemap and any decals, and clears
// t.unsaved only when every write succeeds. Heights are saved as a PNG against the real height
// range, never as raw data.
bool terrain_save(Terrain& t, Resources& res, const char* folder_name, const TerrainLoadOptions& o) {
    Reporter rep{o};
    std::string folder = folder_name;
    if (t.heights.empty()) return false;
    float lo = t.heights[0], hi = t.heights[0];
    for (float h : t.heights) {
        lo = h < lo ? h : lo;
        hi = h > hi ? h : hi;
    }
    // The stored range is reset to the actual extremes, so every height maps into 0..65535.
    t.min_height = lo;
    t.max_height = hi;
    char line[256];
    int n = std::snprintf(line, sizeof line, "%d %f %f %f\n", t.level, static_cast<double>(t.spacing),
                          static_cast<double>(lo), static_cast<double>(hi));
    if (!file_write_atomic(res, (folder + "/terrain.hf").c_str(), line, static_cast<size_t>(n))) {
        rep.show("Can't open 'terrain.hf'");
        return false;
    }
    // "%f" keeps six decimals: quantise against the range as it will be read back.
    float rlo = 0, rhi = 0;
    // The range is read back from the printed text, so quantising matches what terrain_load will
    // see after rounding to six decimals.
    std::sscanf(line, "%*d %*f %f %f", &rlo, &rhi);
    const size_t count = static_cast<size_t>(t.side) * t.side;
    std::vector<uint16_t> samples(count, 0);
    const float range = rhi - rlo;
    // A flat field has a range of 0, so every sample stays 0 and reads back as the minimum.
    if (range > 0.0f) {
        for (size_t i = 0; i < count; ++i) {
            // For example, with lo 0 and hi 100, a height of 50 gives 32767.5 + 0.5 = 32768. The
            // cast truncates, so the +0.5 rounds to the nearest value.
            float v = (t.heights[i] - rlo) / range * 65535.0f + 0.5f;
            samples[i] = static_cast<uint16_t>(v > 0.0f ? (v < 65535.0f ? v : 65535.0f) : 0.0f);
        }
    }
    if (!png_write_grey16(res, (folder + "/terrain.png").c_str(), samples.data(), t.side, t.side)) {
        rep.show("Can't open 'terrain.png'");
        return false;
    }
    // This call comes before the shading bytes are read below.
    terrain_refresh_dirty(t);
    char header[64];
    int hn = std::snprintf(header, sizeof header, "P6\n%d %d\n255\n", t.side, t.side);
    std::vector<uint8_t> ppm(header, header + hn);
    ppm.resize(static_cast<size_t>(hn) + count * 3);
    for (size_t i = 0; i < count * 3; ++i) {
        uint8_t v = t.shading[i];
        // Values are doubled and capped at 255: 100 becomes 200, and 130 becomes 255. Loading
        // halves them again, so values of 128 and above come back as 127. That is why the exact
        // copy is also written.
        ppm[static_cast<size_t>(hn) + i] = v >= 128 ? 255 : static_cast<uint8_t>(v * 2);
    }
    if (!file_write_atomic(res, (folder + "/shading.ppm").c_str(), ppm.data(), ppm.size())) {
        rep.show("Can't open 'shading.ppm'");
        return false;
    }
    // The same header is reused, with its body overwritten by the stored values for
    // "shadingx2.ppm", which load_lighting_maps prefers.
    std::memcpy(ppm.data() + hn, t.shading.data(), count * 3);
    if (!file_write_atomic(res, (folder + "/shadingx2.ppm").c_str(), ppm.data(), ppm.size())) {
        rep.show("Can't open 'shadingx2.ppm'");
        return false;
    }
    if (!file_write_atomic(res, (folder + "/tilemap").c_str(), t.tilemap.data(), t.tilemap.size())) {
        rep.show("Can't open 'tilemap'");
        return false;
    }
    // No decals file is written when the list is empty.
    if (!t.decals.empty()) {
        std::string text;
        for (const TerrainDecal& d : t.decals) {
            char buf[1400];
            // The line matches the "[ %f %f ] ..." form that load_decals parses. "%f" keeps six
            // decimals.
            std::snprintf(buf, sizeof buf, "[%f %f] %f %f %f %s\n", static_cast<double>(d.x), static_cast<double>(d.z),
                          static_cast<double>(d.angle), static_cast<double>(d.size), static_cast<double>(d.aspect),
                          d.image.c_str());
            text += buf;
        }
        if (!file_write_atomic(res, (folder + "/decals").c_str(), text.data(), text.size())) {
            rep.show("Can't open 'decals'");
            return false;
        }
    }
    t.unsaved = 0;
    return true;
}

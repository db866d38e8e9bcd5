// The ground of a track: a square height field with per-vertex lighting, a coarser
// map of surface tiles, the surface table and the ground decals.
//
// Everything that rides on, digs into or draws the ground uses one surface: the grid
// triangulated with alternating diagonals (see terrain_height). Heights change after
// loading only through terrain_set_vertex_height, which keeps the dirty bookkeeping.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "track/surface.h"

struct Resources;

struct Vec3f {
    float x, y, z;
};

// Largest accepted "terrain.hf" level: side 4097, about 140 MB with lighting. A
// header asking for more is refused instead of allocating gigabytes.
constexpr int kTerrainMaxLevel = 11;

struct TerrainDecal {
    uint32_t texture = 0;  // 0 when no texture loader was given
    uint32_t normal_texture = 0;
    uint32_t specular_texture = 0;
    std::string image;  // the name as written in "decals"
    float x = 0, z = 0, angle = 0, size = 0, aspect = 0;
    float sin_angle = 0, cos_angle = 0;
};

// The sun and sky that light the vertices (from the track's "lighting").
struct TerrainLighting {
    Vec3f sun{0.57735026f, 0.57735026f, 0.57735026f};  // unit vector towards the sun
    Vec3f sun_color{1, 1, 1};
    Vec3f ambient{0.5f, 0.5f, 0.5f};
};

// The unsaved-change flags the editor reads; every height write sets all of them.
constexpr uint8_t kTerrainUnsavedAll = 7;

struct TerrainWrite {
    uint32_t index;  // row * side + column
    float before;
};

struct Terrain {
    int level = 0;
    int side = 0;          // vertices per grid side = 2^(level+1) + 1
    int tiles_side = 0;    // tilemap cells per side = 2^level
    float spacing = 1;     // feet between neighbouring vertices
    float inv_spacing = 1; // 1 / spacing, used only when it is exact
    bool spacing_pow2 = true;
    float tile_size = 2;   // 2 * spacing
    float size = 0;        // spacing * 2^(level+1)
    float min_height = 0, max_height = 0;

    std::vector<float> heights;     // side * side, index = row * side + column
    std::vector<uint8_t> shading;   // 3 bytes per vertex, half-brightness (128 = neutral)
    std::vector<uint8_t> shadows;   // 1 byte per vertex, 0 lit .. 255 fully shadowed
    std::vector<uint8_t> terrain_normals;  // 3 bytes per vertex, only with normals on
    std::vector<uint8_t> tilemap;   // tiles_side * tiles_side, row = z
    std::vector<SurfaceTile> tiles; // the surface table, at most kMaxSurfaceTiles

    std::vector<uint64_t> shading_dirty;  // one bit per vertex
    std::vector<uint64_t> normals_dirty;  // one bit per vertex, only with normals on
    bool has_normals = false;

    int change_count = 0;     // deformation kernel applications
    uint8_t unsaved = 0;      // kTerrainUnsavedAll after any height write
    bool height_lock = false; // height writes are ignored while set

    // Union of the vertex blocks changed by the deformation kernels since the
    // renderer last took it (columns/rows, inclusive); empty when min > max.
    int changed_min_col = 1, changed_min_row = 1, changed_max_col = 0, changed_max_row = 0;

    std::vector<TerrainDecal> decals;
    std::vector<int> decal_grid[8][8];  // ascending decal indices overlapping each cell

    TerrainLighting lighting;
    char height_digest[41] = "";  // SHA-1 of the samples as loaded, lower-case hex

    // While set, every height write appends the vertex and its height before the write,
    // so a replay can carry the ground back and forth between its keyframes.
    std::vector<TerrainWrite>* journal = nullptr;
};

// ---- Queries ----------------------------------------------------------------------

inline int terrain_clamp_index(int i, int side) { return i < 0 ? 0 : (i >= side ? side - 1 : i); }

inline float terrain_vertex(const Terrain& t, int column, int row) {
    return t.heights[static_cast<size_t>(terrain_clamp_index(row, t.side)) * static_cast<size_t>(t.side) +
                     static_cast<size_t>(terrain_clamp_index(column, t.side))];
}

// Grid coordinate of a world coordinate (c / spacing), limited to +-2^22 so that any
// float (huge, infinite or NaN) floors to a valid int. Vertex indices are clamped when
// read, so queries outside the field extend the border; the limit only moves points
// millions of cells away, where the border is all they see. With a power-of-two
// spacing the division is a multiplication by the exact reciprocal: same bits, faster.
constexpr float kTerrainGridLimit = 4194304.0f;
inline float terrain_grid_coord(const Terrain& t, float c) {
    float g = t.spacing_pow2 ? c * t.inv_spacing : c / t.spacing;
    g = g > -kTerrainGridLimit ? g : -kTerrainGridLimit;  // also catches NaN
    return g < kTerrainGridLimit ? g : kTerrainGridLimit;
}

// floor() of a grid coordinate from terrain_grid_coord, without a library call
// (baseline x86-64 has no rounding instruction): truncate, then step down when the
// truncation went up. Exact for every float within the grid limit.
inline int terrain_floor(float g) {
    int i = static_cast<int>(g);
    return i - (g < static_cast<float>(i));
}

inline float terrain_height(const Terrain& t, float x, float z) {
    const int side = t.side;  // indices i - 1 .. i + 1 stay far from int overflow
    float gx = terrain_grid_coord(t, x);
    float gz = terrain_grid_coord(t, z);
    int i = terrain_floor(gx), j = terrain_floor(gz);
    float fx = gx - static_cast<float>(i), fz = gz - static_cast<float>(j);
    int c0 = terrain_clamp_index(i, side), c1 = terrain_clamp_index(i + 1, side);
    size_t r0 = static_cast<size_t>(terrain_clamp_index(j, side)) * static_cast<size_t>(side);
    size_t r1 = static_cast<size_t>(terrain_clamp_index(j + 1, side)) * static_cast<size_t>(side);
    const float* h = t.heights.data();
    // Corners in the order 00, 10, 01, 11 (column offset, row offset).
    const float corner[4] = {h[r0 + c0], h[r0 + c1], h[r1 + c0], h[r1 + c1]};
    // Every triangle is base + u * (p - base) + v * (q - base). The operands come from
    // small tables indexed by the case, so random queries do not mispredict:
    // case 0 even cell, fz <= fx: (i+1,j) (i,j) (i+1,j+1), u = 1 - fx, v = fz
    // case 1 even cell, above:    (i,j+1) (i+1,j+1) (i,j), u = fx, v = 1 - fz
    // case 2 odd cell, fx+fz <= 1: (i,j) (i+1,j) (i,j+1), u = fx, v = fz
    // case 3 odd cell, above:     (i+1,j+1) (i,j+1) (i+1,j), u = 1 - fx, v = 1 - fz
    static constexpr uint8_t kBase[4] = {1, 2, 0, 3}, kP[4] = {0, 3, 1, 2}, kQ[4] = {3, 0, 2, 1};
    static constexpr uint8_t kUFlip[4] = {1, 0, 0, 1}, kVFlip[4] = {0, 1, 0, 1};
    const int odd = (i + j) & 1;
    const int above_even = fz > fx, above_odd = fx + fz > 1.0f;
    const int above = (odd & above_odd) | ((odd ^ 1) & above_even);
    const int k = odd * 2 + above;
    const float us[2] = {fx, 1.0f - fx}, vs[2] = {fz, 1.0f - fz};
    const float b = corner[kBase[k]], p = corner[kP[k]], q = corner[kQ[k]];
    const float u = us[kUFlip[k]], v = vs[kVFlip[k]];
    return b + u * (p - b) + v * (q - b);
}

// Normal of the triangle under (x, z), not normalised (|y| = spacing^2), pointing up.
Vec3f terrain_face_normal(const Terrain& t, float x, float z);
// Smooth unit normal of a vertex from its eight neighbours; (0, 1, 0) on flat ground.
Vec3f terrain_vertex_normal(const Terrain& t, int column, int row);

inline int terrain_tile_at(const Terrain& t, float x, float z) {
    float hi = static_cast<float>(t.tiles_side - 1);
    float cx = x / t.tile_size, cz = z / t.tile_size;
    cx = cx > 0.0f ? (cx < hi ? cx : hi) : 0.0f;  // NaN goes to 0
    cz = cz > 0.0f ? (cz < hi ? cz : hi) : 0.0f;
    return t.tilemap[static_cast<size_t>(static_cast<int>(cz)) * static_cast<size_t>(t.tiles_side) +
                     static_cast<size_t>(static_cast<int>(cx))];
}

inline const SurfaceTile& terrain_tile(const Terrain& t, float x, float z) {
    return t.tiles[static_cast<size_t>(terrain_tile_at(t, x, z))];
}

// ---- Changing heights ---------------------------------------------------------------

// The only height write after loading. Ignored outside the grid, while height_lock is
// set, and for a height that is not finite (it would poison the height range).
void terrain_set_vertex_height(Terrain& t, int column, int row, float height);
// Recomputes shading (and terrain-normal texels) of every dirty vertex.
void terrain_refresh_dirty(Terrain& t);
// Shading texel of one vertex from the terrain's lighting and the vertex's shadow.
void terrain_shade_vertex(const Terrain& t, int column, int row, uint8_t rgb[3]);
// Terrain-normal texel: normal x, 255 - shadow, normal z, each component as
// trunc(n * 127) clamped to +-127, plus 128.
void terrain_normal_texel(const Terrain& t, int column, int row, uint8_t out[3]);
bool terrain_vertex_dirty(const Terrain& t, int column, int row);

// SHA-1 over the current heights (their float bit patterns, little-endian, row by
// row) as 40 lower-case hex digits: two terrains digest alike only if every height
// matches bit for bit.
void terrain_heights_sha1(const Terrain& t, char out[41]);

// ---- Building, loading, saving ------------------------------------------------------

// A flat field for tests and tools: 2^(level+1)+1 vertices a side at `height`, one
// surface tile (the given one, or the defaults), neutral shading, no shadows.
[[nodiscard]] bool terrain_create_flat(Terrain& t, int level, float spacing, float height,
                                       const SurfaceTile* tile = nullptr);
// A shaped field for tests and tools: as terrain_create_flat, with each vertex at
// height_at(user, x, z); shading is lit from the heights.
[[nodiscard]] bool terrain_create_shaped(Terrain& t, int level, float spacing,
                                         float (*height_at)(void* user, float x, float z), void* user,
                                         const SurfaceTile* tile = nullptr);
// Relights every vertex from the heights, shadows and lighting.
void terrain_relight_all(Terrain& t);
// Sets the grid dimensions and allocates every per-vertex array (heights at 0);
// false when the level or spacing is out of range.
[[nodiscard]] bool terrain_allocate(Terrain& t, int level, float spacing, bool terrain_normals);

// How a track's terrain reaches the player; the loader itself never touches GL.
struct TerrainLoadOptions {
    TerrainLighting lighting;
    bool terrain_normals = false;  // the shader terrain-normal mode
    // Loads a texture by name (0 when it cannot); null keeps textures unloaded and
    // only checks that decal images exist.
    uint32_t (*load_texture)(void* user, const char* name) = nullptr;
    void* texture_user = nullptr;
    // User-visible problems ("Can't open '...'", "Bad shading dimensions ...") and
    // progress titles ("Loading heights"). Null sends both to the log.
    void (*message)(void* user, const char* text) = nullptr;
    void (*status)(void* user, const char* text) = nullptr;
    void* message_user = nullptr;
    int verbosity = 0;  // 2 or more logs the height digest
};

// Loads the terrain of a track folder (a data-file path such as "@rabbithill", found
// through the file layer of `res`). On failure everything is freed, the problem shown,
// and false returned.
[[nodiscard]] bool terrain_load(Terrain& t, Resources& res, const char* folder, const TerrainLoadOptions& options);
void terrain_free(Terrain& t);
// Writes terrain.hf, terrain.png, shading.ppm, shadingx2.ppm, tilemap and decals into
// the folder (an "@" name, written under the home folder).
[[nodiscard]] bool terrain_save(Terrain& t, Resources& res, const char* folder, const TerrainLoadOptions& options);

// ---- File formats (also used by the fuzz targets) -----------------------------------

struct HfHeader {
    int level = 0;
    float spacing = 0, min_height = 0, max_height = 0;
    size_t data_offset = 0;  // first sample byte when raw
    bool raw = false;        // ':' follows the header
};
// Parses the "terrain.hf" text header. False (with `why` set) when the four numbers
// do not parse or describe a field we refuse (level, spacing or height range).
[[nodiscard]] bool terrain_parse_hf_header(const uint8_t* data, size_t n, HfHeader& h, const char** why);
// Fills t.heights from raw samples after the header; false when there are too few.
[[nodiscard]] bool terrain_read_raw_heights(Terrain& t, const HfHeader& h, const uint8_t* data, size_t n);

// A PNG as one 16-bit grey channel (palette and colour converted, alpha and
// transparency dropped, 8-bit samples widened by repeating the byte). False when it
// cannot be read, with the reason in `error` (kImageErrorSize bytes) when not null.
[[nodiscard]] bool png_read_grey16(const uint8_t* data, size_t n, std::vector<uint16_t>& samples, int& width,
                                   int& height, char* error = nullptr);

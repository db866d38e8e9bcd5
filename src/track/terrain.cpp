// Terrain queries, the single height write path with its dirty bookkeeping, lighting
// of vertices, and building a terrain in memory.
#include <nettle/sha1.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "track/terrain.h"

namespace {

Vec3f cross(Vec3f a, Vec3f b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A zero or NaN length returns straight up instead of dividing by it.
Vec3f normalise(Vec3f v) {
    float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(len > 0.0f)) return {0, 1, 0};
    return {v.x / len, v.y / len, v.z / len};
}

// Bit i lives in word i / 64 at position i % 64.
void set_bit(std::vector<uint64_t>& bits, size_t i) { bits[i >> 6] |= uint64_t(1) << (i & 63); }

uint8_t clamp_byte(float v) {
    // trunc, then clamp; NaN counts as 0
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(static_cast<int>(v));
}

// Maps a component in [-1, 1] to 1..255 with 0 at 128: 1 gives 255, -0.5 gives 65, and NaN gives 1
// since it fails the first comparison.
uint8_t normal_byte(float n) {
    float v = n * 127.0f;
    int i = (v > -127.0f) ? (v < 127.0f ? static_cast<int>(v) : 127) : -127;
    return static_cast<uint8_t>(i + 128);
}

}  // namespace

// Picks the same triangle of the cell as terrain_height: even cells split along the diagonal fx =
// fz, odd cells along fx + fz = 1.
Vec3f terrain_face_normal(const Terrain& t, float x, float z) {
    float gx = terrain_grid_coord(t, x);
    float gz = terrain_grid_coord(t, z);
    int i = terrain_floor(gx), j = terrain_floor(gz);
    float fx = gx - static_cast<float>(i), fz = gz - static_cast<float>(j);
    float s = t.spacing;
    float h00 = terrain_vertex(t, i, j), h10 = terrain_vertex(t, i + 1, j);
    float h01 = terrain_vertex(t, i, j + 1), h11 = terrain_vertex(t, i + 1, j + 1);
    // The triangle's vertices relative to (i, j), in the order of the triangle rule.
    Vec3f a, b, c;
    if (((i + j) & 1) == 0) {
        if (fz <= fx) {
            a = {s, h10, 0}, b = {0, h00, 0}, c = {s, h11, s};
        } else {
            a = {0, h01, s}, b = {s, h11, s}, c = {0, h00, 0};
        }
    } else {
        if (fx + fz <= 1.0f) {
            a = {0, h00, 0}, b = {s, h10, 0}, c = {0, h01, s};
        } else {
            a = {s, h11, s}, b = {0, h01, s}, c = {s, h10, 0};
        }
    }
    // The cross product has |y| = spacing^2 in every case, and the sign is flipped when needed so
    // the normal points up whatever the winding.
    Vec3f n = cross({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z});
    if (n.y < 0.0f) n = {-n.x, -n.y, -n.z};
    return n;
}

Vec3f terrain_vertex_normal(const Terrain& t, int column, int row) {
    // The ring lists the eight neighbours in order around the vertex. Border neighbours read
    // clamped heights, so points off the grid repeat the edge vertex.
    static const int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    float h = terrain_vertex(t, column, row);
    Vec3f v[8];
    for (int k = 0; k < 8; ++k) {
        v[k] = {static_cast<float>(ring[k][0]) * t.spacing,
                terrain_vertex(t, column + ring[k][0], row + ring[k][1]) - h,
                static_cast<float>(ring[k][1]) * t.spacing};
    }
    Vec3f sum{0, 0, 0};
    for (int k = 0; k < 8; ++k) {
        // Each of the eight triangles between consecutive ring vectors is normalised before
        // summing, so all count equally whatever their size. The order cross(next, this) makes
        // flat ground give +y.
        Vec3f n = normalise(cross(v[(k + 1) & 7], v[k]));
        sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
    }
    return normalise(sum);
}

void terrain_shade_vertex(const Terrain& t, int column, int row, uint8_t rgb[3]) {
    Vec3f n = terrain_vertex_normal(t, column, row);
    const TerrainLighting& l = t.lighting;
    // Example with the default lighting on flat ground and no shadow: d = 0.577, so each channel
    // is (0.577 + 0.5) / 2 * 255, about 137.
    float d = l.sun.x * n.x + l.sun.y * n.y + l.sun.z * n.z;
    d = d > 0.0f ? (d < 1.0f ? d : 1.0f) : 0.0f;
    // An empty shadow array counts as fully lit.
    float shadow = t.shadows.empty() ? 0.0f
                                     : static_cast<float>(t.shadows[static_cast<size_t>(row) * t.side + column]);
    float lit = d * (1.0f - shadow / 255.0f);
    // Halving stores light at half brightness, so sun plus ambient up to 2 still fits a byte.
    rgb[0] = clamp_byte(((l.sun_color.x * lit + l.ambient.x) / 2.0f) * 255.0f);
    rgb[1] = clamp_byte(((l.sun_color.y * lit + l.ambient.y) / 2.0f) * 255.0f);
    rgb[2] = clamp_byte(((l.sun_color.z * lit + l.ambient.z) / 2.0f) * 255.0f);
}

void terrain_normal_texel(const Terrain& t, int column, int row, uint8_t out[3]) {
    Vec3f n = terrain_vertex_normal(t, column, row);
    size_t i = static_cast<size_t>(row) * t.side + column;
    out[0] = normal_byte(n.x);
    // Green carries the inverse shadow: 255 lit, 0 fully shadowed.
    out[1] = static_cast<uint8_t>(255 - (t.shadows.empty() ? 0 : t.shadows[i]));
    out[2] = normal_byte(n.z);
}

void terrain_set_vertex_height(Terrain& t, int column, int row, float height) {
    // Rejected writes change nothing, not even the unsaved flags or the journal.
    if (column < 0 || row < 0 || column >= t.side || row >= t.side || t.height_lock) return;
    if (!std::isfinite(height)) return;
    t.unsaved = kTerrainUnsavedAll;
    // The height range only widens here.
    if (height > t.max_height) t.max_height = height;
    if (height < t.min_height) t.min_height = height;
    const size_t at = static_cast<size_t>(row) * t.side + column;
    // The old height is journalled before it is overwritten, so applying the entries in reverse
    // order restores the ground.
    if (t.journal) t.journal->push_back(TerrainWrite{uint32_t(at), t.heights[at]});
    t.heights[at] = height;
    // The 3x3 block around the vertex, clamped to the grid, is marked because each neighbour's
    // vertex normal reads this height.
    int c0 = column > 0 ? column - 1 : 0, c1 = column + 1 < t.side ? column + 1 : t.side - 1;
    int r0 = row > 0 ? row - 1 : 0, r1 = row + 1 < t.side ? row + 1 : t.side - 1;
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            size_t i = static_cast<size_t>(r) * t.side + c;
            set_bit(t.shading_dirty, i);
            if (t.has_normals) set_bit(t.normals_dirty, i);
        }
    }
}

bool terrain_vertex_dirty(const Terrain& t, int column, int row) {
    if (column < 0 || row < 0 || column >= t.side || row >= t.side) return false;
    size_t i = static_cast<size_t>(row) * t.side + column;
    // Only the shading bits are consulted.
    return (t.shading_dirty[i >> 6] >> (i & 63)) & 1;
}

void terrain_refresh_dirty(Terrain& t) {
    const size_t count = static_cast<size_t>(t.side) * t.side;
    // Walks only the set bits: ctz gives the lowest one and word &= word - 1 clears it. Padding
    // bits past the last vertex end the word, and each word is zeroed after it is processed.
    auto sweep = [&](std::vector<uint64_t>& bits, std::vector<uint8_t>& texels, bool normals) {
        for (size_t w = 0; w < bits.size(); ++w) {
            uint64_t word = bits[w];
            while (word) {
                int b = __builtin_ctzll(word);
                word &= word - 1;
                size_t i = w * 64 + static_cast<size_t>(b);
                if (i >= count) break;
                int row = static_cast<int>(i / t.side), column = static_cast<int>(i % t.side);
                if (normals)
                    terrain_normal_texel(t, column, row, &texels[i * 3]);
                else
                    terrain_shade_vertex(t, column, row, &texels[i * 3]);
            }
            bits[w] = 0;
        }
    };
    // Both sweeps compute from heights, shadows and lighting alone, so neither depends on the
    // other's output.
    sweep(t.shading_dirty, t.shading, false);
    if (t.has_normals) sweep(t.normals_dirty, t.terrain_normals, true);
}

void terrain_heights_sha1(const Terrain& t, char out[41]) {
    sha1_ctx ctx;
    sha1_init(&ctx);
    uint8_t buf[4096];
    size_t k = 0;
    // Bytes go low first from the float's bits, so the digest does not depend on host byte order.
    for (float h : t.heights) {
        uint32_t bits;
        std::memcpy(&bits, &h, 4);
        buf[k++] = static_cast<uint8_t>(bits);
        buf[k++] = static_cast<uint8_t>(bits >> 8);
        buf[k++] = static_cast<uint8_t>(bits >> 16);
        buf[k++] = static_cast<uint8_t>(bits >> 24);
        // The buffer is flushed every 4096 bytes (1024 heights), and the final update takes the
        // remainder, possibly none.
        if (k == sizeof buf) {
            sha1_update(&ctx, k, buf);
            k = 0;
        }
    }
    sha1_update(&ctx, k, buf);
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < SHA1_DIGEST_SIZE; ++i) {
        out[i * 2] = hex[digest[i] >> 4];
        out[i * 2 + 1] = hex[digest[i] & 15];
    }
    out[40] = 0;
}

bool terrain_allocate(Terrain& t, int level, float spacing, bool terrain_normals) {
    // Arguments are checked before terrain_free, so a refused call leaves the terrain as it was.
    if (level < 0 || level > kTerrainMaxLevel) return false;
    if (!(spacing >= 1.0f / 1024.0f && spacing <= 4096.0f)) return false;
    terrain_free(t);
    t.level = level;
    // Example: level 0 gives 3 vertices a side and one tilemap cell; level 11 gives 4097 and 2048.
    t.side = (1 << (level + 1)) + 1;
    t.tiles_side = 1 << level;
    t.spacing = spacing;
    int exponent;
    // frexp returns a mantissa of exactly 0.5 only for powers of two, whose reciprocal is exact,
    // so terrain_grid_coord may multiply instead of divide.
    t.spacing_pow2 = std::frexp(spacing, &exponent) == 0.5f;
    t.inv_spacing = 1.0f / spacing;
    t.tile_size = 2.0f * spacing;
    t.size = spacing * static_cast<float>(1 << (level + 1));
    const size_t count = static_cast<size_t>(t.side) * t.side;
    t.heights.assign(count, 0.0f);
    // Shading starts at 128 and the tilemap at 0, so every cell uses tile 0.
    t.shading.assign(count * 3, 128);
    t.shadows.assign(count, 0);
    t.tilemap.assign(static_cast<size_t>(t.tiles_side) * t.tiles_side, 0);
    t.shading_dirty.assign((count + 63) / 64, 0);
    t.has_normals = terrain_normals;
    if (terrain_normals) {
        t.terrain_normals.assign(count * 3, 0);
        t.normals_dirty.assign((count + 63) / 64, 0);
    }
    return true;
}

bool terrain_create_flat(Terrain& t, int level, float spacing, float height, const SurfaceTile* tile) {
    // The height is checked after allocation, so a non-finite height returns false with the
    // terrain already reallocated at height 0.
    if (!terrain_allocate(t, level, spacing, false)) return false;
    if (!std::isfinite(height)) return false;
    std::fill(t.heights.begin(), t.heights.end(), height);
    t.min_height = t.max_height = height;
    t.tiles.assign(1, tile ? *tile : SurfaceTile{});
    // Flat ground under the default sun: every vertex lit alike.
    uint8_t rgb[3];
    // On flat ground every vertex has the same normal and no shadow, so one shaded vertex is
    // copied to all.
    terrain_shade_vertex(t, 0, 0, rgb);
    for (size_t i = 0; i < t.shading.size(); i += 3) std::memcpy(&t.shading[i], rgb, 3);
    return true;
}

bool terrain_create_shaped(Terrain& t, int level, float spacing, float (*height_at)(void* user, float x, float z),
                           void* user, const SurfaceTile* tile) {
    if (!terrain_create_flat(t, level, spacing, 0.0f, tile)) return false;
    float lo = INFINITY, hi = -INFINITY;
    for (int row = 0; row < t.side; ++row) {
        for (int col = 0; col < t.side; ++col) {
            // x follows the column and z the row. Non-finite samples become 0 so the height range
            // stays finite.
            float h = height_at(user, static_cast<float>(col) * spacing, static_cast<float>(row) * spacing);
            if (!std::isfinite(h)) h = 0.0f;
            t.heights[static_cast<size_t>(row) * t.side + col] = h;
            lo = h < lo ? h : lo;
            hi = h > hi ? h : hi;
        }
    }
    t.min_height = lo;
    t.max_height = hi;
    terrain_relight_all(t);
    return true;
}

void terrain_relight_all(Terrain& t) {
    for (int row = 0; row < t.side; ++row)
        for (int col = 0; col < t.side; ++col) {
            size_t i = static_cast<size_t>(row) * t.side + col;
            terrain_shade_vertex(t, col, row, &t.shading[i * 3]);
            if (t.has_normals) terrain_normal_texel(t, col, row, &t.terrain_normals[i * 3]);
        }
    // Every vertex was just recomputed, so the dirty bits are cleared; normals_dirty is empty when
    // normals are off.
    std::fill(t.shading_dirty.begin(), t.shading_dirty.end(), 0);
    std::fill(t.normals_dirty.begin(), t.normals_dirty.end(), 0);
}

void terrain_free(Terrain& t) {
    // Lighting survives the reset. Every other field, including the journal pointer and
    // height_lock, returns to its default.
    TerrainLighting lighting = t.lighting;
    t = Terrain{};
    t.lighting = lighting;
}

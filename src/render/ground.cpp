// The ground: block textures composed on the CPU from the surface tiles and the
// terrain's shading (one per 64 x 64 tilemap cells), modulated near the camera by a
// detail texture; the grid drawn in square chunks whose level of detail halves with
// each doubling of distance, with skirts hanging from their edges so that neighbours of
// different detail leave no cracks. Ruts are found by comparing the heights with those
// the chunks were built from; their chunks are rebuilt, their vertices relit and their
// block textures recomposed where they changed. With the terrain program the block
// textures carry no shading: a normal texture of the whole field lights them at each
// pixel, and ruts only rewrite its texels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "render/gl_state.h"

namespace {

constexpr int kTileImage = 32;      // texels a side of a tile's composing image
constexpr float kTileSpread = 16;   // feet one tile image spans on the ground
constexpr float kDetailRepeat = 4;  // feet one detail texture spans
constexpr double kFinestDistance = 32;  // feet within which chunks are drawn at full detail
// A chunk is drawn coarser than its distance asks where that moves its surface by less
// than this many pixels on the screen: flat ground needs few triangles at any distance,
// and a software GL pays for each triangle more than for its pixels.
constexpr double kErrorPixels = 0.5;
constexpr int kFieldTexels = 512;       // the whole field's coarse texture
constexpr int kFieldPreview = 64;       // the field's first picture, composed at once
constexpr int kTexelsPerFrame = 32768;  // ground texels composed in one frame
constexpr int kBlockLods = 3;           // chunks of finer detail than this use block textures
// A block is four chunks a side: drawn whole at chunk detail `lod` it has the quads of a
// chunk at detail lod - kBlockShift, whose triangle list it shares.
constexpr int kBlockShift = 2;
static_assert(kBlockCells == kChunkCells << kBlockShift);

int lod_cells(int lod) { return kChunkCells >> lod; }

void build_lod_indices(GroundState& g) {
    for (int lod = 0; lod < kChunkLods; ++lod) {
        const int n = lod_cells(lod), v = n + 1;
        std::vector<uint16_t> idx;
        auto at = [v](int i, int j) { return uint16_t(j * v + i); };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const uint16_t a = at(i, j), b = at(i + 1, j), c = at(i, j + 1), d = at(i + 1, j + 1);
                if (((i + j) & 1) == 0) {
                    idx.insert(idx.end(), {a, c, d, a, d, b});
                } else {
                    idx.insert(idx.end(), {a, c, b, b, c, d});
                }
            }
        // Skirts: edge k (0 top z, 1 bottom z, 2 left x, 3 right x), each vertex of the edge
        // paired with its copy hanging below.
        const int base = v * v;
        for (int e = 0; e < 4; ++e)
            for (int k = 0; k < n; ++k) {
                auto edge = [&](int m) -> uint16_t {
                    switch (e) {
                    case 0: return at(m, 0);
                    case 1: return at(m, n);
                    case 2: return at(0, m);
                    default: return at(n, m);
                    }
                };
                const uint16_t p = edge(k), q = edge(k + 1);
                const uint16_t ps = uint16_t(base + e * v + k), qs = uint16_t(base + e * v + k + 1);
                // Facing out of the chunk: the neighbour's side is where a crack is seen from.
                if (e == 1 || e == 2)
                    idx.insert(idx.end(), {p, ps, q, q, ps, qs});
                else
                    idx.insert(idx.end(), {p, q, ps, q, qs, ps});
            }
        GLuint b = 0;
        glGenBuffers(1, &b);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * 2), idx.data(), GL_STATIC_DRAW);
        g.lod_ibo[lod] = b;
        g.lod_index_count[lod] = int(idx.size());
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Fills `vbo` with a square patch of the grid from vertex (x0, z0): n x n quads of
// `step` cells, then the skirts hanging from its four edges.
void build_patch(const Terrain& t, int x0, int z0, int n, int step, unsigned& vbo) {
    const int v = n + 1;
    std::vector<float> p(size_t(v * v + 4 * v) * 3);
    for (int j = 0; j < v; ++j)
        for (int i = 0; i < v; ++i) {
            float* q = &p[size_t(j * v + i) * 3];
            q[0] = float(x0 + i * step) * t.spacing;
            q[1] = terrain_vertex(t, x0 + i * step, z0 + j * step);
            q[2] = float(z0 + j * step) * t.spacing;
        }
    const float drop = float(step) * t.spacing * 1.5f + 0.5f;
    for (int e = 0; e < 4; ++e)
        for (int k = 0; k < v; ++k) {
            int i = 0, j = 0;
            switch (e) {
            case 0: i = k; break;
            case 1: i = k, j = n; break;
            case 2: j = k; break;
            default: i = n, j = k; break;
            }
            const float* src = &p[size_t(j * v + i) * 3];
            float* q = &p[size_t(v * v + e * v + k) * 3];
            q[0] = src[0], q[1] = src[1] - drop, q[2] = src[2];
        }
    if (!vbo) glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(p.size() * sizeof(float)), p.data(), GL_STATIC_DRAW);
}

void build_chunk(GroundState& g, const Terrain& t, int cx, int cz, int lod) {
    TerrainChunk& c = g.chunks[size_t(cz * g.chunks_side + cx)];
    build_patch(t, cx * kChunkCells, cz * kChunkCells, lod_cells(lod), 1 << lod, c.vbo[lod]);
    c.stale[lod] = false;
}

// A far block drawn whole as one patch, at chunk detail `lod` (kBlockLods and up): one
// draw instead of sixteen.
void build_block(GroundState& g, const Terrain& t, int bx, int bz, int lod) {
    TerrainChunk& b = g.blocks[size_t(bz * g.blocks_side + bx)];
    const int step = 1 << lod;
    build_patch(t, bx * kBlockCells, bz * kBlockCells, kBlockCells / step, step, b.vbo[lod]);
    b.stale[lod] = false;
}

// The tile images: each tile's texture shrunk to a small colour image.
void load_tiles(RenderState& rs, GroundState& g, const Terrain& t) {
    g.tile_pixels.assign(t.tiles.size(), {});
    for (size_t k = 0; k < t.tiles.size(); ++k) {
        std::vector<uint8_t>& out = g.tile_pixels[k];
        out.assign(size_t(kTileImage * kTileImage * 3), 110);
        const std::string& name = t.tiles[k].texture_name;
        const Image* img = name.empty() ? nullptr : texture_image_load(rs.res->textures, name.c_str());
        if (!img || img->width <= 0 || img->height <= 0 || img->channels < 3 || img->bits != 8) continue;
        for (int y = 0; y < kTileImage; ++y)
            for (int x = 0; x < kTileImage; ++x) {
                // A box filter over the texels that fall into this one.
                int sum[3] = {0, 0, 0}, count = 0;
                const int sx0 = x * img->width / kTileImage, sx1 = std::max(sx0 + 1, (x + 1) * img->width / kTileImage);
                const int sy0 = y * img->height / kTileImage, sy1 = std::max(sy0 + 1, (y + 1) * img->height / kTileImage);
                for (int sy = sy0; sy < sy1; ++sy)
                    for (int sx = sx0; sx < sx1; ++sx) {
                        const uint8_t* s = img->pixels + (size_t(sy) * size_t(img->width) + size_t(sx)) * size_t(img->channels);
                        for (int c = 0; c < 3; ++c) sum[c] += s[c];
                        ++count;
                    }
                for (int c = 0; c < 3; ++c) out[size_t(y * kTileImage + x) * 3 + size_t(c)] = uint8_t(sum[c] / count);
            }
    }
}

// The decals' pictures as pixels (a decal whose picture does not load is left out).
void load_decals(RenderState& rs, GroundState& g, const Terrain& t) {
    g.decals.clear();
    for (const TerrainDecal& d : t.decals) {
        const Image* img = d.image.empty() ? nullptr : texture_image_load(rs.res->textures, d.image.c_str());
        if (!img || img->width <= 0 || img->height <= 0 || img->channels < 3 || img->bits != 8) continue;
        if (!(d.size > 0 && d.aspect > 0 && std::isfinite(d.x) && std::isfinite(d.z))) continue;
        GroundDecal gd;
        gd.image = img;
        gd.x = d.x, gd.z = d.z;
        gd.length = d.size * d.aspect, gd.width = d.size;
        gd.sin_angle = std::sin(d.angle), gd.cos_angle = std::cos(d.angle);
        gd.reach = std::sqrt(gd.length * gd.length + gd.width * gd.width) / 2;
        g.decals.push_back(gd);
    }
}

// A grey detail texture from the first tile's texture: its brightness around a mean of
// 128, so that modulating by twice it keeps the ground's colour on average.
unsigned make_detail(RenderState& rs, const Terrain& t) {
    constexpr int n = 128;
    std::vector<uint8_t> lum(size_t(n * n), 128);
    const Image* img = nullptr;
    for (const SurfaceTile& tile : t.tiles)
        if (!img && !tile.texture_name.empty()) img = texture_image_load(rs.res->textures, tile.texture_name.c_str());
    if (img && img->width > 0 && img->height > 0 && img->channels >= 3 && img->bits == 8) {
        double mean = 0;
        std::vector<float> l(size_t(n * n));
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const uint8_t* s = img->pixels + (size_t(y * img->height / n) * size_t(img->width) + size_t(x * img->width / n)) *
                                                     size_t(img->channels);
                l[size_t(y * n + x)] = 0.3f * s[0] + 0.59f * s[1] + 0.11f * s[2];
                mean += l[size_t(y * n + x)];
            }
        mean /= n * n;
        if (mean > 1)
            for (size_t i = 0; i < l.size(); ++i) lum[i] = uint8_t(std::clamp(128.0 + (l[i] - mean) * 1.2, 40.0, 230.0));
    }
    const unsigned tex = texture_make(n, n, 1, lum.data(), true, true);
    // The nearest mip level, as for the ground under it: the second trilinear lookup on
    // every near ground pixel was a sixth of the ground's time on a software GL.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    return tex;
}

void shading_at(const GroundState& g, const Terrain& t, int col, int row, float out[3]) {
    col = terrain_clamp_index(col, t.side), row = terrain_clamp_index(row, t.side);
    const size_t v = size_t(row) * size_t(t.side) + size_t(col);
    const uint8_t* s = (!g.relit.empty() && g.relit[v]) ? &g.shading_override[v * 3] : &t.shading[v * 3];
    for (int c = 0; c < 3; ++c) out[c] = float(s[c]) / 128.0f;
}

// Composes texels [u0, u1) x [v0, v1) of a square texture of `size` texels covering
// `cells` grid cells from grid cell (x0, z0) into `out` (rows of width u1 - u0).
void compose(const GroundState& g, const Terrain& t, int x0, int z0, int cells, int size, int u0, int v0, int u1, int v1,
             std::vector<uint8_t>& out) {
    const int w = u1 - u0;
    out.resize(size_t(w) * size_t(v1 - v0) * 3);
    const float cells_per_texel = float(cells) / float(size);
    const bool shaded = !g.lit_per_pixel && t.shading.size() >= size_t(t.side) * size_t(t.side) * 3;
    // Only the decals that reach into the region.
    std::vector<const GroundDecal*> near;
    const float rx0 = (float(x0) + float(u0) * cells_per_texel) * t.spacing, rx1 = (float(x0) + float(u1) * cells_per_texel) * t.spacing;
    const float rz0 = (float(z0) + float(v0) * cells_per_texel) * t.spacing, rz1 = (float(z0) + float(v1) * cells_per_texel) * t.spacing;
    for (const GroundDecal& dc : g.decals)
        if (dc.x + dc.reach >= rx0 && dc.x - dc.reach <= rx1 && dc.z + dc.reach >= rz0 && dc.z - dc.reach <= rz1)
            near.push_back(&dc);
    for (int vv = v0; vv < v1; ++vv)
        for (int uu = u0; uu < u1; ++uu) {
            const float gx = float(x0) + (float(uu) + 0.5f) * cells_per_texel;
            const float gz = float(z0) + (float(vv) + 0.5f) * cells_per_texel;
            // Tiles blended bilinearly between the centres of the tile cells.
            const float tx = gx / 2 - 0.5f, tz = gz / 2 - 0.5f;
            const int ix = int(std::floor(tx)), iz = int(std::floor(tz));
            const float fx = tx - float(ix), fz = tz - float(iz);
            const float wx = gx * t.spacing / kTileSpread, wz = gz * t.spacing / kTileSpread;
            const int px = int((wx - std::floor(wx)) * kTileImage) & (kTileImage - 1);
            const int pz = int((wz - std::floor(wz)) * kTileImage) & (kTileImage - 1);
            float c[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const int cx = std::clamp(ix + (k & 1), 0, t.tiles_side - 1), cz = std::clamp(iz + (k >> 1), 0, t.tiles_side - 1);
                const float wgt = ((k & 1) ? fx : 1 - fx) * ((k >> 1) ? fz : 1 - fz);
                const size_t tile = t.tilemap[size_t(cz) * size_t(t.tiles_side) + size_t(cx)];
                const uint8_t* s = tile < g.tile_pixels.size() ? &g.tile_pixels[tile][size_t(pz * kTileImage + px) * 3]
                                                               : nullptr;
                for (int ch = 0; ch < 3; ++ch) c[ch] += wgt * (s ? float(s[ch]) : 110.0f);
            }
            // Decals over the tiles, each a rotated picture blended by its alpha.
            for (const GroundDecal* dp : near) {
                const GroundDecal& dc = *dp;
                const float dx = gx * t.spacing - dc.x, dz = gz * t.spacing - dc.z;
                if (std::fabs(dx) > dc.reach || std::fabs(dz) > dc.reach) continue;
                const float u = (dx * dc.cos_angle + dz * dc.sin_angle) / dc.length + 0.5f;
                const float v = (-dx * dc.sin_angle + dz * dc.cos_angle) / dc.width + 0.5f;
                if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) continue;
                const Image* img = dc.image;
                const int ix2 = std::min(int(u * float(img->width)), img->width - 1);
                const int iz2 = std::min(int(v * float(img->height)), img->height - 1);
                const uint8_t* px2 = img->pixels + (size_t(iz2) * size_t(img->width) + size_t(ix2)) * size_t(img->channels);
                const float a = img->channels == 4 ? float(px2[3]) / 255.0f : 1.0f;
                for (int ch = 0; ch < 3; ++ch) c[ch] += (float(px2[ch]) - c[ch]) * a;
            }
            float light[3] = {1, 1, 1};
            if (shaded) {
                const int vx = int(std::floor(gx)), vz = int(std::floor(gz));
                const float ax = gx - float(vx), az = gz - float(vz);
                float s00[3], s10[3], s01[3], s11[3];
                shading_at(g, t, vx, vz, s00), shading_at(g, t, vx + 1, vz, s10);
                shading_at(g, t, vx, vz + 1, s01), shading_at(g, t, vx + 1, vz + 1, s11);
                for (int ch = 0; ch < 3; ++ch)
                    light[ch] = (s00[ch] * (1 - ax) + s10[ch] * ax) * (1 - az) + (s01[ch] * (1 - ax) + s11[ch] * ax) * az;
            }
            uint8_t* o = &out[(size_t(vv - v0) * size_t(w) + size_t(uu - u0)) * 3];
            for (int ch = 0; ch < 3; ++ch) o[ch] = uint8_t(std::clamp(c[ch] * light[ch], 0.0f, 255.0f));
        }
}

// An empty texture of the size, mipmapped as the settings say.
unsigned ground_texture(const RenderState& rs, int size) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const bool mips = rs.options.ground_mipmaps;
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, mips ? GL_TRUE : GL_FALSE);
    // Nearest mip level, filtered within it: on a software GL a trilinear ground costs
    // twice as much for a difference nobody sees at speed.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mips ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, size, size, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    return tex;
}

void compose_block(RenderState& rs, GroundState& g, const Terrain& t, int bx, int bz, int u0, int v0, int u1, int v1) {
    std::vector<uint8_t> px;
    compose(g, t, bx * kBlockCells, bz * kBlockCells, kBlockCells, g.block_size, u0, v0, u1, v1, px);
    unsigned& tex = g.block_textures[size_t(bz * g.blocks_side + bx)];
    if (!tex) tex = ground_texture(rs, g.block_size);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, u0, v0, u1 - u0, v1 - v0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
}

// The whole field in one coarse texture (`size` texels a side): what far chunks and
// blocks not composed yet show.
void compose_field(RenderState& rs, GroundState& g, const Terrain& t, unsigned& tex, int size, int u0, int v0, int u1,
                   int v1) {
    std::vector<uint8_t> px;
    compose(g, t, 0, 0, g.field_cells, size, u0, v0, u1, v1, px);
    if (!tex) tex = ground_texture(rs, size);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, u0, v0, u1 - u0, v1 - v0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
}

// The height range of a chunk, for culling, and how far each coarser level's triangles
// stray from the grid's heights, without building it.
void chunk_bounds(GroundState& g, const Terrain& t, int cx, int cz) {
    constexpr int v = kChunkCells + 1;
    float h[v][v];
    float lo = 1e30f, hi = -1e30f;
    for (int j = 0; j < v; ++j)
        for (int i = 0; i < v; ++i) {
            const float y = terrain_vertex(t, cx * kChunkCells + i, cz * kChunkCells + j);
            h[j][i] = y;
            lo = std::min(lo, y), hi = std::max(hi, y);
        }
    TerrainChunk& c = g.chunks[size_t(cz * g.chunks_side + cx)];
    c.min_y = lo, c.max_y = hi;
    c.error[0] = 0;
    for (int lod = 1; lod < kChunkLods; ++lod) {
        const int s = 1 << lod, n = lod_cells(lod);
        float worst = 0;
        for (int z = 0; z < v; ++z)
            for (int x = 0; x < v; ++x) {
                // The point on the level's triangle over (x, z), split as build_lod_indices splits.
                const int qi = std::min(x / s, n - 1), qj = std::min(z / s, n - 1);
                const float u = float(x - qi * s) / float(s), w = float(z - qj * s) / float(s);
                const float a = h[qj * s][qi * s], b = h[qj * s][(qi + 1) * s];
                const float cc = h[(qj + 1) * s][qi * s], d = h[(qj + 1) * s][(qi + 1) * s];
                const float one = w >= u ? a + u * (d - cc) + w * (cc - a) : a + u * (b - a) + w * (d - b);
                const float other = u + w <= 1 ? a + u * (b - a) + w * (cc - a) : d + (1 - u) * (cc - d) + (1 - w) * (b - d);
                // A chunk of one quad is split as its place in a whole block says: both ways.
                const bool even = ((qi + qj) & 1) == 0;
                if (n == 1 || even) worst = std::max(worst, std::fabs(one - h[z][x]));
                if (n == 1 || !even) worst = std::max(worst, std::fabs(other - h[z][x]));
            }
        c.error[lod] = worst;
    }
}

// A block's height range from its chunks'.
void block_bounds(GroundState& g, int bx, int bz) {
    const int per = kBlockCells / kChunkCells;
    TerrainChunk& b = g.blocks[size_t(bz * g.blocks_side + bx)];
    b.min_y = 1e30f, b.max_y = -1e30f;
    for (float& e : b.error) e = 0;
    for (int j = 0; j < per; ++j)
        for (int i = 0; i < per; ++i) {
            const int cx = bx * per + i, cz = bz * per + j;
            if (cx >= g.chunks_side || cz >= g.chunks_side) continue;
            const TerrainChunk& c = g.chunks[size_t(cz * g.chunks_side + cx)];
            b.min_y = std::min(b.min_y, c.min_y), b.max_y = std::max(b.max_y, c.max_y);
            // Drawn whole, its quads of each step lie as its chunks' do.
            for (int lod = 0; lod < kChunkLods; ++lod) b.error[lod] = std::max(b.error[lod], c.error[lod]);
        }
}

// Whether the terrain program lights the ground: asked for by the terrain method, with
// the programs built, a unit for each of its three textures and room for the normals.
bool lit_per_pixel(const RenderState& rs, const Terrain& t) {
    const RenderOptions& o = rs.options;
    if (!rs.shaders || o.fugly || (o.terrain_method != 3 && o.terrain_method != 4) || rs.caps.texture_units < 3)
        return false;
    return t.side <= rs.caps.max_texture_size && (o.max_texture_size <= 0 || t.side <= o.max_texture_size);
}

// Rows [z0, z1] and columns [x0, x1] of the normal texture from the terrain.
void normals_upload(GroundState& g, const Terrain& t, int x0, int z0, int x1, int z1) {
    const int w = x1 - x0 + 1;
    std::vector<uint8_t> px(size_t(w) * size_t(z1 - z0 + 1) * 3);
    for (int z = z0; z <= z1; ++z)
        for (int x = x0; x <= x1; ++x) terrain_normal_texel(t, x, z, &px[(size_t(z - z0) * size_t(w) + size_t(x - x0)) * 3]);
    glBindTexture(GL_TEXTURE_2D, g.normal_texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0, z0, w, z1 - z0 + 1, GL_RGB, GL_UNSIGNED_BYTE, px.data());
}

void normals_create(GroundState& g, const Terrain& t) {
    glGenTextures(1, &g.normal_texture);
    glBindTexture(GL_TEXTURE_2D, g.normal_texture);
    // Without mipmaps: ruts change a few texels at a time, and a chain would be redone
    // whole for each.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, t.side, t.side, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    normals_upload(g, t, 0, 0, t.side - 1, t.side - 1);
}

void ground_setup(RenderState& rs, GroundState& g, const Terrain& t) {
    ground_free(g);
    g.terrain = &t;
    g.heights_at = t.heights.data();
    g.side = t.side;
    g.change_count = t.change_count;
    g.heights = t.heights;
    g.chunks_side = std::max(1, (t.side - 1 + kChunkCells - 1) / kChunkCells);
    g.chunks.assign(size_t(g.chunks_side * g.chunks_side), TerrainChunk{});
    for (int cz = 0; cz < g.chunks_side; ++cz)
        for (int cx = 0; cx < g.chunks_side; ++cx) chunk_bounds(g, t, cx, cz);
    g.blocks_side = std::max(1, (t.side - 1 + kBlockCells - 1) / kBlockCells);
    g.blocks.assign(size_t(g.blocks_side * g.blocks_side), TerrainChunk{});
    for (int bz = 0; bz < g.blocks_side; ++bz)
        for (int bx = 0; bx < g.blocks_side; ++bx) block_bounds(g, bx, bz);
    int size = 256;
    if (rs.options.ground_texture_size >= 32) size = std::min(rs.options.ground_texture_size, 256);
    size = std::min(size, std::max(rs.caps.max_texture_size, 32));
    if (rs.options.max_texture_size > 0) size = std::min(size, std::max(rs.options.max_texture_size, 32));
    g.block_size = size;
    g.block_textures.assign(size_t(g.blocks_side * g.blocks_side), 0);
    g.relit.clear();
    g.shading_override.clear();
    g.lit_per_pixel = lit_per_pixel(rs, t);
    if (g.lit_per_pixel) normals_create(g, t);
    load_tiles(rs, g, t);
    load_decals(rs, g, t);
    build_lod_indices(g);
    g.field_cells = g.blocks_side * kBlockCells;
    g.field_size = std::min(kFieldTexels, std::max(rs.caps.max_texture_size, 32));
    if (rs.options.max_texture_size > 0) g.field_size = std::min(g.field_size, std::max(rs.options.max_texture_size, 32));
    // A small picture of the field at once; the rest is composed a little every frame.
    compose_field(rs, g, t, g.field_preview, kFieldPreview, 0, 0, kFieldPreview, kFieldPreview);
    g.block_rows.assign(g.block_textures.size(), 0);
    g.detail_texture = rs.options.fugly ? 0 : make_detail(rs, t);
}

// The ground changed under ruts: rebuild what it touched. Every chunk is compared
// before any height is taken over, since neighbours share their edge vertices.
void ground_follow(RenderState& rs, GroundState& g, const Terrain& t) {
    g.change_count = t.change_count;
    const int side = t.side;
    struct Changed {
        int cx, cz, lo_x, lo_z, hi_x, hi_z;
    };
    std::vector<Changed> changed;
    for (int cz = 0; cz < g.chunks_side; ++cz)
        for (int cx = 0; cx < g.chunks_side; ++cx) {
            const int x0 = cx * kChunkCells, z0 = cz * kChunkCells;
            const int x1 = std::min(x0 + kChunkCells, side - 1), z1 = std::min(z0 + kChunkCells, side - 1);
            Changed c{cx, cz, side, side, -1, -1};
            for (int z = z0; z <= z1; ++z) {
                const size_t row = size_t(z) * size_t(side);
                if (!std::memcmp(&g.heights[row + size_t(x0)], &t.heights[row + size_t(x0)], size_t(x1 - x0 + 1) * sizeof(float)))
                    continue;
                for (int x = x0; x <= x1; ++x)
                    if (g.heights[row + size_t(x)] != t.heights[row + size_t(x)]) {
                        c.lo_x = std::min(c.lo_x, x), c.hi_x = std::max(c.hi_x, x);
                        c.lo_z = std::min(c.lo_z, z), c.hi_z = std::max(c.hi_z, z);
                    }
            }
            if (c.hi_x >= 0) changed.push_back(c);
        }
    if (changed.empty()) return;
    if (g.relit.empty()) {
        g.relit.assign(size_t(side) * size_t(side), 0);
        g.shading_override.assign(size_t(side) * size_t(side) * 3, 0);
    }
    for (const Changed& c : changed) {
        for (int z = c.lo_z; z <= c.hi_z; ++z)
            std::memcpy(&g.heights[size_t(z) * size_t(side) + size_t(c.lo_x)], &t.heights[size_t(z) * size_t(side) + size_t(c.lo_x)],
                        size_t(c.hi_x - c.lo_x + 1) * sizeof(float));
        for (bool& s : g.chunks[size_t(c.cz * g.chunks_side + c.cx)].stale) s = true;
        chunk_bounds(g, t, c.cx, c.cz);
        const int bx = c.cx * kChunkCells / kBlockCells, bz = c.cz * kChunkCells / kBlockCells;
        for (bool& s : g.blocks[size_t(bz * g.blocks_side + bx)].stale) s = true;
        block_bounds(g, bx, bz);
    }
    for (const Changed& c : changed) {
        // Relight the changed vertices and their neighbours (whose normals moved).
        const int rx0 = std::max(c.lo_x - 1, 0), rz0 = std::max(c.lo_z - 1, 0);
        const int rx1 = std::min(c.hi_x + 1, side - 1), rz1 = std::min(c.hi_z + 1, side - 1);
        if (g.lit_per_pixel) {
            // The light is worked out as drawn: only the normals change.
            normals_upload(g, t, rx0, rz0, rx1, rz1);
            continue;
        }
        for (int z = rz0; z <= rz1; ++z)
            for (int x = rx0; x <= rx1; ++x) {
                const size_t v = size_t(z) * size_t(side) + size_t(x);
                terrain_shade_vertex(t, x, z, &g.shading_override[v * 3]);
                g.relit[v] = 1;
            }
        // Recompose the texels over the relit vertices: block textures, then the field.
        const float texels_per_cell = float(g.block_size) / float(kBlockCells);
        for (int bz = rz0 / kBlockCells; bz <= std::min(rz1 / kBlockCells, g.blocks_side - 1); ++bz)
            for (int bx = rx0 / kBlockCells; bx <= std::min(rx1 / kBlockCells, g.blocks_side - 1); ++bx) {
                const int u0 = std::clamp(int(float(rx0 - 1 - bx * kBlockCells) * texels_per_cell), 0, g.block_size);
                const int u1 = std::clamp(int(float(rx1 + 1 - bx * kBlockCells) * texels_per_cell) + 1, 0, g.block_size);
                const int v0 = std::clamp(int(float(rz0 - 1 - bz * kBlockCells) * texels_per_cell), 0, g.block_size);
                const int v1 = std::clamp(int(float(rz1 + 1 - bz * kBlockCells) * texels_per_cell) + 1, 0, g.block_size);
                if (u1 > u0 && v1 > v0 && g.block_textures[size_t(bz * g.blocks_side + bx)])
                    compose_block(rs, g, t, bx, bz, u0, v0, u1, v1);
            }
        const float field_per_cell = float(g.field_size) / float(g.field_cells);
        const int fu0 = std::clamp(int(float(rx0 - 1) * field_per_cell), 0, g.field_size);
        const int fu1 = std::clamp(int(float(rx1 + 1) * field_per_cell) + 1, 0, g.field_size);
        const int fv0 = std::clamp(int(float(rz0 - 1) * field_per_cell), 0, g.field_size);
        const int fv1 = std::clamp(int(float(rz1 + 1) * field_per_cell) + 1, 0, g.field_size);
        if (fu1 > fu0 && fv1 > fv0 && g.field_texture) compose_field(rs, g, t, g.field_texture, g.field_size, fu0, fv0, fu1, fv1);
    }
}

}  // namespace

void ground_free(GroundState& g) {
    for (std::vector<TerrainChunk>* list : {&g.chunks, &g.blocks})
        for (TerrainChunk& c : *list)
            for (unsigned& b : c.vbo)
                if (b) glDeleteBuffers(1, &b);
    for (unsigned& b : g.lod_ibo)
        if (b) glDeleteBuffers(1, &b);
    for (unsigned t : g.block_textures)
        if (t) glDeleteTextures(1, &t);
    if (g.detail_texture) glDeleteTextures(1, &g.detail_texture);
    if (g.field_texture) glDeleteTextures(1, &g.field_texture);
    if (g.field_preview) glDeleteTextures(1, &g.field_preview);
    if (g.normal_texture) glDeleteTextures(1, &g.normal_texture);
    g = GroundState{};
}

namespace {

// Composes a few rows of ground texture a frame, so that no frame waits long: first the
// whole field, then the block textures nearest the camera, one at a time.
void compose_some(RenderState& rs, GroundState& g, const Terrain& t, const Camera& cam, bool all) {
    int budget = all ? (1 << 30) : kTexelsPerFrame;
    while (budget > 0 && g.field_rows < g.field_size) {
        const int rows = std::min(g.field_size - g.field_rows, std::max(1, budget / g.field_size));
        compose_field(rs, g, t, g.field_texture, g.field_size, 0, g.field_rows, g.field_size, g.field_rows + rows);
        g.field_rows += rows;
        budget -= rows * g.field_size;
    }
    while (budget > 0) {
        // The block being composed, else the nearest not begun within reach.
        int best = -1;
        double best_d = 1e300;
        const double span = kBlockCells * double(t.spacing);
        for (int b = 0; b < g.blocks_side * g.blocks_side; ++b) {
            const int done = g.block_rows[size_t(b)];
            if (done >= g.block_size) continue;
            const double cx = (b % g.blocks_side + 0.5) * span, cz = (b / g.blocks_side + 0.5) * span;
            const double d = done > 0 ? -1 : std::hypot(cx - cam.position[0], cz - cam.position[2]);
            if (d < best_d) best_d = d, best = b;
        }
        // Blocks beyond the reach of the block textures wait until the camera comes.
        if (best < 0 || best_d > kFinestDistance * double(1 << kBlockLods) + span) return;
        int& done = g.block_rows[size_t(best)];
        const int rows = std::min(g.block_size - done, std::max(1, budget / g.block_size));
        compose_block(rs, g, t, best % g.blocks_side, best / g.blocks_side, 0, done, g.block_size, done + rows);
        done += rows;
        budget -= rows * g.block_size;
    }
}

// The terrain program made current with this frame's light, eye and textures: the
// normal texture on unit 1, the detail texture on unit 2. Returns where its detail
// switch is.
GLint terrain_program_begin(RenderState& rs, const GroundState& g, const Terrain& t, const Camera& cam) {
    shader_use(rs, prog_terrain);
    const GLuint prog = rs.programs.program[prog_terrain];
    const TerrainLighting& l = t.lighting;
    glUniform3f(glGetUniformLocation(prog, "sun_dir"), l.sun.x, l.sun.y, l.sun.z);
    glUniform3f(glGetUniformLocation(prog, "sun_colour"), l.sun_color.x, l.sun_color.y, l.sun_color.z);
    glUniform3f(glGetUniformLocation(prog, "ambient_colour"), l.ambient.x, l.ambient.y, l.ambient.z);
    glUniform3f(glGetUniformLocation(prog, "eye"), float(cam.position[0]), float(cam.position[1]), float(cam.position[2]));
    // Dry dirt: a broad, faint sheen where the sun glances off.
    glUniform2f(glGetUniformLocation(prog, "shine"), 0.06f, 12.0f);
    const float scale = 1.0f / (t.spacing * float(t.side));
    glUniform4f(glGetUniformLocation(prog, "nmap_place"), scale, scale, 0.5f / float(t.side), 0.5f / float(t.side));
    glUniform1f(glGetUniformLocation(prog, "detail_scale"), 1.0f / kDetailRepeat);
    glUniform1f(glGetUniformLocation(prog, "detail_step"), 1.0f / 128.0f);
    const GLint loc_detail_on = glGetUniformLocation(prog, "detail_on");
    glUniform1f(loc_detail_on, 0.0f);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, g.normal_texture);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, g.detail_texture ? g.detail_texture : rs.white_texture);
    glActiveTexture(GL_TEXTURE0);
    return loc_detail_on;
}

void terrain_program_end(RenderState& rs) {
    for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE1}) {
        glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    shader_use(rs, prog_none);
}

void set_plane(float scale, int bx, int bz) {
    const float ps[4] = {scale, 0, 0, -float(bx)}, pt[4] = {0, 0, scale, -float(bz)};
    glTexGenfv(GL_S, GL_OBJECT_PLANE, ps);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, pt);
}

}  // namespace

void ground_prepare(RenderState& rs, const Terrain& t) {
    GroundState& g = rs.ground;
    if (t.side < 2 || t.heights.size() < size_t(t.side) * size_t(t.side) || t.tilemap.empty()) return;
    if (g.terrain != &t || g.heights_at != t.heights.data() || g.side != t.side) ground_setup(rs, g, t);
}

void ground_draw(RenderState& rs, const Terrain& t, const Camera& cam, int view_height, bool compose_all) {
    GroundState& g = rs.ground;
    if (t.side < 2 || t.heights.size() < size_t(t.side) * size_t(t.side) || t.tilemap.empty()) return;
    ground_prepare(rs, t);
    if (g.change_count != t.change_count) ground_follow(rs, g, t);
    compose_some(rs, g, t, cam, compose_all);

    // What is seen, nearest first, so that the GL can skip what nearer ground hides.
    std::vector<ChunkDraw>& list = g.draw_list;
    list.clear();
    const unsigned field = g.field_rows >= g.field_size ? g.field_texture : g.field_preview;
    // The distance from the camera to a box, and the chunk detail for it.
    auto distance = [&](double x0, double z0, double span, float top) {
        const double dx = std::max({x0 - cam.position[0], cam.position[0] - (x0 + span), 0.0});
        const double dz = std::max({z0 - cam.position[2], cam.position[2] - (z0 + span), 0.0});
        const double dy = std::max(cam.position[1] - top, 0.0);
        return std::sqrt(dx * dx + dz * dz + dy * dy);
    };
    auto lod_at = [](double d) {
        int lod = 0;
        while (lod < kChunkLods - 1 && d > kFinestDistance * double(1 << lod)) ++lod;
        return lod;
    };
    // Pixels a foot spans at a distance of one foot.
    const double pixels_per_foot = double(std::max(view_height, 1)) / (2 * std::max(cam.half_y, 1e-6));
    // The coarsest level from `lod` on whose surface strays by no more than the bound.
    auto coarsest = [&](const TerrainChunk& c, int lod, double d) {
        while (lod + 1 < kChunkLods && c.error[lod + 1] * pixels_per_foot <= kErrorPixels * std::max(d, cam.near_plane)) ++lod;
        return lod;
    };
    const int per = kBlockCells / kChunkCells;
    for (int bz = 0; bz < g.blocks_side; ++bz)
        for (int bx = 0; bx < g.blocks_side; ++bx) {
            const TerrainChunk& b = g.blocks[size_t(bz * g.blocks_side + bx)];
            const double span = kBlockCells * double(t.spacing);
            const double bcentre[3] = {bx * span + span / 2, (b.min_y + b.max_y) / 2.0, bz * span + span / 2};
            if (!camera_sees(cam, bcentre, span * 0.7072 + (b.max_y - b.min_y) / 2.0 + 2)) continue;
            const double bd = distance(bx * span, bz * span, span, b.max_y);
            if (lod_at(bd) >= kBlockLods) {
                list.push_back(ChunkDraw{bd, -1 - (bz * g.blocks_side + bx), coarsest(b, lod_at(bd), bd), false, field, -1, -1});
                continue;
            }
            const size_t bi = size_t(bz * g.blocks_side + bx);
            const bool block_ready = g.block_rows[bi] >= g.block_size;
            for (int j = 0; j < per; ++j)
                for (int i = 0; i < per; ++i) {
                    const int cx = bx * per + i, cz = bz * per + j;
                    if (cx >= g.chunks_side || cz >= g.chunks_side) continue;
                    const TerrainChunk& c = g.chunks[size_t(cz * g.chunks_side + cx)];
                    const double half = kChunkCells * t.spacing / 2;
                    const double centre[3] = {(cx * kChunkCells) * t.spacing + half, (c.min_y + c.max_y) / 2.0,
                                              (cz * kChunkCells) * t.spacing + half};
                    if (!camera_sees(cam, centre, half * 1.4143 + (c.max_y - c.min_y) / 2.0 + 2)) continue;
                    const double d = distance(centre[0] - half, centre[2] - half, 2 * half, c.max_y);
                    const int lod = lod_at(d);
                    // The texture and the detail follow the distance; the triangles may be
                    // coarser where that moves nothing on the screen by more than the bound.
                    ChunkDraw e{d, cz * g.chunks_side + cx, coarsest(c, lod, d), lod == 0, field, -1, -1};
                    if (lod < kBlockLods && block_ready) e.texture = g.block_textures[bi], e.bx = bx, e.bz = bz;
                    list.push_back(e);
                }
        }
    std::sort(list.begin(), list.end(), [](const ChunkDraw& a, const ChunkDraw& b) { return a.distance < b.distance; });

    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    const bool have_detail = g.detail_texture && rs.caps.has_multitexture;
    bool detail_on = false;
    GLint loc_detail_on = -1;
    if (g.lit_per_pixel) loc_detail_on = terrain_program_begin(rs, g, t, cam);
    auto detail = [&](bool on) {
        if (on == detail_on || !have_detail) return;
        detail_on = on;
        if (g.lit_per_pixel) {
            glUniform1f(loc_detail_on, on ? 1.0f : 0.0f);
            return;
        }
        glActiveTexture(GL_TEXTURE1);
        if (on) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, g.detail_texture);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PREVIOUS);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE);
            glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 2.0f);
            const float ds[4] = {1.0f / kDetailRepeat, 0, 0, 0}, dt[4] = {0, 0, 1.0f / kDetailRepeat, 0};
            glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
            glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
            glTexGenfv(GL_S, GL_OBJECT_PLANE, ds);
            glTexGenfv(GL_T, GL_OBJECT_PLANE, dt);
            glEnable(GL_TEXTURE_GEN_S);
            glEnable(GL_TEXTURE_GEN_T);
        } else {
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
            glDisable(GL_TEXTURE_2D);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
            glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
        }
        glActiveTexture(GL_TEXTURE0);
    };
    const float block_scale = 1.0f / (float(kBlockCells) * t.spacing);
    const float field_scale = 1.0f / (float(g.field_cells) * t.spacing);
    unsigned bound = 0;
    int plane_bx = -2, plane_bz = -2;
    for (const ChunkDraw& e : list) {
        // A negative index is a whole far block.
        const bool whole = e.chunk < 0;
        const int index = whole ? -1 - e.chunk : e.chunk;
        TerrainChunk& c = whole ? g.blocks[size_t(index)] : g.chunks[size_t(index)];
        if (c.stale[e.lod]) {
            if (whole) build_block(g, t, index % g.blocks_side, index / g.blocks_side, e.lod);
            else build_chunk(g, t, index % g.chunks_side, index / g.chunks_side, e.lod);
        }
        const int ibo = whole ? e.lod - kBlockShift : e.lod;
        detail(e.detail);
        if (e.texture != bound) {
            glBindTexture(GL_TEXTURE_2D, e.texture);
            bound = e.texture;
            ++rs.stats.texture_changes;
        }
        if (e.bx != plane_bx || e.bz != plane_bz) {
            if (e.bx < 0) set_plane(field_scale, 0, 0);
            else set_plane(block_scale, e.bx, e.bz);
            plane_bx = e.bx, plane_bz = e.bz;
        }
        glBindBuffer(GL_ARRAY_BUFFER, c.vbo[e.lod]);
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.lod_ibo[ibo]);
        glDrawElements(GL_TRIANGLES, g.lod_index_count[ibo], GL_UNSIGNED_SHORT, nullptr);
        ++rs.stats.terrain_chunks;
        rs.stats.terrain_triangles += g.lod_index_count[ibo] / 3;
    }
    detail(false);
    if (g.lit_per_pixel) terrain_program_end(rs);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

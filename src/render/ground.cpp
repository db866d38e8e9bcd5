// The ground: block textures composed on the CPU from the surface tiles and the
// terrain's shading (one per 64 x 64 tilemap cells), modulated near the camera by a
// detail texture; the grid drawn in square chunks whose level of detail halves with
// each doubling of distance, with skirts hanging from their edges so that neighbours of
// different detail leave no cracks. Ruts are found by comparing the heights with those
// the chunks were built from; their chunks are rebuilt, their vertices relit and their
// block textures recomposed where they changed.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "render/gl_state.h"

namespace {

constexpr int kTileImage = 32;      // texels a side of a tile's composing image
constexpr float kTileSpread = 16;   // feet one tile image spans on the ground
constexpr float kDetailRepeat = 4;  // feet one detail texture spans
constexpr double kFinestDistance = 48;  // feet within which chunks are drawn at full detail

int lod_cells(int lod) { return kChunkCells >> lod; }
int lod_vertices(int lod) {
    const int n = lod_cells(lod) + 1;
    return n * n + 4 * n;  // grid, then the four skirts
}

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
                idx.insert(idx.end(), {p, ps, q, q, ps, qs});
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

void build_chunk(GroundState& g, const Terrain& t, int cx, int cz, int lod) {
    TerrainChunk& c = g.chunks[size_t(cz * g.chunks_side + cx)];
    const int n = lod_cells(lod), v = n + 1, step = 1 << lod;
    const int x0 = cx * kChunkCells, z0 = cz * kChunkCells;
    std::vector<float> p(size_t(lod_vertices(lod)) * 3);
    float lo = 1e30f, hi = -1e30f;
    for (int j = 0; j < v; ++j)
        for (int i = 0; i < v; ++i) {
            const float y = terrain_vertex(t, x0 + i * step, z0 + j * step);
            float* q = &p[size_t(j * v + i) * 3];
            q[0] = float(x0 + i * step) * t.spacing;
            q[1] = y;
            q[2] = float(z0 + j * step) * t.spacing;
            lo = std::min(lo, y), hi = std::max(hi, y);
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
    if (lod == 0) c.min_y = lo, c.max_y = hi;
    if (!c.vbo[lod]) glGenBuffers(1, &c.vbo[lod]);
    glBindBuffer(GL_ARRAY_BUFFER, c.vbo[lod]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(p.size() * sizeof(float)), p.data(), GL_STATIC_DRAW);
    c.stale[lod] = false;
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
    return texture_make(n, n, 1, lum.data(), true, true);
}

void shading_at(const GroundState& g, const Terrain& t, int col, int row, float out[3]) {
    col = terrain_clamp_index(col, t.side), row = terrain_clamp_index(row, t.side);
    const size_t v = size_t(row) * size_t(t.side) + size_t(col);
    const uint8_t* s = (!g.relit.empty() && g.relit[v]) ? &g.shading_override[v * 3] : &t.shading[v * 3];
    for (int c = 0; c < 3; ++c) out[c] = float(s[c]) / 128.0f;
}

// Composes texels [u0, u1) x [v0, v1) of block (bx, bz) into `out` (rows of width u1 - u0).
void compose(const GroundState& g, const Terrain& t, int bx, int bz, int u0, int v0, int u1, int v1,
             std::vector<uint8_t>& out) {
    const int size = g.block_size, w = u1 - u0;
    out.resize(size_t(w) * size_t(v1 - v0) * 3);
    const float cells_per_texel = float(kBlockCells) / float(size);
    const bool shaded = t.shading.size() >= size_t(t.side) * size_t(t.side) * 3;
    for (int vv = v0; vv < v1; ++vv)
        for (int uu = u0; uu < u1; ++uu) {
            const float gx = float(bx * kBlockCells) + (float(uu) + 0.5f) * cells_per_texel;
            const float gz = float(bz * kBlockCells) + (float(vv) + 0.5f) * cells_per_texel;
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

void compose_block(RenderState& rs, GroundState& g, const Terrain& t, int bx, int bz, int u0, int v0, int u1, int v1) {
    std::vector<uint8_t> px;
    compose(g, t, bx, bz, u0, v0, u1, v1, px);
    unsigned& tex = g.block_textures[size_t(bz * g.blocks_side + bx)];
    if (!tex) {
        tex = texture_make(g.block_size, g.block_size, 3, nullptr, false, false);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, rs.options.ground_mipmaps ? GL_TRUE : GL_FALSE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, rs.options.ground_mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, g.block_size, g.block_size, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, u0, v0, u1 - u0, v1 - v0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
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
    g.blocks_side = std::max(1, (t.side - 1 + kBlockCells - 1) / kBlockCells);
    int size = 256;
    if (rs.options.ground_texture_size >= 32) size = std::min(rs.options.ground_texture_size, 256);
    size = std::min(size, std::max(rs.caps.max_texture_size, 32));
    if (rs.options.max_texture_size > 0) size = std::min(size, std::max(rs.options.max_texture_size, 32));
    g.block_size = size;
    g.block_textures.assign(size_t(g.blocks_side * g.blocks_side), 0);
    g.relit.clear();
    g.shading_override.clear();
    load_tiles(rs, g, t);
    build_lod_indices(g);
    for (int bz = 0; bz < g.blocks_side; ++bz)
        for (int bx = 0; bx < g.blocks_side; ++bx) compose_block(rs, g, t, bx, bz, 0, 0, size, size);
    g.detail_texture = rs.options.fugly ? 0 : make_detail(rs, t);
}

// The ground changed under ruts: rebuild what it touched.
void ground_follow(RenderState& rs, GroundState& g, const Terrain& t) {
    g.change_count = t.change_count;
    const int side = t.side;
    for (int cz = 0; cz < g.chunks_side; ++cz)
        for (int cx = 0; cx < g.chunks_side; ++cx) {
            const int x0 = cx * kChunkCells, z0 = cz * kChunkCells;
            const int x1 = std::min(x0 + kChunkCells, side - 1), z1 = std::min(z0 + kChunkCells, side - 1);
            int lo_x = side, lo_z = side, hi_x = -1, hi_z = -1;
            for (int z = z0; z <= z1; ++z) {
                const size_t row = size_t(z) * size_t(side);
                if (!std::memcmp(&g.heights[row + size_t(x0)], &t.heights[row + size_t(x0)], size_t(x1 - x0 + 1) * sizeof(float)))
                    continue;
                for (int x = x0; x <= x1; ++x)
                    if (g.heights[row + size_t(x)] != t.heights[row + size_t(x)]) {
                        lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x);
                        lo_z = std::min(lo_z, z), hi_z = std::max(hi_z, z);
                    }
            }
            if (hi_x < 0) continue;
            TerrainChunk& c = g.chunks[size_t(cz * g.chunks_side + cx)];
            for (bool& s : c.stale) s = true;
            for (int z = lo_z; z <= hi_z; ++z)
                std::memcpy(&g.heights[size_t(z) * size_t(side) + size_t(lo_x)], &t.heights[size_t(z) * size_t(side) + size_t(lo_x)],
                            size_t(hi_x - lo_x + 1) * sizeof(float));
            // Relight the changed vertices and their neighbours (whose normals moved).
            if (g.relit.empty()) {
                g.relit.assign(size_t(side) * size_t(side), 0);
                g.shading_override.assign(size_t(side) * size_t(side) * 3, 0);
            }
            const int rx0 = std::max(lo_x - 1, 0), rz0 = std::max(lo_z - 1, 0);
            const int rx1 = std::min(hi_x + 1, side - 1), rz1 = std::min(hi_z + 1, side - 1);
            for (int z = rz0; z <= rz1; ++z)
                for (int x = rx0; x <= rx1; ++x) {
                    const size_t v = size_t(z) * size_t(side) + size_t(x);
                    terrain_shade_vertex(t, x, z, &g.shading_override[v * 3]);
                    g.relit[v] = 1;
                }
            // Recompose the texels over the relit vertices, block by block.
            const float texels_per_cell = float(g.block_size) / float(kBlockCells);
            for (int bz = rz0 / kBlockCells; bz <= std::min(rz1 / kBlockCells, g.blocks_side - 1); ++bz)
                for (int bx = rx0 / kBlockCells; bx <= std::min(rx1 / kBlockCells, g.blocks_side - 1); ++bx) {
                    const int u0 = std::clamp(int(float(rx0 - 1 - bx * kBlockCells) * texels_per_cell), 0, g.block_size);
                    const int u1 = std::clamp(int(float(rx1 + 1 - bx * kBlockCells) * texels_per_cell) + 1, 0, g.block_size);
                    const int v0 = std::clamp(int(float(rz0 - 1 - bz * kBlockCells) * texels_per_cell), 0, g.block_size);
                    const int v1 = std::clamp(int(float(rz1 + 1 - bz * kBlockCells) * texels_per_cell) + 1, 0, g.block_size);
                    if (u1 > u0 && v1 > v0) compose_block(rs, g, t, bx, bz, u0, v0, u1, v1);
                }
        }
}

}  // namespace

void ground_free(GroundState& g) {
    for (TerrainChunk& c : g.chunks)
        for (unsigned& b : c.vbo)
            if (b) glDeleteBuffers(1, &b);
    for (unsigned& b : g.lod_ibo)
        if (b) glDeleteBuffers(1, &b);
    for (unsigned t : g.block_textures)
        if (t) glDeleteTextures(1, &t);
    if (g.detail_texture) glDeleteTextures(1, &g.detail_texture);
    g = GroundState{};
}

void ground_draw(RenderState& rs, const Terrain& t, const Camera& cam) {
    GroundState& g = rs.ground;
    if (t.side < 2 || t.heights.size() < size_t(t.side) * size_t(t.side) || t.tilemap.empty()) return;
    if (g.terrain != &t || g.heights_at != t.heights.data() || g.side != t.side) ground_setup(rs, g, t);
    if (g.change_count != t.change_count) ground_follow(rs, g, t);

    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    const float scale = 1.0f / (float(kBlockCells) * t.spacing);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    const bool detail = g.detail_texture && rs.caps.has_multitexture;
    if (detail) {
        glActiveTexture(GL_TEXTURE1);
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
        glActiveTexture(GL_TEXTURE0);
    }
    const int chunks_per_block = kBlockCells / kChunkCells;
    for (int bz = 0; bz < g.blocks_side; ++bz)
        for (int bx = 0; bx < g.blocks_side; ++bx) {
            bool bound = false;
            for (int j = 0; j < chunks_per_block; ++j)
                for (int i = 0; i < chunks_per_block; ++i) {
                    const int cx = bx * chunks_per_block + i, cz = bz * chunks_per_block + j;
                    if (cx >= g.chunks_side || cz >= g.chunks_side) continue;
                    TerrainChunk& c = g.chunks[size_t(cz * g.chunks_side + cx)];
                    if (c.stale[0]) build_chunk(g, t, cx, cz, 0);
                    const double half = kChunkCells * t.spacing / 2;
                    const double centre[3] = {(cx * kChunkCells) * t.spacing + half, (c.min_y + c.max_y) / 2.0,
                                              (cz * kChunkCells) * t.spacing + half};
                    const double radius = half * 1.4143 + (c.max_y - c.min_y) / 2.0 + 2;
                    if (!camera_sees(cam, centre, radius)) continue;
                    const double dx = std::max(std::fabs(cam.position[0] - centre[0]) - half, 0.0);
                    const double dz = std::max(std::fabs(cam.position[2] - centre[2]) - half, 0.0);
                    const double dy = std::max(cam.position[1] - c.max_y, 0.0);
                    const double d = std::sqrt(dx * dx + dz * dz + dy * dy);
                    int lod = 0;
                    while (lod < kChunkLods - 1 && d > kFinestDistance * double(1 << lod)) ++lod;
                    if (c.stale[lod]) build_chunk(g, t, cx, cz, lod);
                    if (!bound) {
                        glBindTexture(GL_TEXTURE_2D, g.block_textures[size_t(bz * g.blocks_side + bx)]);
                        const float ps[4] = {scale, 0, 0, -float(bx)}, pt[4] = {0, 0, scale, -float(bz)};
                        glTexGenfv(GL_S, GL_OBJECT_PLANE, ps);
                        glTexGenfv(GL_T, GL_OBJECT_PLANE, pt);
                        bound = true;
                        ++rs.stats.texture_changes;
                    }
                    glBindBuffer(GL_ARRAY_BUFFER, c.vbo[lod]);
                    glVertexPointer(3, GL_FLOAT, 0, nullptr);
                    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.lod_ibo[lod]);
                    glDrawElements(GL_TRIANGLES, g.lod_index_count[lod], GL_UNSIGNED_SHORT, nullptr);
                    ++rs.stats.terrain_chunks;
                    rs.stats.terrain_triangles += g.lod_index_count[lod] / 3;
                }
        }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (detail) {
        glActiveTexture(GL_TEXTURE1);
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glDisable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glActiveTexture(GL_TEXTURE0);
    }
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_CULL_FACE);
}

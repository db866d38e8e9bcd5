// Height, normal and tile queries, and the single height write path.
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "track/track.h"

namespace {

// A terrain of the given level with pseudo-random heights in [0, 10).
Terrain random_terrain(int level, float spacing, uint32_t seed) {
    Terrain t;
    EXPECT_TRUE(terrain_create_flat(t, level, spacing, 0.0f));
    std::mt19937 rng(seed);
    for (float& h : t.heights) h = static_cast<float>(rng() % 10000) / 1000.0f;
    return t;
}

TEST(TerrainQueries, DimensionsFollowTheLevel) {
    Terrain t;
    ASSERT_TRUE(terrain_create_flat(t, 9, 2.0f, 5.0f));
    EXPECT_EQ(t.side, 1025);
    EXPECT_EQ(t.tiles_side, 512);
    EXPECT_EQ(t.tilemap.size(), 512u * 512u);
    EXPECT_FLOAT_EQ(t.size, 2048.0f);
    EXPECT_FLOAT_EQ(t.tile_size, 4.0f);
    EXPECT_FALSE(terrain_create_flat(t, kTerrainMaxLevel + 1, 1.0f, 0.0f));
    EXPECT_FALSE(terrain_create_flat(t, 2, 0.0f, 0.0f));
}

TEST(TerrainQueries, FlatGround) {
    Terrain t;
    ASSERT_TRUE(terrain_create_flat(t, 3, 2.0f, 7.5f));
    for (float x : {0.0f, 0.3f, 5.5f, 15.99f, 16.0f, -4.0f, 100.0f})
        for (float z : {0.0f, 1.7f, 9.25f, 16.0f, -1.0f})
            EXPECT_EQ(terrain_height(t, x, z), 7.5f) << x << "," << z;
    Vec3f n = terrain_vertex_normal(t, 4, 4);
    EXPECT_FLOAT_EQ(n.x, 0.0f);
    EXPECT_FLOAT_EQ(n.y, 1.0f);
    EXPECT_FLOAT_EQ(n.z, 0.0f);
    n = terrain_vertex_normal(t, 0, 0);  // corner: clamped neighbours are level too
    EXPECT_FLOAT_EQ(n.y, 1.0f);
    for (float x : {0.5f, 1.5f, 2.5f, 3.9f}) {
        Vec3f f = terrain_face_normal(t, x, 1.2f);
        EXPECT_FLOAT_EQ(f.x, 0.0f);
        EXPECT_FLOAT_EQ(f.y, 4.0f);  // spacing squared
        EXPECT_FLOAT_EQ(f.z, 0.0f);
    }
}

// Cell corners 0, 0, 0 and 1 (the 1 at column i+1, row j+1): the diagonal changes with
// the parity of i + j, so the same fractions give different heights.
TEST(TerrainQueries, AlternatingDiagonals) {
    Terrain t;
    ASSERT_TRUE(terrain_create_flat(t, 2, 1.0f, 0.0f));
    t.heights[1 * t.side + 1] = 1.0f;  // vertex (1, 1)
    struct Case {
        float x, z, want;
    } cases[] = {
        // cell (0, 0), even: diagonal (0,0)-(1,1); the peak is on it
        {0.5f, 0.5f, 0.5f},
        {0.75f, 0.25f, 0.25f},  // lower triangle: fz
        {0.25f, 0.75f, 0.25f},  // upper triangle: fx
        // cell (1, 0), odd: the peak (1,1) is its corner (i, j+1); diagonal (2,0)-(1,1)
        {1.5f, 0.5f, 0.5f},
        {1.25f, 0.25f, 0.25f},  // fx + fz <= 1: H(i,j+1) weight fz
        {1.75f, 0.75f, 0.25f},  // upper: (1-fx) weight on H(i,j+1)
        // cell (0, 1), odd: the peak is corner (i+1, j)
        {0.25f, 1.25f, 0.25f},
        {0.5f, 1.5f, 0.5f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(terrain_height(t, c.x, c.z), c.want) << c.x << "," << c.z;
    // The same corners (0, 0, 0 and 1 at (i+1, j+1)) in an odd cell: the diagonal no
    // longer reaches the 1, so a point the even cell lifts stays at 0.
    Terrain odd;
    ASSERT_TRUE(terrain_create_flat(odd, 2, 1.0f, 0.0f));
    odd.heights[1 * odd.side + 2] = 1.0f;  // vertex (2, 1): corner (i+1, j+1) of cell (1, 0)
    EXPECT_FLOAT_EQ(terrain_height(t, 0.25f, 0.5f), 0.25f);
    EXPECT_FLOAT_EQ(terrain_height(odd, 1.25f, 0.5f), 0.0f);
}

// The triangle rule written out case by case, as the reference for the table-driven
// query: every result must match it bit for bit.
float reference_height(const Terrain& t, float x, float z) {
    float gx = x / t.spacing, gz = z / t.spacing;
    float fi = std::floor(gx), fj = std::floor(gz);
    int i = static_cast<int>(fi), j = static_cast<int>(fj);
    float fx = gx - fi, fz = gz - fj;
    auto H = [&](int c, int r) { return terrain_vertex(t, c, r); };
    if (((i + j) & 1) == 0) {
        if (fz <= fx) return H(i + 1, j) + (1 - fx) * (H(i, j) - H(i + 1, j)) + fz * (H(i + 1, j + 1) - H(i + 1, j));
        return H(i, j + 1) + fx * (H(i + 1, j + 1) - H(i, j + 1)) + (1 - fz) * (H(i, j) - H(i, j + 1));
    }
    if (fx + fz <= 1) return H(i, j) + fx * (H(i + 1, j) - H(i, j)) + fz * (H(i, j + 1) - H(i, j));
    return H(i + 1, j + 1) + (1 - fx) * (H(i, j + 1) - H(i + 1, j + 1)) + (1 - fz) * (H(i + 1, j) - H(i + 1, j + 1));
}

TEST(TerrainQueries, MatchesTheTriangleRuleBitForBit) {
    for (float spacing : {1.0f, 2.0f, 1.5f, 0.3f}) {
        Terrain t = random_terrain(4, spacing, 42);
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> pos(-0.1f * t.size, 1.1f * t.size);
        for (int k = 0; k < 20000; ++k) {
            float x = pos(rng), z = pos(rng);
            if (k % 4 == 0) x = std::floor(x / spacing) * spacing;  // on grid lines too
            if (k % 5 == 0) z = std::floor(z / spacing) * spacing;
            ASSERT_EQ(terrain_height(t, x, z), reference_height(t, x, z)) << spacing << " " << x << "," << z;
        }
    }
}

TEST(TerrainQueries, OutsideTheFieldExtendsTheBorder) {
    Terrain t = random_terrain(2, 2.0f, 7);
    const int last = t.side - 1;
    for (float z : {0.0f, 3.0f, 7.5f, 16.0f}) {
        float edge = terrain_height(t, t.size, z);
        EXPECT_EQ(terrain_height(t, t.size + 50.0f, z), edge);
        EXPECT_EQ(terrain_height(t, 1e30f, z), edge);
        EXPECT_EQ(terrain_height(t, -3.0f, z), terrain_height(t, 0.0f, z));
        EXPECT_EQ(terrain_height(t, -INFINITY, z), terrain_height(t, 0.0f, z));
    }
    EXPECT_EQ(terrain_height(t, t.size, t.size), t.heights[static_cast<size_t>(last) * t.side + last]);
    EXPECT_TRUE(std::isfinite(terrain_height(t, NAN, NAN)));
    EXPECT_TRUE(std::isfinite(terrain_face_normal(t, NAN, 1e38f).y));
}

// The surface is one continuous sheet, and the face normal is the normal of the very
// triangle the height comes from.
TEST(TerrainQueries, HeightIsContinuousAndMatchesTheFaceNormal) {
    Terrain t = random_terrain(4, 1.5f, 99);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> pos(0.0f, t.size);
    for (int k = 0; k < 2000; ++k) {
        float x = pos(rng), z = pos(rng);
        float h = terrain_height(t, x, z);
        Vec3f n = terrain_face_normal(t, x, z);
        ASSERT_GT(n.y, 0.0f);
        EXPECT_NEAR(n.y, t.spacing * t.spacing, 1e-4f);
        // A step small enough to stay inside the triangle most of the time.
        const float e = 1e-3f;
        float hx = terrain_height(t, x + e, z), hz = terrain_height(t, x, z + e);
        if (terrain_face_normal(t, x + e, z).x == n.x && terrain_face_normal(t, x + e, z).z == n.z) {
            EXPECT_NEAR((hx - h) / e, -n.x / n.y, 2e-2f);
        }
        if (terrain_face_normal(t, x, z + e).x == n.x && terrain_face_normal(t, x, z + e).z == n.z) {
            EXPECT_NEAR((hz - h) / e, -n.z / n.y, 2e-2f);
        }
    }
    // Across every cell edge and diagonal the two sides agree.
    for (int i = 1; i < t.side - 1; i += 3) {
        for (int j = 0; j < t.side - 1; j += 2) {
            float x = static_cast<float>(i) * t.spacing, z = (static_cast<float>(j) + 0.37f) * t.spacing;
            EXPECT_NEAR(terrain_height(t, x - 1e-4f, z), terrain_height(t, x + 1e-4f, z), 1e-2f);
        }
    }
}

TEST(TerrainQueries, VertexNormalTiltsAwayFromASlope) {
    Terrain t;
    ASSERT_TRUE(terrain_create_flat(t, 3, 1.0f, 0.0f));
    for (int r = 0; r < t.side; ++r)
        for (int c = 0; c < t.side; ++c) t.heights[static_cast<size_t>(r) * t.side + c] = 0.5f * static_cast<float>(c);
    Vec3f n = terrain_vertex_normal(t, 5, 5);
    // A plane rising along x by 0.5 per foot has the normal (-0.5, 1, 0) normalised.
    EXPECT_NEAR(n.x, -0.5f / std::sqrt(1.25f), 1e-5f);
    EXPECT_NEAR(n.y, 1.0f / std::sqrt(1.25f), 1e-5f);
    EXPECT_NEAR(n.z, 0.0f, 1e-6f);
}

TEST(TerrainQueries, ShapedFieldForTests) {
    // A ramp rising 1 foot in 4 along x, as a physics test would ride up it.
    auto ramp = [](void*, float x, float) { return 0.25f * x; };
    SurfaceTile grippy;
    grippy.friction_value[0] = 1.3f;
    Terrain t;
    ASSERT_TRUE(terrain_create_shaped(t, 4, 2.0f, ramp, nullptr, &grippy));
    EXPECT_FLOAT_EQ(terrain_height(t, 10.3f, 7.0f), 2.575f);
    EXPECT_FLOAT_EQ(t.min_height, 0.0f);
    EXPECT_FLOAT_EQ(t.max_height, 16.0f);
    Vec3f n = terrain_face_normal(t, 10.3f, 7.0f);
    EXPECT_FLOAT_EQ(n.x / n.y, -0.25f);
    EXPECT_FLOAT_EQ(surface_friction(terrain_tile(t, 3, 3), 2.0f), 1.3f);
    // Lit from its slope: the default sun is up and towards +x, which the ramp faces
    // less than flat ground does.
    Terrain flat;
    ASSERT_TRUE(terrain_create_flat(flat, 4, 2.0f, 0.0f));
    EXPECT_NE(t.shading[(8 * t.side + 8) * 3], flat.shading[(8 * t.side + 8) * 3]);
    EXPECT_FALSE(terrain_vertex_dirty(t, 8, 8));
}

TEST(TerrainQueries, TileAtClampsToTheTilemap) {
    Terrain t;
    ASSERT_TRUE(terrain_create_flat(t, 2, 1.0f, 0.0f));  // 4 x 4 cells of 2 feet
    for (int i = 0; i < 16; ++i) t.tilemap[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    EXPECT_EQ(terrain_tile_at(t, 0.0f, 0.0f), 0);
    EXPECT_EQ(terrain_tile_at(t, 2.5f, 0.0f), 1);
    EXPECT_EQ(terrain_tile_at(t, 1.9f, 4.1f), 8);
    EXPECT_EQ(terrain_tile_at(t, 100.0f, 100.0f), 15);
    EXPECT_EQ(terrain_tile_at(t, -5.0f, 7.9f), 12);
    EXPECT_EQ(terrain_tile_at(t, NAN, 1e30f), 12);
}

TEST(TerrainWrite, SetVertexHeightKeepsTheBookkeeping) {
    Terrain t;
    ASSERT_TRUE(terrain_create_flat(t, 2, 1.0f, 1.0f));  // side 9
    terrain_set_vertex_height(t, 4, 4, 3.0f);
    EXPECT_EQ(t.heights[4 * 9 + 4], 3.0f);
    EXPECT_EQ(t.max_height, 3.0f);
    EXPECT_EQ(t.min_height, 1.0f);
    EXPECT_EQ(t.unsaved, kTerrainUnsavedAll);
    int dirty = 0;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) dirty += terrain_vertex_dirty(t, c, r);
    EXPECT_EQ(dirty, 9);
    EXPECT_TRUE(terrain_vertex_dirty(t, 3, 5));
    terrain_refresh_dirty(t);
    EXPECT_FALSE(terrain_vertex_dirty(t, 4, 4));

    // A corner vertex marks only the four vertices that exist.
    terrain_set_vertex_height(t, 8, 8, -2.0f);
    EXPECT_EQ(t.min_height, -2.0f);
    dirty = 0;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) dirty += terrain_vertex_dirty(t, c, r);
    EXPECT_EQ(dirty, 4);
    terrain_refresh_dirty(t);

    // Ignored: outside the grid, under the lock, or not a number.
    std::vector<float> before = t.heights;
    t.unsaved = 0;
    terrain_set_vertex_height(t, -1, 0, 5.0f);
    terrain_set_vertex_height(t, 0, 9, 5.0f);
    terrain_set_vertex_height(t, 2, 2, NAN);
    terrain_set_vertex_height(t, 2, 2, INFINITY);
    t.height_lock = true;
    terrain_set_vertex_height(t, 2, 2, 5.0f);
    EXPECT_EQ(t.heights, before);
    EXPECT_EQ(t.unsaved, 0);
    EXPECT_EQ(t.max_height, 3.0f);
}

TEST(TerrainWrite, RefreshRelightsOnlyWhatChanged) {
    Terrain t;
    ASSERT_TRUE(terrain_create_flat(t, 3, 1.0f, 0.0f));
    t.lighting.sun = {0.6f, 0.8f, 0.0f};
    const std::vector<uint8_t> flat = t.shading;  // lit for the old sun
    terrain_set_vertex_height(t, 8, 8, 2.0f);
    terrain_refresh_dirty(t);
    // Far vertices keep their old lighting; the bump's flanks now differ.
    EXPECT_EQ(t.shading[(0 * t.side + 0) * 3], flat[0]);
    uint8_t east[3], west[3];
    terrain_shade_vertex(t, 9, 8, east);
    terrain_shade_vertex(t, 7, 8, west);
    EXPECT_EQ(t.shading[(8 * t.side + 9) * 3], east[0]);
    EXPECT_EQ(t.shading[(8 * t.side + 7) * 3], west[0]);
    EXPECT_GT(east[0], west[0]);  // the east flank faces the sun (+x, up)
    // Half-brightness form: flat ground in full sun (1, 1, 1) with ambient 0.5 -> (0.8 + 0.5) / 2.
    uint8_t rgb[3];
    terrain_shade_vertex(t, 0, 0, rgb);
    EXPECT_EQ(rgb[0], static_cast<uint8_t>(static_cast<int>((0.8f + 0.5f) / 2.0f * 255.0f)));
    // A full shadow leaves only the ambient half.
    t.shadows[0] = 255;
    terrain_shade_vertex(t, 0, 0, rgb);
    EXPECT_EQ(rgb[0], 63);
}

TEST(TerrainWrite, DigestFollowsEveryBit) {
    Terrain a = random_terrain(3, 1.0f, 5), b = random_terrain(3, 1.0f, 5);
    char da[41], db[41];
    terrain_heights_sha1(a, da);
    terrain_heights_sha1(b, db);
    EXPECT_STREQ(da, db);
    EXPECT_EQ(std::strlen(da), 40u);
    uint32_t bits;
    std::memcpy(&bits, &b.heights[17], 4);
    bits ^= 1;  // one ulp
    std::memcpy(&b.heights[17], &bits, 4);
    terrain_heights_sha1(b, db);
    EXPECT_STRNE(da, db);
    // The empty string's SHA-1, for a terrain with no heights.
    Terrain none;
    terrain_heights_sha1(none, da);
    EXPECT_STREQ(da, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace

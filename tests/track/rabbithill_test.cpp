// The stock track's ground, as generated into the build's data folder.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "resources/resources.h"
#include "testkit/testkit.h"
#include "track/track.h"

namespace {

// Places from the generator's layout (world feet): the junction of the start spur
// with the lap is at (477, 637); the start straight heads +z.
constexpr float kJunctionX = 477, kJunctionZ = 637;

std::set<std::string> g_missing;
uint32_t texture_exists(void* resources, const char* name) {
    DvFile* f = file_open(*static_cast<Resources*>(resources), name, "rb");
    if (!f) {
        g_missing.insert(name);
        return 0;
    }
    file_close(f);
    return 1;
}

class Rabbithill : public TempHome {
protected:
    Terrain t;
    void SetUp() override {
        TempHome::SetUp();
        use_stock_data();
        g_missing.clear();
        TerrainLoadOptions o;
        o.load_texture = texture_exists;
        o.texture_user = &res();
        ASSERT_TRUE(terrain_load(t, res(), "@rabbithill", o));
    }
};

TEST_F(Rabbithill, LoadsWithEveryTexture) {
    EXPECT_EQ(t.side, 1025);
    EXPECT_FLOAT_EQ(t.size, 1024.0f);
    ASSERT_EQ(t.tiles.size(), 4u);
    EXPECT_TRUE(g_missing.empty()) << *g_missing.begin();
    for (const SurfaceTile& tile : t.tiles) {
        EXPECT_NE(tile.texture, 0u);
        EXPECT_EQ(tile.roost[0].kind, roost_textured);
    }
    for (float h : t.heights) ASSERT_TRUE(std::isfinite(h) && h >= t.min_height && h <= t.max_height);
    EXPECT_EQ(std::strlen(t.height_digest), 40u);
    // Every tile is used somewhere.
    int used[4] = {0, 0, 0, 0};
    for (uint8_t c : t.tilemap) ++used[c];
    for (int n : used) EXPECT_GT(n, 500);
}

TEST_F(Rabbithill, StartPadHoldsFortyGatesOnLevelHardPack) {
    const float gate_z = kJunctionZ - 200;
    const float h0 = terrain_height(t, kJunctionX, gate_z);
    for (int g = 0; g < 40; ++g) {
        const float x = kJunctionX - 68.25f + 3.5f * static_cast<float>(g);
        // The bike's start position, 10 feet behind its gate, and the first 60 feet ahead.
        for (float dz : {-10.0f, 0.0f, 30.0f, 60.0f}) {
            EXPECT_NEAR(terrain_height(t, x, gate_z + dz), h0, 0.05f) << g;
            EXPECT_EQ(terrain_tile_at(t, x, gate_z + dz), 1) << g << " " << dz;  // hard-pack
        }
    }
}

TEST_F(Rabbithill, TrackDirtOffTrackGrassAndRealJumps) {
    // The tabletop straight runs south along x = 357; its tabletop (6 feet, 36-foot
    // top) starts 100 feet in, 80 feet south of the first turn's exit at z = 717.
    const float x = 357;
    EXPECT_EQ(terrain_tile_at(t, x, 660), 0);        // dirt on the track
    EXPECT_EQ(terrain_tile_at(t, x + 40, 660), 2);   // grass beside it
    const float before = terrain_height(t, x, 630);  // flat run-up
    float top = 0;
    for (float z = 590; z > 560; z -= 1) top = std::fmax(top, terrain_height(t, x, z) - before);
    EXPECT_GT(top, 5.0f);
    EXPECT_LT(top, 7.0f);
    // The berm of the first turn (40 feet wide): the outside is higher than the inside.
    const float apex_z = kJunctionZ + 80 + 60;  // top of the 60-foot half circle
    EXPECT_GT(terrain_height(t, kJunctionX - 60, apex_z + 18) - terrain_height(t, kJunctionX - 60, apex_z - 18), 1.5f);
    EXPECT_EQ(terrain_tile_at(t, kJunctionX - 60, apex_z + 16), 3);  // loose berm dirt
}

TEST_F(Rabbithill, NotesPlaceTheObjects) {
    std::string notes = read_file(data() + "rabbithill/notes");
    EXPECT_NE(notes.find("gate 39 at [545.25 437.00]"), std::string::npos);
    EXPECT_NE(notes.find("finish"), std::string::npos);
    // The bales stand on the grass outside the first turn (centre (417, 717), radius 60).
    size_t at = notes.find("hay bales");
    ASSERT_NE(at, std::string::npos);
    at = notes.find('[', at);
    float x = 0, z = 0;
    ASSERT_EQ(std::sscanf(notes.c_str() + at, "[%f %f]", &x, &z), 2);
    EXPECT_GT(std::hypot(x - 417.0f, z - 717.0f), 60.0f + 14.0f);
    EXPECT_EQ(terrain_tile_at(t, x, z), 2);
}

}  // namespace

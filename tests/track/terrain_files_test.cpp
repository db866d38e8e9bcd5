// Loading a track's terrain from its folder, the bad-input fixtures, and saving back.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base.h"
#include "platform/platform.h"
#include "resources/resources.h"
#include "testkit/testkit.h"
#include "track/track.h"

namespace {

std::vector<std::string> g_shown;
void capture(void*, const char* text) { g_shown.push_back(text); }

std::string le16(const std::vector<uint16_t>& v) {
    std::string s;
    for (uint16_t x : v) s += static_cast<char>(x & 0xff), s += static_cast<char>(x >> 8);
    return s;
}

std::string ppm(int w, int h, const std::string& magic, uint8_t fill, int channels) {
    return magic + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
           std::string(static_cast<size_t>(w * h * channels), static_cast<char>(fill));
}

class TerrainFiles : public TempHome {
protected:
    TerrainLoadOptions options;
    std::vector<uint16_t> samples;

    void SetUp() override {
        TempHome::SetUp();
        g_shown.clear();
        samples.clear();
        options.message = capture;
        // Level 1: 5 x 5 vertices, 2 x 2 tiles, spacing 2 -> an 8-foot field.
        for (int i = 0; i < 25; ++i) samples.push_back(static_cast<uint16_t>(i * 2600));
        put("terrain.hf", "1 2.0 -1.0 3.0\n:" + le16(samples));
        std::string shading = "P6\n5 5\n255\n";
        for (int i = 0; i < 75; ++i) shading += static_cast<char>(i == 0 ? 255 : i);
        put("shading.ppm", shading);
        std::string shadows = "P5\n5 5\n255\n";
        for (int i = 0; i < 25; ++i) shadows += static_cast<char>(i * 10);
        put("shadows.pgm", shadows);
        put("tileinfo", "friction 0.9 1\naddtile\nfriction 0.5 1\nerode_depth 2\naddtile\n");
        put("tilemap", std::string("\x00\x01\x09\x00", 4));
        put("decal.ppm", ppm(2, 2, "P6", 80, 3));
        put("decals", "[ 3 4 ] 0.5 2 1 @t/decal.ppm\n[ 1 1 ] 0 1 1 @t/missing.ppm\n[7 7] 0 1 1 @t/decal.ppm\n");
    }
    void put(const std::string& name, const std::string& bytes) { write_file(data() + "t/" + name, bytes); }
    void drop(const std::string& name) { std::remove((data() + "t/" + name).c_str()); }
    bool load(Terrain& t) { return terrain_load(t, res(), "@t", options); }
};

TEST_F(TerrainFiles, RawHeightsAndEveryMap) {
    Terrain t;
    ASSERT_TRUE(load(t)) << (g_shown.empty() ? "" : g_shown[0]);
    EXPECT_EQ(t.level, 1);
    EXPECT_EQ(t.side, 5);
    EXPECT_FLOAT_EQ(t.size, 8.0f);
    EXPECT_FLOAT_EQ(t.heights[0], -1.0f);
    EXPECT_FLOAT_EQ(t.heights[24], -1.0f + 24 * 2600 * (4.0f / 65535.0f));
    EXPECT_FLOAT_EQ(terrain_height(t, 2.0f, 0.0f), t.heights[1]);  // column 1 is x = 2
    // The digest covers the samples as read, two bytes each, low byte first.
    std::string raw = le16(samples);
    char want[41];
    sha1_hex(raw.data(), raw.size(), want);
    EXPECT_STREQ(t.height_digest, want);
    // "shading.ppm" is halved: 255 -> 127; "shadows.pgm" is inverted.
    EXPECT_EQ(t.shading[0], 127);
    EXPECT_EQ(t.shading[10], 5);
    EXPECT_EQ(t.shadows[0], 255);
    EXPECT_EQ(t.shadows[3], 225);
    // Two tiles; the tilemap's 9 is clamped to the last one.
    ASSERT_EQ(t.tiles.size(), 2u);
    EXPECT_EQ(t.tilemap[2], 1);
    EXPECT_FLOAT_EQ(surface_friction(terrain_tile(t, 1.0f, 5.0f), 3.0f), 0.5f);
    EXPECT_EQ(terrain_tile(t, 6.0f, 1.0f).erode.erode_depth, 2.0f);
    // The decal whose image is missing is skipped; the grid knows the others.
    ASSERT_EQ(t.decals.size(), 2u);
    EXPECT_EQ(t.decals[0].image, "@t/decal.ppm");
    EXPECT_FLOAT_EQ(t.decals[1].x, 7.0f);
    EXPECT_EQ(t.decal_grid[4][3], std::vector<int>({0}));
    EXPECT_EQ(t.decal_grid[7][7], std::vector<int>({1}));
    EXPECT_TRUE(t.decal_grid[0][0].empty());
    EXPECT_TRUE(g_shown.empty());
}

TEST_F(TerrainFiles, HeightsFromThePng) {
    put("terrain.hf", "1 2 0 10\n");
    // A 3 x 2 16-bit image: the field is 5 x 5, so it is edge-extended.
    const uint16_t grey[6] = {0, 65535, 32768, 1000, 2000, 3000};
    uint8_t* png;
    size_t n;
    ASSERT_TRUE(png_encode_grey16(grey, 3, 2, &png, &n));
    put("terrain.png", std::string(reinterpret_cast<char*>(png), n));
    dv_free(png);
    Terrain t;
    ASSERT_TRUE(load(t));
    const float step = 10.0f / 65535.0f;
    EXPECT_FLOAT_EQ(t.heights[1], 65535 * step);
    EXPECT_FLOAT_EQ(t.heights[4], 32768 * step);           // column 4 -> image column 2
    EXPECT_FLOAT_EQ(t.heights[4 * 5 + 0], 1000 * step);    // row 4 -> image row 1
    EXPECT_FLOAT_EQ(t.heights[4 * 5 + 4], 3000 * step);

    // 8-bit colour: grey by the library's weights, widened by repeating the byte.
    std::vector<uint8_t> rgb(5 * 5 * 3, 100);
    ASSERT_TRUE(png_encode_rgb(rgb.data(), 5, 5, false, &png, &n));
    put("terrain.png", std::string(reinterpret_cast<char*>(png), n));
    dv_free(png);
    ASSERT_TRUE(load(t));
    EXPECT_FLOAT_EQ(t.heights[12], 100 * 257 * step);

    // No readable image: flat at the minimum height, and the load goes on.
    put("terrain.png", "not a png");
    put("terrain.hf", "1 2 4 10");
    ASSERT_TRUE(load(t));
    for (float h : t.heights) EXPECT_EQ(h, 4.0f);
    // The player is told the image is broken, and why; a missing one is no news.
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_NE(g_shown[0].find("'@t/terrain.png' (Not a PNG file)"), std::string::npos) << g_shown[0];
    g_shown.clear();
    drop("terrain.png");
    ASSERT_TRUE(load(t));
    EXPECT_TRUE(g_shown.empty());
}

TEST_F(TerrainFiles, HostileDecalsAreRefused) {
    // A file outside the data and home folders that a hostile track would like read.
    write_file(root + "/outside/secret.ppm", ppm(2, 2, "P6", 1, 3));
    put("sub/inner.ppm", ppm(2, 2, "P6", 2, 3));
    const std::string outside = root + "/outside/secret.ppm";
    put("decals", "[1 1] 0 1 1 " + outside +
                      "\n[1 1] 0 1 1 ../../outside/secret.ppm"
                      "\n[1 1] 0 1 1 sub/../../../outside/secret.ppm"
                      "\n[1 1] 0 1 1 @../outside/secret.ppm"
                      "\n[1 1] 0 1 1 @/" + outside.substr(1) +
                      "\n[1 1] 0 1 1 !" + outside +
                      "\n[2 2] 0 1 1 decal.ppm"       // beside the track's files
                      "\n[3 3] 0 1 1 sub/inner.ppm"
                      "\n[4 4] 0 1 1 @t/decal.ppm"
                      "\n[nan 4] 0 1 1 @t/decal.ppm"  // every number finite too
                      "\n[4 4] inf 1 1 @t/decal.ppm\n");
    Terrain t;
    ASSERT_TRUE(load(t));
    ASSERT_EQ(t.decals.size(), 3u);
    EXPECT_EQ(t.decals[0].image, "decal.ppm");  // saved back as it was written
    EXPECT_EQ(t.decals[1].image, "sub/inner.ppm");
    EXPECT_EQ(t.decals[2].image, "@t/decal.ppm");
    ASSERT_EQ(g_shown.size(), 8u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(g_shown[i].rfind("Refused decal image name", 0), 0u) << g_shown[i];
    EXPECT_EQ(g_shown[7], "Refused decal '@t/decal.ppm': a number is not finite");
}

TEST_F(TerrainFiles, FallsBackToTexturelist) {
    drop("tileinfo");
    put("texturelist", "0.7 1 2 t/dirt.ppm\nt/grass.ppm\n");
    Terrain t;
    ASSERT_TRUE(load(t));
    ASSERT_EQ(t.tiles.size(), 2u);
    EXPECT_FLOAT_EQ(surface_friction(t.tiles[0], 1.0f), 0.7f);
    EXPECT_EQ(t.tiles[1].texture_name, "@t/grass.ppm");
}

// Bad input: each case spoils one file and names what the player is shown.
TEST_F(TerrainFiles, BadInputFailsCleanly) {
    struct Case {
        const char* file;
        std::string bytes;  // empty: delete the file
        std::vector<std::string> shown;
    };
    const std::vector<std::string> bad_header = {"Bad height field parameters", "Error reading heights"};
    const Case cases[] = {
        {"terrain.hf", "", {"Can't open '@t/terrain.hf'"}},
        {"terrain.hf", "garbage", bad_header},
        {"terrain.hf", "24 1 0 1:", bad_header},  // would need gigabytes
        {"terrain.hf", "-1 1 0 1:", bad_header},
        {"terrain.hf", "1 2 nan 3:", bad_header},
        {"terrain.hf", "1 2 0 inf:", bad_header},
        {"terrain.hf", "1 0 0 1:", bad_header},
        {"terrain.hf", "1 2 0 1:" + std::string(49, 'x'), {"Error reading heights"}},
        // Levels too big for an int once wrapped into range.
        {"terrain.hf", "4294967297 2.0 -1.0 3.0\n:" + le16(std::vector<uint16_t>(25, 7)), bad_header},
        {"terrain.hf", "-4294967295 2.0 -1.0 3.0\n:" + le16(std::vector<uint16_t>(25, 7)), bad_header},
        // White space that pushes the ':' out of sight of the header reader, and a last
        // number cut by the same edge.
        {"terrain.hf", "1 2.0 -1.0 3.0" + std::string(1100, ' ') + ":" + le16(std::vector<uint16_t>(25, 7)), bad_header},
        {"terrain.hf", std::string(1015, ' ') + "1 2 0 12345", bad_header},
        {"shading.ppm", "", {"Can't open '@t/shading.ppm'"}},
        {"shading.ppm", ppm(4, 5, "P6", 1, 3), {"Bad shading dimensions (4x5)"}},
        {"shading.ppm", "P6\n5 5\n255\nshort", {"Error reading shading"}},
        {"shading.ppm", ppm(5, 5, "P5", 1, 1), {"Error reading shading"}},
        {"shadows.pgm", ppm(5, 4, "P5", 1, 1), {}},
        {"shadows.pgm", "P5 5 5 255 x", {"Error reading shadows"}},
        {"tilemap", "", {"Can't open '@t/tilemap'"}},
        {"tilemap", "abc", {"Error reading tilemap"}},  // shorter than its 2 x 2 size
        {"tileinfo", "friction 1 1\n", {"Error reading tileinfo"}},  // no tile at all
        {"tileinfo", "", {"Can't open '@t/texturelist'"}},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.bytes.empty())
            drop(c.file);
        else
            put(c.file, c.bytes);
        Terrain t;
        EXPECT_FALSE(load(t)) << c.file << ": " << c.bytes.substr(0, 20);
        EXPECT_EQ(g_shown, c.shown) << c.file << ": " << c.bytes.substr(0, 20);
        EXPECT_TRUE(t.heights.empty());
        EXPECT_TRUE(t.tiles.empty());
        TearDown();
    }
    SetUp();  // the fixture tears down once more
}

TEST_F(TerrainFiles, WrongChannelCountSaysWhatWasWrong) {
    const std::string log = root + "/log.txt";
    plat_log("KIVO_LOGFILE=%s", log.c_str());
    Terrain t;
    put("shading.ppm", ppm(5, 5, "P5", 1, 1));
    EXPECT_FALSE(load(t));
    put("shading.ppm", ppm(5, 5, "P6", 1, 3));
    put("shadows.pgm", ppm(5, 5, "P6", 1, 3));
    EXPECT_FALSE(load(t));
    plat_log(nullptr);
    const std::string text = read_file(log);
    EXPECT_NE(text.find("@t/shading.ppm: 1 channels of 8 bits, not RGB of 8"), std::string::npos) << text;
    EXPECT_NE(text.find("@t/shadows.pgm: 3 channels of 8 bits, not grey of 8"), std::string::npos) << text;
}

TEST_F(TerrainFiles, SaveLoadsBackTheSameGround) {
    Terrain t;
    ASSERT_TRUE(load(t));
    terrain_set_vertex_height(t, 2, 2, 7.25f);  // widens the range
    ASSERT_TRUE(terrain_save(t, res(), "@t", options));
    EXPECT_EQ(t.unsaved, 0);
    EXPECT_FLOAT_EQ(t.max_height, 7.25f);
    // Written under the home folder, which is searched before the data folder.
    std::string hf = read_file(home() + "t/terrain.hf");
    EXPECT_EQ(hf, "1 2.000000 -1.000000 7.250000\n");
    std::string shading = read_file(home() + "t/shading.ppm");
    ASSERT_EQ(shading.size(), std::string("P6\n5 5\n255\n").size() + 75);
    EXPECT_EQ(static_cast<uint8_t>(shading[11]), 254);  // stored 127 written doubled
    Terrain back;
    ASSERT_TRUE(load(back));
    ASSERT_EQ(back.heights.size(), t.heights.size());
    const float quantum = (7.25f + 1.0f) / 65535.0f;
    for (size_t i = 0; i < t.heights.size(); ++i) EXPECT_NEAR(back.heights[i], t.heights[i], quantum) << i;
    EXPECT_EQ(back.shading, t.shading);  // "shadingx2.ppm" keeps the stored values exactly
    EXPECT_EQ(back.tilemap, t.tilemap);
    ASSERT_EQ(back.decals.size(), 2u);
    EXPECT_FLOAT_EQ(back.decals[0].angle, 0.5f);
    EXPECT_EQ(back.decals[1].image, "@t/decal.ppm");
    // A second round trip is a fixed point.
    ASSERT_TRUE(terrain_save(back, res(), "@t", options));
    Terrain again;
    ASSERT_TRUE(load(again));
    EXPECT_EQ(again.heights, back.heights);
}

TEST_F(TerrainFiles, TerrainNormalsMode) {
    options.terrain_normals = true;
    Terrain t;
    ASSERT_TRUE(load(t));
    ASSERT_EQ(t.terrain_normals.size(), 75u);
    uint8_t texel[3];
    terrain_normal_texel(t, 3, 1, texel);
    EXPECT_EQ(std::memcmp(texel, &t.terrain_normals[(1 * 5 + 3) * 3], 3), 0);
    EXPECT_EQ(texel[1], 255 - t.shadows[1 * 5 + 3]);
    terrain_set_vertex_height(t, 0, 0, 2.0f);
    terrain_refresh_dirty(t);
    terrain_normal_texel(t, 1, 1, texel);
    EXPECT_EQ(std::memcmp(texel, &t.terrain_normals[(1 * 5 + 1) * 3], 3), 0);
}

}  // namespace

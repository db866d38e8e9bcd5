// The surface table: "tileinfo", "texturelist", link codes and the curve lookups.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "track/track.h"

namespace {

// Collects one parse's output; a single Parsed serves as the user pointer for both sink callbacks,
// so messages and texture requests land beside the tiles.
struct Parsed {
    std::vector<SurfaceTile> tiles;
    std::vector<std::string> messages;
    std::vector<std::string> textures;  // names asked for, in order
};

void capture(void* user, const char* text) { static_cast<Parsed*>(user)->messages.push_back(text); }
// Records each requested name in order and returns its 1-based position as the handle, so real
// handles are never 0; any name containing "missing" gets 0 instead.
uint32_t fake_texture(void* user, const char* name) {
    auto* p = static_cast<Parsed*>(user);
    p->textures.push_back(name);
    return std::strstr(name, "missing") ? 0u : static_cast<uint32_t>(p->textures.size());
}

// Runs surface_parse_tileinfo over the whole string with an explicit length and both callbacks
// wired to the returned Parsed.
Parsed tileinfo(const std::string& text) {
    Parsed p;
    SurfaceLoadSink sink;
    sink.message = capture;
    sink.user = &p;
    sink.load_texture = fake_texture;
    sink.texture_user = &p;
    surface_parse_tileinfo(text.data(), text.size(), p.tiles, sink);
    return p;
}

// A lone addtile must produce a tile whose every lookup falls back to its defaults, with no
// warning.
TEST(Tileinfo, DefaultsWithoutLines) {
    Parsed p = tileinfo("addtile\n");
    ASSERT_EQ(p.tiles.size(), 1u);
    const SurfaceTile& t = p.tiles[0];
    for (float v : {0.0f, 0.5f, 3.0f, 100.0f}) EXPECT_EQ(surface_friction(t, v), 1.0f);
    RollResist r = surface_roll_resist(t, 10.0f);
    EXPECT_EQ(r.a, 5.0f);
    EXPECT_EQ(r.b, 15.0f);
    EXPECT_EQ(t.roost[0].kind, roost_none);
    EXPECT_EQ(t.erode.erode_lower, 50.0f);
    EXPECT_EQ(t.erode.erode_min_slope, -0.5f);
    EXPECT_EQ(t.erode.erode_slip_scale, 1.5f);
    EXPECT_EQ(t.link_code, 0);
    EXPECT_TRUE(p.messages.empty());
}

TEST(Tileinfo, FrictionCurve) {
    // Given in descending order: sorted before use.
    Parsed p = tileinfo("friction 0.8 15\nfriction 1.2 5\naddtile\nfriction 0.7 -3\naddtile\n");
    ASSERT_EQ(p.tiles.size(), 2u);
    const SurfaceTile& t = p.tiles[0];
    EXPECT_FLOAT_EQ(surface_friction(t, 0.0f), 1.2f);
    EXPECT_FLOAT_EQ(surface_friction(t, 5.0f), 1.2f);
    // At speed 10 the squares are 25, 100 and 225, so t = (100 - 25) / (225 - 25) = 0.375 and 1.2
    // + 0.375 * (0.8 - 1.2) = 1.05.
    EXPECT_FLOAT_EQ(surface_friction(t, 10.0f), 1.05f);  // linear in the square of the speed
    // Squaring makes the sign of the speed irrelevant.
    EXPECT_FLOAT_EQ(surface_friction(t, -10.0f), 1.05f);
    EXPECT_FLOAT_EQ(surface_friction(t, 15.0f), 0.8f);
    EXPECT_FLOAT_EQ(surface_friction(t, 40.0f), 0.8f);
    // One point: that coefficient everywhere; a speed of 0 or less becomes 2^-20.
    EXPECT_FLOAT_EQ(p.tiles[1].friction_speed[0], 9.536743e-07f);
    // An unused speed slot stays 0 after a single point.
    EXPECT_EQ(p.tiles[1].friction_speed[1], 0.0f);
    for (float v : {0.0f, 1.0f, 50.0f}) EXPECT_FLOAT_EQ(surface_friction(p.tiles[1], v), 0.7f);
}

TEST(Tileinfo, RollResistCurve) {
    // Sorted by speed the points are 10 -> (1, 3), 20 -> (2, 4) and 30 -> (0, 8) once -1 is raised
    // to 0; outside that range the end values hold.
    Parsed p = tileinfo("roll_resist 2 4 20\nroll_resist 1 3 10\nroll_resist -1 8 30\naddtile\n");
    const SurfaceTile& t = p.tiles.at(0);
    RollResist r = surface_roll_resist(t, 5.0f);
    EXPECT_FLOAT_EQ(r.a, 1.0f);
    EXPECT_FLOAT_EQ(r.b, 3.0f);
    // Halfway from 10 to 20 gives a = 1.5 and b = 3.5.
    r = surface_roll_resist(t, 15.0f);  // linear in speed
    EXPECT_FLOAT_EQ(r.a, 1.5f);
    EXPECT_FLOAT_EQ(r.b, 3.5f);
    // Halfway from 20 to 30 gives a = (2 + 0) / 2 and b = (4 + 8) / 2.
    r = surface_roll_resist(t, 25.0f);
    EXPECT_FLOAT_EQ(r.a, 1.0f);  // towards a = 0 (raised from -1)
    EXPECT_FLOAT_EQ(r.b, 6.0f);
    r = surface_roll_resist(t, 99.0f);
    EXPECT_FLOAT_EQ(r.a, 0.0f);
    EXPECT_FLOAT_EQ(r.b, 8.0f);
}

TEST(Tileinfo, WarningsAndLimits) {
    std::string text;
    // Nine friction points: the ninth is refused with a warning, and the eighth (speed 8) is the
    // last one kept.
    for (int i = 0; i < 9; ++i) text += "friction 1 " + std::to_string(i + 1) + "\n";
    text +=
        "friction 1\n"
        "roll_resist 1 2\n"
        "erode_depth deep\n"
        "erode_radius nan\n"
        "erode_upper 99\n"
        "bogus 1 2\n"
        "  \t\r\n"
        "roost\nroost\nroost\nroost\nroost\n"
        "addtile\n"
        "friction 0.5 1\n"
        "addtile\n";
    // Warnings come out in line order; the whitespace-only line is skipped silently, and five
    // roost lines yield a single warning.
    Parsed p = tileinfo(text);
    ASSERT_EQ(p.tiles.size(), 2u);
    const std::vector<std::string> want = {
        "tileinfo warning: too many friction points",
        "tileinfo warning: bad friction parameters",
        "tileinfo warning: bad roll_resist parameters",
        "tileinfo warning: bad erode_depth",
        "tileinfo warning: bad erode_radius",
        "tileinfo warning: Unknown identifier 'bogus'",
        "tileinfo warning: too many roost types",
    };
    EXPECT_EQ(p.messages, want);
    // A bad erode value leaves its default in place, while erode_upper 99 on its own is still
    // accepted.
    EXPECT_EQ(p.tiles[0].erode.erode_depth, 1.0f);
    EXPECT_EQ(p.tiles[0].erode.erode_radius, 4.0f);
    EXPECT_EQ(p.tiles[0].erode.erode_upper, 99.0f);
    EXPECT_EQ(p.tiles[0].friction_speed[7], 8.0f);
    // The next tile starts again from zero points and the defaults.
    EXPECT_EQ(p.tiles[1].friction_speed[1], 0.0f);
    EXPECT_EQ(p.tiles[1].erode.erode_upper, 150.0f);
    EXPECT_EQ(p.tiles[1].roost[0].kind, roost_none);
}

TEST(Tileinfo, RoostLines) {
    // A quoted value may contain a space. Out-of-range integers keep only their low byte, and an
    // unknown key is reported with its value.
    Parsed p = tileinfo(
        "roost texture=\"@my roost.png\" count=2.5 fade_a=-256 r=300 g=-1 size=0.5 splash=0\n"
        "roost splash=1 vscale=2 colour=3 count=x size=1e39\n"
        "texture @ground/dirt.png\n"
        "addtile\n");
    ASSERT_EQ(p.tiles.size(), 1u);
    const SurfaceTile& t = p.tiles[0];
    const RoostKind& a = t.roost[0];
    EXPECT_EQ(a.kind, roost_textured);
    EXPECT_EQ(t.roost_texture_name[0], "@my roost.png");
    EXPECT_FLOAT_EQ(a.count, 2.5f);
    EXPECT_EQ(a.fade_a, -2);
    EXPECT_EQ(a.r, 44);   // low byte of 300
    EXPECT_EQ(a.g, 255);  // low byte of -1
    EXPECT_FLOAT_EQ(a.size, 0.5f);
    EXPECT_FLOAT_EQ(a.drag, 0.5f);
    EXPECT_NE(a.texture, 0u);
    const RoostKind& b = t.roost[1];
    EXPECT_EQ(b.kind, roost_splash);
    EXPECT_FLOAT_EQ(b.vscale, 2.0f);
    // A failed count conversion still stores its result, unlike size.
    EXPECT_EQ(b.count, 0.0f);  // what the conversion produced
    // A roost with no texture key asks for "@roost.png".
    EXPECT_EQ(t.roost_texture_name[1], "@roost.png");
    EXPECT_EQ(t.roost[2].kind, roost_none);
    EXPECT_EQ(t.texture_name, "@ground/dirt.png");
    EXPECT_FLOAT_EQ(b.size, 0.25f);  // too big for a float: kept
    const std::vector<std::string> want = {"tileinfo warning: unknown roost parameter 'colour=3'",
                                           "tileinfo warning: bad count", "tileinfo warning: bad size"};
    EXPECT_EQ(p.messages, want);
    // Textures are requested in the order their names appear: the two roosts, then the tile.
    const std::vector<std::string> asked = {"@my roost.png", "@roost.png", "@ground/dirt.png"};
    EXPECT_EQ(p.textures, asked);
}

TEST(Tileinfo, StopsAt256Tiles) {
    std::string text;
    // Every bogus line after a tile warns, except the one after the 256th addtile.
    for (int i = 0; i < 300; ++i) text += "addtile\nbogus\n";
    Parsed p = tileinfo(text);
    EXPECT_EQ(p.tiles.size(), 256u);
    // Parsing stops at the 256th tile, so its bogus line is never read, giving 255 warnings.
    EXPECT_EQ(p.messages.size(), 255u);  // reading stopped right after the 256th
}

TEST(Tileinfo, LongLinesAreSplitLikeALineBuffer) {
    // 1023 characters of the first line, then its rest is read as the next line.
    std::string text = "erode_depth 3" + std::string(1010, ' ') + "erode_depth 4\naddtile\n";
    Parsed p = tileinfo(text);
    ASSERT_EQ(p.tiles.size(), 1u);
    EXPECT_EQ(p.tiles[0].erode.erode_depth, 4.0f);
}

TEST(Tileinfo, LinkCodes) {
    // A code is first index * 65536 + second index * 256 + mask. A plain tile uses its own index
    // twice, and a four-digit binary suffix is the mask.
    Parsed p = tileinfo(
        "texture @t/grass.png\naddtile\n"            // 0
        "texture @t/dirt.png\naddtile\n"             // 1
        "texture @t/grass-dirt-0110.png\naddtile\n"  // 2: grass to dirt, mask 0110
        "texture @t/grass-alt2.png\naddtile\n"       // 3: an alternative grass
        "texture @t/grass-mud-0110.png\naddtile\n"   // 4: no mud tile
        "texture @t/sand-dirt.png\naddtile\n"        // 5: no sand tile: default
        "texture @t/dirt-grass-01x0.png\naddtile\n"  // 6: not a mask
        "addtile\n");                                // 7: no texture
    ASSERT_EQ(p.tiles.size(), 8u);
    // The "@t" folder is dropped from the short name.
    EXPECT_EQ(p.tiles[0].short_name, "/grass.png");
    EXPECT_EQ(p.tiles[0].link_code, 0);
    EXPECT_EQ(p.tiles[1].link_code, 1 * 65536 + 1 * 256);
    // grass is 0, dirt is 1, and 0110 in binary is 6.
    EXPECT_EQ(p.tiles[2].link_code, 0 * 65536 + 1 * 256 + 6);
    // An alternative shares the code of the base tile.
    EXPECT_EQ(p.tiles[3].link_code, 0);
    EXPECT_EQ(p.tiles[4].link_code, -256);
    EXPECT_EQ(p.tiles[5].link_code, 5 * 65536 + 5 * 256);
    // With "01x0" not a valid mask, the code takes the two names with mask 0.
    EXPECT_EQ(p.tiles[6].link_code, 1 * 65536 + 0 * 256);
    EXPECT_EQ(p.tiles[7].link_code, 7 * 65536 + 7 * 256);
}

TEST(Texturelist, OneTilePerLine) {
    Parsed p;
    SurfaceLoadSink sink;
    sink.load_texture = fake_texture;
    sink.texture_user = &p;
    // Blank and space-only lines make no tile, and every name is given a leading "@".
    std::string text = "0.9 4 12 ground/dirt.png\n\n   \nground/grass.png\n1.1 2 ground/odd name.png";
    surface_parse_texturelist(text.data(), text.size(), p.tiles, sink);
    ASSERT_EQ(p.tiles.size(), 3u);
    EXPECT_EQ(p.tiles[0].texture_name, "@ground/dirt.png");
    EXPECT_FLOAT_EQ(surface_friction(p.tiles[0], 7.0f), 0.9f);
    EXPECT_FLOAT_EQ(surface_roll_resist(p.tiles[0], 3.0f).b, 12.0f);
    EXPECT_EQ(p.tiles[1].texture_name, "@ground/grass.png");
    EXPECT_FLOAT_EQ(surface_friction(p.tiles[1], 7.0f), 1.0f);
    EXPECT_FLOAT_EQ(surface_roll_resist(p.tiles[1], 3.0f).a, 5.0f);
    // Two numbers are not three: the whole line is the name, and the last line keeps
    // its last character although it has no line feed.
    EXPECT_EQ(p.tiles[2].texture_name, "@1.1 2 ground/odd name.png");
    // Each texturelist tile gets exactly one textured roost.
    EXPECT_EQ(p.tiles[0].roost[0].kind, roost_textured);
    EXPECT_EQ(p.tiles[0].roost[1].kind, roost_none);
    EXPECT_EQ(p.tiles[0].erode.erode_radius, 4.0f);

    std::string many;
    for (int i = 0; i < 260; ++i) many += "t" + std::to_string(i) + ".png\n";
    // Appending to the three existing tiles still stops at 256 in total.
    surface_parse_texturelist(many.data(), many.size(), p.tiles, sink);
    EXPECT_EQ(p.tiles.size(), 256u);
}

}  // namespace

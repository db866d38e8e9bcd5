// The track folder and its objects: the load in order with every object file, missing
// and hostile files, the track digest, saving back, and a clean unload.
#include <nettle/ripemd160.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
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

// Every message the loader reports through capture ends up here. SetUp clears it, so a test sees
// only the messages of its own loads.
std::vector<std::string> g_shown;
// Has the shape of the message callback set in options.terrain.message. The first argument is
// ignored and each text is copied.
void capture(void*, const char* text) { g_shown.push_back(text); }
// Matches a fragment of any captured message, so a test can check for words such as "not finite"
// without the rest of the wording.
bool shown(const std::string& part) {
    for (const std::string& s : g_shown)
        if (s.find(part) != std::string::npos) return true;
    return false;
}

// Counts calls to three_checkpoints. EveryObjectFileInOrder expects exactly one call per load.
int g_gate_calls = 0;
// Set as options.load_timing_gates by put_everything. It checks that it gets the folder as "@t"
// and that the new terrain is already loaded. It returns 3, and the section flaggers' checkpoint
// numbers are then clamped against that count.
int three_checkpoints(void*, Resources&, const char* folder, const Terrain& t) {
    ++g_gate_calls;
    EXPECT_STREQ(folder, "@t");
    EXPECT_EQ(t.side, 5);  // the new terrain is there already
    return 3;
}

// Builds a binary PPM: "P6", the width and height, maxval 255, then w*h*3 bytes that all equal
// fill. For example, ppm(2, 2, 200) gives 12 pixel bytes of 200.
std::string ppm(int w, int h, uint8_t fill) {
    return "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n" +
           std::string(static_cast<size_t>(w * h * 3), static_cast<char>(fill));
}

// Level 1 (5 x 5 vertices, 8 feet across), flat at height 2.
const std::string kHf = "1 2.0 2.0 2.0\n:" + std::string(50, '\0');
// Tile info and tile map for the required ground files. SetUp writes them next to kHf and a 5 x 5
// shading image.
const std::string kTileinfo = "friction 0.9 1\naddtile\n";
const std::string kTilemap(4, '\0');

// Each test gets a temporary home whose data folder holds track "t" with only its ground files.
// Tests add the optional object files they need.
class TrackFolder : public TempHome {
protected:
    // Shared by every load in a test. SetUp routes terrain messages to capture, and put_everything
    // adds the timing-gate callback.
    TrackLoadOptions options;

    // TempHome::SetUp runs first so that data() exists before files are written. The globals are
    // reset because all tests in this binary share them.
    void SetUp() override {
        TempHome::SetUp();
        g_shown.clear();
        g_gate_calls = 0;
        options.terrain.message = capture;
        put("terrain.hf", kHf);
        put("tileinfo", kTileinfo);
        put("tilemap", kTilemap);
        put("shading.ppm", ppm(5, 5, 128));
    }
    // Names are appended straight after data() + "t/", so put("x", ...) writes the data folder's
    // t/x.
    void put(const std::string& name, const std::string& bytes) { write_file(data() + "t/" + name, bytes); }
    // The result of std::remove is ignored. Callers restore the file with put afterwards.
    void drop(const std::string& name) { std::remove((data() + "t/" + name).c_str()); }
    // b.ppm is the one texture that every "@t/b.ppm" resolves to, and ball.shp is the one shape.
    // The third statue names a shape that is never written, so the load must warn but still
    // succeed.
    void put_everything() {
        put("b.ppm", ppm(2, 2, 200));
        put("ball.shp", "1\n0 0 0 1.5 1 1000 10\n");
        // Covers leading spaces, a blank line and a tab, plus near_plane 0 and far_plane 1e9,
        // which are both clamped. It also sets one sky face, one flare with one element, fog and
        // dynamic lighting.
        put("lighting",
            "  sun_vector [ 0 2 0 ]\n\n\tnear_plane 0\nfar_plane 1e9\nsky_n @t/b.ppm\n"
            "flare_element [ 0.5 1 ] [ 1 0.5 0 ] 2 @t/b.ppm\nflare_point [ 1 2 3 ]\n"
            "fog [ 0.1 0.2 0.3 ] 0.01\ndynamic_lighting 1\n");
        // Line one, with five textures, becomes the starter (walk time 1.5). Line two, with four,
        // becomes the lap board at (4, 4), 1 foot up. Line three is a section flagger whose
        // checkpoints -5 0 2 99 clamp to -1 0 2 2 with three checkpoints.
        put("flaggers",
            "[ 1 0 1 ] [ 3 0 1 ] 2 0.5 1.5 @t/b.ppm @t/b.ppm @t/b.ppm @t/b.ppm @t/b.ppm\n"
            "[ 4 1 4 ] 3 1 @t/b.ppm @t/b.ppm @t/b.ppm @t/b.ppm\n"
            "[ 5 0 5 ] 1 1 -5 0 2 99 @t/b.ppm @t/b.ppm\n");
        // "#ff0000#" is an 8-character colour prefix that gives red. "#ff00#" is not, so that
        // whole text is kept as the name and the colour stays white.
        put("billboards",
            "[ 2 1 3 ] 4 0.5 #ff0000#@t/b.ppm\n"
            "[ 1 0 1 ] 1 1 #ff00#@t/b.ppm\n"
            "[ 6 0.5 6 ] 2 2 @t/b.ppm\n");
        // Each line is a position, an angle, a model, a texture and a shape, where "null" means
        // none. The third names a shape file that does not exist.
        put("statues",
            "[ 4 0 4 ] 4 null @t/b.ppm @t/ball.shp\n"
            "[ 1 1 1 ] 0.5 null null @t/ball.shp\n"
            "[ 7 0 7 ] 0 null null @t/missing.shp\n");
        // The negative fov is read as its absolute value. The test expects gates 3 and 7 to map to
        // camera 1, and gates 5 and 0 to stay -1. The unknown line "nonsense" does not fail the
        // load.
        put("cameras", "fov -60\nautofovsize 3\naddcamera 1 5 1\ngate 3 7 300 5\naddcamera 2 1 2\nnonsense\n");
        put("timing_gates", "gates\n");
        // Without this callback, timing_gates would not be passed to three_checkpoints.
        options.load_timing_gates = three_checkpoints;
    }
    // Always loads folder "t" with the fixture's options. On failure it prints every captured
    // message to stderr so the cause shows in the test log.
    bool load(TrackObjects& o, Terrain& t) {
        bool ok = track_objects_load(o, t, res(), "t", options);
        if (!ok)
            for (const std::string& s : g_shown) std::fprintf(stderr, "shown: %s\n", s.c_str());
        return ok;
    }
};

TEST_F(TrackFolder, EveryObjectFileInOrder) {
    put_everything();
    TrackObjects o;
    Terrain t;
    // If the load fails, the first captured message becomes the assertion text.
    ASSERT_TRUE(load(o, t)) << (g_shown.empty() ? "" : g_shown[0]);
    EXPECT_EQ(g_gate_calls, 1);
    EXPECT_EQ(o.name, "t");
    EXPECT_EQ(o.display_name, "t");
    // The heights file gives a 5-vertex side, so the terrain is in place before the objects are
    // placed on it.
    EXPECT_EQ(t.side, 5);

    // Lighting: clamps, normalised sun, the named sky face and the defaults.
    EXPECT_FLOAT_EQ(o.lighting.near_plane, 1.0f / 1024.0f);
    // far_plane 1e9 is clamped to 1048576 (2 to the 20th), and near_plane 0 to 1/1024.
    EXPECT_FLOAT_EQ(o.lighting.far_plane, 1048576.0f);
    // The sun vector [0 2 0] is normalised to unit length, giving y = 1.
    EXPECT_FLOAT_EQ(o.lighting.sun_vector.y, 1.0f);
    EXPECT_TRUE(o.lighting.dynamic_lighting);
    EXPECT_EQ(o.lighting.sky_names[kSkyN], "@t/b.ppm");
    // A nonzero handle means the named face's texture was loaded. Faces without a name keep their
    // default names, as kSkyEnv shows.
    EXPECT_NE(o.lighting.sky[kSkyN], 0u);
    EXPECT_EQ(o.lighting.sky_names[kSkyEnv], "@sky-env.ppm");
    EXPECT_FLOAT_EQ(o.lighting.fog_density, 0.01f);
    EXPECT_FLOAT_EQ(o.lighting.fog_colour.z, 0.3f);
    // One flare_point line after one flare_element gives one flare with one element.
    ASSERT_EQ(o.flares.size(), 1u);
    EXPECT_EQ(o.flares[0].element_count, 1);
    EXPECT_EQ(o.flares[0].kind, 0);
    EXPECT_FLOAT_EQ(o.flares[0].position[2], 3.0f);
    EXPECT_NE(o.flares[0].elements[0].texture, 0u);
    // The terrain was lit by the track's sun.
    EXPECT_FLOAT_EQ(t.lighting.sun.y, 1.0f);

    // Particles first, then the three flaggers' billboards, then the file's.
    EXPECT_EQ(o.first_file_billboard, kParticleBillboards + 3);
    // Billboards are laid out as kParticleBillboards particle slots, then the three flagger
    // billboards, then the file's three entries.
    ASSERT_EQ(o.billboards.size(), static_cast<size_t>(kParticleBillboards + 6));
    // Particle slots carry no texture. Slot 1999 has size 1.
    EXPECT_EQ(o.billboards[0].texture, 0u);
    EXPECT_FLOAT_EQ(o.billboards[1999].size, 1.0f);
    EXPECT_TRUE(o.starter.present);
    // The starter owns the first billboard after the particle slots, because the flaggers come
    // first.
    EXPECT_EQ(o.starter.billboard, kParticleBillboards);
    EXPECT_FLOAT_EQ(o.starter.walk_time, 1.5f);
    EXPECT_NE(o.starter.textures[4], 0u);
    EXPECT_TRUE(o.lap_board.present);
    EXPECT_FLOAT_EQ(o.billboards[static_cast<size_t>(o.lap_board.billboard)].y, 3.0f);  // ground 2 + 1
    ASSERT_EQ(o.section_flaggers.size(), 1u);
    const int want_cp[4] = {-1, 0, 2, 2};  // clamped to the three checkpoints
    // The section flagger's -5 becomes -1 and 99 becomes the last checkpoint, 2.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(o.section_flaggers[0].checkpoints[i], want_cp[i]);

    const Billboard& red = o.billboards[static_cast<size_t>(o.first_file_billboard)];
    EXPECT_EQ(red.colour[0], 255);
    EXPECT_EQ(red.colour[1], 0);
    // Red is read from the six hex digits, and alpha stays 255.
    EXPECT_EQ(red.colour[3], 255);
    EXPECT_EQ(red.texture_name, "@t/b.ppm");
    EXPECT_NE(red.texture, 0u);
    // An entry at ground level 0 gets y 2 + 1, so billboard heights are relative to the terrain.
    EXPECT_FLOAT_EQ(red.y, 3.0f);
    // The second "#" is not the eighth character: the whole is a name, and not an "@" one.
    const Billboard& whole = o.billboards[static_cast<size_t>(o.first_file_billboard + 1)];
    // That name starts with "#", not "@", so no texture is loaded for it and its green stays 255.
    EXPECT_EQ(whole.texture_name, "#ff00#@t/b.ppm");
    EXPECT_EQ(whole.texture, 0u);
    EXPECT_EQ(whole.colour[1], 255);

    // Statues: angle 4 spins at 16; the missing shape is a warning, not a failure.
    EXPECT_EQ(o.first_file_statue, 0);
    // first_file_statue is 0 because no flagger adds statues.
    ASSERT_EQ(o.statues.size(), 3u);
    EXPECT_FLOAT_EQ(o.statues[0].spin, 16.0f);
    EXPECT_FLOAT_EQ(o.statues[1].spin, 0.0f);
    EXPECT_EQ(o.statues[0].model, nullptr);
    EXPECT_NE(o.statues[0].shape, nullptr);
    EXPECT_EQ(o.statues[0].shape, o.statues[1].shape);  // one cached shape
    EXPECT_FLOAT_EQ(o.statues[1].y, 3.0f);
    EXPECT_EQ(o.statues[2].shape, nullptr);
    // The missing shape is reported through the terrain's message callback, and the statue is kept
    // without a shape.
    EXPECT_TRUE(shown("Warning: missing shape file @t/missing.shp"));
    // On flat ground the orientation is the heading about y.
    EXPECT_NEAR(o.statues[0].orientation[2], std::sin(4.0f), 1e-5f);
    // Index 4 is the middle of the row-major 3x3 matrix, the y-to-y term, which a turn about y
    // leaves at 1.
    EXPECT_NEAR(o.statues[0].orientation[4], 1.0f, 1e-6f);
    // Grid: cell of c is floor((c / 8 - 1/8) * 4/3 * 8). Statue 0 at 4 +- 1.5 covers
    // cells 2..5; statue 1 at 1 +- 1.5 covers 0..1.
    EXPECT_EQ(o.grid.cells[3][3], std::vector<int>({0}));
    EXPECT_EQ(o.grid.cells[0][0], std::vector<int>({1}));
    EXPECT_EQ(o.grid.cells[2][5], std::vector<int>({0}));
    EXPECT_TRUE(o.grid.cells[7][7].empty());

    // Cameras: |fov|, the pending values reset after each camera, gates up to 300.
    ASSERT_EQ(o.cameras.size(), 2u);
    // fov -60 is stored as 60, and autofovsize 3 applies to the next camera.
    EXPECT_FLOAT_EQ(o.cameras[0].fov, 60.0f);
    EXPECT_FLOAT_EQ(o.cameras[0].autofovsize, 3.0f);
    // addcamera's height 5 is added to the ground at 2.
    EXPECT_FLOAT_EQ(o.cameras[0].y, 7.0f);
    // The pending fov was reset after camera 0, so camera 1 has the default of 90.
    EXPECT_FLOAT_EQ(o.cameras[1].fov, 90.0f);
    EXPECT_EQ(o.gate_camera[3], 1);
    EXPECT_EQ(o.gate_camera[7], 1);
    EXPECT_EQ(o.gate_camera[5], -1);
    EXPECT_EQ(o.gate_camera[0], -1);
    // The folder has no map image, so the handle stays 0.
    EXPECT_EQ(o.map_texture, 0u);
}

// RIPEMD-160 over the listed files in order, then each distinct shape once.
TEST_F(TrackFolder, DigestCoversTheListedFilesInOrder) {
    // The whole object set is loaded first, so the digest is taken with statues that name shapes.
    put_everything();
    put("terrain.png", "not really a png");  // fed, but unread: the raw heights win
    put("texturelist", "ignored by the terrain while tileinfo exists\n");
    TrackObjects o;
    Terrain t;
    ASSERT_TRUE(load(o, t));
    std::string bytes;
    // This order must match the loader's. ball.shp is added once although two statues name it, and
    // missing.shp adds nothing. lighting, billboards, flaggers, cameras and shading.ppm are not
    // hashed.
    for (const char* f : {"terrain.hf", "tileinfo", "terrain.png", "texturelist", "tilemap", "timing_gates",
                          "statues", "ball.shp"})
        bytes += read_file(data() + "t/" + f);
    // Uses Nettle's streaming API: init, one update over the joined bytes, then a digest of
    // kTrackDigestSize bytes.
    ripemd160_ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t want[kTrackDigestSize];
    ripemd160_digest(&ctx, kTrackDigestSize, want);
    EXPECT_EQ(std::memcmp(o.digest, want, kTrackDigestSize), 0);
    uint8_t again[kTrackDigestSize];
    // track_digest reads the same files without a full load and must agree with the digest the
    // load stored.
    track_digest(res(), "t", again);
    EXPECT_EQ(std::memcmp(again, want, kTrackDigestSize), 0);

    // The published test vector, through a folder holding only "tileinfo" = "abc".
    write_file(data() + "abc/tileinfo", "abc");
    // Rescan so the new "abc" folder is visible to track_digest.
    files_rescan(res());
    track_digest(res(), "abc", again);
    // Holds 40 lowercase hex digits plus the terminator.
    char hex[41];
    track_digest_hex(again, hex);
    EXPECT_STREQ(hex, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
}

// Only the four ground files exist. Each object list is empty apart from the particle slots, and
// lighting keeps its defaults.
TEST_F(TrackFolder, OnlyTheGroundIsEnough) {
    TrackObjects o;
    Terrain t;
    ASSERT_TRUE(load(o, t));
    EXPECT_EQ(o.billboards.size(), static_cast<size_t>(kParticleBillboards));
    EXPECT_EQ(o.first_file_billboard, kParticleBillboards);
    EXPECT_TRUE(o.statues.empty());
    EXPECT_FALSE(o.starter.present);
    EXPECT_TRUE(o.cameras.empty());
    // The defaults apply when there is no lighting file: near 0.25, far 5000, default sky names,
    // and no fog.
    EXPECT_FLOAT_EQ(o.lighting.near_plane, 0.25f);
    EXPECT_FLOAT_EQ(o.lighting.far_plane, 5000.0f);
    EXPECT_EQ(o.lighting.sky_names[kSkyU], "@sky-u.ppm");
    EXPECT_FLOAT_EQ(o.lighting.fog_density, 0.0f);
}

// Loading a track asks for the working set that keeps it resident (logged); a load
// that fails asks for nothing.
TEST_F(TrackFolder, ALoadedTrackAdjustsTheWorkingSet) {
    // The log file goes under the temporary root, so each run starts with a fresh file.
    const std::string log = root + "/log.txt";
    // Later plat_log lines go to this file. The test reads it back after plat_log(nullptr).
    plat_log("KIVO_LOGFILE=%s", log.c_str());
    TrackObjects o;
    Terrain t;
    // A missing folder fails here, before the marker, so any working-set line it logged would come
    // before the marker.
    EXPECT_FALSE(track_objects_load(o, t, res(), "no_such_track", options));
    // This marker splits the log into the failed load and the good load.
    plat_log("loaded next\n");
    ASSERT_TRUE(load(o, t));
    plat_log(nullptr);
    const std::string text = read_file(log);
    const size_t next = text.find("loaded next\n");
    ASSERT_NE(next, std::string::npos);
    // rfind searches backwards from the marker, so this proves that the failed load logged no
    // working-set line.
    EXPECT_EQ(text.rfind("Setting working set range to ", next), std::string::npos) << text;
    EXPECT_NE(text.find("Setting working set range to ", next), std::string::npos) << text;
}

// A failed load leaves the track that was loaded whole; the fog colour carries over.
TEST_F(TrackFolder, MissingRequiredFileKeepsThePreviousTrack) {
    put_everything();
    TrackObjects o;
    Terrain t;
    ASSERT_TRUE(load(o, t));
    // Saved so each failed reload can be shown to leave the earlier billboards in place.
    const size_t billboards = o.billboards.size();
    // Each required ground file is taken away in turn. The objects and terrain from the full load
    // must survive each failure.
    for (const char* required : {"terrain.hf", "tilemap", "tileinfo"}) {
        SCOPED_TRACE(required);
        std::string keep = read_file(data() + "t/" + required);
        drop(required);
        // Without a rescan, the resource file list would still list the dropped file.
        files_rescan(res());
        g_shown.clear();
        EXPECT_FALSE(load(o, t));
        // A failed load must report why through the message callback.
        EXPECT_FALSE(g_shown.empty());
        EXPECT_EQ(o.name, "t");
        EXPECT_EQ(o.billboards.size(), billboards);
        EXPECT_EQ(o.statues.size(), 3u);
        EXPECT_EQ(t.side, 5);
        // The old flat height of 2 shows the terrain was not partly replaced.
        EXPECT_FLOAT_EQ(terrain_height(t, 4, 4), 2.0f);
        // The file is restored and rescanned before the next one is dropped, so each failure has a
        // single cause.
        put(required, keep);
        files_rescan(res());
    }
    // Without "fog" the density is 0 again but the colour stays.
    put("lighting", "");
    files_rescan(res());
    ASSERT_TRUE(load(o, t));
    EXPECT_FLOAT_EQ(o.lighting.fog_density, 0.0f);
    EXPECT_FLOAT_EQ(o.lighting.fog_colour.x, 0.1f);
    // A name with ".." and an empty name both fail, and the loaded track's name stays "t".
    EXPECT_FALSE(track_objects_load(o, t, res(), "../t", options));
    EXPECT_FALSE(track_objects_load(o, t, res(), "", options));
    EXPECT_EQ(o.name, "t");
}

// Names from files never leave the data folders: a file that such a name would open
// (found relative to the working folder or at an absolute path) stays unopened.
TEST_F(TrackFolder, NamesOutsideTheDataFoldersAreRefused) {
    // These files sit at the temporary root, outside the data folders, so opening one would show a
    // name escaped.
    write_file(root + "/outside.ppm", ppm(2, 2, 9));
    write_file(root + "/outside.shp", "1\n0 0 0 1 1 1 1\n");
    const std::string abs_tex = root + "/outside.ppm", abs_shp = root + "/outside.shp";
    // There are five escaping texture names: an absolute path, "@../", "@t/../../", a colour
    // prefix before an absolute path, and "@/etc/passwd".
    put("billboards", "[ 1 0 1 ] 1 1 " + abs_tex + "\n[ 1 0 1 ] 1 1 @../outside.ppm\n[ 1 0 1 ] 1 1 @t/../../x.ppm\n" +
                          "[ 1 0 1 ] 1 1 #123456#" + abs_tex + "\n[ 1 0 1 ] 1 1 @/etc/passwd\n");
    // Statue names use absolute paths, backslash traversal and a bare "@..". Each of the model,
    // texture and shape fields is tried.
    put("statues", "[ 1 0 1 ] 0 " + abs_shp + " " + abs_tex + " " + abs_shp + "\n[ 1 0 1 ] 0 @..\\x.km @t\\..\\..\\x.ppm @..\n");
    TrackObjects o;
    Terrain t;
    ASSERT_TRUE(load(o, t));
    // Each refused entry is still created with its position. Only its texture is dropped.
    ASSERT_EQ(o.billboards.size(), static_cast<size_t>(kParticleBillboards + 5));
    for (size_t i = kParticleBillboards; i < o.billboards.size(); ++i) EXPECT_EQ(o.billboards[i].texture, 0u) << i;
    ASSERT_EQ(o.statues.size(), 2u);
    for (const Statue& s : o.statues) {
        EXPECT_EQ(s.texture, 0u);
        EXPECT_EQ(s.shape, nullptr);
        EXPECT_EQ(s.model, nullptr);
        EXPECT_TRUE(s.shape_name.empty());  // never fed to the digest either
    }
    // The message quotes the refused name in single quotes.
    EXPECT_TRUE(shown("Refused texture name '" + abs_tex + "'"));
    EXPECT_TRUE(shown("Refused shape name '@..'"));
    EXPECT_TRUE(shown("Refused model name '@..\\x.km'"));
    // The texture table stays empty, so no refused name even made a table entry.
    EXPECT_TRUE(res().textures.entries.empty());
}

// Each row puts one bad file in place and says how many entries must survive.
struct BadCase {
    const char* file;
    std::string text;
    size_t billboards, statues;  // what was kept
    const char* message;         // part of what was shown, or "" for a quiet stop
};

// Parsing stops at the first bad entry and keeps the ones before it. The load itself still
// succeeds.
TEST_F(TrackFolder, BadNumbersKeepWhatWasRead) {
    // 1e39 overflows a float to infinity, so it counts as not finite. The statue with angle 1000
    // is kept without any message. The last text holds a NUL byte, which ends the reading after
    // the first line.
    const BadCase cases[] = {
        {"billboards", "[ 1 0 1 ] 1 1 @t/a.ppm\n[ nan 0 1 ] 1 1 @t/a.ppm\n[ 2 0 2 ] 1 1 @t/a.ppm\n", 1, 0,
         "not finite"},
        {"billboards", "[ 1 0 1 ] 1 1 @t/a.ppm\n[ 1 0 1 ] inf 1 @t/a.ppm\n", 1, 0, "not finite"},
        {"billboards", "[ 1 0 1 ] 1 1 @t/a.ppm\n[ 1 0 x ] 1 1 @t/a.ppm\n", 1, 0, "entry 2 does not read"},
        {"billboards", "[ 1 0 1 ] 1 1\n", 0, 0, "entry 1 does not read"},
        {"billboards", "[ 1e39 0 1 ] 1 1 @t/a.ppm\n", 0, 0, "not finite"},
        {"statues", "[ 1 0 1 ] 0 null null null\n[ 1 0 1 ] nan null null null\n", 0, 1, "not finite"},
        {"statues", "[ 1 0 1 ] 0 null null null\n[ 1 0 1 ] 0 null null\n", 0, 1, "entry 2 does not read"},
        {"statues", "[ 1 0 1 ] 1000 null null null\n", 0, 1, ""},
        {"billboards", std::string("[ 1 0 1 ] 1 1 @t/a.ppm\n\0[ 1 0 1 ] 1 1 @t/a.ppm\n", 46), 1, 0, ""},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.text);
        // Both files are emptied first, so an earlier case cannot leak entries into this one.
        put("billboards", "");
        put("statues", "");
        put(c.file, c.text);
        files_rescan(res());
        g_shown.clear();
        TrackObjects o;
        Terrain t;
        ASSERT_TRUE(load(o, t));
        // The particle slots are subtracted, leaving only the file's billboards.
        EXPECT_EQ(o.billboards.size() - kParticleBillboards, c.billboards);
        EXPECT_EQ(o.statues.size(), c.statues);
        // An empty message means the case stops quietly, and nothing is checked for it.
        if (*c.message) {
            EXPECT_TRUE(shown(c.message));
        }
        // Every kept statue, including the one with angle 1000, must have a finite spin.
        for (const Statue& s : o.statues) EXPECT_TRUE(std::isfinite(s.spin));
    }
}

// 100,000 entries: the billboards fit their table; the statues stop at theirs, and say so.
TEST_F(TrackFolder, HundredThousandEntries) {
    std::string billboards, statues;
    for (int i = 0; i < 100000; ++i) {
        // x cycles through 0 to 7, so every entry stays inside the 8-foot terrain.
        billboards += "[ " + std::to_string(i % 8) + " 0 1 ] 1 1 @t/b.ppm\n";
        statues += "[ 1 0 " + std::to_string(i % 8) + " ] 0 null null @t/ball.shp\n";
    }
    put("b.ppm", ppm(2, 2, 1));
    put("ball.shp", "1\n0 0 0 0.5 1 1 1\n");
    put("billboards", billboards);
    put("statues", statues);
    TrackObjects o;
    Terrain t;
    ASSERT_TRUE(load(o, t));
    // Billboards have no cap at 100,000, and all of them are kept.
    EXPECT_EQ(o.billboards.size(), static_cast<size_t>(kParticleBillboards + 100000));
    // Statues stop at kTrackMaxStatues, and the message gives that limit as 32768.
    EXPECT_EQ(o.statues.size(), static_cast<size_t>(kTrackMaxStatues));
    EXPECT_TRUE(shown("statues: more than 32768 statues"));
    size_t in_grid = 0;
    for (auto& row : o.grid.cells)
        for (auto& cell : row) in_grid += cell.size();
    // At least one grid entry per statue, since a statue can cover more than one cell.
    EXPECT_GE(in_grid, static_cast<size_t>(kTrackMaxStatues));
}

TEST_F(TrackFolder, SavedObjectsLoadBackTheSame) {
    put_everything();
    TrackObjects o;
    Terrain t;
    ASSERT_TRUE(load(o, t));
    // Both save functions write to the home folder, not the data folder.
    ASSERT_TRUE(billboards_save(o, res()));
    ASSERT_TRUE(statues_save(o, res()));
    const std::string saved_b = read_file(home() + "t/billboards");
    const std::string saved_s = read_file(home() + "t/statues");
    // Only the file's objects; a white one with its plain name, "null" for none.
    EXPECT_EQ(saved_b,
              "[2.000000 1.000000 3.000000] 4.000000 0.500000 #ff0000#@t/b.ppm\n"
              "[1.000000 0.000000 1.000000] 1.000000 1.000000 #ff00#@t/b.ppm\n"
              "[6.000000 0.500000 6.000000] 2.000000 2.000000 @t/b.ppm\n");
    // Floats are written with six decimals, and an empty model is written as "null".
    EXPECT_EQ(saved_s.substr(0, saved_s.find('\n')),
              "[4.000000 0.000000 4.000000] 4.000000 null @t/b.ppm @t/ball.shp");
    // No billboards.tmp is left behind after the save.
    EXPECT_FALSE(file_exists(home() + "t/billboards.tmp"));
    // The home folder's copies are read first: loading and saving again is a fixed point.
    files_rescan(res());
    TrackObjects again;
    ASSERT_TRUE(load(again, t));
    ASSERT_TRUE(billboards_save(again, res()));
    ASSERT_TRUE(statues_save(again, res()));
    // Loading the saved files and saving again gives identical bytes.
    EXPECT_EQ(read_file(home() + "t/billboards"), saved_b);
    EXPECT_EQ(read_file(home() + "t/statues"), saved_s);

    // The three numbers become firstlap, normallap and gatecount, in that order.
    ASSERT_TRUE(track_info_save(again, res(), 4, 3, 2));
    char hex[41];
    // The hash line is the hex of the digest the reload computed.
    track_digest_hex(again.digest, hex);
    EXPECT_EQ(read_file(home() + "t.trackinfo"),
              std::string("dir=t\nlongname=t\nfirstlap=4\nnormallap=3\ngatecount=2\nhash=") + hex + "\n");
}

// Each case feeds text straight to the lighting parser and compares the planes, the flare counts
// and the messages.
TEST(TrackParsers, LightingClampsAndStops) {
    struct Case {
        const char* text;
        float near_plane, far_plane;
        int flares, elements;
        const char* message;
    } cases[] = {
        {"near_plane 0\n", 1.0f / 1024.0f, 5000, 0, 0, nullptr},
        {"near_plane 0.25\nfar_plane 1\n", 0.25f, 1, 0, 0, nullptr},
        {"near_plane 2\nfar_plane 0.1\n", 0.875f, 0.875f, 0, 0, nullptr},
        {"near_plane nan\n", 0.25f, 5000, 0, 0, "bad value for 'near_plane'"},
        {"far_plane 3\nbogus 1\nnear_plane 1\n", 0.25f, 3, 0, 0,
         "Error reading lighting: Unknown identifier 'bogus'"},
        {"flare_element [ 0 0 ] [ 1 1 1 ] 1 @a\nflare_element [ 0 0 ] [ 1 1 1 ] 1 @a\nflare_element [ 0 0 ] [ 1 1 1 ] 1 "
         "@a\nflare_element [ 0 0 ] [ 1 1 1 ] 1 @a\nflare_element [ 0 0 ] [ 1 1 1 ] 1 @a\nflare_element [ 0 0 ] [ 1 1 1 "
         "] 1 @a\nflare_element [ 0 0 ] [ 1 1 1 ] 1 @a\nflare_element [ 0 0 ] [ 1 1 1 ] 1 @a\nflare_element [ 0 0 ] [ 1 "
         "1 1 ] 1 @a\nflare_vector [ 0 1 0 ]\n",
         0.25f, 5000, 1, 8, nullptr},
        {"flare_element [ 0 0 ] [ 1 1 ] 1 @a\nflare_point [ 0 1 0 ]\n", 0.25f, 5000, 1, 0, "bad value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_shown.clear();
        TrackLighting l;
        std::vector<LensFlare> flares;
        // TrackReport pairs the callback with its user pointer, which is null here because capture
        // ignores it.
        track_parse_lighting(c.text, std::strlen(c.text), l, flares, TrackReport{capture, nullptr});
        EXPECT_FLOAT_EQ(l.near_plane, c.near_plane);
        EXPECT_FLOAT_EQ(l.far_plane, c.far_plane);
        // With nine flare_element lines, the flare keeps only eight elements. A two-component
        // colour is a bad value, and the flare is left with 0 elements.
        ASSERT_EQ(flares.size(), static_cast<size_t>(c.flares));
        if (c.flares) {
            EXPECT_EQ(flares[0].element_count, c.elements);
        }
        if (c.message) {
            EXPECT_TRUE(shown(c.message));
        } else {
            // Input that needs no message must leave nothing captured, including inputs that are
            // only clamped.
            EXPECT_TRUE(g_shown.empty());
        }
    }
    TrackLighting zero;
    std::vector<LensFlare> none;
    // 21 is the length of the text. A default TrackReport sends messages nowhere.
    track_parse_lighting("sun_vector [ 0 0 0 ]\n", 21, zero, none, TrackReport{});
    EXPECT_FLOAT_EQ(zero.sun_vector.x, 0.57735026f);  // a zero vector keeps the default
}

TEST(TrackParsers, IntegersPastAnIntAreNotWrapped) {
    // 4294967297 wraps to 1 and 4294967296 to 0 as "%d" reads them.
    const std::string head = "[ 1 0 1 ] [ 3 0 1 ] 2 0.5 1.5 @a @a @a @a @a\n[ 4 1 4 ] 3 1 @a @a @a @a\n";
    const std::string section = "[ 5 0 5 ] 1 1 0 1 2 3 @c @a\n";
    for (const char* cp : {"4294967297", "-4294967295", "99999999999999999999"}) {
        SCOPED_TRACE(cp);
        g_shown.clear();
        FlaggersFile f;
        const std::string text = head + section + "[ 6 0 6 ] 1 1 0 " + cp + " 1 1 @c @a\n" + section;
        // The 4 is the checkpoint count the numbers are checked against.
        track_parse_flaggers(text.data(), text.size(), f, 4, TrackReport{capture, nullptr});
        ASSERT_EQ(f.sections.size(), 1u);  // the bad one ends the list
        EXPECT_TRUE(shown("section flagger 2 has a checkpoint number out of range"));
    }
    // These values would wrap to 0, 1 or 1 if read as an int, so they must be refused.
    // dynamic_lighting then keeps the false set below.
    for (const char* v : {"4294967296", "4294967297", "-4294967295"}) {
        SCOPED_TRACE(v);
        g_shown.clear();
        TrackLighting l;
        l.dynamic_lighting = false;
        std::vector<LensFlare> flares;
        const std::string text = std::string("dynamic_lighting ") + v + "\n";
        track_parse_lighting(text.data(), text.size(), l, flares, TrackReport{capture, nullptr});
        EXPECT_FALSE(l.dynamic_lighting);
        EXPECT_TRUE(shown("bad value for 'dynamic_lighting'"));
    }
}

TEST(TrackParsers, NameRules) {
    // Receives the reason for a refusal. It is not checked here.
    const char* why;
    for (const char* ok : {"@a.ppm", "!@a/b.png", "@t/sub/x.km", "@a..b"})
        EXPECT_TRUE(track_name_allowed(ok, &why)) << ok;
    for (const char* bad : {"a.ppm", "/etc/passwd", "@/etc/passwd", "@", "@..", "@a/../../b", "@a\\..\\b", "!!@a",
                            "@c:/x", "../x", ""})
        EXPECT_FALSE(track_name_allowed(bad, &why)) << bad;
}

// With the allocation checker on from the start, a whole load and unload gives back
// every block it took.
TEST(TrackUnload, LeavesNothingBehind) {
    // Uses its own folder rather than the fixture, because the check runs in a child process
    // started by EXPECT_EXIT.
    const std::string dir = make_temp_dir("objects-alloc");
    write_file(dir + "/data/t/terrain.hf", kHf);
    write_file(dir + "/data/t/tileinfo", kTileinfo);
    write_file(dir + "/data/t/tilemap", kTilemap);
    write_file(dir + "/data/t/shading.ppm", ppm(5, 5, 128));
    write_file(dir + "/data/t/b.ppm", ppm(2, 2, 3));
    write_file(dir + "/data/t/s.shp", "1\n0 0 0 1 1 1 1\n");
    write_file(dir + "/data/t/billboards", "[ 1 0 1 ] 1 1 #00ff00#@t/b.ppm\n");
    write_file(dir + "/data/t/statues", "[ 4 0 4 ] 4 null @t/b.ppm @t/s.shp\n");
    write_file(dir + "/data/t/flaggers", "[ 1 0 1 ] [ 3 0 1 ] 2 0.5 1.5 @t/b.ppm @t/b.ppm @t/b.ppm @t/b.ppm @t/b.ppm\n");
    write_file(dir + "/data/t/lighting", "flare_element [ 0 0 ] [ 1 1 1 ] 1 @t/b.ppm\nflare_point [ 1 1 1 ]\n");
    write_file(dir + "/data/t/cameras", "addcamera 1 1 1\ngate 1 2\n");
    // Set before EXPECT_EXIT so the child inherits them: DV_HOME is the data folder and
    // XDG_DATA_HOME the home folder.
    setenv("DV_HOME", (dir + "/data").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/home").c_str(), 1);
    // The child exits 0 only if the load raised the live block count and the frees brought it back
    // exactly. The empty pattern accepts any stderr.
    EXPECT_EXIT(
        {
            setenv("DV_CHECK_ALLOC", "1", 1);
            dv_reset_alloc_checker_for_tests();
            size_t before = dv_live_block_count();
            size_t during = 0;
            {
                Resources res;
                TrackObjects o;
                Terrain t;
                TrackLoadOptions options;
                if (!track_objects_load(o, t, res, "t", options) || o.statues.size() != 1) std::_Exit(2);
                during = dv_live_block_count();
                track_objects_free(o);
                terrain_free(t);
            }
            size_t after = dv_live_block_count();
            if (during <= before || after != before) {
                // Only seen if the child fails. The three counts show whether the load allocated
                // nothing or leaked.
                std::fprintf(stderr, "blocks before %zu during %zu after %zu\n", before, during, after);
                // Lists each block still live, to find what the unload missed.
                dv_list_live_blocks();
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Removes the whole folder, including the child's home copies and logs.
    remove_tree(dir);
}

}  // namespace

// The drawing's decisions that need no GL: extensions and versions, the cameras, the
// billboard order with its texture grouping, and the lens flares' visibility.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "race/race.h"
#include "render/render.h"
#include "track/track.h"

namespace {

TEST(GlCaps, ExtensionsCountOnlyAsWholeWordsAndVersionsParse) {
    struct Case {
        const char* list;
        const char* name;
        bool present;
    } cases[] = {
        {"GL_EXT_framebuffer_object GL_ARB_multitexture", "GL_EXT_framebuffer_object", true},
        {"GL_ARB_multitexture GL_EXT_framebuffer_object", "GL_EXT_framebuffer_object", true},
        {"GL_EXT_framebuffer_objectX GL_ARB_multitexture", "GL_EXT_framebuffer_object", false},
        {"XGL_EXT_framebuffer_object", "GL_EXT_framebuffer_object", false},
        {"GL_EXT_framebuffer_objectX GL_EXT_framebuffer_object", "GL_EXT_framebuffer_object", true},
        {"", "GL_ARB_multitexture", false},
        {nullptr, "GL_ARB_multitexture", false},
    };
    for (const Case& c : cases) EXPECT_EQ(gl_extension_present(c.list, c.name), c.present) << (c.list ? c.list : "null");
    GlCaps caps;
    gl_caps_from_strings(caps, nullptr, "llvmpipe", "2.1 Mesa", "GL_ARB_vertex_shader GL_ARB_fragment_shader");
    EXPECT_STREQ(caps.vendor, "NULL");
    EXPECT_EQ(caps.gl_major, 2);
    EXPECT_EQ(caps.gl_minor, 1);
    EXPECT_TRUE(caps.has_vertex_shader && caps.has_fragment_shader);
    EXPECT_FALSE(caps.has_fbo);
    gl_caps_from_strings(caps, "v", "r", "garbage", nullptr);
    EXPECT_EQ(caps.gl_major, 0);
}

TEST(Camera, FrustumKeepsFourThirdsAndLookAtFacesTheTarget) {
    double hx, hy;
    camera_frustum(90, 1280, 720, &hx, &hy);
    EXPECT_NEAR(hy, 0.75, 1e-9);
    EXPECT_NEAR(hx, 0.75 * 1280 / 720, 1e-9);
    camera_frustum(90, 600, 800, &hx, &hy);
    EXPECT_NEAR(hx, 1, 1e-9);
    EXPECT_NEAR(hy, 800.0 / 600, 1e-9);

    Camera cam;
    cam.position[0] = 10, cam.position[1] = 5, cam.position[2] = 10;
    const double target[3] = {10, 5, 0};
    camera_look_at(cam, target);
    EXPECT_NEAR(cam.rows[2][2], 1, 1e-12);  // looking along -z
    EXPECT_NEAR(cam.rows[0][0], 1, 1e-12);
    // Straight down keeps the old right direction instead of turning to nothing.
    const double below[3] = {10, -5, 10};
    camera_look_at(cam, below);
    EXPECT_NEAR(cam.rows[0][0], 1, 1e-9);
    EXPECT_NEAR(cam.rows[2][1], 1, 1e-9);
}

TEST(Camera, RidingCameraSitsBehindTheBikeAboveTheGround) {
    // A bike at the origin facing -z (identity rotation), a flat ground at 0.
    const double pos[3] = {0, 2, 0}, head[3] = {0, 5, 0};
    const double rot[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    ChaseSettings s;
    s.rigid = true;
    Camera cam;
    camera_riding(cam, pos, rot, head, s, nullptr, nullptr);
    EXPECT_GT(cam.position[2], 9.0);  // behind is +z
    EXPECT_NEAR(cam.position[0], 0, 1e-9);
    EXPECT_NEAR(cam.position[1], 2 + 2.52 + 5, 1e-6);
    // A hill behind the bike lifts the camera a foot over it.
    auto hill = [](const void*, float, float) { return 30.0f; };
    camera_riding(cam, pos, rot, head, s, hill, nullptr);
    EXPECT_NEAR(cam.position[1], 31, 1e-6);
    s.first_person = true;
    camera_riding(cam, pos, rot, head, s, nullptr, nullptr);
    EXPECT_NEAR(cam.position[1], 5, 1e-9);
    EXPECT_NEAR(cam.rows[2][2], 1, 1e-9);  // looking forwards
}

// A camera at the origin looking along -z.
Camera forward_camera() {
    Camera cam;
    return cam;
}

DrawBoard board(float x, float z, unsigned texture, float size = 1) {
    DrawBoard b;
    b.x = x, b.z = z, b.texture = texture, b.size = size;
    return b;
}

std::vector<int> order_of(const std::vector<DrawBoard>& boards, const Camera& cam, int lookahead) {
    std::vector<int> order(boards.size()), scratch(boards.size());
    std::vector<uint32_t> keys(boards.size());
    const int n = billboard_draw_order(boards.data(), int(boards.size()), cam, lookahead, order.data(), scratch.data(),
                                       keys.data());
    order.resize(size_t(n));
    return order;
}

TEST(Billboards, SortedFarToNearStablyAndOnlyInFrontOfTheCamera) {
    const Camera cam = forward_camera();
    std::vector<DrawBoard> b = {board(0, -5, 1), board(1, -50, 1), board(-1, -5, 2), board(0, 0, 1), board(0, 5, 1),
                                board(0, -20, 0), board(0, -30, 3)};
    b[6].colour[3] = 0;  // faded particle
    // Far first; equal depths keep their order; the camera plane (k = K), behind the
    // camera, no texture and alpha 0 are all left out.
    EXPECT_EQ(order_of(b, cam, 1), (std::vector<int>{1, 0, 2}));
    // A particle counts half its width nearer... by aspect x size: enough to pass a board.
    std::vector<DrawBoard> p = {board(0, -10, 1), board(0, -10.5f, 2, 1)};
    p[1].particle = true;
    EXPECT_EQ(order_of(p, cam, 1), (std::vector<int>{0, 1}));
    // Looking straight down nothing faces the camera.
    Camera down;
    const double below[3] = {0, -10, 0};
    down.rows[0][0] = 1;
    camera_look_at(down, below);
    EXPECT_TRUE(order_of(b, down, 8).empty());
}

TEST(Billboards, SameTexturesGatherOnlyWhereNothingBetweenOverlaps) {
    const Camera cam = forward_camera();
    // A (texture 1) far, then B (2), then C (1): B well to the left, C to the right.
    std::vector<DrawBoard> apart = {board(0, -30, 1), board(-10, -20, 2), board(10, -10, 1)};
    EXPECT_EQ(order_of(apart, cam, 8), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(order_of(apart, cam, 1), (std::vector<int>{0, 1, 2}));  // no grouping
    EXPECT_EQ(order_of(apart, cam, 2), (std::vector<int>{0, 1, 2}));  // C is beyond the window
    // B in front of A and C on the same line of sight: it must stay between them.
    std::vector<DrawBoard> covering = {board(0, -30, 1), board(0, -20, 2, 4), board(0.5f, -10, 1)};
    EXPECT_EQ(order_of(covering, cam, 8), (std::vector<int>{0, 1, 2}));
}

// A picture for the flare probe: bright or dark, at some depth.
struct Picture {
    uint8_t grey = 255;
    float depth = 1;
    int reads = 0;
};
bool probe(void* user, int, int, uint8_t rgb[3], float* depth) {
    Picture& p = *static_cast<Picture*>(user);
    ++p.reads;
    rgb[0] = rgb[1] = rgb[2] = p.grey;
    *depth = p.depth;
    return true;
}

TEST(LensFlares, ShowOnlyWhereTheSourceIsBrightAndUnhiddenAndFadeAtTheEdges) {
    Camera cam;
    cam.half_x = cam.half_y = 1;
    LensFlare sun;
    sun.kind = 1;
    sun.position[2] = -1;  // straight ahead
    Picture pic;
    EXPECT_FLOAT_EQ(flare_visibility(sun, cam, 64, 64, probe, &pic, nullptr, nullptr), 1);
    pic.grey = 200;  // behind a tree: not bright
    EXPECT_FLOAT_EQ(flare_visibility(sun, cam, 64, 64, probe, &pic, nullptr, nullptr), 0);
    pic.grey = 255;
    pic.depth = 0.5f;  // something near in front
    EXPECT_FLOAT_EQ(flare_visibility(sun, cam, 64, 64, probe, &pic, nullptr, nullptr), 0);
    // A lamp: bright, but the depth there is nearer than the lamp itself.
    LensFlare lamp;
    lamp.position[2] = -2000;
    pic.depth = 0.99f;
    EXPECT_FLOAT_EQ(flare_visibility(lamp, cam, 64, 64, probe, &pic, nullptr, nullptr), 0);
    pic.depth = 1;
    EXPECT_FLOAT_EQ(flare_visibility(lamp, cam, 64, 64, probe, &pic, nullptr, nullptr), 1);
    // Towards the right edge it fades linearly over the last 1/32 of the half-extent.
    const double m = 1.0 / 32;
    sun.position[0] = 1 - m / 2;
    EXPECT_NEAR(flare_visibility(sun, cam, 64, 64, probe, &pic, nullptr, nullptr), 0.5, 1e-4);
    // Behind the camera nothing is read back at all.
    sun.position[0] = 0, sun.position[2] = 1;
    const int reads = pic.reads;
    EXPECT_FLOAT_EQ(flare_visibility(sun, cam, 64, 64, probe, &pic, nullptr, nullptr), 0);
    EXPECT_EQ(pic.reads, reads);
}

// A played-back bike fades out as it nears the local rider's: fully there beyond the
// fade distance, gone within half of it, linear between.
TEST(Ghosts, FadeNearTheLocalRiderOnly) {
    Terrain ground;
    ASSERT_TRUE(terrain_create_flat(ground, 7, 1, 0));
    RaceDef def;
    def.erode = 0;
    Race* race = race_create_on(def, std::move(ground));
    ASSERT_NE(race, nullptr);
    RiderEntry local;
    local.x = 100, local.z = 100;
    ASSERT_NE(race_add_rider(*race, 0, local), nullptr);
    struct Case {
        double dx;
        float opacity;
    } cases[] = {{3, 0}, {5, 0}, {7.5, 0.5f}, {10, 1}, {30, 1}};
    for (const Case& c : cases) {
        RiderEntry ghost = local;
        ghost.control = ControlMode::played_back;
        ghost.kind = RiderKind::demo;
        ghost.x = 100 + c.dx;
        ASSERT_NE(race_add_rider(*race, 1, ghost), nullptr);
        EXPECT_NEAR(bike_opacity(*race, 1, 0, 10), c.opacity, 0.02) << c.dx;
        EXPECT_FLOAT_EQ(bike_opacity(*race, 1, -1, 10), 1) << "no local rider";
        EXPECT_FLOAT_EQ(bike_opacity(*race, 0, 0, 10), 1) << "the local rider itself";
    }
    race_free(race);
}

}  // namespace

// The world drawn under a real GL (Mesa under Xvfb): small pictures of the stock track
// from fixed cameras compared with reference images within a tolerance, so that a broken
// shader, texture upload or pose shows; and the fallbacks for a poor GL or bad data,
// which must still draw the frame. DRAVEK_UPDATE_GOLDEN=1 writes the references anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include "platform/platform.h"
#include "race/race.h"
#include "render/render.h"
#include "testkit/testkit.h"

namespace {

constexpr int W = 128, H = 96;

double differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int step = 40);

class World : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        if (!plat_has_display()) GTEST_SKIP() << "no display (run under Xvfb)";
        plat_log("KIVO_LOGFILE=%s/log.txt", root.c_str());
        use_stock_data();
        p = plat_open_sdl();
        ASSERT_TRUE(plat_open_window(p, WindowRequest{"Dravek render test", W, H, false, 24, 24}));
        int w, h;
        ASSERT_TRUE(plat_begin_frame(p, &w, &h));
        ASSERT_TRUE(plat_gl_available(p));
    }
    void TearDown() override {
        race_free(race);
        render_free(rs);
        if (p) plat_close(p);
        TempHome::TearDown();
    }
    // The renderer (small ground textures: quick to compose) and the stock track.
    void start(RenderOptions o = {}) {
        o.ground_texture_size = 64;
        rs = render_create(res(), o);
        ASSERT_NE(rs, nullptr);
        RaceDef def;
        def.track = "rabbithill";
        race = race_create(def, res());
        ASSERT_NE(race, nullptr);
    }
    void line_up(int riders) {
        std::vector<int> kinds(size_t(kRiderSlots), kKindDemo);
        kinds[0] = kKindLocal;
        for (int i = 1; i < riders; ++i) kinds[size_t(i)] = kKindRobot;
        race_line_up(*race, kinds.data(), LineupPlayer{});
    }
    // A camera behind and above the first rider's start, looking over the gates.
    Camera start_camera(double back = 14, double up = 6) {
        const RaceSlot& s = race->slots[0];
        const double x = s.bike ? bike_frame_position(s.bike)[0] : race->terrain.size / 2;
        const double z = s.bike ? bike_frame_position(s.bike)[2] : race->terrain.size / 2;
        const double h = s.bike ? s.start[2] : 0;  // heading, 0 faces -z
        Camera cam;
        camera_frustum(80, W, H, &cam.half_x, &cam.half_y);
        cam.position[0] = x + std::sin(h) * back;
        cam.position[2] = z + std::cos(h) * back;
        cam.position[1] = terrain_height(race->terrain, float(x), float(z)) + up;
        const double target[3] = {x - std::sin(h) * 4, terrain_height(race->terrain, float(x), float(z)) + 2,
                                  z - std::cos(h) * 4};
        camera_look_at(cam, target);
        return cam;
    }
    std::vector<uint8_t> draw(const Camera& cam) {
        WorldView v;
        v.race = race;
        v.camera = cam;
        v.width = W, v.height = H;
        v.local_slot = 0, v.viewed_slot = 0;
        v.compose_all = true;
        render_world(*rs, v);
        std::vector<uint8_t> px(size_t(W * H * 3));
        render_read_rgb(W, H, px.data());
        return px;
    }
    // Digs a rut ahead of the camera: it must show, and look as a renderer that starts
    // afresh on the dug ground (with options `o`) draws it.
    void expect_rut_followed(const Camera& cam, RenderOptions o) {
        const std::vector<uint8_t> before = draw(cam);
        const float cx = float(cam.position[0] - cam.rows[2][0] * 45), cz = float(cam.position[2] - cam.rows[2][2] * 45);
        Terrain& t = race->terrain;
        const int c0 = int(cx / t.spacing), r0 = int(cz / t.spacing);
        for (int r = r0 - 6; r <= r0 + 6; ++r)
            for (int c = c0 - 1; c <= c0 + 1; ++c) terrain_set_vertex_height(t, c, r, terrain_vertex(t, c, r) - 1.5f);
        ++t.change_count;
        const std::vector<uint8_t> followed = draw(cam);
        EXPECT_GT(differing(followed, before, 12), 0.002) << "the rut shows";
        terrain_refresh_dirty(t);
        render_free(rs);
        o.ground_texture_size = 64;
        rs = render_create(res(), o);
        EXPECT_LT(differing(draw(cam), followed, 12), 0.002);
    }
    std::string log() {
        plat_log(nullptr);
        return read_file(root + "/log.txt");
    }
    Platform* p = nullptr;
    RenderState* rs = nullptr;
    Race* race = nullptr;
};

// Share of pixels that differ by more than `step` in any channel.
double differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int step) {
    int n = 0;
    for (size_t i = 0; i + 2 < a.size() && i + 2 < b.size(); i += 3) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[i + size_t(c)]) - int(b[i + size_t(c)])));
        n += d > step;
    }
    return double(n) / (a.size() / 3);
}

// Compares with the reference (rows bottom first, as read back); writes it when asked.
void expect_golden(const std::vector<uint8_t>& px, const char* name) {
    const std::string path = std::string(DRAVEK_SOURCE_DIR) + "/tests/render/golden/" + name + ".png";
    if (const char* u = std::getenv("DRAVEK_UPDATE_GOLDEN"); u && u[0] == '1') {
        uint8_t* png = nullptr;
        size_t n = 0;
        ASSERT_TRUE(png_encode_rgb(px.data(), W, H, true, &png, &n));
        write_file(path, std::string(reinterpret_cast<char*>(png), n));
        dv_free(png);
    }
    const std::string bytes = read_file(path);
    ASSERT_FALSE(bytes.empty()) << "no reference image " << path;
    Image* img = image_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kImageNoMips | kImageNoInfo);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->width, W);
    ASSERT_EQ(img->height, H);
    std::vector<uint8_t> ref(size_t(W * H * 3));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                ref[size_t(((H - 1 - y) * W + x) * 3 + c)] =
                    img->pixels[size_t((y * W + x) * img->channels + (c < img->channels ? c : 0))];
    image_free(img);
    EXPECT_LT(differing(px, ref), 0.03) << name << ": the picture differs from " << path;
}

// Whether anything but the clear colour and sky was drawn in the lower half.
bool ground_drawn(const std::vector<uint8_t>& px, const std::vector<uint8_t>& sky_only) {
    std::vector<uint8_t> a(px.begin(), px.begin() + W * H / 2 * 3), b(sky_only.begin(), sky_only.begin() + W * H / 2 * 3);
    return differing(a, b) > 0.5;
}

TEST_F(World, TerrainAloneMatchesItsReference) {
    start();
    // Every program of the set compiles and links where the GL has shaders.
    const GlCaps& caps = render_caps(*rs);
    if (caps.has_vertex_shader && caps.has_fragment_shader) {
        EXPECT_TRUE(render_shaders_on(*rs)) << log();
    }
    expect_golden(draw(start_camera(40, 30)), "terrain");
}

TEST_F(World, BikesAndRidersMatchTheirReferenceAndArePosedFromTheirBodies) {
    start();
    line_up(3);
    const Camera cam = start_camera();
    const std::vector<uint8_t> with = draw(cam);
    expect_golden(with, "bikes");
    // Lift the first bike: the picture must follow the bodies.
    const double up[3] = {0, 3, 0};
    place_bike(race->slots[0].bike, up);
    EXPECT_GT(differing(draw(cam), with), 0.01);
}

// A bike far off is lit at its vertices and drawn with its coarse parts; seen through a
// long lens it must look as the fine parts lit at each pixel do.
TEST_F(World, AFarBikeLooksAsItsFinePartsLitAtEachPixel) {
    start();
    line_up(1);
    Camera cam = start_camera(60, 4);
    camera_frustum(8, W, H, &cam.half_x, &cam.half_y);
    const double* at = bike_frame_position(race->slots[0].bike);
    const double target[3] = {at[0], at[1] + 1, at[2]};
    camera_look_at(cam, target);
    const std::vector<uint8_t> far = draw(cam);
    RenderOptions o;
    o.ground_texture_size = 64;
    o.lod_scale = 0.01;  // every part at its finest, lit at each pixel
    render_set_options(*rs, o);
    const std::vector<uint8_t> near = draw(cam);
    double mean_far[3] = {}, mean_near[3] = {};
    for (size_t i = 0; i < far.size(); ++i) mean_far[i % 3] += far[i], mean_near[i % 3] += near[i];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean_far[c] / (W * H), mean_near[c] / (W * H), 3.0) << c;
    EXPECT_LT(differing(far, near), 0.06);
    EXPECT_GT(render_stats(*rs).model_triangles, 3000) << "the bike fills the view";
}

// Each part of a bike shines as its own sub-mesh says, whatever material the GL was
// left with: the gathered parts of one texture set their finish themselves.
TEST_F(World, BikePartsShineAsTheirOwnFinishWhateverCameBefore) {
    start();
    line_up(3);
    for (const Camera& cam : {start_camera(8, 3), start_camera(50, 6)}) {  // near and far bikes
        draw(cam);
        const std::vector<uint8_t> settled = draw(cam);
        const float glare[4] = {1, 1, 1, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, glare);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1);
        EXPECT_LT(differing(draw(cam), settled, 8), 0.0005) << cam.position[2];
    }
}

TEST_F(World, ParticlesMatchTheirReference) {
    start();
    line_up(1);
    const Camera cam = start_camera();
    const unsigned dirt = texture_load(res().textures, "@rabbithill/roost-dirt.k7");
    ASSERT_NE(dirt, 0u);
    for (int i = 0; i < 40; ++i) {
        RoostParticle& q = race->roost.particles[i];
        q.alive = true;
        q.texture = dirt;
        q.size = 1.5f;
        q.position = {float(cam.position[0] - cam.rows[2][0] * 8 + (i % 8 - 4) * 0.8),
                      float(cam.position[1] - 2 + (i / 8) * 0.6), float(cam.position[2] - cam.rows[2][2] * 8)};
        const uint8_t c[4] = {150, 112, 78, 230};
        std::memcpy(q.rgba, c, 4);
    }
    expect_golden(draw(cam), "particles");
    EXPECT_EQ(render_stats(*rs).billboards_drawn >= 40, true);
}

TEST_F(World, ALampFlareShowsOnABrightUnhiddenSpotAndAMissingSkyStillDraws) {
    start();
    line_up(1);
    // No sky images: the clear colour shows instead, and the log says so.
    for (unsigned& t : race->objects.lighting.sky) t = 0;
    ASSERT_FALSE(race->objects.flares.empty());
    const Camera cam = start_camera();
    std::vector<uint8_t> plain = draw(cam);
    // A bright spot in the picture (the white starting gate): the lamp goes just in front.
    int spot = -1;
    for (int i = W * H / 4; i < W * H && spot < 0; ++i)
        if (plain[size_t(i) * 3] > 235 && plain[size_t(i) * 3 + 1] > 235 && plain[size_t(i) * 3 + 2] > 235) spot = i;
    ASSERT_GE(spot, 0) << "no bright spot to put the lamp on";
    const int px = spot % W, py = spot / W;
    float zb = 1;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &zb);
    const double n = cam.near_plane, f = cam.far_plane;
    const double d = n * f / (f - zb * (f - n));
    const double ex = (2 * (px + 0.5) / W - 1) * cam.half_x * d, ey = (2 * (py + 0.5) / H - 1) * cam.half_y * d;
    LensFlare lamp = race->objects.flares[0];
    lamp.kind = 0;
    for (int i = 0; i < 3; ++i)
        lamp.position[i] = float(cam.position[i] + cam.rows[0][i] * ex + cam.rows[1][i] * ey - cam.rows[2][i] * (d - 0.5));
    race->objects.flares.assign(1, lamp);
    const std::vector<uint8_t> lit = draw(cam);
    EXPECT_EQ(render_stats(*rs).flares_visible, 1);
    EXPECT_GT(differing(lit, plain, 20), 0.005);
    expect_golden(lit, "flare");
    // Behind the gate it is hidden.
    for (int i = 0; i < 3; ++i) race->objects.flares[0].position[i] -= float(cam.rows[2][i] * 3);
    draw(cam);
    EXPECT_EQ(render_stats(*rs).flares_visible, 0);
    EXPECT_NE(log().find("Sky images missing"), std::string::npos);
}

// Ruts dug while racing reach the picture: the chunks and textures over them are redone,
// and the result is what a renderer that starts afresh on the dug ground draws.
TEST_F(World, RutsAreFollowedAsAFreshStartWouldDrawThem) {
    start();
    const Camera cam = start_camera(40, 30);
    expect_rut_followed(cam, RenderOptions{});
}

// Flat ground is drawn with fewer triangles than its distance would give it, since
// they would change nothing on the screen; ground with a shape keeps the triangles that
// show it (the ruts above still show).
TEST_F(World, FlatGroundTakesFewerTriangles) {
    start();
    const Camera cam = start_camera(40, 30);
    draw(cam);
    const int shaped = render_stats(*rs).terrain_triangles;
    Terrain& t = race->terrain;
    const float level = terrain_height(t, float(cam.position[0]), float(cam.position[2]));
    for (int r = 0; r < t.side; ++r)
        for (int c = 0; c < t.side; ++c) t.heights[size_t(r) * size_t(t.side) + size_t(c)] = level;
    render_free(rs);  // a fresh start on the flattened ground
    RenderOptions o;
    o.ground_texture_size = 64;
    rs = render_create(res(), o);
    draw(cam);
    const int flat = render_stats(*rs).terrain_triangles;
    std::printf("ground triangles: shaped %d, flattened %d\n", shaped, flat);
    EXPECT_LT(flat, shaped / 2);
}

TEST_F(World, ADecalIsComposedIntoTheGround) {
    start();
    const Camera cam = start_camera(40, 30);
    const std::vector<uint8_t> bare = draw(cam);
    // A red banner laid flat on the ground ahead, under a fresh renderer.
    TerrainDecal d;
    d.image = "@rabbithill/banner-red.png";
    d.x = float(cam.position[0] - cam.rows[2][0] * 60), d.z = float(cam.position[2] - cam.rows[2][2] * 60);
    d.size = 12, d.aspect = 2, d.angle = 0.3f;
    race->terrain.decals.push_back(d);
    render_free(rs);
    RenderOptions o;
    o.ground_texture_size = 64;
    rs = render_create(res(), o);
    const std::vector<uint8_t> decal = draw(cam);
    EXPECT_GT(differing(decal, bare, 30), 0.01);
    EXPECT_LT(differing(decal, bare, 30), 0.3) << "only where the decal lies";
}

// The terrain methods that light the ground at each pixel: the same light as the
// shading composed into the ground (seen from far, where the detail grain is not drawn),
// with the slopes' light now from their normals; ruts relight as a fresh start would.
TEST_F(World, GroundLitAtEachPixelTakesTheComposedShadingsLight) {
    RenderOptions o;
    o.terrain_method = 4;
    start(o);
    if (!render_shaders_on(*rs)) GTEST_SKIP() << "no shader programs";
    const Camera cam = start_camera(40, 30);
    const std::vector<uint8_t> lit = draw(cam);
    expect_golden(lit, "terrain_lit");
    // Composed shading, the same camera: the light agrees except where the sheen and
    // the grain fall.
    o.terrain_method = 2;
    o.ground_texture_size = 64;
    render_set_options(*rs, o);
    const std::vector<uint8_t> composed = draw(cam);
    EXPECT_LT(differing(lit, composed, 40), 0.02);
    double mean_lit = 0, mean_composed = 0;
    for (size_t i = 0; i < lit.size(); ++i) mean_lit += lit[i], mean_composed += composed[i];
    EXPECT_NEAR(mean_lit / double(lit.size()), mean_composed / double(lit.size()), 4.0);

    // A rut: followed, then compared with a fresh start on the dug ground.
    o.terrain_method = 4;
    render_set_options(*rs, o);
    expect_rut_followed(cam, o);
}

// Chrome parts (fork tubes, exhaust) show the sky's environment picture when
// reflections are asked for; without them, or without programs, they shine as metal and
// nothing else on the picture changes.
TEST_F(World, ChromeReflectsTheSkyWhenReflectionsAreOn) {
    RenderOptions o;
    o.reflections = true;
    start(o);
    if (!render_shaders_on(*rs)) GTEST_SKIP() << "no shader programs";
    line_up(1);
    // Beside the bike, level with the fork and the exhaust.
    const double* at = bike_frame_position(race->slots[0].bike);
    const double h = race->slots[0].start[2];
    Camera cam;
    camera_frustum(60, W, H, &cam.half_x, &cam.half_y);
    cam.position[0] = at[0] + std::cos(h) * 6, cam.position[1] = at[1] + 0.5, cam.position[2] = at[2] - std::sin(h) * 6;
    camera_look_at(cam, at);
    const std::vector<uint8_t> shown = draw(cam);
    expect_golden(shown, "chrome");
    o.reflections = false;
    o.ground_texture_size = 64;
    render_set_options(*rs, o);
    const std::vector<uint8_t> plain = draw(cam);
    const double changed = differing(shown, plain, 24);
    EXPECT_GT(changed, 0.003) << "the chrome parts show the sky";
    EXPECT_LT(changed, 0.08) << "only the chrome parts";
    // The environment program's failure leaves chrome lit as metal, as without reflections.
    render_free(rs);
    o.reflections = true;
    o.fail_program = "env";
    rs = render_create(res(), o);
    EXPECT_FALSE(render_shaders_on(*rs));
    const std::vector<uint8_t> failed = draw(cam);
    o.fail_program = nullptr;
    o.deny_shaders = true;
    render_free(rs);
    rs = render_create(res(), o);
    EXPECT_LT(differing(failed, draw(cam), 8), 0.0005) << "as fixed function draws it";
}

// The rider posed by the skinning program looks as the rider skinned on the CPU (the
// fallback without programs), limbs bent to the grips and pegs alike.
TEST_F(World, TheRiderSkinnedOnTheGpuIsPosedAsOnTheCpu) {
    start();
    if (!render_shaders_on(*rs)) GTEST_SKIP() << "no shader programs";
    line_up(1);
    // The rider lifted off the seat and leant aside: arms and legs stretch to the grips
    // and pegs, far from their rest.
    BikeState state;
    bike_get_state(race->slots[0].bike, state);
    state.body[6].pos[0] += 0.6, state.body[6].pos[1] += 0.7;
    bike_set_state(race->slots[0].bike, state);
    const Camera cam = start_camera(4, 1);
    const std::vector<uint8_t> gpu = draw(cam);
    const int gpu_switches = render_stats(*rs).shader_switches;
    RenderOptions o;
    o.ground_texture_size = 64;
    o.cpu_skinning = true;
    render_set_options(*rs, o);
    const std::vector<uint8_t> cpu = draw(cam);
    EXPECT_GT(gpu_switches, render_stats(*rs).shader_switches) << "the skinning program drew the rider";
    EXPECT_LT(differing(gpu, cpu, 8), 0.0005);
    // The rider moved: both follow.
    const double up[3] = {0, 0.5, 0};
    place_bike(race->slots[0].bike, up);
    const std::vector<uint8_t> cpu_moved = draw(cam);
    EXPECT_GT(differing(cpu_moved, cpu, 24), 0.01);
    o.cpu_skinning = false;
    render_set_options(*rs, o);
    EXPECT_LT(differing(draw(cam), cpu_moved, 8), 0.0005);
}

TEST_F(World, WithoutShadersOrFramebuffersTheSameGroundIsDrawn) {
    RenderOptions o;
    o.deny_shaders = o.deny_fbo = true;
    o.terrain_method = 4;  // asks for the ground lit at each pixel, which needs the programs
    start(o);
    EXPECT_FALSE(render_shaders_on(*rs));
    EXPECT_FALSE(render_caps(*rs).has_fbo);
    expect_golden(draw(start_camera(40, 30)), "terrain");
    EXPECT_NE(log().find("No shader programs"), std::string::npos);
}

TEST_F(World, AProgramThatFailsToCompileFallsBackWithALogLine) {
    RenderOptions o;
    o.fail_program = "lit";
    start(o);
    EXPECT_FALSE(render_shaders_on(*rs));
    const std::string text = log();
    if (render_caps(*rs).has_fragment_shader) {
        EXPECT_NE(text.find("fragment shader status for lit"), std::string::npos) << text;
        EXPECT_NE(text.find("drawing without shader programs"), std::string::npos);
    }
    line_up(3);
    expect_golden(draw(start_camera()), "bikes");
}

TEST_F(World, TexturesTooLargeForTheGlAreShrunkAndDamagedMeshesSkipped) {
    RenderOptions o;
    o.max_texture_size = 16;
    start(o);
    line_up(2);
    // A statue whose mesh is damaged (a vertex not a number, an index past the end) and
    // one with a huge triangle count that its arrays do not hold.
    Model* bad = new Model;
    bad->first = new SubMesh;
    SubMesh& s = *bad->first;
    s.vertex_count = 3, s.triangle_count = 1;
    s.positions = {0, 0, 0, 1, NAN, 0, 0, 1, 0};
    s.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0};
    s.uvs = {0, 0, 1, 0, 0, 1};
    s.triangles = {0, 1, 7};
    s.next = new SubMesh;
    s.next->vertex_count = 3, s.next->triangle_count = 50000000;
    Statue st;
    st.model = bad;
    const Camera cam = start_camera();
    st.x = float(cam.position[0] - cam.rows[2][0] * 6), st.z = float(cam.position[2] - cam.rows[2][2] * 6);
    st.y = terrain_height(race->terrain, st.x, st.z);
    race->objects.statues.push_back(st);
    const std::vector<uint8_t> px = draw(cam);
    race->objects.statues.pop_back();
    const std::vector<uint8_t> sky(px.size(), 0);
    EXPECT_TRUE(ground_drawn(px, sky));
    const std::string text = log();
    EXPECT_NE(text.find("too large for the GL"), std::string::npos);
    EXPECT_NE(text.find("damaged or too large"), std::string::npos);
    model_free(bad);
}

}  // namespace

// The world drawing of one frame, in order: sky box, sun and fog, the terrain, the
// opaque bikes and riders, statues, billboards and particles, the faded ghosts, and the
// lens flares over the finished picture. Also the start and end of the GL state.
#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "render/gl_state.h"

namespace {

double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sky faces in the order of the track's sky images: north (-z), east (+x), south (+z),
// west (-x) and up. Each is a square of side 2 round the eye; corners bottom-left,
// bottom-right, top-right, top-left as the image is seen from inside.
constexpr float kSkyCorners[5][4][3] = {
    {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}},
    {{1, -1, -1}, {1, -1, 1}, {1, 1, 1}, {1, 1, -1}},
    {{1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}},
    {{-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}, {-1, 1, 1}},
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},
};

void draw_sky(RenderState& rs, const TrackLighting& L, const Camera& cam) {
    double m[16];
    Camera turned = cam;
    turned.position[0] = turned.position[1] = turned.position[2] = 0;
    camera_view_matrix(turned, m);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(m);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    bool missing = false;
    for (int f = 0; f < 5; ++f) {
        const unsigned t = L.sky[f];
        if (!t) {
            missing = true;
            continue;
        }
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // A face's few texels always spread over many pixels: sampled without choosing a
        // mip level, which on a software GL is most of the cost of a screenful of sky.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glBegin(GL_QUADS);
        const float st[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int k = 0; k < 4; ++k) {
            glTexCoord2fv(st[k]);
            glVertex3fv(kSkyCorners[f][k]);
        }
        glEnd();
    }
    // Below the horizon the ground or the fog colour shows; a missing face leaves the
    // clear colour, said once in the log.
    if (missing && !rs.sky_warned) {
        plat_log("Sky images missing: the sky is drawn in the fog colour\n");
        rs.sky_warned = true;
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
}

void set_light(const TrackLighting& L) {
    const float sun[4] = {L.sun_vector.x, L.sun_vector.y, L.sun_vector.z, 0};
    const float diffuse[4] = {L.sun_color.x, L.sun_color.y, L.sun_color.z, 1};
    const float ambient[4] = {L.ambient.x, L.ambient.y, L.ambient.z, 1};
    const float global[4] = {L.global_ambient.x, L.global_ambient.y, L.global_ambient.z, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);  // under the view matrix: a world direction
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_SPECULAR, diffuse);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glEnable(GL_LIGHT0);
}

void set_fog(const TrackLighting& L) {
    if (!(L.fog_density > 0)) {
        // The programs fog by the density whether or not fixed-function fog is on.
        glFogf(GL_FOG_DENSITY, 0);
        glDisable(GL_FOG);
        return;
    }
    const float colour[4] = {L.fog_colour.x, L.fog_colour.y, L.fog_colour.z, 1};
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, L.fog_density);
    glFogfv(GL_FOG_COLOR, colour);
    glEnable(GL_FOG);
}

// Mesa's drivers keep a few allocations of their own until the process ends; when the
// driver is unloaded at exit, a leak checker finds them without an owner and reports
// the program. Kept loaded, they stay reachable. (Marks the loaded driver not to be
// unloaded; loads nothing.)
int keep_driver(struct dl_phdr_info* info, size_t, void*) {
    const char* name = info->dlpi_name;
    if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

}  // namespace

RenderState* render_create(Resources& res, const RenderOptions& options) {
    RenderState* rs = new RenderState;
    rs->res = &res;
    rs->options = options;
    dl_iterate_phdr(keep_driver, nullptr);
    auto text = [](GLenum name) { return reinterpret_cast<const char*>(glGetString(name)); };
    gl_caps_from_strings(rs->caps, text(GL_VENDOR), text(GL_RENDERER), text(GL_VERSION), text(GL_EXTENSIONS));
    if (options.deny_fbo) rs->caps.has_fbo = false;
    if (options.deny_shaders) rs->caps.has_fragment_shader = rs->caps.has_vertex_shader = false;
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    rs->caps.max_texture_size = max_size > 0 ? max_size : 64;
    if (rs->caps.has_multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        rs->caps.texture_units = units;
        plat_log("%d texture units\n", units);
    }
    if (!rs->caps.has_fbo) plat_log("No framebuffer objects: ground textures are composed on the CPU\n");
    if (!rs->caps.has_fragment_shader || !rs->caps.has_vertex_shader) plat_log("No shader programs: fixed-function drawing\n");
    // Rows of any width, packed: ground regions and read-backs are not multiples of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    texture_upload_install(*rs);
    const std::vector<uint8_t> white(16 * 16 * 3, 255);
    rs->white_texture = texture_make(16, 16, 3, white.data(), false, true);
    shaders_build(*rs);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glShadeModel(options.fugly ? GL_FLAT : GL_SMOOTH);
    return rs;
}

void render_free(RenderState* rs) {
    if (!rs) return;
    ground_free(rs->ground);
    slot_looks_free(*rs);
    models_free(*rs);
    // The cached models kept our buffer numbers; another context starts them afresh.
    for (Model* m : rs->res->models.models)
        for (Model* l = m; l; l = l->lod_next)
            for (SubMesh* s = l->first; s; s = s->next) s->display_list = 0;
    shaders_free(rs->programs);
    if (rs->white_texture) glDeleteTextures(1, &rs->white_texture);
    TextureUploader& u = rs->res->textures.uploader;
    if (u.user == rs) u = TextureUploader{};
    delete rs;
}

const GlCaps& render_caps(const RenderState& rs) { return rs.caps; }
bool render_shaders_on(const RenderState& rs) { return rs.shaders; }
void render_set_options(RenderState& rs, const RenderOptions& options) {
    const bool rebuild = options.use_shaders != rs.options.use_shaders;
    // The ground's textures carry the shading or not by how it is lit: made afresh.
    const bool relight = rebuild || options.terrain_method != rs.options.terrain_method || options.fugly != rs.options.fugly;
    rs.options = options;
    if (rebuild) {
        shaders_free(rs.programs);
        shaders_build(rs);
    }
    if (relight) ground_free(rs.ground);
}
const RenderStats& render_stats(const RenderState& rs) { return rs.stats; }

void render_prepare(RenderState& rs, const Race& race) {
    ground_prepare(rs, race.terrain);
    bikes_prepare(rs, race);
}

void render_title(RenderState& rs, int width, int height) {
    (void)rs;
    render_clear(width, height);
}

void render_world(RenderState& rs, const WorldView& view) {
    rs.stats = RenderStats{};
    rs.programs.switches = 0;
    ++rs.frame;
    if (!view.race || view.width <= 0 || view.height <= 0) return;
    const Race& race = *view.race;
    const TrackLighting& L = race.objects.lighting;
    const Camera& cam = view.camera;
    auto mark = [&](double* into, double& since) {
        if (view.timed) glFinish();
        const double now = seconds_now();
        *into += now - since;
        since = now;
    };
    double since = seconds_now();

    glViewport(0, 0, view.width, view.height);
    const float fog_or_sky[3] = {L.fog_density > 0 ? L.fog_colour.x : 0.55f, L.fog_density > 0 ? L.fog_colour.y : 0.7f,
                                 L.fog_density > 0 ? L.fog_colour.z : 0.9f};
    glClearColor(fog_or_sky[0], fog_or_sky[1], fog_or_sky[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double n = cam.near_plane, f = cam.far_plane;
    glFrustum(-cam.half_x * n, cam.half_x * n, -cam.half_y * n, cam.half_y * n, n, f);
    double view_matrix[16];
    camera_view_matrix(cam, view_matrix);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(view_matrix);
    set_light(L);
    set_fog(L);

    ground_draw(rs, race.terrain, cam, view.height, view.compose_all);
    mark(&rs.stats.times.terrain, since);

    bikes_draw(rs, view, false);
    statues_draw(rs, view);
    mark(&rs.stats.times.models, since);

    // The sky after everything solid, at the far plane: only where nothing stands.
    glDepthRange(1, 1);
    draw_sky(rs, L, cam);
    glDepthRange(0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(view_matrix);
    set_fog(L);
    mark(&rs.stats.times.sky, since);

    billboards_draw(rs, view);
    mark(&rs.stats.times.particles, since);

    bikes_draw(rs, view, true);
    mark(&rs.stats.times.models, since);

    glDisable(GL_FOG);
    flares_draw(rs, view);
    mark(&rs.stats.times.flares, since);
    rs.stats.shader_switches = rs.programs.switches;
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
}

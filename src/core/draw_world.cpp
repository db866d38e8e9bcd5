// The world of the current view mode: what the camera sees of the track and its riders.
// The cameras live here because they follow the application's choices (the view mode,
// the viewed rider, the configured distances and the track camera picked by the digit
// keys); the drawing itself is the renderer's.
#include <cmath>

#include "core/app.h"
#include "render/render.h"

// The drawing's state for the run: the renderer and the cameras that move smoothly
// from frame to frame.
struct WorldDrawing {
    RenderState* render = nullptr;
    Camera riding;
    bool riding_placed = false;
    int riding_slot = -1;
    bool riding_first = false;  // the person the riding camera was placed for
    Camera last;
    bool drawn = false;
};

namespace {

RenderOptions render_options(const App& app) {
    const Config& c = app.config;
    RenderOptions o;
    o.fugly = app.start.fugly;
    o.use_shaders = c.use_shader == choice_yes && !app.start.fugly;
    o.terrain_method = c.render_texture;
    o.ground_mipmaps = c.ground_mipmaps == choice_yes;
    o.ground_texture_size = c.derived.ground_texture_size > 0 ? c.derived.ground_texture_size : 256;
    o.lens_flare = c.lens_flare == choice_yes;
    o.reflections = c.reflections == choice_yes;
    o.billboard_lookahead = c.billboard_optimize_lookahead;
    o.ghost_fade_distance = c.ghost_fade_distance;
    o.hide_rider = c.hide_rider == choice_yes;
    o.lod_scale = app.start.lod_scale;
    o.lod_bias = app.start.lod_bias;
    return o;
}

float ground_at(const void* user, float x, float z) { return terrain_height(*static_cast<const Terrain*>(user), x, z); }

// The track camera for the viewed rider: the one the digit keys chose; else the one the
// track gives the checkpoint the rider is heading for (or the one just passed); else the
// nearest to `p`.
int track_camera_for(const App& app, const Race& race, int slot, const double* p) {
    const TrackObjects& o = race.objects;
    const int n = int(o.cameras.size());
    if (n == 0) return -1;
    if (app.fixed_camera >= 0 && app.fixed_camera < n) return app.fixed_camera;
    if (timing_active(race.gates) && slot >= 0 && slot < kTimingRiders) {
        const int passed = race.timing.riders[slot].gate_count;
        for (int k : {passed, passed - 1}) {
            if (k < 0) continue;
            const int checkpoint = timing_checkpoint_of(race.gates, k);
            if (checkpoint < 0 || checkpoint >= kTrackGateCameras) continue;
            const int c = o.gate_camera[checkpoint];
            if (c >= 0 && c < n) return c;
        }
    }
    int best = 0;
    double best_d = 1e300;
    for (int i = 0; i < n; ++i) {
        const double dx = o.cameras[size_t(i)].x - p[0], dz = o.cameras[size_t(i)].z - p[2];
        const double d = dx * dx + dz * dz;
        if (d < best_d) best_d = d, best = i;
    }
    return best;
}

}  // namespace

void world_startup(App& app) {
    if (!plat_gl_available(app.platform) || app.world) return;
    app.world = new WorldDrawing;
    app.world->render = render_create(*app.resources, render_options(app));
}

void world_shutdown(App& app) {
    if (!app.world) return;
    render_free(app.world->render);
    delete app.world;
    app.world = nullptr;
}

void world_prepare(App& app) {
    if (app.world && app.world->render && app.race) render_prepare(*app.world->render, *app.race);
}

// Sets `cam` for the view mode; false when there is nothing to look at.
static bool world_camera(App& app, int width, int height, Camera& cam, bool* first_person) {
    *first_person = false;
    if (!app.race) return false;
    const Race& race = *app.race;
    camera_frustum(app.config.fov > 0 ? app.config.fov : 110, width, height, &cam.half_x, &cam.half_y);
    cam.near_plane = race.objects.lighting.near_plane > 0 ? race.objects.lighting.near_plane : 0.25;
    cam.far_plane = race.objects.lighting.far_plane > cam.near_plane ? race.objects.lighting.far_plane : 5000;
    const int slot = app.viewed_rider >= 0 && app.viewed_rider < kRiderSlots ? app.viewed_rider : 0;
    const Bike* bike = race.slots[slot].bike;
    ViewMode mode = app.view_mode;
    if (!bike && mode != ViewMode::no_track) mode = ViewMode::track_cameras;
    double centre[3] = {race.terrain.size / 2, 0, race.terrain.size / 2};
    centre[1] = terrain_height(race.terrain, float(centre[0]), float(centre[2]));
    if (bike) camera_chase_centre(bike_frame_position(bike), bike_frame_rotation(bike), app.start.chase_center, centre);
    WorldDrawing& w = *app.world;
    switch (mode) {
    case ViewMode::riding:
    case ViewMode::editor: {
        ChaseSettings s;
        s.first_person = *first_person = mode == ViewMode::riding && app.first_person;
        for (int i = 0; i < 3; ++i) s.chase[i] = app.start.chase_center[i];
        s.distance = app.config.third_person_distance > 0 ? app.config.third_person_distance : 10;
        s.height = app.config.third_person_height;
        s.rigid = app.config.rigid_camera == choice_yes;
        s.first_height = app.config.first_person_height;
        s.first_angle = app.config.first_person_angle;
        if (!w.riding_placed || w.riding_slot != slot || w.riding_first != s.first_person) {
            s.rigid = true;  // a new view starts straight behind
            w.riding_placed = true;
            w.riding_slot = slot;
            w.riding_first = s.first_person;
        }
        double head[3], rot[12];
        bike_body_pose(bike, 6, head, rot);
        head[1] += 1.3;
        camera_riding(w.riding, bike_frame_position(bike), bike_frame_rotation(bike), head, s, ground_at, &race.terrain);
        w.riding.half_x = cam.half_x, w.riding.half_y = cam.half_y;
        w.riding.near_plane = cam.near_plane, w.riding.far_plane = cam.far_plane;
        cam = w.riding;
        return true;
    }
    case ViewMode::orbit: {
        // Round the local rider at the riding camera's distance and height; round another
        // where the controls have steered it (the loop's orbit_steer).
        const bool local = slot == app.local_slot;
        const double distance = local ? std::max<double>(app.config.third_person_distance, 0.25) : app.orbit_distance;
        const double above = local ? app.config.third_person_height : app.orbit_height;
        camera_orbit(cam, centre, app.orbit_angle, distance, above,
                     terrain_height(race.terrain, float(centre[0]), float(centre[2])));
        return true;
    }
    case ViewMode::track_cameras: {
        const int c = track_camera_for(app, race, slot, centre);
        if (c < 0) {
            camera_orbit(cam, centre, 0.7, 60, 30, terrain_height(race.terrain, float(centre[0]), float(centre[2])));
            return true;
        }
        const TrackCamera& tc = race.objects.cameras[size_t(c)];
        cam.position[0] = tc.x, cam.position[1] = tc.y, cam.position[2] = tc.z;
        double fov = tc.fov > 1 && tc.fov < 170 ? tc.fov : 70;
        if (tc.autofovsize > 0) {
            // Zoom so that something of that size fills the view at the bike's distance.
            const double dx = centre[0] - tc.x, dy = centre[1] - tc.y, dz = centre[2] - tc.z;
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
            fov = std::fmin(fov, std::fmax(2 * std::atan(tc.autofovsize / std::fmax(d, 1.0)) * 180 / M_PI, 10.0));
        }
        camera_frustum(fov, width, height, &cam.half_x, &cam.half_y);
        camera_look_at(cam, centre);
        return true;
    }
    case ViewMode::no_track: return false;
    }
    return false;
}

void draw_world(App& app, int width, int height) {
    // The renderer comes with the window (open_game_window).
    if (!app.world || !app.world->render) return render_clear(width, height);
    RenderState& rs = *app.world->render;
    render_set_options(rs, render_options(app));
    WorldView view;
    bool first_person = false;
    if (app.view_mode == ViewMode::no_track || !world_camera(app, width, height, view.camera, &first_person))
        return render_title(rs, width, height);
    view.race = app.race;
    view.width = width;
    view.height = height;
    view.viewed_slot = app.viewed_rider;
    view.local_slot = app.local_slot;
    view.first_person = first_person;
    render_world(rs, view);
    app.world->last = view.camera;
    app.world->drawn = true;
}

bool world_camera_position(const App& app, double out[3]) {
    if (!app.world || !app.world->drawn) return false;
    for (int i = 0; i < 3; ++i) out[i] = app.world->last.position[i];
    return true;
}

const RenderStats* world_stats(const App& app) {
    return app.world && app.world->render ? &render_stats(*app.world->render) : nullptr;
}

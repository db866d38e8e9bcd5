// Rendering: GL state, the frame's drawing, and the looks of bikes (what the race does
// not need: drawable models, textures, plate colours). GL calls only where a context exists.
#pragma once
#include <cstddef>
#include <cstdint>

#include "physics/physics.h"

struct Race;
struct Resources;
struct LensFlare;

struct Model;
struct ModelCache;
struct TextureCache;

// The initial GL state of the run: clear colour, back-face culling, byte-aligned rows,
// flat shading with the lowest quality.
void render_init_state(bool fugly);
// Clears the frame to the title colour over the whole window.
void render_clear(int width, int height);
// Logs the GL implementation's vendor, renderer, version and extensions.
void render_log_gl_info();
// Reads the frame being drawn (the back buffer) as 8-bit RGB, bottom row first:
// width x height x 3 bytes.
void render_read_rgb(int width, int height, unsigned char* out);
// Waits until the GL has finished drawing ("--glfinish").
void render_finish();

// Drawable models of a bike, in the order of the model's file names.
enum BikeModelSlot {
    drawn_frame,
    drawn_fork_upper,
    drawn_fork_lower,
    drawn_swingarm,
    drawn_front_wheel,
    drawn_rear_wheel,
    drawn_rider_head,
    drawn_rider_body,
    drawn_rider_body_fp,
    drawn_side_plates,
    drawn_front_plate,
    drawn_rider_plate,
    bike_drawn_count
};

// The bike's textures: which groups of models each dresses.
enum BikeTextureSlot {
    texture_bike,   // frame, forks, swingarm, side plates, front plate
    texture_wheel,  // both wheels
    texture_rider,  // rider body, first-person body, rider plate
    texture_head,   // rider head
    bike_texture_count
};


// Chosen graphics: the textures asked for; one that is missing or does not load is
// replaced by the model's own.
struct RiderLooks {
    const char* rider_texture = nullptr;
    const char* head_texture = nullptr;
    const char* bike_texture = nullptr;
    const char* wheel_texture = nullptr;
};


// Reads the number plate colours out of a bike texture's registered name
// ("[numberbackground:r,g,b]" and "[numberforeground:r,g,b]", each 0..1), 0..255 out.
void bike_plate_colours(const char* texture_name, float background[3], float foreground[3]);


// How one bike is drawn. Texture names are kept even without a cache to load them.
struct BikeLooks {
    Model* models[bike_drawn_count] = {};         // null without a model cache
    unsigned textures[bike_texture_count] = {};  // 0 without a texture cache
    char rider_texture[128] = "";
    char head_texture[128] = "";
    char bike_texture[128] = "";
    char wheel_texture[128] = "";
    float plate_background[3] = {255, 255, 255};  // 0..255
    float plate_foreground[3] = {0, 0, 0};
};

// The looks of a bike of model `m` dressed as `wanted` (null: the model's own), through
// the caches (either may be null).
void bike_looks_load(BikeLooks& out, const BikeModel& m, const RiderLooks* wanted, TextureCache* textures,
                     ModelCache* models);


// ---- GL capabilities ----------------------------------------------------------------------
struct GlCaps {
    char vendor[128] = "NULL", renderer[128] = "NULL", version[128] = "NULL";
    int gl_major = 0, gl_minor = 0;
    bool has_generate_mipmap = false;
    bool has_fbo = false;
    bool has_multitexture = false;
    int texture_units = 1;
    bool has_fragment_shader = false, has_vertex_shader = false;
    int max_texture_size = 64;
};
// Whether `name` occurs in the extension string as a whole word (between spaces or the
// ends), not merely as the start of a longer name.
bool gl_extension_present(const char* extensions, const char* name);
// "%d.%d" from the start of a version string; 0.0 when it does not parse.
void gl_parse_version(const char* version, int* major, int* minor);
// Fills the capabilities from the current context's strings (a missing string reads
// "NULL" and gives nothing).
void gl_caps_from_strings(GlCaps& caps, const char* vendor, const char* renderer, const char* version,
                          const char* extensions);

// ---- Cameras ------------------------------------------------------------------------------
// A view: eye position and the rows X (right), Y (up), Z (backwards) of its rotation in
// world coordinates (the eye looks along -Z), the frustum half-extents at unit distance,
// and the near and far planes.
struct Camera {
    double position[3] = {0, 0, 0};
    double rows[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double half_x = 1, half_y = 0.75;
    double near_plane = 0.25, far_plane = 5000;
};
// The half-extents for a client area and a field of view in degrees: wider than 4/3
// keeps the vertical extent of a 4/3 picture, narrower keeps the horizontal one.
void camera_frustum(double fov_degrees, int width, int height, double* half_x, double* half_y);
// Turns the camera to look from its position at `target` with world up (0, 1, 0); a
// target straight above or below keeps the previous right direction.
void camera_look_at(Camera& cam, const double target[3]);
// The chase-camera centre of a bike: the configured point in the frame's coordinates
// with the frame's heading only (the bike's lean and pitch do not shake the camera).
void camera_chase_centre(const double frame_pos[3], const double frame_rot[12], const float chase[3],
                         double out[3]);
// The riding camera. Third person: `distance` behind and `height` above the chase-camera
// centre, along the bike's heading (a rigid camera), or where the camera stood last
// frame pulled to that distance (the default, swinging behind the bike); it stays 1 foot
// above the ground through `ground`. First person: at the rider's head, looking along
// the frame's heading, `angle` degrees down and `height` raised.
struct ChaseSettings {
    float chase[3] = {0, 2.52f, 0.52f};
    double distance = 10, height = 5;
    bool rigid = false;
    bool first_person = false;
    double first_height = 0, first_angle = 0;
};
void camera_riding(Camera& cam, const double frame_pos[3], const double frame_rot[12],
                   const double head_pos[3], const ChaseSettings& s, float (*ground)(const void* user, float x, float z),
                   const void* ground_user);
// The orbit camera: at `angle` round the target, `distance` away horizontally and
// `height` up, at least `min_above_ground` over the ground.
void camera_orbit(Camera& cam, const double target[3], double angle, double distance, double height,
                  float ground_height);

// ---- The world drawing --------------------------------------------------------------------
// What the drawing may use; the application fills it from its configuration.
struct RenderOptions {
    bool fugly = false;            // lowest quality: flat shading, no detail texture
    bool use_shaders = true;       // "Use Shader Programs"
    int terrain_method = 2;        // "Terrain Rendering Method" choice index
    bool ground_mipmaps = true;
    int ground_texture_size = 256; // texels a side of a block texture
    bool lens_flare = true;
    bool reflections = false;
    int billboard_lookahead = 8;   // texture grouping window (1 or 0: pure depth order)
    double ghost_fade_distance = 10;
    bool hide_rider = false;       // in first person
    double lod_scale = 1, lod_bias = 0;
    // Test and benchmark switches: pretend the GL lacks shaders or framebuffer objects,
    // or allows textures no larger than this (0: what the GL says); skin on the CPU.
    bool deny_shaders = false, deny_fbo = false;
    int max_texture_size = 0;
    bool cpu_skinning = false;  // the rider skinned on the CPU even where the GPU could
    const char* fail_program = nullptr;  // this program's source is replaced by one that fails
};

// Time spent in each part of the last frame, seconds (the GL is waited for at each
// boundary only when `timed` is set, since the waits cost time themselves).
struct RenderTimes {
    double sky = 0, terrain = 0, models = 0, particles = 0, flares = 0;
};
struct RenderStats {
    int terrain_chunks = 0, terrain_triangles = 0, models_drawn = 0, model_triangles = 0, billboards_drawn = 0,
        texture_changes = 0, flares_visible = 0, shader_switches = 0;
    RenderTimes times;
};

struct RenderState;  // GL objects of one context: textures, programs, meshes

// Probes the current context, installs the texture upload into the resources' cache (so
// every texture loaded from now on is a GL texture) and builds the shader programs
// (falling back to fixed function with a log line when one fails to compile). Call
// once the GL context is current and before the first track loads.
[[nodiscard]] RenderState* render_create(Resources& res, const RenderOptions& options);
void render_free(RenderState* rs);
const GlCaps& render_caps(const RenderState& rs);
bool render_shaders_on(const RenderState& rs);
void render_set_options(RenderState& rs, const RenderOptions& options);

// One view of a race. `local_slot` is the player's (-1 none): played-back and remote bikes
// fade near it; `viewed_slot` is hidden in first person when `hide_rider` is set.
struct WorldView {
    const Race* race = nullptr;
    Camera camera;
    int width = 0, height = 0;
    int viewed_slot = -1;
    int local_slot = -1;
    bool first_person = false;
    bool timed = false;  // wait for the GL between the parts (benchmarks)
    // Compose every ground texture the camera can use before drawing, instead of a
    // little each frame (tests and benchmarks that want the settled picture at once).
    bool compose_all = false;
};
// Draws the world of the race as the camera sees it: sky box, fog and sun, the terrain,
// the bikes and riders, statues, billboards and particles, faded ghosts, lens flares.
// Reads the race; never changes it.
void render_world(RenderState& rs, const WorldView& view);
// Does now what the first frame of a race would otherwise wait for: the ground's
// meshes and first textures, the bikes' looks and the statues' meshes.
void render_prepare(RenderState& rs, const Race& race);
// The title screen of view mode 5: the title colour over the whole window.
void render_title(RenderState& rs, int width, int height);
const RenderStats& render_stats(const RenderState& rs);
// How opaque a bike is drawn: a played-back or remote bike fades out as it comes within
// `fade_distance` of the local rider's (clamp((d - g/2) / (g/2), 0, 1)); others are 1.
float bike_opacity(const Race& race, int slot, int local_slot, double fade_distance);

// ---- Billboards and particles (no GL) ------------------------------------------------------
// A camera-facing quad as the drawing takes it: a track billboard or a roost particle
// (whose depth counts half its width nearer, and whose position is its centre).
struct DrawBoard {
    float x = 0, y = 0, z = 0;  // the middle of the quad's foot
    float size = 1, aspect = 1;
    unsigned texture = 0;
    uint8_t colour[4] = {255, 255, 255, 255};
    bool particle = false;
};
// The draw order of the boards seen by the camera: sorted far to near by depth key with
// a stable radix sort, then runs of one texture gathered within `lookahead` places where
// no board in between overlaps the moved one as seen from the camera. Boards without a
// texture or with alpha 0 are left out. `order` and `scratch` have room for `count`
// entries, `keys` for `count` keys. Returns how many are drawn.
int billboard_draw_order(const DrawBoard* boards, int count, const Camera& cam, int lookahead, int* order, int* scratch,
                         uint32_t* keys);

// ---- Lens flares (no GL) -------------------------------------------------------------------
// The visibility of a flare, 0..1, from the camera and a look at the picture: `pixel`
// reads the colour and depth at a pixel (x from the left, y from the bottom); false when
// it cannot. Sets the screen position at unit distance.
using PixelProbe = bool (*)(void* user, int x, int y, uint8_t rgb[3], float* depth);
float flare_visibility(const LensFlare& flare, const Camera& cam, int width, int height, PixelProbe probe,
                       void* user, double* sx, double* sy);

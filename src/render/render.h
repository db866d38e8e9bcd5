// Rendering: GL state, the frame's drawing, and the looks of bikes (what the race does
// not need: drawable models, textures, plate colours). GL calls only where a context exists.
#pragma once
#include "physics/physics.h"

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

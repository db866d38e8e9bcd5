// The surface table: up to 256 painted ground tiles, each with its texture, friction
// and rolling-resistance curves, the roost it throws and how it ruts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kMaxSurfaceTiles = 256;
constexpr int kCurvePoints = 8;
constexpr int kRoostKinds = 4;

enum RoostKindType : int { roost_none = 0, roost_textured = 1, roost_splash = 2 };

// One kind of thrown dirt; 64 bytes in this order.
struct RoostKind {
    int kind = roost_none;
    uint32_t texture = 0;
    float count = 10;
    float dig = 1;  // stored for the track's authors; nothing reads it
    float slip_threshold = 4;
    float slow_angle = 1.5707964f;
    float fast_angle = 0.19634955f;
    float slow_speed = 0;
    float fast_speed = 64;
    float size = 0.25f;
    float grow = 4;    // per second
    float drag = 0.5f; // per second
    float vscale = 1;
    float randomize = 15;
    uint8_t r = 255, g = 255, b = 255, a = 255;
    int8_t fade_r = 0, fade_g = 0, fade_b = 0, fade_a = -2;  // change per physics step
};
static_assert(sizeof(RoostKind) == 64, "roost records are 64 bytes");

// The sixteen rutting numbers of a tile, in their stored order.
struct ErodeParams {
    float erode_depth = 1;
    float erode_lower = 50;
    float erode_upper = 150;
    float erode_displacement = 2;
    float erode_radius = 4;
    float erode_inner_depth = 0.125f;
    float erode_inner_radius = 2;
    float erode_min_slope = -0.5f;
    float erode_max_slope = 0.5f;
    float erode_off_speed = 10;
    float erode_on_speed = 15;
    float erode_slip_lower = 0;
    float erode_slip_upper = 5;
    float erode_slip_base_scale = 1;
    float erode_slip_scale = 1.5f;
    float erode_downhill_scale = 0;
};
static_assert(sizeof(ErodeParams) == 16 * sizeof(float), "sixteen erosion floats");

struct SurfaceTile {
    uint32_t texture = 0;
    std::string texture_name;  // as written ("" when none)
    std::string short_name;    // from the last '/' (inclusive), without a leading '@'
    int32_t link_code = 0;
    // Curves end at the first point whose speed is 0.
    float friction_value[kCurvePoints] = {1};
    float friction_speed[kCurvePoints] = {1};
    float roll_a[kCurvePoints] = {5};
    float roll_b[kCurvePoints] = {15};
    float roll_speed[kCurvePoints] = {1};
    RoostKind roost[kRoostKinds];
    std::string roost_texture_name[kRoostKinds];
    ErodeParams erode;
};

struct RollResist {
    float a, b;
};

float surface_friction(const SurfaceTile& tile, float slip_speed);
RollResist surface_roll_resist(const SurfaceTile& tile, float speed);
inline const ErodeParams& surface_erode_params(const SurfaceTile& tile) { return tile.erode; }

// Parsing reports through this sink: warnings ("tileinfo warning: ...") and progress.
struct SurfaceLoadSink {
    void (*message)(void* user, const char* text) = nullptr;  // null: the log
    void* user = nullptr;
    uint32_t (*load_texture)(void* user, const char* name) = nullptr;  // null: no textures
    void* texture_user = nullptr;
};

// Parses a "tileinfo" text into `tiles` (replacing them) and computes link codes.
// Problems are warnings; the table as a whole never fails.
void surface_parse_tileinfo(const char* text, size_t n, std::vector<SurfaceTile>& tiles, const SurfaceLoadSink& sink);
// The older one-line-per-tile form.
void surface_parse_texturelist(const char* text, size_t n, std::vector<SurfaceTile>& tiles, const SurfaceLoadSink& sink);
void surface_compute_link_codes(std::vector<SurfaceTile>& tiles);

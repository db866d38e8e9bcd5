// The objects that stand on a track's terrain and the loader of a whole track folder:
// billboards (with the particle pool), statues and their grid, flaggers, lighting and
// sky, lens flares, fog, track cameras, the map image, and the track digest.
//
// Every name read from an object file is a data-file name and must be an "@" name (a
// leading "!" is allowed for textures) without ".." components: anything else would
// open a plain path outside the home and data folders, so it is refused with a
// message and the object gets no texture, model or shape.
//
// The loader builds a fresh TrackObjects and Terrain and only swaps them in on
// success, so a failed load leaves the previous track whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "track/terrain.h"

struct Resources;
struct Model;
struct Shape;

// Billboards 0 .. kParticleBillboards - 1 are the particle pool; the track's own
// billboards follow them.
constexpr int kParticleBillboards = 2000;
// Table limits. A file asking for more keeps what fits and says so; they bound the
// memory a hostile file can take (a billboard is about 80 bytes, a statue about 200,
// and each statue may sit in all 64 grid cells).
constexpr int kTrackMaxBillboards = 131072;  // particles, flaggers and the file's
constexpr int kTrackMaxStatues = 32768;
constexpr int kTrackMaxSectionFlaggers = 4096;
constexpr int kTrackMaxFlares = 1024;
constexpr int kFlareMaxElements = 8;
constexpr int kTrackMaxCameras = 4096;
constexpr int kTrackGateCameras = 256;
// Object files are read whole; a bigger one is not read at all.
constexpr size_t kTrackObjectFileMaxBytes = size_t(64) << 20;
constexpr int kStatueGridCells = 8;
constexpr int kTrackDigestSize = 20;  // RIPEMD-160

struct Billboard {
    float x = 0, y = 0, z = 0;  // y = terrain height at (x, z) + height_offset
    float size = 1;
    float height_offset = 0;
    float aspect = 1;
    int sort_key = 0;           // the renderer's depth key
    unsigned texture = 0;       // 0 = not drawn
    uint8_t colour[4] = {255, 255, 255, 255};  // alpha 0 = skipped by the renderer
    std::string texture_name;   // as written (after any "#rrggbb#"), for saving
};

struct Statue {
    Model* model = nullptr;   // owned by the resources' model cache
    Shape* shape = nullptr;   // owned by the resources' shape cache
    unsigned texture = 0;
    unsigned normal_texture = 0, specular_texture = 0;  // only with per-pixel lighting
    float x = 0, y = 0, z = 0;
    float height_offset = 0;
    float angle = 0;
    float orientation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major; columns right, up, forward
    float spin = 0;           // 2^angle when angle >= 3.25: collision then uses the identity
    int touch_tick = 0;
    std::string model_name, texture_name, shape_name;  // empty = none ("null" in the file)
};

// 8 x 8 cells over the middle three quarters of the terrain; each lists the statues
// whose shape's square reaches into it.
struct StatueGrid {
    std::vector<int> cells[kStatueGridCells][kStatueGridCells];  // [z cell][x cell]
};

struct StarterFlagger {
    bool present = false;
    Vec3f a{0, 0, 0}, b{0, 0, 0};
    float size = 1, aspect = 1, walk_time = 1;
    unsigned textures[5] = {0, 0, 0, 0, 0};
    int billboard = -1;
};

struct LapBoardFlagger {
    bool present = false;
    int billboard = -1;
    unsigned racing = 0, lap_marker = 0, last_lap = 0, finish = 0;
};

struct SectionFlagger {
    int billboard = -1;
    unsigned calm = 0, alert = 0;
    int checkpoints[4] = {-1, -1, -1, -1};
};

struct FlareElement {
    float pair[2] = {0, 0};  // placement as written in the file
    float colour[3] = {1, 1, 1};
    float size = 0;
    unsigned texture = 0;
    std::string texture_name;
};

struct LensFlare {
    float position[3] = {0, 0, 0};  // kind 0: a world position; kind 1: a direction
    int spare[2] = {0, 0};
    FlareElement elements[kFlareMaxElements];
    int element_count = 0;
    int kind = 0;
    float visibility = 0;  // the renderer's, 0 at load
};

enum SkyFace { kSkyN, kSkyE, kSkyS, kSkyW, kSkyU, kSkyEnv, kSkyFaces };

struct TrackLighting {
    Vec3f sun_vector{0.57735026f, 0.57735026f, 0.57735026f};
    Vec3f sun_color{1, 1, 1};
    Vec3f ambient{0.5f, 0.5f, 0.5f};
    Vec3f global_ambient{0.2f, 0.2f, 0.2f};
    float near_plane = 0.25f;
    float far_plane = 5000;
    bool dynamic_lighting = false;
    std::string sky_names[kSkyFaces];  // empty until given; the defaults fill them after reading
    unsigned sky[kSkyFaces] = {};
    Vec3f fog_colour{1, 1, 1};  // kept from the previous track when "fog" is not given
    float fog_density = 0;      // exponential fog
};

struct TrackCamera {
    float x = 0, y = 0, z = 0;  // y = terrain height + the offset in the file
    int spare[4] = {0, 0, 0, 0};
    float fov = 90;
    float autofovsize = 0;
    float height_offset = 0;
};

struct TrackObjects {
    std::string name;          // the folder name
    std::string display_name;  // from the track list, else the folder name
    std::vector<Billboard> billboards;
    std::vector<Statue> statues;
    int first_file_billboard = 0;
    int first_file_statue = 0;
    StatueGrid grid;
    StarterFlagger starter;
    LapBoardFlagger lap_board;
    std::vector<SectionFlagger> section_flaggers;
    TrackLighting lighting;
    std::vector<LensFlare> flares;
    std::vector<TrackCamera> cameras;
    int gate_camera[kTrackGateCameras];  // gate -> camera index, -1 = none
    unsigned map_texture = 0;
    uint8_t digest[kTrackDigestSize] = {};
    bool loaded = false;

    TrackObjects() {
        for (int& g : gate_camera) g = -1;
    }
};

// How the loader reports and what it hands to others.
struct TrackLoadOptions {
    // Messages, progress titles, the texture loader for decals and the terrain-normal
    // mode all go to the terrain as well. Its lighting is replaced by the track's.
    TerrainLoadOptions terrain;
    const char* display_name = nullptr;  // the track list's description, if listed
    bool per_pixel_lighting = false;     // load the statues' normal and specular maps
    // Real time in seconds for the progress dots; null shows titles and "...done" only.
    double (*clock)(void* user) = nullptr;
    // Reads "timing_gates" (the loader has fed it to the digest) and returns the
    // checkpoint count, which bounds the section flaggers' indices. Called once the
    // terrain has loaded, when nothing else can fail, with the new terrain.
    int (*load_timing_gates)(void* user, Resources& res, const char* folder, const Terrain& terrain) = nullptr;
    void* gates_user = nullptr;
};

// Loads the track folder `track` (the folder name, without "@") into `objects` and
// `terrain`. On failure both keep what they held and the reason has been shown. The
// fog colour carries over from what `objects` held.
[[nodiscard]] bool track_objects_load(TrackObjects& objects, Terrain& terrain, Resources& res, const char* track,
                                      const TrackLoadOptions& options);
// Frees every array and table; cached textures, models and shapes stay with the
// resources' caches (they go by load generation).
void track_objects_free(TrackObjects& objects);

// ---- Objects ------------------------------------------------------------------------

// Adds a billboard on the terrain. A name "#rrggbb#rest" tints it; "" gives texture 0.
// -1 when the table is full or the name is refused (the reason shown through `show`).
int billboard_add(TrackObjects& o, const Terrain& t, Resources& res, float x, float height_offset, float z,
                  float size, float aspect, const char* texture_name,
                  void (*show)(void* user, const char* text) = nullptr, void* user = nullptr);
// Adds a statue; names may be null or "" for none. -1 when the table is full.
int statue_add(TrackObjects& o, const Terrain& t, Resources& res, float x, float height_offset, float z,
               float angle, const char* model, const char* texture, const char* shape, bool per_pixel_lighting,
               void (*show)(void* user, const char* text) = nullptr, void* user = nullptr);
// Recomputes y and the orientation of one statue after the terrain changed under it.
void statue_refresh(TrackObjects& o, const Terrain& t, int index);
void statue_grid_rebuild(TrackObjects& o, const Terrain& t);
int statue_grid_cell(float c, float terrain_size);  // 0..7

// Writes "billboards" / "statues" (from first_file_*) into the track folder under the
// home folder, atomically. False with "Can't open 'billboards'\n" shown when it cannot.
[[nodiscard]] bool billboards_save(const TrackObjects& o, Resources& res,
                                   void (*show)(void* user, const char* text) = nullptr, void* user = nullptr);
[[nodiscard]] bool statues_save(const TrackObjects& o, Resources& res,
                                void (*show)(void* user, const char* text) = nullptr, void* user = nullptr);
// "@<track>.trackinfo" in the home folder: the names, the gate counts and the digest.
[[nodiscard]] bool track_info_save(const TrackObjects& o, Resources& res, int first_lap_count, int normal_lap_count,
                                   int starting_gate_count);

// ---- The track digest -----------------------------------------------------------------

// RIPEMD-160 over "terrain.hf", "tileinfo", "terrain.png", "texturelist", "tilemap",
// "timing_gates", "statues" and then each distinct statue shape file in statue order,
// as the folder holds them now; absent files are skipped. Same bytes as the loader's.
void track_digest(Resources& res, const char* track, uint8_t out[kTrackDigestSize]);
void track_digest_hex(const uint8_t digest[kTrackDigestSize], char out[2 * kTrackDigestSize + 1]);

// ---- File readers (from memory, also used by the fuzz targets) ------------------------
// Each reads until the first bad or short item, keeps what it read, and reports why it
// stopped early (a bad number, a full table) through `show`. At most `limit` entries.

struct TrackReport {
    void (*show)(void* user, const char* text) = nullptr;
    void* user = nullptr;
    void say(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
};

struct BillboardEntry {
    float x, height_offset, z, size, aspect;
    std::string name;
};
struct StatueEntry {
    float x, height_offset, z, angle;
    std::string model, texture, shape;  // "null" already turned into ""
};
struct FlaggersFile {
    bool has_starter = false, has_lap_board = false;
    Vec3f starter_a{0, 0, 0}, starter_b{0, 0, 0};
    float starter_size = 1, starter_aspect = 1, starter_walk_time = 1;
    std::string starter_textures[5];
    Vec3f lap_board_position{0, 0, 0};
    float lap_board_size = 1, lap_board_aspect = 1;
    std::string lap_board_textures[4];
    struct Section {
        Vec3f position;
        float size, aspect;
        int checkpoints[4];
        std::string calm, alert;
    };
    std::vector<Section> sections;
};

void track_parse_billboards(const char* text, size_t n, std::vector<BillboardEntry>& out, size_t limit,
                            const TrackReport& report);
void track_parse_statues(const char* text, size_t n, std::vector<StatueEntry>& out, size_t limit,
                         const TrackReport& report);
// Checkpoint indices are clamped to -1 .. checkpoint_count - 1.
void track_parse_flaggers(const char* text, size_t n, FlaggersFile& out, int checkpoint_count,
                          const TrackReport& report);
// Fills names and numbers only (textures stay 0); applies the clamps and defaults.
void track_parse_lighting(const char* text, size_t n, TrackLighting& out, std::vector<LensFlare>& flares,
                          const TrackReport& report);
// Cameras hold their height offset in y until the loader adds the terrain height.
void track_parse_cameras(const char* text, size_t n, std::vector<TrackCamera>& out,
                         int gate_camera[kTrackGateCameras], const TrackReport& report);

// Whether a name read from a data file may be opened: an "@" name (after one optional
// "!") with no ".." component and nothing absolute. False sets `why`.
bool track_name_allowed(const char* name, const char** why);

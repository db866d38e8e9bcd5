// The render subsystem's own state: GL objects of one context. Only render/*.cpp include
// this; everyone else sees render.h.
#pragma once
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <vector>

#include "race/race.h"
#include "render/render.h"
#include "resources/resources.h"

// Bones the skinning program holds: the stock rider has 11.
constexpr int kMaxGpuBones = 12;

// Program slots; 0 is fixed function.
enum ProgramSlot {
    prog_none = 0,
    prog_lit,
    prog_env,
    prog_norm_lit,
    prog_norm_env,
    prog_norm_spec_lit,
    prog_terrain_normals,
    prog_terrain,
    prog_skinned_lit,  // lit, with the bones of shader_set_bones
    prog_vertex_lit,   // lit at the vertices: for meshes whose triangles are a few pixels
    prog_count
};

struct ProgramSet {
    unsigned vertex[prog_count] = {}, fragment[prog_count] = {}, program[prog_count] = {};
    int loc_nbones[prog_count], loc_bone_c[prog_count], loc_bone_t[prog_count], loc_bone_r[prog_count],
        loc_envmat[prog_count];
    int current = 0;
    int switches = 0;
    bool built = false;
    ProgramSet() {
        for (int i = 0; i < prog_count; ++i)
            loc_nbones[i] = loc_bone_c[i] = loc_bone_t[i] = loc_bone_r[i] = loc_envmat[i] = -1;
    }
};

// One drawable sub-mesh in buffer objects: interleaved position, normal, texture
// coordinates (8 floats), and the triangle indices.
struct GpuMesh {
    unsigned vbo = 0, ibo = 0;
    unsigned skin_vbo = 0;  // skinned: 4 bone weights, then 4 bone indices (as floats)
    int index_count = 0;
    bool skinned = false;
};

// The ground of one terrain: block textures composed on the CPU, square chunks of the
// grid drawn at a level of detail by distance, and the heights they were built from.
constexpr int kChunkCells = 32;
constexpr int kChunkLods = 6;  // steps 1, 2, 4, 8, 16, 32 cells
constexpr int kBlockCells = 128;  // grid cells a block texture covers (64 tilemap cells)
struct TerrainChunk {
    unsigned vbo[kChunkLods] = {};
    bool stale[kChunkLods] = {true, true, true, true, true, true};
    float min_y = 0, max_y = 0;
    // How far each level's surface strays from the full grid's, in feet.
    float error[kChunkLods] = {};
};
// A ground decal as the composition samples it: its picture, centre, extents along its
// own axes (length along x, width along z before turning) and turn.
struct GroundDecal {
    const Image* image = nullptr;
    float x = 0, z = 0, length = 1, width = 1, sin_angle = 0, cos_angle = 1, reach = 1;
};

// One chunk to draw this frame.
struct ChunkDraw {
    double distance;
    int chunk, lod;  // chunk index, or -1 - block index for a whole far block
    bool detail;     // near enough for the detail texture
    unsigned texture;
    int bx, bz;  // its block; -1: the field texture
};
struct GroundState {
    const Terrain* terrain = nullptr;
    const float* heights_at = nullptr;  // identifies the terrain's storage
    int side = 0;
    int change_count = -1;
    std::vector<float> heights;  // as the chunks and textures were built
    int chunks_side = 0;
    std::vector<TerrainChunk> chunks;
    std::vector<TerrainChunk> blocks;  // far blocks drawn whole, by chunk detail
    unsigned lod_ibo[kChunkLods] = {};
    int lod_index_count[kChunkLods] = {};
    int blocks_side = 0;
    int block_size = 256;  // texels
    std::vector<unsigned> block_textures;
    std::vector<uint8_t> block_dirty;
    unsigned detail_texture = 0;
    // Lit at each pixel by the terrain program: the ground textures then carry no
    // shading, and the normal texture (one texel per vertex) lights them.
    bool lit_per_pixel = false;
    unsigned normal_texture = 0;
    unsigned field_texture = 0;  // the whole field, coarse
    unsigned field_preview = 0;  // the same, coarser, until field_texture is whole
    int field_size = 512, field_cells = 0, field_rows = 0;
    std::vector<int> block_rows;  // rows of each block texture composed so far
    std::vector<ChunkDraw> draw_list;
    // Per tile of the surface table: its mean colour and a small colour image, from the
    // tile's texture, for composing.
    std::vector<std::vector<uint8_t>> tile_pixels;  // 32 x 32 RGB
    std::vector<GroundDecal> decals;
    std::vector<uint8_t> shading_override;  // vertices relit after ruts: 3 bytes, 0 = none
    std::vector<uint8_t> relit;
};

struct BillboardScratch {
    std::vector<DrawBoard> list;
    std::vector<int> order, scratch;
    std::vector<uint32_t> keys;
    std::vector<float> vertices;  // x, y, z, s, t per corner
    std::vector<uint8_t> colours;
};

struct SlotLooks;  // bikes.cpp: the looks of the bike in one rider slot

// Parts gathered in world coordinates to be drawn at once.
struct MeshStream {
    std::vector<float> positions, normals, uvs;
    std::vector<unsigned> indices;
};

// What the mesh pass last set, so that it is set again only when it changes.
struct MeshGlState {
    unsigned texture = 0;
    float alpha = -1;
    float specular[4] = {-1, -1, -1, -1};
    float shininess = -1;
};

struct RenderState {
    Resources* res = nullptr;
    RenderOptions options;
    GlCaps caps;
    ProgramSet programs;
    bool shaders = false;
    std::vector<GpuMesh> meshes;  // SubMesh::display_list - 1
    GroundState ground;
    BillboardScratch boards;
    SlotLooks* slot_looks = nullptr;  // kRiderSlots of them once a bike is drawn
    std::vector<float> skin_positions, skin_normals;
    std::vector<double> statue_fall, statue_heading;  // per statue, this frame  // the rider, skinned on the CPU
    unsigned white_texture = 0;
    unsigned plate_digits = 0;  // the number plate font
    std::vector<unsigned> owned_textures;
    MeshGlState mesh_state;
    MeshStream stream;
    RenderStats stats;
    unsigned frame = 0;
    bool sky_warned = false;
};

// ---- Between the render files --------------------------------------------------------
void shaders_build(RenderState& rs);
void shaders_free(ProgramSet& p);
void shader_use(RenderState& rs, int slot);
void shader_set_bones(RenderState& rs, int count, const float* centres, const float* translations,
                      const float* rotations);
void texture_upload_install(RenderState& rs);
unsigned texture_make(int width, int height, int channels, const uint8_t* pixels, bool mipmaps, bool repeat);

void ground_free(GroundState& g);
void ground_prepare(RenderState& rs, const Terrain& t);
void bikes_prepare(RenderState& rs, const Race& race);
// Composes a little of the ground textures (or all that the camera can use, with
// `compose_all`), then draws the ground.
// `view_height` is the picture's height in pixels.
void ground_draw(RenderState& rs, const Terrain& t, const Camera& cam, int view_height, bool compose_all);

const GpuMesh* mesh_for(RenderState& rs, SubMesh* s);
// Draws a model under the current model-view matrix with `texture` (0: untextured).
void model_draw(RenderState& rs, const Model* m, unsigned texture, float alpha);
void models_free(RenderState& rs);
// Meshes are drawn in passes: the arrays switched on once, the texture and material
// set only when they change.
void mesh_pass_begin(RenderState& rs);
void mesh_pass_end(RenderState& rs);
// The texture (0: white) and opacity of what is drawn next.
void mesh_material(RenderState& rs, unsigned texture, float alpha);
// The highlight of what is drawn next: the sub-mesh's specular colour and shininess.
void mesh_finish(RenderState& rs, const SubMesh* s);
bool mesh_same_finish(const SubMesh* a, const SubMesh* b);

void slot_looks_free(RenderState& rs);
void bikes_draw(RenderState& rs, const WorldView& view, bool faded_pass);
void statues_draw(RenderState& rs, const WorldView& view);
void billboards_draw(RenderState& rs, const WorldView& view);
void flares_draw(RenderState& rs, const WorldView& view);

// The camera's view matrix (column-major for glLoadMatrixd), translation included.
void camera_view_matrix(const Camera& cam, double out[16]);
// Whether a sphere is at least partly inside the camera's frustum.
bool camera_sees(const Camera& cam, const double centre[3], double radius);

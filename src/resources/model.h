// Models: ".km" triangle meshes (three versions of one text format), their repairs,
// distance levels of detail ("_lod" files), the cache keyed by name, and the POV-Ray
// "mesh2" export. Drawing belongs to the renderer; `display_list` is its slot.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DvFile;
struct Resources;

struct SubMesh {
    SubMesh* next = nullptr;
    unsigned display_list = 0;
    int vertex_count = 0;
    int triangle_count = 0;
    int bone_count = 0;  // 0 for rigid meshes
    float specular[4] = {1, 1, 1, 1};
    float shininess = 32;
    bool special = false;  // some sub-mesh of the model has shininess -1
    // 3 floats per vertex; skinned meshes hold a second copy for the skinned result.
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> tangents;
    std::vector<float> uvs;           // 2 per vertex, v already flipped
    std::vector<float> bone_weights;  // 4 per vertex, skinned only
    std::vector<int> bone_indices;    // 4 per vertex, skinned only
    std::vector<int> triangles;       // 3 per triangle
    float u_density = 0;
    float v_density = 0;
};

struct Model {
    SubMesh* first = nullptr;
    Model* lod_next = nullptr;  // the next coarser level, or null
    float lod_distance = 0;     // distance from which this level is used (0: full model)
    int generation = 0;
    int version = 0;
    bool special = false;
    float u_density = 0;
    float v_density = 0;
    std::string name;
};

// Warnings met while reading (they never stop a load).
struct ModelWarnings {
    int degenerate = 0;               // triangles dropped
    int too_many_influences = 0;      // sub-meshes with a vertex of more than 4 bones
};

// Parses ".km" text from memory. Null when it does not parse. `name` is stored.
[[nodiscard]] Model* model_decode(const char* text, size_t n, const char* name, ModelWarnings* warnings = nullptr);
void model_free(Model* model);  // with its levels of detail

// Largest |du| (and |dv|) per unit length over triangle edges at least 1/16 long.
void model_compute_density(Model* model);
// For u and v: 8192 when x / 8192 exceeds the density, else trunc(x / density).
void model_texture_limit(const Model* model, float x, int* u_limit, int* v_limit);
// Walks the level-of-detail chain for distance d, scale s and bias b.
const Model* model_choose_lod(const Model* model, float d, float scale, float bias);
// Inserts `lod` into the chain, kept sorted by increasing distance.
void model_add_lod(Model* model, Model* lod, float distance);

// POV-Ray "mesh2" text of the model (a "union" of blocks for a chain of sub-meshes).
std::string model_pov_text(const Model* model);
bool model_export_pov(const Model* model, DvFile* f);

// One per Resources (resources.h), which builds it; models load through its files.
struct ModelCache {
    explicit ModelCache(Resources& owner) : resources(owner) {}
    ModelCache(const ModelCache&) = delete;
    ModelCache& operator=(const ModelCache&) = delete;

    Resources& resources;
    int generation = 0;
    int verbosity = 0;
    void (*show)(void* user, const char* text) = nullptr;
    void* show_user = nullptr;
    std::vector<Model*> models;  // in the order they were added
};

// Loads through the cache, with the "_lod" files beside an "@" name.
[[nodiscard]] Model* model_load(ModelCache& cache, const char* name);
void model_free_old(ModelCache& cache, bool all);

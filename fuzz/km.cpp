// ".km" models of every version, with their repairs and the export. Every number a
// model keeps is finite and every triangle names vertices it has.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ModelWarnings warnings;
    Model* m = model_decode(reinterpret_cast<const char*>(data), size, "fuzz.km", &warnings);
    for (const Model* lod = m; lod; lod = lod->lod_next)
        for (const SubMesh* s = lod->first; s; s = s->next) {
            for (const std::vector<float>* a : {&s->positions, &s->normals, &s->uvs, &s->bone_weights, &s->tangents})
                for (float x : *a)
                    if (!std::isfinite(x)) std::abort();
            for (int i : s->triangles)
                if (i < 0 || i >= s->vertex_count) std::abort();
        }
    if (m) {
        int u, v;
        model_texture_limit(m, 512, &u, &v);
        if (size < 4096) model_pov_text(m);
    }
    model_free(m);
    return 0;
}

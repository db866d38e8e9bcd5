// ".km" models of every version, with their repairs and the export.
#include <cstddef>
#include <cstdint>

#include "resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ModelWarnings warnings;
    Model* m = model_decode(reinterpret_cast<const char*>(data), size, "fuzz.km", &warnings);
    if (m) {
        int u, v;
        model_texture_limit(m, 512, &u, &v);
        if (size < 4096) model_pov_text(m);
    }
    model_free(m);
    return 0;
}

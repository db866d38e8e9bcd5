// ".shp" sphere lists.
#include <cstddef>
#include <cstdint>

#include "resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    shape_free(shape_decode(reinterpret_cast<const char*>(data), size, "fuzz.shp", &error));
    return 0;
}

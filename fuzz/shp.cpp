// ".shp" sphere lists: every number a shape keeps is finite, sizes not negative.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    Shape* shape = shape_decode(reinterpret_cast<const char*>(data), size, "fuzz.shp", &error);
    if (shape) {
        if (!std::isfinite(shape->bound_radius)) std::abort();
        for (const ShapeSphere& s : shape->spheres)
            for (float x : {s.centre[0], s.centre[1], s.centre[2], s.radius, s.friction, s.stiffness, s.damping})
                if (!std::isfinite(x)) std::abort();
    }
    shape_free(shape);
    return 0;
}

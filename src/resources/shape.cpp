// ".shp" sphere lists and the stock-shape digest.
#include "resources/shape.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/base.h"
#include "platform/platform.h"
#include "resources/files.h"
#include "resources/images.h"

const char* const kStockShapeFiles[7] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp", "@generic_swingarm.shp",
    "@front_wheel.shp",   "@rear_wheel.shp",         "@generic_rider.shp",
};

namespace {

// SHA-1 of our generated stock shapes (tools/datagen). A test regenerates them and
// checks the digest, so a change to the generator that moves it cannot go unnoticed.
const char* const kStockDigests[3] = {
    "0288a99b47c46597379d36c03bf4a75bdac20185",
};

}  // namespace

Shape* shape_decode(const char* text, size_t n, const char* name, std::string* error) {
    std::string buf(text, n);  // strtof needs a terminator
    const char* p = buf.c_str();
    const char* e;
    long long count = 0;
    const TextInt got = text_int(p, INT32_MIN, INT32_MAX, &count, &e);
    if (got == TextInt::none) {
        if (error) *error = "Can't read the sphere count";
        return nullptr;
    }
    if (got == TextInt::out_of_range) {
        if (error) *error = "Bad sphere count (too large)";
        return nullptr;
    }
    p = e;
    // Seven numbers, each a digit and a separator (the very last one may lack its
    // separator): a larger count is a lie.
    if (count < 0 || size_t(count) > (size_t(buf.c_str() + buf.size() - p) + 1) / 14) {
        if (error) *error = "Bad sphere count " + std::to_string(count);
        return nullptr;
    }
    Shape* s = new Shape;
    s->name = name ? name : "";
    s->spheres.resize(size_t(count));
    for (ShapeSphere& sp : s->spheres) {
        float* v[7] = {&sp.centre[0], &sp.centre[1], &sp.centre[2], &sp.radius,
                       &sp.friction,  &sp.stiffness, &sp.damping};
        for (float* x : v) {
            char* after;
            *x = std::strtof(p, &after);
            if (after == p) {
                if (error) *error = "Missing number in sphere list";
                delete s;
                return nullptr;
            }
            p = after;
        }
        // The contact reads every one of them: none may be infinite or NaN, and a
        // radius, friction, stiffness or damping below zero has no meaning.
        // The bound, in double: centres near the float's limit would make it infinite.
        const double r = std::sqrt(double(sp.centre[0]) * sp.centre[0] + double(sp.centre[1]) * sp.centre[1] +
                                   double(sp.centre[2]) * sp.centre[2]) + sp.radius;
        bool ok = r <= FLT_MAX;
        for (int k = 0; k < 7; ++k) ok = ok && std::isfinite(*v[k]) && (k < 3 || *v[k] >= 0);
        if (!ok) {
            if (error) *error = "Bad number in sphere list";
            delete s;
            return nullptr;
        }
        if (r > s->bound_radius) s->bound_radius = float(r);
    }
    return s;
}

void shape_free(Shape* shape) { delete shape; }

Shape* shape_load(ShapeCache& cache, const char* name) {
    if (!name) return nullptr;
    for (Shape* s : cache.shapes)
        if (s->name == name) return s;
    uint8_t* data;
    size_t n;
    if (!image_read_file(cache.resources, name, &data, &n)) {
        plat_log("Can't open '%.950s'\n", name);
        return nullptr;
    }
    std::string error;
    Shape* s = shape_decode(reinterpret_cast<const char*>(data), n, name, &error);
    dv_free(data);
    if (!s) {
        plat_log("%s in '%.900s'\n", error.c_str(), name);
        return nullptr;
    }
    cache.shapes.push_back(s);
    return s;
}

void shape_cache_free(ShapeCache& cache) {
    for (Shape* s : cache.shapes) shape_free(s);
    cache.shapes.clear();
}

bool stock_models_match(Resources& res, char digest_out[41]) {
    std::string all;
    for (const char* name : kStockShapeFiles) {
        uint8_t* data;
        size_t n;
        if (!image_read_file(res, name, &data, &n)) continue;
        all.append(reinterpret_cast<const char*>(data), n);
        dv_free(data);
    }
    sha1_hex(all.data(), all.size(), digest_out);
    for (const char* d : kStockDigests)
        if (d && !std::strcmp(d, digest_out)) return true;
    return false;
}

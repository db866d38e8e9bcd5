// Collision shapes: ".shp" sphere lists in body coordinates, cached by exact name, and
// the check that the seven generic bike and rider shapes are the stock ones.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct Resources;

struct ShapeSphere {
    float centre[3];
    float radius;
    float friction;
    float stiffness;
    float damping;
};

struct Shape {
    std::vector<ShapeSphere> spheres;
    float bound_radius = 0;  // largest |centre| + radius
    std::string name;
};

// Parses ".shp" text; null (and `error` set when given) when any number is missing.
[[nodiscard]] Shape* shape_decode(const char* text, size_t n, const char* name, std::string* error = nullptr);
void shape_free(Shape* shape);

// One per Resources (resources.h), which builds it; shapes load through its files.
struct ShapeCache {
    explicit ShapeCache(Resources& owner) : resources(owner) {}
    ShapeCache(const ShapeCache&) = delete;
    ShapeCache& operator=(const ShapeCache&) = delete;

    Resources& resources;
    std::vector<Shape*> shapes;
};
[[nodiscard]] Shape* shape_load(ShapeCache& cache, const char* name);
void shape_cache_free(ShapeCache& cache);

// The seven shape files whose digest decides the stock-models flag, in digest order.
extern const char* const kStockShapeFiles[7];
// SHA-1 over the concatenated stock shape files (unopenable ones skipped), as 40 hex
// digits in `digest_out`; true when it equals one of the stored stock digests.
bool stock_models_match(Resources& res, char digest_out[41]);

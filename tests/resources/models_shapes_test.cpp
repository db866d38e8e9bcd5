// ".shp" sphere lists, and the stock data set: the generated shapes carry the stored
// digest, and every generated model and texture loads.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "resources/resources.h"
#include "testkit/testkit.h"

TEST(ModelsShapes, ParsesSpheresAndBoundingRadius) {
    const std::string text = "2\n0 3 4 1 0.5 20000 2000\n-1 0 0 0.25 1 25000 2500\n";
    Shape* s = shape_decode(text.data(), text.size(), "s.shp");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->spheres.size(), 2u);
    EXPECT_EQ(s->spheres[1].centre[0], -1.f);
    EXPECT_EQ(s->spheres[1].damping, 2500.f);
    EXPECT_FLOAT_EQ(s->bound_radius, 6.f);  // |(0,3,4)| + 1
    shape_free(s);
}

TEST(ModelsShapes, BadFilesGiveNoShape) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"-1\n", "Bad sphere count -1"},
        {"2\n0 0 0 1 1 1 1\n0 0 0 1 1 1\n", "Missing number in sphere list"},
        {"100000000\n0 0 0 1 1 1 1\n", "Bad sphere count 100000000"},
        {"x", "Can't read the sphere count"},
        {"4294967297\n0 0 0 1 1 1 1\n", "Bad sphere count (too large)"},
        // Numbers the contact cannot use, each in place of a good one.
        {"1\n0 0 0 inf 1 1 1\n", "Bad number in sphere list"},
        {"1\nnan 0 0 1 1 1 1\n", "Bad number in sphere list"},
        {"1\n0 0 0 1 1 1 1e39\n", "Bad number in sphere list"},
        {"1\n0 0 0 -0.5 1 1 1\n", "Bad number in sphere list"},
        {"1\n0 0 0 1 -1 1 1\n", "Bad number in sphere list"},
        {"1\n3e38 3e38 0 1 1 1 1\n", "Bad number in sphere list"},  // finite, but its bound is not
    };
    for (const Case& c : cases) {
        std::string error;
        Shape* s = shape_decode(c.text, std::strlen(c.text), "bad.shp", &error);
        EXPECT_EQ(s, nullptr) << c.text;
        shape_free(s);
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    Shape* empty = shape_decode("0", 1, "empty.shp", &error);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->spheres.empty());
    shape_free(empty);
}

class StockModels : public TempHome {};

TEST_F(StockModels, CacheComparesNamesExactly) {
    write_file(data() + "a.shp", "1\n0 0 0 1 1 1 1\n");
    ShapeCache& cache = res().shapes;
    Shape* a = shape_load(cache, "@a.shp");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(shape_load(cache, "@a.shp"), a);
    // Another spelling is another entry, whatever the file layer finds for it.
    EXPECT_NE(shape_load(cache, "@A.shp"), a);
}

TEST_F(StockModels, DigestOfTheGeneratedShapesIsStored) {
    use_stock_data();
    char digest[41];
    EXPECT_TRUE(stock_models_match(res(), digest)) << "generated shapes have digest " << digest;
    // One changed shape file (the home folder comes first) breaks the match.
    write_file(home() + "generic_rider.shp", "1\n0 0 0 9 1 1 1\n");
    files_rescan(res());
    char other[41];
    EXPECT_FALSE(stock_models_match(res(), other));
    EXPECT_STRNE(digest, other);
}

TEST_F(StockModels, GeneratedShapesFitTheDefaultBike) {
    use_stock_data();
    ShapeCache& cache = res().shapes;
    for (const char* name : kStockShapeFiles) {
        Shape* s = shape_load(cache, name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_FALSE(s->spheres.empty()) << name;
    }
    // The wheels' tyre spheres reach the rolling radius: rim + tyre radius.
    const Shape* front = shape_load(cache, "@front_wheel.shp");
    EXPECT_NEAR(front->bound_radius, 0.833333 + 0.333333, 1e-3);
    const Shape* rear = shape_load(cache, "@rear_wheel.shp");
    EXPECT_NEAR(rear->bound_radius, 0.75 + 0.333333, 1e-3);
}

TEST_F(StockModels, GeneratedModelsAndTexturesLoad) {
    use_stock_data();
    ModelCache& models = res().models;
    std::vector<std::string> warnings;
    models.show = [](void* user, const char* text) { static_cast<std::vector<std::string>*>(user)->push_back(text); };
    models.show_user = &warnings;
    const char* names[] = {
        "@450sxfv2016_frame.km",      "@450sxfv2016_fork_upper.km", "@450sxfv2016_fork_lower.km",
        "@450sxfv2016_swingarm.km",   "@450sxfv2016_side_plates.km", "@450sxfv2016_front_plate.km",
        "@yz250fv2014_frame.km",      "@yz250fv2014_swingarm.km",   "@front_wheel.km",
        "@rear_wheel.km",             "@rider_head.km",             "@rider_body.km",
        "@rider_body_fp.km",          "@rider_plate.km",
    };
    for (const char* name : names) {
        Model* m = model_load(models, name);
        ASSERT_NE(m, nullptr) << name;
        for (const SubMesh* s = m->first; s; s = s->next) {
            EXPECT_GT(s->triangle_count, 0) << name;
            for (int i : s->triangles) ASSERT_LT(i, s->vertex_count) << name;
        }
    }
    EXPECT_TRUE(warnings.empty()) << warnings.front();  // no dropped triangles, no fifth bone
    // The wheels have a coarser level, the rider body is skinned with normalised weights.
    EXPECT_EQ(model_load(models, "@front_wheel.km")->lod_next->lod_distance, 32.f);
    // So have the other parts of a bike seen from afar, with fewer triangles; the body's
    // keeps its bones, since the pose is found on the finest level.
    auto triangles = [](const Model* m) {
        int n = 0;
        for (const SubMesh* s = m->first; s; s = s->next) n += s->triangle_count;
        return n;
    };
    for (const char* name : {"@450sxfv2016_frame.km", "@yz250fv2014_fork_upper.km", "@450sxfv2016_fork_lower.km",
                             "@yz250fv2014_swingarm.km", "@rear_wheel.km", "@rider_head.km", "@rider_body.km"}) {
        const Model* m = model_load(models, name);
        ASSERT_NE(m->lod_next, nullptr) << name;
        EXPECT_EQ(m->lod_next->lod_distance, 32.f) << name;
        EXPECT_LT(triangles(m->lod_next), triangles(m) * 3 / 4) << name;
        EXPECT_EQ(m->lod_next->first->bone_count, m->first->bone_count) << name;
    }
    // Beyond 32 feet nothing of a wheel is thinner than a spoke-blur disc's rim: a sliver
    // a fraction of a pixel across costs a software GL whole blocks of shading.
    for (const char* name : {"@front_wheel.km", "@rear_wheel.km"}) {
        int levels = 0;
        for (const Model* l = model_load(models, name)->lod_next; l; l = l->lod_next, ++levels)
            for (const SubMesh* s = l->first; s; s = s->next)
                for (int t = 0; t < s->triangle_count; ++t) {
                    const float* p[3];
                    for (int k = 0; k < 3; ++k) p[k] = &s->positions[size_t(s->triangles[size_t(t * 3 + k)]) * 3];
                    // The smallest height of the triangle: twice its area over its longest side.
                    double e[3][3], longest = 0;
                    for (int k = 0; k < 3; ++k) {
                        for (int c = 0; c < 3; ++c) e[k][c] = p[(k + 1) % 3][c] - p[k][c];
                        longest = std::max(longest, std::sqrt(e[k][0] * e[k][0] + e[k][1] * e[k][1] + e[k][2] * e[k][2]));
                    }
                    const double cx = e[0][1] * e[1][2] - e[0][2] * e[1][1], cy = e[0][2] * e[1][0] - e[0][0] * e[1][2],
                                 cz = e[0][0] * e[1][1] - e[0][1] * e[1][0];
                    ASSERT_GT(std::sqrt(cx * cx + cy * cy + cz * cz) / longest, 0.03) << name << " level " << levels << " triangle " << t;
                }
        EXPECT_EQ(levels, 2) << name;
    }
    const SubMesh* body = model_load(models, "@rider_body.km")->first;
    ASSERT_GT(body->bone_count, 4);
    for (int v = 0; v < body->vertex_count; ++v) {
        const float* w = &body->bone_weights[size_t(v) * 4];
        ASSERT_NEAR(w[0] + w[1] + w[2] + w[3], 1.f, 1e-5) << v;
    }
    model_free_old(models, true);

    TextureCache& textures = res().textures;
    for (const char* name : {"@450sxfv2016.png", "@yz250fv2014.png", "@wheels.png", "@rider_body.png", "@rider_head.png"}) {
        Image* img = image_load(res(), name);
        ASSERT_NE(img, nullptr) << name;
        EXPECT_EQ(img->levels, image_level_count(img->width, img->height)) << name;
        image_free(img);
        EXPECT_NE(texture_load(textures, name), 0u) << name;
    }
}

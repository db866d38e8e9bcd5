// ".km" models: the three versions, repairs, levels of detail, the cache and the
// POV-Ray export.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "resources/resources.h"
#include "testkit/testkit.h"

namespace {

struct ModelPtr {
    Model* p;
    explicit ModelPtr(Model* m) : p(m) {}
    ~ModelPtr() { model_free(p); }
    Model* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

Model* parse(const std::string& text, ModelWarnings* w = nullptr) {
    return model_decode(text.data(), text.size(), "test.km", w);
}

int count_submeshes(const Model* m) {
    int n = 0;
    for (const SubMesh* s = m->first; s; s = s->next) ++n;
    return n;
}

// A right triangle in the z = 0 plane with u along x and v along y (file v).
const char* kTriangle =
    "0 0 0  0 0 1  0 0\n"
    "1 0 0  0 0 1  1 0\n"
    "0 1 0  0 0 1  0 0.25\n";

}  // namespace

TEST(ModelsKm, VersionZeroIsOneRigidSubMesh) {
    ModelPtr m(parse(std::string("3 1\n") + kTriangle + "0 1 2\n"));
    ASSERT_TRUE(m);
    const SubMesh* s = m->first;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->next, nullptr);
    EXPECT_EQ(s->vertex_count, 3);
    EXPECT_EQ(s->triangle_count, 1);
    EXPECT_EQ(s->bone_count, 0);
    EXPECT_EQ(s->shininess, 32.f);
    for (float c : s->specular) EXPECT_EQ(c, 1.f);
    EXPECT_FLOAT_EQ(s->uvs[5], 0.75f);  // v of 0.25 is stored flipped
    EXPECT_FLOAT_EQ(s->uvs[1], 1.f);
    // u increases along +x.
    EXPECT_FLOAT_EQ(s->tangents[0], 1.f);
    EXPECT_FLOAT_EQ(s->tangents[1], 0.f);
}

TEST(ModelsKm, TangentFollowsIncreasingUWhateverTheWinding) {
    // u increases along -y here, and the triangle is wound the other way round.
    ModelPtr m(parse("3 1\n0 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 0\n1 0 0 0 0 1 1 1\n0 2 1\n"));
    ASSERT_TRUE(m);
    for (int v = 0; v < 3; ++v) {
        EXPECT_NEAR(m->first->tangents[size_t(v) * 3 + 1], -1.f, 1e-6) << v;
        EXPECT_NEAR(m->first->tangents[size_t(v) * 3 + 0], 0.f, 1e-6) << v;
    }
    // No texture-coordinate area at all: the tangent still has unit length.
    ModelPtr flat(parse("3 1\n0 0 0 0 0 1 0 0\n2 0 0 0 0 1 0 0\n0 1 0 0 0 1 0 0\n0 1 2\n"));
    ASSERT_TRUE(flat);
    EXPECT_NEAR(flat->first->tangents[0], 1.f, 1e-6);
}

TEST(ModelsKm, DegenerateAndOutOfRangeTrianglesAreDropped) {
    ModelWarnings w;
    ModelPtr m(parse(std::string("KM1\n16 0 1 1 1 3 5\n") + kTriangle +
                         "0 1 2\n"   // kept
                         "0 0 2\n"   // repeats a vertex
                         "0 1 3\n"   // indexes past the vertex count
                         "0 -1 2\n"  // negative
                         "1 1 1\n",
                     &w));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->first->triangle_count, 1);
    EXPECT_EQ(m->first->triangles.size(), 3u);
    EXPECT_EQ(w.degenerate, 4);

    // In a skinned mesh the skinned copy of the positions follows the file's, so an
    // index equal to the vertex count would find vertex 0 there, a real triangle.
    ModelWarnings ws;
    ModelPtr skinned(parse(std::string("KM2\n1 bone\n8 0 1 1 1 4 2\n"
                                       "0 0 0  0 0 1  0 0  1\n"
                                       "1 0 0  0 0 1  1 0  1\n"
                                       "0 1 0  0 0 1  0 0  1\n"
                                       "5 5 5  0 0 1  0 0  1\n"
                                       "3 1 2\n"   // kept
                                       "4 1 2\n"),  // index 4 of 4 vertices
                           &ws));
    ASSERT_TRUE(skinned);
    ASSERT_EQ(skinned->first->positions.size(), 24u);
    EXPECT_EQ(skinned->first->triangle_count, 1);
    EXPECT_EQ(skinned->first->triangles, std::vector<int>({3, 1, 2}));
    EXPECT_EQ(ws.degenerate, 1);

    // Indices past an int are dropped, not wrapped onto vertex 0.
    ModelWarnings wide;
    ModelPtr big(parse(std::string("3 2\n") + kTriangle + "0 1 2\n4294967296 1 2\n", &wide));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->first->triangle_count, 1);
    EXPECT_EQ(wide.degenerate, 1);
}

TEST(ModelsKm, NumbersThatAreNotFiniteDoNotParse) {
    // An infinite bone weight used to become a NaN weight; any number that is not
    // finite ends the model at its sub-mesh, as a missing one does.
    const std::string good = std::string("3 1\n") + kTriangle + "0 1 2\n";
    const std::string sub = "16 0 1 1 1 " + good;
    const struct {
        const char* what;
        std::string text;
        int submeshes;  // -1: no model
    } cases[] = {
        {"infinite bone weight", "KM2\n2 bones\n16 0 1 1 1 3 1\n"
                                 "0 0 0 0 0 1 0 0  inf 1\n1 0 0 0 0 1 1 0  1 0\n0 1 0 0 0 1 0 0  1 0\n0 1 2\n",
         -1},
        {"NaN position in the second sub-mesh", "KM1\n" + sub + "16 0 1 1 1 3 1\nnan 0 0 0 0 1 0 0\n", 1},
        {"float overflow in a normal", "KM1\n" + sub + "16 0 1 1 1 3 1\n0 0 0 0 0 1e39 0 0\n", 1},
        {"infinite shininess", "KM1\n" + sub + "inf 0 1 1 1 " + good, 1},
        {"version 0 with an infinite u", "3 1\n0 0 0 0 0 1 inf 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 0\n0 1 2\n", -1},
        {"bone count past an int", "KM2\n4294967297 bones\n" + sub, -1},
        {"vertex count past an int", "KM1\n16 0 1 1 1 4294967299 1\n", -1},
    };
    for (const auto& c : cases) {
        ModelPtr m(parse(c.text));
        if (c.submeshes < 0) {
            EXPECT_FALSE(m) << c.what;
            continue;
        }
        ASSERT_TRUE(m) << c.what;
        EXPECT_EQ(count_submeshes(m.p), c.submeshes) << c.what;
        for (const SubMesh* s = m->first; s; s = s->next)
            for (float v : s->positions) EXPECT_TRUE(std::isfinite(v)) << c.what;
    }
}

TEST(ModelsKm, SubMeshHeadersAndSpecular) {
    const std::string sub = std::string("3 1\n") + kTriangle + "0 1 2\n";
    ModelPtr m(parse("KM1\n16 0.5 0.1 0.2 0.3 " + sub + "-1 0.7 0.4 0.5 0.6 " + sub + "garbage 1 2 3"));
    ASSERT_TRUE(m);
    ASSERT_EQ(count_submeshes(m.p), 2);  // the malformed third header ends the model
    EXPECT_EQ(m->first->specular[3], 1.f);
    EXPECT_FLOAT_EQ(m->first->specular[0], 0.1f);
    const SubMesh* special = m->first->next;
    EXPECT_EQ(special->shininess, -1.f);
    EXPECT_FLOAT_EQ(special->specular[3], 0.7f);
    EXPECT_TRUE(m->special);
    EXPECT_TRUE(m->first->special);

    // A number missing inside the second sub-mesh discards it and ends the model there.
    ModelPtr cut(parse("KM1\n16 0.5 0.1 0.2 0.3 " + sub + "8 0 1 1 1 3 1\n0 0 0 0 0 1 0"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(count_submeshes(cut.p), 1);
}

TEST(ModelsKm, UnusableFilesGiveNoModel) {
    const char* cases[] = {
        "KM3\n16 0 1 1 1 0 0\n",                      // unknown version
        "KM2\nnot-a-number bones\n",                  // bad bone line
        "KM1\n",                                      // no sub-mesh at all
        "3 1\n0 0 0 0 0 1 0 0\n",                     // version 0 cut short
        "-3 1\n",                                     // negative count
        "KM1\n16 0 1 1 1 1000000000 1000000000\n1",  // counts far beyond the file
        "",
    };
    for (const char* c : cases) {
        Model* m = parse(c);
        EXPECT_EQ(m, nullptr) << c;
        model_free(m);
    }
}

TEST(ModelsKm, BoneWeightsKeepTheFourLargest) {
    ModelWarnings w;
    // Vertex 0: five influences; the fifth (0.5, bone 4) replaces the smallest stored
    // (0.1 of bone 1). Vertex 1: no weights at all. Vertex 2: one bone.
    ModelPtr m(parse("KM2\n5 bones\n"
                     "8 0 1 1 1 3 1\n"
                     "0 0 0 0 0 1 0 0  0.2 0.1 0.3 0.4 0.5\n"
                     "1 0 0 0 0 1 1 0  0 0 0 0 0\n"
                     "0 1 0 0 0 1 0 1  0 0 0 2 0\n"
                     "0 1 2\n"
                     "8 0 1 1 1 3 1\n"
                     "0 0 0 0 0 1 0 0  0.2 0.1 0.3 0.4 0.5\n"
                     "1 0 0 0 0 1 1 0  0.2 0.1 0.3 0.4 0.5\n"
                     "0 1 0 0 0 1 0 1  0 0 0 2 0\n"
                     "0 1 2\n",
                     &w));
    ASSERT_TRUE(m);
    const SubMesh* s = m->first;
    EXPECT_EQ(s->bone_count, 5);
    EXPECT_EQ(w.too_many_influences, 2);  // once per sub-mesh, not per vertex
    const float total = 0.2f + 0.5f + 0.3f + 0.4f;
    const int idx0[4] = {0, 4, 2, 3};
    const float w0[4] = {0.2f / total, 0.5f / total, 0.3f / total, 0.4f / total};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(s->bone_indices[size_t(k)], idx0[k]) << k;
        EXPECT_FLOAT_EQ(s->bone_weights[size_t(k)], w0[k]) << k;
        EXPECT_EQ(s->bone_indices[4 + size_t(k)], 0);
        EXPECT_EQ(s->bone_weights[4 + size_t(k)], 0.25f);
    }
    EXPECT_EQ(s->bone_weights[8], 1.f);
    EXPECT_EQ(s->bone_indices[8], 3);
    // Skinned meshes carry a second copy of positions, normals and tangents.
    EXPECT_EQ(s->positions.size(), 18u);
    EXPECT_EQ(s->tangents.size(), 18u);
    EXPECT_EQ(s->positions[9 + 3], 1.f);
}

TEST(ModelsKm, DensityAndTextureLimit) {
    // Edges: (0,0)-(1,0) changes u by 1 over 1 foot; (0,0)-(0,1) changes v by 0.25.
    ModelPtr m(parse(std::string("3 1\n") + kTriangle + "0 1 2\n"));
    ASSERT_TRUE(m);
    EXPECT_FLOAT_EQ(m->u_density, 1.f);
    EXPECT_FLOAT_EQ(m->v_density, 0.25f);
    int u, v;
    model_texture_limit(m.p, 100, &u, &v);
    EXPECT_EQ(u, 100);
    EXPECT_EQ(v, 400);
    model_texture_limit(m.p, 10000, &u, &v);
    EXPECT_EQ(u, 8192);  // 10000 / 8192 exceeds the density
    // Edges shorter than 1/16 foot do not count.
    ModelPtr tiny(parse("3 1\n0 0 0 0 0 1 0 0\n0.01 0 0 0 0 1 1 0\n0 0.01 0 0 0 1 0 1\n0 1 2\n"));
    EXPECT_EQ(tiny->u_density, 0.f);
}

TEST(ModelsKm, PovExport) {
    ModelPtr m(parse("KM1\n16 0 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n"));
    ASSERT_TRUE(m);
    EXPECT_EQ(model_pov_text(m.p),
              "mesh2 {\n"
              "\tvertex_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000,0.000000>,\n\t\t<1.000000,0.000000,0.000000>,\n"
              "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
              "\tnormal_vectors {\n\t\t3\n"
              "\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0.000000,1.000000>,\n"
              "\t\t<0.000000,0.000000,1.000000>\n\t}\n"
              "\tuv_vectors {\n\t\t3\n"
              "\t\t<0.000000,1.000000>,\n\t\t<1.000000,1.000000>,\n\t\t<0.000000,0.000000>\n\t}\n"
              "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
              "}\n");
    const std::string sub = "16 0 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n";
    ModelPtr two(parse("KM1\n" + sub + sub));
    const std::string text = model_pov_text(two.p);
    EXPECT_EQ(text.rfind("union {\nmesh2 {\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 4), "}\n}\n");
}

TEST(ModelsKm, LevelOfDetailChoice) {
    Model* base = new Model;
    Model* far = new Model;
    Model* mid = new Model;
    model_add_lod(base, far, 64);
    model_add_lod(base, mid, 8);
    ModelPtr m(base);
    ASSERT_EQ(m->lod_next, mid);
    ASSERT_EQ(mid->lod_next, far);
    EXPECT_EQ(model_choose_lod(base, 7.9f, 1, 0), base);
    EXPECT_EQ(model_choose_lod(base, 8, 1, 0), mid);
    EXPECT_EQ(model_choose_lod(base, 100, 1, 0), far);
    EXPECT_EQ(model_choose_lod(base, 4, 2, 0), mid);    // scale doubles the distance
    EXPECT_EQ(model_choose_lod(base, 0, 1, 8), mid);    // bias at the distance: always coarser
    EXPECT_EQ(model_choose_lod(base, 40, 1, 30), far);  // 64 - 30 <= 40
}

class ModelFiles : public TempHome {
protected:
    ModelCache& cache() { return res().models; }
};

TEST_F(ModelFiles, LodFilesBesideTheModelAndTheCache) {
    const std::string sub = "16 0 1 1 1 3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n";
    write_file(data() + "things/rock.km", "KM1\n" + sub);
    write_file(data() + "things/rock_lod3.km", "KM1\n" + sub);
    write_file(data() + "things/rock_lod6.km", "KM1\n" + sub);
    write_file(data() + "things/rock_lodx.km", "KM1\n" + sub);  // no number: not a level
    // No distance at all: they would sort before every level and hide them.
    write_file(data() + "things/rock_lodnan.km", "KM1\n" + sub);
    write_file(data() + "things/rock_lodinf.km", "KM1\n" + sub);
    write_file(data() + "things/rock_lod-inf.km", "KM1\n" + sub);
    Model* m = model_load(cache(), "@things/rock.km");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->lod_next, nullptr);
    EXPECT_EQ(m->lod_next->lod_distance, 8.f);
    ASSERT_NE(m->lod_next->lod_next, nullptr);
    EXPECT_EQ(m->lod_next->lod_next->lod_distance, 64.f);
    EXPECT_EQ(m->lod_next->lod_next->lod_next, nullptr);

    EXPECT_EQ(model_load(cache(), "@things/ROCK.km"), m);  // case mismatch reuses it
    EXPECT_EQ(model_load(cache(), "@things/none.km"), nullptr);
    cache().generation = 1;
    model_free_old(cache(), false);
    EXPECT_TRUE(cache().models.empty());
}

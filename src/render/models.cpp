// Models in buffer objects: each sub-mesh uploaded once (interleaved position, normal
// and texture coordinates) and drawn lit by the sun under the current model-view matrix.
// A sub-mesh whose numbers are not finite, or whose indices point outside it, is not
// uploaded (logged once) and draws nothing; the rest of the model still draws.
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "render/gl_state.h"

namespace {

// Above this a mesh is not drawn: it could only be a damaged file (a bike part has a few
// thousand triangles), and its buffer would take the GL's memory.
constexpr int kMeshMaxVertices = 1 << 20;
constexpr int kMeshMaxTriangles = 1 << 21;

bool mesh_sane(const SubMesh* s) {
    const size_t v = size_t(s->vertex_count);
    if (s->vertex_count <= 0 || s->triangle_count <= 0 || s->vertex_count > kMeshMaxVertices ||
        s->triangle_count > kMeshMaxTriangles)
        return false;
    if (s->positions.size() < v * 3 || s->normals.size() < v * 3 || s->uvs.size() < v * 2 ||
        s->triangles.size() < size_t(s->triangle_count) * 3)
        return false;
    for (size_t i = 0; i < v * 3; ++i)
        if (!std::isfinite(s->positions[i]) || !std::isfinite(s->normals[i])) return false;
    for (size_t i = 0; i < size_t(s->triangle_count) * 3; ++i)
        if (s->triangles[i] < 0 || size_t(s->triangles[i]) >= v) return false;
    return true;
}

}  // namespace

const GpuMesh* mesh_for(RenderState& rs, SubMesh* s) {
    if (s->display_list > 0 && s->display_list <= rs.meshes.size()) return &rs.meshes[s->display_list - 1];
    GpuMesh m;
    if (mesh_sane(s)) {
        const size_t v = size_t(s->vertex_count);
        std::vector<float> data(v * 8);
        for (size_t i = 0; i < v; ++i) {
            for (int k = 0; k < 3; ++k) data[i * 8 + size_t(k)] = s->positions[i * 3 + size_t(k)];
            for (int k = 0; k < 3; ++k) data[i * 8 + 3 + size_t(k)] = s->normals[i * 3 + size_t(k)];
            data[i * 8 + 6] = s->uvs[i * 2];
            data[i * 8 + 7] = s->uvs[i * 2 + 1];
        }
        glGenBuffers(1, &m.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &m.ibo);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        std::vector<unsigned> idx(s->triangles.begin(), s->triangles.begin() + s->triangle_count * 3);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(unsigned)), idx.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        m.index_count = int(idx.size());
        m.skinned = s->bone_count > 0;
        if (m.skinned && s->bone_weights.size() >= v * 4 && s->bone_indices.size() >= v * 4) {
            // A bone the program cannot hold weighs nothing (the CPU skinning skips it too).
            std::vector<float> skin(v * 8);
            for (size_t i = 0; i < v * 4; ++i) {
                const int b = s->bone_indices[i];
                const bool held = b >= 0 && b < kMaxGpuBones;
                skin[(i / 4) * 8 + i % 4] = held ? s->bone_weights[i] : 0.0f;
                skin[(i / 4) * 8 + 4 + i % 4] = held ? float(b) : 0.0f;
            }
            glGenBuffers(1, &m.skin_vbo);
            glBindBuffer(GL_ARRAY_BUFFER, m.skin_vbo);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(skin.size() * sizeof(float)), skin.data(), GL_STATIC_DRAW);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        }
    } else {
        plat_log("A model part of %d vertices and %d triangles is damaged or too large: not drawn\n", s->vertex_count,
                 s->triangle_count);
    }
    rs.meshes.push_back(m);
    s->display_list = unsigned(rs.meshes.size());
    return &rs.meshes.back();
}

void mesh_pass_begin(RenderState& rs) {
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    rs.mesh_state = MeshGlState{};
}

void mesh_pass_end(RenderState& rs) {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    rs.mesh_state = MeshGlState{};
}

void mesh_material(RenderState& rs, unsigned texture, float alpha) {
    MeshGlState& st = rs.mesh_state;
    // Untextured parts take the white texture: a program samples whatever is bound.
    if (!texture) texture = rs.white_texture;
    if (texture != st.texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        st.texture = texture;
    }
    if (alpha != st.alpha) {
        const float diffuse[4] = {1, 1, 1, alpha};
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, diffuse);
        st.alpha = alpha;
    }
}

bool mesh_same_finish(const SubMesh* a, const SubMesh* b) {
    return !std::memcmp(a->specular, b->specular, sizeof a->specular) && a->shininess == b->shininess;
}

void mesh_finish(RenderState& rs, const SubMesh* s) {
    MeshGlState& st = rs.mesh_state;
    // Chrome (negative) reflects the sky where it can; lit, it is polished metal.
    const float shininess = s->shininess < 0 ? 96.0f : std::fmin(std::fmax(s->shininess, 1.0f), 128.0f);
    if (std::memcmp(st.specular, s->specular, sizeof st.specular) || shininess != st.shininess) {
        const float highlight[4] = {s->specular[0] * 0.3f, s->specular[1] * 0.3f, s->specular[2] * 0.3f, 1};
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, highlight);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
        std::memcpy(st.specular, s->specular, sizeof st.specular);
        st.shininess = shininess;
    }
}

void model_draw(RenderState& rs, const Model* model, unsigned texture, float alpha) {
    if (!model) return;
    mesh_material(rs, texture, alpha);
    for (SubMesh* s = model->first; s; s = s->next) {
        const GpuMesh* m = mesh_for(rs, s);
        if (!m->vbo) continue;
        mesh_finish(rs, s);
        glBindBuffer(GL_ARRAY_BUFFER, m->vbo);
        glVertexPointer(3, GL_FLOAT, 32, nullptr);
        glNormalPointer(GL_FLOAT, 32, reinterpret_cast<const void*>(12));
        glTexCoordPointer(2, GL_FLOAT, 32, reinterpret_cast<const void*>(24));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->ibo);
        glDrawElements(GL_TRIANGLES, m->index_count, GL_UNSIGNED_INT, nullptr);
        rs.stats.model_triangles += m->index_count / 3;
    }
    ++rs.stats.models_drawn;
}

void models_free(RenderState& rs) {
    for (GpuMesh& m : rs.meshes) {
        if (m.vbo) glDeleteBuffers(1, &m.vbo);
        if (m.ibo) glDeleteBuffers(1, &m.ibo);
        if (m.skin_vbo) glDeleteBuffers(1, &m.skin_vbo);
    }
    rs.meshes.clear();
}

// Bikes and riders: each part's model drawn where its body stands; the rider's limbs
// bent so that the hands stay on the grips (which turn with the fork) and the feet on
// the pegs (which move with the frame) while the rider's body moves on its soft joint;
// number plates in the bike's plate colours; played-back and remote bikes faded near the
// local rider. Statues stand where the track put them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/gl_state.h"

namespace {

// Feet from which a bike is lit at its vertices: where its coarse parts are drawn and
// its triangles are a few pixels.
constexpr double kVertexLitDistance = 32;

struct V {
    double x = 0, y = 0, z = 0;
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator*(V a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double len(V a) { return std::sqrt(dot(a, a)); }
V unit(V a) {
    const double l = len(a);
    return l > 1e-12 ? a * (1 / l) : V{0, 1, 0};
}

struct Pose {
    double p[3];
    double r[12];
    V apply(V v) const {
        return {r[0] * v.x + r[1] * v.y + r[2] * v.z + p[0], r[4] * v.x + r[5] * v.y + r[6] * v.z + p[1],
                r[8] * v.x + r[9] * v.y + r[10] * v.z + p[2]};
    }
    V local(V w) const {  // inverse
        const V d{w.x - p[0], w.y - p[1], w.z - p[2]};
        return {r[0] * d.x + r[4] * d.y + r[8] * d.z, r[1] * d.x + r[5] * d.y + r[9] * d.z,
                r[2] * d.x + r[6] * d.y + r[10] * d.z};
    }
    void gl_matrix(double m[16]) const {
        for (int row = 0; row < 3; ++row) {
            for (int c = 0; c < 3; ++c) m[c * 4 + row] = r[row * 4 + c];
            m[12 + row] = p[row];
        }
        m[3] = m[7] = m[11] = 0, m[15] = 1;
    }
};

V ref(const BikeModel& m, int body) {
    const float* f = bike_body_reference(m, body);
    return {f[0], f[1], f[2]};
}

// The rotation taking direction a onto direction b by the shortest arc, as a 3x3
// column-major matrix (GLSL's mat3 layout).
void arc_rotation(V a, V b, float out[9]) {
    a = unit(a), b = unit(b);
    const V axis = cross(a, b);
    const double s = len(axis), c = dot(a, b);
    double m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (s > 1e-9) {
        const V k = axis * (1 / s);
        const double t = 1 - c;
        m[0][0] = t * k.x * k.x + c, m[0][1] = t * k.x * k.y - s * k.z, m[0][2] = t * k.x * k.z + s * k.y;
        m[1][0] = t * k.x * k.y + s * k.z, m[1][1] = t * k.y * k.y + c, m[1][2] = t * k.y * k.z - s * k.x;
        m[2][0] = t * k.x * k.z - s * k.y, m[2][1] = t * k.y * k.z + s * k.x, m[2][2] = t * k.z * k.z + c;
    }
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) out[col * 3 + r] = float(m[r][col]);
}

// Rider bones in the order of our rider models.
enum { bone_pelvis, bone_torso, bone_head, bone_arm_l, bone_forearm_l, bone_arm_r, bone_forearm_r, bone_thigh_l,
       bone_shin_l, bone_thigh_r, bone_shin_r, rider_bones };

// A limb's joints in the rider body's coordinates as the mesh has them at rest: where it
// leaves the body (the blend with its parent), the middle joint (the blend of its two
// bones) and its end (the farthest point of its outer bone).
struct Limb {
    int parent, upper, lower;
    V root, middle, end;
    bool found = false;
};

void find_limb(const SubMesh* s, Limb& l) {
    V a, b;
    double wa = 0, wb = 0;
    for (int v = 0; v < s->vertex_count; ++v) {
        const float* w = &s->bone_weights[size_t(v) * 4];
        const int* k = &s->bone_indices[size_t(v) * 4];
        double wp = 0, wu = 0, wl = 0;
        for (int i = 0; i < 4; ++i) {
            if (k[i] == l.parent) wp += w[i];
            if (k[i] == l.upper) wu += w[i];
            if (k[i] == l.lower) wl += w[i];
        }
        const V p{s->positions[size_t(v) * 3], s->positions[size_t(v) * 3 + 1], s->positions[size_t(v) * 3 + 2]};
        a = a + p * (wp * wu), wa += wp * wu;
        b = b + p * (wu * wl), wb += wu * wl;
    }
    if (wa <= 0 || wb <= 0) return;
    l.root = a * (1 / wa), l.middle = b * (1 / wb);
    double far = 0;
    for (int v = 0; v < s->vertex_count; ++v) {
        const float* w = &s->bone_weights[size_t(v) * 4];
        const int* k = &s->bone_indices[size_t(v) * 4];
        double wl = 0;
        for (int i = 0; i < 4; ++i)
            if (k[i] == l.lower) wl += w[i];
        if (wl < 0.9) continue;
        const V p{s->positions[size_t(v) * 3], s->positions[size_t(v) * 3 + 1], s->positions[size_t(v) * 3 + 2]};
        const double d = len(p - l.middle);
        if (d > far) far = d, l.end = p;
    }
    l.found = far > 0;
}

// Bends a limb so that its end reaches `target` (rider coordinates), keeping the middle
// joint on the side it has at rest. Writes the two bones' centre, translation, rotation.
void bend_limb(const Limb& l, V target, float* c, float* t, float* r) {
    const double l1 = len(l.middle - l.root), l2 = len(l.end - l.middle);
    V to = target - l.root;
    double d = len(to);
    const V u = d > 1e-9 ? to * (1 / d) : unit(l.end - l.root);
    d = std::clamp(d, std::fabs(l1 - l2) + 1e-3, l1 + l2 - 1e-3);
    const double a = (l1 * l1 - l2 * l2 + d * d) / (2 * d);
    const double h = std::sqrt(std::max(l1 * l1 - a * a, 0.0));
    V pole = l.middle - l.root;
    pole = pole - u * dot(pole, u);
    const V v = unit(pole);
    const V middle = l.root + u * a + v * h;
    const V end = l.root + u * d;
    const V joints[2][2] = {{l.root, middle}, {l.middle, end}};
    const V rest[2][2] = {{l.root, l.middle}, {l.middle, l.end}};
    for (int b = 0; b < 2; ++b) {
        const int bone = b == 0 ? l.upper : l.lower;
        c[bone * 3] = float(rest[b][0].x), c[bone * 3 + 1] = float(rest[b][0].y), c[bone * 3 + 2] = float(rest[b][0].z);
        t[bone * 3] = float(joints[b][0].x), t[bone * 3 + 1] = float(joints[b][0].y), t[bone * 3 + 2] = float(joints[b][0].z);
        arc_rotation(rest[b][1] - rest[b][0], joints[b][1] - joints[b][0], &r[bone * 9]);
    }
}

// The digits of the number plates, 5 x 7, one row per byte (bit 4 the leftmost column).
constexpr uint8_t kDigits[10][7] = {
    {14, 17, 19, 21, 25, 17, 14}, {4, 12, 4, 4, 4, 4, 14},   {14, 17, 1, 2, 4, 8, 31},   {31, 2, 4, 2, 1, 17, 14},
    {2, 6, 10, 18, 31, 2, 2},     {31, 16, 30, 1, 1, 17, 14}, {6, 8, 16, 30, 17, 17, 14}, {31, 1, 2, 4, 8, 8, 8},
    {14, 17, 17, 14, 17, 17, 14}, {14, 17, 17, 15, 1, 2, 12}};

unsigned plate_texture(const BikeLooks& looks, const char* number) {
    constexpr int W = 64, H = 32;
    std::vector<uint8_t> px(size_t(W * H * 3));
    for (int i = 0; i < W * H; ++i)
        for (int c = 0; c < 3; ++c) px[size_t(i * 3 + c)] = uint8_t(looks.plate_background[c]);
    int n = 0;
    for (const char* p = number; *p && n < 3; ++p)
        if (*p >= '0' && *p <= '9') ++n;
    const int cell = 3, glyph_w = 5 * cell + cell, x0 = (W - n * glyph_w + cell) / 2, y0 = (H - 7 * cell) / 2;
    int k = 0;
    for (const char* p = number; *p && k < 3; ++p) {
        if (*p < '0' || *p > '9') continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (!(kDigits[*p - '0'][row] & (16 >> col))) continue;
                for (int dy = 0; dy < cell; ++dy)
                    for (int dx = 0; dx < cell; ++dx) {
                        const int x = x0 + k * glyph_w + col * cell + dx, y = y0 + row * cell + dy;
                        if (x < 0 || x >= W || y < 0 || y >= H) continue;
                        // Rows go bottom up in a GL texture; the models' v was flipped on reading.
                        uint8_t* o = &px[size_t(((H - 1 - y) * W + x) * 3)];
                        for (int c = 0; c < 3; ++c) o[c] = uint8_t(looks.plate_foreground[c]);
                    }
            }
        ++k;
    }
    return texture_make(W, H, 3, px.data(), true, false);
}

}  // namespace

// What the renderer keeps per rider slot: the bike it dressed, its looks and plate.
struct SlotLooks {
    const Bike* bike = nullptr;
    std::string number;
    int robot_number = 0;
    BikeLooks looks;
    unsigned plate = 0;
    Limb limbs[4];
};

namespace {

// A robot rides in its roster row's gear, helmet and graphics; others in the bike's own.
bool roster_looks(const RaceSlot& slot, RiderLooks& out) {
    if (slot.kind == RiderKind::local || slot.kind == RiderKind::demo || slot.kind == RiderKind::remote) return false;
    for (int i = 0; i < kRosterRiders; ++i) {
        const RosterRider& r = roster_rider(i);
        if (r.number != slot.robot_number) continue;
        out.rider_texture = r.rider_texture, out.head_texture = r.head_texture;
        out.bike_texture = r.bike_texture, out.wheel_texture = r.wheel_texture;
        return true;
    }
    return false;
}

SlotLooks& slot_looks(RenderState& rs, int slot, const RaceSlot& rider) {
    if (!rs.slot_looks) rs.slot_looks = new SlotLooks[kRiderSlots];
    SlotLooks& s = rs.slot_looks[slot];
    const Bike* bike = rider.bike;
    // A new bike may come at an old one's address: the rider's number tells them apart.
    if (s.bike == bike && s.number == rider.number && s.robot_number == rider.robot_number) return s;
    if (s.plate) glDeleteTextures(1, &s.plate);
    s = SlotLooks{};
    s.bike = bike;
    s.number = rider.number;
    s.robot_number = rider.robot_number;
    RiderLooks wanted;
    const bool dressed = roster_looks(rider, wanted);
    bike_looks_load(s.looks, bike_model(bike), dressed ? &wanted : nullptr, &rs.res->textures, &rs.res->models);
    const char* number = rider.number.c_str();
    s.plate = plate_texture(s.looks, number);
    const int limbs[4][3] = {{bone_torso, bone_arm_l, bone_forearm_l},
                             {bone_torso, bone_arm_r, bone_forearm_r},
                             {bone_pelvis, bone_thigh_l, bone_shin_l},
                             {bone_pelvis, bone_thigh_r, bone_shin_r}};
    for (int i = 0; i < 4; ++i) {
        s.limbs[i].parent = limbs[i][0], s.limbs[i].upper = limbs[i][1], s.limbs[i].lower = limbs[i][2];
    }
    const Model* body = s.looks.models[drawn_rider_body];
    const SubMesh* skinned = nullptr;
    for (const SubMesh* m = body ? body->first : nullptr; m; m = m->next)
        if (m->bone_count >= rider_bones && !skinned) skinned = m;
    if (skinned)
        for (Limb& l : s.limbs) find_limb(skinned, l);
    return s;
}

void push_pose(const Pose& p) {
    double m[16];
    p.gl_matrix(m);
    glPushMatrix();
    glMultMatrixd(m);
}

// A skinned sub-mesh posed by the skinning program from its buffers: the bones are
// uploaded, the weights and bone indices ride on texture units 2 and 3.
void draw_skinned_gpu(RenderState& rs, const GpuMesh* gm, unsigned texture, float alpha) {
    mesh_material(rs, texture, alpha);
    glBindBuffer(GL_ARRAY_BUFFER, gm->vbo);
    glVertexPointer(3, GL_FLOAT, 32, nullptr);
    glNormalPointer(GL_FLOAT, 32, reinterpret_cast<const void*>(12));
    glTexCoordPointer(2, GL_FLOAT, 32, reinterpret_cast<const void*>(24));
    glBindBuffer(GL_ARRAY_BUFFER, gm->skin_vbo);
    for (int unit : {2, 3}) {
        glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(4, GL_FLOAT, 32, reinterpret_cast<const void*>(unit == 2 ? 0 : 16));
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gm->ibo);
    glDrawElements(GL_TRIANGLES, gm->index_count, GL_UNSIGNED_INT, nullptr);
    for (int unit : {3, 2}) {
        glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTexture(GL_TEXTURE0);
    rs.stats.model_triangles += gm->index_count / 3;
}

// Draws a skinned model with the bones given: by the skinning program where `gpu` allows
// it, else skinned on the CPU into the state's buffers.
void draw_skinned(RenderState& rs, const Model* model, unsigned texture, float alpha, const float* c, const float* t,
                  const float* r, bool gpu) {
    gpu = gpu && rs.shaders && !rs.options.cpu_skinning && rider_bones <= kMaxGpuBones;
    const int program = rs.programs.current;
    for (SubMesh* s = model->first; s; s = s->next) {
        if (s->bone_count <= 0 || s->bone_weights.size() < size_t(s->vertex_count) * 4 ||
            s->positions.size() < size_t(s->vertex_count) * 3 || s->uvs.size() < size_t(s->vertex_count) * 2) {
            continue;
        }
        const GpuMesh* gm = mesh_for(rs, s);
        if (!gm->ibo) continue;
        if (gpu && gm->skin_vbo) {
            if (rs.programs.current != prog_skinned_lit) {
                shader_use(rs, prog_skinned_lit);
                shader_set_bones(rs, rider_bones, c, t, r);
            }
            draw_skinned_gpu(rs, gm, texture, alpha);
            continue;
        }
        shader_use(rs, program);
        const size_t n = size_t(s->vertex_count);
        rs.skin_positions.resize(n * 3);
        rs.skin_normals.resize(n * 3);
        for (size_t v = 0; v < n; ++v) {
            const float* p = &s->positions[v * 3];
            const float* nn = &s->normals[v * 3];
            float op[3] = {0, 0, 0}, on[3] = {0, 0, 0};
            for (int i = 0; i < 4; ++i) {
                const float w = s->bone_weights[v * 4 + size_t(i)];
                const int b = s->bone_indices[v * 4 + size_t(i)];
                if (w == 0 || b < 0 || b >= rider_bones) continue;
                const float* R = &r[b * 9];
                const float d[3] = {p[0] - c[b * 3], p[1] - c[b * 3 + 1], p[2] - c[b * 3 + 2]};
                for (int k = 0; k < 3; ++k) {
                    op[k] += w * (R[k] * d[0] + R[3 + k] * d[1] + R[6 + k] * d[2] + t[b * 3 + k]);
                    on[k] += w * (R[k] * nn[0] + R[3 + k] * nn[1] + R[6 + k] * nn[2]);
                }
            }
            // Blended normals come out short: the lighting wants them whole.
            const float l = std::sqrt(on[0] * on[0] + on[1] * on[1] + on[2] * on[2]);
            const float inv = l > 1e-6f ? 1 / l : 0;
            for (int k = 0; k < 3; ++k)
                rs.skin_positions[v * 3 + size_t(k)] = op[k], rs.skin_normals[v * 3 + size_t(k)] = on[k] * inv;
        }
        mesh_material(rs, texture, alpha);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexPointer(3, GL_FLOAT, 0, rs.skin_positions.data());
        glNormalPointer(GL_FLOAT, 0, rs.skin_normals.data());
        glTexCoordPointer(2, GL_FLOAT, 0, s->uvs.data());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gm->ibo);
        glDrawElements(GL_TRIANGLES, gm->index_count, GL_UNSIGNED_INT, nullptr);
        rs.stats.model_triangles += gm->index_count / 3;
    }
    shader_use(rs, program);
    ++rs.stats.models_drawn;
}

// A bike's rigid parts of one texture and finish (the sub-meshes shining as `finish`;
// null: all of them) gathered in world coordinates, to be drawn at once: a software GL spends more on each
// draw than on the triangles of a small part.
void stream_add(RenderState& rs, MeshStream& st, const Model* model, const Pose& pose, const SubMesh* finish,
                const float* uv_box = nullptr) {
    for (SubMesh* s = model ? model->first : nullptr; s; s = s->next) {
        if (!mesh_for(rs, s)->vbo) continue;  // damaged: not drawn
        if (finish && !mesh_same_finish(s, finish)) continue;
        const unsigned base = unsigned(st.positions.size() / 3);
        for (int v = 0; v < s->vertex_count; ++v) {
            const float* p = &s->positions[size_t(v) * 3];
            const float* n = &s->normals[size_t(v) * 3];
            const V w = pose.apply({p[0], p[1], p[2]});
            const double* r = pose.r;
            st.positions.insert(st.positions.end(), {float(w.x), float(w.y), float(w.z)});
            st.normals.insert(st.normals.end(), {float(r[0] * n[0] + r[1] * n[1] + r[2] * n[2]),
                                                 float(r[4] * n[0] + r[5] * n[1] + r[6] * n[2]),
                                                 float(r[8] * n[0] + r[9] * n[1] + r[10] * n[2])});
            float u = s->uvs[size_t(v) * 2], t = s->uvs[size_t(v) * 2 + 1];
            if (uv_box) u = (u - uv_box[0]) / (uv_box[2] - uv_box[0]), t = (t - uv_box[1]) / (uv_box[3] - uv_box[1]);
            st.uvs.insert(st.uvs.end(), {u, t});
        }
        for (int i = 0; i < s->triangle_count * 3; ++i) st.indices.push_back(base + unsigned(s->triangles[size_t(i)]));
    }
}

void stream_draw(RenderState& rs, MeshStream& st, unsigned texture, float alpha, const SubMesh* finish) {
    if (!st.indices.empty()) {
        mesh_material(rs, texture, alpha);
        mesh_finish(rs, finish);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glVertexPointer(3, GL_FLOAT, 0, st.positions.data());
        glNormalPointer(GL_FLOAT, 0, st.normals.data());
        glTexCoordPointer(2, GL_FLOAT, 0, st.uvs.data());
        glDrawElements(GL_TRIANGLES, GLsizei(st.indices.size()), GL_UNSIGNED_INT, st.indices.data());
        rs.stats.model_triangles += int(st.indices.size() / 3);
        ++rs.stats.models_drawn;
    }
    st.positions.clear(), st.normals.clear(), st.uvs.clear(), st.indices.clear();
}

// The part of the texture a plate model uses, to be stretched over the number: u0, v0,
// u1, v1; false when it has none.
bool plate_box(const Model* model, float box[4]) {
    box[0] = box[1] = 1e9f, box[2] = box[3] = -1e9f;
    for (const SubMesh* s = model ? model->first : nullptr; s; s = s->next)
        for (size_t i = 0; i + 1 < s->uvs.size(); i += 2) {
            box[0] = std::min(box[0], s->uvs[i]), box[2] = std::max(box[2], s->uvs[i]);
            box[1] = std::min(box[1], s->uvs[i + 1]), box[3] = std::max(box[3], s->uvs[i + 1]);
        }
    return box[2] > box[0] && box[3] > box[1];
}

double distance_to(const Camera& cam, const double* p) {
    const double d[3] = {p[0] - cam.position[0], p[1] - cam.position[1], p[2] - cam.position[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The sky's reflection on chrome parts when the configuration asks for reflections and
// the programs and the track's environment picture are there: the environment program
// turned from the eye's axes to the world's for this frame. Returns the picture, or 0
// (chrome then shines as metal).
unsigned reflections_begin(RenderState& rs, const WorldView& view) {
    const unsigned env = view.race->objects.lighting.sky[kSkyEnv];
    if (!rs.shaders || !rs.options.reflections || rs.options.fugly || !env) return 0;
    shader_use(rs, prog_env);
    ProgramSet& p = rs.programs;
    if (p.loc_envmat[prog_env] == -1) p.loc_envmat[prog_env] = glGetUniformLocation(p.program[prog_env], "envmat");
    // Eye to world is the view rotation's transpose: its rows are the matrix's columns.
    float m[9];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) m[c * 3 + r] = float(view.camera.rows[c][r]);
    glUniformMatrix3fv(p.loc_envmat[prog_env], 1, GL_FALSE, m);
    glBindTexture(GL_TEXTURE_2D, env);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return env;
}

}  // namespace

float bike_opacity(const Race& race, int slot, int local_slot, double fade_distance) {
    const RaceSlot& s = race.slots[slot];
    if (!s.bike || s.control != ControlMode::played_back || local_slot < 0 || local_slot == slot) return 1;
    const Bike* local = race.slots[local_slot].bike;
    if (!local) return 1;
    if (!(fade_distance > 0)) return 1;
    const double* a = bike_frame_position(s.bike);
    const double* b = bike_frame_position(local);
    const double d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    const double g = fade_distance / 2;
    return float(std::clamp((d - g) / g, 0.0, 1.0));
}

void bikes_draw(RenderState& rs, const WorldView& view, bool faded_pass) {
    const Race& race = *view.race;
    glEnable(GL_LIGHTING);
    if (faded_pass) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    const unsigned sky_env = reflections_begin(rs, view);
    shader_use(rs, prog_lit);
    mesh_pass_begin(rs);
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        const RaceSlot& rs_slot = race.slots[slot];
        const Bike* bike = rs_slot.bike;
        if (!bike) continue;
        const float alpha = bike_opacity(race, slot, view.local_slot, rs.options.ghost_fade_distance);
        if (alpha <= 0 || (alpha < 1) != faded_pass) continue;
        const double* fp = bike_frame_position(bike);
        const double d = distance_to(view.camera, fp);
        if (!camera_sees(view.camera, fp, 6)) continue;
        const bool far = d * rs.options.lod_scale + rs.options.lod_bias >= kVertexLitDistance;
        shader_use(rs, far ? prog_vertex_lit : prog_lit);
        SlotLooks& sl = slot_looks(rs, slot, rs_slot);
        const BikeLooks& L = sl.looks;
        const BikeModel& m = bike_model(bike);
        Pose pose[kBikeBodies];
        for (int b = 0; b < kBikeBodies; ++b) bike_body_pose(bike, b, pose[b].p, pose[b].r);
        auto lod = [&](int which) -> const Model* {
            const Model* model = L.models[which];
            return model ? model_choose_lod(model, float(d), float(rs.options.lod_scale), float(rs.options.lod_bias)) : nullptr;
        };
        // Bodies: frame 0, front wheel 1, rear wheel 2, upper fork 3, lower fork 4, swingarm 5, rider 6.
        const struct {
            int body, model, texture;
        } parts[] = {{0, drawn_frame, texture_bike},       {3, drawn_fork_upper, texture_bike},
                     {4, drawn_fork_lower, texture_bike},  {5, drawn_swingarm, texture_bike},
                     {1, drawn_front_wheel, texture_wheel}, {2, drawn_rear_wheel, texture_wheel}};
        MeshStream& st = rs.stream;
        // One draw for each finish among the parts of one texture (metal, paint, rubber);
        // a far bike's highlights are a pixel or two, and its parts take one draw in the
        // first part's finish.
        const SubMesh* finishes[8];
        for (int texture : {int(texture_bike), int(texture_wheel)}) {
            int n = 0;
            for (const auto& part : parts)
                for (const SubMesh* s = part.texture == texture && lod(part.model) ? lod(part.model)->first : nullptr; s; s = s->next) {
                    bool seen = false;
                    for (int k = 0; k < n && !seen; ++k) seen = mesh_same_finish(finishes[k], s);
                    if (!seen && n < 8) finishes[n++] = s;
                }
            if (far) n = std::min(n, 1);
            for (int k = 0; k < n; ++k) {
                // Chrome shows the sky; far off it is a pixel and takes the light as metal.
                const bool chrome = sky_env && !far && finishes[k]->shininess < 0;
                if (chrome) {
                    shader_use(rs, prog_env);
                    glColor4f(finishes[k]->specular[0], finishes[k]->specular[1], finishes[k]->specular[2], alpha);
                }
                for (const auto& part : parts)
                    if (part.texture == texture) stream_add(rs, st, lod(part.model), pose[part.body], far ? nullptr : finishes[k]);
                stream_draw(rs, st, chrome ? sky_env : L.textures[texture], alpha, finishes[k]);
                if (chrome) {
                    glColor4f(1, 1, 1, 1);
                    shader_use(rs, prog_lit);
                }
            }
        }
        const bool hidden = view.first_person && slot == view.viewed_slot && rs.options.hide_rider;
        // The number on the side plates, the front plate and the rider's back.
        const struct {
            int body, model;
        } plates[] = {{0, drawn_side_plates}, {3, drawn_front_plate}, {6, drawn_rider_plate}};
        // The plates are one finish: the first plate's.
        const SubMesh* plate_finish = nullptr;
        for (const auto& plate : plates) {
            float box[4];
            if (plate.body == 6 && hidden) continue;
            const Model* model = lod(plate.model);
            if (!plate_box(model, box)) continue;
            if (!plate_finish) plate_finish = model->first;
            stream_add(rs, st, model, pose[plate.body], nullptr, box);
        }
        if (plate_finish) stream_draw(rs, st, sl.plate, alpha, plate_finish);
        if (hidden) continue;
        push_pose(pose[6]);
        const bool own_view = view.first_person && slot == view.viewed_slot;
        model_draw(rs, own_view ? nullptr : lod(drawn_rider_head), L.textures[texture_head], alpha);
        // The limbs were found on the finest level; the coarser ones share its bones.
        const Model* body = own_view && L.models[drawn_rider_body_fp] ? L.models[drawn_rider_body_fp] : lod(drawn_rider_body);
        if (body) {
            float c[rider_bones * 3] = {}, t[rider_bones * 3] = {}, r[rider_bones * 9] = {};
            for (int b = 0; b < rider_bones; ++b) r[b * 9] = r[b * 9 + 4] = r[b * 9 + 8] = 1;
            // On the bike the hands hold the grips and the feet the pegs; a rider who has
            // come off keeps the limbs as they are.
            if (bike_crash_counter(bike) == 0) {
                const V rider_ref = ref(m, 6);
                const int holders[4] = {3, 3, 0, 0};
                for (int i = 0; i < 4; ++i) {
                    const Limb& l = sl.limbs[i];
                    if (!l.found) continue;
                    const V at_rest = l.end + rider_ref - ref(m, holders[i]);
                    const V world = pose[holders[i]].apply(at_rest);
                    bend_limb(l, pose[6].local(world), c, t, r);
                }
            }
            // A far rider is lit at its vertices, which the skinning program does not do.
            draw_skinned(rs, body, L.textures[texture_rider], alpha, c, t, r, !far);
        }
        glPopMatrix();
    }
    mesh_pass_end(rs);
    if (faded_pass) glDisable(GL_BLEND);
    shader_use(rs, prog_none);
    glDisable(GL_LIGHTING);
}

void bikes_prepare(RenderState& rs, const Race& race) {
    for (int slot = 0; slot < kRiderSlots; ++slot) {
        const RaceSlot& s = race.slots[slot];
        if (!s.bike) continue;
        const SlotLooks& sl = slot_looks(rs, slot, s);
        for (const Model* m : sl.looks.models)
            for (const Model* l = m; l; l = l->lod_next)
                for (SubMesh* sub = l->first; sub; sub = sub->next) mesh_for(rs, sub);
    }
    for (const Statue& st : race.objects.statues)
        for (const Model* l = st.model; l; l = l->lod_next)
            for (SubMesh* sub = l->first; sub; sub = sub->next) mesh_for(rs, sub);
}

void statues_draw(RenderState& rs, const WorldView& view) {
    const Race& race = *view.race;
    const TrackObjects& o = race.objects;
    // The starting gates among the statues fall forwards about their foot as the race
    // lowers them (1 upright, 0 down).
    std::vector<double>& fall = rs.statue_fall;
    fall.assign(o.statues.size(), 1.0);
    std::vector<double>& heading = rs.statue_heading;
    heading.assign(o.statues.size(), 0.0);
    for (int g = 0; g < race.gates.gate_count && g < kMaxStartingGates; ++g) {
        const int st = race.gates.gates[g].statue;
        if (st < 0 || size_t(st) >= o.statues.size()) continue;
        fall[size_t(st)] = std::clamp(race.timing.gate_angle[g], 0.0, 1.0);
        heading[size_t(st)] = race.gates.gates[g].angle;
    }
    glEnable(GL_LIGHTING);
    shader_use(rs, prog_lit);
    mesh_pass_begin(rs);
    for (size_t i = 0; i < o.statues.size(); ++i) {
        const Statue& s = o.statues[i];
        if (!s.model) continue;
        const double p[3] = {s.x, s.y, s.z};
        if (!camera_sees(view.camera, p, 8)) continue;
        const double d = distance_to(view.camera, p);
        double m[16] = {};
        // Row-major with columns right, up, forward: the GL wants the columns.
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c) m[c * 4 + row] = s.orientation[row * 3 + c];
        m[12] = s.x, m[13] = s.y, m[14] = s.z, m[15] = 1;
        glPushMatrix();
        glTranslated(s.x, s.y, s.z);
        if (fall[i] < 1) {
            // Forwards is where the riders go through the gate; the axis lies across it.
            const double fx = -std::sin(heading[i]), fz = -std::cos(heading[i]);
            const double tilt = (1 - fall[i]) * (M_PI / 2 - 0.1);
            glRotated(tilt * 180 / M_PI, fz, 0, -fx);
        }
        glTranslated(-s.x, -s.y, -s.z);
        glMultMatrixd(m);
        model_draw(rs, model_choose_lod(s.model, float(d), float(rs.options.lod_scale), float(rs.options.lod_bias)),
                   s.texture ? s.texture : rs.white_texture, 1);
        glPopMatrix();
    }
    mesh_pass_end(rs);
    shader_use(rs, prog_none);
    glDisable(GL_LIGHTING);
}

void slot_looks_free(RenderState& rs) {
    if (!rs.slot_looks) return;
    for (int i = 0; i < kRiderSlots; ++i)
        if (rs.slot_looks[i].plate) glDeleteTextures(1, &rs.slot_looks[i].plate);
    delete[] rs.slot_looks;
    rs.slot_looks = nullptr;
}

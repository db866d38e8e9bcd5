// ".km" models. The text is parsed from memory with the number syntax scanf uses
// (strtof/strtol); every count a header gives is checked against the bytes left before
// anything is allocated for it.
#include "resources/model.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base.h"
#include "platform/platform.h"
#include "resources/cache_show.h"
#include "resources/files.h"
#include "resources/images.h"

namespace {

// Threshold on the UV determinant below which a triangle's tangent is not solved from its UVs, and
// also the length given to the fallback tangent, so such triangles weigh almost nothing in the
// per-vertex sums.
constexpr float kTinyUV = 9.536743e-07f;       // 2^-20
// Compared with the squared length of the edge cross product, which is twice the triangle's area,
// so a triangle is dropped when that cross product is shorter than 2^-40.
constexpr double kTinyArea = 8.271806e-25;     // 2^-80

// Cursor over the terminated copy of the text; every number read moves `p` past what it consumed
// and leaves it in place on failure.
struct Reader {
    const char* p;
    const char* end;  // *end is a terminator
    // Bytes still unread; the header checks divide this to bound counts before allocating.
    size_t left() const { return size_t(end - p); }
    // A number that is not finite ("inf", "nan", 1e99 for a float) does not parse: it
    // would spread through the weights, normals and bounds of the whole mesh.
    bool f(float* out) {
        char* e;
        float v = std::strtof(p, &e);
        if (e == p || !std::isfinite(v)) return false;
        p = e;
        *out = v;
        return true;
    }
    // Integers beyond an int are bad values; an index among them drops its triangle
    // (-1) and a count refuses the mesh.
    bool i(long* out) {
        // Integers are range-checked against int32 here rather than by the caller; an out-of-range
        // value still counts as read and yields -1, which the count checks reject and
        // drop_degenerate treats as a bad index.
        const char* e;
        long long v = 0;
        const TextInt got = text_int(p, INT32_MIN, INT32_MAX, &v, &e);
        if (got == TextInt::none) return false;
        p = e;
        *out = got == TextInt::ok ? long(v) : -1;
        return true;
    }
    void skip_space() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
    }
};

// Deletes a singly linked list of sub-meshes, reading `next` before each delete.
void free_chain(SubMesh* s) {
    while (s) {
        SubMesh* n = s->next;
        delete s;
        s = n;
    }
}

// Puts one bone weight into the four slots: it replaces the smallest (the first of
// equals); true when that slot already held a weight.
bool add_weight(float* w, int* idx, float weight, int bone) {
    // Finds the smallest slot, taking the lowest index among equals because the comparison is
    // strict.
    int k = 0;
    for (int j = 1; j < 4; ++j)
        if (w[j] < w[k]) k = j;
    // Slots start at 0 and only positive weights arrive, so a nonzero slot means a fifth influence
    // has displaced a fourth. Example: slots {0.5, 0.4, 0.3, 0.2} plus 0.1 replaces slot 3 and
    // returns true.
    bool replaced = w[k] != 0;
    w[k] = weight;
    idx[k] = bone;
    return replaced;
}

// Reads V vertices and T triangles of one sub-mesh. False when a number is missing.
bool read_body(Reader& r, SubMesh* s, long V, long T, long bones, bool* influences) {
    // Skinned meshes get twice the position and normal storage; the second half is filled from the
    // first once all vertices are read.
    const size_t v3 = size_t(V) * 3;
    const size_t copies = bones > 0 ? 2 : 1;
    s->positions.assign(v3 * copies, 0.f);
    s->normals.assign(v3 * copies, 0.f);
    s->uvs.assign(size_t(V) * 2, 0.f);
    if (bones > 0) {
        s->bone_weights.assign(size_t(V) * 4, 0.f);
        s->bone_indices.assign(size_t(V) * 4, 0);
    }
    for (long v = 0; v < V; ++v) {
        float* pos = &s->positions[size_t(v) * 3];
        float* nrm = &s->normals[size_t(v) * 3];
        float* uv = &s->uvs[size_t(v) * 2];
        // Each vertex is 3 position, 3 normal and 2 UV numbers in that order; any missing one
        // fails the whole sub-mesh.
        if (!r.f(pos) || !r.f(pos + 1) || !r.f(pos + 2) || !r.f(nrm) || !r.f(nrm + 1) || !r.f(nrm + 2) ||
            !r.f(uv) || !r.f(uv + 1))
            return false;
        // Flips v so the file's texture origin matches the one the renderer expects.
        uv[1] = 1 - uv[1];
        if (bones <= 0) continue;
        float* w = &s->bone_weights[size_t(v) * 4];
        int* idx = &s->bone_indices[size_t(v) * 4];
        // One weight per bone follows each vertex; only positive ones compete for the four slots,
        // and any bone whose weight displaces another raises the influence warning.
        for (long b = 0; b < bones; ++b) {
            float x;
            if (!r.f(&x)) return false;
            if (x > 0 && add_weight(w, idx, x, int(b))) *influences = true;
        }
        float sum = w[0] + w[1] + w[2] + w[3];
        // Normalises the kept weights to sum 1, e.g. {0.6, 0.2, 0, 0} becomes {0.75, 0.25, 0, 0};
        // a vertex with no positive weight gets 0.25 in every slot.
        for (int k = 0; k < 4; ++k) w[k] = sum != 0 ? w[k] / sum : 0.25f;
    }
    s->triangles.assign(size_t(T) * 3, 0);
    for (size_t t = 0; t < size_t(T) * 3; ++t) {
        long x;
        if (!r.i(&x)) return false;
        // Indices are stored unchecked here; drop_degenerate later removes triangles whose indices
        // fall outside the vertices, including the -1 of an oversized integer.
        s->triangles[t] = int(x);
    }
    if (bones > 0) {
        // Seeds the second copy with the bind pose so both halves hold valid data before any
        // skinning runs.
        std::copy(s->positions.begin(), s->positions.begin() + long(v3), s->positions.begin() + long(v3));
        std::copy(s->normals.begin(), s->normals.begin() + long(v3), s->normals.begin() + long(v3));
    }
    return true;
}

// Drops triangles with an index outside the vertices or next to no area.
int drop_degenerate(SubMesh* s) {
    const float* P = s->positions.data();
    size_t out = 0;
    int dropped = 0;
    // Compacts the kept triangles in place: `out` never passes `t`, so unread entries are never
    // overwritten.
    for (size_t t = 0; t + 2 < s->triangles.size(); t += 3) {
        const int a = s->triangles[t], b = s->triangles[t + 1], c = s->triangles[t + 2];
        bool bad = a < 0 || b < 0 || c < 0 || a >= s->vertex_count || b >= s->vertex_count || c >= s->vertex_count;
        if (!bad) {
            double e1[3], e2[3];
            for (int k = 0; k < 3; ++k) {
                // Edge vectors in double so that tiny but valid triangles with large coordinates
                // are not lost to float rounding.
                e1[k] = double(P[b * 3 + k]) - P[a * 3 + k];
                e2[k] = double(P[c * 3 + k]) - P[a * 3 + k];
            }
            const double cx = e1[1] * e2[2] - e1[2] * e2[1];
            const double cy = e1[2] * e2[0] - e1[0] * e2[2];
            const double cz = e1[0] * e2[1] - e1[1] * e2[0];
            // Written as a negated comparison so a NaN cross product also counts as degenerate.
            bad = !(cx * cx + cy * cy + cz * cz >= kTinyArea);
        }
        if (bad) {
            ++dropped;
            continue;
        }
        s->triangles[out++] = a;
        s->triangles[out++] = b;
        s->triangles[out++] = c;
    }
    s->triangles.resize(out);
    s->triangle_count = int(out / 3);
    return dropped;
}

// Relies on drop_degenerate having run first, so every index it reads lies within the vertices; it
// accumulates one tangent per triangle into each of its corners and normalises the sums.
void compute_tangents(SubMesh* s) {
    const size_t V = size_t(s->vertex_count);
    std::vector<float> tan(V * 3, 0.f);
    const float* P = s->positions.data();
    const float* U = s->uvs.data();
    for (size_t t = 0; t < s->triangles.size(); t += 3) {
        const int i0 = s->triangles[t], i1 = s->triangles[t + 1], i2 = s->triangles[t + 2];
        float e1[3], e2[3], T[3];
        for (int k = 0; k < 3; ++k) {
            e1[k] = P[i1 * 3 + k] - P[i0 * 3 + k];
            e2[k] = P[i2 * 3 + k] - P[i0 * 3 + k];
        }
        const float du1 = U[i1 * 2] - U[i0 * 2], dv1 = U[i1 * 2 + 1] - U[i0 * 2 + 1];
        const float du2 = U[i2 * 2] - U[i0 * 2], dv2 = U[i2 * 2 + 1] - U[i0 * 2 + 1];
        const float det = du1 * dv2 - du2 * dv1;
        if (std::fabs(det) >= kTinyUV) {
            // Solve E1 = du1 T + dv1 B, E2 = du2 T + dv2 B for T; dividing by the signed
            // determinant keeps T pointing along increasing u whatever the winding.
            for (int k = 0; k < 3; ++k) T[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
        } else {
            // Fallback for UVs too close to collinear: takes the longer edge's direction, shrunk
            // to length kTinyUV so it only decides vertices with no better tangent.
            const float l1 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
            const float l2 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
            const float* e = l1 >= l2 ? e1 : e2;
            const float len = std::sqrt(l1 >= l2 ? l1 : l2);
            for (int k = 0; k < 3; ++k) T[k] = len > 0 ? e[k] / len * kTinyUV : 0.f;
        }
        for (int c : {i0, i1, i2})
            for (int k = 0; k < 3; ++k) tan[size_t(c) * 3 + k] += T[k];
    }
    for (size_t v = 0; v < V; ++v) {
        float* t = &tan[v * 3];
        const float len = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        // A zero or overflowed sum falls back to +x so every vertex has a unit tangent.
        if (len > 0 && std::isfinite(len)) {
            t[0] /= len;
            t[1] /= len;
            t[2] /= len;
        } else {
            t[0] = 1;
            t[1] = t[2] = 0;
        }
    }
    // Duplicates the tangents for skinned meshes so they line up with the doubled positions and
    // normals.
    if (s->bone_count > 0) tan.insert(tan.end(), tan.begin(), tan.end());
    s->tangents = std::move(tan);
}

// One sub-mesh of a version 1 or 2 file; null when its header or body does not parse.
SubMesh* read_submesh(Reader& r, long bones, bool* influences) {
    float sh, fifth, red, green, blue;
    long V, T;
    // Sub-mesh header: shininess, a fifth value used as specular alpha, the specular RGB, then the
    // vertex and triangle counts.
    if (!r.f(&sh) || !r.f(&fifth) || !r.f(&red) || !r.f(&green) || !r.f(&blue) || !r.i(&V) || !r.i(&T))
        return nullptr;
    // Each vertex takes at least 2 bytes per number and each triangle 6, so larger
    // counts cannot be in the file.
    const size_t per_vertex = 2 * (8 + size_t(bones > 0 ? bones : 0));
    // Example with 3 bones: 22 bytes per vertex, so with 1000 bytes left at most 45 vertices and
    // 166 triangles can be claimed.
    if (V < 0 || T < 0 || size_t(V) > r.left() / per_vertex || size_t(T) > r.left() / 6) return nullptr;
    SubMesh* s = new SubMesh;
    s->vertex_count = int(V);
    s->triangle_count = int(T);
    s->bone_count = bones > 0 ? int(bones) : 0;
    s->shininess = sh;
    s->specular[0] = red;
    s->specular[1] = green;
    s->specular[2] = blue;
    // Alpha is 1 unless shininess is negative, in which case the fifth header value is kept.
    s->specular[3] = sh >= 0 ? 1.f : fifth;
    if (!read_body(r, s, V, T, bones, influences)) {
        delete s;
        return nullptr;
    }
    return s;
}

}  // namespace

Model* model_decode(const char* text, size_t n, const char* name, ModelWarnings* warnings) {
    // strtof needs a terminator: work on a copy that has one.
    std::string buf(text, n);
    // `end` points at the copy's terminator, so the Reader's scans stop there.
    Reader r{buf.c_str(), buf.c_str() + buf.size()};
    ModelWarnings local;
    ModelWarnings& warn = warnings ? *warnings : local;
    int version = 0;
    r.skip_space();
    // Without a "KM" tag the text is version 0: one rigid sub-mesh whose header is just the two
    // counts.
    if (r.left() >= 2 && r.p[0] == 'K' && r.p[1] == 'M') {
        r.p += 2;
        long v;
        // Rejects an unknown version before anything is allocated.
        if (!r.i(&v) || (v != 1 && v != 2)) return nullptr;
        version = int(v);
    }
    Model* m = new Model;
    m->name = name ? name : "";
    m->version = version;
    SubMesh** tail = &m->first;
    if (version == 0) {
        long V, T;
        bool unused = false;
        // 16 bytes per vertex is the 2-bytes-per-number bound for the 8 numbers of a rigid vertex.
        if (!r.i(&V) || !r.i(&T) || V < 0 || T < 0 || size_t(V) > r.left() / 16 || size_t(T) > r.left() / 6) {
            delete m;
            return nullptr;
        }
        SubMesh* s = new SubMesh;
        s->vertex_count = int(V);
        s->triangle_count = int(T);
        if (!read_body(r, s, V, T, 0, &unused)) {
            delete s;
            delete m;
            return nullptr;
        }
        *tail = s;
    } else {
        long bones = 0;
        if (version == 2) {
            char word[1024];
            int used = 0;
            // The bone count is bounded by the bytes left, then one word after it is read and
            // skipped.
            if (!r.i(&bones) || bones < 0 || size_t(bones) > r.left() ||
                std::sscanf(r.p, " %1023s%n", word, &used) != 1) {
                delete m;
                return nullptr;
            }
            r.p += used;
        }
        // Sub-meshes are read until one fails to parse, so a truncated or unparsable tail ends the
        // list instead of failing the load.
        for (;;) {
            bool influences = false;
            SubMesh* s = read_submesh(r, bones, &influences);
            if (!s) break;
            if (influences) ++warn.too_many_influences;
            *tail = s;
            tail = &s->next;
        }
        // A versioned file needs at least one sub-mesh that parsed.
        if (!m->first) {
            delete m;
            return nullptr;
        }
    }
    // Degenerates are dropped before tangents and density because both index positions by
    // triangle.
    for (SubMesh* s = m->first; s; s = s->next) {
        warn.degenerate += drop_degenerate(s);
        compute_tangents(s);
        if (s->shininess == -1.f) m->special = true;
    }
    // Marks every sub-mesh once any one has shininess -1, so they all agree.
    for (SubMesh* s = m->first; s; s = s->next) s->special = m->special;
    model_compute_density(m);
    return m;
}

void model_free(Model* model) {
    // Frees the whole level-of-detail chain starting at `model`, sub-meshes included.
    while (model) {
        Model* next = model->lod_next;
        free_chain(model->first);
        delete model;
        model = next;
    }
}

void model_compute_density(Model* model) {
    float du_max = 0, dv_max = 0;
    for (SubMesh* s = model->first; s; s = s->next) {
        const float* P = s->positions.data();
        const float* U = s->uvs.data();
        for (size_t t = 0; t < s->triangles.size(); t += 3) {
            for (int e = 0; e < 3; ++e) {
                const int a = s->triangles[t + size_t(e)], b = s->triangles[t + size_t((e + 1) % 3)];
                const float dx = P[b * 3] - P[a * 3], dy = P[b * 3 + 1] - P[a * 3 + 1], dz = P[b * 3 + 2] - P[a * 3 + 2];
                const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
                // Negated so edges shorter than 1/16 and NaN lengths are both skipped. Example: an
                // edge of length 2 spanning 0.5 in u gives 0.25.
                if (!(len >= 0.0625f)) continue;
                const float du = std::fabs(U[b * 2] - U[a * 2]) / len;
                const float dv = std::fabs(U[b * 2 + 1] - U[a * 2 + 1]) / len;
                if (du > du_max) du_max = du;
                if (dv > dv_max) dv_max = dv;
            }
        }
    }
    // Densities are the maximum over all sub-meshes and are copied to each of them.
    model->u_density = du_max;
    model->v_density = dv_max;
    for (SubMesh* s = model->first; s; s = s->next) {
        s->u_density = du_max;
        s->v_density = dv_max;
    }
}

void model_texture_limit(const Model* model, float x, int* u_limit, int* v_limit) {
    auto limit = [x](float density) {
        // Caps at 8192 and covers zero, negative or NaN density. Example: x = 1024 and density
        // 0.25 gives 4096; density 0.1 gives 8192, since 1024/8192 = 0.125 exceeds 0.1.
        if (!(density > 0) || x * (1.f / 8192.f) > density) return 8192;
        return int(x / density);
    };
    *u_limit = limit(model->u_density);
    *v_limit = limit(model->v_density);
}

const Model* model_choose_lod(const Model* model, float d, float scale, float bias) {
    const Model* m = model;
    while (m->lod_next) {
        const float t = m->lod_next->lod_distance - bias;
        // Advances while the next level's biased distance is at most zero or within scale × d; a
        // NaN stops the walk. Example: levels at 4 and 16, bias 0, scale 1, d = 10 picks the level
        // at 4.
        if (!(t <= 0 || t <= scale * d)) break;
        m = m->lod_next;
    }
    return m;
}

void model_add_lod(Model* model, Model* lod, float distance) {
    lod->lod_distance = distance;
    Model* at = model;
    while (at->lod_next && at->lod_next->lod_distance <= distance) at = at->lod_next;
    lod->lod_next = at->lod_next;
    at->lod_next = lod;
}

// ---- POV-Ray export -------------------------------------------------------------------------

namespace {

// The format attribute lets the compiler check the arguments of every call.
void append(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, const char* fmt, ...) {
    char line[256];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    // A line longer than the buffer is cut to 255 characters; a formatting error appends nothing.
    if (n > 0) out.append(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
}

void pov_block(std::string& out, const SubMesh* s) {
    const int V = s->vertex_count, T = s->triangle_count;
    out += "mesh2 {\n";
    const std::vector<float>* lists[2] = {&s->positions, &s->normals};
    const char* titles[2] = {"\tvertex_vectors {\n", "\tnormal_vectors {\n"};
    for (int k = 0; k < 2; ++k) {
        out += titles[k];
        append(out, "\t\t%d\n", V);
        for (int v = 0; v < V; ++v) {
            // Only the first V entries are written, so a skinned mesh's second copy is not
            // exported.
            const float* p = lists[k]->data() + v * 3;
            // A comma follows every entry but the last, as POV-Ray's lists require.
            append(out, "\t\t<%f,%f,%f>%s\n", double(p[0]), double(p[1]), double(p[2]), v + 1 < V ? "," : "");
        }
        out += "\t}\n";
    }
    out += "\tuv_vectors {\n";
    append(out, "\t\t%d\n", V);
    for (int v = 0; v < V; ++v)
        append(out, "\t\t<%f,%f>%s\n", double(s->uvs[size_t(v) * 2]), double(s->uvs[size_t(v) * 2 + 1]),
               v + 1 < V ? "," : "");
    out += "\t}\n";
    out += "\tface_indices {\n";
    append(out, "\t\t%d\n", T);
    for (int t = 0; t < T; ++t)
        append(out, "\t\t<%d,%d,%d>%s\n", s->triangles[size_t(t) * 3], s->triangles[size_t(t) * 3 + 1],
               s->triangles[size_t(t) * 3 + 2], t + 1 < T ? "," : "");
    out += "\t}\n";
    out += "}\n";
}

}  // namespace

std::string model_pov_text(const Model* model) {
    std::string out;
    if (!model || !model->first) return out;
    // A single sub-mesh is written as a bare mesh2 block with no union around it.
    if (!model->first->next) {
        pov_block(out, model->first);
        return out;
    }
    out += "union {\n";
    for (const SubMesh* s = model->first; s; s = s->next) pov_block(out, s);
    out += "}\n";
    return out;
}

bool model_export_pov(const Model* model, DvFile* f) {
    std::string text = model_pov_text(model);
    // True only when every byte of the text was written.
    return file_write(text.data(), text.size(), f) == text.size();
}

// ---- Cache ---------------------------------------------------------------------------------

namespace {

Model* read_model(ModelCache& cache, const char* name) {
    uint8_t* data;
    size_t n;
    if (!image_read_file(cache.resources, name, &data, &n)) return nullptr;
    ModelWarnings warn;
    Model* m = model_decode(reinterpret_cast<const char*>(data), n, name, &warn);
    // The file bytes are freed once decoded, whether or not parsing succeeded.
    dv_free(data);
    if (!m) {
        plat_log("Can't parse model '%.900s'\n", name);
        return nullptr;
    }
    // One warning line per sub-mesh that had an over-full vertex.
    for (int i = 0; i < warn.too_many_influences; ++i)
        cache_show(cache, "Warning: vertex with more than 4 bone influences in '%.900s'", name);
    if (warn.degenerate) cache_show(cache, "%d degenerate triangles deleted in %.100s", warn.degenerate, name);
    return m;
}

}  // namespace

Model* model_load(ModelCache& cache, const char* name) {
    if (!name || !name[0]) return nullptr;
    for (Model* m : cache.models) {
        // Lookup ignores case, so names differing only in case share one model; the warning below
        // says when they differed.
        if (strcasecmp(m->name.c_str(), name)) continue;
        if (m->name != name) cache_show(cache, "Warning: case mismatch on '%.900s'", name);
        // Stamping the current generation keeps the model through the next model_free_old(cache,
        // false).
        m->generation = cache.generation;
        return m;
    }
    Model* m = read_model(cache, name);
    if (!m) return nullptr;
    m->generation = cache.generation;
    if (name[0] == '@') {
        // Example: "@bike.km" gives the stem "bike_lod", so "bike_lod3.km" is read as level 3 at
        // distance 2^3 = 8.
        std::string stem = name + 1;
        size_t dot = stem.rfind('.');
        if (dot != std::string::npos) stem.resize(dot);
        stem += "_lod";
        for (const char* const* it = file_names(cache.resources); it && *it; ++it) {
            const char* file = *it;
            if (std::strncmp(file, stem.c_str(), stem.size())) continue;
            const char* num = file + stem.size();
            char* after;
            const double level = std::strtod(num, &after);
            // Some text must follow the number (such as the extension), so a name ending straight
            // after it is skipped.
            if (after == num || !*after) continue;
            // 2^level must be a distance: "_lodnan" or "_lodinf" would sort before
            // every level and hide them all.
            if (!(level >= -126 && level <= 127)) {
                plat_log("Level of detail '%.900s' has no usable distance; not used\n", file);
                continue;
            }
            std::string lod_name = std::string("@") + file;
            // A trailing ".gz" is removed before the name is loaded.
            if (lod_name.size() > 3 && lod_name.compare(lod_name.size() - 3, 3, ".gz") == 0)
                lod_name.resize(lod_name.size() - 3);
            Model* lod = read_model(cache, lod_name.c_str());
            // Levels join only this model's chain, not cache.models, and are freed with it through
            // model_free.
            if (lod) model_add_lod(m, lod, float(std::pow(2.0, level)));
        }
    }
    // Only a model that loaded is cached, so a failed name is read again on each request.
    cache.models.push_back(m);
    return m;
}

void model_free_old(ModelCache& cache, bool all) {
    std::vector<Model*> keep;
    for (Model* m : cache.models) {
        // With `all` false, only models not stamped with the current generation are freed; the
        // survivors keep their order.
        if (!all && m->generation == cache.generation) {
            keep.push_back(m);
            continue;
        }
        if (cache.verbosity >= 1) plat_log("deleting model %.900s\n", m->name.c_str());
        model_free(m);
    }
    cache.models = std::move(keep);
}

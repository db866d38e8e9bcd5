// Mesh building for the stock models: a few primitives (tubes, boxes, ellipsoids,
// tori) with normals, texture coordinates and optional bone weights, written out as
// ".km" text. Numbers are printed with a fixed precision so the files are identical
// from run to run.
#include "datagen/models_mesh.h"

#include <cmath>
#include <cstdio>

namespace km {

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(V3 a) { return std::sqrt(dot(a, a)); }
V3 normalize(V3 a) {
    double l = length(a);
    return l > 0 ? a * (1 / l) : V3{1, 0, 0};
}

int Mesh::add_vertex(V3 p, V3 n, double u, double v) {
    Vertex vx;
    vx.p = p;
    vx.n = normalize(n);
    vx.u = u;
    vx.v = v;
    if (bone_count) vx.weights = weigh ? weigh(p) : std::vector<double>(size_t(bone_count), 0.0);
    vertices.push_back(vx);
    return int(vertices.size() - 1);
}

// Winding follows the vertex normals, so every primitive faces outwards whatever
// order its loops produce.
void Mesh::add_triangle(int a, int b, int c) {
    const V3 pa = vertices[size_t(a)].p, pb = vertices[size_t(b)].p, pc = vertices[size_t(c)].p;
    const V3 g = cross(pb - pa, pc - pa);
    if (dot(g, g) < 1e-14) return;
    const V3 n = vertices[size_t(a)].n + vertices[size_t(b)].n + vertices[size_t(c)].n;
    if (dot(g, n) < 0) std::swap(b, c);
    triangles.push_back({a, b, c});
}

namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Two unit vectors perpendicular to d (and to each other).
void basis(V3 d, V3& u, V3& v) {
    V3 ref = std::fabs(d.x) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0};
    u = normalize(cross(ref, d));
    v = cross(d, u);
}

struct Point {
    V3 p, n;
};

// A surface of rows x cols quads: `at(i, j)` gives the position and normal of grid
// point (i, j), 0 <= i <= rows, 0 <= j <= cols. Texture u runs along j and v along i
// across the region. The first column is repeated as the last, so a closed surface has
// a seam in its texture rather than a wrap back to the start.
template <class At>
void grid(Mesh& m, int rows, int cols, UvRect uv, At at) {
    const int base = int(m.vertices.size());
    for (int i = 0; i <= rows; ++i)
        for (int j = 0; j <= cols; ++j) {
            const auto [p, n] = at(i, j);
            m.add_vertex(p, n, lerp(uv.u0, uv.u1, double(j) / cols), lerp(uv.v0, uv.v1, double(i) / rows));
        }
    const int row = cols + 1;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const int p = base + i * row + j;
            // Near a pole one triangle of a quad may have no area; add_triangle skips it.
            m.add_triangle(p, p + 1, p + row + 1);
            m.add_triangle(p, p + row + 1, p + row);
        }
}

}  // namespace

void tube(Mesh& m, V3 a, V3 b, double ra, double rb, int segments, int rings, UvRect uv, bool caps) {
    const V3 d = normalize(b - a);
    V3 u, v;
    basis(d, u, v);
    grid(m, rings, segments, uv, [&](int i, int j) {
        const double t = double(i) / rings;
        const double th = 2 * M_PI * j / segments;
        const V3 radial = u * std::cos(th) + v * std::sin(th);
        return Point{a + (b - a) * t + radial * lerp(ra, rb, t), radial};
    });
    if (!caps) return;
    for (int end = 0; end < 2; ++end) {
        const V3 c = end ? b : a;
        const V3 n = end ? d : d * -1;
        const double r = end ? rb : ra;
        const int centre = m.add_vertex(c, n, (uv.u0 + uv.u1) / 2, (uv.v0 + uv.v1) / 2);
        const int first = int(m.vertices.size());
        for (int j = 0; j <= segments; ++j) {
            const double th = 2 * M_PI * j / segments;
            const V3 radial = u * std::cos(th) + v * std::sin(th);
            m.add_vertex(c + radial * r, n, (uv.u0 + uv.u1) / 2 + std::cos(th) * (uv.u1 - uv.u0) / 2,
                         (uv.v0 + uv.v1) / 2 + std::sin(th) * (uv.v1 - uv.v0) / 2);
        }
        for (int j = 0; j < segments; ++j) m.add_triangle(centre, first + j, first + j + 1);
    }
}

void box(Mesh& m, V3 centre, V3 half, double tilt_x, UvRect uv) {
    // tilt_x turns the box about the x axis (radians), as the swingarm and fork sit.
    const double c = std::cos(tilt_x), s = std::sin(tilt_x);
    auto rot = [&](V3 p) { return V3{p.x, p.y * c - p.z * s, p.y * s + p.z * c}; };
    const V3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double h[3] = {half.x, half.y, half.z};
    for (int f = 0; f < 3; ++f)
        for (int sign = -1; sign <= 1; sign += 2) {
            const V3 n = axes[f] * sign;
            const V3 a1 = axes[(f + 1) % 3] * h[(f + 1) % 3];
            const V3 a2 = axes[(f + 2) % 3] * h[(f + 2) % 3];
            const V3 fc = n * h[f];
            int q[4];
            const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (int k = 0; k < 4; ++k) {
                const V3 p = fc + a1 * corners[k][0] + a2 * corners[k][1];
                q[k] = m.add_vertex(centre + rot(p), rot(n), lerp(uv.u0, uv.u1, (corners[k][0] + 1) / 2),
                                    lerp(uv.v0, uv.v1, (corners[k][1] + 1) / 2));
            }
            m.add_triangle(q[0], q[1], q[2]);
            m.add_triangle(q[0], q[2], q[3]);
        }
}

void ellipsoid(Mesh& m, V3 centre, V3 radii, int rings, int segments, UvRect uv) {
    grid(m, rings, segments, uv, [&](int i, int j) {
        const double phi = M_PI * i / rings;
        const double th = 2 * M_PI * j / segments;
        const V3 dir{std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th)};
        const V3 p{dir.x * radii.x, dir.y * radii.y, dir.z * radii.z};
        return Point{centre + p, {dir.x / radii.x, dir.y / radii.y, dir.z / radii.z}};
    });
}

void torus_x(Mesh& m, V3 centre, double major, double minor, int segments, int sides, UvRect uv) {
    grid(m, segments, sides, uv, [&](int i, int j) {
        const double a = 2 * M_PI * i / segments;
        const double b = 2 * M_PI * j / sides;
        const V3 radial{0, std::cos(a), std::sin(a)};
        const V3 n = radial * std::cos(b) + V3{std::sin(b), 0, 0};
        return Point{centre + radial * major + n * minor, n};
    });
}

namespace {

void put(std::string& out, const char* fmt, double a) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, a);
    // "-0.0000" and "0.0000" are the same number; print one of them.
    if (buf[0] == '-') {
        bool zero = true;
        for (const char* c = buf + 1; *c; ++c)
            if (*c != '0' && *c != '.') zero = false;
        if (zero) {
            out += buf + 1;
            return;
        }
    }
    out += buf;
}

}  // namespace

std::string write_km(const std::vector<Mesh>& parts, int bone_count, const std::string& bone_names) {
    std::string out = bone_count ? "KM2\n" + std::to_string(bone_count) + " " + bone_names + "\n" : "KM1\n";
    for (const Mesh& m : parts) {
        put(out, "%.1f ", m.shininess);
        put(out, "%.3f ", m.fifth);
        put(out, "%.3f ", m.specular.x);
        put(out, "%.3f ", m.specular.y);
        put(out, "%.3f", m.specular.z);
        out += " " + std::to_string(m.vertices.size()) + " " + std::to_string(m.triangles.size()) + "\n";
        for (const Vertex& v : m.vertices) {
            const double vals[8] = {v.p.x, v.p.y, v.p.z, v.n.x, v.n.y, v.n.z, v.u, 1 - v.v};
            for (int k = 0; k < 8; ++k) {
                put(out, k < 6 ? "%.4f" : "%.5f", vals[k]);
                out += k < 7 ? " " : "";
            }
            for (double w : v.weights) {
                out += " ";
                put(out, "%.3f", w);
            }
            out += "\n";
        }
        for (const auto& t : m.triangles)
            out += std::to_string(t[0]) + " " + std::to_string(t[1]) + " " + std::to_string(t[2]) + "\n";
    }
    return out;
}

}  // namespace km

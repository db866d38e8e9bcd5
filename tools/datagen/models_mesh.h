// Mesh primitives for the stock models and the ".km" writer (models_mesh.cpp).
#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace km {

struct V3 {
    double x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b);
V3 operator-(V3 a, V3 b);
V3 operator*(V3 a, double s);
double dot(V3 a, V3 b);
V3 cross(V3 a, V3 b);
double length(V3 a);
V3 normalize(V3 a);

// A region of a texture, as fractions of its width and height from the top-left.
struct UvRect {
    double u0, v0, u1, v1;
};

struct Vertex {
    V3 p, n;
    double u = 0, v = 0;
    std::vector<double> weights;  // one per bone, skinned meshes only
};

// One sub-mesh. For skinned meshes `weigh` gives each new vertex its bone weights.
struct Mesh {
    double shininess = 16;
    double fifth = 0;
    V3 specular{0.3, 0.3, 0.3};
    int bone_count = 0;
    std::function<std::vector<double>(V3)> weigh;
    std::vector<Vertex> vertices;
    std::vector<std::array<int, 3>> triangles;

    int add_vertex(V3 p, V3 n, double u, double v);
    void add_triangle(int a, int b, int c);
};

// A tube from a to b (radii ra, rb) of `rings` bands, optionally closed at both ends.
void tube(Mesh& m, V3 a, V3 b, double ra, double rb, int segments, int rings, UvRect uv, bool caps);
// An axis-aligned box turned about the x axis by tilt_x radians.
void box(Mesh& m, V3 centre, V3 half, double tilt_x, UvRect uv);
void ellipsoid(Mesh& m, V3 centre, V3 radii, int rings, int segments, UvRect uv);
// A torus around the x axis (a wheel's tyre or rim).
void torus_x(Mesh& m, V3 centre, double major, double minor, int segments, int sides, UvRect uv);

// ".km" text: version 1 for rigid parts, version 2 with `bone_count` weights.
std::string write_km(const std::vector<Mesh>& parts, int bone_count = 0, const std::string& bone_names = "");

}  // namespace km

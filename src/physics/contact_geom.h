// Shape-against-triangle tests used by the wheel and part contacts: a wheel is a torus
// around its axle, a part is a list of spheres. Plain doubles, no rigid-body world.
#pragma once

struct Triangle {
    double a[3], b[3], c[3];
    double n[3];  // unit face normal
};

struct ShapeHit {
    double depth = 0;  // > 0 when penetrating
    double point[3] = {0, 0, 0};
    double normal[3] = {0, 1, 0};  // points out of the triangle towards the shape
};

// Fills n from the corners (counter-clockwise seen from the side n points to); returns
// false for a degenerate triangle.
bool triangle_finish(Triangle& t);

void closest_point_on_triangle(const Triangle& t, const double p[3], double out[3]);

// Torus of major radius `rim` around `axis` (unit) through `centre`, minor radius `tyre`.
// Keeps the deeper of `hit` and this triangle's penetration; returns true if it improved.
bool torus_triangle(const double centre[3], const double axis[3], double rim, double tyre,
                    const Triangle& t, ShapeHit& hit);

// Sphere against a triangle, keeping the deeper hit as above.
bool sphere_triangle(const double centre[3], double radius, const Triangle& t, ShapeHit& hit);

#include "physics/contact_geom.h"

#include <cmath>

namespace {

inline double dot(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline void sub(const double a[3], const double b[3], double o[3]) {
    o[0] = a[0] - b[0];
    o[1] = a[1] - b[1];
    o[2] = a[2] - b[2];
}

// The point of the wheel's centre circle nearest to q (any point if q is on the axle).
void circle_point_towards(const double c[3], const double axis[3], double rim,
                          const double dir_in[3], const double fallback[3], double out[3]) {
    double d[3] = {dir_in[0], dir_in[1], dir_in[2]};
    double along = dot(d, axis);
    for (int i = 0; i < 3; ++i) d[i] -= along * axis[i];
    double len2 = dot(d, d);
    if (len2 < 1e-18) {
        for (int i = 0; i < 3; ++i) d[i] = fallback[i];
        along = dot(d, axis);
        for (int i = 0; i < 3; ++i) d[i] -= along * axis[i];
        len2 = dot(d, d);
        if (len2 < 1e-18) {
            for (int i = 0; i < 3; ++i) out[i] = c[i];
            return;
        }
    }
    double k = rim / std::sqrt(len2);
    for (int i = 0; i < 3; ++i) out[i] = c[i] + d[i] * k;
}

// Penetration of a sphere at p with radius r into triangle t; returns depth and fills
// point and normal.
double point_depth(const double p[3], double r, const Triangle& t, double q[3],
                   double normal[3], bool* on_face = nullptr) {
    closest_point_on_triangle(t, p, q);
    double diff[3];
    sub(p, q, diff);
    double s = dot(diff, t.n);
    double dist2 = dot(diff, diff);
    if (on_face) *on_face = dist2 - s * s <= 1e-9;
    if (s <= 0) {
        // Below the face plane: push out along the face normal, but only over the face
        // itself; beside it the extended plane says nothing about the ground there.
        double off2 = dist2 - s * s;
        for (int i = 0; i < 3; ++i) normal[i] = t.n[i];
        if (off2 <= 1e-9) return r - s;
        return r - std::sqrt(dist2);
    }
    double dist = std::sqrt(dist2);
    if (dist < 1e-12) {
        for (int i = 0; i < 3; ++i) normal[i] = t.n[i];
    } else {
        for (int i = 0; i < 3; ++i) normal[i] = diff[i] / dist;
    }
    return r - dist;
}

// Keeps a hit of this depth, point and normal when it is deeper than the best so far.
bool keep_deeper(ShapeHit& hit, double depth, const double q[3], const double normal[3]) {
    if (!(depth > 0) || !(depth > hit.depth)) return false;
    hit.depth = depth;
    for (int i = 0; i < 3; ++i) {
        hit.point[i] = q[i];
        hit.normal[i] = normal[i];
    }
    return true;
}

}  // namespace

bool triangle_finish(Triangle& t) {
    double e1[3], e2[3];
    sub(t.b, t.a, e1);
    sub(t.c, t.a, e2);
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
    double len = std::sqrt(dot(n, n));
    if (!(len > 1e-12)) return false;
    for (int i = 0; i < 3; ++i) t.n[i] = n[i] / len;
    return true;
}

void closest_point_on_triangle(const Triangle& t, const double p[3], double out[3]) {
    double ab[3], ac[3], ap[3];
    sub(t.b, t.a, ab);
    sub(t.c, t.a, ac);
    sub(p, t.a, ap);
    double d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) {
        for (int i = 0; i < 3; ++i) out[i] = t.a[i];
        return;
    }
    double bp[3];
    sub(p, t.b, bp);
    double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) {
        for (int i = 0; i < 3; ++i) out[i] = t.b[i];
        return;
    }
    double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        double v = d1 / (d1 - d3);
        for (int i = 0; i < 3; ++i) out[i] = t.a[i] + v * ab[i];
        return;
    }
    double cp[3];
    sub(p, t.c, cp);
    double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) {
        for (int i = 0; i < 3; ++i) out[i] = t.c[i];
        return;
    }
    double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        double w = d2 / (d2 - d6);
        for (int i = 0; i < 3; ++i) out[i] = t.a[i] + w * ac[i];
        return;
    }
    double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        for (int i = 0; i < 3; ++i) out[i] = t.b[i] + w * (t.c[i] - t.b[i]);
        return;
    }
    double denom = 1 / (va + vb + vc);
    double v = vb * denom, w = vc * denom;
    for (int i = 0; i < 3; ++i) out[i] = t.a[i] + ab[i] * v + ac[i] * w;
}

bool torus_triangle(const double centre[3], const double axis[3], double rim, double tyre,
                    const Triangle& t, ShapeHit& hit) {
    // Start from the rim point deepest towards the face plane, then alternate between
    // the nearest triangle point and the nearest rim point: near edges and corners this
    // finds the closest pair, inside the face it is exact after the first pass.
    double down[3] = {-t.n[0], -t.n[1], -t.n[2]};
    double p[3], q[3], normal[3];
    circle_point_towards(centre, axis, rim, down, down, p);
    // The triangle lies in its plane, so the tyre cannot sink deeper into it than into
    // the plane: when that bound cannot beat the best hit so far, skip the triangle.
    double ap[3];
    sub(p, t.a, ap);
    double plane_depth = tyre - dot(ap, t.n);
    if (!(plane_depth > 0) || !(plane_depth > hit.depth)) return false;
    bool on_face = false;
    double depth = point_depth(p, tyre, t, q, normal, &on_face);
    for (int iter = 0; iter < 3 && !on_face; ++iter) {
        double towards[3];
        sub(q, centre, towards);
        double p2[3], q2[3], n2[3];
        circle_point_towards(centre, axis, rim, towards, down, p2);
        double d2 = point_depth(p2, tyre, t, q2, n2);
        if (!(d2 > depth + 1e-12)) break;
        depth = d2;
        for (int i = 0; i < 3; ++i) {
            p[i] = p2[i];
            q[i] = q2[i];
            normal[i] = n2[i];
        }
    }
    return keep_deeper(hit, depth, q, normal);
}

bool sphere_triangle(const double centre[3], double radius, const Triangle& t, ShapeHit& hit) {
    double ac[3];
    sub(centre, t.a, ac);
    double plane_depth = radius - dot(ac, t.n);
    if (!(plane_depth > 0) || !(plane_depth > hit.depth)) return false;
    double q[3], normal[3];
    double depth = point_depth(centre, radius, t, q, normal);
    return keep_deeper(hit, depth, q, normal);
}

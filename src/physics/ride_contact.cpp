// Wheels and parts against the terrain: each wheel is a torus tested against the
// terrain triangles under it and gets at most one contact; each part is a list of
// spheres, one contact per touching sphere.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "physics/bike.h"
#include "physics/contact_geom.h"
#include "physics/ride.h"
#include "physics/ride_internal.h"
#include "physics/tuning.h"
#include "resources/resources.h"
#include "track/track.h"

namespace {
// A contact normal pointing down is laid flat when its horizontal part squared is at
// least this, else replaced by straight up; a shorter one than kNormalMinLength is up.
constexpr double kFlatNormalMin2 = 1.0 / 1024;
constexpr double kNormalMinLength = 1e-12;
// A wheel whose axle is within this of vertical has no lowest rim point to start from.
constexpr double kAxleSideMin = 1e-6;
// Arcade physics: a wheel loses up to this share of its grip, fully at a lean of pi/4
// (4 / pi per radian).
constexpr double kArcadeGripLoss = 0.375;
constexpr double kArcadeGripLeanPerRad = 4;
// The tyre's soft contact: stiffness and damping grow with the cube of how far it is
// pressed in (a share of the tyre radius), from a soft touch to a hard bottoming.
constexpr double kTyreStiffnessTouch = 1000;
constexpr double kTyreStiffnessGrow = 24000;
constexpr double kTyreDampingTouch = 200;
constexpr double kTyreDampingGrow = 2300;
// Friction direction: the slide across the normal when it is at least this (squared,
// ft/s), else along the wheel's rolling direction; none when shorter than kFrictionDirMin2.
constexpr double kSlideDirMin2 = 1.0 / 1024;
constexpr double kFrictionDirMin2 = 1e-18;
// Rolling resistance is a force up to this speed (ft/s) and a drag above it.
constexpr double kRollResistSpeed = 1;
// Part spheres against the ground: a firm soft contact.
constexpr double kPartStiffness = 2500;
constexpr double kPartDamping = 250;
// The rider hitting the ground upside down faster than this (ft/s) crashes.
constexpr double kRiderGroundCrashSpeed = 5;

// Parts that touch the ground through spheres, with their shapes.
const int kPartBodies[5] = {body_frame, body_fork_upper, body_fork_lower, body_swingarm,
                            body_rider};
const int kPartShapes[5] = {shape_frame, shape_fork_upper, shape_fork_lower, shape_swingarm,
                            shape_rider};

// Used when a bike has no loaded shapes (no data folder): a rough outline in body
// coordinates of a dirt bike in the reference geometry and its rider. The engine cases
// clear the ground by about 13 inches, the bar ends stick out 16 inches each side.
const PartSphere kBuiltin[5][4] = {
    {{{0, -0.55, -0.3}, 0.35, 0.5}, {{0, 0.6, -0.9}, 0.35, 0.5}, {{0, 0.75, 1.5}, 0.3, 0.5},
     {{0, 0.95, 2.7}, 0.2, 0.5}},
    {{{-1.3, 0.75, 0.45}, 0.2, 0.5}, {{1.3, 0.75, 0.45}, 0.2, 0.5}, {{0, 0.2, -0.45}, 0.3, 0.5}},
    {{{-0.42, -0.6, -0.45}, 0.2, 0.5}, {{0.42, -0.6, -0.45}, 0.2, 0.5}},
    {{{0, 0, 0}, 0.25, 0.5}, {{0, 0.1, -0.6}, 0.2, 0.5}},
    {{{0, 1.25, -0.35}, 0.45, 0.6}, {{0, 0.2, 0}, 0.6, 0.6}, {{0, -0.8, 0.25}, 0.5, 0.6}},
};
const int kBuiltinCount[5] = {4, 3, 2, 2, 3};

// A block of terrain cells: columns i0..i1, rows j0..j1.
struct CellBlock {
    int i0, i1, j0, j1;
};

// Cells this far out are not ground anyone rides on; the bound keeps the indices in
// range of an int whatever a blown-up body's position holds.
constexpr double kCellIndexLimit = 1 << 24;

// The cells overlapping the rectangle [x0, x1] x [z0, z1]; false when it lies absurdly
// far out (or is NaN).
bool cells_under(const Terrain& t, double x0, double x1, double z0, double z1, CellBlock& b) {
    double sp = t.spacing;
    double fx0 = std::floor(x0 / sp), fx1 = std::floor(x1 / sp);
    double fz0 = std::floor(z0 / sp), fz1 = std::floor(z1 / sp);
    const double lim = kCellIndexLimit;
    if (!(fx0 > -lim && fz0 > -lim && fx1 < lim && fz1 < lim)) return false;
    b.i0 = int(fx0);
    b.i1 = int(fx1);
    b.j0 = int(fz0);
    b.j1 = int(fz1);
    return true;
}

// The vertex heights under a block of cells, read from the field once: the contact
// tests look at every corner several times (bounds, then triangles), and the rows of
// a large field lie far apart in memory. Vertex indices are clamped, so cells beyond
// the field continue its border as the height query does, and a bike that rides off
// the edge keeps its ground. A block too large for the local copy reads the field.
struct Patch {
    static constexpr int kMaxVertices = 256;
    const Terrain* t = nullptr;
    CellBlock cells{};
    int cols = 0;       // vertices per row held
    bool local = false;
    float top = 0;      // highest vertex of the block
    float h[kMaxVertices];

    float at(int i, int j) const {
        return local ? h[(j - cells.j0) * cols + (i - cells.i0)] : terrain_vertex(*t, i, j);
    }
    // Corner heights of cell (i, j): c[0] = (i, j), c[1] = (i+1, j), c[2] = (i, j+1),
    // c[3] = (i+1, j+1).
    void corners(int i, int j, float c[4]) const {
        c[0] = at(i, j);
        c[1] = at(i + 1, j);
        c[2] = at(i, j + 1);
        c[3] = at(i + 1, j + 1);
    }
};

// Reads the block of cells under the rectangle; false when it lies absurdly far out.
bool read_patch(const Terrain& t, double x0, double x1, double z0, double z1, Patch& p) {
    p.t = &t;
    if (!cells_under(t, x0, x1, z0, z1, p.cells)) return false;
    const CellBlock& b = p.cells;
    p.cols = b.i1 - b.i0 + 2;
    int rows = b.j1 - b.j0 + 2;
    p.local = p.cols > 0 && rows > 0 && int64_t(p.cols) * rows <= Patch::kMaxVertices;
    float top = -1e30f;
    if (p.local) {
        const float* heights = t.heights.data();
        float* out = p.h;
        for (int j = b.j0; j <= b.j1 + 1; ++j) {
            const float* row =
                heights + size_t(terrain_clamp_index(j, t.side)) * size_t(t.side);
            for (int i = b.i0; i <= b.i1 + 1; ++i) {
                float v = row[terrain_clamp_index(i, t.side)];
                *out++ = v;
                top = std::max(top, v);
            }
        }
    } else {
        for (int j = b.j0; j <= b.j1 + 1; ++j)
            for (int i = b.i0; i <= b.i1 + 1; ++i) top = std::max(top, terrain_vertex(t, i, j));
    }
    p.top = top;
    return true;
}

// The patch under a square of half-size `half` around (x, z).
bool read_patch(const Terrain& t, double x, double z, double half, Patch& p) {
    return read_patch(t, x - half, x + half, z - half, z + half, p);
}

// Highest vertex of the cells of block b (inside the patch).
float block_top(const Patch& p, const CellBlock& b) {
    float top = -1e30f;
    for (int j = b.j0; j <= b.j1 + 1; ++j)
        for (int i = b.i0; i <= b.i1 + 1; ++i) top = std::max(top, p.at(i, j));
    return top;
}

// The two triangles of cell (i, j), split as the terrain's height rule splits it.
void cell_triangles(const Patch& p, int i, int j, Triangle tri[2], bool ok[2]) {
    double sp = p.t->spacing;
    double x0 = i * sp, x1 = (i + 1) * sp, z0 = j * sp, z1 = (j + 1) * sp;
    float h[4];
    p.corners(i, j, h);
    double p00[3] = {x0, h[0], z0}, p10[3] = {x1, h[1], z0}, p01[3] = {x0, h[2], z1},
           p11[3] = {x1, h[3], z1};
    auto set = [](Triangle& tr, const double* a, const double* b, const double* c) {
        for (int k = 0; k < 3; ++k) {
            tr.a[k] = a[k];
            tr.b[k] = b[k];
            tr.c[k] = c[k];
        }
    };
    // Corners ordered so that the cross product points up (+y).
    if (((i + j) & 1) == 0) {
        set(tri[0], p00, p11, p10);
        set(tri[1], p00, p01, p11);
    } else {
        set(tri[0], p00, p01, p10);
        set(tri[1], p10, p01, p11);
    }
    for (int k = 0; k < 2; ++k) {
        ok[k] = triangle_finish(tri[k]);
        if (ok[k] && tri[k].n[1] < 0) {
            for (double& v : tri[k].n) v = -v;
        }
    }
}

// Deepest hit of a sphere against the terrain of a patch that holds the cells under it;
// with `first`, the first hit found (for callers that only ask whether it touches).
bool sphere_terrain(const Patch& p, const double c[3], double radius, ShapeHit& hit,
                    bool first = false) {
    CellBlock b;
    if (!cells_under(*p.t, c[0] - radius, c[0] + radius, c[2] - radius, c[2] + radius, b))
        return false;
    if (!(c[1] - radius <= block_top(p, b))) return false;
    bool any = false;
    for (int j = b.j0; j <= b.j1; ++j)
        for (int i = b.i0; i <= b.i1; ++i) {
            Triangle tri[2];
            bool ok[2];
            cell_triangles(p, i, j, tri, ok);
            for (int k = 0; k < 2; ++k)
                if (ok[k] && sphere_triangle(c, radius, tri[k], hit)) {
                    if (first) return true;
                    any = true;
                }
        }
    return any;
}

// The same for a sphere on its own.
bool sphere_terrain(const Terrain& t, const double c[3], double radius, ShapeHit& hit,
                    bool first = false) {
    Patch p;
    if (!read_patch(t, c[0], c[2], radius, p) || !(c[1] - radius <= p.top)) return false;
    return sphere_terrain(p, c, radius, hit, first);
}

void upward_normal(double n[3]) {
    if (n[1] < 0) {
        if (n[0] * n[0] + n[2] * n[2] >= kFlatNormalMin2) {
            n[1] = 0;
        } else {
            n[0] = 0;
            n[1] = 1;
            n[2] = 0;
        }
    }
    double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(len > kNormalMinLength)) {
        n[0] = 0;
        n[1] = 1;
        n[2] = 0;
        return;
    }
    for (int k = 0; k < 3; ++k) n[k] /= len;
}

}  // namespace

int ride_part_spheres(const Bike& bike, int shape_index, WorldSphere* out, int max) {
    const int bodies[bike_shape_count] = {body_frame,       body_fork_upper,  body_fork_lower, body_swingarm,
                                          body_front_wheel, body_rear_wheel, body_rider};
    const Shape* shape = bike.shapes[shape_index];
    int builtin = -1;
    for (int p = 0; p < 5; ++p)
        if (kPartShapes[p] == shape_index) builtin = p;
    if (!shape && builtin < 0) return 0;
    const dReal* pos = dBodyGetPosition(bike.body[bodies[shape_index]]);
    const dReal* R = dBodyGetRotation(bike.body[bodies[shape_index]]);
    const int count = std::min(max, shape ? int(shape->spheres.size()) : kBuiltinCount[builtin]);
    for (int s = 0; s < count; ++s) {
        double local[3];
        WorldSphere& w = out[s];
        if (shape) {
            const ShapeSphere& ss = shape->spheres[size_t(s)];
            for (int k = 0; k < 3; ++k) local[k] = ss.centre[k];
            w.r = ss.radius;
            w.mu = ss.friction;
            w.k = ss.stiffness;
            w.b = ss.damping;
        } else {
            const PartSphere& ps = kBuiltin[builtin][s];
            for (int k = 0; k < 3; ++k) local[k] = ps.centre[k];
            w.r = ps.radius;
            w.mu = ps.friction;
            w.k = kPartStiffness;
            w.b = kPartDamping;
        }
        for (int k = 0; k < 3; ++k)
            w.c[k] = pos[k] + R[k * 4 + 0] * local[0] + R[k * 4 + 1] * local[1] + R[k * 4 + 2] * local[2];
    }
    return count;
}

void ride_soft_contact(const RideContext& ctx, dBodyID b1, dBodyID b2, const double pos[3], const double normal[3],
                       double depth, double mu, double erp, double cfm) {
    dContact con{};
    con.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1;
    con.surface.mu = mu > 0 ? mu : 0;
    con.surface.soft_erp = erp;
    con.surface.soft_cfm = cfm;
    for (int k = 0; k < 3; ++k) {
        con.geom.pos[k] = pos[k];
        con.geom.normal[k] = normal[k];
    }
    con.geom.depth = depth;
    dJointAttach(dJointCreateContact(ctx.world, ctx.group, &con), b1, b2);
}

void ride_soft_params(double k, double b, double& erp, double& cfm) {
    double hk = kDt * k;
    erp = hk / (hk + b);
    cfm = 1 / (hk + b);
}

double ride_terrain_height(const Terrain& t, double x, double z) {
    return terrain_height(t, float(x), float(z));
}

bool ride_sphere_touches_terrain(const Terrain& t, const double c[3], double radius) {
    ShapeHit hit;
    return sphere_terrain(t, c, radius, hit, true);
}

int ride_contacts(Bike& bike, const RideContext& ctx) {
    const BikeModel& m = bike.model;
    const Terrain& t = *ctx.terrain;
    int made = 0;
    for (auto& w : bike.wheel) w.depth = 0;
    if (bike.active <= kActiveMin || t.side < 2) return 0;
    // A non-finite body must never reach the world step (the library aborts on it).
    if (!ride_bodies_sound(bike)) ride_mend(bike, ctx);

    const double lean = ride_lean_angle(bike);
    for (int wi = 0; wi < 2; ++wi) {
        auto& wc = bike.wheel[wi];
        const WheelBlock& wb = wi == 0 ? m.front_wheel : m.rear_wheel;
        dBodyID body = bike.body[wi == 0 ? body_front_wheel : body_rear_wheel];
        const dReal* c = dBodyGetPosition(body);
        const dReal* R = dBodyGetRotation(body);
        double axis[3] = {R[0], R[4], R[8]};
        double rim = wb.rim_radius, tyre = wb.tyre_radius;
        double centre[3] = {c[0], c[1], c[2]};
        // Lowest the tyre can reach is the centre minus the rolling radius (wheel
        // upright) - a sound bound for any tilt.
        Patch patch;
        if (!read_patch(t, centre[0], centre[2], rim + tyre, patch) ||
            !(centre[1] - rim - tyre <= patch.top))
            continue;
        CellBlock b = patch.cells;
        // Every rim point lies on the sphere of radius `rim` around the centre, so rim
        // points low enough to reach the highest ground here lie within a smaller
        // horizontal disc; only the cells under that disc (widened by the tyre) count.
        double low = patch.top + tyre - centre[1];
        if (low < 0) {
            double reach = std::sqrt(std::max(0.0, rim * rim - low * low)) + tyre;
            if (!cells_under(t, centre[0] - reach, centre[0] + reach, centre[2] - reach,
                             centre[2] + reach, b) ||
                !(centre[1] - rim - tyre <= block_top(patch, b)))
                continue;
        }
        ShapeHit hit;
        bool any = false;
        auto test_cell = [&](int i, int j) {
            Triangle tri[2];
            bool ok[2];
            cell_triangles(patch, i, j, tri, ok);
            for (int k = 0; k < 2; ++k)
                if (ok[k] && torus_triangle(centre, axis, rim, tyre, tri[k], hit)) any = true;
        };
        // Start with the cell under the rim's lowest point: on even ground it holds the
        // deepest hit, and its depth lets the plane bound skip most other triangles.
        int first_i = -1, first_j = -1;
        double side = std::sqrt(std::max(0.0, 1 - axis[1] * axis[1]));
        if (side > kAxleSideMin) {
            // Lowest rim point: the downward direction with its axle part removed.
            double lx = axis[1] * axis[0] / side, lz = axis[1] * axis[2] / side;
            double px = centre[0] + rim * lx, pz = centre[2] + rim * lz;
            first_i = int(std::floor(px / t.spacing));
            first_j = int(std::floor(pz / t.spacing));
            if (first_i >= b.i0 && first_i <= b.i1 && first_j >= b.j0 && first_j <= b.j1)
                test_cell(first_i, first_j);
        }
        const double sp = t.spacing;
        for (int j = b.j0; j <= b.j1; ++j)
            for (int i = b.i0; i <= b.i1; ++i) {
                if (i == first_i && j == first_j) continue;
                // The same disc bound per cell, with this cell's own highest corner. To
                // beat the best hit so far, a rim point must come within the tyre radius
                // less that depth of the ground, or lie under it: the bound tightens as
                // hits are found.
                float h[4];
                patch.corners(i, j, h);
                double cell_top = std::max({h[0], h[1], h[2], h[3]});
                double cell_low = cell_top + std::max(tyre - hit.depth, 0.0) - centre[1];
                if (cell_low < -rim) continue;
                double cell_reach = cell_low < 0
                                        ? std::sqrt(rim * rim - cell_low * cell_low) + tyre
                                        : rim + tyre;
                double dx = std::max({i * sp - centre[0], 0.0, centre[0] - (i + 1) * sp});
                double dz = std::max({j * sp - centre[2], 0.0, centre[2] - (j + 1) * sp});
                if (dx * dx + dz * dz > cell_reach * cell_reach) continue;
                test_cell(i, j);
            }
        if (!any) continue;

        upward_normal(hit.normal);
        double depth = hit.depth;
        dVector3 v;
        dBodyGetPointVel(body, hit.point[0], hit.point[1], hit.point[2], v);
        for (int k = 0; k < 3; ++k) {
            wc.point[k] = hit.point[k];
            wc.normal[k] = hit.normal[k];
            wc.velocity[k] = v[k];
        }
        wc.depth = depth;
        const SurfaceTile& tile =
            t.tiles[size_t(terrain_tile_at(t, float(hit.point[0]), float(hit.point[2])))];
        double slide = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        double mu = surface_friction(tile, float(slide));
        if (bike.assists.arcade)
            mu *= 1 - kArcadeGripLoss * std::clamp(kArcadeGripLeanPerRad * std::fabs(lean) / kPi, 0.0, 1.0);
        if (!(mu >= 0)) mu = 0;
        bike.ride.wheel_friction[wi] = mu;

        double f = std::min(depth / tyre, 1.0);
        double f3 = f * f * f;
        double erp, cfm;
        ride_soft_params(kTyreStiffnessTouch + kTyreStiffnessGrow * f3, kTyreDampingTouch + kTyreDampingGrow * f3, erp, cfm);

        dContact con{};
        con.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1;
        con.surface.mu = mu;
        con.surface.soft_erp = erp;
        con.surface.soft_cfm = cfm;
        const double* n = wc.normal;
        double fd[3] = {n[1] * v[2] - n[2] * v[1], n[2] * v[0] - n[0] * v[2],
                        n[0] * v[1] - n[1] * v[0]};
        double fl = fd[0] * fd[0] + fd[1] * fd[1] + fd[2] * fd[2];
        if (fl < kSlideDirMin2) {
            fd[0] = n[1] * axis[2] - n[2] * axis[1];
            fd[1] = n[2] * axis[0] - n[0] * axis[2];
            fd[2] = n[0] * axis[1] - n[1] * axis[0];
            fl = fd[0] * fd[0] + fd[1] * fd[1] + fd[2] * fd[2];
        }
        if (fl > kFrictionDirMin2) {
            double inv = 1 / std::sqrt(fl);
            con.surface.mode |= dContactFDir1;
            for (int k = 0; k < 3; ++k) con.fdir1[k] = fd[k] * inv;
        }
        for (int k = 0; k < 3; ++k) {
            con.geom.pos[k] = wc.point[k];
            con.geom.normal[k] = n[k];
        }
        con.geom.depth = depth;
        dJointID j = dJointCreateContact(ctx.world, ctx.group, &con);
        dJointAttach(j, body, nullptr);
        wc.feedback = dJointFeedback{};
        dJointSetFeedback(j, &wc.feedback);
        ++made;

        // Rolling resistance grows with how hard the tyre is pressed into the ground.
        const dReal* lv = dBodyGetLinearVel(body);
        double vn = lv[0] * n[0] + lv[1] * n[1] + lv[2] * n[2];
        double vw[3] = {lv[0] - vn * n[0], lv[1] - vn * n[1], lv[2] - vn * n[2]};
        double s = std::sqrt(vw[0] * vw[0] + vw[1] * vw[1] + vw[2] * vw[2]);
        RollResist rr = surface_roll_resist(tile, float(s));
        double mag = rr.a + (rr.b - rr.a) * f;
        double scale = s > kRollResistSpeed ? mag / s : mag;
        dBodyAddForce(body, -vw[0] * scale, -vw[1] * scale, -vw[2] * scale);
    }

    // Parts: frame, upper fork, lower fork, swingarm, rider.
    double erp, cfm;
    ride_soft_params(kPartStiffness, kPartDamping, erp, cfm);
    for (int p = 0; p < 5; ++p) {
        int bi = kPartBodies[p];
        dBodyID body = bike.body[bi];
        const dReal* pos = dBodyGetPosition(body);
        const dReal* R = dBodyGetRotation(body);
        const Shape* shape = bike.shapes[kPartShapes[p]];
        int count = shape ? int(shape->spheres.size()) : kBuiltinCount[p];
        auto sphere_at = [&](int s, double c[3], double& radius, double& mu) {
            double local[3];
            if (shape) {
                const ShapeSphere& ss = shape->spheres[size_t(s)];
                for (int k = 0; k < 3; ++k) local[k] = ss.centre[k];
                radius = ss.radius;
                mu = ss.friction;
            } else {
                const PartSphere& ps = kBuiltin[p][s];
                for (int k = 0; k < 3; ++k) local[k] = ps.centre[k];
                radius = ps.radius;
                mu = ps.friction;
            }
            for (int k = 0; k < 3; ++k)
                c[k] = pos[k] + R[k * 4 + 0] * local[0] + R[k * 4 + 1] * local[1] +
                       R[k * 4 + 2] * local[2];
        };
        // The whole part first: most of the time every sphere of it is well clear of
        // the highest ground under all of them, and one look at that ground will do.
        double x0 = 1e300, x1 = -1e300, z0 = 1e300, z1 = -1e300, lowest = 1e300;
        for (int s = 0; s < count; ++s) {
            double c[3], radius, mu;
            sphere_at(s, c, radius, mu);
            x0 = std::min(x0, c[0] - radius);
            x1 = std::max(x1, c[0] + radius);
            z0 = std::min(z0, c[2] - radius);
            z1 = std::max(z1, c[2] + radius);
            lowest = std::min(lowest, c[1] - radius);
        }
        // (A part whose spheres span an absurd area is tested sphere by sphere.)
        Patch patch;
        bool whole = count > 0 && read_patch(t, x0, x1, z0, z1, patch);
        if (whole && !(lowest <= patch.top)) continue;
        for (int s = 0; s < count; ++s) {
            double c[3], radius, mu;
            sphere_at(s, c, radius, mu);
            ShapeHit hit;
            if (!(whole ? sphere_terrain(patch, c, radius, hit) : sphere_terrain(t, c, radius, hit)))
                continue;
            // The sphere's own normal: pointing a wheel's contact upwards is for wheels.
            ride_soft_contact(ctx, body, nullptr, hit.point, hit.normal, hit.depth, mu, erp, cfm);
            ++made;
            if (bi != body_frame) bike.lap_spoiled = true;
            if (bi == body_rider && bike.crash_counter == 0 && bike.collision_timer >= 0) {
                const dReal* v = dBodyGetLinearVel(body);
                if (R[5] < 0 && v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > kRiderGroundCrashSpeed * kRiderGroundCrashSpeed)
                    bike.ride.rider_ground_crash = true;
            }
        }
    }
    return made;
}

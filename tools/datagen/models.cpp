// The stock bike and rider: collision shapes (".shp"), drawable models (".km") and the
// textures they name, all built from the default bikes' reference geometry. Every part
// is written in its own body's coordinates (world reference pose minus the body's
// position); the rider's head and body models share the rider body's coordinates.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>

#include "datagen/datagen.h"
#include "datagen/models_mesh.h"
#include "base/base.h"
#include "resources/resources.h"

using km::Mesh;
using km::UvRect;
using km::V3;

namespace {

// Reference pose shared by every catalogue bike (feet).
constexpr V3 kFrontAxle{0, 1.09, 1.11};
constexpr V3 kRearAxle{0, 1.04, 6};
constexpr double kFrontRim = 0.833333, kRearRim = 0.75, kTyre = 0.333333;
constexpr V3 kFramePos{0, 1.98, 3.6};
constexpr V3 kSteeringHead{0, 2.9, 2.16};
constexpr V3 kForkLower{0, 1.77, 1.59};
constexpr V3 kSwingarmPos{0, 1.34, 4.99};
constexpr V3 kPivot{0, 1.6, 4.08};
constexpr double kForkSpacing = 0.833333;
constexpr V3 kRider{0, 4.5, 4.12};

// Rider pose in the rider body's coordinates: standing on the pegs, hands on the grips.
constexpr V3 kHead{0, 1.35, -0.65};
constexpr V3 kNeck{0, 0.95, -0.5};
constexpr V3 kShoulder{0.55, 0.6, -0.45};
constexpr V3 kElbow{0.85, -0.2, -1.05};
constexpr V3 kHand{0.95, -1.2, -1.82};
constexpr V3 kHip{0.35, -0.6, 0.3};
constexpr V3 kKnee{0.5, -1.8, -0.35};
constexpr V3 kFoot{0.5, -3.0, -0.2};

V3 mirror(V3 p) { return {-p.x, p.y, p.z}; }
V3 rel(V3 world, V3 body) { return world - body; }

// ---- Collision shapes -----------------------------------------------------------------------

struct Sphere {
    V3 c;
    double r, friction, stiffness, damping;
};

std::string shape_text(const std::vector<Sphere>& spheres) {
    std::string out = std::to_string(spheres.size()) + "\n";
    char line[160];
    for (const Sphere& s : spheres) {
        std::snprintf(line, sizeof line, "%.4f %.4f %.4f %.4f %.2f %.0f %.0f\n", s.c.x, s.c.y, s.c.z, s.r, s.friction,
                      s.stiffness, s.damping);
        out += line;
    }
    // Signed zeros would print differently from plain ones on some C libraries.
    for (size_t i = 0; (i = out.find("-0.0000 ", i)) != std::string::npos;) out.erase(i, 1);
    return out;
}

// Plastic and frame parts: firm but not as stiff as a tyre.
constexpr double kMu = 0.5, kK = 20000, kB = 2000;

std::vector<Sphere> frame_spheres() {
    auto s = [](V3 world, double r) { return Sphere{rel(world, kFramePos), r, kMu, kK, kB}; };
    return {
        s(kSteeringHead, 0.3),          // head tube
        s({0, 2.75, 2.85}, 0.45),       // tank
        s({0, 1.55, 3.15}, 0.55),       // engine
        s({0, 2.95, 3.75}, 0.3),        // seat front
        s({0, 3.0, 4.45}, 0.3),         // seat middle
        s({0, 3.05, 5.15}, 0.3),        // seat back
        s({0, 3.0, 5.85}, 0.25),        // rear fender
        s({0.38, 2.45, 4.6}, 0.2),      // side plates
        s({-0.38, 2.45, 4.6}, 0.2),
    };
}

V3 fork_axis() { return km::normalize(kSteeringHead - kForkLower); }

std::vector<Sphere> fork_upper_spheres() {
    const V3 down = fork_axis() * -0.5;
    const double x = kForkSpacing / 2;
    const V3 grip = kHand + kRider;
    auto s = [](V3 c, double r) { return Sphere{c, r, kMu, kK, kB}; };
    return {
        s({0, 0, 0}, 0.25),
        s(V3{x, 0, 0} + down, 0.12),
        s(V3{-x, 0, 0} + down, 0.12),
        s(rel(grip, kSteeringHead), 0.12),
        s(rel(mirror(grip), kSteeringHead), 0.12),
    };
}

std::vector<Sphere> fork_lower_spheres() {
    const double x = kForkSpacing / 2;
    const V3 axle = rel(kFrontAxle, kForkLower);
    std::vector<Sphere> out;
    for (double side : {x, -x})
        for (double t : {0.0, 0.5, 1.0}) out.push_back({V3{side, 0, 0} + axle * t, 0.12, kMu, kK, kB});
    return out;
}

std::vector<Sphere> swingarm_spheres() {
    const V3 a = rel(kPivot, kSwingarmPos), b = rel(kRearAxle, kSwingarmPos);
    std::vector<Sphere> out;
    for (double side : {0.22, -0.22})
        for (double t : {0.0, 0.5, 1.0}) out.push_back({V3{side, 0, 0} + a + (b - a) * t, 0.15, kMu, kK, kB});
    return out;
}

// The hub and eight tyre spheres around the rim (every 45 degrees).
std::vector<Sphere> wheel_spheres(double rim) {
    constexpr double c45 = 0.70710678;
    const double dirs[8][2] = {{1, 0}, {c45, c45}, {0, 1}, {-c45, c45}, {-1, 0}, {-c45, -c45}, {0, -1}, {c45, -c45}};
    std::vector<Sphere> out{{{0, 0, 0}, 0.5, 1.0, 25000, 2500}};
    for (const auto& d : dirs) out.push_back({{0, rim * d[0], rim * d[1]}, kTyre, 1.0, 25000, 2500});
    return out;
}

std::vector<Sphere> rider_spheres() {
    auto s = [](V3 c, double r) { return Sphere{c, r, 0.6, 10000, 1000}; };
    return {
        s(kHead, 0.45),
        s({0, 0.25, -0.1}, 0.55),  // chest
        s({0, -0.45, 0.2}, 0.5),   // hips
        s(kShoulder, 0.25),
        s(mirror(kShoulder), 0.25),
        s(kKnee, 0.25),
        s(mirror(kKnee), 0.25),
    };
}

// ---- Textures ----------------------------------------------------------------------------------
// Each texture is split into quadrants that the models map their parts onto:
// top-left the main colour, top-right black, bottom-left white, bottom-right metal.

constexpr UvRect kMain{0.02, 0.02, 0.48, 0.48};
constexpr UvRect kBlack{0.52, 0.02, 0.98, 0.48};
constexpr UvRect kWhite{0.02, 0.52, 0.48, 0.98};
constexpr UvRect kMetal{0.52, 0.52, 0.98, 0.98};

struct Rgb {
    int r, g, b;
};

Bytes texture_png(int size, Rgb main, Rgb accent, uint32_t seed, bool tread) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(size_t(size) * size_t(size) * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool right = x >= size / 2, bottom = y >= size / 2;
            Rgb c;
            if (!right && !bottom) {
                // Main colour with a diagonal accent stripe.
                const int d = (x + y) % (size / 4);
                c = d < size / 16 ? accent : main;
            } else if (right && !bottom) {
                c = {28, 28, 30};
                if (tread && ((x / 6 + y / 6) % 2 == 0)) c = {45, 45, 48};  // knobbies
            } else if (!right) {
                c = {235, 235, 232};
                if (y > size * 7 / 8) c = accent;
            } else {
                const int shade = 150 + (y - size / 2) * 60 / (size / 2);
                c = {shade, shade, shade + 5};
            }
            const int noise = int(rng() % 9) - 4;
            uint8_t* p = &px[(size_t(y) * size_t(size) + size_t(x)) * 3];
            p[0] = uint8_t(std::clamp(c.r + noise, 0, 255));
            p[1] = uint8_t(std::clamp(c.g + noise, 0, 255));
            p[2] = uint8_t(std::clamp(c.b + noise, 0, 255));
        }
    uint8_t* data = nullptr;
    size_t n = 0;
    if (!png_encode_rgb(px.data(), size, size, false, &data, &n)) return {};
    Bytes out(data, data + n);
    dv_free(data);
    return out;
}

// ---- Bike parts -------------------------------------------------------------------------------

// An empty sub-mesh with the shine of its material.
Mesh finish(double shininess, double specular) {
    Mesh m;
    m.shininess = shininess;
    m.specular = {specular, specular, specular};
    return m;
}

Mesh painted() { return finish(24, 0.5); }
Mesh metal() { return finish(64, 0.9); }
Mesh rubber() { return finish(4, 0.05); }
// Polished parts: the negative shininess asks for the sky's reflection, tinted by the
// specular colour (a touch warm, as steel is); the last sub-meshes of their model.
Mesh chrome() {
    Mesh m = finish(-1, 0.8);
    m.specular = {0.85, 0.83, 0.8};
    m.fifth = 1;
    return m;
}

// The coarse levels, for bikes seen from afar, halve the facets round each part and the
// rings along it.
int seg(int n, bool coarse) { return coarse ? std::max(3, n / 2) : n; }
int ring(int n, bool coarse) { return coarse ? std::max(1, (n + 1) / 2) : n; }

// Frame body: tubes, engine, tank and seat, fenders.
std::vector<Mesh> frame_model(bool coarse = false) {
    auto f = [](V3 world) { return rel(world, kFramePos); };
    Mesh tubes = metal();
    const V3 head = f(kSteeringHead);
    const V3 cradle_front = f({0, 1.25, 2.7}), cradle_back = f({0, 1.2, 3.9});
    const V3 pivot = f(kPivot), seat_rail = f({0, 2.75, 5.4});
    for (double x : {0.2, -0.2}) {
        const V3 dx{x, 0, 0};
        km::tube(tubes, head + dx * 0.3, f({0, 2.55, 3.4}) + dx, 0.06, 0.06,  // main spar
                 seg(8, coarse), ring(1, coarse), kMetal, false);
        km::tube(tubes, f({0, 2.55, 3.4}) + dx, pivot + dx, 0.06, 0.06, seg(8, coarse), ring(1, coarse), kMetal, false);
        km::tube(tubes, head + dx * 0.3, cradle_front + dx, 0.05, 0.05,  // down tube
                 seg(8, coarse), ring(1, coarse), kMetal, false);
        km::tube(tubes, cradle_front + dx, cradle_back + dx, 0.05, 0.05,
                 seg(8, coarse), ring(1, coarse), kMetal, false);
        km::tube(tubes, cradle_back + dx, pivot + dx, 0.05, 0.05, seg(8, coarse), ring(1, coarse), kMetal, false);
        km::tube(tubes, f({0, 2.6, 3.6}) + dx, seat_rail + dx, 0.04, 0.04,
                 seg(8, coarse), ring(1, coarse), kMetal, false);
    }
    km::tube(tubes, head + V3{0, 0.25, 0.12}, head - V3{0, 0.25, 0.12}, 0.1, 0.1,  // head tube
             seg(10, coarse), ring(1, coarse), kMetal, true);
    km::box(tubes, f({0, 1.55, 3.15}), {0.3, 0.45, 0.5}, 0, kMetal);  // engine
    Mesh polished = chrome();
    km::tube(polished, f({0.18, 1.2, 2.8}), f({0.25, 1.35, 5.6}), 0.07, 0.06,  // exhaust
             seg(8, coarse), ring(3, coarse), kMetal, false);
    Mesh body = painted();
    km::ellipsoid(body, f({0, 2.75, 2.85}), {0.38, 0.28, 0.55}, seg(8, coarse), seg(12, coarse), kMain);  // tank
    km::box(body, f({0, 2.98, 4.45}), {0.22, 0.08, 0.9}, -0.06, kBlack);         // seat
    km::box(body, f({0, 2.95, 5.75}), {0.2, 0.03, 0.45}, -0.25, kMain);          // rear fender
    km::box(body, f({0.32, 2.2, 2.55}), {0.04, 0.3, 0.25}, 0.3, kMain);         // radiator shrouds
    km::box(body, f({-0.32, 2.2, 2.55}), {0.04, 0.3, 0.25}, 0.3, kMain);
    return {body, tubes, polished};
}

// Side plates, mapped on the white quadrant where the number goes.
std::vector<Mesh> side_plates_model() {
    Mesh m = painted();
    for (double x : {0.36, -0.36}) km::box(m, rel({x, 2.45, 4.6}, kFramePos), {0.02, 0.25, 0.35}, -0.1, kWhite);
    return {m};
}

std::vector<Mesh> front_plate_model() {
    Mesh m = painted();
    km::box(m, rel({0, 3.0, 1.95}, kSteeringHead), {0.3, 0.25, 0.02}, -0.45, kWhite);
    return {m};
}

// Upper fork: triple clamps, the upper tubes and the handlebar.
std::vector<Mesh> fork_upper_model(bool coarse = false) {
    const V3 axis = fork_axis();
    const double x = kForkSpacing / 2;
    Mesh m = metal();
    Mesh stanchions = chrome();
    for (double side : {x, -x})
        km::tube(stanchions, V3{side, 0, 0} + axis * 0.2, V3{side, 0, 0} + axis * -1.1, 0.09, 0.09,
                 seg(10, coarse), ring(2, coarse), kMetal, true);
    km::box(m, axis * 0.12, {x + 0.12, 0.04, 0.12}, std::atan2(axis.z, axis.y), kMetal);
    km::box(m, axis * -0.35, {x + 0.12, 0.04, 0.12}, std::atan2(axis.z, axis.y), kMetal);
    const V3 grip = rel(kHand + kRider, kSteeringHead);
    const V3 bar_mid{0, grip.y - 0.05, grip.z + 0.05};
    km::tube(m, axis * 0.12, bar_mid, 0.05, 0.05, seg(8, coarse), ring(1, coarse), kMetal, false);
    km::tube(m, bar_mid, grip, 0.045, 0.045, seg(8, coarse), ring(2, coarse), kMetal, false);
    km::tube(m, bar_mid, mirror(grip), 0.045, 0.045, seg(8, coarse), ring(2, coarse), kMetal, false);
    Mesh grips = rubber();
    for (V3 g : {grip, mirror(grip)}) km::tube(grips, g, g + V3{g.x > 0 ? 0.35 : -0.35, 0, 0}, 0.07, 0.07,
             seg(8, coarse), ring(1, coarse), kBlack, true);
    Mesh fender = painted();
    km::box(fender, rel({0, 2.4, 1.05}, kSteeringHead), {0.22, 0.03, 0.6}, 0.15, kMain);  // front fender
    return {m, grips, fender, stanchions};
}

// Lower fork: the sliders down to the axle.
std::vector<Mesh> fork_lower_model(bool coarse = false) {
    const V3 axis = fork_axis();
    const V3 axle = rel(kFrontAxle, kForkLower);
    const double x = kForkSpacing / 2;
    Mesh m = metal();
    for (double side : {x, -x}) {
        const V3 s{side, 0, 0};
        km::tube(m, s + axle, s + axis * 0.6, 0.11, 0.11, seg(10, coarse), ring(2, coarse), kBlack, true);
    }
    km::tube(m, axle + V3{x + 0.1, 0, 0}, axle - V3{x + 0.1, 0, 0}, 0.04, 0.04,  // axle
             seg(8, coarse), ring(1, coarse), kMetal, true);
    return {m};
}

std::vector<Mesh> swingarm_model(bool coarse = false) {
    const V3 a = rel(kPivot, kSwingarmPos), b = rel(kRearAxle, kSwingarmPos);
    Mesh m = metal();
    for (double side : {0.22, -0.22}) km::tube(m, a + V3{side, 0, 0}, b + V3{side, 0, 0}, 0.1, 0.07,
             seg(8, coarse), ring(2, coarse), kMetal, true);
    km::tube(m, a + V3{0.3, 0, 0}, a - V3{0.3, 0, 0}, 0.08, 0.08,  // pivot bolt
             seg(8, coarse), ring(1, coarse), kMetal, true);
    km::box(m, (a + b) * 0.5 + V3{0, 0.1, 0}, {0.24, 0.05, 0.15}, 0, kMetal);         // cross brace
    return {m};
}

// A spoked wheel: tyre, rim, hub and spokes crossing from both hub flanges.
std::vector<Mesh> wheel_model(double rim, int detail) {
    Mesh tyre = rubber();
    km::torus_x(tyre, {}, rim + kTyre * 0.15, kTyre * 0.85, 8 * detail, 4 + 2 * detail, kBlack);
    Mesh metalpart = metal();
    // The rim's section is a pixel or two across wherever a coarser level is drawn.
    km::torus_x(metalpart, {}, rim - 0.02, 0.05, 8 * detail, detail >= 3 ? 6 : 4, kMetal);
    km::tube(metalpart, {0.22, 0, 0}, {-0.22, 0, 0}, 0.13, 0.13, 4 + 2 * detail, 1, kMetal, true);
    if (detail < 3) {
        // From afar a spoke is a fraction of a pixel across: a flat dark disc stands for
        // the lot (as a spoked wheel in motion looks), and a software GL shades a few broad
        // triangles instead of every block the thin ones touch.
        const double r = rim - 0.04;
        const int n = 8 * detail;
        for (double side : {1.0, -1.0}) {
            const double u = (kBlack.u0 + kBlack.u1) / 2, v = (kBlack.v0 + kBlack.v1) / 2;
            const int centre = tyre.add_vertex({0, 0, 0}, {side, 0, 0}, u, v);
            for (int j = 0; j <= n; ++j) {
                const double a = 2 * M_PI * j / n;
                tyre.add_vertex({0, r * std::cos(a), r * std::sin(a)}, {side, 0, 0}, u, v);
            }
            for (int j = 0; j < n; ++j) tyre.add_triangle(centre, centre + 1 + j, centre + 2 + j);
        }
        return {tyre, metalpart};
    }
    const int spokes = 32;
    for (int i = 0; i < spokes; ++i) {
        const double a = 2 * M_PI * i / spokes;
        const double side = i % 2 ? 0.17 : -0.17;
        const double hub_a = a + (i % 4 < 2 ? 0.35 : -0.35);
        const V3 hub{side, 0.14 * std::cos(hub_a), 0.14 * std::sin(hub_a)};
        const V3 r{0, (rim - 0.05) * std::cos(a), (rim - 0.05) * std::sin(a)};
        km::tube(metalpart, hub, r, 0.012, 0.012, 3, 1, kMetal, false);
    }
    return {tyre, metalpart};
}

// ---- Rider -------------------------------------------------------------------------------------

enum Bone { kPelvis, kTorso, kHeadBone, kArmL, kForearmL, kArmR, kForearmR, kThighL, kShinL, kThighR, kShinR, kBones };
const char* const kBoneNames = "pelvis,torso,head,arm_l,forearm_l,arm_r,forearm_r,thigh_l,shin_l,thigh_r,shin_r";

// Weights from the nearest limb segments: each bone's weight falls off with the
// distance from its segment, so joints blend between the two bones they connect.
std::vector<double> rider_weights(V3 p) {
    struct Seg {
        V3 a, b;
        int bone;
    };
    const Seg segs[] = {
        {{0, -0.6, 0.3}, {0, 0, 0}, kPelvis},
        {{0, 0, 0}, {0, 0.6, -0.45}, kTorso},
        {kNeck, kHead, kHeadBone},
        {mirror(kShoulder), mirror(kElbow), kArmL},
        {mirror(kElbow), mirror(kHand), kForearmL},
        {kShoulder, kElbow, kArmR},
        {kElbow, kHand, kForearmR},
        {mirror(kHip), mirror(kKnee), kThighL},
        {mirror(kKnee), mirror(kFoot), kShinL},
        {kHip, kKnee, kThighR},
        {kKnee, kFoot, kShinR},
    };
    constexpr size_t kSegs = std::size(segs);
    double dist[kSegs];
    double best = 1e9;
    for (size_t i = 0; i < kSegs; ++i) {
        const Seg& s = segs[i];
        const V3 d = s.b - s.a;
        double t = km::dot(p - s.a, d) / km::dot(d, d);
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        dist[i] = km::length(p - (s.a + d * t));
        best = std::min(best, dist[i]);
    }
    std::vector<double> w(kBones, 0.0);
    double sum = 0;
    for (size_t i = 0; i < kSegs; ++i) {
        // Only segments nearly as close as the nearest one take part.
        const double x = (dist[i] - best) / 0.15;
        if (x < 1) {
            w[size_t(segs[i].bone)] += 1 - x;
            sum += 1 - x;
        }
    }
    for (double& v : w) v = std::round(v / sum * 1000) / 1000;
    return w;
}

std::vector<Mesh> rider_body_model(bool first_person, bool coarse = false) {
    Mesh cloth = finish(8, 0.1);
    cloth.bone_count = kBones;
    cloth.weigh = rider_weights;
    Mesh boots = cloth;
    boots.shininess = 20;
    boots.specular = {0.3, 0.3, 0.3};
    if (!first_person) {
        km::tube(cloth, {0, -0.65, 0.3}, {0, 0.65, -0.45}, 0.42, 0.48,  // torso
                 seg(12, coarse), ring(4, coarse), kMain, true);
        km::tube(cloth, kNeck - V3{0, 0.3, -0.05}, kNeck, 0.15, 0.13,  // neck
                 seg(8, coarse), ring(1, coarse), kMain, false); 
    }
    for (double side : {1.0, -1.0}) {
        auto s = [side](V3 p) { return V3{p.x * side, p.y, p.z}; };
        km::tube(cloth, s(kShoulder), s(kElbow), 0.16, 0.13,  // upper arm
                 seg(8, coarse), ring(3, coarse), kMain, true);     
        km::tube(cloth, s(kElbow), s(kHand), 0.13, 0.1,  // forearm
                 seg(8, coarse), ring(3, coarse), kMain, false);         
        km::ellipsoid(boots, s(kHand), {0.1, 0.1, 0.13},  // glove
                 seg(4, coarse), seg(8, coarse), kBlack);               
        km::tube(cloth, s(kHip), s(kKnee), 0.22, 0.17,  // thigh
                 seg(8, coarse), ring(3, coarse), kWhite, true);         
        km::tube(cloth, s(kKnee), s(kFoot) + V3{0, 0.35, 0}, 0.17, 0.15,  // shin
                 seg(8, coarse), ring(3, coarse), kWhite, false);
        km::tube(boots, s(kFoot) + V3{0, 0.9, 0}, s(kFoot), 0.17, 0.16,  // boot
                 seg(8, coarse), ring(2, coarse), kBlack, true);
        km::box(boots, s(kFoot) + V3{0, -0.05, -0.2}, {0.12, 0.06, 0.3}, 0, kBlack);       // sole
    }
    return {cloth, boots};
}

std::vector<Mesh> rider_head_model(int rings = 10, int segments = 16) {
    Mesh shell = finish(48, 0.8);
    km::ellipsoid(shell, kHead, {0.4, 0.42, 0.47}, rings, segments, kMain);
    km::box(shell, kHead + V3{0, -0.22, -0.45}, {0.2, 0.12, 0.08}, 0.3, kMain);  // chin guard
    km::box(shell, kHead + V3{0, 0.3, -0.45}, {0.26, 0.03, 0.2}, -0.3, kMain);   // peak
    Mesh visor = finish(96, 1);
    km::box(visor, kHead + V3{0, 0.02, -0.4}, {0.26, 0.1, 0.04}, 0, kBlack);  // goggles
    return {shell, visor};
}

std::vector<Mesh> rider_plate_model() {
    Mesh m = painted();
    km::box(m, {0, 0.3, 0.5}, {0.3, 0.25, 0.02}, 0.6, kWhite);
    return {m};
}

}  // namespace

void gen_models(DataGen& gen) {
    gen_write_text(gen, "generic_frame.shp", shape_text(frame_spheres()));
    gen_write_text(gen, "generic_fork_upper.shp", shape_text(fork_upper_spheres()));
    gen_write_text(gen, "generic_fork_lower.shp", shape_text(fork_lower_spheres()));
    gen_write_text(gen, "generic_swingarm.shp", shape_text(swingarm_spheres()));
    gen_write_text(gen, "front_wheel.shp", shape_text(wheel_spheres(kFrontRim)));
    gen_write_text(gen, "rear_wheel.shp", shape_text(wheel_spheres(kRearRim)));
    gen_write_text(gen, "generic_rider.shp", shape_text(rider_spheres()));

    // The two default bikes, in their makers' colours.
    struct Stem {
        const char* stem;
        Rgb main, accent;
        uint32_t seed;
    };
    const Stem stems[] = {{"450sxfv2016", {235, 105, 15}, {20, 30, 90}, 450},
                          {"yz250fv2014", {25, 55, 190}, {240, 240, 240}, 250}};
    for (const Stem& s : stems) {
        const std::string p = s.stem;
        gen_write_text(gen, p + "_frame.km", km::write_km(frame_model()));
        gen_write_text(gen, p + "_fork_upper.km", km::write_km(fork_upper_model()));
        gen_write_text(gen, p + "_fork_lower.km", km::write_km(fork_lower_model()));
        gen_write_text(gen, p + "_swingarm.km", km::write_km(swingarm_model()));
        // From 32 feet, where the tubes are a pixel or two across and the rider's limbs a few.
        gen_write_text(gen, p + "_frame_lod5.km", km::write_km(frame_model(true)));
        gen_write_text(gen, p + "_fork_upper_lod5.km", km::write_km(fork_upper_model(true)));
        gen_write_text(gen, p + "_fork_lower_lod5.km", km::write_km(fork_lower_model(true)));
        gen_write_text(gen, p + "_swingarm_lod5.km", km::write_km(swingarm_model(true)));
        gen_write_text(gen, p + "_side_plates.km", km::write_km(side_plates_model()));
        gen_write_text(gen, p + "_front_plate.km", km::write_km(front_plate_model()));
        gen_write(gen, p + ".png", texture_png(256, s.main, s.accent, s.seed, false));
    }
    gen_write_text(gen, "front_wheel.km", km::write_km(wheel_model(kFrontRim, 3)));
    // Fewer spokes and facets from 32 feet, fewer still from 64: a pack of bikes in view
    // is mostly wheels.
    gen_write_text(gen, "front_wheel_lod5.km", km::write_km(wheel_model(kFrontRim, 2)));
    gen_write_text(gen, "front_wheel_lod6.km", km::write_km(wheel_model(kFrontRim, 1)));
    gen_write_text(gen, "rear_wheel.km", km::write_km(wheel_model(kRearRim, 3)));
    gen_write_text(gen, "rear_wheel_lod5.km", km::write_km(wheel_model(kRearRim, 2)));
    gen_write_text(gen, "rear_wheel_lod6.km", km::write_km(wheel_model(kRearRim, 1)));
    gen_write(gen, "wheels.png", texture_png(128, {60, 60, 62}, {200, 200, 205}, 7, true));
    gen_write_text(gen, "rider_body.km", km::write_km(rider_body_model(false), kBones, kBoneNames));
    gen_write_text(gen, "rider_body_lod5.km",
                   km::write_km(rider_body_model(false, true), kBones, kBoneNames));
    gen_write_text(gen, "rider_body_fp.km", km::write_km(rider_body_model(true), kBones, kBoneNames));
    gen_write_text(gen, "rider_head.km", km::write_km(rider_head_model()));
    gen_write_text(gen, "rider_head_lod5.km", km::write_km(rider_head_model(5, 8)));
    gen_write_text(gen, "rider_plate.km", km::write_km(rider_plate_model()));
    gen_write(gen, "rider_body.png", texture_png(256, {200, 20, 30}, {250, 250, 250}, 11, false));
    gen_write(gen, "rider_head.png", texture_png(128, {250, 250, 250}, {200, 20, 30}, 13, false));

    // What the players choose from and the robots' roster dresses in: three sets of
    // riding gear, helmets and wheels, and three graphics for each of the two stock
    // bikes ("<bike>-altN", drawn on that bike's model).
    const Rgb kAlt[3][2] = {{{20, 90, 200}, {250, 210, 20}}, {{30, 150, 60}, {240, 240, 240}}, {{90, 30, 140}, {250, 120, 20}}};
    for (int v = 0; v < 3; ++v) {
        const std::string alt = "-alt" + std::to_string(v + 1) + ".png";
        const Rgb main = kAlt[v][0], accent = kAlt[v][1];
        const uint32_t seed = 100 + uint32_t(v) * 10;
        gen_write(gen, "rider_body" + alt, texture_png(256, main, accent, seed, false));
        gen_write(gen, "rider_head" + alt, texture_png(128, accent, main, seed + 1, false));
        gen_write(gen, "wheels" + alt, texture_png(128, {60, 60, 62}, accent, seed + 2, true));
        for (const char* bike : {"450sxf(2017)", "yz250f(2017)"})
            gen_write(gen, bike + alt, texture_png(256, main, accent, seed + 3, false));
    }
}

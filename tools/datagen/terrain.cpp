// The ground of the stock track "rabbithill": a motocross track laid on a height field
// of 1025 x 1025 vertices one foot apart, lit by a low afternoon sun, painted with
// dirt, hard-pack, grass and loose berm dirt, with a ground texture for each.
//
// The track is drawn as a turtle path (straights and arcs) so that it closes exactly
// and its features sit at known distances. The start straight is a spur: 40 gates on
// a wide hard-pack pad, funnelling into the lap where the last turn joins it. Local
// coordinates have the spur's junction at (0, 0) with the start straight heading +z;
// world = local + kOrigin. "rabbithill/notes" lists the gate, timing-line and hay-bale
// places for the track objects.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "datagen/datagen.h"
#include "datagen/terrain_texture.h"
#include "resources/resources.h"
#include "track/track.h"

namespace {

constexpr int kLevel = 9;
constexpr float kSpacing = 1.0f;
constexpr double kOriginX = 477, kOriginZ = 637;
constexpr double kHalfWidth = 12;  // the lap is 24 feet wide
constexpr double kShoulder = 12;   // blend from the track bed to the natural ground
constexpr double kPi = 3.14159265358979323846;

enum Tile : uint8_t { tile_dirt = 0, tile_hardpack = 1, tile_grass = 2, tile_loose = 3 };

// ---- The lap as a turtle path ----------------------------------------------------------

enum FeatureKind { table_top, double_jump, rollers, whoops };

struct Feature {
    FeatureKind kind;
    double at;      // feet from the start of its straight
    double height;  // feet
    double a, b, c, d, e;  // lengths (see profile())
    int count;
};

struct Segment {
    double length;  // straights; arcs: radius * |turn|
    double radius;  // 0 for a straight
    double turn;    // radians; positive turns from +z towards -x, the rider's right
    double berm;    // berm height on the outside of an arc
    std::vector<Feature> features;
    const char* name;
};

Feature table(double at, double h, double up, double top, double down) { return {table_top, at, h, up, top, down, 0, 0, 0}; }
Feature gap_jump(double at, double h, double up, double back, double gap, double land_back, double down) {
    return {double_jump, at, h, up, back, gap, land_back, down, 0};
}
Feature bumps(FeatureKind k, double at, double h, double period, int n) { return {k, at, h, period, 0, 0, 0, 0, n}; }

std::vector<Segment> lap() {
    auto straight = [](double len, const char* name, std::vector<Feature> f) {
        return Segment{len, 0, 0, 0, std::move(f), name};
    };
    auto arc = [](double r, double turn_deg, double berm, const char* name) {
        double t = turn_deg * kPi / 180;
        return Segment{r * std::fabs(t), r, t, berm, {}, name};
    };
    return {
        straight(80, "end of the start straight", {}),
        arc(60, 180, 3.5, "first turn (right, bermed)"),
        straight(320, "tabletop straight", {table(100, 6, 14, 36, 22), bumps(rollers, 232, 2.5, 24, 3)}),
        arc(40, -180, 3.0, "second turn (left hairpin, bermed)"),
        straight(320, "double straight", {gap_jump(60, 5, 12, 6, 40, 8, 22), table(190, 4.5, 12, 30, 20)}),
        arc(40, 180, 3.0, "third turn (right hairpin, bermed)"),
        straight(420, "rhythm section", {bumps(rollers, 40, 3, 22, 7), table(250, 7, 16, 44, 26)}),
        arc(50, 90, 2.0, "fourth turn (right)"),
        straight(530, "whoops straight", {bumps(whoops, 60, 1.8, 9, 14), gap_jump(260, 6, 13, 6, 48, 9, 24)}),
        arc(50, 90, 2.5, "fifth turn (right)"),
        straight(240, "hill climb", {table(90, 5, 12, 34, 20)}),
        arc(50, 90, 2.5, "sixth turn (right, over the hill)"),
        straight(250, "finish straight", {gap_jump(130, 4, 10, 5, 32, 7, 18)}),
        arc(50, -90, 2.0, "last turn (left, onto the start straight)"),
    };
}

// The start spur: gate line 200 feet before the junction, a pad behind it.
constexpr double kGateZ = -200;
constexpr double kSpurStart = -222;  // back of the staging pad
constexpr double kFinishAt = 60;     // feet into the finish straight

double spur_half_width(double z) {
    if (z < -130) return 70;
    if (z > -40) return 14;
    double u = (z + 130) / 90;
    return 70 + (14 - 70) * (u * u * (3 - 2 * u));
}

struct Sample {
    double x, z;    // local
    double hx, hz;  // unit heading
    double s;       // distance along the lap
    int segment;
    double u;       // distance into the segment
};

std::vector<Sample> sample_lap(const std::vector<Segment>& segs, double step) {
    std::vector<Sample> out;
    double x = 0, z = 0, hx = 0, hz = 1, s = 0;
    for (int si = 0; si < static_cast<int>(segs.size()); ++si) {
        const Segment& g = segs[static_cast<size_t>(si)];
        double sign = g.turn >= 0 ? 1 : -1;
        // Centre of the arc: on the side the arc turns towards.
        double cx = x + g.radius * (-hz) * sign, cz = z + g.radius * hx * sign;
        int n = static_cast<int>(std::ceil(g.length / step));
        for (int k = 0; k < n; ++k) {
            double u = g.length * k / n;
            Sample p{x, z, hx, hz, s + u, si, u};
            if (g.radius > 0) {
                double a = u / g.radius * sign, ca = std::cos(a), sa = std::sin(a);
                p.x = cx + (x - cx) * ca - (z - cz) * sa;
                p.z = cz + (x - cx) * sa + (z - cz) * ca;
                p.hx = hx * ca - hz * sa;
                p.hz = hx * sa + hz * ca;
            } else {
                p.x = x + hx * u;
                p.z = z + hz * u;
            }
            out.push_back(p);
        }
        if (g.radius > 0) {
            double a = g.turn, ca = std::cos(a), sa = std::sin(a);
            double nx = cx + (x - cx) * ca - (z - cz) * sa, nz = cz + (x - cx) * sa + (z - cz) * ca;
            double nhx = hx * ca - hz * sa, nhz = hx * sa + hz * ca;
            x = nx, z = nz, hx = nhx, hz = nhz;
        } else {
            x += hx * g.length, z += hz * g.length;
        }
        s += g.length;
    }
    if (std::hypot(x, z) > 1e-6 || std::fabs(hx) > 1e-9 || std::fabs(hz - 1) > 1e-9)
        std::fprintf(stderr, "datagen: rabbithill lap does not close (%.4f, %.4f)\n", x, z);
    return out;
}

double smoothstep(double u) {
    u = std::clamp(u, 0.0, 1.0);
    return u * u * (3 - 2 * u);
}

// Height a feature adds at distance v from its start.
double feature_height(const Feature& f, double v) {
    if (v < 0) return 0;
    switch (f.kind) {
        case table_top: {  // up face, flat top, landing
            double up = f.a, top = f.b, down = f.c;
            if (v < up) return f.height * std::pow(v / up, 1.4);  // a kicker steepening to the lip
            if (v < up + top) return f.height;
            if (v < up + top + down) return f.height * (1 - smoothstep((v - up - top) / down));
            return 0;
        }
        case double_jump: {  // take-off, its back, the gap, the landing's back, the landing
            double up = f.a, back = f.b, gap = f.c, land_back = f.d, down = f.e;
            if (v < up) return f.height * std::pow(v / up, 1.4);
            v -= up;
            if (v < back) return f.height * (1 - smoothstep(v / back));
            v -= back + gap;
            if (v < 0) return 0;
            if (v < land_back) return f.height * smoothstep(v / land_back);
            v -= land_back;
            if (v < down) return f.height * (1 - smoothstep(v / down));
            return 0;
        }
        case rollers:
        case whoops: {
            double len = f.a * f.count;
            if (v >= len) return 0;
            return f.height * 0.5 * (1 - std::cos(2 * kPi * v / f.a));
        }
    }
    return 0;
}

// The natural ground: a broad hill to the south-east, gentle swells, and a rim of
// higher ground around the venue.
double natural_ground(double wx, double wz) {
    double h = 20;
    h += 14 * std::exp(-((wx - 800) * (wx - 800) + (wz - 300) * (wz - 300)) / (2 * 140.0 * 140.0));
    h += 3 * std::sin(wx / 97 + 1.3) * std::cos(wz / 131 - 0.4);
    h += 1.5 * std::sin((wx + wz) / 53);
    h += 0.6 * std::sin(wx / 23 + 2 * std::cos(wz / 37));
    // Each side of the field rises on its own, so the corners round off smoothly.
    for (double edge : {wx, 1024 - wx, wz, 1024 - wz}) h += 12 * (1 - smoothstep(edge / 160));
    return h;
}

struct Layout {
    std::vector<Segment> segs;
    std::vector<Sample> samples;
    std::vector<double> bed;      // smoothed ground height along the lap
    std::vector<double> profile;  // feature height along the lap
    double spur_bed = 0;
    // Buckets of 32 x 32 feet (local coordinates shifted by kOrigin) of sample indices.
    static constexpr int kBuckets = 32;
    std::vector<int> bucket[kBuckets][kBuckets];
};

void build_layout(Layout& L) {
    L.segs = lap();
    L.samples = sample_lap(L.segs, 0.5);
    const size_t n = L.samples.size();
    std::vector<double> ground(n);
    for (size_t i = 0; i < n; ++i)
        ground[i] = natural_ground(L.samples[i].x + kOriginX, L.samples[i].z + kOriginZ);
    // The bed follows the ground smoothed over 120 feet of track, so climbs are gentle.
    const int half = 120;
    L.bed.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (int k = -half; k <= half; ++k) sum += ground[(i + n + static_cast<size_t>(k + static_cast<int>(n))) % n];
        L.bed[i] = sum / (2 * half + 1);
    }
    L.spur_bed = L.bed[0];
    L.profile.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const Sample& p = L.samples[i];
        for (const Feature& f : L.segs[static_cast<size_t>(p.segment)].features)
            L.profile[i] += feature_height(f, p.u - f.at);
    }
    for (size_t i = 0; i < n; ++i) {
        int bx = static_cast<int>((L.samples[i].x + kOriginX) / 32), bz = static_cast<int>((L.samples[i].z + kOriginZ) / 32);
        if (bx >= 0 && bz >= 0 && bx < Layout::kBuckets && bz < Layout::kBuckets)
            L.bucket[bz][bx].push_back(static_cast<int>(i));
    }
}

// Nearest lap sample to a world point within about 32 feet; -1 when none.
int nearest_sample(const Layout& L, double wx, double wz, double* dist2) {
    int bx = static_cast<int>(wx / 32), bz = static_cast<int>(wz / 32);
    int best = -1;
    double bd = 1e30;
    for (int z = bz - 1; z <= bz + 1; ++z) {
        for (int x = bx - 1; x <= bx + 1; ++x) {
            if (x < 0 || z < 0 || x >= Layout::kBuckets || z >= Layout::kBuckets) continue;
            for (int i : L.bucket[z][x]) {
                double dx = L.samples[static_cast<size_t>(i)].x + kOriginX - wx;
                double dz = L.samples[static_cast<size_t>(i)].z + kOriginZ - wz;
                double d = dx * dx + dz * dz;
                if (d < bd) bd = d, best = i;
            }
        }
    }
    *dist2 = bd;
    return best;
}

// Signed lateral offset of a world point from lap sample i (positive = the rider's right).
double lateral(const Layout& L, int i, double wx, double wz) {
    const Sample& p = L.samples[static_cast<size_t>(i)];
    double dx = wx - (p.x + kOriginX), dz = wz - (p.z + kOriginZ);
    return p.hx * dz - p.hz * dx;
}

// Berm height at lateral offset d on sample i (the outside of an arc rises).
double berm_at(const Layout& L, int i, double d) {
    const Sample& p = L.samples[static_cast<size_t>(i)];
    const Segment& g = L.segs[static_cast<size_t>(p.segment)];
    if (g.radius <= 0) return 0;
    double outside = g.turn > 0 ? -d : d;
    double ramp = smoothstep(p.u / 15) * smoothstep((g.length - p.u) / 15);
    double across = std::clamp(outside / (kHalfWidth + 2), 0.0, 1.0);
    return g.berm * ramp * across * across;
}

struct GroundPoint {
    double height;
    Tile tile;
};

GroundPoint ground_at(const Layout& L, double wx, double wz) {
    GroundPoint g{natural_ground(wx, wz), tile_grass};
    // The start spur: a straight pad along local x = 0.
    double lx = wx - kOriginX, lz = wz - kOriginZ;
    if (lz > kSpurStart - kShoulder && lz < 10) {
        double half = spur_half_width(lz);
        double dx = std::fabs(lx) - half;
        double dz = kSpurStart - lz;  // beyond the back of the pad
        double out = std::max(dx, dz);
        double w = out <= 0 ? 1 : 1 - smoothstep(out / kShoulder);
        g.height += (L.spur_bed - g.height) * w;
        if (out <= 1 && lz < -30) g.tile = tile_hardpack;
    }
    double d2;
    int i = nearest_sample(L, wx, wz, &d2);
    if (i >= 0) {
        double d = lateral(L, i, wx, wz);
        double berm = berm_at(L, i, d);
        double edge = kHalfWidth + (berm > 0 ? 3 : 0);
        double dist = std::sqrt(d2);
        double w = dist <= edge ? 1 : 1 - smoothstep((dist - edge) / kShoulder);
        double target = L.bed[static_cast<size_t>(i)] + L.profile[static_cast<size_t>(i)] +
                        berm_at(L, i, std::clamp(d, -(kHalfWidth + 2), kHalfWidth + 2));
        g.height += (target - g.height) * w;
        if (dist <= kHalfWidth + 1) g.tile = berm > 0.5 ? tile_loose : tile_dirt;
    }
    return g;
}

// ---- Files ---------------------------------------------------------------------------

std::string fmt(const char* f, double a, double b) {
    char buf[96];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

std::string notes(const Layout& L) {
    std::string s =
        "Rabbit Hill: places for the track objects (world feet; x and z on the ground,\n"
        "y from the terrain). The lap runs clockwise seen from above, about " +
        std::to_string(static_cast<int>(L.samples.size() / 2)) +
        " feet long.\n\n"
        "start gates: 40 gates in a row across the pad, 3.5 feet apart, facing +z\n"
        "  (heading pi: riders stand behind the line at smaller z)\n";
    for (int g = 0; g < 40; ++g)
        s += "  gate " + std::to_string(g) + fmt(" at [%.2f %.2f]\n", kOriginX - 68.25 + 3.5 * g, kOriginZ + kGateZ);
    s += "\nsegments (start, end; local distance along the lap):\n";
    double at = 0;
    for (const Segment& g : L.segs) {
        s += "  " + fmt("%6.0f %6.0f ", at, at + g.length) + g.name + "\n";
        at += g.length;
    }
    s += "\ntiming lines (centre, direction of travel; 24 feet wide):\n";
    auto line_at = [&](const char* what, int seg, double u) {
        for (const Sample& p : L.samples) {
            if (p.segment == seg && p.u >= u) {
                s += std::string("  ") + what + fmt(" [%.1f %.1f]", p.x + kOriginX, p.z + kOriginZ) +
                     fmt(" heading [%.2f %.2f]\n", std::round(p.hx * 100) / 100 + 0.0,
                         std::round(p.hz * 100) / 100 + 0.0);  // + 0.0: no "-0.00"
                return;
            }
        }
    };
    line_at("finish", 12, kFinishAt);
    line_at("checkpoint 1 (after the first turn)", 2, 20);
    line_at("checkpoint 2 (double straight)", 4, 160);
    line_at("checkpoint 3 (rhythm section)", 6, 210);
    line_at("checkpoint 4 (whoops straight)", 8, 220);
    line_at("checkpoint 5 (hill climb)", 10, 40);
    s += "\nhay bales (outside of the bermed turns, every 15 feet):\n";
    for (int seg : {1, 3, 5}) {
        const Segment& g = L.segs[static_cast<size_t>(seg)];
        double next = 0;
        for (const Sample& p : L.samples) {
            if (p.segment != seg || p.u < next) continue;
            next += 15;
            // The arc turns towards (-hz, hx) when its turn is positive; outside is opposite.
            double side = g.turn > 0 ? 1 : -1;
            double off = kHalfWidth + 5;
            double x = p.x + kOriginX + side * off * p.hz, z = p.z + kOriginZ - side * off * p.hx;
            s += fmt("  [%.1f %.1f]\n", x, z);
        }
    }
    s += "\nsun: the vector in \"lighting\"; shading and shadows were made with it.\n";
    return s;
}

}  // namespace

void gen_terrain(DataGen& gen) {
    Layout L;
    build_layout(L);

    Terrain t;
    if (!terrain_allocate(t, kLevel, kSpacing, false)) {
        gen.ok = false;
        return;
    }
    const int side = t.side;
    std::vector<double> h(static_cast<size_t>(side) * side);
    double lo = 1e30, hi = -1e30;
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            double v = ground_at(L, i * kSpacing, j * kSpacing).height;
            h[static_cast<size_t>(j) * side + i] = v;
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
    }
    // Whole feet for the range, so the header's numbers are exact.
    const double min_h = std::floor(lo) - 1, max_h = std::ceil(hi) + 1;
    std::string header = std::to_string(kLevel) + " 1 " + std::to_string(static_cast<int>(min_h)) + " " +
                         std::to_string(static_cast<int>(max_h)) + "\n:";
    Bytes hf(header.begin(), header.end());
    hf.reserve(hf.size() + h.size() * 2);
    const float scale = static_cast<float>(max_h - min_h) / 65535.0f;
    for (size_t k = 0; k < h.size(); ++k) {
        int s = static_cast<int>(std::floor((h[k] - min_h) / (max_h - min_h) * 65535 + 0.5));
        s = std::clamp(s, 0, 65535);
        hf.push_back(static_cast<uint8_t>(s));
        hf.push_back(static_cast<uint8_t>(s >> 8));
        // Light the heights the game will read, not the exact ones.
        t.heights[k] = static_cast<float>(min_h) + static_cast<float>(s) * scale;
    }
    gen_write(gen, "rabbithill/terrain.hf", hf);

    // Afternoon sun from the south-west, about 40 degrees up.
    const double sun[3] = {-0.55, 0.64, -0.53};
    const double sl = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    t.lighting.sun = {static_cast<float>(sun[0] / sl), static_cast<float>(sun[1] / sl), static_cast<float>(sun[2] / sl)};
    t.lighting.sun_color = {1.0f, 0.96f, 0.88f};
    t.lighting.ambient = {0.52f, 0.55f, 0.62f};
    char lighting[256];
    std::snprintf(lighting, sizeof lighting,
                  "sun_vector [ %.6f %.6f %.6f ]\n"
                  "sun_color [ 1 0.96 0.88 ]\n"
                  "ambient [ 0.52 0.55 0.62 ]\n",
                  sun[0] / sl, sun[1] / sl, sun[2] / sl);
    gen_write_text(gen, "rabbithill/lighting", lighting);

    // Shadows: march from each vertex towards the sun; softened over the last foot.
    const float top = static_cast<float>(max_h);
    const Vec3f L3 = t.lighting.sun;
    const float horiz = std::sqrt(L3.x * L3.x + L3.z * L3.z);
    Bytes pgm;
    std::string ph = "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    pgm.assign(ph.begin(), ph.end());
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const float x0 = static_cast<float>(i) * kSpacing, z0 = static_cast<float>(j) * kSpacing;
            float y = t.heights[static_cast<size_t>(j) * side + i];
            float shade = 0;
            for (float d = 1.0f; y + d * L3.y / horiz < top && shade < 1.0f; d += 1.0f) {
                float ry = y + d * L3.y / horiz;
                float gy = terrain_height(t, x0 + d * L3.x / horiz, z0 + d * L3.z / horiz);
                shade = std::max(shade, std::clamp(gy - ry + 0.25f, 0.0f, 1.0f));
            }
            uint8_t amount = static_cast<uint8_t>(shade * 200.0f);  // skylight keeps some light
            t.shadows[static_cast<size_t>(j) * side + i] = amount;
            pgm.push_back(static_cast<uint8_t>(255 - amount));
        }
    }
    gen_write(gen, "rabbithill/shadows.pgm", pgm);

    Bytes ppm;
    std::string sh = "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    ppm.assign(sh.begin(), sh.end());
    ppm.resize(sh.size() + static_cast<size_t>(side) * side * 3);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            terrain_shade_vertex(t, i, j, &ppm[sh.size() + (static_cast<size_t>(j) * side + i) * 3]);
    gen_write(gen, "rabbithill/shadingx2.ppm", ppm);

    // The tilemap: each 2-foot cell painted by what lies at its centre.
    Bytes tilemap(static_cast<size_t>(t.tiles_side) * t.tiles_side);
    for (int cz = 0; cz < t.tiles_side; ++cz)
        for (int cx = 0; cx < t.tiles_side; ++cx)
            tilemap[static_cast<size_t>(cz) * t.tiles_side + cx] =
                ground_at(L, (cx + 0.5) * t.tile_size, (cz + 0.5) * t.tile_size).tile;
    gen_write(gen, "rabbithill/tilemap", tilemap);

    gen_write_text(gen, "rabbithill/tileinfo",
                   "texture @rabbithill/dirt.png\n"
                   "friction 1.15 1\n"
                   "friction 1.05 10\n"
                   "friction 0.85 30\n"
                   "roll_resist 3 12 1\n"
                   "roll_resist 4 16 60\n"
                   "roost texture=@rabbithill/roost-dirt.k7 count=1.5 size=0.3 grow=3 drag=0.6 r=150 g=112 b=78 "
                   "fade_a=-150\n"
                   "roost texture=@rabbithill/roost-dust.k7 count=0.5 size=0.8 grow=6 drag=2 vscale=0.4 "
                   "slip_threshold=8 a=140 fade_a=-90\n"
                   "addtile\n"
                   "texture @rabbithill/hardpack.png\n"
                   "friction 1.25 1\n"
                   "friction 1.1 10\n"
                   "friction 0.95 30\n"
                   "roll_resist 2 6 1\n"
                   "roost texture=@rabbithill/roost-dust.k7 count=0.8 size=0.6 grow=5 drag=1.5 vscale=0.5 a=160 "
                   "fade_a=-120\n"
                   "erode_depth 0.3\n"
                   "erode_lower 90\n"
                   "addtile\n"
                   "texture @rabbithill/grass.png\n"
                   "friction 0.9 1\n"
                   "friction 0.7 12\n"
                   "friction 0.55 30\n"
                   "roll_resist 5 20 1\n"
                   "roost texture=@rabbithill/roost-grass.k7 count=1 size=0.25 grow=2 drag=0.8 r=90 g=130 b=60 "
                   "fade_a=-180\n"
                   "erode_depth 0.4\n"
                   "erode_radius 3\n"
                   "addtile\n"
                   "texture @rabbithill/loose.png\n"
                   "friction 1.2 1\n"
                   "friction 1.0 10\n"
                   "friction 0.8 30\n"
                   "roll_resist 6 24 1\n"
                   "roost texture=@rabbithill/roost-dirt.k7 count=2.5 size=0.35 grow=3 drag=0.6 r=120 g=88 b=60 "
                   "fade_a=-150\n"
                   "erode_depth 1.6\n"
                   "erode_lower 40\n"
                   "erode_inner_depth 0.2\n"
                   "addtile\n");
    gen_terrain_textures(gen);
    gen_write_text(gen, "rabbithill/notes", notes(L));
}

// The ground of the stock tracks: motocross tracks laid on height fields one foot per
// vertex, lit by a low sun, painted per surface, with a ground texture for each.
//
// A track is drawn as a turtle path (straights and arcs) so that it closes exactly
// and its features sit at known distances. The start straight is a spur: gates on a
// wide hard pad, funnelling into the lap where the last turn joins it. Local
// coordinates have the spur's junction at (0, 0) with the start straight heading +z;
// world = local + the design's origin. Each track's "notes" lists the places of its
// gates, timing lines, hay bales and jumps; its track objects (track_objects.cpp) and
// its "course", the line robots ride before any is recorded (course.cpp), are written
// from the same layout.
//
// Jumps are shaped by ballistics: each jump names the speed a rider brings to it and
// the angle of its lip; the top of a tabletop or the gap of a double is then sized so
// that the flight from the lip comes down a quarter of the way down the landing ramp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "datagen/datagen.h"
#include "datagen/terrain_design.h"
#include "datagen/terrain_texture.h"
#include "resources/resources.h"
#include "track/track.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kShoulder = 12;  // blend from the track bed to the natural ground
constexpr double kMph = 5280.0 / 3600.0;
constexpr double kLandAt = 0.25;   // where on the landing ramp the design flight comes down
constexpr double kBuiltMargin = 6;  // feet of packed ground before and after a jump
constexpr double kMarkClear = 10;   // feet between a jump and a timing line

// Feet from a jump's foot to the end of its landing; -1 for other features.
double jump_length(const Feature& f) {
    return f.kind == table_top ? f.a + f.b + f.c : f.kind == double_jump ? f.a + f.b + f.c + f.d + f.e : -1;
}

// The run-up face rises as v^1.4, so its slope at the lip is 1.4 h / length. Whole feet,
// so that the lip stands on a vertex of the height field and the take-off is built exactly.
double run_up(double h, double lip_deg) { return std::round(1.4 * h / std::tan(lip_deg * kPi / 180)); }

Feature table(double at, double h, double lip_deg, double down, double mph) {
    return {table_top, at, h, run_up(h, lip_deg), 0, down, 0, 0, 0, mph};
}
Feature gap_jump(double at, double h, double lip_deg, double back, double land_back, double down, double mph) {
    return {double_jump, at, h, run_up(h, lip_deg), back, 0, land_back, down, 0, mph};
}
Feature bumps(FeatureKind k, double at, double h, double period, int n) { return {k, at, h, period, 0, 0, 0, 0, n, 0}; }

Segment straight(double len, const char* name, std::vector<Feature> f) { return Segment{len, 0, 0, 0, std::move(f), name}; }
Segment arc(double r, double turn_deg, double berm, const char* name) {
    double t = turn_deg * kPi / 180;
    return Segment{r * std::fabs(t), r, t, berm, {}, name};
}

double natural_rabbithill(double wx, double wz) {
    // A broad hill to the south-east, gentle swells, and a rim of higher ground.
    double h = 20;
    h += 14 * std::exp(-((wx - 800) * (wx - 800) + (wz - 300) * (wz - 300)) / (2 * 140.0 * 140.0));
    h += 3 * std::sin(wx / 97 + 1.3) * std::cos(wz / 131 - 0.4);
    h += 1.5 * std::sin((wx + wz) / 53);
    h += 0.6 * std::sin(wx / 23 + 2 * std::cos(wz / 37));
    // Each side of the field rises on its own, so the corners round off smoothly.
    for (double edge : {wx, 1024 - wx, wz, 1024 - wz}) {
        double u = std::clamp(edge / 160, 0.0, 1.0);
        h += 12 * (1 - u * u * (3 - 2 * u));
    }
    return h;
}

double natural_sandhollow(double wx, double wz) {
    // A flat river bottom with low dunes; banks rise on every side.
    double h = 10;
    h += 1.2 * std::sin(wx / 31 + 0.7) * std::cos(wz / 43 - 1.1);
    h += 0.5 * std::sin((wx - wz) / 17);
    for (double edge : {wx, 512 - wx, wz, 512 - wz}) {
        double u = std::clamp(edge / 80, 0.0, 1.0);
        h += 9 * (1 - u * u * (3 - 2 * u));
    }
    return h;
}

// Checkpoints spread over segments first..last, one per kCheckpointEvery feet or part of
// it, each in the middle of its share: close enough together that a rider who crosses
// none for a few seconds has lost the way. The segments after the finish are left out:
// from the gates the first lap joins the course after them.
constexpr double kCheckpointEvery = 100;
std::vector<Mark> spread_marks(const std::vector<Segment>& segs, int first, int last) {
    std::vector<Mark> m;
    for (int i = first; i <= last; ++i) {
        const Segment& g = segs[static_cast<size_t>(i)];
        const int n = std::max(1, static_cast<int>(std::lround(g.length / kCheckpointEvery)));
        for (int k = 0; k < n; ++k) m.push_back({i, g.length * (k + 0.5) / n, g.name});
    }
    return m;
}

// Marks from the finish round to the lap's start, so that no stretch of the lap goes long
// without a checkpoint: a rider who misses one is known to have missed it soon.
std::vector<Mark> marks_after_finish(const std::vector<Segment>& segs, const Mark& finish) {
    std::vector<Mark> m;
    const Segment& f = segs[static_cast<size_t>(finish.segment)];
    const double rest = f.length - finish.u;
    const int n = static_cast<int>(std::lround(rest / kCheckpointEvery));
    for (int k = 0; k < n; ++k) m.push_back({finish.segment, finish.u + rest * (k + 0.5) / n, f.name});
    if (finish.segment + 1 < static_cast<int>(segs.size())) {
        const std::vector<Mark> rest_of_lap = spread_marks(segs, finish.segment + 1, static_cast<int>(segs.size()) - 1);
        m.insert(m.end(), rest_of_lap.begin(), rest_of_lap.end());
    }
    return m;
}

}  // namespace

const std::vector<Design>& stock_designs() {
    static const std::vector<Design> designs = [] {
        std::vector<Design> d(2);
        Design& r = d[0];
        r.name = "rabbithill";
        r.title = "Rabbit Hill";
        r.level = 9;
        r.origin_x = 477, r.origin_z = 637;
        r.half_width = 20;
        r.ground = natural_rabbithill;
        r.segs = {
            straight(80, "end of the start straight", {}),
            arc(60, 180, 3.5, "first turn (right, bermed)"),
            straight(320, "tabletop straight", {table(100, 6, 22, 38, 33), bumps(rollers, 232, 2.0, 26, 3)}),
            arc(40, -180, 3.0, "second turn (left hairpin, bermed)"),
            straight(320, "double straight", {table(40, 4.5, 20, 28, 27), gap_jump(150, 5, 26, 6, 8, 36, 34)}),
            arc(40, 180, 3.0, "third turn (right hairpin, bermed)"),
            straight(420, "rhythm section", {bumps(rollers, 40, 2.5, 24, 6), table(250, 7, 24, 38, 32)}),
            arc(50, 90, 2.0, "fourth turn (right)"),
            straight(530, "whoops straight", {bumps(whoops, 60, 1.0, 12, 12), gap_jump(260, 6, 26, 6, 9, 38, 36)}),
            arc(50, 90, 2.5, "fifth turn (right)"),
            straight(240, "hill climb", {table(90, 5, 22, 30, 30)}),
            arc(50, 90, 2.5, "sixth turn (right, over the hill)"),
            straight(250, "finish straight", {gap_jump(130, 4, 24, 5, 7, 30, 32)}),
            // No berm: this turn runs onto the start straight, where a berm would be a
            // ridge across the path of the riders leaving the gates.
            arc(50, -90, 0, "last turn (left, onto the start straight)"),
        };
        r.gates = 40, r.gate_spacing = 3.5, r.gate_z = -200, r.spur_start = -222;
        r.pad_half = 70, r.pad_end = -130, r.narrow_end = -40;
        r.finish = {12, 60, "finish"};
        r.checkpoints = spread_marks(r.segs, 0, 11);
        r.after_finish = marks_after_finish(r.segs, r.finish);
        r.bale_segs = {1, 3, 5};
        r.tuff_segs = {7, 9, 11};
        r.sand = false;

        Design& s = d[1];
        s.name = "sandhollow";
        s.title = "Sand Hollow";
        s.level = 8;
        s.origin_x = 280, s.origin_z = 290;
        s.half_width = 18;
        s.ground = natural_sandhollow;
        s.segs = {
            straight(60, "end of the start straight", {}),
            arc(40, 180, 2.5, "first turn (right, bermed)"),
            // The first jump out of the first turn is a tabletop: a full gate comes out of the
            // turn nose to tail, and short of the speed to clear a gap it rolls a table.
            straight(170, "rhythm lane", {table(45, 3.5, 26, 22, 24), bumps(rollers, 112, 1.5, 16, 2)}),
            arc(30, -180, 2.0, "second turn (left hairpin, bermed)"),
            straight(170, "tabletop lane", {table(30, 4, 24, 24, 25), bumps(rollers, 100, 1.2, 15, 4)}),
            arc(30, 180, 2.0, "third turn (right hairpin, bermed)"),
            straight(220, "sand whoops", {bumps(whoops, 25, 0.8, 14, 10)}),
            arc(25, 90, 1.5, "fourth turn (right)"),
            straight(300, "back straight", {gap_jump(60, 5, 24, 6, 8, 32, 30), table(170, 3.5, 22, 22, 26)}),
            arc(25, 90, 1.5, "fifth turn (right)"),
            straight(110, "roller lane", {bumps(rollers, 20, 1.5, 18, 4)}),
            arc(25, 90, 1.5, "sixth turn (right)"),
            straight(100, "finish straight", {}),
            arc(25, -90, 0, "last turn (left, onto the start straight)"),
        };
        s.gates = 20, s.gate_spacing = 3.5, s.gate_z = -120, s.spur_start = -140;
        s.pad_half = 35, s.pad_end = -80, s.narrow_end = -30;
        s.finish = {12, 40, "finish"};
        s.checkpoints = spread_marks(s.segs, 0, 11);
        s.after_finish = marks_after_finish(s.segs, s.finish);
        s.bale_segs = {1};
        s.tuff_segs = {3, 5, 7, 9, 11};
        s.sand = true;
        return d;
    }();
    return designs;
}

namespace {
std::vector<Sample> sample_lap(const Design& d, const std::vector<Segment>& segs, double step) {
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
        std::fprintf(stderr, "datagen: %s lap does not close (%.4f, %.4f)\n", d.name, x, z);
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

// Where the flight from the lip at lip_u (feet into the straight) comes down on the
// ground H, in feet past the lip. The take-off angle is the face's slope over its last
// foot, the same rule the jump test applies to the written heights.
double flight_distance(const std::function<double(double)>& H, double lip_u, double speed) {
    const double y0 = H(lip_u), slope = y0 - H(lip_u - 1);
    const double vx = speed / std::sqrt(1 + slope * slope);
    for (double x = 0.1; x < 400; x += 0.05) {
        double y = y0 + slope * x - kGravity / 2 * x * x / (vx * vx);
        if (y <= H(lip_u + x)) return x;
    }
    return 400;
}

}  // namespace

const Sample& sample_at(const Layout& L, int seg, double u) {
    for (const Sample& p : L.samples)
        if (p.segment == seg && p.u >= u - 1e-9) return p;
    return L.samples.front();
}

void build_layout(Layout& L, const Design& d) {
    L.design = &d;
    L.segs = d.segs;
    L.size = static_cast<double>(1 << (d.level + 1));  // 2^(level + 1) + 1 vertices a side
    L.samples = sample_lap(d, L.segs, 0.5);
    const size_t n = L.samples.size();
    // Far enough to find the lap from anywhere on its shoulder (a bermed edge is 3 feet out).
    L.bucket_reach = static_cast<int>(std::ceil((d.half_width + 3 + kShoulder) / 32));
    std::vector<double> ground(n);
    for (size_t i = 0; i < n; ++i) ground[i] = d.ground(L.samples[i].x + d.origin_x, L.samples[i].z + d.origin_z);
    // The bed follows the ground smoothed over 120 feet of track, so climbs are gentle.
    const int half = 120;
    L.bed.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        double sum = 0;
        for (int k = -half; k <= half; ++k) sum += ground[(i + n + static_cast<size_t>(k + static_cast<int>(n))) % n];
        L.bed[i] = sum / (2 * half + 1);
    }
    L.spur_bed = L.bed[0];

    // Size each jump so that its design flight lands kLandAt into its landing ramp. The
    // bed does not depend on the features, so each straight is solved on its own bed.
    for (int si = 0; si < static_cast<int>(L.segs.size()); ++si) {
        Segment& g = L.segs[static_cast<size_t>(si)];
        if (g.radius > 0) continue;
        size_t first = 0;
        while (L.samples[first].segment != si) ++first;
        auto bed_at = [&](double u) {
            double k = std::clamp(u / 0.5, 0.0, g.length / 0.5 - 1);
            size_t i = static_cast<size_t>(k);
            double f = k - static_cast<double>(i);
            size_t j = std::min(i + 1, static_cast<size_t>(g.length / 0.5) - 1);
            return L.bed[first + i] + (L.bed[first + j] - L.bed[first + i]) * f;
        };
        auto exact = [&](double u) {
            double h = bed_at(u);
            for (const Feature& f : g.features) h += feature_height(f, u - f.at);
            return h;
        };
        // The ground as the height field holds it: exact at each whole foot (the
        // straights run along the grid), straight lines between.
        auto H = [&](double u) {
            double k = std::floor(u), f = u - k;
            return exact(k) + (exact(k + 1) - exact(k)) * f;
        };
        for (Feature& f : g.features) {
            if (f.kind != table_top && f.kind != double_jump) continue;
            const double lip_u = f.at + f.a;
            // The run-up's climb costs the rider its share of speed.
            const double v = f.mph * kMph, speed = std::sqrt(std::max(v * v - 2 * kGravity * f.height, 1.0));
            double& size = f.kind == table_top ? f.b : f.c;
            auto ramp_from = [&] { return f.kind == table_top ? f.b : f.b + f.c + f.d; };
            const double down = f.kind == table_top ? f.c : f.e;
            // Too short a top or gap and the flight overshoots the ramp; too long and it
            // falls short. Halve the interval between the two.
            double lo = 0, hi = 200;
            for (int it = 0; it < 40; ++it) {
                size = (lo + hi) / 2;
                double miss = flight_distance(H, lip_u, speed) - (ramp_from() + kLandAt * down);
                (miss > 0 ? lo : hi) = size;
            }
            size = std::round(size);  // whole feet, on the vertices of the height field
            L.jumps.push_back({si, lip_u, speed, ramp_from(), ramp_from() + down, flight_distance(H, lip_u, speed), size});
        }
    }

    L.profile.assign(n, 0);
    L.built.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const Sample& p = L.samples[i];
        for (const Feature& f : L.segs[static_cast<size_t>(p.segment)].features) {
            L.profile[i] += feature_height(f, p.u - f.at);
            // Jumps, rollers and whoops are built of packed ground: loose dirt or sand on a
            // face would be dug into a kicker by the first laps of a full gate.
            const double length = f.kind == rollers || f.kind == whoops ? f.count * f.a : jump_length(f);
            if (length > 0 && p.u >= f.at - kBuiltMargin && p.u <= f.at + length + kBuiltMargin) L.built[i] = 1;
        }
    }
    // Timing lines lie in the ground, off the jumps: one under a gap's air is crossed only
    // by a bike that clears the gap, so a rider put back before it from a stop could not.
    L.lap_marks = d.after_finish;
    L.lap_marks.insert(L.lap_marks.end(), d.checkpoints.begin(), d.checkpoints.end());
    for (Mark& m : L.lap_marks) {
        const Segment& g = L.segs[static_cast<size_t>(m.segment)];
        for (const Feature& f : g.features) {
            const double length = jump_length(f);
            if (length < 0 || m.u < f.at - kMarkClear || m.u > f.at + length + kMarkClear) continue;
            // To the nearer end, so that the lines either side stay about evenly apart.
            const double before = f.at - kMarkClear, past = f.at + length + kMarkClear;
            const bool back = past >= g.length || (before >= 0 && m.u - before < past - m.u);
            m.u = back ? std::max(before, 0.0) : past;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        int bx = static_cast<int>((L.samples[i].x + d.origin_x) / 32), bz = static_cast<int>((L.samples[i].z + d.origin_z) / 32);
        if (bx >= 0 && bz >= 0 && bx < Layout::kBuckets && bz < Layout::kBuckets) L.bucket[bz][bx].push_back(static_cast<int>(i));
    }
}

double spur_half_width(const Design& d, double z) {
    const double narrow = d.half_width + 2;
    if (z < d.pad_end) return d.pad_half;
    if (z > d.narrow_end) return narrow;
    double u = (z - d.pad_end) / (d.narrow_end - d.pad_end);
    return d.pad_half + (narrow - d.pad_half) * smoothstep(u);
}

namespace {

// Nearest lap sample to a world point within the bucket reach; -1 when none.
int nearest_sample(const Layout& L, double wx, double wz, double* dist2) {
    int bx = static_cast<int>(wx / 32), bz = static_cast<int>(wz / 32);
    int best = -1;
    double bd = 1e30;
    const int r = L.bucket_reach;
    for (int z = bz - r; z <= bz + r; ++z) {
        for (int x = bx - r; x <= bx + r; ++x) {
            if (x < 0 || z < 0 || x >= Layout::kBuckets || z >= Layout::kBuckets) continue;
            for (int i : L.bucket[z][x]) {
                double dx = L.samples[static_cast<size_t>(i)].x + L.design->origin_x - wx;
                double dz = L.samples[static_cast<size_t>(i)].z + L.design->origin_z - wz;
                double dd = dx * dx + dz * dz;
                if (dd < bd) bd = dd, best = i;
            }
        }
    }
    *dist2 = bd;
    return best;
}

// Signed lateral offset of a world point from lap sample i (positive = the rider's right).
double lateral(const Layout& L, int i, double wx, double wz) {
    const Sample& p = L.samples[static_cast<size_t>(i)];
    double dx = wx - (p.x + L.design->origin_x), dz = wz - (p.z + L.design->origin_z);
    return p.hx * dz - p.hz * dx;
}

// Berm height at lateral offset d on sample i (the outside of an arc rises).
double berm_at(const Layout& L, int i, double d) {
    const Sample& p = L.samples[static_cast<size_t>(i)];
    const Segment& g = L.segs[static_cast<size_t>(p.segment)];
    if (g.radius <= 0 || g.berm <= 0) return 0;
    double outside = g.turn > 0 ? -d : d;
    double ramp = smoothstep(p.u / 15) * smoothstep((g.length - p.u) / 15);
    double across = std::clamp(outside / (L.design->half_width + 2), 0.0, 1.0);
    return g.berm * ramp * across * across;
}

}  // namespace

GroundPoint ground_at(const Layout& L, double wx, double wz) {
    const Design& d = *L.design;
    const bool sand = d.sand;
    const uint8_t off = tile_grass, pad = tile_hardpack, track = tile_dirt, berm_tile = sand ? tile_dirt : tile_loose;
    GroundPoint g{d.ground(wx, wz), off};
    // The start spur: a straight pad along local x = 0.
    double lx = wx - d.origin_x, lz = wz - d.origin_z;
    if (lz > d.spur_start - kShoulder && lz < 10) {
        double half = spur_half_width(d, lz);
        double dx = std::fabs(lx) - half;
        double dz = d.spur_start - lz;  // beyond the back of the pad
        double out = std::max(dx, dz);
        double w = out <= 0 ? 1 : 1 - smoothstep(out / kShoulder);
        g.height += (L.spur_bed - g.height) * w;
        if (out <= 1 && lz < d.narrow_end + 10) g.tile = pad;
    }
    double d2;
    int i = nearest_sample(L, wx, wz, &d2);
    if (i >= 0) {
        double lat = lateral(L, i, wx, wz);
        double berm = berm_at(L, i, lat);
        double edge = d.half_width + (berm > 0 ? 3 : 0);
        double dist = std::sqrt(d2);
        double w = dist <= edge ? 1 : 1 - smoothstep((dist - edge) / kShoulder);
        double target = L.bed[static_cast<size_t>(i)] + L.profile[static_cast<size_t>(i)] +
                        berm_at(L, i, std::clamp(lat, -(d.half_width + 2), d.half_width + 2));
        g.height += (target - g.height) * w;
        if (dist <= d.half_width + 1) g.tile = berm > 0.5 ? berm_tile : L.built[static_cast<size_t>(i)] ? pad : track;
    }
    return g;
}

namespace {

// ---- Files ---------------------------------------------------------------------------

std::string fmt(const char* f, double a, double b) {
    char buf[96];
    std::snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

double tidy(double v) { return std::round(v * 100) / 100 + 0.0; }  // + 0.0: no "-0.00"

std::string notes(const Layout& L) {
    const Design& d = *L.design;
    std::string s = std::string(d.title) +
                    ": places for the track objects (world feet; x and z on the ground,\n"
                    "y from the terrain). The lap runs clockwise seen from above, about " +
                    std::to_string(static_cast<int>(L.samples.size() / 2)) + " feet long.\n\n";
    s += "start gates: " + std::to_string(d.gates) + " gates in a row across the pad, " + fmt("%.1f", d.gate_spacing, 0) +
         " feet apart, facing +z\n  (heading pi: riders stand behind the line at smaller z)\n";
    for (int g = 0; g < d.gates; ++g)
        s += "  gate " + std::to_string(g) +
             fmt(" at [%.2f %.2f]\n", d.origin_x - d.gate_spacing * (d.gates - 1) / 2 + d.gate_spacing * g, d.origin_z + d.gate_z);
    s += "\nsegments (start, end; local distance along the lap):\n";
    double at = 0;
    for (const Segment& g : L.segs) {
        s += "  " + fmt("%6.0f %6.0f ", at, at + g.length) + g.name + "\n";
        at += g.length;
    }
    s += "\ntiming lines (centre, direction of travel; " + std::to_string(static_cast<int>(2 * d.half_width)) + " feet wide):\n";
    auto line_at = [&](const std::string& what, const Mark& m) {
        const Sample& p = sample_at(L, m.segment, m.u);
        s += "  " + what + fmt(" [%.1f %.1f]", p.x + d.origin_x, p.z + d.origin_z) +
             fmt(" heading [%.2f %.2f]\n", tidy(p.hx), tidy(p.hz));
    };
    line_at("finish", d.finish);
    // Numbered as in timing_gates: those after the finish first.
    const std::vector<Mark>& marks = L.lap_marks;
    for (size_t k = 0; k < marks.size(); ++k)
        line_at("checkpoint " + std::to_string(k + 1) + " (" + marks[k].name + ")", marks[k]);
    s += "\njumps (lip, heading, lip speed in ft/s, landing ramp in feet past the lip;\n"
         "the design flight from the lip at that speed lands where \"lands\" says):\n";
    for (const JumpPlace& j : L.jumps) {
        const Sample& p = sample_at(L, j.segment, j.lip_u);
        double x = p.x + d.origin_x + p.hx * (j.lip_u - p.u), z = p.z + d.origin_z + p.hz * (j.lip_u - p.u);
        const bool table = j.ramp_from == j.size;
        char line[256];
        std::snprintf(line, sizeof line, "  jump [%.2f %.2f] heading [%.0f %.0f] speed %.2f ramp %.2f %.2f lands %.1f (%s %.2f ft)\n",
                      x, z, tidy(p.hx), tidy(p.hz), j.lip_speed, j.ramp_from, j.ramp_to, j.design_land,
                      table ? "tabletop, top" : "double, gap", j.size);
        s += line;
    }
    s += "\nhay bales (outside of the bermed turns, every 15 feet):\n";
    for (int seg : d.bale_segs) {
        const Segment& g = L.segs[static_cast<size_t>(seg)];
        double next = 0;
        for (const Sample& p : L.samples) {
            if (p.segment != seg || p.u < next) continue;
            next += 15;
            // The arc turns towards (-hz, hx) when its turn is positive; outside is opposite.
            double side = g.turn > 0 ? 1 : -1;
            double off = d.half_width + 5;
            double x = p.x + d.origin_x + side * off * p.hz, z = p.z + d.origin_z - side * off * p.hx;
            s += fmt("  [%.1f %.1f]\n", x, z);
        }
    }
    s += "\nsun: the vector in \"lighting\"; shading and shadows were made with it.\n";
    return s;
}

const char* kRabbithillTiles =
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
    "addtile\n";

// Sand: the wheels sink and drag (high rolling resistance that grows with speed), grip
// is soft, and every pass digs deep ruts; the pad is packed sand, the infield scrub.
const char* kSandhollowTiles =
    "texture @sandhollow/sand.png\n"
    "friction 1.0 1\n"
    "friction 0.9 10\n"
    "friction 0.7 30\n"
    "roll_resist 10 30 1\n"
    "roll_resist 14 40 60\n"
    "roost texture=@sandhollow/roost-sand.k7 count=3 size=0.3 grow=3 drag=0.7 r=205 g=180 b=130 "
    "fade_a=-140\n"
    "roost texture=@sandhollow/roost-dust.k7 count=0.6 size=0.9 grow=6 drag=2 vscale=0.4 "
    "slip_threshold=6 a=120 fade_a=-80\n"
    "erode_depth 2.0\n"
    "erode_lower 30\n"
    "erode_inner_depth 0.3\n"
    "addtile\n"
    "texture @sandhollow/packed.png\n"
    "friction 1.15 1\n"
    "friction 1.0 10\n"
    "friction 0.85 30\n"
    "roll_resist 4 14 1\n"
    "roost texture=@sandhollow/roost-dust.k7 count=0.8 size=0.6 grow=5 drag=1.5 vscale=0.5 a=150 "
    "fade_a=-120\n"
    "erode_depth 0.5\n"
    "erode_lower 80\n"
    "addtile\n"
    "texture @sandhollow/scrub.png\n"
    "friction 0.85 1\n"
    "friction 0.65 12\n"
    "friction 0.5 30\n"
    "roll_resist 8 24 1\n"
    "roost texture=@sandhollow/roost-sand.k7 count=1 size=0.25 grow=2 drag=0.8 r=150 g=140 b=100 "
    "fade_a=-180\n"
    "erode_depth 0.6\n"
    "erode_radius 3\n"
    "addtile\n";

void gen_track_ground(DataGen& gen, const Design& d) {
    Layout L;
    build_layout(L, d);
    const std::string dir = std::string(d.name) + "/";

    Terrain t;
    if (!terrain_allocate(t, d.level, 1.0f, false)) {
        gen.ok = false;
        return;
    }
    const int side = t.side;
    std::vector<double> h(static_cast<size_t>(side) * side);
    double lo = 1e30, hi = -1e30;
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            double v = ground_at(L, i, j).height;
            h[static_cast<size_t>(j) * side + i] = v;
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
    }
    // Whole feet for the range, so the header's numbers are exact.
    const double min_h = std::floor(lo) - 1, max_h = std::ceil(hi) + 1;
    std::string header = std::to_string(d.level) + " 1 " + std::to_string(static_cast<int>(min_h)) + " " +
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
    gen_write(gen, dir + "terrain.hf", hf);

    // Afternoon sun from the south-west, about 40 degrees up (sandhollow: higher, from the south).
    const double sun_raw[2][3] = {{-0.55, 0.64, -0.53}, {-0.25, 0.85, -0.46}};
    const double* sr = sun_raw[d.sand ? 1 : 0];
    const double sl = std::sqrt(sr[0] * sr[0] + sr[1] * sr[1] + sr[2] * sr[2]);
    const double sun[3] = {sr[0] / sl, sr[1] / sl, sr[2] / sl};
    t.lighting.sun = {static_cast<float>(sun[0]), static_cast<float>(sun[1]), static_cast<float>(sun[2])};
    t.lighting.sun_color = d.sand ? Vec3f{1.0f, 0.97f, 0.9f} : Vec3f{1.0f, 0.96f, 0.88f};
    t.lighting.ambient = d.sand ? Vec3f{0.56f, 0.57f, 0.6f} : Vec3f{0.52f, 0.55f, 0.62f};

    // Shadows: march from each vertex towards the sun; softened over the last foot.
    const float top = static_cast<float>(max_h);
    const Vec3f L3 = t.lighting.sun;
    const float horiz = std::sqrt(L3.x * L3.x + L3.z * L3.z);
    Bytes pgm;
    std::string ph = "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    pgm.assign(ph.begin(), ph.end());
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const float x0 = static_cast<float>(i), z0 = static_cast<float>(j);
            float y = t.heights[static_cast<size_t>(j) * side + i];
            float shade = 0;
            for (float dd = 1.0f; y + dd * L3.y / horiz < top && shade < 1.0f; dd += 1.0f) {
                float ry = y + dd * L3.y / horiz;
                float gy = terrain_height(t, x0 + dd * L3.x / horiz, z0 + dd * L3.z / horiz);
                shade = std::max(shade, std::clamp(gy - ry + 0.25f, 0.0f, 1.0f));
            }
            uint8_t amount = static_cast<uint8_t>(shade * 200.0f);  // skylight keeps some light
            t.shadows[static_cast<size_t>(j) * side + i] = amount;
            pgm.push_back(static_cast<uint8_t>(255 - amount));
        }
    }
    gen_write(gen, dir + "shadows.pgm", pgm);

    Bytes ppm;
    std::string sh = "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    ppm.assign(sh.begin(), sh.end());
    ppm.resize(sh.size() + static_cast<size_t>(side) * side * 3);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) terrain_shade_vertex(t, i, j, &ppm[sh.size() + (static_cast<size_t>(j) * side + i) * 3]);
    gen_write(gen, dir + "shadingx2.ppm", ppm);

    // The tilemap: each cell painted by what lies at its centre.
    Bytes tilemap(static_cast<size_t>(t.tiles_side) * t.tiles_side);
    for (int cz = 0; cz < t.tiles_side; ++cz)
        for (int cx = 0; cx < t.tiles_side; ++cx)
            tilemap[static_cast<size_t>(cz) * t.tiles_side + cx] =
                ground_at(L, (cx + 0.5) * t.tile_size, (cz + 0.5) * t.tile_size).tile;
    gen_write(gen, dir + "tilemap", tilemap);

    gen_write_text(gen, dir + "tileinfo", d.sand ? kSandhollowTiles : kRabbithillTiles);
    if (d.sand)
        gen_sand_textures(gen, d.name);
    else
        gen_terrain_textures(gen);
    gen_write_text(gen, dir + "notes", notes(L));
    gen_course(gen, L, t);
    gen_track_objects(gen, L, t, sun);
}

}  // namespace

void gen_terrain(DataGen& gen) {
    for (const Design& d : stock_designs()) gen_track_ground(gen, d);
    gen_track_models(gen);
}

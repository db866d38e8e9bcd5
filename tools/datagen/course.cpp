// The designed course of a stock track: the lap's centreline and the start spur as
// points with the speeds a rider should hold there, for a robot to follow before any
// line has been recorded on the track.
//
// The speeds come from the design, not from a ride: corners from their radius and a
// grip a rider can hold without sliding out, jumps from the speed the jump was sized
// for (so the flight comes down on the landing ramp), bumps and straights from caps a
// bike rides without being thrown. Then two passes bound how fast the speed may rise
// and fall, so that every change is one the bike can make. Points in the air carry
// their speed negative, as recorded lines do.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "datagen/terrain_design.h"
#include "track/track.h"

namespace {

constexpr double kMph = 5280.0 / 3600.0;
constexpr double kSpacing = 2;  // feet between written points
// Sideways acceleration in a corner, in g. The stock bikes hold more, but a robot that
// follows points runs wide of them by a few feet in a turn, more the faster it goes.
constexpr double kCornerGrip = 0.3;
constexpr double kStraightSpeed = 45;  // ft/s, the fastest the course cruises
constexpr double kSandSpeed = 40;      // in sand
// Rollers and whoops: ridden over, not jumped. Slower, the bike noses into each face;
// faster, each crest throws it.
constexpr double kBumpSpeed = 20;
constexpr double kBumpLeadIn = 15;  // feet before a bump field its speed holds
// Jumps: the run-up speed holds for this long before the face, a few per cent above
// the design speed (landing long on the ramp is safe, short on the gap is not). A jump
// whose run-up speed the bike cannot reach (to kJumpReach of it) is not jumped.
constexpr double kJumpLeadIn = 5;
constexpr double kJumpMargin = 1.03;
constexpr double kJumpReach = 0.97;
constexpr double kReachCap = 70;   // ft/s: what a straight allows when judging a run-up
constexpr double kRollSpeed = 6;   // ft/s over a table that is not jumped: no flight off its lip
// How fast a robot gains and sheds speed (ft/s^2). Flat out the bikes gain about 26
// from 20 to 55 ft/s.
constexpr double kAccel = 25;
constexpr double kBrake = 14;

struct CoursePoint {
    double x, y, z, speed, half_width;
};

double cruise(const Design& d) { return d.sand ? kSandSpeed : kStraightSpeed; }

struct Limit {
    double cap = 0;               // at most this
    double fixed = 0;             // > 0: exactly this (jump run-ups)
    bool air = false;             // the design flight is over this point
};

// Bounds the speeds so that they rise by at most kAccel and fall by at most kBrake
// per foot travelled (v^2 changes by 2 a ds). `loop`: the sequence closes on itself.
void bound_changes(std::vector<double>& v, double ds, bool loop) {
    const size_t n = v.size();
    if (n < 2) return;
    // Round a loop twice, so that a limit near its end reaches past its start.
    const int rounds = loop ? 2 : 1;
    auto brake = [&](size_t from, size_t to) { v[to] = std::min(v[to], std::sqrt(v[from] * v[from] + 2 * kBrake * ds)); };
    auto accel = [&](size_t from, size_t to) { v[to] = std::min(v[to], std::sqrt(v[from] * v[from] + 2 * kAccel * ds)); };
    for (int r = 0; r < rounds; ++r) {
        if (loop) brake(0, n - 1);
        for (size_t k = n - 1; k > 0; --k) brake(k, k - 1);
    }
    for (int r = 0; r < rounds; ++r) {
        if (loop) accel(n - 1, 0);
        for (size_t k = 1; k < n; ++k) accel(k - 1, k);
    }
}

std::vector<double> speeds(const std::vector<Limit>& lim) {
    std::vector<double> v(lim.size());
    for (size_t i = 0; i < lim.size(); ++i) v[i] = lim[i].fixed > 0 ? lim[i].fixed : lim[i].cap;
    return v;
}

// Speed limits at every lap sample, from the segment and the features it lies on.
std::vector<Limit> lap_limits(const Layout& L, std::string& notes) {
    const Design& d = *L.design;
    std::vector<Limit> lim(L.samples.size());
    for (size_t i = 0; i < L.samples.size(); ++i) {
        const Sample& p = L.samples[i];
        const Segment& g = L.segs[static_cast<size_t>(p.segment)];
        Limit& l = lim[i];
        l.cap = cruise(d);
        if (g.radius > 0) l.cap = std::min(l.cap, std::sqrt(kCornerGrip * kGravity * g.radius));
        for (const Feature& f : g.features) {
            if (f.kind == rollers || f.kind == whoops) {
                if (p.u >= f.at - kBumpLeadIn && p.u <= f.at + f.a * f.count) l.cap = std::min(l.cap, kBumpSpeed);
            }
        }
    }
    // Each jump in lap order, as the limits so far let the bike come to it: jumped at
    // its design speed where the bike gets up to that speed on the way in; else a
    // tabletop is rolled over slowly (half-taken it comes down on the edge of its top),
    // and a double is jumped as fast as the run-up allows.
    const double ds = L.samples.size() > 1 ? L.samples[1].s - L.samples[0].s : 0.5;
    for (const JumpPlace& j : L.jumps) {
        const Segment& g = L.segs[static_cast<size_t>(j.segment)];
        const Feature* f = nullptr;
        for (const Feature& c : g.features)
            if ((c.kind == table_top || c.kind == double_jump) && std::fabs(c.at + c.a - j.lip_u) < 1e-6) f = &c;
        if (!f) continue;
        double foot = f->mph * kMph * kJumpMargin, lip = j.lip_speed * kJumpMargin;
        // The straights' cap is a robot's cruising speed, not what it could reach.
        std::vector<double> v = speeds(lim);
        for (size_t i = 0; i < v.size(); ++i)
            if (lim[i].fixed <= 0 && lim[i].cap >= cruise(*L.design)) v[i] = kReachCap;
        bound_changes(v, ds, true);
        double reach = 1e9;
        for (size_t i = 0; i < L.samples.size(); ++i) {
            const Sample& p = L.samples[i];
            if (p.segment == j.segment && j.lip_u - p.u <= f->a + kJumpLeadIn) {
                reach = v[i];
                break;
            }
        }
        // A double cannot be rolled: the back of its take-off drops into the gap. One
        // the bike cannot get up to speed for is jumped as fast as it can, and comes
        // down short, on the landing's top.
        const bool short_double = reach < foot * kJumpReach && f->kind == double_jump;
        if (short_double) {
            lip = std::sqrt(std::max(lip * lip - (foot * foot - reach * reach), 1.0));
            foot = reach;
        }
        const bool jumped = reach >= foot * kJumpReach;
        char line[160];
        const Sample& at = sample_at(L, j.segment, 0);
        const double s_lip = at.s - at.u + j.lip_u;
        if (short_double)
            std::snprintf(line, sizeof line, "# jump with its lip at %.0f ft: jumped short, %.1f ft/s at its foot (designed for %.1f)\n",
                          s_lip, foot, f->mph * kMph);
        else if (jumped)
            std::snprintf(line, sizeof line, "# jump with its lip at %.0f ft: jumped, %.1f ft/s at its foot\n", s_lip, foot);
        else
            std::snprintf(line, sizeof line, "# jump with its lip at %.0f ft: rolled at %.0f ft/s (the run-up reaches %.1f of %.1f ft/s)\n",
                          s_lip, kRollSpeed, reach, foot);
        notes += line;
        for (size_t i = 0; i < L.samples.size(); ++i) {
            const Sample& p = L.samples[i];
            if (p.segment != j.segment) continue;
            const double to_lip = j.lip_u - p.u;
            Limit& l = lim[i];
            if (!jumped) {
                if (to_lip <= f->a + kJumpLeadIn && to_lip >= -j.ramp_to) l.cap = std::min(l.cap, kRollSpeed);
                continue;
            }
            // Ahead of the run-up the cruising cap gives way, so the bike can get there.
            const double build = (foot * foot - cruise(*L.design) * cruise(*L.design)) / (2 * kAccel);
            if (to_lip > f->a + kJumpLeadIn && to_lip <= f->a + kJumpLeadIn + build && l.cap >= cruise(*L.design))
                l.cap = foot;
            if (to_lip > f->a + kJumpLeadIn || to_lip < -j.design_land) continue;
            if (to_lip > f->a) {
                l.fixed = foot;
            } else if (to_lip >= 0) {
                // Up the face the climb takes its share, as the jump was sized for.
                const double k = 1 - to_lip / f->a;
                l.fixed = std::sqrt(foot * foot + (lip * lip - foot * foot) * k);
            } else {
                l.fixed = lip;
                l.air = true;
            }
        }
    }
    return lim;
}

double ground(const Terrain& t, double x, double z) { return terrain_height(t, float(x), float(z)); }

std::string point_line(const CoursePoint& p) {
    char line[128];
    std::snprintf(line, sizeof line, "%.2f %.2f %.2f %.2f %.1f\n", p.x, p.y, p.z, p.speed, p.half_width);
    return line;
}

}  // namespace

void gen_course(DataGen& gen, const Layout& L, const Terrain& t) {
    const Design& d = *L.design;
    const size_t n = L.samples.size();
    const double ds = n > 1 ? L.samples[1].s - L.samples[0].s : 0.5;
    std::string jump_notes;
    const std::vector<Limit> lim = lap_limits(L, jump_notes);
    std::vector<double> v = speeds(lim);
    bound_changes(v, ds, true);
    // A jump asks for its speed exactly: where the bounds could not reach it, say so.
    for (size_t i = 0; i < n; ++i)
        if (lim[i].fixed > 0 && !lim[i].air && v[i] < lim[i].fixed - 0.5 &&
            (i == 0 || !(lim[i - 1].fixed > 0 && v[i - 1] < lim[i - 1].fixed - 0.5)))
            std::fprintf(stderr, "datagen: %s course reaches %.1f of %.1f ft/s at %.0f ft\n", d.name, v[i], lim[i].fixed,
                         L.samples[i].s);

    const int every = std::max(1, static_cast<int>(std::lround(kSpacing / ds)));
    std::vector<CoursePoint> lap;
    for (size_t i = 0; i < n; i += static_cast<size_t>(every)) {
        const Sample& p = L.samples[i];
        const double x = p.x + d.origin_x, z = p.z + d.origin_z;
        lap.push_back({x, ground(t, x, z), z, lim[i].air ? -v[i] : v[i], d.half_width});
    }

    // The spur: from the back of the pad along local x = 0 to the lap's start, from a
    // standstill at the gates.
    std::vector<double> sv;
    std::vector<CoursePoint> spur;
    for (double z = d.gate_z; z < -0.5 * kSpacing; z += kSpacing) {
        const double x = d.origin_x, wz = z + d.origin_z;
        spur.push_back({x, ground(t, x, wz), wz, 0, spur_half_width(d, z)});
        sv.push_back(spur.size() == 1 ? 0 : cruise(d));
    }
    sv.push_back(v[0]);
    bound_changes(sv, kSpacing, false);
    for (size_t k = 0; k < spur.size(); ++k) spur[k].speed = sv[k];

    std::string s = "course 1\n";
    s += "# " + std::string(d.title) +
         ": the designed course for robots without lines. Points every 2 feet: x y z (world\n"
         "# feet, y the ground), speed (ft/s, negative in the air), half width of the track (feet).\n"
         "# The spur runs from the starting gates' line to the lap's start; the lap closes on itself.\n" +
         jump_notes;
    char head[64];
    std::snprintf(head, sizeof head, "spur %zu\n", spur.size());
    s += head;
    for (const CoursePoint& p : spur) s += point_line(p);
    std::snprintf(head, sizeof head, "lap %zu %.1f\n", lap.size(), static_cast<double>(n) * ds);
    s += head;
    for (const CoursePoint& p : lap) s += point_line(p);
    gen_write_text(gen, std::string(d.name) + "/course", s);
}

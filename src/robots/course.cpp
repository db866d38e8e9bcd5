// The designed course of a stock track as a path a robot can follow.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "race/race.h"
#include "resources/resources.h"
#include "robots/jumps_internal.h"

// Points of a stretch of course: as course_path spaces them by default.
constexpr double kStretchSeconds = 0.25, kStretchMinGap = 4;

// Reads a course file's text; false with the reason when it does not parse.
bool course_parse(const std::string& text, Course& out, std::string* why) {
    std::istringstream in(text);
    std::string line, word;
    auto fail = [&](const std::string& w) {
        if (why) *why = w;
        return false;
    };
    if (!std::getline(in, line) || line != "course 1") return fail("not a course file");
    out = Course{};
    for (std::vector<CoursePoint>* part : {&out.spur, &out.lap}) {
        while (std::getline(in, line) && !line.empty() && line[0] == '#') {
        }
        std::istringstream head(line);
        size_t n = 0;
        if (!(head >> word >> n) || word != (part == &out.spur ? "spur" : "lap") || n < 2 || n > 1000000)
            return fail("bad part header '" + line + "'");
        part->resize(n);
        for (CoursePoint& p : *part) {
            if (!std::getline(in, line)) return fail("the " + word + " ends early");
            std::istringstream f(line);
            if (!(f >> p.x >> p.y >> p.z >> p.speed >> p.half_width)) return fail("bad point '" + line + "'");
        }
    }
    return true;
}

namespace {
// A jump is sized for the course's speed: a rider at a share of it would come down short,
// on the landing's face. So the share rises to the whole speed over the run-up and holds
// it through the air.
constexpr double kRunUp = 90;       // feet before a jump's air where the share starts rising
constexpr double kAtSpeed = 35;     // and from here on it is the whole speed
double pace_at(const std::vector<CoursePoint>& lap, size_t i, double pace) {
    if (pace >= 1 || lap.empty()) return pace;
    double d = 0;
    for (size_t k = i, n = 0; n < lap.size() && d < kRunUp; k = (k + 1) % lap.size(), ++n) {
        if (lap[k].speed < 0) return d <= kAtSpeed ? 1 : pace + (1 - pace) * (kRunUp - d) / (kRunUp - kAtSpeed);
        const CoursePoint& q = lap[(k + 1) % lap.size()];
        d += std::hypot(q.x - lap[k].x, q.z - lap[k].z);
    }
    return pace;
}
}  // namespace

// A robot's path from a bike standing at (x, z) behind the gates: along the spur in the
// bike's own lane (kept `margin` feet inside the pad as it narrows), easing onto the
// centreline over the lap's first `merge` feet, then `laps` laps: a point every
// `seconds` of riding at the course's speeds, and no closer than `min_gap` feet (the
// driver's steering wants points well apart: see robots/driver.cpp). Until the lane
// has merged the points stay within `spur_gap` of each other, so the bike follows the
// pad's narrowing through the first checkpoint instead of cutting across.
std::vector<LinePoint> course_path(const Course& c, double x, double z, int laps, double pace, double offset_right,
                                   double seconds, double min_gap, double margin, double merge, double spur_gap) {
    std::vector<LinePoint> out;
    if (c.spur.size() < 2 || c.lap.empty()) return out;
    const CoursePoint& s0 = c.spur.front();
    const double dx = c.spur[1].x - s0.x, dz = c.spur[1].z - s0.z, l = std::hypot(dx, dz);
    const double ax = dx / l, az = dz / l;  // along the spur
    const double lane = (x - s0.x) * -az + (z - s0.z) * ax;  // to the right of its centre
    const double start = (x - s0.x) * ax + (z - s0.z) * az;
    double gap = 1e9;  // feet ridden since the last point taken
    auto add = [&](const CoursePoint& p, double step, double offset, double rx, double rz, double most,
                   double share) {
        gap += step;
        if (gap < std::min(std::max(std::fabs(p.speed) * seconds, min_gap), most)) return;
        gap = 0;
        out.push_back(
            LinePoint{float(p.x + rx * offset), float(p.y), float(p.z + rz * offset), float(p.speed * share), 0});
    };
    // As the pad narrows the lanes close up in proportion, keeping their order, rather
    // than all the outer ones running along its edge side by side.
    const double room0 = std::max(s0.half_width - margin, 1.0);
    double offset = 0;
    for (size_t i = 0; i + 1 < c.spur.size(); ++i) {
        const CoursePoint& p = c.spur[i];
        const double along = (p.x - s0.x) * ax + (p.z - s0.z) * az;
        if (along < start + 2) continue;
        const double room = std::max(p.half_width - margin, 0.0);
        offset = std::clamp(lane * std::min(room / room0, 1.0), -room, room);
        add(p, std::hypot(c.spur[i + 1].x - p.x, c.spur[i + 1].z - p.z), offset, -az, ax, spur_gap, pace);
    }
    double run = 0;
    for (int lap = 0; lap < laps; ++lap)
        for (size_t i = 0; i < c.lap.size(); ++i) {
            const CoursePoint& p = c.lap[i];
            const CoursePoint& q = c.lap[(i + 1) % c.lap.size()];
            const double hx = q.x - p.x, hz = q.z - p.z, hl = std::max(std::hypot(hx, hz), 1e-9);
            const double fade = std::clamp(1 - run / merge, 0.0, 1.0);
            run += hl;
            add(p, hl, offset * fade + offset_right * (1 - fade), -hz / hl, hx / hl, run < merge ? spur_gap : 1e9,
                pace_at(c.lap, i, pace));
        }
    return out;
}

namespace {
// The spur and the lap as one route: spur points first, then the lap's, which closes on
// itself; the spur leads onto the lap's start and is never come back to.
struct Route {
    const Course& c;
    size_t size() const { return c.spur.size() + c.lap.size(); }
    const CoursePoint& at(size_t i) const { return i < c.spur.size() ? c.spur[i] : c.lap[i - c.spur.size()]; }
    size_t next(size_t i) const {
        const size_t s = c.spur.size();
        return i + 1 < s ? i + 1 : i < s ? s : s + (i - s + 1) % c.lap.size();
    }
    size_t prev(size_t i) const {
        const size_t s = c.spur.size();
        return i < s ? (i > 0 ? i - 1 : 0) : s + (i - s + c.lap.size() - 1) % c.lap.size();
    }
    size_t nearest(double x, double z) const {
        size_t best_i = 0;
        double best = 1e300;
        for (size_t i = 0; i < size(); ++i) {
            const double d = std::hypot(at(i).x - x, at(i).z - z);
            if (d < best) best = d, best_i = i;
        }
        return best_i;
    }
};
double flat(const CoursePoint& p, const CoursePoint& q) { return std::hypot(p.x - q.x, p.z - q.z); }
}  // namespace

double course_skill_pace(int skill) {
    constexpr double kPace[] = {0.72, 0.86, 1.0};
    return kPace[std::clamp(skill, 0, 2)];
}

std::vector<CoursePlace> course_put_back_spots(const Course& c, double x, double z, double feet, int count,
                                               double every) {
    constexpr double kSideMargin = 3;      // feet in from the track's edge
    constexpr double kSideMost = 7;        // feet off the centreline
    constexpr double kSideLeast = 4;       // closer, the side spots would be beside the centre's bike
    constexpr double kFace = 15;           // feet before a jump's air: its face, no place to stand
    constexpr double kGapRunUp = 80;       // feet a bike from rest needs to clear a gap
    std::vector<CoursePlace> out;
    const Route r{c};
    if (c.lap.size() < 2) return out;
    const auto in_air = [&](size_t i) { return r.at(i).speed < 0; };
    // From a point in a jump's air back to the lip, with the lowest ground under the air
    // on the way: a gap lies deeper than kTableDrop below its lip.
    const auto back_out_of_air = [&](size_t p, double& lowest) {
        lowest = 1e300;
        for (size_t k = 0; k < r.size() && in_air(p) && r.prev(p) != p; ++k) {
            lowest = std::min(lowest, double(r.at(p).y));
            p = r.prev(p);
        }
        return p;
    };
    size_t at = r.nearest(x, z);
    if (feet > 0 && in_air(at)) {
        // A checkpoint over a jump is crossed in the air: put back past the landing a bike
        // could never cross it, so it goes back before the jump, with room to take a gap.
        double lowest;
        at = back_out_of_air(at, lowest);
        if (lowest <= r.at(at).y - kTableDrop) feet = std::max(feet, kGapRunUp);
    }
    for (size_t k = 0; k < r.size() && in_air(at); ++k) at = r.next(at);
    // Back along the course, across a tabletop (from rest a bike rolls over it) but never
    // back over a gap it could not clear.
    const auto back = [&](size_t i) {
        const size_t first = r.prev(i);
        if (first == i || !in_air(first)) return first;
        double lowest;
        const size_t p = back_out_of_air(first, lowest);
        return p != first && !in_air(p) && lowest > r.at(p).y - kTableDrop ? p : i;
    };
    for (double run = 0; run < feet;) {
        const size_t before = back(at);
        if (before == at) break;
        run += flat(r.at(at), r.at(before));
        at = before;
    }
    // Where jumpers come down the centreline is the last resort.
    std::vector<CoursePlace> landing;
    double since = every;
    for (int n = 0; n < count;) {
        if (since >= every) {
            since = 0;
            ++n;
            const CoursePoint &p = r.at(at), &q = r.at(r.next(at));
            const double l = std::max(flat(p, q), 1e-9), dx = (q.x - p.x) / l, dz = (q.z - p.z) / l;
            double gone = 0;
            bool run_out = false;
            for (size_t i = at; gone < kLandingRunOut && !run_out && r.prev(i) != i; i = r.prev(i)) {
                gone += flat(r.at(i), r.at(r.prev(i)));
                run_out = in_air(r.prev(i));
            }
            gone = 0;
            bool face = false;
            for (size_t i = at; gone < kFace && !face; i = r.next(i)) {
                gone += flat(r.at(i), r.at(r.next(i)));
                face = in_air(r.next(i));
            }
            (run_out || face ? landing : out).push_back(CoursePlace{p.x, p.z, dx, dz});
            const double side = std::min(kSideMost, p.half_width - kSideMargin);
            if (side >= kSideLeast && !face)
                for (double s : {side, -side}) out.push_back(CoursePlace{p.x - dz * s, p.z + dx * s, dx, dz});
        }
        const size_t before = back(at);
        if (before == at) break;
        since += flat(r.at(at), r.at(before));
        at = before;
    }
    out.insert(out.end(), landing.begin(), landing.end());
    return out;
}

std::vector<LinePoint> course_stretch(const Course& c, double x, double z, double feet, double pace,
                                      double offset_right) {
    std::vector<LinePoint> out;
    const Route r{c};
    if (c.lap.size() < 2) return out;
    size_t at = r.nearest(x, z);
    double run = 0, gap = 0;
    for (size_t k = 1; k < r.size() && run < feet; ++k) {
        const size_t next = r.next(at);
        const CoursePoint &o = r.at(at), &p = r.at(next);
        const double step = flat(p, o);
        at = next;
        run += step;
        gap += step;
        if (gap < std::max(std::fabs(p.speed) * kStretchSeconds, kStretchMinGap)) continue;
        gap = 0;
        // To the right of the way here: (-dz, dx).
        const double rx = step > 0 ? -(p.z - o.z) / step : 0, rz = step > 0 ? (p.x - o.x) / step : 0;
        const double share = next < c.spur.size() ? pace : pace_at(c.lap, next - c.spur.size(), pace);
        out.push_back(LinePoint{float(p.x + rx * offset_right), float(p.y), float(p.z + rz * offset_right),
                                float(p.speed * share), 0});
    }
    return out;
}

int course_place(const Course& c, double x, double z, int hint) {
    constexpr int kNearPoints = 60;     // looked through either side of the hint
    constexpr double kNearEnough = 25;  // feet: found further than this, the whole course
    const int spur = int(c.spur.size()), lap = int(c.lap.size());
    if (lap == 0) return kOffCourse;
    int best = kOffCourse;
    double nearest = 1e300;  // squared: this runs for every bike every step
    const auto consider = [&](int place, const CoursePoint& p) {
        const double dx = p.x - x, dz = p.z - z, d = dx * dx + dz * dz;
        if (d < nearest) nearest = d, best = place;
    };
    // Before the lap's start lie both the spur and the lap's end.
    const auto look = [&](int from, int to) {
        for (int k = from; k <= to; ++k) {
            if (k >= 0) consider(k % lap, c.lap[size_t(k % lap)]);
            if (k < 0 && k >= -spur) consider(k, c.spur[size_t(spur + k)]);
            if (k < 0 && k >= -lap) consider(lap + k, c.lap[size_t(lap + k)]);
        }
    };
    if (hint != kOffCourse) look(hint - kNearPoints, hint + kNearPoints);
    if (nearest > kNearEnough * kNearEnough) look(-spur, lap - 1);
    return best;
}

int course_ahead(const Course& c, int a, int b) {
    const int lap = int(c.lap.size());
    if (lap == 0 || (a < 0 && b < 0)) return a - b;
    const int d = (a < 0 ? a + lap : a) - (b < 0 ? b + lap : b);
    return d > lap / 2 ? d - lap : d < -lap / 2 ? d + lap : d;
}

double course_lane(const Course& c, double x, double z) {
    if (c.spur.size() < 2 || c.lap.empty()) return 0;
    const CoursePoint& s0 = c.spur.front();
    const double dx = c.spur[1].x - s0.x, dz = c.spur[1].z - s0.z, l = std::hypot(dx, dz);
    if (!(l > 0) || !(s0.half_width > 0)) return 0;
    const double right = ((x - s0.x) * -dz + (z - s0.z) * dx) / l;
    return std::clamp(right / s0.half_width, -1.0, 1.0) * c.lap.front().half_width;
}

bool course_load(Course& out, Resources& res, const std::string& track, std::string* why) {
    DvFile* f = file_open(res, ("@" + track + "/course").c_str(), "rb");
    if (!f) {
        if (why) *why = "no course file for " + track;
        return false;
    }
    std::string text;
    char buf[65536];
    for (size_t n; (n = file_read(buf, sizeof buf, f)) > 0;) text.append(buf, n);
    file_close(f);
    return course_parse(text, out, why);
}

// The robot driver: follows the points of its path (taken from recorded lines, or given
// whole), picks the next line near the end of the path, steers by asking for a lean and
// turning the bars at the rate that gets it there, holds the speeds the path was
// ridden at, and waits at the gate for the drop.
//
// How the steering behaves depends on how far apart the path's points are: the target
// is the next point not yet passed, and the lean asked for is half its side offset over
// its distance ahead. Points a quarter of a second apart (as the learner samples them)
// make that loop unstable above about 30 ft/s: the bike weaves with growing swings.
// About a second and a half of riding between points holds it steady.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "race/race.h"  // the race with its robots
#include "robots/jumps_internal.h"

namespace {

// ---- Target following ----
constexpr double kReach = 60;          // a target this close may be passed on
constexpr double kReachClose = 30;     // the same while following closely
constexpr double kStillAhead = 4;      // a target further than this and ahead stays
constexpr int kCloseFollowAdvances = 3;
constexpr size_t kPickWhenLeft = 10;   // points left on the path when the next line is picked
constexpr size_t kRejoinWindow = 12;   // points ahead of the target looked at for a nearer one
constexpr Step kRejoinCheckEvery = 16;  // steps between looks for targets left behind on the course
constexpr int kRejoinPassed = 10;       // course places (2 ft each) behind the bike: passed
constexpr double kPullOverRun = 120;   // feet of course ridden after the finish
constexpr double kPullOver = 7;        // feet right of the course it comes to rest

// ---- Steering ----
constexpr double kSlowSpeed = 10;      // ft/s: below, the rider sits and barely leans
constexpr double kFullLeanSpeed = 20;  // ft/s: from here the whole lean limit
constexpr double kSlowLean = 1.0 / 6;  // rad, the lean limit below kSlowSpeed
constexpr double kLeanPerBearing = 0.5;  // target lean per unit of side over ahead
constexpr double kRollGain = 4;          // target roll rate per radian of lean to go
constexpr double kRollRateLimit = 4;     // rad/s
constexpr double kSteerPerRollRate = 2;
constexpr double kOffNose = 4;
constexpr double kPursuitSeconds = 0.9;  // the aim point lies this far ahead along the path
constexpr double kPursuitMin = 12, kPursuitMax = 60;  // feet           // ahead less than this times the side: follow closely
// The lean limit before the slow-speed scaling (radians). The stock bikes slide out
// beyond about 0.8 on dirt; the corners a robot takes need about 0.4. Faster, it only
// ever meets wide bends, so the limit narrows and each pull towards the path is gentle.
// In the air a lean is only carried to the landing: there it stays near upright.
constexpr double kLeanLimit = 0.5;
constexpr double kLeanLimitFast = 0.35;
constexpr double kFastFrom = 28, kFastAt = 50;  // ft/s
constexpr double kLeanLimitAir = 0.1;

// ---- Speed ----
constexpr double kLookAhead = 15;      // feet along the path whose speed is held
constexpr double kLookAheadSlow = 5;   // when slow and leaning (picking the bike up)
// Throttle: a held part that settles where the speed holds, and a part that answers
// the speed error at once.
constexpr double kThrottlePerError = 0.08;        // per ft/s
constexpr double kThrottleSettlePerError = 0.25;  // per ft/s per second
constexpr double kBrakeFrom = 2;                  // ft/s too fast before braking
constexpr double kBrakePerError = 0.2;            // per ft/s beyond that
constexpr double kRearBrakeShare = 0.75;
constexpr double kBrakeLeanOut = 0.8;  // rad of lean at which the brakes are off
// Gears: looked at every kShiftEvery steps (a shift is one press, released between).
constexpr int kShiftEvery = 16;
constexpr double kShiftRoom = 0.85;  // of the shift-up engine speed
// Slowing to make a turn: the bike must be able to reach the path kTurnLook feet on
// leaning into a turn of kTurnGrip g sideways, unless that point lies within
// kTurnFreeBearing (tan 20 degrees) of the nose.
constexpr double kTurnLook = 60;
constexpr double kTurnGrip = 0.3;
constexpr double kTurnFreeBearing = 0.36;
constexpr double kTurnAroundSpeed = 8;  // ft/s: the path lies behind
constexpr double kLyingLean = 1.0;      // rad: the bike is down
constexpr double kWheeliePitch = 0.35;  // rad nose up with the front wheel off the ground
constexpr double kMovingSpeed = 2;      // ft/s
constexpr Step kStuckSteps = 3 * kStepHz;  // not moving for this long: stuck
constexpr Step kBackOffSteps = 2 * kStepHz;

// ---- Traffic ----
// A bike ahead within kTrafficWidth of the heading is followed: the robot closes on it
// at kTrafficCloseIn ft/s per foot beyond its gap (kTrafficGap frame to frame, a bike is
// about 7 ft long, and kTrafficHeadway more for each ft/s it rides: a queue closes up as
// it slows, or one crawling out of a crowded start would string out longer than it
// moves) and drops back when nearer. Up to one that stands it crawls. Held up, it pulls
// out to the side with room and goes by.
constexpr double kTrafficLook = 45;
constexpr double kTrafficWidth = 2.8;
constexpr double kTrafficGap = 8;
constexpr double kTrafficHeadway = 0.25;  // seconds
constexpr double kTrafficCloseIn = 1.0;
constexpr double kTrafficCrawl = 5;
constexpr double kTrafficBehind = 10;  // feet: a bike this far back still fills its side
constexpr double kJumpRunUp = 80, kJumpRunUpStep = 10;  // feet looked along the path for a jump
// A rider on the run-up looks over the landing: a bike down or crawling in the air's
// footprint or within kLandingRunOut beyond it blocks it. A tabletop (ground under the
// air no lower than kTableDrop below the lip) is then rolled at kRollSpeed; a gap is
// still jumped (rolled, the bike would be left in it).
constexpr double kLandingStep = 5;       // feet between the landing's samples
constexpr double kLandingReach = 150;    // feet: no landing looked at further than this
constexpr double kLandingClear = 6;      // feet from the path a bike leaves it clear
constexpr double kLandingBlocking = 15;  // ft/s: a bike slower than this blocks it
constexpr double kRollSpeed = 20;        // ft/s
constexpr double kAirNoseUp = 0.1;       // rad above the flight path: the rear wheel lands first
constexpr double kAirPitchGain = 4;      // throttle (nose up) or rear brake (down) per rad off
constexpr double kAirPitchDamping = 1;   // and per rad/s turning away from the path's own turn
constexpr double kLineUpSeconds = 1.0;  // before a lip the bike rides along the jump's way
constexpr double kLineUpMin = 25;       // feet, at the least
constexpr double kLineUpPull = 0.3;     // of its offset from the path it still takes up
constexpr double kMergeSeconds = 1;    // a bike ahead closing sideways into the lane this soon is in it
constexpr double kSideRoom = 7;        // feet beyond kTrafficWidth a side must be clear
constexpr double kPassWhenHeld = 4;    // ft/s held below the path's speed before passing
constexpr double kPassOffset = 6;      // feet
constexpr double kPassRate = 4;        // ft/s moving out, half that moving back

// ---- The start ----
constexpr double kBlipThrottle = 0.6;
constexpr double kBlipMin = 0.08, kBlipMax = 0.3;      // seconds a blip lasts
constexpr double kBlipGapMin = 0.3, kBlipGapMax = 1.5;  // seconds between blips

// ---- Line choice ----
constexpr double kPlanBonusFrom = 40;     // race seconds before the plan's line is favoured
constexpr double kPlanBonusRate = 0.05;   // per second after
constexpr double kLapStartScoreKeep = 0.2;
constexpr double kRepickSeconds = 3;      // a line picked this recently is avoided
constexpr double kStartReach = 100;       // feet: lines starting further off do not match at the start
constexpr double kStartReachFade = 96;
constexpr double kStartMatch = 10;
constexpr double kSpeedFitFrom = 15, kSpeedFitRate = 0.2;
constexpr double kGapFitFrom = 5, kGapFitRate = 0.2857143;
constexpr double kDirectionFitFrom = 3, kDirectionFitRate = 0.5;
constexpr double kSameEnd = 3;            // lines ending this close are picked together
constexpr double kCourseStretch = 60;     // feet of course taken at a time where no line is

struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec point_of(const LinePoint& p) { return {p.x, p.y, p.z}; }
double flat_distance(Vec a, Vec b) { return std::hypot(a.x - b.x, a.z - b.z); }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec frame_position(const Bike* bike) {
    const double* p = bike_frame_position(bike);
    return {p[0], p[1], p[2]};
}
// Frame axis k (0 x, 1 y, 2 z) in world coordinates: a column of the 3x4 rotation.
Vec frame_axis(const Bike* bike, int k) {
    const double* R = bike_frame_rotation(bike);
    return {R[k], R[4 + k], R[8 + k]};
}
// A direction's horizontal part, of unit length.
Vec level(Vec v) {
    const double l = std::hypot(v.x, v.z);
    return l > 1e-9 ? Vec{v.x / l, 0, v.z / l} : Vec{};
}
// How far the nose points above the horizon (radians).
double frame_pitch(const Bike* bike) { return std::asin(std::clamp(-bike_frame_rotation(bike)[6], -1.0, 1.0)); }
bool wheel_down(const Bike* bike, int wheel) {
    WheelContact c;
    bike_wheel_contact(bike, wheel, c);
    return c.depth > 0;
}
bool flying(const Bike* bike) { return !wheel_down(bike, 0) && !wheel_down(bike, 1); }

BikeControls stopped() {
    BikeControls c;
    c.front_brake = c.rear_brake = 1;
    c.sit = 1;
    return c;
}

// A point between a and b. Speeds blend by size, and a point in the air keeps its sign,
// so the air is seen as soon as the look-ahead reaches into it.
LinePoint blend(const LinePoint& a, const LinePoint& b, double k) {
    const double sa = std::fabs(a.speed), sb = std::fabs(b.speed);
    const double s = sa + (sb - sa) * k;
    return LinePoint{float(a.x + (b.x - a.x) * k), float(a.y + (b.y - a.y) * k), float(a.z + (b.z - a.z) * k),
                     float(b.speed < 0 ? -s : s), float(a.lean + (b.lean - a.lean) * k)};
}

// ---- Target following ----

// One look at the current target: passed on when reached, kept while still ahead.
void follow_target(RobotState& r, const Bike* bike, Step step) {
    if (r.path.empty()) return;
    if (r.target < 0 || size_t(r.target) >= r.path.size()) r.target = 0;
    const Vec P = frame_position(bike);
    // Thrown wide, or back up after a fall, out of reach of its target, the bike may be
    // nearer a point further on: it carries on from there instead of circling back to
    // the one it missed.
    size_t nearest = size_t(r.target);
    double nearest_d = flat_distance(P, point_of(r.path[nearest]));
    const size_t window = nearest_d < kReach ? nearest + 1 : std::min(r.path.size(), size_t(r.target) + kRejoinWindow);
    for (size_t i = nearest + 1; i < window; ++i) {
        const double d = flat_distance(P, point_of(r.path[i]));
        if (d < nearest_d) {
            nearest = i;
            nearest_d = d;
        }
    }
    if (nearest > size_t(r.target)) {
        r.target = int(nearest);
        r.target_step = step;
    }
    const Vec T = point_of(r.path[size_t(r.target)]);
    const double d = flat_distance(P, T);
    const double reach = r.close_following > 0 ? kReachClose : kReach;
    if (d >= reach) return;
    const Vec back = frame_axis(bike, 2);  // the bike faces along -z
    const Vec to = T - P;
    const bool ahead = -(to.x * back.x + to.z * back.z) > 0;
    if (d > kStillAhead && r.target > 0 && ahead) return;
    ++r.target;
    r.target_step = step;
    if (r.close_following > 0) --r.close_following;
    if (size_t(r.target) >= r.path.size()) {
        r.path.clear();
        r.target = 0;
    }
}

// Back on the course beyond its target (thrown wide through a turn, say, and come back
// onto the straight after it), the robot carries on from where it rejoined rather than
// turning back for the points it missed. Now and then: places are looked up point by point.
void skip_passed_targets(RobotState& r, const RobotView& v) {
    if (!v.course || !v.traffic || v.traffic_self < 0 || r.path.empty() || v.step % kRejoinCheckEvery != 0) return;
    const int mine = v.traffic[v.traffic_self].place;
    if (mine == kOffCourse) return;
    const size_t from = size_t(std::max(r.target, 0)), to = std::min(r.path.size(), from + kRejoinWindow);
    for (size_t i = from; i < to; ++i) {
        const int place = course_place(*v.course, r.path[i].x, r.path[i].z, mine);
        if (place != kOffCourse && course_ahead(*v.course, place, mine) < -kRejoinPassed) continue;
        if (i > from) {
            r.target = int(i);
            r.target_step = v.step;
        }
        return;
    }
    if (to - 1 > from) {  // all of them passed: on from the last, looked past next time
        r.target = int(to - 1);
        r.target_step = v.step;
    }
}

double unscaled_lean_limit(const Bike* bike, double speed) {
    if (flying(bike)) return kLeanLimitAir;
    const double k = std::clamp((speed - kFastFrom) / (kFastAt - kFastFrom), 0.0, 1.0);
    return kLeanLimit + (kLeanLimitFast - kLeanLimit) * k;
}

// ---- Line choice ----

// The next point after the last three of a polyline, on the parabola through them.
Vec extrapolate(const LinePoint& a, const LinePoint& b, const LinePoint& c) {
    return {3.0 * c.x - 3.0 * b.x + a.x, 3.0 * c.y - 3.0 * b.y + a.y, 3.0 * c.z - 3.0 * b.z + a.z};
}

// Steps a line takes in a plan mode. The tester's mode (3) weighs a line's time by its
// runs, so the lines it has ridden least come up first and every line gets measured.
double line_time(const LineSlot& s, int mode) {
    if (mode < kLinePlanModes) return line_expected_time(s, mode);
    return double(s.recorded_time_1) * (s.runs + 1);
}

// The least time from each line of `row` to the end of its lap, through connected lines.
// A line that nothing connects to ends its chain with an unknown line's time.
std::vector<double> time_to_lap_end(const LineTable& t, int row, int mode) {
    const int end = row < t.first_lap_rows ? t.first_lap_rows - 1 : lines_rows(t) - 1;
    std::vector<double> next(kLineSlots, 0), cur(kLineSlots, 0);
    for (int r = end; r >= row; --r) {
        for (int s = 0; s < kLineSlots; ++s) {
            const LineSlot* a = lines_slot(t, r, s);
            if (!a || a->points.empty()) continue;
            double rest = r == end ? 0 : double(kLineTimeNone);
            if (r < end)
                for (int k = 0; k < kLineSlots; ++k) {
                    const LineSlot* b = lines_slot(t, r + 1, k);
                    if (b && !b->points.empty() && line_connects(*a, *b)) rest = std::min(rest, next[size_t(k)]);
                }
            cur[size_t(s)] = line_time(*a, mode) + rest;
        }
        std::swap(next, cur);
    }
    return next;
}

// How well a line carries on from the end of the path (or, at the start, from where the
// bike stands).
double line_match(const RobotState& r, const Bike* bike, const LineSlot& s) {
    if (s.points.size() < 2) return 0;
    const Vec first = point_of(s.points[0]);
    const size_t n = r.path.size();
    if (n < 3) {
        const double c = std::clamp((kStartReach - flat_distance(frame_position(bike), first)) / kStartReachFade, 0.0, 1.0);
        return kStartMatch * c * c * c;
    }
    const LinePoint& end = r.path[n - 1];
    const Vec P = extrapolate(r.path[n - 3], r.path[n - 2], end);
    const double speed_fit =
        std::clamp((std::fabs(end.speed) - std::fabs(s.points[0].speed) - kSpeedFitFrom) * -kSpeedFitRate, 0.0, 1.0);
    const double to_end = flat_distance(P, point_of(end)), to_first = flat_distance(P, first);
    const double gap_fit = std::clamp((std::fabs(to_end - to_first) - kGapFitFrom) * -kGapFitRate, 0.0, 1.0);
    const double to_second = flat_distance(P, point_of(s.points[1]));
    const double direction_fit =
        std::clamp((std::fabs(to_second - to_first) - kDirectionFitFrom) * -kDirectionFitRate, 0.0, 1.0);
    const double fit = gap_fit * direction_fit;
    return speed_fit * fit * fit * fit;
}

bool pick_line(RobotState& r, const Bike* bike, const RobotView& v) {
    LineTable& t = *v.lines;
    const int rows = lines_rows(t);
    if (rows <= 0 || t.first_lap_rows < 0 || t.normal_lap_rows <= 0) return false;
    r.next_split = std::max(r.next_split, v.splits_passed);
    const int row = lines_row_of(t, r.next_split);
    if (row < 0 || row >= rows) return false;

    const Personality& p = personality(r.personality);
    const int mode = v.leading_comfortably ? p.plan_mode_leading : p.plan_mode;
    const std::vector<double> total = time_to_lap_end(t, row, mode);
    double best = 0;
    bool any = false;
    for (int s = 0; s < kLineSlots; ++s) {
        const LineSlot* l = lines_slot(t, row, s);
        if (!l || l->points.empty()) continue;
        if (!any || total[size_t(s)] < best) best = total[size_t(s)];
        any = true;
    }
    if (!any) return false;
    const double race_seconds = step_seconds(v.step - v.start_step);
    const double plan_pull = std::clamp((race_seconds - kPlanBonusFrom) * kPlanBonusRate, 0.0, 1.0);
    const int planned = mode >= 0 && mode < kLinePlanModes && size_t(row) < t.plan[mode].size() ? t.plan[mode][size_t(row)] : 0;
    const bool lap_start = row == 0 || row == t.first_lap_rows;

    int chosen = -1;
    double chosen_total = 0, chosen_score = 0, chosen_match = 0, chosen_since = 0;
    for (int s = 0; s < kLineSlots; ++s) {
        const LineSlot* l = lines_slot(t, row, s);
        if (!l || l->points.empty()) continue;
        const double own = total[size_t(s)];
        double score = own < 1 ? 1 : best / own;
        if (planned != 0 && l->line_id == planned) score += plan_pull * (1 - score);
        if (lap_start) score = kLapStartScoreKeep * score + (1 - kLapStartScoreKeep);
        const double match = line_match(r, bike, *l);
        const double since = step_seconds(v.step - l->last_picked);
        const double sum = match + std::clamp(since / kRepickSeconds, 0.0, 1.0) * score;
        if (chosen < 0 || sum > chosen_total) {
            chosen = s;
            chosen_total = sum;
            chosen_score = score;
            chosen_match = match;
            chosen_since = since;
        }
    }
    if (v.sink && v.sink->log && v.sink->verbosity >= 1) {
        char text[160];
        std::snprintf(text, sizeof text, "auto pilot: picking %d score = %f match = %f last_picked = %f\n", chosen,
                      chosen_score, chosen_match, chosen_since);
        v.sink->log(v.sink->user, text);
    }
    LineSlot& picked = *lines_slot(t, row, chosen);
    const Vec end = point_of(picked.points.back());
    for (int s = 0; s < kLineSlots; ++s) {
        LineSlot* l = lines_slot(t, row, s);
        if (l && !l->points.empty() && flat_distance(point_of(l->points.back()), end) <= kSameEnd) l->last_picked = v.step;
    }
    picked.last_picked = v.step;
    r.followed[((r.next_split % 4) + 4) % 4] = picked.line_id;
    ++r.next_split;
    r.path.insert(r.path.end(), picked.points.begin(), picked.points.end());
    r.on_lines = true;
    return true;
}

// A segment nobody has ridden cleanly yet has no lines: the robot follows the designed
// course on from where its path ends, a stretch at a time, until a segment with lines.
void follow_course(RobotState& r, const Bike* bike, const RobotView& v) {
    const Vec from = r.path.empty() ? frame_position(bike) : point_of(r.path.back());
    const std::vector<LinePoint> more = course_stretch(*v.course, from.x, from.z, kCourseStretch, v.pace);
    r.path.insert(r.path.end(), more.begin(), more.end());
}

// After the finish the rest of the path is ridden down to a quarter of its speed. On a
// course the rider first pulls over: its path becomes the next stretch of the course (up
// to any jump) kPullOver feet to the right of it, so that where it comes to rest it is not
// in the way of those still racing.
void slow_down_after_finish(RobotState& r, const Bike* bike, const RobotView& v) {
    r.finished_slowdown = true;
    if (v.course) {
        const Vec P = frame_position(bike);
        std::vector<LinePoint> off = course_stretch(*v.course, P.x, P.z, kPullOverRun, v.pace, kPullOver);
        off.erase(std::find_if(off.begin(), off.end(), [](const LinePoint& p) { return p.speed < 0; }), off.end());
        if (!off.empty()) {
            r.path = std::move(off);
            r.target = 0;
        }
    }
    const size_t n = r.path.size(), from = size_t(std::max(r.target, 0));
    if (from >= n) return;
    const double span = double(n - 1 - from);
    for (size_t i = from; i < n; ++i) {
        const double left = span > 0 ? double(n - 1 - i) / span : 0;
        r.path[i].speed = float(r.path[i].speed * (0.25 + 0.75 * left));
    }
}

// ---- Speed ----

// The lowest gear in which the engine turns below its shift-up speed at road speed
// `speed` (ft/s), with some room so that it does not hunt between two gears.
int gear_for_speed(const BikeModel& m, double speed) {
    const double wheel = m.rear_wheel.rim_radius + m.rear_wheel.tyre_radius;
    const double final_drive = m.front_sprocket > 0 ? m.rear_sprocket / m.front_sprocket : 1;
    int gear = 0;
    for (int g = 0; g < kGearCount && m.gear_ratios[g] > 0; ++g) {
        gear = g;
        const double rpm = speed / wheel * m.gear_ratios[g] * m.primary_ratio * final_drive * kRpmPerRadS;
        if (rpm < m.shift_up_rpm * kShiftRoom) break;
    }
    return gear;
}

// The speed at which the bike can still turn onto the path ahead: on the arc that
// leaves along its heading and reaches the path kTurnLook feet on. A bike far off its
// path (thrown wide, or back on its wheels after a fall facing elsewhere) slows until
// it can make the turn, instead of circling the point it aims at.
double turnable_speed(const RobotState& r, const Bike* bike) {
    const LinePoint p = robot_target_point(r, bike, kTurnLook);
    const Vec to = point_of(p) - frame_position(bike);
    const double a = dot(to, frame_axis(bike, 0)), f = dot(to, frame_axis(bike, 2));
    if (f >= 0) return kTurnAroundSpeed;
    if (std::fabs(a) < -f * kTurnFreeBearing) return 1e9;
    const double radius = (a * a + f * f) / (2 * std::fabs(a));
    return std::max(std::sqrt(kTurnGrip * kGravity * radius), kTurnAroundSpeed);
}

// Off a kicker a bike turns nose down faster than its flight path falls, and comes
// down on its front wheel. As a rider does, the robot spins the rear wheel up (throttle)
// to lift the nose and brakes it to drop it, keeping the frame a little above the flight
// path; the speed is left alone.
void fly_along_the_path(const Bike* bike, BikeControls& c) {
    const double* v = bike_frame_velocity(bike);
    const double level = std::hypot(v[0], v[2]);
    if (level < kSlowSpeed) return;
    const double path = std::atan2(v[1], level);
    const double path_rate = -kGravity * level / (level * level + v[1] * v[1]);
    const double error = frame_pitch(bike) - path - kAirNoseUp;
    const double u = -(kAirPitchGain * error + kAirPitchDamping * (bike_pitch_rate(bike) - path_rate));
    c.throttle = float(std::clamp(u, 0.0, 1.0));
    c.rear_brake = float(std::clamp(-u, 0.0, 1.0));
}

// Throttle, brakes and gears towards the speed of the path `look` feet ahead. While the
// bike flies towards points recorded in the air the speed is not corrected: the throttle
// and rear brake only hold the frame along the flight path.
void hold_speed(RobotState& r, const Bike* bike, const RobotView& v, double look, double traffic_cap, BikeControls& c) {
    const double lean = bike_lean_angle(bike);
    if (bike_crash_counter(bike) > 0 || std::fabs(lean) > kLyingLean) {
        // Down: nothing to hold, and an engine revved against a free wheel would pick a
        // gear the bike cannot pull away in.
        r.throttle = 0;
        return;
    }
    const LinePoint aim = robot_target_point(r, bike, look);
    if (aim.speed < 0 && flying(bike)) {
        c.throttle = r.throttle;
        fly_along_the_path(bike, c);
        return;
    }
    const Vec back = frame_axis(bike, 2);
    const double* vel = bike_frame_velocity(bike);
    const double speed = -dot({vel[0], vel[1], vel[2]}, back);
    const double error = std::min({double(std::fabs(aim.speed)), turnable_speed(r, bike), traffic_cap}) - speed;
    const double open = r.throttle + kThrottlePerError * error;
    // The held part settles only while the throttle has room to move, so a long pull
    // at full throttle does not leave it wound up (it is what the air gets).
    if ((open < 1 || error < 0) && (open > 0 || error > 0))
        r.throttle = float(std::clamp(r.throttle + kThrottleSettlePerError * error * kDt, 0.0, 1.0));
    c.throttle = float(std::clamp(open, 0.0, 1.0));
    // The nose up beyond any jump's face with the front wheel off the ground, as after a
    // kick from a bump, loops the bike over if the throttle stays open. Not off a lip:
    // there a shut throttle brakes the rear wheel while it is still on the face, and the
    // bike leaves nose down and lands on its front wheel.
    if (!wheel_down(bike, 0) && frame_pitch(bike) > kWheeliePitch && aim.speed >= 0) c.throttle = 0;
    if (-error > kBrakeFrom) {
        // Leaned over, a grabbed front wheel tucks under: the brakes ease off with lean.
        const double grip = std::clamp(1 - std::fabs(lean) / kBrakeLeanOut, 0.0, 1.0);
        const double b = std::clamp((-error - kBrakeFrom) * kBrakePerError, 0.0, 1.0);
        c.front_brake = float(b * grip * grip);
        c.rear_brake = float(b * kRearBrakeShare * grip);
        c.throttle = 0;
    }
    if (v.step % kShiftEvery == 0) {
        // The gear by road speed, not engine speed: a wheel spinning in the air or in
        // loose ground would otherwise shift the bike up into a gear it cannot pull.
        const int want = gear_for_speed(bike_model(bike), speed);
        const int gear = bike_gear(bike);
        if (want > gear) c.shift = 1;
        if (want < gear) c.shift = -1;
    }
}

// ---- Traffic ----

struct TrafficAhead {
    double cap = 1e9;    // the speed the bikes ahead allow
    double lateral = 0;  // of the bike that holds it back, positive right
    bool holder_down = false;
    bool right_busy = false, left_busy = false;
};

// Whether this robot goes before bike k that it sees ahead. Bikes in a crowd see each
// other ahead every which way, and where each waits for one it sees, a ring of them
// waits for ever: so on a course a robot waits only for bikes further along it (the lower
// slot first on a tie), an order with no rings in it. Off a course, of two bikes pointing
// across each other, the one further ahead by the other's reckoning goes first.
bool goes_first(const RobotView& v, int k, const Vec& P, double ahead) {
    const RobotTraffic& t = v.traffic[k];
    const int mine = v.traffic_self >= 0 ? v.traffic[v.traffic_self].place : kOffCourse;
    if (v.course && t.place != kOffCourse && mine != kOffCourse) {
        const int lead = course_ahead(*v.course, t.place, mine);
        return lead < 0 || (lead == 0 && v.traffic_self < k);
    }
    const double behind_it = (P.x - t.x) * t.hx + (P.z - t.z) * t.hz;
    return behind_it > 0 && std::fabs((P.x - t.x) * t.hz - (P.z - t.z) * t.hx) < kTrafficWidth &&
           (behind_it > ahead || (behind_it == ahead && v.traffic_self < k));
}

TrafficAhead look_at_traffic(const Bike* bike, const RobotView& v) {
    TrafficAhead out;
    if (!v.traffic) return out;
    const Vec P = frame_position(bike);
    const Vec side = level(frame_axis(bike, 0)), back = level(frame_axis(bike, 2));
    const double* mine = bike_frame_velocity(bike);
    const double speed = std::hypot(mine[0], mine[2]);
    for (int k = 0; k < v.traffic_count; ++k) {
        if (k == v.traffic_self) continue;
        const RobotTraffic& t = v.traffic[k];
        const double dx = t.x - P.x, dz = t.z - P.z;
        const double ahead = -(dx * back.x + dz * back.z), lateral = dx * side.x + dz * side.z;
        if (ahead < -kTrafficBehind || ahead > kTrafficLook) continue;
        // Where lanes run together the bike behind gives way to the one alongside ahead.
        const double closing = (lateral > 0 ? -1 : 1) * ((t.vx - mine[0]) * side.x + (t.vz - mine[2]) * side.z);
        const bool merging = ahead > 0 && closing > 0 && std::fabs(lateral) - kTrafficWidth < closing * kMergeSeconds;
        if (std::fabs(lateral) >= kTrafficWidth && !merging) {
            if (std::fabs(lateral) < kTrafficWidth + kSideRoom) (lateral > 0 ? out.right_busy : out.left_busy) = true;
            continue;
        }
        if (ahead <= 0) continue;
        if (!t.down && goes_first(v, k, P, ahead)) continue;
        const double lead = t.down ? 0 : std::max(0.0, -(t.vx * back.x + t.vz * back.z));
        const double gap = kTrafficGap + kTrafficHeadway * speed;
        double cap = std::max(lead + (ahead - gap) * kTrafficCloseIn, 0.0);
        if (ahead > gap) cap = std::max(cap, kTrafficCrawl);
        if (cap < out.cap) {
            out.cap = cap;
            out.lateral = lateral;
            out.holder_down = t.down;
        }
    }
    return out;
}

// The next jump on the path within the run-up (points in the air carry their speed
// negative), and whether its landing is clear.
struct JumpAhead {
    bool ahead = false;
    bool table = false;  // rolled, it leaves the bike on level ground
    bool clear = true;
    double lip = 0;                   // feet along the path to the lip
    LinePoint lip_point{};
    double axis_x = 0, axis_z = 0;    // unit, the way the path leaves the lip
};

bool blocks_landing(const RobotTraffic& t, const LinePoint& p) {
    return (t.down || std::hypot(t.vx, t.vz) < kLandingBlocking) &&
           std::hypot(t.x - p.x, t.z - p.z) < kLandingClear;
}

JumpAhead jump_ahead(const RobotState& r, const Bike* bike, const RobotView& v) {
    JumpAhead out;
    double lip = 0;
    for (double look = kJumpRunUpStep; look <= kJumpRunUp && !out.ahead; look += kJumpRunUpStep)
        if (robot_target_point(r, bike, look).speed < 0) out.ahead = true, lip = look - kJumpRunUpStep;
    if (!out.ahead) return out;
    // The lip to a foot or so: the last point on the ground before the air.
    for (double step = kJumpRunUpStep / 2; step >= 1; step /= 2)
        if (robot_target_point(r, bike, lip + step).speed >= 0) lip += step;
    out.lip = lip;
    out.lip_point = robot_target_point(r, bike, lip);
    const LinePoint beyond = robot_target_point(r, bike, lip + kLandingStep);
    const double ax = double(beyond.x) - out.lip_point.x, az = double(beyond.z) - out.lip_point.z;
    const double al = std::hypot(ax, az);
    if (al > 0) out.axis_x = ax / al, out.axis_z = az / al;
    // From the lip over the air and its run-out: the ground under the air, and anyone
    // lying or crawling there.
    const double lip_y = out.lip_point.y;
    double landed = -1;
    out.table = true;
    for (double look = lip + kLandingStep; look <= kLandingReach; look += kLandingStep) {
        const LinePoint p = robot_target_point(r, bike, look);
        if (p.speed < 0) out.table = out.table && p.y > lip_y - kTableDrop;
        else if (landed < 0) landed = look;
        if (landed >= 0 && look > landed + kLandingRunOut) break;
        for (int k = 0; k < v.traffic_count && out.clear; ++k)
            if (k != v.traffic_self && blocks_landing(v.traffic[k], p)) out.clear = false;
    }
    return out;
}

// The last stretch before a lip is ridden straight along the jump: a bike that leaves
// the lip leaning and turning (still taking up a swerve off the whoops, say) flies on
// across the track and lands crossed up. The jump spans the track, so where on it the
// bike takes off matters less: it aims along the jump's way from where it is, taking up
// only a share of its offset from the path.
Vec line_up_aim(const JumpAhead& j, const Vec& P, double look) {
    const double ex = P.x - j.lip_point.x, ez = P.z - j.lip_point.z;
    const double along = ex * j.axis_x + ez * j.axis_z;
    const double off = ex * -j.axis_z + ez * j.axis_x;  // of the bike from the jump's line
    const double keep = off * (1 - kLineUpPull);
    const double x = j.lip_point.x + j.axis_x * (along + look) - j.axis_z * keep;
    const double z = j.lip_point.z + j.axis_z * (along + look) + j.axis_x * keep;
    return Vec{x - P.x, 0, z - P.z};
}

// Out to the side with room while held up by a slower bike, back onto the path after.
void steer_round_traffic(RobotState& r, const TrafficAhead& t, double wanted) {
    double goal = 0;
    if (t.cap + kPassWhenHeld < wanted) {
        const bool keep = r.pass_offset != 0 && !(r.pass_offset > 0 ? t.right_busy : t.left_busy);
        if (keep) {
            goal = r.pass_offset > 0 ? kPassOffset : -kPassOffset;
        } else {
            // Away from the side the slower bike is on, unless that side is taken.
            const bool right_first = t.lateral <= 0;
            if (!(right_first ? t.right_busy : t.left_busy)) goal = right_first ? kPassOffset : -kPassOffset;
            else if (!(right_first ? t.left_busy : t.right_busy)) goal = right_first ? -kPassOffset : kPassOffset;
        }
    }
    const double rate = (goal == 0 ? kPassRate / 2 : kPassRate) * kDt;
    r.pass_offset = float(r.pass_offset + std::clamp(goal - r.pass_offset, -rate, rate));
}

// ---- The start ----

Step seconds_to_steps(double s) { return Step(std::lround(s * kStepHz)); }

// Behind the gate: brakes on, clutch in, seated, the engine blipped now and then.
BikeControls wait_at_gate(RobotState& r, const RobotView& v) {
    BikeControls c = stopped();
    c.clutch = 1;
    if (v.rng && v.step >= r.next_blip) {
        const double u = sim_random_unit(*v.rng), w = sim_random_unit(*v.rng);
        r.blip_end = v.step + seconds_to_steps(kBlipMin + (kBlipMax - kBlipMin) * u);
        r.next_blip = r.blip_end + seconds_to_steps(kBlipGapMin + (kBlipGapMax - kBlipGapMin) * w);
    }
    if (v.step < r.blip_end) c.throttle = float(kBlipThrottle);
    return c;
}

}  // namespace

LinePoint robot_target_point(const RobotState& robot, const Bike* bike, double look_ahead) {
    const Vec P = frame_position(bike);
    const std::vector<LinePoint>& path = robot.path;
    if (path.empty()) return LinePoint{float(P.x), float(P.y), float(P.z), 0, 0};
    size_t i = size_t(std::clamp(robot.target, 0, int(path.size()) - 1));
    // From beside the bike on the leg into the target (or from the target when there is
    // no leg before it), look_ahead feet on along the path.
    double left = look_ahead;
    if (i > 0) {
        --i;
        const Vec leg = point_of(path[i + 1]) - point_of(path[i]);
        const double len2 = leg.x * leg.x + leg.z * leg.z;
        const Vec to = P - point_of(path[i]);
        const double u = len2 > 0 ? std::clamp((to.x * leg.x + to.z * leg.z) / len2, 0.0, 1.0) : 1.0;
        left += u * std::sqrt(len2);
    }
    for (; i + 1 < path.size(); ++i) {
        const LinePoint& a = path[i];
        const LinePoint& b = path[i + 1];
        const double len = flat_distance(point_of(a), point_of(b));
        if (len > left) return blend(a, b, left / len);
        left -= len;
    }
    return path.back();
}

BikeControls robot_drive(RobotState& robot, const Bike* bike, const RobotView& view) {
    if (view.finished && !robot.finished_slowdown) slow_down_after_finish(robot, bike, view);
    const size_t left = robot.path.size() - size_t(std::clamp(robot.target, 0, int(robot.path.size())));
    if (!view.finished && left <= kPickWhenLeft && !(view.lines && pick_line(robot, bike, view)) && view.course)
        follow_course(robot, bike, view);
    follow_target(robot, bike, view.step);
    skip_passed_targets(robot, view);
    if (robot.path.empty()) return stopped();

    if (view.step <= view.start_step) robot.moving_step = view.step;
    if (view.step < view.start_step) return wait_at_gate(robot, view);
    if (view.step == view.start_step && view.rng) {
        const Personality& p = personality(robot.personality);
        robot.reaction = seconds_to_steps(p.reaction_min + (p.reaction_max - p.reaction_min) * sim_random_unit(*view.rng));
    }
    if (view.step < view.start_step + robot.reaction) {
        BikeControls c = stopped();
        c.clutch = 1;
        c.throttle = float(kBlipThrottle);
        return c;
    }

    BikeControls c;
    const double speed = bike_frame_speed(bike);
    const double look_steer = std::clamp(speed * kPursuitSeconds, kPursuitMin, kPursuitMax);
    // On the level: heights over bumps and the tilt of a leaning frame would otherwise
    // move the aim point sideways with every whoop.
    TrafficAhead traffic = look_at_traffic(bike, view);
    const double wanted = std::fabs(robot_target_point(robot, bike, kLookAhead).speed);
    // Held back on the run-up to a jump the bike would come down in the gap: it goes at
    // the jump's speed and only moves aside. With someone down in the landing a tabletop
    // is rolled instead.
    const JumpAhead jump = jump_ahead(robot, bike, view);
    if (jump.ahead && jump.table && !jump.clear) traffic.cap = std::min(traffic.cap, kRollSpeed);
    else if (jump.ahead && !jump.table) traffic.cap = 1e9;
    steer_round_traffic(robot, traffic, wanted);
    const Vec side = level(frame_axis(bike, 0)), back = level(frame_axis(bike, 2));
    Vec to = point_of(robot_target_point(robot, bike, look_steer)) - frame_position(bike);
    if (jump.ahead && jump.axis_x * jump.axis_x + jump.axis_z * jump.axis_z > 0 &&
        jump.lip < std::max(speed * kLineUpSeconds, kLineUpMin))
        to = line_up_aim(jump, frame_position(bike), look_steer);
    to.x += side.x * robot.pass_offset;
    to.z += side.z * robot.pass_offset;
    const double a = to.x * side.x + to.z * side.z;  // to the side, positive right
    const double f = to.x * back.x + to.z * back.z;  // along the heading, negative ahead
    double limit = unscaled_lean_limit(bike, speed);
    if (speed < kSlowSpeed) {
        limit = kSlowLean;
        c.sit = 1;
    } else if (speed < kFullLeanSpeed) {
        limit *= (speed - kSlowSpeed) * 0.1 * 2 / 3 + 1.0 / 3;
    }
    double want;
    if (std::fabs(a) > -f) {
        want = a >= 0 ? -limit : limit;
    } else {
        // The arc through the aim point that leaves along the heading, and the lean that
        // holds it at this speed.
        const double curvature = 2 * a / (a * a + f * f);
        // Slow, that lean is next to nothing, and the bike turns by the bearing alone.
        const double arc = -std::atan(curvature * speed * speed / kGravity), bearing = a * kLeanPerBearing / f;
        want = std::clamp(std::fabs(arc) > std::fabs(bearing) ? arc : bearing, -limit, limit);
    }
    const double lean = bike_lean_angle(bike);
    const double rate = std::clamp(kRollGain * (want - lean), -kRollRateLimit, kRollRateLimit);
    c.steer = float(std::clamp(kSteerPerRollRate * (bike_roll_rate(bike) - rate), -1.0, 1.0));
    // In the air the bars do not roll the bike, they only turn it away from where it is
    // flying: it would land crossed up. They stay straight until a wheel is down.
    if (flying(bike) && speed > kSlowSpeed) c.steer = 0;
    if (-f < kOffNose * std::fabs(a)) robot.close_following = kCloseFollowAdvances;

    const double look = speed < kSlowSpeed && std::fabs(lean) > kSlowLean ? kLookAheadSlow : kLookAhead;
    hold_speed(robot, bike, view, look, traffic.cap, c);
    // Wedged against a face or hung up on a bump the wheel only spins. By turns it backs
    // off and round (throttle shut, turning in place), and tries again from there.
    // Queued behind a rider on its wheels it is waiting, not stuck.
    const bool queued = traffic.cap + kPassWhenHeld < wanted && !traffic.holder_down;
    if (speed > kMovingSpeed || bike_crash_counter(bike) > 0 || queued) robot.moving_step = view.step;
    robot.held_steps += queued;
    const Step stuck = view.step - robot.moving_step - kStuckSteps;
    if (stuck > 0 && stuck / kBackOffSteps % 2 == 0) {
        c.pivot = 1;
        c.throttle = 0;
        c.front_brake = c.rear_brake = 0;
    }
    return c;
}

// Robots on a stock track before any line is recorded there: the track's designed
// course ("<track>/course", written by the data generator) turned into a path per robot,
// and a race of robots that follow it. The robot tests and the benchmark share it.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "race/race.h"
#include "resources/resources.h"

struct CoursePoint {
    double x = 0, y = 0, z = 0;
    double speed = 0;       // ft/s, negative in the air
    double half_width = 0;  // of the track there
};

struct Course {
    std::vector<CoursePoint> spur;  // from the gates' line to the lap's start
    std::vector<CoursePoint> lap;   // closes on itself
};

// Reads a course file's text; false with the reason when it does not parse.
inline bool course_parse(const std::string& text, Course& out, std::string* why) {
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

// A robot's path from a bike standing at (x, z) behind the gates: along the spur in the
// bike's own lane (kept `margin` feet inside the pad as it narrows), easing onto the
// centreline over the lap's first `merge` feet, then `laps` laps: a point every
// `seconds` of riding at the course's speeds, and no closer than `min_gap` feet (the
// driver's steering wants points well apart: see robots/driver.cpp). Until the lane
// has merged the points stay within `spur_gap` of each other, so the bike follows the
// pad's narrowing through the first checkpoint instead of cutting across.
inline std::vector<LinePoint> course_path(const Course& c, double x, double z, int laps, double seconds = 1.5,
                                          double min_gap = 8, double margin = 4, double merge = 80,
                                          double spur_gap = 16) {
    std::vector<LinePoint> out;
    if (c.spur.size() < 2 || c.lap.empty()) return out;
    const CoursePoint& s0 = c.spur.front();
    const double dx = c.spur[1].x - s0.x, dz = c.spur[1].z - s0.z, l = std::hypot(dx, dz);
    const double ax = dx / l, az = dz / l;  // along the spur
    const double lane = (x - s0.x) * -az + (z - s0.z) * ax;  // to the right of its centre
    const double start = (x - s0.x) * ax + (z - s0.z) * az;
    double gap = 1e9;  // feet ridden since the last point taken
    auto add = [&](const CoursePoint& p, double step, double offset, double rx, double rz, double most) {
        gap += step;
        if (gap < std::min(std::max(std::fabs(p.speed) * seconds, min_gap), most)) return;
        gap = 0;
        out.push_back(LinePoint{float(p.x + rx * offset), float(p.y), float(p.z + rz * offset), float(p.speed), 0});
    };
    double offset = 0;
    for (size_t i = 0; i + 1 < c.spur.size(); ++i) {
        const CoursePoint& p = c.spur[i];
        const double along = (p.x - s0.x) * ax + (p.z - s0.z) * az;
        if (along < start + 2) continue;
        const double room = std::max(p.half_width - margin, 0.0);
        offset = std::clamp(lane, -room, room);
        add(p, std::hypot(c.spur[i + 1].x - p.x, c.spur[i + 1].z - p.z), offset, -az, ax, spur_gap);
    }
    double run = 0;
    for (int lap = 0; lap < laps; ++lap)
        for (size_t i = 0; i < c.lap.size(); ++i) {
            const CoursePoint& p = c.lap[i];
            const CoursePoint& q = c.lap[(i + 1) % c.lap.size()];
            const double hx = q.x - p.x, hz = q.z - p.z, hl = std::max(std::hypot(hx, hz), 1e-9);
            const double fade = std::clamp(1 - run / merge, 0.0, 1.0);
            run += hl;
            add(p, hl, offset * fade, -hz / hl, hx / hl, run < merge ? spur_gap : 1e9);
        }
    return out;
}

inline bool course_load(const std::string& data_dir, const std::string& track, Course& out, std::string* why) {
    std::FILE* f = std::fopen((data_dir + track + "/course").c_str(), "rb");
    if (!f) {
        if (why) *why = "no course file for " + track;
        return false;
    }
    std::string text;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return course_parse(text, out, why);
}

// Robots lined up behind the gates of a stock track, each following the course in its
// own lane; the race steps with each robot's controls.
struct RobotRace {
    Race* race = nullptr;
    std::vector<int> slots;
    std::vector<RobotState> robots;  // one per slot in `slots`
    std::vector<BikeControls> controls = std::vector<BikeControls>(kRiderSlots);
    std::vector<Step> last_progress;  // step of each rider's last gate crossing (or the drop)
    Step longest_stall = 0;           // the longest a rider went without crossing a gate, steps
    Step longest_hold = 0;            // the longest a robot kept one target point, steps

    RobotRace(Resources& res, const std::string& track, const Course& course, const std::vector<int>& at_slots,
              int laps = 3, Step drop = 3 * kStepHz) {
        RaceDef def;
        def.track = track;
        def.laps = laps;
        def.drop_step = drop;
        def.reference_slot = -1;  // nobody here is the player
        race = race_create(def, res);
        if (!race) return;
        static const char* const kBikes[] = {"yz250f(2017)", "450sxf(2017)", "kx125", "crf250(2017)"};
        for (size_t i = 0; i < at_slots.size(); ++i) {
            RiderEntry e;
            e.bike = kBikes[i % 4];
            e.number = at_slots[i] + 1;
            race_place_at_start(*race, at_slots[i], e);
            if (!race_add_rider(*race, at_slots[i], e)) continue;
            RobotState r;
            r.personality = personality_find("brel", LinesSink{});
            r.path = course_path(course, e.x, e.z, laps + 1);
            slots.push_back(at_slots[i]);
            robots.push_back(std::move(r));
        }
        last_progress.assign(slots.size(), drop);
    }
    ~RobotRace() { race_free(race); }
    RobotRace(const RobotRace&) = delete;
    RobotRace& operator=(const RobotRace&) = delete;

    void step() {
        for (size_t i = 0; i < slots.size(); ++i) {
            const int slot = slots[i];
            const RiderTiming& t = race->timing.riders[slot];
            RobotView v;
            v.step = race->step;
            v.start_step = race->start_step;
            v.splits_passed = t.gate_count;
            v.finished = t.finished;
            v.rng = &race->rng;
            controls[size_t(slot)] = robot_drive(robots[i], race->slots[slot].bike, v);
        }
        std::vector<int> before(slots.size());
        for (size_t i = 0; i < slots.size(); ++i) before[i] = race->timing.riders[slots[i]].gate_count;
        race_step(*race, controls.data());
        for (size_t i = 0; i < slots.size(); ++i) {
            const RiderTiming& t = race->timing.riders[slots[i]];
            if (t.gate_count != before[i] || t.finished || race->step < race->start_step) last_progress[i] = race->step;
            longest_stall = std::max(longest_stall, race->step - last_progress[i]);
            if (!t.finished && !robots[i].path.empty())
                longest_hold = std::max(longest_hold, race->step - std::max(robots[i].target_step, race->start_step));
        }
    }
    int laps_done(size_t i) const { return laps_completed(race->gates, race->timing.riders[slots[i]]).laps; }
    bool all_finished() const {
        for (int s : slots)
            if (!race->timing.riders[s].finished) return false;
        return !slots.empty();
    }
};

// The fastest chain of learned lines as a demo: one rider riding the plan's lines
// from the first lap's first segment on, so it can be raced as a ghost or watched like
// any replay. A line's points are a rider's samples a fixed 32 steps apart; between them
// the ghost moves in a straight line, faces where it goes and leans as recorded.
#include <cmath>

#include "race/race.h"

namespace {

constexpr Step kSampleSteps = 32;  // the learner's sampling period

const LineSlot* line_by_id(const LineTable& t, int row, int id) {
    for (int s = 0; s < kLineSlots; ++s) {
        const LineSlot* l = lines_slot(t, row, s);
        if (l && l->line_id == id && !l->points.empty()) return l;
    }
    return nullptr;
}

SnapshotValues ghost_pose(const LinePoint& a, const LinePoint& b, double f) {
    SnapshotValues v{};
    v.frame_pos[0] = a.x + (b.x - a.x) * f;
    v.frame_pos[1] = a.y + (b.y - a.y) * f;
    v.frame_pos[2] = a.z + (b.z - a.z) * f;
    // Heading 0 faces -z; a turn about y by h faces (-sin h, -cos h).
    const double dx = b.x - a.x, dz = b.z - a.z;
    const double heading = dx == 0 && dz == 0 ? 0 : std::atan2(-dx, -dz);
    const double lean = a.lean + (b.lean - a.lean) * f;
    // Heading about y, then the lean about the bike's own forward axis.
    const double ch = std::cos(heading / 2), sh = std::sin(heading / 2);
    const double cl = std::cos(-lean / 2), sl = std::sin(-lean / 2);
    // q = q_heading(y) * q_lean(z)
    v.frame_q[0] = ch * cl;
    v.frame_q[1] = sh * sl;
    v.frame_q[2] = sh * cl;
    v.frame_q[3] = ch * sl;
    v.rider_offset[1] = 1.5;
    for (int k = 0; k < 4; ++k) v.rider_q[k] = v.frame_q[k];
    const double speed = std::fabs(a.speed + (b.speed - a.speed) * f);
    v.gear = speed < 20 ? 1 : speed < 35 ? 2 : 3;
    v.throttle = a.speed < 0 ? 0 : 0.7;
    v.rpm = std::fmin(4000 + speed * 150, 12000);
    v.recorded = true;
    return v;
}

}  // namespace

bool lines_ghost_demo(const LineTable& t, int mode, Resources& res, const char* name, const std::string& track,
                      const SnapshotSpan& span) {
    if (mode < 0 || mode >= kLinePlanModes || int(t.plan[mode].size()) != lines_rows(t)) return false;
    std::vector<LinePoint> path;
    for (int row = 0; row < lines_rows(t); ++row) {
        const LineSlot* l = line_by_id(t, row, t.plan[mode][size_t(row)]);
        if (!l) return false;  // a plan with a gap is no lap
        path.insert(path.end(), l->points.begin(), l->points.end());
    }
    if (path.size() < 2) return false;
    DemoHeader h;
    h.track = track;
    h.laps = 1;
    h.drop_step = 0;
    RiderInfo info;
    info.name = "Fastest lines";
    info.number = "0";
    h.riders.push_back(info);
    DemoWriter w;
    if (!demo_writer_open(w, res, name, h)) return false;
    const SnapshotTravel travel;
    std::vector<DemoStateEntry> entries;
    const Step end = Step(path.size() - 1) * kSampleSteps;
    bool ok = true;
    for (Step s = 0; s <= end && ok; s += 4) {
        const size_t i = std::min(size_t(s / kSampleSteps), path.size() - 2);
        const double f = double(s - Step(i) * kSampleSteps) / kSampleSteps;
        entries.push_back(DemoStateEntry{0, s, snapshot_pack(ghost_pose(path[i], path[i + 1], f), span, travel)});
        if (s % 16 == 0 || s + 4 > end) {
            ok = demo_write_states(w, s, entries.data(), entries.size());
            entries.clear();
        }
    }
    return demo_writer_close(w, res) && ok;
}

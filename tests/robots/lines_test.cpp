// The line learner over scripted laps on a synthetic track, robots' statistics and
// crashes, and the table's ranking: eviction, thinning, connection and the plans.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lines_fixture.h"
#include "race/race.h"

namespace {

// One rider ridden through the sequence the way the race step feeds the learner: a
// crash check and a sample every step, then the crossing.
struct Ride {
    const TimingGates& g;
    LineTable& t;
    LinesSink sink;
    LineRider lr;
    RiderTiming timing;
    bool robot = false;
    Step step = 0;

    LinePoint at(Step s) const {
        return LinePoint{float(s * 0.125), 0, float(std::sin(double(s) * 0.01)), 16, 0};
    }
    // Rides `steps` (crashing at step `crash_at` of them), then crosses `position`.
    void to(int position, Step steps, Step crash_at = -1) {
        for (Step s = 0; s < steps; ++s, ++step) {
            if (s == crash_at) lines_rider_crashed(lr);
            lines_count_crash(t, lr, g, timing, robot, step);
            lines_sample(lr, LineSample{at(step), robot, lines_splits_passed(g, timing.gate_count)}, step);
        }
        if (static_cast<int>(timing.gate_times.size()) <= position)
            timing.gate_times.resize(static_cast<size_t>(position) + 1, -1);
        timing.gate_times[static_cast<size_t>(position)] = step;
        timing.gate_count = position + 1;
        lines_gate_crossed(t, lr, g, timing, position, robot, at(step), step, sink);
    }
};

class Learner : public ::testing::Test {
protected:
    void SetUp() override { lines_init(t, *g); }
    Ride ride() { return Ride{*g, t, sink_into(log), {}, {}}; }
    std::unique_ptr<TimingGates> g = lines_test_gates();
    LineTable t;
    LogLines log;
};

TEST_F(Learner, SplitCountsFoldOntoRows) {
    ASSERT_EQ(lines_rows(t), 6);
    struct Case {
        int gate_count, splits, row;
    } cases[] = {
        {0, 0, 0}, {3, 3, 3}, {4, 4, 4},  // the first lap's four splits
        {6, 5, 5},                        // the pass-through (position 5) is no split
        {7, 6, 4}, {10, 8, 4}, {9, 7, 5}, // later laps fold onto rows 4 and 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gate_count);
        EXPECT_EQ(lines_splits_passed(*g, c.gate_count), c.splits);
        EXPECT_EQ(lines_row_of(t, c.splits), c.row);
    }
    EXPECT_EQ(lines_row_of(t, -1), -1);
}

TEST_F(Learner, RecordsEverySegmentOfALapWithItsTimes) {
    Ride r = ride();
    for (int pos = 0; pos <= 7; ++pos) r.to(pos, 256);
    struct Want {
        int row, lines, points, t1, t2;
    } wants[] = {
        {0, 1, 8, 0, 256},     // from the race start
        {1, 1, 8, 256, 512},   // still from the start: no split two back yet
        {2, 1, 8, 256, 512},
        {3, 1, 8, 256, 512},
        {4, 2, 8, 256, 512},
        {5, 1, 16, 256, 768},  // over the pass-through: one segment of two gates
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.row);
        ASSERT_EQ(filled_in_row(t, w.row), w.lines);
        const LineSlot& s = *lines_slot(t, w.row, 0);
        EXPECT_EQ(static_cast<int>(s.points.size()), w.points);
        EXPECT_EQ(s.recorded_time_1, w.t1);
        EXPECT_EQ(s.recorded_time_2, w.t2);
        EXPECT_EQ(s.runs, 0);
        EXPECT_EQ(s.best_time_2, kLineTimeNone);
        EXPECT_NE(s.line_id, 0);
    }
    // Row 1's line starts where the rider was right after the first split.
    EXPECT_FLOAT_EQ(lines_slot(t, 1, 0)->points[0].x, 256 * 0.125f);
    // The second normal lap's first segment lands on row 4 again, as a second line.
    EXPECT_FLOAT_EQ(lines_slot(t, 4, 1)->points[0].x, 1792 * 0.125f);
    EXPECT_EQ(log.count("evicting"), 7);
}

TEST_F(Learner, SkippedGateRecordsNothingAroundIt) {
    struct Case {
        const char* name;
        std::vector<int> positions;
        int want[6];
    } cases[] = {
        {"gate 2 skipped", {0, 1, 3, 4, 5, 6}, {1, 1, 0, 0, 0, 1}},
        // Back over gate 2 after skipping it: the crossing is taken, but it is no
        // segment ridden in order; riding on to gate 3 again is.
        {"back over a skipped gate", {0, 1, 3, 2, 3}, {1, 1, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines_clear(t);
        Ride r = ride();
        for (int pos : c.positions) r.to(pos, 256);
        for (int row = 0; row < 6; ++row) EXPECT_EQ(filled_in_row(t, row), c.want[row]) << "row " << row;
    }
}

TEST_F(Learner, CrashCancelsItsSegmentOnly) {
    Ride r = ride();
    r.to(0, 256);
    r.to(1, 256, 100);
    r.to(2, 256);
    EXPECT_EQ(log.count("auto pilot: 1 canceled"), 1);
    EXPECT_EQ(filled_in_row(t, 0), 1);
    EXPECT_EQ(filled_in_row(t, 1), 0);
    EXPECT_EQ(filled_in_row(t, 2), 1);
    EXPECT_EQ(r.lr.crash_state, 0);
}

TEST_F(Learner, SameLapTwiceIsADuplicate) {
    Ride first = ride();
    for (int pos = 0; pos <= 3; ++pos) first.to(pos, 256);
    Ride again = ride();
    for (int pos = 0; pos <= 3; ++pos) again.to(pos, 256);
    EXPECT_EQ(log.count("rejected (duplicate)"), 4);
    for (int row = 0; row < 4; ++row) EXPECT_EQ(filled_in_row(t, row), 1);
}

TEST_F(Learner, FullRowTakesOnlyALineFasterThanItsWorst) {
    // Row 1 full of tested lines averaging 300 steps; the rider needs 512 (5/4: 640).
    for (int i = 0; i < kLineSlots; ++i) {
        LineSlot s = lane_line(0, 1000 + 10 * i, 5);
        s.runs = 10;
        s.sum_time_2 = 10 * 300;
        put_line(t, 1, i, s);
    }
    Ride slow = ride();
    slow.to(0, 256);
    slow.to(1, 256);
    EXPECT_EQ(log.count("auto pilot: 1 rejected (too slow)"), 1);

    LineSlot& worst = *lines_slot(t, 1, 17);
    worst.sum_time_2 = 10 * 900;
    const int old_id = worst.line_id;
    Ride faster = ride();
    faster.step = 1;  // other samples: not a duplicate of row 0's line
    faster.to(0, 255);
    faster.to(1, 256);
    EXPECT_EQ(log.count("auto pilot: evicting 1 (times: 1.56 3.12 tested (10 0): 0.00 7.03"), 1);
    EXPECT_EQ(filled_in_row(t, 1), kLineSlots);
    EXPECT_NE(worst.line_id, old_id);
    EXPECT_EQ(worst.recorded_time_2, 512);
    EXPECT_EQ(worst.runs, 0);
    EXPECT_EQ(worst.sum_time_2, 0);
    EXPECT_FLOAT_EQ(worst.points[0].x, 256 * 0.125f);
}

// A robot that followed line `id` through segment 1 crosses split 1 at step 300 (split 0
// at step 100).
struct RobotCase {
    const char* name;
    LinePoint now;
    int runs;
};

TEST_F(Learner, RobotTimesCountOnlyWhenItRodeTheLineToItsEnd) {
    const RobotCase cases[] = {
        {"at the end at speed", {10.5f, 0, 1, 16, 0}, 1},
        {"3.9 units off", {10, 0, 3.9f, 16, 0}, 1},
        {"5 units off", {10, 0, 5, 16, 0}, 0},
        {"at 15/16 of the speed", {10, 0, 0, 15, 0}, 1},
        {"slower", {10, 0, 0, 14.9f, 0}, 0},
        {"in the air", {10, 0, 0, -16, 0}, 1},
    };
    for (const RobotCase& c : cases) {
        SCOPED_TRACE(c.name);
        lines_clear(t);
        const int id = put_line(t, 1, 3, lane_line(0, 0, 6));  // ends (8,0,0) -> (10,0,0)
        LineRider lr;
        lr.followed[1] = id;
        RiderTiming timing;
        timing.gate_times = {100, 300};
        timing.gate_count = 2;
        lines_gate_crossed(t, lr, *g, timing, 1, true, c.now, 300, sink_into(log));
        const LineSlot& s = *lines_slot(t, 1, 3);
        EXPECT_EQ(s.runs, c.runs);
        EXPECT_EQ(s.sum_time_1, c.runs * 100);
        EXPECT_EQ(s.sum_time_2, c.runs * 300);
        EXPECT_EQ(s.best_time_2, c.runs ? 300 : kLineTimeNone);
        EXPECT_EQ(filled_in_row(t, 1), 1);  // robots record nothing
    }
}

TEST_F(Learner, RobotSkippingAGateChargesTheLineItFollowedThere) {
    const int skipped_line = put_line(t, 0, 0, lane_line(0, 0, 6));
    const int line = put_line(t, 1, 0, lane_line(0, 0, 6));
    LineRider lr;
    lr.followed[0] = skipped_line;
    lr.followed[1] = line;
    RiderTiming timing;
    timing.gate_times = {-1, 300};
    timing.gate_count = 2;
    lines_gate_crossed(t, lr, *g, timing, 1, true, LinePoint{10, 0, 0, 16, 0}, 300, sink_into(log));
    EXPECT_EQ(lines_slot(t, 0, 0)->crashes, 1);
    EXPECT_EQ(lines_slot(t, 1, 0)->runs, 0);
    for (int id : lr.followed) EXPECT_EQ(id, 0);
}

TEST_F(Learner, RobotCrashChargesItsLineAndTheLastOneWhenJustPastTheSplit) {
    struct Case {
        Step crash_step;
        bool robot;
        int current_crashes, previous_crashes;
    } cases[] = {{350, true, 1, 1}, {428, true, 1, 0}, {350, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crash_step);
        lines_clear(t);
        const int previous = put_line(t, 1, 0, lane_line(0, 0, 6));
        const int current = put_line(t, 2, 0, lane_line(20, 0, 6));
        LineRider lr;
        lr.followed[1] = previous;
        lr.followed[2] = current;
        RiderTiming timing;
        timing.gate_times = {100, 300};  // two splits passed, the last at step 300
        timing.gate_count = 2;
        lines_rider_crashed(lr);
        lines_count_crash(t, lr, *g, timing, c.robot, c.crash_step);
        lines_count_crash(t, lr, *g, timing, c.robot, c.crash_step + 1);  // counted once
        EXPECT_EQ(lr.crash_state, 2);
        EXPECT_EQ(lines_slot(t, 2, 0)->crashes, c.current_crashes);
        EXPECT_EQ(lines_slot(t, 1, 0)->crashes, c.previous_crashes);
        if (c.robot) {
            EXPECT_EQ(lr.followed[2], 0);
        }
    }
}

// ---- Ranking the lines --------------------------------------------------------------

TEST(Lines, ExpectedTimePerPlanMode) {
    struct Case {
        int runs, crashes, sum_1;
        int want[3];
    } cases[] = {
        {4, 0, 400, {kLineTimeNone, kLineTimeNone, 100}},  // modes 0 and 1 want five runs
        {5, 0, 500, {100, 100, 100}},
        {5, 5, 500, {100 + 320, 100 + 365, 100 + 1280}},  // half the runs crashed: k 1, 8/7, 4
        {0, 3, 0, {kLineTimeNone, kLineTimeNone, kLineTimeNone}},
    };
    for (const Case& c : cases) {
        LineSlot s = lane_line(0, 0, 4);
        s.runs = c.runs;
        s.crashes = c.crashes;
        s.sum_time_1 = c.sum_1;
        for (int m = 0; m < 3; ++m) EXPECT_EQ(line_expected_time(s, m), c.want[m]) << c.runs << " runs, mode " << m;
    }
}

TEST(Lines, ConnectionNeedsTheSameCourseAndNoSuddenSlowdown) {
    const LineSlot a = lane_line(0, 0, 5, 30);  // ends at x 8 heading +x
    struct Case {
        const char* name;
        LineSlot b;
        bool connects;
    } cases[] = {
        {"straight on", lane_line(10, 0, 5, 20), true},
        {"starting back at a's end", lane_line(8, 0, 5, 20), true},
        {"another lane", lane_line(10, 6, 5, 20), false},
        {"much slower", lane_line(10, 0, 5, 14), false},
        {"turning off", [] {
             LineSlot s = lane_line(10, 0, 2, 20);
             s.points[1].z = 3;
             return s;
         }(), false},
        {"a single point", lane_line(10, 0, 1, 20), false},
    };
    for (const Case& c : cases) EXPECT_EQ(line_connects(a, c.b), c.connects) << c.name;
    EXPECT_FALSE(line_connects(lane_line(0, 0, 2), lane_line(4, 0, 5))) << "two points fit no course";

    // On a bend the next line has to carry on around it.
    LineSlot bend;
    for (int i = 0; i < 5; ++i) bend.points.push_back({float(20 * std::sin(0.2 * i)), 0, float(20 - 20 * std::cos(0.2 * i)), 16, 0});
    LineSlot around, straight;
    for (int i = 5; i < 8; ++i) around.points.push_back({float(20 * std::sin(0.2 * i)), 0, float(20 - 20 * std::cos(0.2 * i)), 16, 0});
    for (int i = 0; i < 3; ++i) straight.points.push_back({float(20 * std::sin(1.0) + 4 * i), 0, float(20 - 20 * std::cos(1.0)), 16, 0});
    EXPECT_TRUE(line_connects(bend, around));
    EXPECT_FALSE(line_connects(bend, straight));
}

struct EvictCase {
    const char* name;
    std::vector<LineSlot> row;
    int evicted;
};

LineSlot untested(double z, int recorded_2, int crashes = 0) {
    LineSlot s = lane_line(0, z, 4);
    s.recorded_time_2 = recorded_2;
    s.crashes = crashes;
    return s;
}

LineSlot tested(double z, int runs, int mean_2, int crashes = 0) {
    LineSlot s = lane_line(0, z, 4);
    s.runs = runs;
    s.sum_time_2 = runs * mean_2;
    s.crashes = crashes;
    return s;
}

TEST(Lines, EvictionGivesUpTheWorstLine) {
    const EvictCase cases[] = {
        {"the slowest untested line", {untested(0, 400), untested(10, 480), untested(20, 440)}, 1},
        {"a crash costs five seconds", {untested(0, 900), untested(10, 400, 1)}, 1},
        {"a shared start counts in full, a lone one at 3/4",
         {untested(-5, 500), untested(1, 420), untested(1.5, 410)}, 1},
        {"few good lines are kept out of it", {tested(0, 10, 2000), untested(10, 400)}, 1},
        {"ties go to the first", {untested(0, 400), untested(10, 400)}, 0},
    };
    auto g = lines_test_gates();
    for (const EvictCase& c : cases) {
        LineTable t;
        lines_init(t, *g);
        for (size_t i = 0; i < c.row.size(); ++i) put_line(t, 2, static_cast<int>(i), c.row[i]);
        EXPECT_EQ(lines_eviction_slot(t, 2), c.evicted) << c.name;
    }
    // With 23 lines ridden better than crashed on, those are candidates as well, ranked
    // by their mean time and crash rate.
    LineTable t;
    lines_init(t, *g);
    for (int i = 0; i < 23; ++i) put_line(t, 2, i, tested(10 * i, 5, i == 9 ? 700 : 300));
    put_line(t, 2, 23, tested(230, 5, 300, 15));  // 300 + 3/4 of five seconds
    put_line(t, 2, 24, untested(240, 400));
    EXPECT_EQ(lines_eviction_slot(t, 2), 23);
    EXPECT_EQ(lines_eviction_slot(t, -1), -1);
}

TEST(Lines, ThinningEmptiesTheLineCrossingMostOthers) {
    auto g = lines_test_gates();
    LineTable t;
    lines_init(t, *g);
    for (int row : {0, 4}) {
        for (int i = 0; i < kLineSlots; ++i) {
            LineSlot s = lane_line(0, 3 * i, 6);
            s.recorded_time_2 = 400 - i;  // the later lanes quicker: eviction takes lane 0
            put_line(t, row, i, s);
        }
        // Slot 7 runs across every lane; slot 30 across two of them.
        LineSlot& across = *lines_slot(t, row, 7);
        across.points = {{5, 0, -1, 16, 0}, {6, 0, 140, 16, 0}};
        LineSlot& short_cut = *lines_slot(t, row, 30);
        short_cut.points = {{3, 0, 80, 16, 0}, {4, 0, 95, 16, 0}};
    }
    lines_thin(t);
    EXPECT_EQ(filled_in_row(t, 0), 43);
    EXPECT_TRUE(lines_slot(t, 0, 7)->points.empty());
    EXPECT_TRUE(lines_slot(t, 0, 0)->points.empty());
    EXPECT_FALSE(lines_slot(t, 0, 30)->points.empty());
    EXPECT_EQ(filled_in_row(t, 4), kLineSlots) << "normal-lap rows are never thinned";
}

TEST(Lines, PlanTakesTheFastestConnectedChain) {
    auto g = lines_test_gates({0, 1}, {2});  // two first-lap rows, one normal-lap row
    LineTable t;
    lines_init(t, *g);
    auto timed = [](LineSlot s, int steps) {
        s.runs = 5;
        s.sum_time_1 = 5 * steps;
        s.sum_time_2 = 5 * steps;
        return s;
    };
    // Lane 0 is quick into the first split and slow after it; lane 20 the other way.
    const int a0 = put_line(t, 0, 0, timed(lane_line(0, 0, 5), 100));
    const int b0 = put_line(t, 0, 1, timed(lane_line(0, 20, 5), 150));
    put_line(t, 1, 0, timed(lane_line(10, 0, 5), 300));
    const int b1 = put_line(t, 1, 1, timed(lane_line(10, 20, 5), 100));
    const int n0 = put_line(t, 2, 4, timed(lane_line(40, 0, 5), 90));
    lines_plan(t);
    for (int m = 0; m < kLinePlanModes; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(t.plan[m], (std::vector<int>{b0, b1, n0}));
        EXPECT_DOUBLE_EQ(t.plan_first_lap_seconds[m], 250.0 / kStepHz);
        EXPECT_DOUBLE_EQ(t.plan_normal_lap_seconds[m], 90.0 / kStepHz);
        EXPECT_EQ(t.plan_steps_to_lap_end[m][0], 400);  // a0 must go on along lane 0
        EXPECT_EQ(t.plan_steps_to_lap_end[m][1], 250);
    }

    // Without lane 0's second line, its first leads nowhere: its chain pays the break,
    // and the plan carries on from the next row's best line.
    *lines_slot(t, 1, 0) = LineSlot{};
    *lines_slot(t, 0, 1) = LineSlot{};
    lines_plan(t);
    EXPECT_EQ(t.plan[plan_safe], (std::vector<int>{a0, b1, n0}));
    EXPECT_EQ(t.plan_steps_to_lap_end[plan_safe][0], 100 + 100 + kLinePlanBreak);
    EXPECT_DOUBLE_EQ(t.plan_first_lap_seconds[plan_safe], 200.0 / kStepHz);
}

}  // namespace

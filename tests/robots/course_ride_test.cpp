// Robots riding the stock tracks' designed courses in real races: laps completed, the
// gates crossed in order, no robot left stuck, and the same race twice gives the same
// crossings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "course.h"
#include "testkit/testkit.h"

namespace {

constexpr Step kRaceLimit = 1200 * kStepHz;  // laps are about three minutes
// A robot that keeps one target point this long is stuck. (Falls cost up to a minute:
// four seconds on the ground, then the way back to the path.)
constexpr Step kStuck = 60 * kStepHz;

class CourseRides : public TempHome {
protected:
    Course course(const std::string& track) {
        Course c;
        std::string why;
        EXPECT_TRUE(course_load(c, res(), track, &why)) << why;
        return c;
    }
    // Steps until every robot has finished or the limit.
    static void ride(RobotRace& r) {
        while (!r.all_finished() && r.race->step < kRaceLimit) r.step();
    }
    void three_laps(const char* track, int slot);
};

// The designed course of each stock track: a closed lap through every timing line, in
// the lap's order, with the air over the jumps marked and every speed one a bike holds.
TEST_F(CourseRides, TheCourseRunsThroughEveryTimingLine) {
    use_stock_data();
    for (const char* track : {"rabbithill", "sandhollow"}) {
        const Course c = course(track);
        ASSERT_GT(c.lap.size(), 100u) << track;
        const CoursePoint &first = c.lap.front(), &last = c.lap.back();
        EXPECT_LT(std::hypot(first.x - last.x, first.z - last.z), 3) << track;
        EXPECT_LT(std::hypot(c.spur.back().x - first.x, c.spur.back().z - first.z), 3) << track;
        TimingGates gates;
        ASSERT_TRUE(timing_gates_load(gates, res(), ("@" + std::string(track)).c_str(), TimingLoadSink{})) << track;
        // A normal lap runs from the finish round to it, so it may begin anywhere on the
        // course's lap: followed round from its first line, once.
        const size_t n = c.lap.size();
        size_t walked = 0, from = 0;
        const Checkpoint& first_cp = gates.checkpoints[timing_checkpoint_of(gates, gates.first_lap_count)];
        for (size_t i = 0; i < n; ++i)
            if (std::hypot(c.lap[i].x - first_cp.centre[0], c.lap[i].z - first_cp.centre[2]) <
                std::hypot(c.lap[from].x - first_cp.centre[0], c.lap[from].z - first_cp.centre[2]))
                from = i;
        for (int k = 0; k < gates.normal_lap_count; ++k) {
            const Checkpoint& cp = gates.checkpoints[timing_checkpoint_of(gates, gates.first_lap_count + k)];
            while (walked < n && std::hypot(c.lap[from].x - cp.centre[0], c.lap[from].z - cp.centre[2]) > cp.radius) {
                from = (from + 1) % n;
                ++walked;
            }
            EXPECT_LT(walked, n) << track << " misses timing line " << k;
        }
        int air = 0;
        for (const CoursePoint& p : c.lap) {
            air += p.speed < 0;
            EXPECT_LE(std::fabs(p.speed), 70) << track;
            EXPECT_GT(std::fabs(p.speed), 5) << track;
        }
        EXPECT_GT(air, 10) << track;
    }
}

// One robot from a gate in the middle, three laps; every lap crosses every gate in order,
// so laps count only when the whole course was ridden.
void CourseRides::three_laps(const char* track, int slot) {
    use_stock_data();
    const Course c = course(track);
    RobotRace r(res(), track, c, {slot});
    ASSERT_TRUE(r.race);
    ride(r);
    const RiderTiming& t = r.race->timing.riders[slot];
    EXPECT_TRUE(timing_active(r.race->gates));
    EXPECT_TRUE(t.finished);
    EXPECT_EQ(r.laps_done(0), 3);
    for (size_t k = 0; k < t.gate_times.size(); ++k) EXPECT_GE(t.gate_times[k], r.race->start_step) << k;
    EXPECT_LT(r.longest_hold, kStuck);
}

// Lanes from one edge of the pad to the other, each alone and without the race's
// put-back: a robot thrown wide (off a landing, a roller, out of a slow corner) that
// misses a checkpoint fails its lane.
TEST_F(CourseRides, OneRobotRidesThreeLapsOfRabbitHill) {
    for (int lane : {0, 7, 13, 19, 21}) {
        SCOPED_TRACE(lane);
        three_laps("rabbithill", lane);
    }
}

TEST_F(CourseRides, OneRobotRidesThreeLapsOfSandHollow) {
    for (int lane : {0, 5, 10, 15, 19}) {
        SCOPED_TRACE(lane);
        three_laps("sandhollow", lane);
    }
}

TEST_F(CourseRides, TheSameRaceTwiceCrossesTheGatesAtTheSameSteps) {
    use_stock_data();
    const Course c = course("rabbithill");
    std::vector<std::vector<Step>> times[2];
    uint64_t hash[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        RobotRace r(res(), "rabbithill", c, {3, 4});
        ASSERT_TRUE(r.race);
        while (r.race->step < 90 * kStepHz) r.step();
        for (int s : r.slots) times[run].push_back(r.race->timing.riders[s].gate_times);
        hash[run] = race_hash(*r.race);
        EXPECT_GE(times[run][0].size(), 2u);
    }
    EXPECT_EQ(times[0], times[1]);
    EXPECT_EQ(hash[0], hash[1]);
}

}  // namespace

// The robot driver on flat ground with small hand-made paths: which point it aims at and
// when it moves on, the steering law, the start, the stop without a path, the slow-down
// after the finish, the air, and the choice of the next line; the personalities and the
// roster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "race/race.h"
#include "track/track.h"


namespace {

// One bike standing level on flat hard-pack at (512, 512), facing -z (x grows to its
// right), the gates down at step 0.
struct FlatRide {
    Race* race = nullptr;
    Bike* bike = nullptr;
    RobotState robot;
    FlatRide() {
        Terrain ground;
        SurfaceTile tile;
        tile.friction_value[0] = 1;
        tile.friction_speed[0] = 1;
        if (!terrain_create_flat(ground, 8, 2, 0, &tile)) return;
        RaceDef def;
        def.erode = 0;
        def.drop_step = 0;
        race = race_create_on(def, std::move(ground));
        if (!race) return;
        RiderEntry e;
        e.x = 512;
        e.z = 512;
        bike = race_add_rider(*race, 0, e);
        robot.personality = 1;
    }
    ~FlatRide() { race_free(race); }
    FlatRide(const FlatRide&) = delete;
    FlatRide& operator=(const FlatRide&) = delete;

    const double* at() const { return bike_frame_position(bike); }
    // A path point `ahead` feet in front of the bike and `right` feet to its right.
    LinePoint point(double ahead, double right, float speed = 20) const {
        return LinePoint{float(at()[0] + right), float(at()[1]), float(at()[2] - ahead), speed, 0};
    }
    RobotView view(Step step = 0) const {
        RobotView v;
        v.step = step;
        v.start_step = race ? race->start_step : 0;
        v.rng = race ? &race->rng : nullptr;
        return v;
    }
    // A step after the drop (the robot was not asked at the drop, so it has no reaction
    // time to wait).
    BikeControls drive(Step step = kStepHz) { return robot_drive(robot, bike, view(step)); }
};

#define REQUIRE_RIDE(r) ASSERT_TRUE((r).race && (r).bike)

TEST(RobotDriving, WithoutAPathItStopsAndSits) {
    FlatRide r;
    REQUIRE_RIDE(r);
    LineTable empty;  // a track without lines: no rows to pick from
    RobotView v = r.view(100);
    v.lines = &empty;
    for (RobotView view : {r.view(100), v}) {
        const BikeControls c = robot_drive(r.robot, r.bike, view);
        EXPECT_EQ(c.throttle, 0);
        EXPECT_EQ(c.steer, 0);
        EXPECT_EQ(c.front_brake, 1);
        EXPECT_EQ(c.rear_brake, 1);
        EXPECT_EQ(c.sit, 1);
        EXPECT_TRUE(r.robot.path.empty());
    }
}

// The target is the next point not yet passed: a point ahead further than 4 ft stays;
// one behind, one within 4 ft, or the first of the path moves on (one per step); a point
// beyond the reach radius stays even when it lies behind.
TEST(RobotDriving, TargetMovesOnOnlyOncePassed) {
    struct Case {
        const char* what;
        double ahead, right;  // the target
        bool first;           // the target is the path's first point
        int close_following;
        int expect_target;    // index after one step (2: stays at 1)
    };
    const Case cases[] = {
        {"ahead, 10 ft", 10, 0, false, 0, 1},
        {"ahead, 50 ft to the side", 20, 40, false, 0, 1},
        {"within 4 ft", 3, 0, false, 0, 2},
        {"behind", -10, 2, false, 0, 2},
        {"behind, beyond the reach", -70, 0, false, 0, 1},
        {"behind, beyond the close reach", -40, 0, false, 3, 1},
        {"behind, within the reach", -40, 0, false, 0, 2},
        {"the first point, ahead", 10, 0, true, 0, 1},
    };
    for (const Case& c : cases) {
        FlatRide r;
        REQUIRE_RIDE(r);
        r.robot.close_following = c.close_following;
        if (c.first) {
            r.robot.path = {r.point(c.ahead, c.right), r.point(100, 0), r.point(200, 0)};
            r.robot.target = 0;
        } else {
            r.robot.path = {r.point(-100, 0), r.point(c.ahead, c.right), r.point(200, 0)};
            r.robot.target = 1;
        }
        r.drive(7);
        EXPECT_EQ(r.robot.target, c.expect_target) << c.what;
        EXPECT_EQ(r.robot.target_step, c.expect_target != (c.first ? 0 : 1) ? 7 : 0) << c.what;
    }
}

TEST(RobotDriving, PassingTheLastPointEmptiesThePath) {
    FlatRide r;
    REQUIRE_RIDE(r);
    r.robot.path = {r.point(-50, 0), r.point(-5, 0)};
    r.robot.target = 1;
    const BikeControls c = r.drive();
    EXPECT_TRUE(r.robot.path.empty());
    EXPECT_EQ(r.robot.target, 0);
    EXPECT_EQ(c.front_brake, 1);
}

// A point far off the nose starts close following (reach 30, three advances); each
// advance counts it down, and a point straight ahead does not start it again.
TEST(RobotDriving, APointOffTheNoseStartsCloseFollowing) {
    FlatRide r;
    REQUIRE_RIDE(r);
    r.robot.path = {r.point(-100, 0), r.point(10, 50), r.point(-20, 0), r.point(40, 0), r.point(200, 0)};
    r.robot.target = 1;
    r.drive();
    EXPECT_EQ(r.robot.target, 1);
    EXPECT_EQ(r.robot.close_following, 3);
    r.robot.target = 2;  // the next point lies behind
    r.drive();
    EXPECT_EQ(r.robot.target, 3);
    EXPECT_EQ(r.robot.close_following, 2);
    r.drive();
    EXPECT_EQ(r.robot.target, 3);
    EXPECT_EQ(r.robot.close_following, 2);
}

// Lean wanted from where the aim point (12 feet along the path when slow) lies in the
// frame, roll rate wanted from the lean to go, steering from the roll rate to go;
// standing still the lean limit is 1/6 and the rider sits. The path runs parallel to the
// bike, `right` feet to its right.
TEST(RobotDriving, SteeringFollowsTheLeanLaw) {
    struct Case {
        double right;
        double want;  // target lean, standing (limit 1/6)
    };
    const Case cases[] = {
        {0, 0},
        {2, -1.0 / 12},     // right of the nose: lean right (negative), 2 * 0.5 / 12
        {-1, 1.0 / 24},     // left: lean left
        {6, -1.0 / 6},      // 6 * 0.5 / 12 = 0.25, held to the limit
        {20, -1.0 / 6},     // more to the side than ahead: the limit
        {-20, 1.0 / 6},
    };
    for (const Case& c : cases) {
        FlatRide r;
        REQUIRE_RIDE(r);
        r.robot.path = {r.point(-100, c.right), r.point(300, c.right), r.point(400, c.right)};
        r.robot.target = 1;
        const double lean = bike_lean_angle(r.bike), roll = bike_roll_rate(r.bike);
        const BikeControls got = r.drive();
        const double rate = std::clamp(4 * (c.want - lean), -4.0, 4.0);
        EXPECT_NEAR(got.steer, std::clamp(2 * (roll - rate), -1.0, 1.0), 1e-4) << c.right;
        EXPECT_EQ(got.sit, 1);
    }
}

// Before the drop the robot waits braked with the clutch in, blipping the throttle now
// and then; after the drop it waits its reaction time, then lets go.
TEST(RobotDriving, WaitsAtTheGateAndGoesAfterItsReaction) {
    FlatRide r;
    REQUIRE_RIDE(r);
    r.robot.path = {r.point(10, 0), r.point(60, 0), r.point(120, 0), r.point(180, 0)};
    r.robot.personality = personality_find("sorvin", LinesSink{});
    RobotView v = r.view();
    v.start_step = 10 * kStepHz;
    int blips = 0, quiet = 0;
    for (v.step = 0; v.step < v.start_step; ++v.step) {
        const BikeControls c = robot_drive(r.robot, r.bike, v);
        ASSERT_EQ(c.front_brake, 1);
        ASSERT_EQ(c.clutch, 1);
        (c.throttle > 0 ? blips : quiet) += 1;
    }
    EXPECT_GT(blips, kStepHz / 2);
    EXPECT_GT(quiet, blips);
    Step released = -1;
    for (; v.step < v.start_step + kStepHz && released < 0; ++v.step)
        if (robot_drive(r.robot, r.bike, v).front_brake == 0) released = v.step;
    const Personality& p = personality(r.robot.personality);
    EXPECT_GE(released - v.start_step, Step(std::floor(p.reaction_min * kStepHz)));
    EXPECT_LE(released - v.start_step, Step(std::ceil(p.reaction_max * kStepHz)));
    EXPECT_EQ(released - v.start_step, r.robot.reaction);
}

// After the finish the rest of the path slows to a quarter of its speed at its end, and
// no line is taken on.
TEST(RobotDriving, SlowsDownAfterTheFinish) {
    FlatRide r;
    REQUIRE_RIDE(r);
    for (int k = 0; k < 6; ++k) r.robot.path.push_back(r.point(20 + 30 * k, 0, 40));
    r.robot.target = 1;
    LineTable t;
    t.first_lap_rows = 1;
    t.normal_lap_rows = 1;
    t.slots.resize(2 * kLineSlots);
    t.slots[0].points = {r.point(300, 0), r.point(320, 0), r.point(340, 0)};
    RobotView v = r.view(50);
    v.finished = true;
    v.lines = &t;
    robot_drive(r.robot, r.bike, v);
    ASSERT_EQ(r.robot.path.size(), 6u);
    EXPECT_EQ(r.robot.path[0].speed, 40);
    EXPECT_FLOAT_EQ(r.robot.path[1].speed, 40);
    EXPECT_FLOAT_EQ(r.robot.path[3].speed, 40 * (0.25f + 0.75f * 0.5f));
    EXPECT_FLOAT_EQ(r.robot.path[5].speed, 10);
    // Once only.
    robot_drive(r.robot, r.bike, v);
    EXPECT_FLOAT_EQ(r.robot.path[5].speed, 10);
}

// Past the finish on a course it pulls over instead: the next stretch of the course,
// off to its right where it will not stand in the way of those still racing, slowing to
// a quarter of the course's speed by its end.
TEST(RobotDriving, PullsOverAfterTheFinishOnACourse) {
    FlatRide r;
    REQUIRE_RIDE(r);
    const double* p = r.at();
    Course c;  // straight on ahead of the bike
    c.spur = {CoursePoint{p[0], 0, p[2] + 10, 30, 12}, CoursePoint{p[0], 0, p[2] + 2, 30, 12}};
    for (int i = 0; i < 200; ++i) c.lap.push_back(CoursePoint{p[0], 0, p[2] - 2.0 * i, 30, 12});
    r.robot.path = {r.point(20, 0, 30), r.point(40, 0, 30)};  // what was left of the race
    RobotView v = r.view(50);
    v.finished = true;
    v.course = &c;
    robot_drive(r.robot, r.bike, v);
    ASSERT_GE(r.robot.path.size(), 10u);
    for (const LinePoint& q : r.robot.path) EXPECT_NEAR(q.x, p[0] + 7, 1e-3);
    EXPECT_GT(p[2] - r.robot.path.back().z, 100);
    EXPECT_FLOAT_EQ(r.robot.path.back().speed, 30 * 0.25f);
}

// Back on the course beyond the points it was riding for (thrown wide through a turn
// and come back onto the course further on; here the course runs back the way the bike
// faces, so the missed points lie ahead of it and within reach), the robot takes up its
// path from where it is on the course rather than riding back for them.
TEST(RobotDriving, RejoiningTheCourseFurtherOnSkipsThePointsItMissed) {
    FlatRide r;
    REQUIRE_RIDE(r);
    const double* p = r.at();
    Course c;  // along +z, a place every 2 feet: the bike stands at place 50
    c.spur = {CoursePoint{p[0], 0, p[2] - 120, 30, 12}, CoursePoint{p[0], 0, p[2] - 102, 30, 12}};
    for (int i = 0; i < 300; ++i) c.lap.push_back(CoursePoint{p[0], 0, p[2] - 100 + 2.0 * i, 30, 12});
    for (int place : {30, 33, 36, 60, 70, 80}) r.robot.path.push_back(r.point(100 - 2.0 * place, 5));
    r.robot.target = 0;
    RobotTraffic self{p[0], p[2], 0, 0, 0, -1, false, 50};
    RobotView v = r.view(kStepHz);
    v.course = &c;
    v.traffic = &self;
    v.traffic_count = 1;
    v.traffic_self = 0;
    robot_drive(r.robot, r.bike, v);
    EXPECT_EQ(r.robot.target, 3);
}

// Flying towards points recorded in the air (here without forward speed, so with no
// flight path to hold the frame along), the throttle stays where it was; towards ground
// points it answers the speed.
TEST(RobotDriving, FliesTheAirWithoutThrottleCorrections) {
    for (float sign : {-1.f, 1.f}) {
        FlatRide r;
        REQUIRE_RIDE(r);
        const double up[3] = {0, 30, 0};
        place_bike(r.bike, up);
        for (int k = 0; k < 5; ++k) r.robot.path.push_back(r.point(-20 + 30 * k, 0, sign * 45));
        r.robot.target = 1;
        r.robot.throttle = 0.37f;
        const BikeControls c = r.drive(20);
        if (sign < 0) {
            EXPECT_EQ(c.throttle, 0.37f);
        } else {
            EXPECT_GT(c.throttle, 0.9f);  // standing, 45 ft/s wanted
        }
    }
}

// In the air the throttle and rear brake hold the frame along the flight path: turning
// nose down the rear wheel is driven (which lifts the nose), turning nose up it is braked.
TEST(RobotDriving, InTheAirTheRearWheelHoldsTheFrameAlongTheFlightPath) {
    for (double pitch_rate : {-2.0, 2.0}) {
        SCOPED_TRACE(pitch_rate);
        FlatRide r;
        REQUIRE_RIDE(r);
        const double up[3] = {0, 30, 0};
        place_bike(r.bike, up);
        // Flying level at 40 ft/s along its heading (-z), turning about its own x axis.
        BikeState s;
        bike_get_state(r.bike, s);
        for (BodyState& b : s.body) {
            b.linear_vel[0] = 0, b.linear_vel[1] = 0, b.linear_vel[2] = -40;
            b.angular_vel[0] = pitch_rate, b.angular_vel[1] = 0, b.angular_vel[2] = 0;
        }
        bike_set_state(r.bike, s);
        ASSERT_NEAR(bike_pitch_rate(r.bike), pitch_rate, 1e-9);
        for (int k = 0; k < 5; ++k) r.robot.path.push_back(r.point(-20 + 30 * k, 0, -40));
        r.robot.target = 1;
        r.robot.throttle = 0.37f;
        const BikeControls c = r.drive(20);
        if (pitch_rate < 0) {
            EXPECT_EQ(c.throttle, 1.0f);
            EXPECT_EQ(c.rear_brake, 0.0f);
        } else {
            EXPECT_EQ(c.throttle, 0.0f);
            EXPECT_EQ(c.rear_brake, 1.0f);
        }
    }
}

// The next line: at the start the one that begins nearest the bike; later the one that
// carries on from the path's end, unless it was picked within the last few seconds.
TEST(RobotDriving, PicksTheLineThatCarriesOn) {
    FlatRide r;
    REQUIRE_RIDE(r);
    LineTable t;
    t.first_lap_rows = 1;
    t.normal_lap_rows = 1;
    t.slots.resize(2 * kLineSlots);
    auto line = [&](double right, int id) {
        LineSlot s;
        for (int k = 0; k < 4; ++k) s.points.push_back(r.point(10 + 20 * k, right));
        s.line_id = id;
        s.recorded_time_1 = s.recorded_time_2 = 512;
        return s;
    };
    t.slots[0] = line(60, 7);  // starts 60 ft off to the right
    t.slots[1] = line(2, 8);   // starts just ahead
    RobotView v = r.view(3 * kStepHz);
    v.lines = &t;
    v.splits_passed = 0;
    robot_drive(r.robot, r.bike, v);
    ASSERT_EQ(r.robot.path.size(), 4u);
    EXPECT_EQ(r.robot.path[0].x, t.slots[1].points[0].x);
    EXPECT_EQ(r.robot.followed[0], 8);
    EXPECT_EQ(t.slots[1].last_picked, v.step);
    EXPECT_EQ(t.slots[0].last_picked, kLineNeverPicked);

    // Row 1 (the next split): the path ends 90 ft ahead with points 20 ft apart, so it
    // would carry on 110 ft ahead. Both lines start at its end; the straight one's
    // second point lies as far from there as its first, the bent one's 2 ft further.
    // Freshly picked, the straight one gives way.
    auto from_end = [&](double second_right, int id) {
        LineSlot s;
        s.points = {r.point(90, 0), second_right == 0 ? r.point(130, 0) : r.point(110, second_right), r.point(150, 30),
                    r.point(170, 30)};
        s.line_id = id;
        s.recorded_time_1 = s.recorded_time_2 = 512;
        return s;
    };
    t.slots[kLineSlots + 0] = from_end(22, 21);
    t.slots[kLineSlots + 1] = from_end(0, 22);
    r.robot.path = {r.point(50, 0), r.point(70, 0), r.point(90, 0)};
    r.robot.target = 1;
    v.splits_passed = 1;
    v.step += kStepHz;
    RobotState again = r.robot;
    robot_drive(r.robot, r.bike, v);
    EXPECT_EQ(r.robot.followed[1], 22);
    EXPECT_EQ(r.robot.path.size(), 7u);
    EXPECT_EQ(t.slots[kLineSlots + 0].last_picked, v.step);  // it ends where the picked one ends
    t.slots[kLineSlots + 0].last_picked = kLineNeverPicked;
    robot_drive(again, r.bike, v);
    EXPECT_EQ(again.followed[1], 21);
}

// Other bikes made up for the robot: each goes straight on at its own speed. The robot
// rides a straight path at 30 ft/s; returns its closest approach to any of them (frame
// to frame) and where it ends, `seconds` on.
struct TrafficRun {
    double closest = 1e9;
    double ahead = 0;  // feet the robot ended ahead of the first made-up bike
    double speed = 0;  // the robot's speed at the end
};
TrafficRun ride_in_traffic(FlatRide& r, std::vector<RobotTraffic> others, double seconds) {
    for (int k = 0; k < 30; ++k) r.robot.path.push_back(r.point(30 + 30 * k, 0, 30));
    r.robot.target = 1;
    TrafficRun out;
    BikeControls controls[kRiderSlots];
    const size_t self = others.size();
    others.push_back(RobotTraffic{});
    for (Step s = 0; s < Step(seconds * kStepHz); ++s) {
        const double *p = bike_frame_position(r.bike), *v = bike_frame_velocity(r.bike);
        others[self] = RobotTraffic{p[0], p[2], v[0], v[2], 0, -1, false};
        for (size_t k = 0; k < self; ++k) {
            out.closest = std::min(out.closest, std::hypot(others[k].x - p[0], others[k].z - p[2]));
            others[k].x += others[k].vx * kDt;
            others[k].z += others[k].vz * kDt;
        }
        RobotView view = r.view(kStepHz + s);
        view.traffic = others.data();
        view.traffic_count = int(others.size());
        view.traffic_self = int(self);
        controls[0] = robot_drive(r.robot, r.bike, view);
        race_step(*r.race, controls);
    }
    out.ahead = others[0].z - bike_frame_position(r.bike)[2];  // the bikes ride towards -z
    out.speed = bike_frame_speed(r.bike);
    return out;
}

// A bike standing in its path: the robot slows, moves out to the side and goes by it
// without touching it, then back onto its path.
TEST(RobotTraffic, GoesRoundABikeStandingInItsPath) {
    FlatRide r;
    REQUIRE_RIDE(r);
    const double* p = r.at();
    const TrafficRun run = ride_in_traffic(r, {RobotTraffic{p[0], p[2] - 150, 0, 0, 0, -1, false}}, 15);
    EXPECT_GT(run.closest, 4);  // two bikes side by side touch at about 2.5 ft
    EXPECT_GT(run.ahead, 50);
    EXPECT_LT(std::fabs(r.robot.pass_offset), 1);
}

// A slower bike ahead with others beside it, so there is no way by: the robot closes up
// and then rides behind it at its speed, keeping its distance.
TEST(RobotTraffic, FollowsASlowerBikeItCannotPass) {
    FlatRide r;
    REQUIRE_RIDE(r);
    const double* p = r.at();
    std::vector<RobotTraffic> wall;
    for (double side : {0.0, -7.0, 7.0}) wall.push_back(RobotTraffic{p[0] + side, p[2] - 60, 0, -15, 0, -1, false});
    const TrafficRun run = ride_in_traffic(r, wall, 20);
    EXPECT_GT(run.closest, 9);  // a bike is about 7 ft long
    EXPECT_LT(run.ahead, -9);  // still behind
    EXPECT_GT(run.ahead, -30);  // but close behind
    EXPECT_NEAR(run.speed, 15, 3);
}

// In a crowd bikes see each other ahead every which way, and a ring of them each waiting
// for one it sees would stand for ever. On a course a robot waits only for a bike
// further along it, however the two point.
TEST(RobotTraffic, OnACourseWaitsOnlyForBikesFurtherAlong) {
    struct Case {
        const char* what;
        int lead;  // course points the other bike is ahead of this one
        bool waits;
    };
    const Case cases[] = {{"further along", 10, true}, {"behind, though standing in front", -10, false},
                          {"further along round the lap's end", -290, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FlatRide r;
        REQUIRE_RIDE(r);
        const double* p = r.at();
        Course c;
        c.spur = {CoursePoint{p[0], 0, p[2] + 10, 30, 10}, CoursePoint{p[0], 0, p[2] + 2, 30, 10}};
        for (int i = 0; i < 300; ++i) c.lap.push_back(CoursePoint{p[0], 0, p[2] - 2.0 * i, 30, 10});
        for (int i = 0; i < 10; ++i) r.robot.path.push_back(r.point(10 + 10 * i, 0, 30));
        r.robot.target = 1;
        const int mine = 5;
        RobotTraffic bikes[2] = {RobotTraffic{p[0], p[2] - 6, 0, 0, 0, 1, false, (mine + k.lead + 300) % 300},
                                 RobotTraffic{p[0], p[2], 0, 0, 0, -1, false, mine}};
        RobotView v = r.view(kStepHz);
        v.course = &c;
        v.traffic = bikes;
        v.traffic_count = 2;
        v.traffic_self = 1;
        robot_drive(r.robot, r.bike, v);
        EXPECT_EQ(r.robot.held_steps > 0, k.waits);
    }
}

TEST(RobotPersonalities, NamesAreMatchedExactly) {
    struct Case {
        const char* name;
        const char* expect;
        bool logged;
    };
    const Case cases[] = {
        {"brel", "brel", false},   {"sorvin", "sorvin", false}, {"tamo", "tamo", false},
        {"tester", "tester", false}, {"Sorvin", "brel", true},   {"SORVIN", "brel", true},
        {"", "brel", true},        {"empty", "brel", true},     {nullptr, "brel", true},
    };
    for (const Case& c : cases) {
        std::string log;
        LinesSink sink;
        sink.log = [](void* user, const char* text) { *static_cast<std::string*>(user) += text; };
        sink.user = &log;
        const int i = personality_find(c.name, sink);
        EXPECT_STREQ(personality(i).name, c.expect) << (c.name ? c.name : "(null)");
        EXPECT_EQ(!log.empty(), c.logged) << (c.name ? c.name : "(null)");
        if (c.logged && c.name) {
            EXPECT_EQ(log, "auto pilot personality '" + std::string(c.name) + "' not found\n");
        }
    }
    EXPECT_EQ(personality(personality_find("sorvin", LinesSink{})).plan_mode, 2);
    EXPECT_EQ(personality(personality_find("sorvin", LinesSink{})).plan_mode_leading, 1);
    EXPECT_STREQ(personality(-1).name, "empty");
    EXPECT_STREQ(personality(personality_count()).name, "empty");
}

TEST(RobotRoster, EightyRidersNumberedTwentyUpInFourGroups) {
    const struct {
        int first;
        const char* personality;
        const char* klass;
    } groups[] = {{20, "sorvin", "125"}, {40, "brel", "250"}, {60, "sorvin", "250"}, {80, "tamo", "250"}};
    for (int i = 0; i < kRosterRiders; ++i) {
        const RosterRider& r = roster_rider(i);
        const auto& g = groups[i / 20];
        EXPECT_EQ(r.number, 20 + i);
        EXPECT_STREQ(r.personality, g.personality) << r.number;
        EXPECT_NE(std::string(r.bike).find(g.klass), std::string::npos) << r.number;
        ASSERT_NE(r.rider_texture, nullptr);
        EXPECT_EQ(std::string(r.rider_texture).rfind("@rider_body-alt", 0), 0u) << r.number;
    }
}

TEST(RobotRoster, ShuffleIsARepeatablePermutation) {
    int a[kRosterRiders], b[kRosterRiders], c[kRosterRiders];
    roster_shuffle(a, 5489);
    roster_shuffle(b, 5489);
    roster_shuffle(c, 5490);
    EXPECT_TRUE(std::equal(a, a + kRosterRiders, b));
    EXPECT_FALSE(std::equal(a, a + kRosterRiders, c));
    const std::set<int> seen(a, a + kRosterRiders);
    EXPECT_EQ(seen.size(), size_t(kRosterRiders));
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), kRosterRiders - 1);
}

}  // namespace

// Headless scripted rides: a control script file in, a telemetry CSV out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "physics/ride_rig.h"
#include "race/race.h"
#include "testkit/testkit.h"

namespace {

// A race on generated flat hard-pack with one bike of `model` standing at (x, z).
Race* flat_race(const char* model, double x = 512, double z = 512) {
    Terrain ground;
    make_ground(ground, TestGround::flat);
    RaceDef def;
    def.erode = 0;
    Race* race = race_create_on(def, std::move(ground));
    if (!race) return nullptr;
    RiderEntry e;
    e.bike = model;
    e.x = x;
    e.z = z;
    if (!race_add_rider(*race, 0, e)) {
        race_free(race);
        return nullptr;
    }
    return race;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

std::vector<double> fields(const std::string& line) {
    std::vector<double> out;
    std::istringstream in(line);
    std::string f;
    while (std::getline(in, f, ',')) out.push_back(std::stod(f));
    return out;
}

TEST(RideScript, ScriptedRideWritesOneTelemetryRowPerStep) {
    std::string dir = make_temp_dir("ride_script");
    std::string script_path = dir + "/controls.txt";
    // Idle for a second, full throttle for three, then both brakes.
    write_file(script_path,
               "# time steer throttle front rear shift clutch dab back_up lean\n"
               "0 0 0 0 0 0 0 0 0 0\n"
               "1 0 1 0 0 0 0 0 0 0\n"
               "this line is not a control line\n"
               "4 0 0 1 1 0 0 0 0 0\n");
    ControlScript script;
    ASSERT_TRUE(control_script_load(script, script_path.c_str()));
    ASSERT_EQ(script.lines.size(), 3u);

    Race* race = flat_race("yz250f(2017)", 512, 900);
    ASSERT_NE(race, nullptr);
    RideSummary sum;
    std::string csv = dir + "/telemetry.csv";
    ASSERT_TRUE(race_ride_script(*race, 0, script, 6 * 128, csv.c_str(), &sum));
    EXPECT_FALSE(file_exists(csv + ".tmp"));
    std::vector<std::string> rows = lines_of(read_file(csv));
    ASSERT_EQ(rows.size(), 1u + 6 * 128);
    EXPECT_EQ(rows[0],
              "step,time,x,y,z,speed_mph,engine_rpm,gear,clutch,throttle,fork_travel,"
              "shock_travel,front_slip,rear_slip,front_force,rear_force,crashed");
    std::vector<double> idle = fields(rows[128]);      // t = 127/128 s: idling
    std::vector<double> fast = fields(rows[4 * 128]);  // just before the brakes
    std::vector<double> end = fields(rows.back());
    ASSERT_EQ(idle.size(), 17u);
    EXPECT_LT(idle[5], 0.5);
    EXPECT_GT(idle[14] + idle[15], 300);  // the wheels carry the bike (~390 lbf)
    EXPECT_GT(idle[10], 0.05);            // sagged on its fork
    EXPECT_GT(fast[5], 20);               // three seconds of full throttle
    EXPECT_GT(fast[6], 5000);
    EXPECT_LT(end[5], fast[5] / 2);       // braking
    EXPECT_EQ(end[16], 0);
    EXPECT_GT(sum.distance, 50);
    EXPECT_NEAR(sum.end[2], end[4], 1e-3);

    // The same script from a reset race gives the same bytes.
    race_reset(*race);
    std::string again = dir + "/again.csv";
    ASSERT_TRUE(race_ride_script(*race, 0, script, 6 * 128, again.c_str()));
    EXPECT_EQ(read_file(csv), read_file(again));
    race_free(race);
    remove_tree(dir);
}

TEST(RideScript, UnwritableTelemetryAndMissingScriptFail) {
    ControlScript script;
    EXPECT_FALSE(control_script_load(script, "/nonexistent/dir/controls.txt"));
    Race* race = flat_race("yz125");
    ASSERT_NE(race, nullptr);
    EXPECT_FALSE(race_ride_script(*race, 0, script, 10, "/nonexistent/dir/t.csv"));
    // No telemetry asked for: the ride itself still runs.
    RideSummary sum;
    EXPECT_TRUE(race_ride_script(*race, 0, script, 10, nullptr, &sum));
    EXPECT_EQ(sum.steps, 10);
    EXPECT_EQ(race->step, 20);
    EXPECT_FALSE(race_ride_script(*race, 1, script, 10, nullptr)) << "an empty slot";
    race_free(race);
}

}  // namespace

namespace {

// A line-up request fills the slots by rider kind: one player, robots of their class,
// no demo or remote riders while there are none to take.
TEST(RaceLineUp, KindsFillTheSlots) {
    Terrain ground;
    make_ground(ground, TestGround::flat);
    RaceDef def;
    def.erode = 0;
    Race* race = race_create_on(def, std::move(ground));
    ASSERT_NE(race, nullptr);
    int kinds[kRiderSlots] = {kKindLocal, kKindRobot, kKindLocal, kKindRobot125, kKindRobot250, kKindDemo,
                              kKindRemote, kKindNumberedRobot + 7};
    LineupPlayer player;
    player.name = "Ann";
    player.bike = "yz250f(2017)";
    player.number = "42";
    EXPECT_EQ(race_line_up(*race, kinds, player), 5);
    struct Want {
        int slot;
        bool bike;
        RiderKind kind;
        ControlMode control;
        const char* number;
    } want[] = {
        {0, true, RiderKind::local, ControlMode::local, "42"},
        {1, true, RiderKind::robot, ControlMode::robot, nullptr},  // robots: a roster number
        {2, false, RiderKind::local, ControlMode::local, ""},  // a second player is no player
        {3, true, RiderKind::robot_125, ControlMode::robot, nullptr},
        {4, true, RiderKind::robot_250, ControlMode::robot, nullptr},
        {5, false, RiderKind::local, ControlMode::local, ""},
        {6, false, RiderKind::local, ControlMode::local, ""},
        {7, true, RiderKind::numbered_robot, ControlMode::robot, "7"},
    };
    for (const Want& w : want) {
        SCOPED_TRACE(w.slot);
        const RaceSlot& s = race->slots[w.slot];
        ASSERT_EQ(s.bike != nullptr, w.bike);
        EXPECT_EQ(race->timing.riders[w.slot].active, w.bike);
        if (!w.bike) continue;
        EXPECT_EQ(s.kind, w.kind);
        EXPECT_EQ(s.control, w.control);
        if (w.number) {
            EXPECT_EQ(s.number, w.number);
        } else {
            EXPECT_GE(std::atoi(s.number.c_str()), 20);
            EXPECT_LE(std::atoi(s.number.c_str()), 99);
            EXPECT_EQ(s.name, "Roborider");
        }
    }
    EXPECT_EQ(race->slots[0].name, "Ann");
    EXPECT_NE(std::string(bike_model(race->slots[3].bike).name).find("125"), std::string::npos);
    EXPECT_NE(std::string(bike_model(race->slots[4].bike).name).find("250"), std::string::npos);
    EXPECT_EQ(race->timing.standings_count, 5) << "every rider in the standings";
    race_free(race);
}

}  // namespace

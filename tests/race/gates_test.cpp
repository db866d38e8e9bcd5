// Timing gates: the file reader against good and hostile files, laps over scripted
// paths, splits and best laps, standings, race ends, penalties and the start.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "race/race.h"
#include "testkit/testkit.h"

namespace {

// Four checkpoints on a circle of radius 100 about the origin, crossed in the order
// of rising angle; the first lap starts just past checkpoint 0 and ends at it.
constexpr double kCircle = 100;
const char* kLoopFile =
    "startinggate:\n"
    "[ 10 0 5 ] 0.5\n"
    "[ 20 0 5 ] 7.0 @gate2.km null @gate2.shp\n"
    "checkpoints:\n"
    "20 [100 0 0] [0 0 1]\n"
    "20 [0 0 100] [-1 0 0]\n"
    "20 [-100 0 0] [0 0 -1]\n"
    "20 [0 0 -100] [1 0 0]\n"
    "firstlap:\n1 100002 3 0\n"
    "normallap:\n1 100002 3 0\n";

struct Lines {
    std::vector<std::string> all;
    bool has(const char* part) const {
        for (const std::string& s : all)
            if (s.find(part) != std::string::npos) return true;
        return false;
    }
};
void collect(void* user, const char* text) { static_cast<Lines*>(user)->all.emplace_back(text); }

class TimingFile : public TempHome {
protected:
    bool load(const std::string& text) {
        write_file(data() + "trk/timing_gates", text);
        files_rescan(res());
        sink.log = collect;
        sink.message = collect;
        sink.user = &lines;
        sink.verbosity = 1;
        lines.all.clear();
        return timing_gates_load(*tg, res(), "@trk", sink);
    }
    std::unique_ptr<TimingGates> tg = std::make_unique<TimingGates>();
    TimingLoadSink sink;
    Lines lines;
};

TEST_F(TimingFile, ReadsGatesCheckpointsAndLapLists) {
    ASSERT_TRUE(load(kLoopFile));
    EXPECT_TRUE(lines.has("Found 4 timing gates, first lap has 4 gates, normal lap has 4"));
    ASSERT_EQ(tg->gate_count, 2);
    EXPECT_STREQ(tg->gates[0].model, "@startgate.km");
    EXPECT_STREQ(tg->gates[1].model, "@gate2.km");
    EXPECT_STREQ(tg->gates[1].texture, "");
    EXPECT_NEAR(tg->gates[1].angle, 7.0 - 2 * kPi, 1e-6);  // wrapped into [-pi, pi]
    double pose[3], heading;
    starting_gate_statue_pose(tg->gates[0], pose, &heading);
    EXPECT_NEAR(pose[0], 10 - 3 * std::sin(0.5), 1e-6);
    EXPECT_NEAR(pose[2], 5 - 3 * std::cos(0.5), 1e-6);
    EXPECT_EQ(tg->checkpoint_count, 4);
    EXPECT_EQ(tg->first_lap_count, 4);
    EXPECT_EQ(tg->first_lap_splits, 3);
    EXPECT_EQ(tg->normal_lap_splits, 3);
    EXPECT_EQ(timing_checkpoint_of(*tg, 5), 2);
    EXPECT_EQ(timing_entry(*tg, 5), 100002);
}

TEST_F(TimingFile, SavesWhatItReadsAtomically) {
    ASSERT_TRUE(load(kLoopFile));
    ASSERT_TRUE(timing_gates_save(*tg, res(), "@trk", sink));
    EXPECT_FALSE(file_exists(home() + "trk/timing_gates.tmp"));
    const std::string saved = read_file(home() + "trk/timing_gates");
    EXPECT_NE(saved.find("[20.000000 0.000000 5.000000] 0.716815 @gate2.km null @gate2.shp\n"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("firstlap:\n1 100002 3 0 \n"), std::string::npos) << saved;
    auto again = std::make_unique<TimingGates>();
    ASSERT_TRUE(timing_gates_load(*again, res(), "@trk", sink));  // the home copy comes first
    EXPECT_EQ(again->gate_count, 2);
    EXPECT_STREQ(again->gates[1].texture, "");
    EXPECT_EQ(again->checkpoint_count, 4);
    EXPECT_EQ(again->normal_lap[1], 100002);
}

std::string many(const char* item, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += item;
    return s;
}

TEST_F(TimingFile, HostileFilesGiveAMessageAndASoundState) {
    const std::string cps5 = "checkpoints:\n" + many("5 [0 0 0] [0 0 1]\n", 5);
    struct Case {
        const char* name;
        std::string text;
        bool timed;
        int gates;
        const char* said;  // part of a line that must be said; null: none needed
    } cases[] = {
        {"empty", "", false, 0, "empty"},
        {"no checkpoints", "checkpoints:\nfirstlap: 0\nnormallap: 0\n", false, 0, "no checkpoints"},
        {"empty normal lap", cps5 + "firstlap: 0 1\nnormallap:\n", false, 0, "empty"},
        {"never closes a lap", cps5 + "firstlap: 0 1\nnormallap: 100000 100001\n", false, 0, "never closes"},
        {"zero radius", "checkpoints:\n0 [0 0 0] [0 0 1]\nfirstlap: 0\nnormallap: 0\n", false, 0, "no radius"},
        {"nan corner", "checkpoints:\n5 [nan 0 0] [0 0 1]\nfirstlap: 0\nnormallap: 0\n", false, 0,
         "not a number"},
        {"no direction", "checkpoints:\n5 [0 0 0] [0 1 0]\nfirstlap: 0\nnormallap: 0\n", true, 0, "either side"},
        {"duplicate", "checkpoints:\n" + many("5 [0 0 0] [0 0 1]\n", 2) + "firstlap: 0 1\nnormallap: 1\n", true,
         0, "are the same"},
        {"too many checkpoints", "checkpoints:\n" + many("5 [0 0 0] [0 0 1]\n", 300) + "firstlap: 0\nnormallap: 0\n",
         false, 0, "more than 256 checkpoints"},
        {"gate not a number", "startinggate:\n[ inf 0 0 ] 0\n[ 1 2 3 ] 0\n" + cps5 + "firstlap: 0\nnormallap: 0\n",
         true, 1, "not a number"},
        {"too many gates", "startinggate:\n" + many("[ 1 2 3 ] 0\n", 170) + cps5 + "firstlap: 0\nnormallap: 0\n",
         true, 160, "more than 160"},
        {"gate names outside the data", "startinggate:\n[ 1 2 3 ] 0 /etc/passwd @../x @ok.shp\n" + cps5 +
         "firstlap: 0\nnormallap: 0\n", true, 1, "not a data file name"},
        {"no lap lists", cps5, false, 0, "firstlap"},
        {"garbage", std::string("\x01\xff[[[ ]]] 1e999999 checkpoints: [", 28), false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.text), c.timed);
        EXPECT_EQ(timing_active(*tg), c.timed);
        EXPECT_EQ(tg->gate_count, c.gates);
        if (!c.timed) {
            EXPECT_EQ(tg->checkpoint_count, 0);
            EXPECT_EQ(tg->first_lap_count + tg->normal_lap_count, 0);
        }
        if (c.said) {
            EXPECT_TRUE(lines.has(c.said));
        }
    }
    // Named paths never reach the gate: the defaults stand.
    load("startinggate:\n[ 1 2 3 ] 0 /etc/passwd @../x @ok.shp\n" + cps5 + "firstlap: 0\nnormallap: 0\n");
    EXPECT_STREQ(tg->gates[0].model, "@startgate.km");
    EXPECT_STREQ(tg->gates[0].texture, "@startgate.ppm");
    EXPECT_STREQ(tg->gates[0].shape, "@ok.shp");

    EXPECT_FALSE(timing_gates_load(*tg, res(), "@missing", sink));
    EXPECT_TRUE(lines.has("Can't open '@missing/timing_gates'"));
}

TEST_F(TimingFile, LapEntriesAreBroughtIntoRange) {
    const std::string cps5 = "checkpoints:\n" + many("5 [0 0 0] [0 0 1]\n", 5);
    ASSERT_TRUE(load(cps5 + "firstlap: -7 100012 12 99999999999\nnormallap: " + many("1 ", 300) + "\n"));
    EXPECT_EQ(tg->first_lap[0], 0);
    EXPECT_EQ(tg->first_lap[1], 100004);
    EXPECT_EQ(tg->first_lap[2], 4);
    EXPECT_EQ(tg->first_lap[3], 100004);  // the mark, then 99999 lowered to the last checkpoint
    EXPECT_EQ(tg->normal_lap_count, 256);
    EXPECT_TRUE(lines.has("more than 256 entries"));
}

// Gate lines typed by hand where words read across lines would go wrong: a gate with
// no names, one with some, numbers that are not, and a line short of its angle.
TEST_F(TimingFile, StartingGatesAreReadLineByLine) {
    const std::string rest = "checkpoints:\n5 [0 0 0] [0 0 1]\nfirstlap: 0\nnormallap: 0\n";
    ASSERT_TRUE(load("startinggate:\n"
                     "[ 1 0 1 ] 0\n"
                     "[ 2 0 2 ] 0.5 @a.km @a.ppm @a.shp\n"
                     "[ 3 0 3 ] 1 @b..v2.km\n"
                     "[ 4 0 4 ] 1e999\n"
                     "[ 5 nan 5 ] 0\n"
                     "[ 6 0 6 ] 0 null @c.ppm\n"
                     "[ 7 0 7 ]\n"
                     "0.5 @x.km @x.ppm @x.shp\n"
                     "[ 8 0 8 ] 0\n" +
                     rest));
    ASSERT_EQ(tg->gate_count, 4);
    const double xs[4] = {1, 2, 3, 6};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tg->gates[i].position[0], xs[i]) << i;
    // No names: the defaults, and the next line is a gate of its own.
    EXPECT_STREQ(tg->gates[0].model, "@startgate.km");
    EXPECT_STREQ(tg->gates[0].shape, "@startgate.shp");
    EXPECT_STREQ(tg->gates[1].texture, "@a.ppm");
    // Some names: those given, in order; dots inside a name are not a way out.
    EXPECT_STREQ(tg->gates[2].model, "@b..v2.km");
    EXPECT_STREQ(tg->gates[2].texture, "@startgate.ppm");
    EXPECT_STREQ(tg->gates[3].model, "");
    EXPECT_STREQ(tg->gates[3].texture, "@c.ppm");
    EXPECT_STREQ(tg->gates[3].shape, "@startgate.shp");
    EXPECT_TRUE(lines.has("starting gate 3 is not a number"));  // 1e999 is past a float: left out
    EXPECT_TRUE(lines.has("names only 1 of"));
    // "[ 7 0 7 ]" has no angle: the section ends there, the angle is not taken from the
    // line below, and gate 8 is not read.
    EXPECT_TRUE(timing_active(*tg));

    // The 160th gate keeps its names and ends the section; reading goes on at
    // "checkpoints:", past the gates beyond.
    std::string text = "startinggate:\n" + many("[ 1 2 3 ] 0\n", 159) + "[ 160 0 0 ] 0 @g160.km @g160.ppm @g160.shp\n" +
                       "[ 161 0 0 ] 0 @g161.km @g161.ppm @g161.shp\n[ 162 0 0 ] 0\n" + rest;
    ASSERT_TRUE(load(text));
    ASSERT_EQ(tg->gate_count, 160);
    EXPECT_EQ(tg->gates[159].position[0], 160);
    EXPECT_STREQ(tg->gates[159].model, "@g160.km");
    EXPECT_STREQ(tg->gates[159].shape, "@g160.shp");
    EXPECT_TRUE(lines.has("more than 160"));
    EXPECT_EQ(tg->checkpoint_count, 1);

    // Numbers past any integer saturate: large takes the mark and the last checkpoint,
    // negative is 0. A radius past a float is not a number: no timing.
    const std::string cps5 = "checkpoints:\n" + many("5 [0 0 0] [0 0 1]\n", 5);
    ASSERT_TRUE(load(cps5 + "firstlap: 99999999999999999999999 -99999999999999999999999 3\nnormallap: 0\n"));
    EXPECT_EQ(tg->first_lap[0], 100004);
    EXPECT_EQ(tg->first_lap[1], 0);
    EXPECT_EQ(tg->first_lap[2], 3);
    EXPECT_FALSE(load("checkpoints:\n1e999 [0 0 0] [0 0 1]\nfirstlap: 0\nnormallap: 0\n"));
    EXPECT_TRUE(lines.has("checkpoint 0 is not a number"));
}

// ---- Riding the loop -------------------------------------------------------------

struct Loop {
    std::unique_ptr<TimingGates> tg = std::make_unique<TimingGates>();
    std::unique_ptr<RaceTiming> rt = std::make_unique<RaceTiming>();
    Step now = 0;
    double angle[kTimingRiders] = {};
    Lines said;

    explicit Loop(int riders, Step duration = 0, int laps = 3) {
        tg->checkpoint_count = 4;
        for (int i = 0; i < 4; ++i) {
            const double a = i * kPi / 2;
            Checkpoint& c = tg->checkpoints[i];
            c.centre[0] = kCircle * std::cos(a);
            c.centre[2] = kCircle * std::sin(a);
            c.direction[0] = -std::sin(a);
            c.direction[2] = std::cos(a);
            c.radius = 20;
        }
        const int lap[4] = {1, 2, 3, 0};
        tg->first_lap_count = tg->normal_lap_count = 4;
        for (int i = 0; i < 4; ++i) tg->first_lap[i] = tg->normal_lap[i] = lap[i];
        tg->first_lap_splits = tg->normal_lap_splits = 4;
        bool active[kTimingRiders] = {};
        for (int s = 0; s < riders; ++s) {
            active[s] = true;
            angle[s] = 0.3;  // past checkpoint 0's half disc start
        }
        rt->message = collect;
        rt->user = &said;
        TimingRaceDef def;
        def.drop_step = 0;
        def.race_duration = duration;
        def.extra_laps = laps;
        timing_reset(*rt, *tg, def, active, now);
    }
    static void at(double a, double out[3]) {
        out[0] = kCircle * std::cos(a);
        out[1] = 0;
        out[2] = kCircle * std::sin(a);
    }
    // Moves the slot by `step_angle` per step for `steps` steps, timing each step;
    // the clock advances when `tick`.
    void ride(int slot, double step_angle, int steps, bool tick = true) {
        for (int i = 0; i < steps; ++i) {
            double before[3], after[3];
            at(angle[slot], before);
            angle[slot] += step_angle;
            at(angle[slot], after);
            timing_step_rider(*rt, *tg, slot, before, after, now);
            if (tick) ++now;
        }
    }
    // Steps until the slot's angle has grown by `turns` full turns at `per_step`.
    void laps(int slot, double turns, double per_step) { ride(slot, per_step, int(turns * 2 * kPi / per_step)); }
    const RiderTiming& r(int slot) const { return rt->riders[slot]; }
};

TEST(Timing, CountsLapsOverAScriptedPath) {
    Loop loop(1);
    loop.laps(0, 0.5, 0.01);  // half a turn: checkpoints 1 and 2
    EXPECT_EQ(loop.r(0).gate_count, 2);
    EXPECT_EQ(laps_completed(*loop.tg, loop.r(0)).laps, 0);
    loop.laps(0, 0.5, 0.01);  // back round to checkpoint 0: the first lap
    EXPECT_EQ(loop.r(0).gate_count, 4);
    EXPECT_EQ(laps_completed(*loop.tg, loop.r(0)).laps, 1);
    loop.laps(0, 1, 0.01);
    EXPECT_EQ(laps_completed(*loop.tg, loop.r(0)).laps, 2);
    for (Step t : loop.r(0).gate_times) EXPECT_GE(t, 0);
    // Riding backwards over the same ground counts nothing.
    Loop back(1);
    back.angle[0] = 6.2;
    back.laps(0, 1, -0.01);
    EXPECT_EQ(back.r(0).gate_count, 0);
}

TEST(Timing, LapArithmeticWithLongerFirstLap) {
    TimingGates tg;
    tg.checkpoint_count = 1;
    tg.checkpoints[0].radius = 1;
    tg.first_lap_count = 5;
    tg.normal_lap_count = 4;
    tg.first_lap_splits = tg.normal_lap_splits = 1;
    RiderTiming r;
    const int counts[][2] = {{4, 0}, {5, 1}, {8, 1}, {9, 2}, {13, 3}};
    for (auto c : counts) {
        r.gate_count = c[0];
        EXPECT_EQ(laps_completed(tg, r).laps, c[1]) << c[0];
    }
    EXPECT_TRUE(timing_is_finish(tg, 4));
    EXPECT_TRUE(timing_is_finish(tg, 8));
    EXPECT_FALSE(timing_is_finish(tg, 7));
    EXPECT_EQ(timing_finish_position(tg, 3), 12);
}

TEST(Timing, SkippedCheckpointLeavesAGapThatCanBeFilled) {
    Loop loop(1);
    double before[3], after[3];
    // Jump straight into checkpoint 2's half disc (position 1), skipping position 0.
    Loop::at(kPi + 0.05, after);
    Loop::at(kPi - 0.05, before);
    before[0] = after[0] + 0.5;
    before[2] = after[2] - 0.5;  // a short move inside the half disc of checkpoint 2 only
    GateCrossing c = timing_step_rider(*loop.rt, *loop.tg, 0, after, after, 5);
    EXPECT_EQ(c.position, 1);
    ASSERT_EQ(loop.r(0).gate_count, 2);
    EXPECT_EQ(loop.r(0).gate_times[0], -1);
    // Going back through checkpoint 1 (position 0) is taken because of the gap.
    Loop::at(kPi / 2 + 0.05, after);
    c = timing_step_rider(*loop.rt, *loop.tg, 0, after, after, 9);
    EXPECT_EQ(c.position, 0);
    EXPECT_EQ(loop.r(0).gate_count, 1);
    EXPECT_EQ(loop.r(0).gate_times[0], 9);
}

TEST(Timing, FinishLineCannotBeSkipped) {
    Loop loop(1);
    loop.ride(0, 0.01, int((1.5 * kPi + 0.2 - 0.3) / 0.01));  // past checkpoint 3: positions 0..2
    ASSERT_EQ(loop.r(0).gate_count, 3);
    // Teleport past the finish (checkpoint 0) into checkpoint 1's half disc: position 4
    // would be g + 1, but the uncrossed finish line at position 3 stops the search.
    double p[3];
    Loop::at(kPi / 2 + 0.05, p);
    timing_step_rider(*loop.rt, *loop.tg, 0, p, p, loop.now);
    EXPECT_EQ(loop.r(0).gate_count, 3);
    EXPECT_EQ(laps_completed(*loop.tg, loop.r(0)).laps, 0);
}

TEST(Timing, SplitsLapTimesAndBestLap) {
    Loop loop(1, 0, 10);
    const double quarter = kPi / 2;
    loop.ride(0, quarter / 100, int((2 * kPi - 0.3) / (quarter / 100)) + 2);  // lap 1, just past 2 pi
    loop.ride(0, quarter / 50, 4 * 50);          // a fast lap (200 steps)
    loop.ride(0, quarter / 100, 4 * 100);        // a slow lap (400 steps)
    loop.ride(0, quarter / 50, 4 * 50 + 5);      // as fast again: the earlier lap wins a tie
    ASSERT_GE(laps_completed(*loop.tg, loop.r(0)).laps, 4);
    EXPECT_NEAR(lap_time(*loop.rt, *loop.tg, 0, 2), 200 * kDt, 3 * kDt);
    EXPECT_NEAR(lap_time(*loop.rt, *loop.tg, 0, 3), 400 * kDt, 3 * kDt);
    EXPECT_EQ(best_lap(*loop.rt, *loop.tg, 0), lap_time_steps(*loop.rt, *loop.tg, 0, 4) <
                                                           lap_time_steps(*loop.rt, *loop.tg, 0, 2)
                                                   ? 4
                                                   : 2);
    EXPECT_EQ(lap_time(*loop.rt, *loop.tg, 0, 9), 0);  // not ridden
    // The first lap counts from the drop and never is the best lap.
    EXPECT_EQ(lap_time_steps(*loop.rt, *loop.tg, 0, 1), loop.r(0).gate_times[3]);
    // Splits: successive positions of lap 2 are a quarter lap apart.
    const std::vector<Step>& t = loop.r(0).gate_times;
    for (int k = 4; k < 8; ++k) EXPECT_NEAR(double(t[k] - t[k - 1]), 50, 2) << k;
    Loop one(1);
    one.laps(0, 1.5, 0.02);
    EXPECT_EQ(best_lap(*one.rt, *one.tg, 0), 0);  // only lap 1 complete
}

TEST(Timing, StandingsOrderPositionsThenStepThenSlot) {
    Loop loop(5);
    const struct {
        int slot, count;
        Step last;
    } set[] = {{0, 2, 50}, {1, 3, 90}, {2, 2, 40}, {3, 2, 50}, {4, 0, 0}};
    for (auto s : set) {
        timing_set_gate_count(*loop.rt, s.slot, s.count);
        if (s.count) timing_set_gate_time(*loop.rt, s.slot, s.count - 1, s.last);
    }
    timing_standings_update(*loop.rt, *loop.tg, 100);
    ASSERT_EQ(loop.rt->standings_count, 5);
    const int order[5] = {1, 2, 0, 3, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(loop.rt->standings[i].slot, order[i]) << i;
    // Lowering a count clears finished and truncates the times.
    loop.rt->riders[1].finished = true;
    timing_set_gate_count(*loop.rt, 1, 1);
    EXPECT_FALSE(loop.r(1).finished);
    EXPECT_EQ(loop.r(1).gate_times.size(), 1u);
}

TEST(Timing, LapRaceEndsWhenEveryoneIsHome) {
    Loop loop(2, 0, 2);
    EXPECT_EQ(loop.rt->race_laps, 2);
    EXPECT_EQ(loop.rt->lap_marker, 1);
    for (int i = 0; i < 700; ++i) {  // rider 0 twice as fast as rider 1
        loop.ride(0, 0.02, 1, false);
        loop.ride(1, 0.01, 1);
    }
    EXPECT_TRUE(loop.r(0).finished);
    EXPECT_EQ(laps_completed(*loop.tg, loop.r(0)).laps, 2);
    EXPECT_FALSE(loop.r(1).finished);
    EXPECT_FALSE(loop.rt->results_built);
    // The leader is home: the next lap rider 1 completes ends its race.
    loop.laps(1, 1.2, 0.01);
    EXPECT_TRUE(loop.r(1).finished);
    EXPECT_EQ(laps_completed(*loop.tg, loop.r(1)).laps, 2);
    ASSERT_TRUE(loop.rt->results_built);
    EXPECT_EQ(loop.rt->results[0].slot, 0);
    EXPECT_EQ(loop.rt->results[1].slot, 1);
    // A finished rider is timed no more.
    const int count = loop.r(0).gate_count;
    loop.laps(0, 1, 0.02);
    EXPECT_EQ(loop.r(0).gate_count, count);
}

TEST(Timing, TimedRaceRunsExtraLapsAfterTheTimeIsUp) {
    // 10 minutes and 2 extra laps; the leader's lap 6 ends after the 10 minutes: 8 laps.
    const Step ten = 600 * kStepHz;
    Loop loop(2, ten, 2);
    EXPECT_EQ(loop.rt->race_laps, kUndecided);
    auto lap_done = [&](int slot, int lap, Step at) {
        const int64_t fin = timing_finish_position(*loop.tg, lap);
        for (int64_t k = fin - 3; k <= fin; ++k) timing_set_gate_time(*loop.rt, slot, int(k), at - (fin - k));
        timing_set_gate_count(*loop.rt, slot, int(fin + 1));
        timing_standings_update(*loop.rt, *loop.tg, at);
    };
    for (int lap = 1; lap <= 5; ++lap) lap_done(0, lap, lap * 110 * kStepHz);  // lap 5 at 550 s
    lap_done(1, 1, 120 * kStepHz);
    EXPECT_EQ(loop.rt->lap_marker, 4);  // decided at the first update past 5 minutes (3 laps done)
    EXPECT_EQ(loop.rt->race_laps, kUndecided);
    lap_done(0, 6, 660 * kStepHz);
    EXPECT_EQ(loop.rt->race_laps, 8);
    lap_done(0, 7, 770 * kStepHz);
    EXPECT_EQ(loop.rt->race_laps, 8);
}

TEST(Timing, CuttingIsPenalised) {
    Loop loop(2, 0, 5);
    for (int i = 0; i < 1400; ++i) loop.ride(0, 0.01, 1, false), loop.ride(1, 0.01, 1);
    // Rider 1 rides the same pace but jumps a quarter lap at once, over checkpoint 2.
    Loop cut(2, 0, 5);
    for (int i = 0; i < 1400; ++i) {
        cut.ride(0, 0.01, 1, false);
        // One step from before checkpoint 1 into checkpoint 2's half disc, passing
        // checkpoint 1 outside its radius.
        cut.ride(1, i == 100 ? kPi / 2 + 0.3 : 0.01, 1);
    }
    EXPECT_EQ(timing_cut_penalty(*loop.rt, *loop.tg, 1), 0);
    const Step p = timing_cut_penalty(*cut.rt, *cut.tg, 1);
    // Expected section = the honest rider's time over two quarters plus 1 s, minus the cutter's.
    EXPECT_GT(p, kStepHz);
    EXPECT_LT(p, 290 + kStepHz);
    EXPECT_EQ(cut.r(1).gate_times[0], -1);
    // The final results carry it.
    cut.rt->riders[0].finished = cut.rt->riders[1].finished = true;
    timing_standings_update(*cut.rt, *cut.tg, cut.now);
    ASSERT_TRUE(cut.rt->results_built);
    for (int i = 0; i < cut.rt->results_count; ++i)
        if (cut.rt->results[i].slot == 1) {
            EXPECT_EQ(cut.rt->results[i].penalty, p);
        }
}

TEST(Timing, OffCourseAgainstTheLeader) {
    Loop loop(2);
    // Leader: positions 0 and 1 at steps 100 and 200. Rider 1 passed position 0 at 110.
    timing_set_gate_time(*loop.rt, 0, 0, 100);
    timing_set_gate_time(*loop.rt, 0, 1, 200);
    timing_set_gate_count(*loop.rt, 0, 2);
    timing_set_gate_time(*loop.rt, 1, 0, 110);
    timing_set_gate_count(*loop.rt, 1, 1);
    timing_standings_update(*loop.rt, *loop.tg, 200);
    // 100 steps x 1.5 + 10 s = 1430 steps after 110.
    EXPECT_FALSE(timing_off_course(*loop.rt, 1, 1, 110 + 1429));
    EXPECT_TRUE(timing_off_course(*loop.rt, 1, 1, 110 + 1430));
    EXPECT_FALSE(timing_off_course(*loop.rt, 1, 2, 100000));  // nobody passed position 2
}

TEST(Timing, StartingGatesFallAfterTheDropUnlessTouched) {
    Loop loop(1);
    loop.rt->drop_step = 100;
    bool touched[2] = {false, true};
    timing_move_starting_gates(*loop.rt, 2, touched, 50);
    EXPECT_EQ(loop.rt->gate_angle[0], 1);
    int steps = 0;
    for (Step now = 100; loop.rt->gate_angle[0] > 0; ++now, ++steps) {
        timing_move_starting_gates(*loop.rt, 2, touched, now);
        EXPECT_LE(loop.rt->gate_speed[0], 8);
    }
    EXPECT_EQ(loop.rt->gate_angle[1], 1);  // held up by a bike
    // 1 = 32 t^2 / 2 when free: about a quarter second.
    EXPECT_NEAR(steps, 0.25 * kStepHz, 3);
    // After 10 s touches no longer hold the gate.
    timing_move_starting_gates(*loop.rt, 2, touched, 100 + kGateContactSteps);
    EXPECT_LT(loop.rt->gate_angle[1], 1);
    EXPECT_NEAR(starting_gate_tilt(1), 3 * kPi / 16, 1e-6);
}

TEST(Timing, FalseStartHoldsTheRiderUntilFifteenSecondsAfterTheDrop) {
    Loop loop(1);
    loop.rt->drop_step = 1000;
    const double start[3] = {0, 0, 0};
    const double near[3] = {2, 5, 2};  // height does not count
    const double far[3] = {2.5, 0, 2};
    EXPECT_EQ(timing_false_start(*loop.rt, near, start, 500), StartHold::seated);
    EXPECT_FALSE(loop.said.has("false start"));
    EXPECT_EQ(timing_false_start(*loop.rt, far, start, 600), StartHold::held);
    EXPECT_TRUE(loop.said.has("15 second false start penalty"));
    Step now = 601;
    while (timing_false_start(*loop.rt, near, start, now) == StartHold::held) ++now;
    EXPECT_EQ(now, 1000 + kFalseStartPenaltySteps);
    EXPECT_EQ(timing_false_start(*loop.rt, far, start, now + 1), StartHold::free);
    Loop clean(1);
    clean.rt->drop_step = 10;
    EXPECT_EQ(timing_false_start(*clean.rt, far, start, 10), StartHold::free);
}

TEST(Timing, GateTimesTableHasALimit) {
    Loop loop(1);
    timing_set_gate_count(*loop.rt, 0, kMaxGatePositions + 50);
    EXPECT_EQ(loop.r(0).gate_count, kMaxGatePositions);
    loop.laps(0, 1, 0.05);
    EXPECT_LE(loop.r(0).gate_times.size(), size_t(kMaxGatePositions));
    EXPECT_TRUE(loop.said.has("table is full"));
}

}  // namespace

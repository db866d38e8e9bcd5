// The race is deterministic: two races with the same inputs stay bit-identical step for
// step, and a scripted race ends in a stored state hash. A change that moves the stored
// hash must say why in its commit.
#include <gtest/gtest.h>

#include <cstdio>

#include "race_scenario.h"
#include "testkit/testkit.h"

namespace {

class RaceDeterminism : public TempHome {};

uint64_t slot_hash(const Race& race, int slot) {
    BikeState s;
    bike_get_state(race.slots[slot].bike, s);
    return bike_state_hash(s);
}

TEST_F(RaceDeterminism, TwoRacesSideBySideStayBitIdentical) {
    use_stock_data();
    RaceScenario a(res(), 6), b(res(), 6);
    ASSERT_NE(a.race, nullptr);
    ASSERT_NE(b.race, nullptr);
    a.run_to_drop();
    b.run_to_drop();
    for (int i = 0; i < 20 * kStepHz; ++i) {
        a.step();
        b.step();
        for (int s = 0; s < 6; ++s) {
            ASSERT_EQ(slot_hash(*a.race, s), slot_hash(*b.race, s)) << "slot " << s << " step " << i;
        }
        if (i % 256 == 255) {
            ASSERT_EQ(race_hash(*a.race), race_hash(*b.race)) << "step " << i;
        }
    }
}

// Forty seconds from the gate drop of six riders on the stock track, with ruts, roost,
// collisions and crashes: the
// whole race state (gate times and standings included) at the end must hash to the
// stored value on every machine and with either compiler.
TEST_F(RaceDeterminism, AScriptedRaceEndsInTheStoredHash) {
    use_stock_data();
    RaceScenario sc(res(), 6);
    ASSERT_NE(sc.race, nullptr);
    ASSERT_GE(sc.race->start_step, 13 * kStepHz) << "the riders wait for the gates";
    sc.run_to_drop();
    int crashes = 0;
    bool crashed[6] = {};
    for (int i = 0; i < 40 * kStepHz; ++i) {
        sc.step();
        for (int s = 0; s < 6; ++s) {
            const bool now = bike_crash_counter(sc.race->slots[s].bike) > 0;
            crashes += now && !crashed[s];
            crashed[s] = now;
        }
    }
    // What the race must have gone through for the hash to guard anything.
    EXPECT_GT(sc.race->terrain.change_count, 1000) << "ruts";
    EXPECT_GT(crashes, 0) << "crashes";
    int met = 0;
    for (int s = 0; s < 6; ++s) {
        BikeState st;
        bike_get_state(sc.race->slots[s].bike, st);
        met += st.running.first_bike_contact >= 0;
    }
    EXPECT_GT(met, 0) << "bikes touching";
    const uint64_t hash = race_hash(*sc.race);
    std::printf("[ race hash ] %016llx after %lld steps, %d rut applications, %d crashes\n",
                static_cast<unsigned long long>(hash), static_cast<long long>(sc.race->step),
                sc.race->terrain.change_count, crashes);
    EXPECT_EQ(hash, 0xa8bcd029644289e3ull);
}

// A reset race is a new race again: the same state, and the same race after it (on
// ground without ruts, which a reset keeps).
TEST_F(RaceDeterminism, AResetRaceRunsAsANewOne) {
    use_stock_data();
    RaceScenario a(res(), 3, 0);
    ASSERT_NE(a.race, nullptr);
    const uint64_t fresh = race_hash(*a.race);
    for (int i = 0; i < 5 * kStepHz; ++i) a.step();
    const uint64_t after = race_hash(*a.race);
    ASSERT_NE(after, fresh);

    race_reset(*a.race);
    EXPECT_EQ(race_hash(*a.race), fresh);
    RaceScenario b(res(), 3, 0);  // fresh riders' scripts
    a.riders = b.riders;
    for (int i = 0; i < 5 * kStepHz; ++i) a.step();
    EXPECT_EQ(race_hash(*a.race), after);
}

}  // namespace

namespace {

class TimeTrial : public TempHome {};

// Time trial: the player alone on the track, the gates long down, set down three
// positions before the end of the first lap facing through the next checkpoint; riding
// on crosses it.
TEST_F(TimeTrial, ThePlayerStartsOnTheTrackBeforeTheFirstLapCloses) {
    use_stock_data();
    RaceDef def;
    def.track = "rabbithill";
    Race* race = race_create(def, res());
    ASSERT_NE(race, nullptr);
    ASSERT_TRUE(timing_active(race->gates));
    LineupPlayer player;
    player.bike = "yz250f(2017)";
    ASSERT_TRUE(race_time_trial(*race, player));
    EXPECT_EQ(race->step, 300 * kStepHz);
    for (int s = 1; s < kRiderSlots; ++s) ASSERT_EQ(race->slots[s].bike, nullptr) << s;
    const int k = std::max(race->gates.first_lap_count - 3, 0);
    EXPECT_EQ(race->timing.riders[0].gate_count, k);
    const Checkpoint& c = race->gates.checkpoints[timing_checkpoint_of(race->gates, k)];
    const double* p = bike_frame_position(race->slots[0].bike);
    EXPECT_NEAR(p[0], c.centre[0], 0.01);
    EXPECT_NEAR(p[2], c.centre[2], 0.01);

    std::vector<BikeControls> controls(kRiderSlots);
    controls[0].throttle = 0.6f;
    for (int i = 0; i < 3 * kStepHz && race->timing.riders[0].gate_count == k; ++i) race_step(*race, controls.data());
    EXPECT_EQ(race->timing.riders[0].gate_count, k + 1) << "rode through the checkpoint it faced";
    race_free(race);
}

}  // namespace

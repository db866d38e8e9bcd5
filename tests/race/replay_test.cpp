// Races recorded into demos and played back: the same laps to the step, the same order,
// the riders where they were, and the same ruts; seeking both ways and taking over.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "physics/ride_rig.h"
#include "race_scenario.h"
#include "testkit/testkit.h"

namespace {

constexpr char kDemo[] = "@demos/test.dvdemo";

// What a race looked like at a step, as far as a replay must reproduce it.
struct Moment {
    Step step = 0;
    std::vector<std::vector<Step>> gate_times;  // per slot
    std::vector<int> order;                      // standings, slots
    std::vector<std::array<double, 3>> where;    // frame positions per slot
    std::string ground;                          // height digest
};

Moment moment_of(const Race& race, int riders) {
    Moment m;
    m.step = race.step;
    for (int i = 0; i < riders; ++i) {
        m.gate_times.push_back(race.timing.riders[i].gate_times);
        const double* p = race.slots[i].bike ? bike_frame_position(race.slots[i].bike) : nullptr;
        // A snapshot holds positions within the ground's box (riders who leave the
        // field are kept at its edge).
        const SnapshotSpan& b = race.span;
        m.where.push_back(p ? std::array<double, 3>{std::clamp(p[0], 0.0, b.size),
                                                    std::clamp(p[1], b.min_height, b.min_height + b.size),
                                                    std::clamp(p[2], 0.0, b.size)}
                            : std::array<double, 3>{});
    }
    for (int i = 0; i < race.timing.standings_count; ++i) m.order.push_back(race.timing.standings[i].slot);
    char digest[41];
    terrain_heights_sha1(race.terrain, digest);
    m.ground = digest;
    return m;
}

// The same laps and order exactly, positions within the snapshot's quantisation (and
// the interpolation between states 4 steps apart), the same ground.
void expect_same(const Moment& want, const Moment& got, double tolerance, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(want.step, got.step);
    EXPECT_EQ(want.gate_times, got.gate_times);
    EXPECT_EQ(want.order, got.order);
    EXPECT_EQ(want.ground, got.ground);
    ASSERT_EQ(want.where.size(), got.where.size());
    for (size_t i = 0; i < want.where.size(); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(want.where[i][k], got.where[i][k], tolerance) << "rider " << i;
}

struct Recording {
    std::vector<Moment> moments;  // every 512 steps, and the end
    int crashes = 0;
    int touched = 0;  // riders that touched another bike
    int crossings = 0;
    std::vector<DemoRecorder::FullState> full_states;
    std::vector<std::pair<Step, uint64_t>> rider0;  // rider 0's state hash at each keyframe step
};

// Races `riders` riders with random controls from the gates for `seconds` past the
// drop, recording into kDemo, then on until the queued ruts are all dug.
Recording record_race(Resources& res, int riders, double seconds) {
    Recording out;
    RaceScenario s(res, riders);
    EXPECT_NE(s.race, nullptr);
    if (!s.race) return out;
    Race& race = *s.race;
    DemoRecorder rec;
    EXPECT_TRUE(demo_record_start(rec, res, race, kDemo));
    const Step end = race.start_step + Step(seconds * kStepHz);
    while (race.step < end || race.erosion.queue.fill > 0) {
        if (race.step < end)
            s.step();
        else
            race_step(race, nullptr);
        demo_record_step(rec, race);
        if (race.step % 512 == 0) out.moments.push_back(moment_of(race, riders));
        if (race.step % kKeyframeSteps == 0) {
            BikeState st;
            bike_get_state(race.slots[0].bike, st);
            out.rider0.emplace_back(race.step, bike_state_hash(st));
        }
    }
    EXPECT_TRUE(demo_record_stop(rec, res, &race));
    out.full_states = rec.full_states;
    out.moments.push_back(moment_of(race, riders));
    for (int i = 0; i < riders; ++i) {
        BikeState st;
        bike_get_state(race.slots[i].bike, st);
        out.crashes += st.running.crash_count;
        out.touched += st.running.first_bike_contact >= 0;
        out.crossings += race.timing.riders[i].gate_count;
    }
    return out;
}

class Replays : public TempHome {
protected:
    Race* fresh_race() {
        RaceDef def;
        def.track = "rabbithill";
        return race_create(def, res());
    }
};

struct RoundTrip {
    const char* name;
    int riders;
    double seconds;
};

TEST_F(Replays, APlayedBackRaceIsTheRaceThatWasRecorded) {
    use_stock_data();
    rebuild_resources();
    const RoundTrip cases[] = {{"one rider", 1, 30}, {"eight riders bunched", 8, 40}};
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const Recording original = record_race(res(), c.riders, c.seconds);
        if (c.riders == 8) {
            // The fixture must show what it claims: falls and bikes touching.
            EXPECT_GT(original.crashes, 0);
            EXPECT_GT(original.touched, 1);
        }
        Race* race = fresh_race();
        ASSERT_NE(race, nullptr);
        Replay replay;
        std::string error;
        ASSERT_TRUE(replay_open(replay, res(), *race, kDemo, nullptr, LineupPlayer{}, &error)) << error;
        for (int i = 0; i < c.riders; ++i) EXPECT_EQ(race->slots[i].control, ControlMode::played_back);
        EXPECT_EQ(race->slots[c.riders].bike, nullptr);
        size_t next = 0;
        while (next < original.moments.size()) {
            replay_step(replay, *race, nullptr);
            if (race->step == original.moments[next].step) {
                expect_same(original.moments[next], moment_of(*race, c.riders), 0.01, c.name);
                ++next;
            }
            ASSERT_LE(race->step, original.moments.back().step);
        }
        replay_close(replay, *race);
        race_free(race);
    }
}

// A demo's "erode" command with a level past an int is passed over: as "%d" read it,
// 4294967297 set the level to 1.
TEST_F(Replays, AnErodeLevelPastAnIntIsNotWrapped) {
    use_stock_data();
    rebuild_resources();
    RaceScenario s(res(), 1, 700);
    ASSERT_NE(s.race, nullptr);
    DemoRecorder rec;
    ASSERT_TRUE(demo_record_start(rec, res(), *s.race, kDemo));
    const char bad[] = "erode 4294967297";
    ASSERT_TRUE(demo_write_record(rec.writer, kDemoCommand, s.race->step, bad, sizeof bad - 1));
    for (int i = 0; i < 4; ++i) {
        s.step();
        demo_record_step(rec, *s.race);
    }
    ASSERT_TRUE(demo_record_stop(rec, res(), s.race));
    Race* race = fresh_race();
    ASSERT_NE(race, nullptr);
    race->erosion.level = 5;
    Replay replay;
    std::string error;
    ASSERT_TRUE(replay_open(replay, res(), *race, kDemo, nullptr, LineupPlayer{}, &error)) << error;
    for (int i = 0; i < 3; ++i) replay_step(replay, *race, nullptr);
    EXPECT_EQ(race->erosion.level, 700);  // the recorded level, and the bad one passed over
    replay_close(replay, *race);
    race_free(race);
}

// A demo typed from the file layout, not made by our recorder: a recording that begins
// late (at step 5000, after a state stamped before step 0), and terrain edits that are
// a bare stroke packet.
std::string le32_bytes(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(v >> (8 * i));
    return s;
}

std::string record_bytes(uint32_t& prev, int type, uint32_t step, const std::string& payload) {
    std::string out = le32_bytes(uint32_t(payload.size()) ^ prev) + le32_bytes(step) + char(type);
    prev = uint32_t(payload.size());
    return out + payload;
}

std::string state_entry(uint32_t step) { return std::string(1, '\0') + le32_bytes(step) + std::string(kSnapshotBytes, '\x80'); }

std::vector<Step> ring_steps(const StateHistory& h) {
    std::vector<Step> out;
    for (const HistoryEntry& e : h.entries)
        if (e.step >= 0) out.push_back(e.step);
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(Replays, AHandWrittenDemoThatStartsLatePlaysAndTakesBareStrokes) {
    use_stock_data();
    rebuild_resources();
    // One point at (0x123456, 0x654321) of the field; every byte by hand.
    const uint8_t packet[17] = {0x01, 0x00, 0x70, 0x00, 0x70, 0x00, 0x90, 0x00, 0x90,
                                0x56, 0x34, 0x12, 0x21, 0x43, 0x65, 0x81, 0x81};
    const std::string stroke(reinterpret_cast<const char*>(packet), sizeof packet);
    uint32_t prev = 0;
    std::string file = "DV06 1 0 3 5300\nrabbithill\n450sxf(2017)||||\n7\nLate Rider\n\n";
    file += record_bytes(prev, kDemoStates, 0xFFFFFF00u, state_entry(0xFFFFFF00u));  // step -256
    file += record_bytes(prev, kDemoStates, 5000, state_entry(5000));
    file += record_bytes(prev, kDemoTerrain, 5010, stroke);
    file += record_bytes(prev, kDemoTerrain, 5012, le32_bytes(7) + stroke);  // the race id kept: not an edit
    file += record_bytes(prev, kDemoStates, 5016, state_entry(5016));
    file += record_bytes(prev, kDemoStates, 5200, state_entry(5200));
    write_file(home() + "demos/late.dvdemo", file);

    Race* race = fresh_race();
    ASSERT_NE(race, nullptr);
    Replay replay;
    std::string error;
    ASSERT_TRUE(replay_open(replay, res(), *race, "@demos/late.dvdemo", nullptr, LineupPlayer{}, &error)) << error;
    ASSERT_NE(race->slots[0].bike, nullptr);
    // The clock goes to the first state the race can pose; read as unsigned, the state
    // before 0 would have sent it four billion steps on.
    EXPECT_EQ(race->step, 5000);
    EXPECT_EQ(ring_steps(race->history[0]), (std::vector<Step>{5000, 5016}));  // 5200 is not due yet
    ASSERT_EQ(race->edits_due.size(), 1u);
    EXPECT_EQ(race->edits_due[0].step, 5010);
    EXPECT_EQ(std::string(race->edits_due[0].bytes.begin(), race->edits_due[0].bytes.end()), stroke);
    while (race->step < 5200 - 64) replay_step(replay, *race, nullptr);
    EXPECT_EQ(ring_steps(race->history[0]).back(), 5200);
    replay_close(replay, *race);
    race_free(race);
}

// Seeking lands on exactly what playing straight through shows, back or on, near or
// far, and a step back then on returns to the same step.
TEST_F(Replays, SeekingBackAndOnMatchesPlayingThrough) {
    use_stock_data();
    rebuild_resources();
    const Recording original = record_race(res(), 4, 30);
    Race* race = fresh_race();
    ASSERT_NE(race, nullptr);
    Replay replay;
    std::string error;
    ASSERT_TRUE(replay_open(replay, res(), *race, kDemo, nullptr, LineupPlayer{}, &error)) << error;
    const Moment& late = original.moments[original.moments.size() / 2 + 1];
    const Moment& early = original.moments[1];
    ASSERT_TRUE(replay_seek(replay, *race, late.step));
    expect_same(late, moment_of(*race, 4), 0.01, "forward from the start");
    ASSERT_TRUE(replay_seek(replay, *race, early.step));
    expect_same(early, moment_of(*race, 4), 0.01, "back to an early step");
    ASSERT_TRUE(replay_seek(replay, *race, late.step));
    expect_same(late, moment_of(*race, 4), 0.01, "on again over kept keyframes");
    ASSERT_TRUE(replay_step_back(replay, *race));
    EXPECT_EQ(race->step, late.step - 1);
    ASSERT_TRUE(demo_skip(replay, *race, -1));
    ASSERT_TRUE(demo_skip(replay, *race, 1));
    EXPECT_EQ(race->step, late.step - 1);
    replay_step(replay, *race, nullptr);
    expect_same(late, moment_of(*race, 4), 0.01, "a step back, a second back and on");
    // Far past the end stops where the recording ends.
    ASSERT_TRUE(replay_seek(replay, *race, original.moments.back().step + 1000000));
    EXPECT_LE(race->step, original.moments.back().step + kStepHz);
    replay_close(replay, *race);
    race_free(race);
}

// Taking a rider over: the bike rides on from where the replay stood, under the
// player's controls, on the ground as it was; the others keep to their recorded runs.
TEST_F(Replays, TakingOverRidesOnFromTheReplay) {
    use_stock_data();
    rebuild_resources();
    const Recording original = record_race(res(), 3, 30);
    Race* race = fresh_race();
    ASSERT_NE(race, nullptr);
    Replay replay;
    std::string error;
    ASSERT_TRUE(replay_open(replay, res(), *race, kDemo, nullptr, LineupPlayer{}, &error)) << error;
    const Moment& at = original.moments[original.moments.size() / 2];
    ASSERT_TRUE(replay_seek(replay, *race, at.step));
    expect_same(at, moment_of(*race, 3), 0.01, "where the player takes over");
    const double speed_before = bike_frame_speed(race->slots[0].bike);
    ASSERT_TRUE(replay_take_over(replay, *race, 0));
    EXPECT_EQ(race->slots[0].control, ControlMode::local);
    EXPECT_FALSE(bike_played(race->slots[0].bike));
    EXPECT_FALSE(replay_seek(replay, *race, 0));  // a live race does not go back
    std::vector<BikeControls> controls(kRiderSlots);
    controls[0].throttle = 0.3f;
    for (int i = 0; i < 16; ++i) replay_step(replay, *race, controls.data());
    // The bike carried its speed on (it was moving as the replay showed it).
    EXPECT_NEAR(bike_frame_speed(race->slots[0].bike), speed_before, 0.5 * speed_before + 2);
    // The other riders are where the recording had them.
    while (race->step % 512 != 0) replay_step(replay, *race, controls.data());
    const Moment later = moment_of(*race, 3);
    int compared = 0;
    for (const Moment& m : original.moments) {
        if (m.step != later.step) continue;
        ++compared;
        for (int i = 1; i < 3; ++i)
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(m.where[size_t(i)][size_t(k)], later.where[size_t(i)][size_t(k)], 0.01);
            }
    }
    EXPECT_EQ(compared, 1);
    replay_close(replay, *race);
    race_free(race);
}

// Racing against a demo: the player rides in the first slot, the demo's riders follow
// their recorded runs beside, and a race with a live rider cannot seek.
TEST_F(Replays, RacingAgainstADemo) {
    use_stock_data();
    rebuild_resources();
    const Recording original = record_race(res(), 2, 10);
    Race* race = fresh_race();
    ASSERT_NE(race, nullptr);
    Replay replay;
    std::string error;
    int kinds[kRiderSlots] = {};
    kinds[0] = kKindLocal;
    ASSERT_TRUE(replay_open(replay, res(), *race, kDemo, kinds, LineupPlayer{}, &error)) << error;
    ASSERT_NE(race->slots[0].bike, nullptr);
    EXPECT_EQ(race->slots[0].control, ControlMode::local);
    EXPECT_EQ(race->slots[1].control, ControlMode::played_back);
    EXPECT_EQ(race->slots[2].control, ControlMode::played_back);
    EXPECT_EQ(race->slots[3].bike, nullptr);
    EXPECT_FALSE(replay_seek(replay, *race, 0));
    std::vector<BikeControls> controls(kRiderSlots);
    const double* p = bike_frame_position(race->slots[0].bike);
    const double start[2] = {p[0], p[2]};
    while (race->step < original.moments.back().step) {
        controls[0].throttle = race->step >= race->start_step ? 0.6f : 0;  // no false start
        replay_step(replay, *race, controls.data());
    }
    p = bike_frame_position(race->slots[0].bike);
    EXPECT_GT(std::hypot(p[0] - start[0], p[2] - start[1]), 20) << "the player rode";
    // The demo's first rider rides in slot 1 where the recording had it in slot 0.
    const Moment now = moment_of(*race, 3);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(now.where[1][size_t(k)], original.moments.back().where[0][size_t(k)], 0.01);
    replay_close(replay, *race);
    race_free(race);
}

// With the full states kept while this race was recorded, taking over goes back to the
// last keyframe and the bike is, bit for bit, the bike that was recorded there.
TEST_F(Replays, TakingOverARaceOfThisRunContinuesFromItsFullState) {
    use_stock_data();
    rebuild_resources();
    const Recording original = record_race(res(), 2, 20);
    ASSERT_FALSE(original.full_states.empty());
    Race* race = fresh_race();
    ASSERT_NE(race, nullptr);
    Replay replay;
    std::string error;
    ASSERT_TRUE(replay_open(replay, res(), *race, kDemo, nullptr, LineupPlayer{}, &error)) << error;
    replay.full_states = original.full_states;
    const auto& [key_step, key_hash] = original.rider0[original.rider0.size() / 2];
    ASSERT_TRUE(replay_seek(replay, *race, key_step + 100));
    ASSERT_TRUE(replay_take_over(replay, *race, 0));
    EXPECT_EQ(race->step, key_step);
    BikeState st;
    bike_get_state(race->slots[0].bike, st);
    EXPECT_EQ(bike_state_hash(st), key_hash);
    replay_close(replay, *race);
    race_free(race);
}

}  // namespace

namespace {

// Time trial on flat ground with four checkpoints in a straight line towards -z: the
// first lap ends at the second, a whole lap runs from there over the third to the
// fourth. The player starts at the first, so riding straight on makes one partial lap,
// then one whole lap.
Race* straight_track() {
    Terrain ground;
    make_ground(ground, TestGround::flat);
    RaceDef def;
    def.track = "straight";
    def.erode = 0;
    Race* race = race_create_on(def, std::move(ground));
    if (!race) return nullptr;
    TimingGates& g = race->gates;
    g.checkpoint_count = 4;
    for (int i = 0; i < 4; ++i) {
        Checkpoint& c = g.checkpoints[i];
        c.centre[0] = 512;
        c.centre[1] = race->terrain.heights[0];
        c.centre[2] = 640 - 60.0 * i;
        c.direction[0] = 0;
        c.direction[2] = -1;
        c.radius = 20;
    }
    g.first_lap_count = 2;
    g.first_lap[0] = 0;
    g.first_lap[1] = 1;
    g.normal_lap_count = 2;
    g.normal_lap[0] = 2;
    g.normal_lap[1] = 3;
    g.first_lap_splits = g.normal_lap_splits = 2;
    return race;
}

class PracticeLapsTest : public TempHome {
protected:
    // Rides straight at `throttle` until the player has made a whole lap (or 40 s).
    void ride(PracticeLaps& p, Race& race, float throttle) {
        std::vector<BikeControls> c(kRiderSlots);
        c[0].throttle = throttle;
        const Step end = race.step + 40 * kStepHz;
        while (race.step < end && p.last_lap == 0) {
            practice_before_step(p, race);
            race_step(race, c.data());
            practice_after_step(p, res(), race);
        }
    }
};

TEST_F(PracticeLapsTest, OnlyAFasterWholeLapBecomesTheGhost) {
    const std::string fast = home() + "straight/fastlap.dvdemo";
    Race* race = straight_track();
    ASSERT_NE(race, nullptr);
    PracticeLaps p;
    LineupPlayer player;
    ASSERT_TRUE(practice_start(p, res(), *race, player));
    ride(p, *race, 0.5f);
    ASSERT_GT(p.last_lap, 0) << "no whole lap was ridden";
    ASSERT_TRUE(file_exists(fast)) << "the first whole lap is the fastest";
    const std::string first = read_file(fast);
    const Step first_lap = p.last_lap;

    // A slower attempt, with the fast lap riding along as the ghost: the ghost is kept.
    ASSERT_TRUE(practice_start(p, res(), *race, player));
    ASSERT_NE(race->slots[1].bike, nullptr);
    EXPECT_EQ(race->slots[1].control, ControlMode::played_back);
    ride(p, *race, 0.3f);
    ASSERT_GT(p.last_lap, first_lap);
    EXPECT_EQ(read_file(fast), first);
    EXPECT_EQ(p.best_lap, first_lap);  // the ghost's lap, timed as it rode

    // A faster one replaces it.
    ASSERT_TRUE(practice_start(p, res(), *race, player));
    ride(p, *race, 0.9f);
    ASSERT_GT(p.last_lap, 0);
    EXPECT_LT(p.last_lap, first_lap);
    EXPECT_NE(read_file(fast), first);
    practice_stop(p, res(), *race);
    race_free(race);
}

// A time-trial ride over every checkpoint plays back with the crossings it made, to
// the step, and the lap they make.
TEST_F(PracticeLapsTest, ATimeTrialRidePlaysBackWithItsCrossings) {
    Race* race = straight_track();
    ASSERT_NE(race, nullptr);
    ASSERT_TRUE(race_time_trial(*race, LineupPlayer{}));
    DemoRecorder rec;
    ASSERT_TRUE(demo_record_start(rec, res(), *race, kDemo));
    std::vector<BikeControls> c(kRiderSlots);
    c[0].throttle = 0.5f;
    std::vector<Moment> moments;
    for (int i = 0; i < 10 * kStepHz; ++i) {
        race_step(*race, c.data());
        demo_record_step(rec, *race);
        if (race->step % 64 == 0) moments.push_back(moment_of(*race, 1));
    }
    ASSERT_TRUE(demo_record_stop(rec, res(), race));
    ASSERT_GE(race->timing.riders[0].gate_count, 5) << "the ride should cross every checkpoint";
    const int laps = laps_completed(race->gates, race->timing.riders[0]).laps;
    race_free(race);

    Race* again = straight_track();
    ASSERT_NE(again, nullptr);
    Replay replay;
    std::string error;
    ASSERT_TRUE(replay_open(replay, res(), *again, kDemo, nullptr, LineupPlayer{}, &error)) << error;
    size_t next = 0;
    while (next < moments.size() && again->step <= moments.back().step) {
        replay_step(replay, *again, nullptr);
        if (again->step == moments[next].step) expect_same(moments[next++], moment_of(*again, 1), 0.01, "time trial");
    }
    EXPECT_EQ(next, moments.size());
    EXPECT_EQ(laps_completed(again->gates, again->timing.riders[0]).laps, laps);
    replay_close(replay, *again);
    race_free(again);
}

}  // namespace

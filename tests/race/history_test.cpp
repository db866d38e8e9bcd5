// State history rings: step-ordered insertion, the full ring, what the recorder takes,
// and which states a bike is posed from at a step. Snapshots are opaque bytes here:
// each carries its step in its first bytes, so a test sees that it moved with its step.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "race/race.h"

namespace {

StateSnapshot tagged(Step step) {
    StateSnapshot s;
    for (int i = 0; i < 8; ++i) s.bytes[i] = static_cast<uint8_t>(step >> (8 * i));
    s.bytes[kSnapshotBytes - 1] = 0xa5;
    return s;
}

Step tag_of(const StateSnapshot& s) {
    Step v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<Step>(s.bytes[i]) << (8 * i);
    return v;
}

// The ring's steps oldest first, checking each snapshot still carries its step.
std::vector<Step> ring_steps(const StateHistory& h) {
    std::vector<Step> out;
    for (int k = 1; k <= kHistoryEntries; ++k) {
        const HistoryEntry& e = h.entries[(h.newest + k) % kHistoryEntries];
        if (e.step < 0) continue;
        EXPECT_EQ(tag_of(e.snapshot), e.step);
        out.push_back(e.step);
    }
    return out;
}

std::unique_ptr<StateHistory> ring_of(const std::vector<Step>& steps) {
    auto h = std::make_unique<StateHistory>();
    for (Step s : steps) history_add(*h, tagged(s), s);
    return h;
}

TEST(StateHistory, InsertsInStepOrderAndIgnoresRepeats) {
    struct Case {
        std::vector<Step> added;
        std::vector<Step> ring;
        int count;
    };
    const Case cases[] = {
        {{10, 30, 20}, {10, 20, 30}, 3},
        {{10, 30, 20, 20}, {10, 20, 30}, 3},
        {{30, 20, 10}, {10, 20, 30}, 3},
        {{10, 10, 10}, {10}, 1},
        {{0, 5, -1, -7}, {0, 5}, 2},  // -1 marks an empty entry: negative steps are refused
    };
    for (const Case& c : cases) {
        auto h = ring_of(c.added);
        EXPECT_EQ(ring_steps(*h), c.ring);
        EXPECT_EQ(h->added, c.count);
    }
    auto h = ring_of({10, 20, 30});
    EXPECT_FALSE(history_add(*h, tagged(99), 20));
    EXPECT_EQ(tag_of(h->entries[(h->newest + kHistoryEntries - 1) % kHistoryEntries].snapshot), 20);
}

TEST(StateHistory, FullRingDropsTheOldest) {
    auto h = std::make_unique<StateHistory>();
    for (Step s = 1; s <= 129; ++s) history_add(*h, tagged(s * 10), s * 10);
    std::vector<Step> steps = ring_steps(*h);
    ASSERT_EQ(steps.size(), 128u);
    EXPECT_EQ(steps.front(), 20);
    EXPECT_EQ(steps.back(), 1290);
    EXPECT_EQ(h->added, 128);

    // A late state still finds its place, and the oldest makes room for it.
    EXPECT_TRUE(history_add(*h, tagged(25), 25));
    steps = ring_steps(*h);
    EXPECT_EQ(steps[0], 25);
    EXPECT_EQ(steps[1], 30);
    EXPECT_EQ(steps.size(), 128u);
    // One older than all of a full ring would be the one to fall out.
    EXPECT_FALSE(history_add(*h, tagged(5), 5));
    EXPECT_EQ(ring_steps(*h)[0], 25);
}

TEST(StateHistory, RecorderTakesNewEntriesOldestFirst) {
    auto h = ring_of({10, 20});
    HistoryEntry out[kHistoryEntries];
    ASSERT_EQ(history_take_new(*h, out), 2);
    EXPECT_EQ(out[0].step, 10);
    EXPECT_EQ(out[1].step, 20);
    EXPECT_EQ(tag_of(out[1].snapshot), 20);
    EXPECT_EQ(history_take_new(*h, out), 0);
    history_add(*h, tagged(30), 30);
    history_add(*h, tagged(30), 30);  // a repeat is not new
    ASSERT_EQ(history_take_new(*h, out), 1);
    EXPECT_EQ(out[0].step, 30);

    for (Step s = 100; s < 400; ++s) history_add(*h, tagged(s), s);
    ASSERT_EQ(history_take_new(*h, out), kHistoryEntries);
    EXPECT_EQ(out[0].step, 400 - kHistoryEntries);
    EXPECT_EQ(out[kHistoryEntries - 1].step, 399);

    history_clear(*h);
    EXPECT_TRUE(ring_steps(*h).empty());
    EXPECT_EQ(history_take_new(*h, out), 0);
}

TEST(StateHistory, PicksTheStatesAroundTheStep) {
    struct Case {
        std::vector<Step> ring;
        Step w;
        HistoryCase kind;
        Step a, b;  // steps of the chosen entries
        double f;
        Step span;
    };
    const Case cases[] = {
        {{20, 30}, 25, HistoryCase::interpolate, 20, 30, 0.5, 10},
        {{20, 30}, 30, HistoryCase::b_alone, 20, 30, 1, 10},
        // Beyond the newest the bike runs on along the last two states, half a second.
        {{20, 30}, 100, HistoryCase::interpolate, 20, 30, (30 + 64 - 20) / 10.0, 10},
        {{20, 30}, 94, HistoryCase::interpolate, 20, 30, 7.4, 10},
        {{20, 30}, 31, HistoryCase::interpolate, 20, 30, 1.1, 10},
        {{20, 30}, 20, HistoryCase::a_alone, 20, 20, 0, 0},
        {{20, 30}, 5, HistoryCase::a_alone, 20, 20, 0, 0},
        {{20, 30}, -40, HistoryCase::a_alone, 20, 20, 0, 0},
        {{10, 20, 30}, 15, HistoryCase::interpolate, 10, 20, 0.5, 10},
        {{10, 20, 30}, 20, HistoryCase::b_alone, 10, 20, 1, 10},
        {{10, 20, 30}, 21, HistoryCase::interpolate, 20, 30, 0.1, 10},
        {{0, 40}, 0, HistoryCase::a_alone, 0, 0, 0, 0},
        {{0, 40}, -3, HistoryCase::a_alone, 0, 0, 0, 0},
        {{0, 40}, 10, HistoryCase::interpolate, 0, 40, 0.25, 40},
        {{20}, 100, HistoryCase::a_alone, 20, 20, 0, 0},
        {{20}, 5, HistoryCase::a_alone, 20, 20, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "w = " << c.w << ", " << c.ring.size() << " states");
        auto h = ring_of(c.ring);
        HistoryPick p = history_pick(*h, c.w);
        ASSERT_EQ(p.kind, c.kind);
        EXPECT_EQ(h->entries[p.a].step, c.a);
        EXPECT_EQ(h->entries[p.b].step, c.b);
        EXPECT_NEAR(p.f, c.f, 1e-12);
        EXPECT_EQ(p.span, c.span);
    }
    EXPECT_EQ(history_pick(StateHistory{}, 10).kind, HistoryCase::none);
}

TEST(StateHistory, PicksAcrossTheRingsWrap) {
    // 300 states 4 steps apart: the ring holds steps 688..1196 with its newest index
    // somewhere in the middle of the array.
    auto h = std::make_unique<StateHistory>();
    for (Step s = 0; s < 300; ++s) history_add(*h, tagged(s * 4), s * 4);
    ASSERT_NE(h->newest, kHistoryEntries - 1);
    for (Step w : {689, 701, 1001, 1195, 1197}) {
        HistoryPick p = history_pick(*h, w);
        ASSERT_EQ(p.kind, HistoryCase::interpolate) << w;
        Step a = h->entries[p.a].step;
        EXPECT_EQ(h->entries[p.b].step, a + 4) << w;
        EXPECT_LT(a, w);
        EXPECT_TRUE(w <= a + 4 || a == 1192) << w;
    }
    HistoryPick early = history_pick(*h, 100);
    EXPECT_EQ(early.kind, HistoryCase::a_alone);
    EXPECT_EQ(h->entries[early.a].step, 1196 - 4 * 127);
}

TEST(StateHistory, VisibleWithinASecondOfItsStates) {
    auto h = ring_of({1000, 1010});
    struct Case {
        Step now;
        bool shown;
    };
    const Case cases[] = {{1005, true}, {1010 + 128, true}, {1010 + 129, false},
                          {1000 - 128, true}, {1000 - 129, false}};
    for (const Case& c : cases) EXPECT_EQ(history_visible(*h, c.now), c.shown) << c.now;
    EXPECT_FALSE(history_visible(StateHistory{}, 0));
}

}  // namespace

// The learned fastest chain as a ghost demo that plays like any replay.
#include <gtest/gtest.h>

#include <cmath>

#include "race/race.h"
#include "testkit/testkit.h"

namespace {

class LinesGhost : public TempHome {};

TEST_F(LinesGhost, TheStockPlanPlaysBackAlongItsLines) {
    use_stock_data();
    Resources& r = rebuild_resources();
    RaceDef def;
    def.track = "rabbithill";
    def.skill = 2;
    Race* race = race_create(def, r);
    ASSERT_NE(race, nullptr);
    ASSERT_GT(lines_rows(race->lines), 0);
    int mode = -1;
    // Modes are tried from the highest down, and the first one for which lines_ghost_demo succeeds
    // is kept; mode stays -1 if none does.
    for (int m = kLinePlanModes - 1; m >= 0 && mode < 0; --m)
        if (lines_ghost_demo(race->lines, m, r, "@demos/ghost.dvdemo", race->track_name, race->span)) mode = m;
    ASSERT_GE(mode, 0) << "no plan without a gap";
    // The first point of the plan's first line, where the ghost starts.
    LinePoint first{};
    // Row 0's slots are searched for the line whose id is the plan's first entry; if none matches,
    // `first` stays zeroed.
    for (int s = 0; s < kLineSlots; ++s) {
        const LineSlot* l = lines_slot(race->lines, 0, s);
        if (l && l->line_id == race->lines.plan[mode][0]) first = l->points.front();
    }
    race_free(race);

    // The demo is played into a second race built from the same definition, so playback starts
    // from a fresh state.
    Race* watch = race_create(def, r);
    ASSERT_NE(watch, nullptr);
    Replay replay;
    std::string error;
    ASSERT_TRUE(replay_open(replay, r, *watch, "@demos/ghost.dvdemo", nullptr, LineupPlayer{}, &error)) << error;
    ASSERT_NE(watch->slots[0].bike, nullptr);
    // The ghost demo fills slot 0 alone.
    EXPECT_EQ(watch->slots[1].bike, nullptr);
    replay_step(replay, *watch, nullptr);
    const double* p = bike_frame_position(watch->slots[0].bike);
    // Only x and z are compared, each within 1.0; height is not checked.
    EXPECT_NEAR(p[0], first.x, 1.0);
    EXPECT_NEAR(p[2], first.z, 1.0);
    // It moves on along the lap.
    for (int i = 0; i < 10 * kStepHz; ++i) replay_step(replay, *watch, nullptr);
    const double* q = bike_frame_position(watch->slots[0].bike);
    // This is the horizontal distance from the start, which must pass 50 after 10 * kStepHz more
    // steps.
    EXPECT_GT(std::hypot(q[0] - first.x, q[2] - first.z), 50);
    replay_close(replay, *watch);
    race_free(watch);
}

}  // namespace

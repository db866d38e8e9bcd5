// The core's race reset: the same track keeps its race, another one replaces it, and a
// track that cannot be loaded leaves the race that was running.
#include <gtest/gtest.h>

#include "core/app.h"
#include "testkit/testkit.h"

namespace {

class RaceRestart : public TempHome {};

TEST_F(RaceRestart, ReloadsOnlyWhenTheTrackChangesAndSurvivesABadOne) {
    use_stock_data();
    Resources& r = rebuild_resources();
    App app;
    app.resources = &r;
    app.start.headless = true;
    app.start.riders = 3;

    ASSERT_TRUE(race_restart(app, "rabbithill"));
    Race* first = app.race;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->track_name, "rabbithill");
    BikeControls none[kRiderSlots];
    for (int i = 0; i < 200; ++i) race_step(*first, none);

    // The same track: the same race, back at the line with its riders.
    ASSERT_TRUE(race_restart(app, "rabbithill"));
    EXPECT_EQ(app.race, first);
    EXPECT_EQ(app.race->step, 0);
    int riders = 0;
    for (const RaceSlot& s : app.race->slots) riders += s.bike != nullptr;
    EXPECT_EQ(riders, 3);

    ASSERT_TRUE(race_restart(app, "sandhollow"));
    EXPECT_EQ(app.race->track_name, "sandhollow");
    const Race* second = app.race;

    EXPECT_FALSE(race_restart(app, "no_such_track"));
    ASSERT_EQ(app.race, second);
    EXPECT_EQ(app.race->track_name, "sandhollow");
    for (int i = 0; i < 10; ++i) race_step(*app.race, none);
    EXPECT_EQ(app.race->step, 10);
    race_shutdown(app);
    EXPECT_EQ(app.race, nullptr);
}

}  // namespace

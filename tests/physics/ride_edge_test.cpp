// Beyond the edge of the height field the ground continues its border, as the height
// query does: a bike that rides off the field keeps riding instead of falling forever.
#include <gtest/gtest.h>

#include "ride_rig.h"

namespace {

TEST(RideEdge, RidingOffTheFieldKeepsTheGround) {
    Rig rig(TestGround::flat);  // flat at height 0, 512 ft square; bikes face -z
    BikeSetup setup;
    setup_apply_stability_preset(setup, 100);
    Bike* bike = rig.add("450sxf(2017)", setup, 256, 60);
    BikeControls c;
    for (int i = 0; i < 128 * 6; ++i) {
        c.throttle = hold_speed(bike, 30);
        rig.run(c);
    }
    EXPECT_LT(frame_z(bike), -60) << "the bike should have left the field";
    // Frame centre a couple of feet above the extended ground, not falling away.
    EXPECT_GT(frame_y(bike), 1.0);
    EXPECT_LT(frame_y(bike), 5.0);
    EXPECT_EQ(bike->crash_count, 0);
}

}  // namespace

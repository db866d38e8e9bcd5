// Where a robot is put back on a designed course: never down in a jump's air or back over
// a jump, off the centreline where jumpers come down while anywhere else is left.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "race/race.h"

namespace {

// A straight lap along +z, a point every 2 ft, with a jump in the air from z = 100 to
// z = 140 (its ground 4 ft down); a short spur leads onto it.
Course straight_course(double half_width) {
    Course c;
    c.spur = {CoursePoint{0, 0, -10, 20, half_width}, CoursePoint{0, 0, -2, 20, half_width}};
    for (int i = 0; i < 200; ++i) {
        const double z = 2.0 * i;
        const bool air = z > 100 && z < 140;
        c.lap.push_back(CoursePoint{0, air ? -4.0 : 0.0, z, air ? -40.0 : 30.0, half_width});
    }
    return c;
}

bool in_air(double z) { return z > 100 && z < 140; }

TEST(CoursePutBack, NeverInTheAirNorBackOverAJump) {
    struct Case {
        const char* what;
        double half_width, z, feet;
        double first_x;  // of the best spot: a side, or the centreline as a last resort
    };
    const Case cases[] = {
        {"before a checkpoint just past the landing", 12, 160, 25, 7},
        {"stuck down in the gap", 12, 120, 0, 7},
        {"a track too narrow for the sides", 9, 160, 25, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::vector<CoursePlace> spots = course_put_back_spots(straight_course(k.half_width), 0, k.z, k.feet, 11, 9);
        ASSERT_FALSE(spots.empty());
        EXPECT_NEAR(std::fabs(spots.front().x), k.first_x, 0.01);
        for (const CoursePlace& s : spots) {
            EXPECT_FALSE(in_air(s.z)) << s.z;
            EXPECT_GE(s.z, 140);  // nothing from before the jump
            EXPECT_NEAR(s.dz, 1, 1e-9);
        }
        // Centreline spots where jumpers land (30 ft past the air) come after all others.
        bool landing_seen = false;
        for (const CoursePlace& s : spots) {
            const bool landing = s.x == 0 && s.z < 170;
            EXPECT_TRUE(landing || !landing_seen) << s.z;
            landing_seen = landing_seen || landing;
        }
    }
}

TEST(CoursePutBack, OnPlainGroundTheCentrelineComesFirstAndSpotsRunBack) {
    const std::vector<CoursePlace> spots = course_put_back_spots(straight_course(12), 0, 300, 25, 4, 9);
    ASSERT_EQ(spots.size(), 12u);  // four places, each on the centreline and both sides
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_NEAR(spots[3 * k].x, 0, 1e-9);
        EXPECT_NEAR(spots[3 * k].z, 300 - 26 - 10.0 * double(k), 2.01) << k;  // 2 ft between points
        EXPECT_NEAR(std::fabs(spots[3 * k + 1].x), 7, 1e-9);
        EXPECT_NEAR(spots[3 * k + 1].x, -spots[3 * k + 2].x, 1e-9);
    }
}

}  // namespace

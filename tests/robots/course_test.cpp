// Where a robot is put back on a designed course: never down in a jump's air or back over
// a jump, off the centreline where jumpers come down while anywhere else is left.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "race/race.h"

namespace {

// A straight lap along +z, a point every 2 ft, with a jump in the air from z = 100 to
// z = 140 over ground `under` feet up from the lip's (a gap below, a tabletop level with
// it); a short spur leads onto it.
Course straight_course(double half_width, double under = -4) {
    Course c;
    c.spur = {CoursePoint{0, 0, -10, 20, half_width}, CoursePoint{0, 0, -2, 20, half_width}};
    for (int i = 0; i < 200; ++i) {
        const double z = 2.0 * i;
        const bool air = z > 100 && z < 140;
        c.lap.push_back(CoursePoint{0, air ? under : 0.0, z, air ? -40.0 : 30.0, half_width});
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
        {"a track too narrow for the sides", 6, 160, 25, 0},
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

// A checkpoint over a gap is crossed in the air: a bike put back before it goes back
// before the jump with a run-up, never onto the landing beyond the checkpoint.
TEST(CoursePutBack, BeforeACheckpointOverAGapWithRoomToJump) {
    const std::vector<CoursePlace> spots = course_put_back_spots(straight_course(12), 0, 120, 20, 4, 4);
    ASSERT_FALSE(spots.empty());
    for (const CoursePlace& s : spots) {
        EXPECT_GE(s.z, 0);
        EXPECT_LE(s.z, 100 - 60) << "no run-up to clear the gap";
    }
    // A checkpoint past the landing keeps its spots beyond the jump (the gap is not gone
    // back over), and one over a tabletop goes back before it.
    EXPECT_GE(course_put_back_spots(straight_course(12), 0, 160, 20, 4, 4).front().z, 140);
    EXPECT_LT(course_put_back_spots(straight_course(12, 0), 0, 120, 20, 4, 4).front().z, 100);
}

// A tabletop is rolled from rest: put back before it, a bike goes behind it (never on
// its face, whose spots come last with the landing's), not all onto its landing.
TEST(CoursePutBack, BehindATabletopOffItsFace) {
    const std::vector<CoursePlace> spots = course_put_back_spots(straight_course(9, 0), 0, 160, 25, 11, 9);
    ASSERT_GE(spots.size(), 20u);
    EXPECT_LT(spots.front().z, 100 - 14);
    EXPECT_NEAR(std::fabs(spots[1].x), 6, 1e-9);  // sides 3 ft in from the edge
    bool face_seen = false;
    for (const CoursePlace& s : spots) {
        EXPECT_FALSE(in_air(s.z)) << s.z;
        const bool face = s.z > 100 - 15 && s.z <= 100;
        EXPECT_TRUE(face || !face_seen) << s.z;
        face_seen = face_seen || face;
    }
    EXPECT_TRUE(face_seen);
}

// A jump is sized for the course's speed: a rider at a share of it takes the whole speed
// from the jump's foot and through the air, and its share everywhere well away from one.
TEST(CourseSpeeds, AShareOfTheSpeedsButJumpsAtTheirOwn) {
    const Course c = straight_course(12);
    for (const auto& path : {course_path(c, 0, -10, 1, 0.72), course_stretch(c, 0, -2, 390, 0.72)}) {
        ASSERT_FALSE(path.empty());
        bool air = false, far = false;
        for (const LinePoint& q : path) {
            SCOPED_TRACE(q.z);
            if (in_air(q.z)) {
                EXPECT_FLOAT_EQ(q.speed, -40);
                air = true;
            }
            if (q.z > 70 && q.z <= 100) {
                EXPECT_FLOAT_EQ(q.speed, 30);
            }
            if (q.z > 200 && q.z < 300) {
                EXPECT_FLOAT_EQ(q.speed, 0.72f * 30);
                far = true;
            }
        }
        EXPECT_TRUE(air && far);
    }
}

// Where a bike is along the course, for who goes first: its own leg near its last place,
// and ahead or behind round the lap the short way.
TEST(CoursePlaces, AlongTheCourseAndRoundTheLap) {
    const Course c = straight_course(12);  // 200 lap points 2 ft apart, 2 spur points
    EXPECT_EQ(course_place(c, 0.5, 51, kOffCourse), 25);
    EXPECT_EQ(course_place(c, 0, -10, kOffCourse), -2);  // on the spur
    EXPECT_EQ(course_place(c, 3, 301, 140), 150);
    EXPECT_EQ(course_ahead(c, 5, 195), 10);
    EXPECT_EQ(course_ahead(c, 195, 5), -10);
    EXPECT_EQ(course_ahead(c, -2, 3), -5);
    EXPECT_EQ(course_ahead(c, -1, -2), 1);
    EXPECT_EQ(course_ahead(c, -1, 197), 2);  // the spur's end beside the lap's end
    EXPECT_EQ(course_ahead(c, 197, -1), -2);
    EXPECT_EQ(course_place(Course{}, 0, 0, kOffCourse), kOffCourse);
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

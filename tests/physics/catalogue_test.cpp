// The bike catalogue: its order and classes, the fixed reference values, the torque
// curve patterns, file names, the lookup fallback and the menu display values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "physics/catalogue.h"
#include "physics/setup.h"

namespace {

// Expected catalogue order, 68 names. Entry i must match bike_model_name(i), bike_model_at(i) and
// bike_model_index. Names are compared exactly, so a changed spelling or year fails the order test
// and every later lookup by that name.
const char* const kOrder[] = {
    "450sxf(2017)", "crf450(2017)", "fc450(2017)",  "kx450f(2017)", "rmz450(2017)",
    "yz450f(2017)", "350sxf(2017)", "450sxf(2016)", "crf450(2016)", "kx450f(2016)",
    "rmz450(2016)", "yz450f(2016)", "crf450(2013)", "kx450f(2013)", "rmz450(2013)",
    "yz450f(2013)", "450sxf(2013)", "350sxf(2013)", "crf450(2011)", "kx450f(2011)",
    "rmz450(2011)", "yz450f(2011)", "450sxf(2011)", "350sxf(2011)", "250sx(2012)",
    "cr250(2007)",  "kx250(2006)",  "rm250(2008)",  "yz250(2012)",  "crf250(2017)",
    "fc250(2017)",  "kx250f(2017)", "rmz250(2017)", "yz250f(2017)", "250sxf(2017)",
    "crf250(2016)", "kx250f(2016)", "rmz250(2016)", "yz250f(2016)", "250sxf(2016)",
    "crf250(2013)", "kx250f(2013)", "rmz250(2013)", "yz250f(2013)", "250sxf(2013)",
    "crf250(2009)", "kx250f(2009)", "rmz250(2009)", "yz250f(2009)", "250sxf(2009)",
    "crf250(2008)", "kx250f(2008)", "rmz250(2008)", "yz250f(2008)", "cr125",
    "kx125",        "rm125",        "yz125",        "125sx",        "crf250(2007)",
    "kx250f(2007)", "rmz250(2007)", "yz250f(2007)", "yz250f_se(2006)", "rs50cr",
    "rs50kx",       "rs50rm",       "rs50yz",
};

// Compares only the first strlen(prefix) bytes. An empty prefix therefore matches anything, and a
// string shorter than the prefix fails at its terminator.
bool starts(const char* s, const char* prefix) {
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// The class each name belongs to, from the naming rules.
std::string expected_class(const char* n) {
    // No prefix below matches "350sxf", so the 2017 and 2013 350s would reach 250f through the
    // final fallback anyway. Only the 2011 one needs its own rule to become 450f.
    if (!std::strcmp(n, "350sxf(2017)") || !std::strcmp(n, "350sxf(2013)")) return "250f";
    if (!std::strcmp(n, "350sxf(2011)")) return "450f";
    // Checked with starts, so "250sxf(...)" names never hit the "450sxf" prefix.
    for (const char* p : {"450sxf", "crf450", "fc450", "kx450f", "rmz450", "yz450f"})
        if (starts(n, p)) return "450f";
    // The opening parenthesis in "250sx(", "kx250(" and "yz250(" keeps these two-stroke prefixes
    // from catching "250sxf(...)", "kx250f(...)" and "yz250f(...)", which fall through to 250f.
    // "crf250" and "rmz250" differ from "cr250" and "rm250" at the third byte.
    for (const char* p : {"250sx(", "cr250", "kx250(", "rm250", "yz250("})
        if (starts(n, p)) return "250";
    if (starts(n, "rs50")) return "50";
    // A substring test rather than a prefix, so both "125sx" and "kx125" match.
    if (std::strstr(n, "125")) return "125";
    // Everything left over, e.g. "crf250(2017)" or "yz250f_se(2006)", is expected to be 250f.
    return "250f";
}

// Uses the one-argument lookup and then requires the exact name back, so a silent fallback to
// another model fails the calling test. m is dereferenced unchecked; the lookup test at the end
// expects a model even for a null name.
const BikeModel& model(const char* name) {
    const BikeModel* m = find_bike_model(name);
    EXPECT_STREQ(m->name, name);
    return *m;
}

// Besides order and class, checks that the four accessors agree: name by index, model by index,
// index of a model, and lookup by name all resolve to the same entry.
TEST(Catalogue, HoldsTheSixtyEightBikesInOrderWithTheirClasses) {
    ASSERT_EQ(bike_model_count(), 68);
    for (int i = 0; i < 68; ++i) {
        SCOPED_TRACE(kOrder[i]);
        EXPECT_STREQ(bike_model_name(i), kOrder[i]);
        const BikeModel* m = bike_model_at(i);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->name, kOrder[i]);
        // bike_class is compared against a std::string, so the check is by contents, not by
        // pointer.
        EXPECT_EQ(m->bike_class, expected_class(kOrder[i]));
        EXPECT_EQ(bike_model_index(m), i);
        EXPECT_EQ(find_bike_model(kOrder[i]), m);
    }
    // Indices past either end give null rather than wrapping or clamping.
    EXPECT_EQ(bike_model_name(68), nullptr);
    EXPECT_EQ(bike_model_name(-1), nullptr);
    EXPECT_EQ(bike_model_at(68), nullptr);
}

// One row of exact reference values for a single bike. A -1 in the sixth gear slot marks a
// five-speed box, as in the geometry test.
struct Telling {
    const char* name;
    const char* cls;
    float frame, rider, fork, swingarm;
    float fork_soft, fork_stiff, shock_soft, shock_stiff;
    float inertia, stiffness, damping, primary, front, rear;
    float gears[6];
    float shift_down, shift_up;
};

// One reference bike per class. Every value is checked with EXPECT_EQ, so each literal must equal
// the catalogue's float exactly, not approximately.
const Telling kTelling[] = {
    {"crf450(2017)", "450f", 4.735f, 5.46875f, 0.703125f, 0.5025f, 376.3f, 913.88f, 2486.29f,
     5174.16f, 0.00885f, 7500, 0.75f, 2.321f, 13, 49, {2.133f, 1.706f, 1.421f, 1.211f, 1.043f, -1},
     6000, 10500},
    {"yz250f(2017)", "250f", 4.24f, 4.6875f, 0.703125f, 0.504375f, 335.98f, 873.56f, 2217.5f,
     4905.37f, 0.00488f, 7500, 0.75f, 3.353f, 13, 50, {2.143f, 1.75f, 1.444f, 1.222f, 1.042f, -1},
     8000, 12500},
    {"yz250(2012)", "250", 4.366f, 5.46875f, 0.75375f, 0.589375f, 322.55f, 860.12f, 2083.1f,
     4770.98f, 0.00684f, 7500, 0.75f, 3.0f, 14, 50, {1.929f, 1.533f, 1.278f, 1.091f, 0.952f, -1},
     6000, 9000},
    {"yz125", "125", 3.654f, 4.6875f, 0.739688f, 0.541875f, 322.55f, 860.12f, 1814.32f, 4502.19f,
     0.00488f, 7500, 0.75f, 3.368f, 13, 48, {2.385f, 1.933f, 1.588f, 1.353f, 1.2f, 1.095f}, 9400,
     12000},
    {"rs50yz", "50", 3.341f, 4.6875f, 0.739688f, 0.541875f, 309.11f, 846.68f, 1814.32f, 4502.19f,
     0.001194f, 1200, 1.0f, 3.714f, 12, 55, {3.091f, 2.0f, 1.5f, 1.2f, 1.045f, 0.957f}, 9400,
     12000},
};

TEST(Catalogue, ReferenceBikesCarryTheirFixedNumbers) {
    for (const Telling& t : kTelling) {
        SCOPED_TRACE(t.name);
        const BikeModel& m = model(t.name);
        EXPECT_STREQ(m.bike_class, t.cls);
        EXPECT_EQ(m.frame_mass, t.frame);
        EXPECT_EQ(m.rider_mass, t.rider);
        EXPECT_EQ(m.fork_mass, t.fork);
        EXPECT_EQ(m.swingarm_mass, t.swingarm);
        EXPECT_EQ(m.fork_spring_soft, t.fork_soft);
        EXPECT_EQ(m.fork_spring_stiff, t.fork_stiff);
        EXPECT_EQ(m.shock_spring_soft, t.shock_soft);
        EXPECT_EQ(m.shock_spring_stiff, t.shock_stiff);
        EXPECT_EQ(m.engine_inertia, t.inertia);
        EXPECT_EQ(m.driveline_stiffness, t.stiffness);
        EXPECT_EQ(m.driveline_damping, t.damping);
        EXPECT_EQ(m.primary_ratio, t.primary);
        EXPECT_EQ(m.front_sprocket, t.front);
        EXPECT_EQ(m.rear_sprocket, t.rear);
        for (int g = 0; g < 6; ++g) EXPECT_EQ(m.gear_ratios[g], t.gears[g]) << "gear " << g;
        EXPECT_EQ(m.shift_down_rpm, t.shift_down);
        EXPECT_EQ(m.shift_up_rpm, t.shift_up);
    }
    // Each expected top rpm sits above the bike's shift-up rpm: crf450 goes from 10500 to 12000,
    // yz250f from 12500 to 13250, yz250 from 9000 to 10500, and yz125 from 12000 to 12750.
    EXPECT_EQ(bike_model_top_rpm(model("crf450(2017)")), 12000);
    EXPECT_EQ(bike_model_top_rpm(model("yz250f(2017)")), 13250);
    EXPECT_EQ(bike_model_top_rpm(model("yz250(2012)")), 10500);
    EXPECT_EQ(bike_model_top_rpm(model("yz125")), 12750);
}

// Values every model must share exactly. Only the high-speed rebound damping and the
// class-dependent gear count vary.
TEST(Catalogue, EveryBikeSharesTheReferenceGeometry) {
    for (int i = 0; i < bike_model_count(); ++i) {
        const BikeModel& m = *bike_model_at(i);
        SCOPED_TRACE(m.name);
        const float fw[3] = {0, 1.09f, 1.11f}, rw[3] = {0, 1.04f, 6};
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(m.front_wheel.position[k], fw[k]);
            EXPECT_EQ(m.rear_wheel.position[k], rw[k]);
        }
        EXPECT_EQ(m.front_wheel.rim_radius, 0.833333f);
        EXPECT_EQ(m.front_wheel.tyre_radius, 0.333333f);
        EXPECT_EQ(m.front_wheel.tyre_mass, 0.40625f);
        EXPECT_EQ(m.front_wheel.hub_radius, 0.5f);
        EXPECT_EQ(m.front_wheel.hub_mass, 0.15625f);
        EXPECT_EQ(m.rear_wheel.rim_radius, 0.75f);
        EXPECT_EQ(m.rear_wheel.tyre_radius, 0.333333f);
        EXPECT_EQ(m.rear_wheel.tyre_mass, 0.46875f);
        EXPECT_EQ(m.rear_wheel.hub_radius, 0.5f);
        EXPECT_EQ(m.rear_wheel.hub_mass, 0.3125f);
        EXPECT_EQ(m.frame_position[1], 1.98f);
        EXPECT_EQ(m.frame_position[2], 3.6f);
        EXPECT_EQ(m.frame_size[0], 0.833333f);
        EXPECT_EQ(m.frame_size[1], 1.666667f);
        EXPECT_EQ(m.frame_size[2], 1.666667f);
        EXPECT_EQ(m.steering_head[1], 2.9f);
        EXPECT_EQ(m.steering_head[2], 2.16f);
        EXPECT_EQ(m.fork_lower_position[1], 1.77f);
        EXPECT_EQ(m.fork_lower_position[2], 1.59f);
        EXPECT_EQ(m.swingarm_position[1], 1.34f);
        EXPECT_EQ(m.swingarm_position[2], 4.99f);
        EXPECT_EQ(m.swingarm_pivot[1], 1.6f);
        EXPECT_EQ(m.swingarm_pivot[2], 4.08f);
        EXPECT_EQ(m.fork_leg_spacing, 0.833333f);
        EXPECT_EQ(m.fork_length, 3);
        EXPECT_EQ(m.fork_travel, 1);
        EXPECT_EQ(m.fork_preload_min, 0);
        EXPECT_EQ(m.fork_preload_max, 0.083333f);
        EXPECT_EQ(m.fork_air_min_oil, 0.416667f);
        EXPECT_EQ(m.fork_air_max_oil, 0.25f);
        // Covers every 450f bike plus all three 350sxf. So "350sxf(2013)", classed 250f, still
        // expects fork high-speed rebound 32 and shock 650.
        bool heavy_rebound = !std::strcmp(m.bike_class, "450f") || starts(m.name, "350sxf");
        EXPECT_EQ(m.fork_hs_compression, 60);
        EXPECT_EQ(m.fork_ls_compression, 60);
        EXPECT_EQ(m.fork_ls_rebound, 30);
        EXPECT_EQ(m.fork_hs_rebound, heavy_rebound ? 32 : 30);
        EXPECT_EQ(m.shock_preload_min, 0);
        EXPECT_EQ(m.shock_preload_max, 0.333333f);
        EXPECT_EQ(m.shock_hs_compression, 800);
        EXPECT_EQ(m.shock_ls_compression, 200);
        EXPECT_EQ(m.shock_ls_rebound, 150);
        EXPECT_EQ(m.shock_hs_rebound, heavy_rebound ? 650 : 600);
        EXPECT_EQ(m.linkage_knot_value, 0.283652f);
        EXPECT_EQ(m.linkage_end_value, 0.413386f);
        EXPECT_EQ(m.swingarm_travel, 0.530304f);
        EXPECT_EQ(m.linkage_knot, 0.75f);
        EXPECT_EQ(m.linkage_slope_start, 0.315039f);
        EXPECT_EQ(m.linkage_slope_knot, 0.460479f);
        EXPECT_EQ(m.linkage_slope_end, 0.607049f);
        EXPECT_EQ(m.rider_position[0], 0);
        EXPECT_EQ(m.rider_position[1], 4.5f);
        EXPECT_EQ(m.rider_position[2], 4.12f);
        EXPECT_EQ(m.rider_pose_a[1], 1.0f / 12);
        EXPECT_EQ(m.rider_pose_b[0], -2.0f / 3);
        EXPECT_EQ(m.rider_pose_b[1], 0.5f);
        // Only the sums of the two arm segments and the two leg segments are pinned. The sum is a
        // float addition compared exactly, so the catalogue values must round to the same total.
        EXPECT_EQ(m.rider_pose[pose_upper_arm] + m.rider_pose[pose_forearm], 1.15f + 0.9f);
        EXPECT_EQ(m.rider_pose[pose_thigh] + m.rider_pose[pose_shin], 1.328f + 1.701f);
        EXPECT_NE(m.rider_outline, nullptr);
        // Five speeds for every four-stroke and the 250 two-strokes, six for the rest.
        bool six = !std::strcmp(m.bike_class, "125") || !std::strcmp(m.bike_class, "50");
        for (int g = 0; g < 5; ++g) EXPECT_GT(m.gear_ratios[g], 0);
        if (six) {
            EXPECT_GT(m.gear_ratios[5], 0);
        } else {
            EXPECT_EQ(m.gear_ratios[5], -1);
        }
        // Ratios must fall strictly from each gear to the next. The -1 sixth slot is skipped by
        // the positive test, and a non-positive ratio in gears one to five has already failed
        // above.
        for (int g = 1; g < 6; ++g) {
            if (m.gear_ratios[g] > 0) {
                EXPECT_LT(m.gear_ratios[g], m.gear_ratios[g - 1]);
            }
        }
        EXPECT_LT(m.fork_spring_soft, m.fork_spring_stiff);
        EXPECT_LT(m.shock_spring_soft, m.shock_spring_stiff);
        EXPECT_LT(m.shift_down_rpm, m.shift_up_rpm);
        EXPECT_GT(m.engine_inertia, 0);
    }
}

// Pins points 5 to 26 of both reference full-throttle curves. The crf450 curve reaches exactly 0
// at point 24, then -10 and -11. The yz125 curve reaches 0 at point 26.
TEST(Catalogue, ReferenceTorqueCurvesArePointForPoint) {
    const float crf[] = {7.616f, 10.231f, 12.847f, 15.462f, 18.078f, 20.693f, 28.715f, 31.241f,
                         33.064f, 33.854f, 34.454f, 34.539f, 33.712f, 32.756f, 29.992f, 27.726f,
                         25.765f, 24.036f, 12.018f, 0, -10, -11};
    const float yz[] = {6.0f,    7.1f,    8.2f,    9.3f,    10.4f,   11.555f, 10.791f, 10.504f,
                        12.12f,  13.13f,  13.655f, 13.787f, 14.273f, 14.881f, 15.369f, 15.861f,
                        15.706f, 15.661f, 15.163f, 13.655f, 5.042f,  0};
    const BikeModel& c = model("crf450(2017)");
    const BikeModel& y = model("yz125");
    // Starts at point 5 because points 0 to 4 are pinned to 5 for every bike in the next test.
    for (int i = 0; i < 22; ++i) {
        EXPECT_EQ(c.full_throttle_torque[5 + i], crf[i]) << "crf point " << 5 + i;
        EXPECT_EQ(y.full_throttle_torque[5 + i], yz[i]) << "yz125 point " << 5 + i;
    }
    // Closed throttle: four-strokes lose one unit per 1000 rpm down to -23.
    const float four_head[] = {2, 2, 1, 0, -1, -1, -2, -2, -3, -3};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(c.closed_throttle_torque[i], four_head[i]) << i;
    // The four-stroke closed curve has flattened at -23 by its last two points, 48 and 49.
    EXPECT_EQ(c.closed_throttle_torque[48], -23);
    EXPECT_EQ(c.closed_throttle_torque[49], -23);
    // Two-strokes: -1 by 0.2 to -3, then -3.33, -3.67, -4, then -5 .. -10, then a unit
    // per 1000 rpm to -23.
    const int idx[] = {3, 4, 5, 9, 14, 15, 16, 17, 18, 23, 24, 25, 49};
    const float two[] = {0, -1, -1.2f, -2.0f, -3.0f, -3.33f, -3.67f, -4, -5, -10, -10, -11, -23};
    for (size_t k = 0; k < sizeof idx / sizeof idx[0]; ++k)
        EXPECT_NEAR(y.closed_throttle_torque[idx[k]], two[k], 1e-5) << "point " << idx[k];
}

// Shape rules for every model. The two-stroke flag must be exactly the opposite of belonging to
// 250f or 450f.
TEST(Catalogue, EveryTorqueCurveFollowsItsClassPattern) {
    const BikeModel& yz125 = model("yz125");
    for (int i = 0; i < bike_model_count(); ++i) {
        const BikeModel& m = *bike_model_at(i);
        SCOPED_TRACE(m.name);
        bool four = !std::strcmp(m.bike_class, "250f") || !std::strcmp(m.bike_class, "450f");
        EXPECT_EQ(bike_model_is_two_stroke(m), !four);
        for (int p = 0; p < 5; ++p) EXPECT_EQ(m.full_throttle_torque[p], 5);
        // The closed curve idles at 1500 rpm and brakes harder with revs.
        EXPECT_GT(m.closed_throttle_torque[0], 0);
        // Point 0 is positive and point 3 is zero. With the non-increasing check below, points 1
        // and 2 lie between them, and every point after 3 is zero or below.
        EXPECT_EQ(m.closed_throttle_torque[3], 0);
        for (int p = 1; p < kTorquePoints; ++p)
            EXPECT_LE(m.closed_throttle_torque[p], m.closed_throttle_torque[p - 1]) << p;
        // The 50 class closed curve must be exactly half of the yz125 one, point for point.
        // Halving is exact in binary floats, so equality is fair.
        if (!std::strcmp(m.bike_class, "50")) {
            for (int p = 0; p < kTorquePoints; ++p)
                EXPECT_EQ(m.closed_throttle_torque[p], yz125.closed_throttle_torque[p] * 0.5f);
        }
        // Rises to a peak, falls to exactly 0, then runs negative: a unit per point for
        // four-strokes, per two points for two-strokes.
        int zero = -1;
        // Finds the first exact zero from point 5 onward; the zero < 0 condition stops the loop
        // there. With no zero, zero stays -1 and the assertion below fails. For the crf450
        // reference, zero is 24.
        for (int p = 5; p < kTorquePoints && zero < 0; ++p)
            if (m.full_throttle_torque[p] == 0) zero = p;
        ASSERT_GT(zero, 15);
        ASSERT_LT(zero, 35);
        // Every point before the zero is positive, so the zero is the first non-positive point.
        for (int p = 5; p < zero; ++p) EXPECT_GT(m.full_throttle_torque[p], 0) << p;
        // For the crf450 reference this is point 25, which is -10.
        EXPECT_EQ(m.full_throttle_torque[zero + 1], four ? -10.0f : -1.0f);
        // From zero+3 on, each point sits a fixed amount below the point two before it: 2 for
        // four-strokes and 1 for two-strokes. For the crf450, point 27 must be -12, given -10 at
        // point 25.
        for (int p = zero + 3; p < kTorquePoints; ++p) {
            float drop = m.full_throttle_torque[p - 2] - m.full_throttle_torque[p];
            EXPECT_EQ(drop, four ? 2.0f : 1.0f) << p;
        }
    }
}

// Starts at 0, so a curve with no positive point reports a peak of 0.
float peak(const BikeModel& m) {
    float best = 0;
    for (float v : m.full_throttle_torque) best = std::fmax(best, v);
    return best;
}

// Top speed in feet per second in the highest gear at the shift-up speed.
double top_speed(const BikeModel& m) {
    // Uses the sixth ratio when it is positive, otherwise the fifth. The reduction is gear times
    // primary times rear over front sprocket. Dividing rpm by 9.549296 gives rad/s, and
    // multiplying by rim plus tyre radius gives the speed. For crf450(2017): reduction 1.043 ×
    // 2.321 × 49 / 13 ≈ 9.125; wheel 10500 / 9.549296 / 9.125 ≈ 120.5 rad/s; speed ≈ 120.5 ×
    // 1.0833 ≈ 130.6, inside the 450f band of 125 to 140.
    float top = m.gear_ratios[5] > 0 ? m.gear_ratios[5] : m.gear_ratios[4];
    double reduction = top * m.primary_ratio * m.rear_sprocket / m.front_sprocket;
    double wheel = m.shift_up_rpm / 9.549296 / reduction;
    return wheel * (m.rear_wheel.rim_radius + m.rear_wheel.tyre_radius);
}

TEST(Catalogue, EachClassRidesLikeItsClass) {
    // By engine: the 350s sit between the 250f and 450f classes whatever their class.
    struct Range {
        const char* family;
        float mass_lo, mass_hi;     // frame
        float peak_lo, peak_hi;     // lbf ft
        double speed_lo, speed_hi;  // ft/s at the shift-up point in top gear
    };
    // One band per engine family. A class string with no row, or with two rows, fails the
    // exactly-one-match check below.
    const Range ranges[] = {
        {"50", 3.3f, 3.4f, 7, 8.5f, 78, 90},
        {"125", 3.55f, 3.7f, 15, 16.5f, 95, 110},
        {"250", 4.25f, 4.45f, 26, 30, 95, 115},
        {"250f", 4.1f, 4.45f, 18, 22, 95, 120},
        {"350", 4.4f, 4.6f, 24, 27, 120, 135},
        {"450f", 4.55f, 4.95f, 32, 36, 125, 140},
    };
    for (int i = 0; i < bike_model_count(); ++i) {
        const BikeModel& m = *bike_model_at(i);
        SCOPED_TRACE(m.name);
        // All three 350sxf share the "350" band, whether they are classed 250f or 450f.
        const char* family = starts(m.name, "350sxf") ? "350" : m.bike_class;
        int matched = 0;
        for (const Range& r : ranges) {
            if (std::strcmp(r.family, family) != 0) continue;
            ++matched;
            EXPECT_GE(m.frame_mass, r.mass_lo);
            EXPECT_LE(m.frame_mass, r.mass_hi);
            EXPECT_GE(peak(m), r.peak_lo);
            EXPECT_LE(peak(m), r.peak_hi);
            EXPECT_GE(top_speed(m), r.speed_lo);
            EXPECT_LE(top_speed(m), r.speed_hi);
        }
        EXPECT_EQ(matched, 1);
    }
    // The kids' bike is no 450: less than a quarter of the pull and a lighter crank.
    EXPECT_LT(peak(model("rs50yz")) * 4, peak(model("crf450(2017)")));
    EXPECT_LT(model("rs50yz").engine_inertia * 4, model("crf450(2017)").engine_inertia);
}

TEST(Catalogue, FileNamesComeFromTheModelStem) {
    const BikeModel& c = model("crf450(2017)");
    // Sized by bike_file_count. If the count grows, the missing entries are null and EXPECT_STREQ
    // fails on them; if it shrinks, this initializer no longer compiles.
    const char* const want[bike_file_count] = {
        "@crf450v2017_frame.km",       "@generic_frame.shp",         "@crf450v2017.png",
        "@crf450v2017_fork_upper.km",  "@generic_fork_upper.shp",    "@crf450v2017_fork_lower.km",
        "@generic_fork_lower.shp",     "@crf450v2017_swingarm.km",   "@generic_swingarm.shp",
        "@front_wheel.km",             "@front_wheel.shp",           "@rear_wheel.km",
        "@rear_wheel.shp",             "@wheels.png",                "@rider_head.km",
        "@rider_head.png",             "@rider_body.km",             "@rider_body_fp.km",
        "@generic_rider.shp",          "@rider_body.png",            "@crf450v2017_side_plates.km",
        "@crf450v2017_front_plate.km", "@rider_plate.km"};
    for (int f = 0; f < bike_file_count; ++f) EXPECT_STREQ(c.files[f], want[f]) << f;

    struct Stem {
        const char* bike;
        const char* frame;
        const char* texture;
    };
    // The bracketed year becomes a "v" plus the year in the stem. Some bikes borrow another stem:
    // crf450(2016) uses the v2013 files, and the rs50 bikes use the matching 125's files.
    // yz250f_se(2006) shares the yz250f frame but has its own texture.
    const Stem stems[] = {
        {"450sxf(2016)", "@450sxfv2016_frame.km", "@450sxfv2016.png"},
        {"crf450(2016)", "@crf450v2013_frame.km", "@crf450v2013.png"},
        {"350sxf(2011)", "@350sxf_frame.km", "@350sxf.png"},
        {"rmz250(2013)", "@rmz250v2010_frame.km", "@rmz250v2010.png"},
        {"kx250f(2016)", "@kx250fv2013_frame.km", "@kx250fv2013.png"},
        {"250sxf(2009)", "@250sxf_frame.km", "@250sxf.png"},
        {"yz250f(2008)", "@yz250f_frame.km", "@yz250f.png"},
        {"yz250f_se(2006)", "@yz250f_frame.km", "@yz250f_se.png"},
        {"rs50cr", "@cr125_frame.km", "@cr125.png"},
        {"rs50kx", "@kx125_frame.km", "@kx125.png"},
        {"125sx", "@125sx_frame.km", "@125sx.png"},
    };
    for (const Stem& s : stems) {
        const BikeModel& m = model(s.bike);
        EXPECT_STREQ(m.files[file_frame_model], s.frame) << s.bike;
        EXPECT_STREQ(m.files[file_bike_texture], s.texture) << s.bike;
        // Every bike, whatever its stem, uses the same rider plate file.
        EXPECT_STREQ(m.files[file_rider_plate_model], "@rider_plate.km") << s.bike;
    }
}

// Captureless lambdas convert to plain function pointers, so they fit the callback fields, and
// user carries this back to them. The returned struct points at this object, which must stay alive
// and in place while the callbacks can run.
struct Lines {
    std::vector<std::string> messages, logs;
    PhysicsMessages out() {
        PhysicsMessages o;
        o.message = [](void* u, const char* t) { static_cast<Lines*>(u)->messages.push_back(t); };
        o.log = [](void* u, const char* t) { static_cast<Lines*>(u)->logs.push_back(t); };
        o.user = this;
        return o;
    }
};

TEST(Catalogue, LookupFallsBackByPatternAndSaysSo) {
    struct Case {
        const char* asked;
        const char* chosen;
        const char* message;  // null: found, nothing said
    };
    // Lookup is case-sensitive: "CRF450(2017)" gets the 450sxf(2017) default. "super125" lands on
    // cr125, while a bare "rs50" gets the default. The long name is cut to its first 20 characters
    // in the message, "my-own-250f-special-", and resolves to kx250f(2017).
    const Case cases[] = {
        {"crf450(2017)", "crf450(2017)", nullptr},
        {"yz250f_se(2006)", "yz250f_se(2006)", nullptr},
        {"CRF450(2017)", "450sxf(2017)",
         "bike info for 'CRF450(2017)' not found using '450sxf(2017)' instead"},
        {"super125", "cr125", "bike info for 'super125' not found using 'cr125' instead"},
        {"rs50", "450sxf(2017)", "bike info for 'rs50' not found using '450sxf(2017)' instead"},
        {"my-own-250f-special-edition", "kx250f(2017)",
         "bike info for 'my-own-250f-special-' not found using 'kx250f(2017)' instead"},
        {"", "450sxf(2017)", "bike info for '' not found using '450sxf(2017)' instead"},
    };
    for (const Case& c : cases) {
        // A fresh sink per case, so the message count covers only this lookup. Each fallback must
        // say exactly one thing.
        Lines lines;
        PhysicsMessages out = lines.out();
        const BikeModel* m = find_bike_model(c.asked, &out);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m->name, c.chosen) << c.asked;
        if (c.message) {
            ASSERT_EQ(lines.messages.size(), 1u) << c.asked;
            EXPECT_EQ(lines.messages[0], c.message);
        } else {
            EXPECT_TRUE(lines.messages.empty()) << c.asked;
        }
    }
    // A null name also yields the default, through the form with no message sink.
    EXPECT_STREQ(find_bike_model(nullptr)->name, "450sxf(2017)");
}

TEST(Catalogue, DisplayValuesConvertTheModelRanges) {
    const BikeModel& c = model("crf450(2017)");
    struct Case {
        BikeDisplay which;
        double s;
        const char* text;
    };
    // The setting runs from 0 to 1 and is clamped: 7 reads as 1, and both -3 and NaN read as 0.
    // The millimetre texts equal the shared range ends times 304.8. For example, fork preload max
    // 0.083333 gives 25.40, oil 0.416667 at 0 gives 127.00, and shock preload 0.5 × 0.333333 gives
    // 50.80. The rear sprocket spans 47 to 51 around the crf450's 49.
    const Case cases[] = {
        {display_fork_spring, 0, "0.280 kg/mm"},
        {display_fork_spring, 1, "0.680 kg/mm"},
        {display_fork_spring, 7, "0.680 kg/mm"},
        {display_fork_spring, -3, "0.280 kg/mm"},
        {display_shock_spring, 0, "3.70 kg/mm"},
        {display_shock_spring, 1, "7.70 kg/mm"},
        {display_fork_preload, 1, "25.40 mm"},
        {display_fork_preload, 0, "0.00 mm"},
        {display_fork_oil_level, 0, "127.00 mm"},
        {display_fork_oil_level, 1, "76.20 mm"},
        {display_shock_preload, 0.5, "50.80 mm"},
        {display_front_sprocket, 0.5, "13.00 teeth"},
        {display_rear_sprocket, 1, "51.00 teeth"},
        {display_rear_sprocket, 0, "47.00 teeth"},
        {display_fork_spring, std::nan(""), "0.280 kg/mm"},
    };
    for (const Case& k : cases) {
        // The buffer size is passed with it, so the longest expected text must fit in 32 bytes,
        // terminator included.
        char text[32];
        bike_display_text(c, k.which, k.s, text, sizeof text);
        // The BikeDisplay value is streamed into the failure message, which names the case that
        // failed.
        EXPECT_STREQ(text, k.text) << k.which << " at " << k.s;
    }
}

}  // namespace

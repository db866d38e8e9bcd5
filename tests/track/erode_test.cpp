// Ruts: sampling, the stroke packet, the queue and the kernels.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "track/track.h"

namespace {

// Collects the packets a wheel sends, as the network client would.
struct Outbox {
    std::vector<std::vector<uint8_t>> packets;
};
void collect(void* user, const uint8_t* p, int n) { static_cast<Outbox*>(user)->packets.emplace_back(p, p + n); }

std::vector<std::string> g_messages;
void capture(void*, const char* text) { g_messages.push_back(text); }

struct Field {
    Terrain t;
    Erosion e;
    Outbox out;
    Field(int level = 6, float spacing = 1.0f) {
        EXPECT_TRUE(terrain_create_flat(t, level, spacing, 10.0f));
        erode_reset_queue(e);
        e.level = 1024;
        e.message = capture;
    }
    void online() {
        e.send = collect;
        e.send_user = &out;
    }
};

// A wheel digging hard at (x, z), pushed along +x.
WheelContact digging(float x, float z, float force = 400.0f) {
    WheelContact c;
    c.depth = 0.1f;
    c.position = {x, 10.0f, z};
    c.wheel_velocity = {30.0f, 0, 0};
    c.tyre_velocity = {10.0f, 0, 0};
    c.force_x = force;
    c.force_z = 0;
    return c;
}

ErodeStroke stroke_along(int points, float x0, float z0, float step_x, float step_z) {
    ErodeStroke s;
    for (int k = 0; k < points; ++k) {
        ErodePoint& p = s.points[k];
        p.x = x0 + step_x * static_cast<float>(k);
        p.z = z0 + step_z * static_cast<float>(k);
        p.dx = 0.5f;
        p.dz = -0.25f;
        p.count = 1 + k % 16;
        if (k >= 1) {
            float dx = step_x, dz = step_z;
            if (k == 1) {
                s.delta_min[0] = s.delta_max[0] = dx;
                s.delta_min[1] = s.delta_max[1] = dz;
            }
        }
    }
    s.point_count = points;
    return s;
}

TEST(StrokePacket, RoundTripKeepsPositionsOnTrack) {
    const float size = 2048.0f;
    // A wavy stroke: differences vary, so the byte steps matter.
    ErodeStroke s;
    float x = 100.3f, z = 1900.7f;
    for (int k = 0; k < kStrokePoints; ++k) {
        s.points[k] = {x, z, std::sin(0.3f * static_cast<float>(k)), -0.6f, 1 + k % 16};
        float dx = 0.5f + 0.4f * std::sin(0.7f * static_cast<float>(k)), dz = -0.45f + 0.3f * std::cos(static_cast<float>(k));
        if (k == 0) {
            s.delta_min[0] = s.delta_max[0] = dx;
            s.delta_min[1] = s.delta_max[1] = dz;
        } else if (k < kStrokePoints - 1) {
            s.delta_min[0] = std::min(s.delta_min[0], dx), s.delta_max[0] = std::max(s.delta_max[0], dx);
            s.delta_min[1] = std::min(s.delta_min[1], dz), s.delta_max[1] = std::max(s.delta_max[1], dz);
        }
        x += dx, z += dz;
    }
    s.point_count = kStrokePoints;
    uint8_t packet[kStrokePacketMax];
    int n = erode_encode_stroke(s, size, packet);
    ASSERT_EQ(n, 17 + 4 * 63);
    EXPECT_EQ(packet[0], 1);
    ErodePoint back[kStrokePoints];
    ASSERT_EQ(erode_decode_stroke(packet, n, size, back), kStrokePoints);
    // Closed loop: the last point is as close as the first, however long the stroke.
    const float byte_step = (s.delta_max[0] - s.delta_min[0] + 0.125f) / 255.0f;
    for (int k = 0; k < kStrokePoints; ++k) {
        EXPECT_NEAR(back[k].x, s.points[k].x, byte_step) << k;
        EXPECT_NEAR(back[k].z, s.points[k].z, 0.01f) << k;
        EXPECT_NEAR(back[k].dx, s.points[k].dx, 1.0f / 32.0f + 1e-6f) << k;
        EXPECT_NEAR(back[k].dz, s.points[k].dz, 1.0f / 32.0f + 1e-6f) << k;
        EXPECT_EQ(back[k].count, s.points[k].count) << k;
    }
}

TEST(StrokePacket, LayoutAndLengths) {
    ErodeStroke s = stroke_along(2, 512.0f, 256.0f, 1.0f, -1.0f);
    s.points[0].count = 16;
    s.points[1].count = 7;
    s.points[0].dx = 1.0f;
    s.points[0].dz = -1.0f;
    uint8_t p[kStrokePacketMax];
    ASSERT_EQ(erode_encode_stroke(s, 1024.0f, p), 21);
    // Bounds: (1 - 0.0625 + 1024) / 2048 * 65535 + 0.5, floored, little-endian.
    unsigned min_x = p[1] | (p[2] << 8);
    EXPECT_EQ(min_x, static_cast<unsigned>(std::floor((1.0 - 0.0625 + 1024) / 2048 * 65535 + 0.5)));
    // First point at half the field in x, a quarter in z (q24).
    EXPECT_EQ(p[9] | (p[10] << 8) | (p[11] << 16), static_cast<int>(std::floor(0.5 * 16777215 + 0.5)));
    EXPECT_EQ(p[12] | (p[13] << 8) | (p[14] << 16), static_cast<int>(std::floor(0.25 * 16777215 + 0.5)));
    // Count 16 travels as 0 in its four bits; 7 as 3 and 1.
    EXPECT_EQ(p[15] & 3, 0);
    EXPECT_EQ(p[16] & 3, 0);
    EXPECT_EQ(p[19] & 3, 3);
    EXPECT_EQ(p[20] & 3, 1);
    EXPECT_EQ(p[15] >> 2, 63);  // dx = +1: the top code
    EXPECT_EQ(p[16] >> 2, 0);   // dz = -1

    ErodePoint back[kStrokePoints];
    EXPECT_EQ(erode_decode_stroke(p, 17, 1024.0f, back), 1);
    EXPECT_EQ(erode_decode_stroke(p, 21, 1024.0f, back), 2);
    EXPECT_EQ(erode_decode_stroke(p, 24, 1024.0f, back), 2);
    EXPECT_EQ(back[0].count, 16);
    EXPECT_EQ(back[1].count, 7);
    EXPECT_EQ(erode_decode_stroke(p, 16, 1024.0f, back), 0);
    p[0] = 2;
    EXPECT_EQ(erode_decode_stroke(p, 21, 1024.0f, back), 0);
    ErodeStroke empty;
    EXPECT_EQ(erode_encode_stroke(empty, 1024.0f, p), 0);
}

// Whatever its bytes, a packet decodes to finite points, and applying them writes only
// inside the field (the sanitizer build checks the accesses).
TEST(StrokePacket, HostileBytesStayFinite) {
    Field f(4, 1.0f);
    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        uint8_t p[kStrokePacketMax + 40];
        int n = 17 + static_cast<int>(rng() % (sizeof p - 16));
        for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
        p[0] = 1;
        if (round % 3 == 0) std::memset(p + 1, round % 2 ? 0xff : 0x00, 8);  // extreme bounds
        ErodePoint pts[kStrokePoints];
        int k = erode_decode_stroke(p, n, f.t.size, pts);
        ASSERT_EQ(k, std::min((n - 17) / 4 + 1, kStrokePoints));
        for (int i = 0; i < k; ++i) {
            ASSERT_TRUE(std::isfinite(pts[i].x) && std::isfinite(pts[i].z));
            ASSERT_TRUE(pts[i].dx >= -1.0f && pts[i].dx < 1.0f && pts[i].dz >= -1.0f && pts[i].dz < 1.0f);
            ASSERT_TRUE(pts[i].count >= 1 && pts[i].count <= 16);
        }
        erode_receive(f.e, f.t, p, n);
        for (int s = 0; s < 4; ++s) erode_apply(f.e, f.t, nullptr, round * 4 + s);
    }
    for (float h : f.t.heights) ASSERT_TRUE(std::isfinite(h));
}

TEST(ErodeSampling, ForceAtTheLowerLimitMakesNoSample) {
    Field f;
    f.online();
    ErodeStroke s;
    // erode_lower 50 with the slip scale at its top (1.5) and full speed: 50 / 1.5.
    WheelContact c = digging(10, 10, 50.0f / 1.5f);
    c.force_x = 50.0f;
    c.tyre_velocity = {0, 0, 0};  // slip 0 -> scale erode_slip_base_scale = 1
    erode_sample_wheel(f.e, s, f.t, c, 1);
    EXPECT_EQ(s.sample_count, 0);
    c.force_x = 50.01f;
    erode_sample_wheel(f.e, s, f.t, c, 2);
    EXPECT_EQ(s.sample_count, 1);
    // Too slow to erode at all.
    ErodeStroke slow;
    c.wheel_velocity = {9.0f, 0, 0};
    c.force_x = 1000.0f;
    erode_sample_wheel(f.e, slow, f.t, c, 3);
    EXPECT_EQ(slow.sample_count, 0);
}

TEST(ErodeSampling, SixteenSamplesMakeOnePoint) {
    Field f;
    f.online();
    ErodeStroke s;
    for (int k = 0; k < 17; ++k) erode_sample_wheel(f.e, s, f.t, digging(20.0f + 0.01f * static_cast<float>(k), 20.0f), k);
    ASSERT_EQ(s.point_count, 1);
    EXPECT_EQ(s.points[0].count, 16);
    EXPECT_NEAR(s.points[0].x, 20.075f, 1e-4f);
    EXPECT_GT(s.points[0].dx, 0.99f);  // full strength along the force
    EXPECT_EQ(s.sample_count, 1);      // the seventeenth starts the next point
    EXPECT_EQ(s.travel, 0.0f);
    EXPECT_EQ(s.last_time, 16);
}

TEST(ErodeSampling, HalfAFootOfTravelMakesAPoint) {
    Field f;
    f.online();
    ErodeStroke s;
    for (int k = 0; k < 4; ++k) erode_sample_wheel(f.e, s, f.t, digging(20.0f + 0.2f * static_cast<float>(k), 20.0f), k);
    // 0, 0.2, 0.4 travel 0.4; 0.6 would make 0.6 >= 0.5: flush three, carry 0.1.
    ASSERT_EQ(s.point_count, 1);
    EXPECT_EQ(s.points[0].count, 3);
    EXPECT_NEAR(s.travel, 0.1f, 1e-5f);
}

TEST(ErodeSampling, StrokesSplitAtSixtyFourPointsAndLongJumps) {
    Field f(9, 1.0f);
    f.online();
    ErodeStroke s;
    int step = 0;
    // One point per sample: each sample is 0.6 feet from the last.
    for (int k = 0; k < 66; ++k) erode_sample_wheel(f.e, s, f.t, digging(50.0f + 0.6f * static_cast<float>(k), 50.0f), step++);
    // 65 points flushed: the 65th did not fit and began the next stroke.
    ASSERT_EQ(f.out.packets.size(), 1u);
    EXPECT_EQ(f.out.packets[0].size(), static_cast<size_t>(17 + 4 * 63));
    EXPECT_EQ(s.point_count, 1);
    EXPECT_NEAR(s.points[0].x, 50.0f + 0.6f * 64, 1e-3f);
    // A reset to somewhere 100 feet away splits the stroke.
    erode_sample_wheel(f.e, s, f.t, digging(50.0f + 0.6f * 66, 50.0f), step++);
    erode_sample_wheel(f.e, s, f.t, digging(300.0f, 50.0f), step++);
    erode_sample_wheel(f.e, s, f.t, digging(300.6f, 50.0f), step++);
    ASSERT_EQ(f.out.packets.size(), 2u);
    EXPECT_EQ(f.out.packets[1].size(), static_cast<size_t>(17 + 4 * 2));
    EXPECT_EQ(s.point_count, 1);
    EXPECT_NEAR(s.points[0].x, 300.0f, 1e-3f);
}

TEST(ErodeSampling, AirborneStrokeIsSentAfterSixtyFourSteps) {
    Field f;
    f.online();
    ErodeStroke s;
    erode_sample_wheel(f.e, s, f.t, digging(20, 20), 0);
    erode_sample_wheel(f.e, s, f.t, digging(20.6f, 20), 1);  // flushes the first point at step 1
    erode_sample_wheel(f.e, s, f.t, digging(21.2f, 20), 2);
    ASSERT_EQ(s.point_count, 2);
    WheelContact air = digging(22, 20);
    air.depth = 0;
    for (int step = 3; step <= 66; ++step) erode_sample_wheel(f.e, s, f.t, air, step);
    EXPECT_TRUE(f.out.packets.empty());  // 64 steps since the last point at step 2
    erode_sample_wheel(f.e, s, f.t, air, 67);
    ASSERT_EQ(f.out.packets.size(), 1u);
    EXPECT_EQ(f.out.packets[0].size(), static_cast<size_t>(17 + 4 * 2));  // the pending sample too
    EXPECT_EQ(s.point_count, 0);
    EXPECT_EQ(s.sample_count, 0);
}

TEST(ErodeSampling, LevelZeroTakesNoSamples) {
    Field f;
    f.online();
    f.e.level = 0;
    ErodeStroke s[2];
    WheelContact c[2] = {digging(20, 20), digging(25, 20)};
    erode_sample_bike(f.e, s, f.t, c, 1);
    EXPECT_EQ(s[0].sample_count + s[1].sample_count, 0);
    f.e.level = 512;
    erode_sample_bike(f.e, s, f.t, c, 2);
    EXPECT_EQ(s[0].sample_count + s[1].sample_count, 2);
}

TEST(ErodeLevel, ParsesTheFactor) {
    int level = -5;
    EXPECT_TRUE(erode_parse_level("1", &level));
    EXPECT_EQ(level, 1024);
    EXPECT_TRUE(erode_parse_level("0.3", &level));
    EXPECT_EQ(level, 307);
    EXPECT_TRUE(erode_parse_level("500", &level));
    EXPECT_EQ(level, 102400);
    EXPECT_TRUE(erode_parse_level("-2", &level));
    EXPECT_EQ(level, 0);
    EXPECT_FALSE(erode_parse_level("lots", &level));
    EXPECT_EQ(level, 0);
}

double height_sum(const Terrain& t) {
    double s = 0;
    for (float h : t.heights) s += h;
    return s;
}

TEST(ErodeApply, DigsARutAndPutsTheDirtBack) {
    Field f;
    ErodeStroke s = stroke_along(20, 20.0f, 30.0f, 0.5f, 0.0f);
    for (int k = 0; k < 20; ++k) s.points[k].dx = 0.9f, s.points[k].dz = 0.0f;
    uint8_t p[kStrokePacketMax];
    int n = erode_encode_stroke(s, f.t.size, p);
    const double before = height_sum(f.t);
    EXPECT_EQ(erode_receive(f.e, f.t, p, n), 20);
    erode_apply(f.e, f.t, nullptr, 0);
    EXPECT_EQ(f.e.queue.fill, 0);
    EXPECT_EQ(f.t.change_count, 60);  // two digs and one deposit per point
    EXPECT_LT(terrain_height(f.t, 25.0f, 30.0f), 10.0f);  // the rut
    EXPECT_GT(terrain_height(f.t, 18.5f, 30.0f), 10.0f);  // dirt thrown back behind it
    EXPECT_NEAR(height_sum(f.t), before, 1e-3);             // moved, not lost
    // The first deposit (x 18.2) starts its block at column 15; the last dig (x 29.5)
    // ends its block at column 33.
    EXPECT_EQ(f.t.changed_min_col, 15);
    EXPECT_EQ(f.t.changed_max_col, 33);
}

TEST(ErodeApply, LevelZeroAppliesNothing) {
    Field f;
    f.e.level = 0;
    ErodeStroke s = stroke_along(3, 20.0f, 30.0f, 0.5f, 0.0f);
    uint8_t p[kStrokePacketMax];
    erode_receive(f.e, f.t, p, erode_encode_stroke(s, f.t.size, p));
    std::vector<float> before = f.t.heights;
    erode_apply(f.e, f.t, nullptr, 0);
    EXPECT_EQ(f.t.heights, before);
}

TEST(ErodeApply, SteepSlopesAreLeftAlone) {
    Field f;
    // A wall 3 feet high just behind the point: the deposit would climb it.
    for (int r = 0; r < f.t.side; ++r)
        for (int c = 0; c < 20; ++c) f.t.heights[static_cast<size_t>(r) * f.t.side + c] = 13.0f;
    ErodeStroke s = stroke_along(1, 21.0f, 30.0f, 0, 0);
    s.points[0].dx = 0.96875f, s.points[0].dz = 0;
    uint8_t p[kStrokePacketMax];
    erode_receive(f.e, f.t, p, erode_encode_stroke(s, f.t.size, p));
    std::vector<float> before = f.t.heights;
    erode_apply(f.e, f.t, nullptr, 0);
    EXPECT_EQ(f.t.heights, before);
    EXPECT_EQ(f.e.queue.fill, 0);  // handled, just without digging
}

TEST(ErodeApply, RutsNearTheRiderWaitAtMost256Steps) {
    Field f;
    ErodeStroke near = stroke_along(1, 29.0f, 20.0f, 0, 0);   // 9 feet from the rider
    ErodeStroke far = stroke_along(1, 50.0f, 50.0f, 0, 0);
    uint8_t p[kStrokePacketMax];
    erode_receive(f.e, f.t, p, erode_encode_stroke(near, f.t.size, p));
    erode_receive(f.e, f.t, p, erode_encode_stroke(far, f.t.size, p));
    const ErodeReference rider{20.0f, 20.0f};
    erode_apply(f.e, f.t, &rider, 1000);
    EXPECT_EQ(f.e.queue.fill, 2);  // held back, and the far one waits behind it
    EXPECT_TRUE(f.e.queue.has_deadline);
    EXPECT_EQ(f.e.queue.deadline, 1256);
    for (int step = 1001; step < 1256; ++step) erode_apply(f.e, f.t, &rider, step);
    EXPECT_EQ(f.e.queue.fill, 2);
    EXPECT_EQ(f.e.queue.deadline, 1256);  // not pushed back by later waits
    erode_apply(f.e, f.t, &rider, 1256);
    EXPECT_EQ(f.e.queue.fill, 0);
    EXPECT_FALSE(f.e.queue.has_deadline);
    EXPECT_LT(terrain_height(f.t, 29.0f, 20.0f), 10.0f);
}

TEST(ErodeApply, WorksOffABurstGradually) {
    Field f(7, 1.0f);
    ErodeStroke s = stroke_along(64, 10.0f, 10.0f, 0.5f, 0.5f);
    uint8_t p[kStrokePacketMax];
    int n = erode_encode_stroke(s, f.t.size, p);
    for (int k = 0; k < 100; ++k) erode_receive(f.e, f.t, p, n);
    ASSERT_EQ(f.e.queue.fill, 6400);
    erode_apply(f.e, f.t, nullptr, 0);
    EXPECT_EQ(f.e.queue.fill, 6400 - (6400 / 64 + 32));
    EXPECT_FALSE(f.e.queue.has_deadline);  // the limit, not a wait, ended the call
}

TEST(ErodeApply, FullQueueDropsWithOneMessage) {
    Field f;
    g_messages.clear();
    ErodeStroke s = stroke_along(64, 10.0f, 10.0f, 0.1f, 0.0f);
    uint8_t p[kStrokePacketMax];
    int n = erode_encode_stroke(s, f.t.size, p);
    for (int k = 0; k < kErodeQueueSize / 64; ++k) erode_receive(f.e, f.t, p, n);
    EXPECT_EQ(f.e.queue.fill, kErodeQueueSize);
    EXPECT_TRUE(g_messages.empty());
    EXPECT_EQ(erode_receive(f.e, f.t, p, n), 0);
    EXPECT_EQ(erode_receive(f.e, f.t, p, n), 0);
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "Erode queue full!");
    erode_reset_queue(f.e);
    EXPECT_EQ(f.e.queue.fill, 0);
    EXPECT_FALSE(f.e.queue.full_shown);
}

TEST(ErodeApply, HeightLockIsLiftedOnlyForTheCall) {
    Field f;
    f.t.height_lock = true;
    ErodeStroke s = stroke_along(1, 20.0f, 20.0f, 0, 0);
    uint8_t p[kStrokePacketMax];
    erode_receive(f.e, f.t, p, erode_encode_stroke(s, f.t.size, p));
    erode_apply(f.e, f.t, nullptr, 0);
    EXPECT_LT(terrain_height(f.t, 20.0f, 20.0f), 10.0f);
    EXPECT_TRUE(f.t.height_lock);
}

TEST(Kernels, WeightsAndTotals) {
    Field f;
    // Radius 2 at a vertex: the centre gets the full amount, 2 feet out nothing.
    float sum = kernel_add(f.t, 30.0f, 30.0f, 2.0f, -1.0f);
    EXPECT_FLOAT_EQ(f.t.heights[30 * f.t.side + 30], 9.0f);
    EXPECT_FLOAT_EQ(f.t.heights[30 * f.t.side + 32], 10.0f);
    // t = 0.5 one foot out: 2/8 - 3/4 + 1 = 0.5.
    EXPECT_FLOAT_EQ(f.t.heights[30 * f.t.side + 31], 9.5f);
    EXPECT_LT(sum, -1.0f);
    EXPECT_EQ(kernel_add(f.t, 30.0f, 30.0f, 2.0f, 0.0f), 0.0f);
    EXPECT_EQ(f.t.change_count, 1);
    // Spreading puts back exactly what was dug.
    kernel_spread(f.t, 40.5f, 30.25f, 3.0f, -sum);
    EXPECT_NEAR(height_sum(f.t), 10.0 * f.t.heights.size(), 1e-3);
    // At the edge of the field the sum still counts the missing vertices.
    Field g;
    float inside = kernel_add(g.t, 30.0f, 30.0f, 3.0f, 1.0f);
    float edge = kernel_add(g.t, 0.0f, 30.0f, 3.0f, 1.0f);
    EXPECT_FLOAT_EQ(inside, edge);
    // Absurd radii and positions are refused or bounded, never a runaway loop.
    EXPECT_EQ(kernel_add(g.t, 1e30f, 5.0f, 4.0f, 1.0f), 0.0f);
    EXPECT_EQ(kernel_add(g.t, 5.0f, 5.0f, NAN, 1.0f), 0.0f);
    EXPECT_TRUE(std::isfinite(kernel_add(g.t, 5.0f, 5.0f, 1e30f, 1e-6f)));
}

// The same strokes applied in the same order dig bit-identical ruts.
std::string scripted_ruts() {
    Field f(7, 1.0f);
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> pos(5.0f, 250.0f), dir(-1.0f, 1.0f);
    ErodeStroke wheels[2];
    int step = 0;
    for (int lap = 0; lap < 40; ++lap) {
        float x = pos(rng), z = pos(rng), hx = dir(rng), hz = dir(rng);
        for (int k = 0; k < 120; ++k, ++step) {
            WheelContact c[2] = {digging(x, z, 120.0f + 200.0f * std::fabs(dir(rng))),
                                 digging(x - 4.0f * hx, z - 4.0f * hz, 300.0f)};
            c[0].force_z = 80.0f * dir(rng);
            erode_sample_bike(f.e, wheels, f.t, c, step);
            erode_apply(f.e, f.t, nullptr, step);
            x += 0.3f * hx, z += 0.3f * hz;
        }
    }
    for (int k = 0; k < 400; ++k, ++step) erode_apply(f.e, f.t, nullptr, step);
    char digest[41];
    terrain_heights_sha1(f.t, digest);
    EXPECT_GT(f.t.change_count, 1000);
    return digest;
}

TEST(ErodeDeterminism, SameStrokesSameHeights) {
    std::string a = scripted_ruts();
    std::string b = scripted_ruts();
    EXPECT_EQ(a, b);
    // And the same as every earlier build: a change here changes the ruts every replay
    // and every networked machine digs.
    EXPECT_EQ(a, "b8b776695bd61d8266d8fddfe39575fe81d583fd");
    Field flat(7, 1.0f);
    char untouched[41];
    terrain_heights_sha1(flat.t, untouched);
    EXPECT_NE(a, untouched);
}

}  // namespace

// Roost emission from wheel contacts and the flight of the particles.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "track/track.h"

namespace {

Terrain roost_field(const RoostKind& kind) {
    SurfaceTile tile;
    tile.roost[0] = kind;
    Terrain t;
    EXPECT_TRUE(terrain_create_flat(t, 5, 1.0f, 0.0f, &tile));
    return t;
}

RoostKind textured(float count) {
    RoostKind kind;
    kind.kind = roost_textured;
    kind.count = count;
    return kind;
}

// A rear wheel of radius 1 at (20, 1, 20) spinning against the ground while the bike
// moves along -z.
WheelContact spinning_wheel() {
    WheelContact c;
    c.depth = 0.05f;
    c.position = {20, 0, 20};
    c.normal = {0, 1, 0};
    c.wheel_position = {20, 1, 20};
    c.wheel_axle = {1, 0, 0};
    c.wheel_velocity = {0, 0, -20};
    c.wheel_angular_velocity = {-40, 0, 0};  // spinning twice as fast as it rolls
    c.tyre_velocity = {0, 0, 20};           // the tread slides backwards
    return c;
}

TEST(Roost, ParticleCapFromTheDensity) {
    SimRandom rng;
    sim_random_seed(rng, 1);
    int counts[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4000; ++k) {
        int cap = roost_particle_cap(rng, 150);
        ASSERT_TRUE(cap == 1 || cap == 2);
        ++counts[cap];
    }
    EXPECT_NEAR(counts[2] / 4000.0, 0.5, 0.05);
    EXPECT_EQ(roost_particle_cap(rng, 300), 3);
    EXPECT_EQ(roost_particle_cap(rng, 0), 0);
}

// One cap per bike and step: a bike in the air draws one number, not one per wheel, and
// two touching wheels always throw the same number of particles.
TEST(Roost, OneCapIsDrawnPerBike) {
    Terrain t = roost_field(textured(5));
    RoostPool pool;
    SimRandom rng, twin;
    sim_random_seed(rng, 9);
    sim_random_seed(twin, 9);
    WheelContact air = spinning_wheel();
    air.depth = 0;
    EXPECT_EQ(roost_emit_bike(pool, rng, t, air, air, 150, 0), 0);
    sim_random_u32(twin);
    EXPECT_EQ(sim_random_u32(rng), sim_random_u32(twin)) << "exactly one draw for the bike";

    int seen[5] = {};
    for (int step = 0; step < 200; ++step) {
        roost_clear(pool);
        const int n = roost_emit_bike(pool, rng, t, spinning_wheel(), spinning_wheel(), 150, step);
        ASSERT_TRUE(n == 2 || n == 4) << "the wheels share the cap: " << n;
        ++seen[n];
    }
    EXPECT_GT(seen[2], 0);
    EXPECT_GT(seen[4], 0);
}

TEST(Roost, TexturedRoostIsThrownBackFromTheTyre) {
    RoostKind kind;
    kind.kind = roost_textured;
    kind.count = 3;
    kind.randomize = 0;
    kind.slow_angle = 0.5f;  // the spread stays behind the wheel
    Terrain t = roost_field(kind);
    RoostPool pool;
    SimRandom rng;
    WheelContact c = spinning_wheel();
    EXPECT_EQ(roost_emit(pool, rng, t, c, 2, kRoostSpreadRear, 0), 2);  // capped
    EXPECT_EQ(pool.live, 2);
    for (const RoostParticle& p : pool.particles) {
        if (!p.alive) continue;
        // Rotated about the axle from the contact point: still on the tyre.
        float dy = p.position.y - 1.0f, dz = p.position.z - 20.0f;
        EXPECT_NEAR(std::sqrt(dy * dy + dz * dz), 1.0f, 0.2f);
        EXPECT_GT(p.velocity.z, 0.0f);  // flung backwards, against the bike's travel
        EXPECT_FLOAT_EQ(p.size, 0.25f);
        EXPECT_EQ(p.rgba[3], 255);
    }
    // Below the slip threshold: nothing.
    c.tyre_velocity = {0, 0, 3.9f};
    EXPECT_EQ(roost_emit(pool, rng, t, c, 5, kRoostSpreadRear, 0), 0);
    // In the air: nothing.
    c = spinning_wheel();
    c.depth = 0;
    EXPECT_EQ(roost_emit(pool, rng, t, c, 5, kRoostSpreadRear, 0), 0);
    // A tile without roost: nothing.
    Terrain bare;
    ASSERT_TRUE(terrain_create_flat(bare, 5, 1.0f, 0.0f));
    EXPECT_EQ(roost_emit(pool, rng, bare, spinning_wheel(), 5, kRoostSpreadRear, 0), 0);
}

TEST(Roost, SplashJetsAlternateSides) {
    RoostKind kind;
    kind.kind = roost_splash;
    kind.count = 4;
    kind.randomize = 0;
    kind.vscale = 1;
    Terrain t = roost_field(kind);
    RoostPool pool;
    SimRandom rng;
    WheelContact c = spinning_wheel();
    c.wheel_velocity = {0, -3, -20};  // the normal part is dropped
    ASSERT_EQ(roost_emit(pool, rng, t, c, 10, kRoostSpreadRear, 0), 4);
    int left = 0, right = 0;
    for (int i = 0; i < 4; ++i) {
        const RoostParticle& p = pool.particles[i];
        ASSERT_TRUE(p.alive);
        // Jets (N +- N x T^) * |T| / sqrt 2 scaled by a random factor below vscale.
        EXPECT_GE(p.velocity.y, 0.0f);
        EXPECT_LE(p.velocity.y, 20.0f * 0.70710678f + 1e-3f);
        EXPECT_NEAR(std::fabs(p.velocity.x), p.velocity.y, 1e-4f);
        EXPECT_EQ(p.velocity.z, 0.0f);
        (p.velocity.x > 0 ? right : left) += 1;
    }
    EXPECT_EQ(left, 2);
    EXPECT_EQ(right, 2);
    // The parity of the step swaps which particle goes which way.
    RoostPool other;
    SimRandom rng2;
    roost_emit(other, rng2, t, c, 10, kRoostSpreadRear, 1);
    EXPECT_EQ(other.particles[0].velocity.x > 0, !(pool.particles[0].velocity.x > 0));
}

TEST(Roost, SameSeedSameParticles) {
    RoostKind kind;
    kind.kind = roost_textured;
    kind.count = 2.5f;
    Terrain t = roost_field(kind);
    RoostPool a, b;
    SimRandom ra, rb;
    sim_random_seed(ra, 77);
    sim_random_seed(rb, 77);
    for (int step = 0; step < 50; ++step) {
        roost_emit(a, ra, t, spinning_wheel(), 3, kRoostSpreadFront, step);
        roost_emit(b, rb, t, spinning_wheel(), 3, kRoostSpreadFront, step);
        roost_move(a, t);
        roost_move(b, t);
    }
    ASSERT_GT(a.live, 0);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(Roost, ParticlesFlyFadeAndLand) {
    RoostKind kind;
    kind.kind = roost_textured;
    kind.count = 1;
    kind.randomize = 0;
    kind.fade_a = -100;
    kind.grow = 128;
    Terrain t = roost_field(kind);
    RoostPool pool;
    SimRandom rng;
    ASSERT_EQ(roost_emit(pool, rng, t, spinning_wheel(), 1, kRoostSpreadRear, 0), 1);
    RoostParticle& p = pool.particles[0];
    p.position = {10, 5, 10};
    p.velocity = {8, 16, 0};
    p.drag = 0;
    roost_move(pool, t);
    EXPECT_FLOAT_EQ(p.position.x, 10.0625f);
    EXPECT_FLOAT_EQ(p.position.y, 5.125f);
    EXPECT_FLOAT_EQ(p.velocity.y, 15.75f);
    EXPECT_FLOAT_EQ(p.size, 1.25f);
    EXPECT_EQ(p.rgba[3], 155);
    roost_move(pool, t);
    roost_move(pool, t);
    EXPECT_EQ(p.rgba[3], 0);  // clamped, not wrapped
    // It rises, falls, and is removed once below the ground.
    int steps = 0;
    while (pool.live && steps < 1000) {
        roost_move(pool, t);
        ++steps;
    }
    EXPECT_EQ(pool.live, 0);
    EXPECT_LT(p.position.y, 0.0f);
    EXPECT_GT(steps, 100);
}

TEST(Roost, FullPoolEmitsNothing) {
    Terrain t = roost_field(textured(10));
    RoostPool pool;
    SimRandom rng;
    int total = 0;
    for (int k = 0; k < 300; ++k) total += roost_emit(pool, rng, t, spinning_wheel(), 10, kRoostSpreadRear, k);
    EXPECT_EQ(total, kRoostParticles);
    EXPECT_EQ(pool.live, kRoostParticles);
    roost_clear(pool);
    EXPECT_EQ(pool.live, 0);
}

}  // namespace

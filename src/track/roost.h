// The simulation's random numbers, the wheel contact that roost and ruts are made
// from, and roost: the dirt, spray and dust the wheels throw up.
#pragma once
#include <cstdint>
#include <random>

#include "base/base.h"
#include "track/terrain.h"

// The one MT19937 generator of the simulation, seeded at track load.
struct SimRandom {
    std::mt19937 gen{5489u};
};
inline void sim_random_seed(SimRandom& r, uint32_t seed) { r.gen.seed(seed); }
inline uint32_t sim_random_u32(SimRandom& r) { return r.gen(); }
// Uniform in [0, 1): the output masked to 31 bits over 2^31, in float arithmetic only
// (see erode.cpp on mixing float and double). The few values that round up to 1 are
// kept just below it.
inline float sim_random_unit(SimRandom& r) {
    const float u = static_cast<float>(r.gen() & 0x7fffffffu) / 2147483648.0f;
    return u < 1.0f ? u : 0.99999994f;
}
// Uniform in [-0.5, 0.5): the low 24 bits over 2^24, less one half.
inline float sim_random_jitter(SimRandom& r) {
    return static_cast<float>(r.gen() & 0xffffffu) / 16777216.0f - 0.5f;
}

// What the wheel contact code knows about one wheel after a physics step; the bike
// physics fills it, roost and ruts read it.
struct WheelContact {
    float depth = 0;        // penetration; 0 or less = not touching
    Vec3f position{};       // contact point on the ground
    Vec3f normal{0, 1, 0};  // unit contact normal
    Vec3f tyre_velocity{};  // velocity of the tyre point at the contact
    float force_x = 0, force_z = 0;  // contact force on the wheel (joint feedback)
    Vec3f wheel_position{};
    Vec3f wheel_axle{1, 0, 0};  // the wheel body's local x axis, in the world
    Vec3f wheel_velocity{};     // linear
    Vec3f wheel_angular_velocity{};
};

constexpr int kRoostParticles = 2000;
constexpr float kRoostSpreadFront = 0.3926991f;  // pi/8
constexpr float kRoostSpreadRear = 6.2831855f;   // 2 pi
constexpr float kRoostStep = 1.0f / 128.0f;      // the physics step, seconds

struct RoostParticle {
    Vec3f position{}, velocity{};
    float size = 0, grow = 0, drag = 0;
    uint8_t rgba[4] = {0, 0, 0, 0};
    int8_t fade[4] = {0, 0, 0, 0};
    uint32_t texture = 0;
    int16_t tile = 0;  // the tile and roost slot it came from
    int8_t slot = 0;
    bool alive = false;
};

// The fixed pool; particle i is drawn with particle billboard i.
struct RoostPool {
    RoostParticle particles[kRoostParticles];
    int live = 0;
    int cursor = 0;  // where the search for a free particle starts
};

void roost_clear(RoostPool& pool);
// Particles one bike may emit per roost slot this step, from the roost frequency
// (0..1000): D / 100, plus one when a random integer modulo 100 is below D mod 100.
int roost_particle_cap(SimRandom& rng, int density);
// Emits roost from one wheel contact. The caller passes the contact it wants used
// (the stored one for bikes simulated here, a fresh query for the others); `step`
// is the race step number, whose parity alternates the splash jets. Returns the
// number of particles emitted.
int roost_emit(RoostPool& pool, SimRandom& rng, const Terrain& t, const WheelContact& c, int particle_cap,
               float spread_cap, Step step);
// Emits roost from both wheels of one bike (front, then rear, each with its spread
// cap) under one particle cap, drawn once for the bike: a replay or a peer replaying
// the step draws the same numbers in the same order. Returns the particles emitted.
int roost_emit_bike(RoostPool& pool, SimRandom& rng, const Terrain& t, const WheelContact& front,
                    const WheelContact& rear, int density, Step step);
// Moves every live particle by one physics step; falling particles that are below
// the ground are removed.
void roost_move(RoostPool& pool, const Terrain& t);

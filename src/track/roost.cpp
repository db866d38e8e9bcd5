// Roost: particles thrown from the wheel contacts, and their flight.
#include <cmath>

#include "track/roost.h"

namespace {

// Throws roost particles from wheel contacts into a fixed pool and moves them each physics step.
// roost_emit_bike draws one particle cap per bike, then emits for the front wheel and then the
// rear; roost_emit looks up the contact's terrain tile, walks its roost slots in order, and
// launches either splash jets or particles thrown off the tyre surface, using take_particle and
// launch. roost_move advances every live particle and frees those that have fallen below the
// ground. `live` must match the count of alive flags, which take_particle, roost_move and
// roost_clear keep in step. Every random number comes from the shared SimRandom in a fixed order.
Vec3f add(Vec3f a, Vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3f sub(Vec3f a, Vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3f scale(Vec3f a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3f a, Vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3f cross(Vec3f a, Vec3f b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Rotates v about the unit axis a by angle phi.
Vec3f rotate(Vec3f v, Vec3f a, float phi) {
    float c = std::cos(phi), s = std::sin(phi);
    return add(add(scale(v, c), scale(cross(a, v), s)), scale(a, dot(a, v) * (1.0f - c)));
}

// Searches round-robin from the cursor, so freed slots are reused in turn; a full pool returns at
// once without a search. With the cursor at 1999 and particle 1999 dead, that particle is taken
// and the cursor wraps to 0.
RoostParticle* take_particle(RoostPool& pool) {
    if (pool.live >= kRoostParticles) return nullptr;
    for (int k = 0; k < kRoostParticles; ++k) {
        int i = (pool.cursor + k) % kRoostParticles;
        if (!pool.particles[i].alive) {
            pool.cursor = (i + 1) % kRoostParticles;
            ++pool.live;
            return &pool.particles[i];
        }
    }
    return nullptr;
}

// The tile index is narrowed to int16_t and the slot to int8_t.
bool launch(RoostPool& pool, const RoostKind& kind, int tile, int slot, Vec3f position, Vec3f velocity) {
    RoostParticle* p = take_particle(pool);
    if (!p) return false;  // pool empty: silently nothing
    p->position = position;
    p->velocity = velocity;
    p->size = kind.size;
    p->grow = kind.grow;
    p->drag = kind.drag;
    p->rgba[0] = kind.r, p->rgba[1] = kind.g, p->rgba[2] = kind.b, p->rgba[3] = kind.a;
    p->fade[0] = kind.fade_r, p->fade[1] = kind.fade_g, p->fade[2] = kind.fade_b, p->fade[3] = kind.fade_a;
    p->texture = kind.texture;
    p->tile = static_cast<int16_t>(tile);
    p->slot = static_cast<int8_t>(slot);
    p->alive = true;
    return true;
}

// Three draws in x, y, z order; each offset lies in [-randomize/2, randomize/2).
Vec3f jittered(SimRandom& rng, Vec3f v, float randomize) {
    float jx = sim_random_jitter(rng);
    float jy = sim_random_jitter(rng);
    float jz = sim_random_jitter(rng);
    return {v.x + randomize * jx, v.y + randomize * jy, v.z + randomize * jz};
}

}  // namespace

void roost_clear(RoostPool& pool) {
    for (RoostParticle& p : pool.particles) p.alive = false;
    pool.live = 0;
    pool.cursor = 0;
}

// Density 250 gives 2, plus 1 when the draw modulo 100 is below 50; density 1000 gives exactly 10,
// the largest cap.
int roost_particle_cap(SimRandom& rng, int density) {
    density = density < 0 ? 0 : (density > 1000 ? 1000 : density);
    int cap = density / 100;
    if (static_cast<int>(sim_random_u32(rng) % 100u) < density % 100) ++cap;
    return cap;
}

int roost_emit(RoostPool& pool, SimRandom& rng, const Terrain& t, const WheelContact& c, int cap, float spread_cap,
               Step step) {
    // The negated test also rejects a NaN depth.
    if (!(c.depth > 0.0f) || cap <= 0) return 0;
    const int tile_index = terrain_tile_at(t, c.position.x, c.position.z);
    const SurfaceTile& tile = t.tiles[static_cast<size_t>(tile_index)];
    const float dt = kRoostStep;
    int emitted = 0;
    for (int slot = 0; slot < kRoostKinds; ++slot) {
        const RoostKind& kind = tile.roost[slot];
        // Slots are used in order, and the first roost_none ends the list.
        if (kind.kind == roost_none) break;
        // floor(count), plus one with the probability of its fraction; at most the cap.
        const float u = sim_random_unit(rng);
        const float whole = std::floor(kind.count);
        float nf = whole + (u < kind.count - whole ? 1.0f : 0.0f);
        nf = nf > 0.0f ? nf : 0.0f;  // NaN and negative counts emit nothing
        const int n = nf < static_cast<float>(cap) ? static_cast<int>(nf) : cap;
        if (n <= 0) continue;
        // T is the wheel velocity along the ground. The two jets lie at 45 degrees between the
        // normal and either side of T, and have T's speed, since N plus a unit side at right
        // angles has length sqrt 2; with no tangential speed, both jets are zero.
        if (kind.kind == roost_splash) {
            const Vec3f N = c.normal;
            Vec3f T = sub(c.wheel_velocity, scale(N, dot(c.wheel_velocity, N)));
            const float speed = std::sqrt(dot(T, T));
            const Vec3f That = speed > 0.0f ? scale(T, 1.0f / speed) : Vec3f{0, 0, 0};
            const Vec3f side = cross(N, That);
            const Vec3f jet_plus = scale(add(N, side), speed * 0.70710678f);
            const Vec3f jet_minus = scale(sub(N, side), speed * 0.70710678f);
            for (int m = 0; m < n; ++m) {
                // At step 0, particle 0 takes the plus jet and particle 1 the minus jet; at step 1
                // they swap.
                const Vec3f J = ((m + step) & 1) ? jet_minus : jet_plus;
                // Particles start spread along their velocity over one step: particle m of n
                // starts m/n of a step ahead.
                Vec3f pos = add(c.position, scale(J, dt * static_cast<float>(m) / static_cast<float>(n)));
                Vec3f vel = jittered(rng, J, kind.randomize);
                // Each splash particle's speed is scaled by a random factor in [0, vscale).
                const float factor = sim_random_unit(rng) * kind.vscale;
                emitted += launch(pool, kind, tile_index, slot, pos, scale(vel, factor));
            }
        } else {
            // Nothing is thrown while the tyre slips slower than slip_threshold.
            if (kind.slip_threshold * kind.slip_threshold > dot(c.tyre_velocity, c.tyre_velocity)) continue;
            float theta_max = 0.049087387f;  // pi/64 when the tyre is not spinning against the ground
            // When the tyre moves against the wheel's travel, the spread angle goes from
            // slow_angle to fast_angle as the squared spin goes from slow_speed squared to
            // fast_speed squared, and is capped by the wheel's spread cap; at or below slow_speed
            // it is slow_angle.
            if (dot(c.tyre_velocity, c.wheel_velocity) < 0.0f) {
                const float w2 = dot(c.wheel_angular_velocity, c.wheel_angular_velocity);
                const float ss = kind.slow_speed * kind.slow_speed, fs = kind.fast_speed * kind.fast_speed;
                float e = (w2 - ss) / (fs - ss);
                e = e > 0.0f ? (e < 1.0f ? e : 1.0f) : 0.0f;
                const float angle = kind.slow_angle + e * (kind.fast_angle - kind.slow_angle);
                theta_max = spread_cap < angle ? spread_cap : angle;
            }
            const Vec3f arm = sub(c.position, c.wheel_position);
            for (int m = 0; m < n; ++m) {
                const float theta = sim_random_unit(rng) * theta_max;
                // The contact arm is turned back about the axle by up to theta_max, so particles
                // leave from points spread around the tyre.
                const Vec3f r = rotate(arm, c.wheel_axle, -theta);
                // The velocity of that point on the tyre: the wheel's linear velocity plus spin
                // crossed with the arm.
                const Vec3f surface = add(c.wheel_velocity, cross(c.wheel_angular_velocity, r));
                Vec3f pos = add(add(c.wheel_position, r), scale(surface, dt * static_cast<float>(m) / static_cast<float>(n)));
                Vec3f vel = scale(jittered(rng, surface, kind.randomize), kind.vscale);
                emitted += launch(pool, kind, tile_index, slot, pos, vel);
            }
        }
    }
    return emitted;
}

int roost_emit_bike(RoostPool& pool, SimRandom& rng, const Terrain& t, const WheelContact& front,
                    const WheelContact& rear, int density, Step step) {
    const int cap = roost_particle_cap(rng, density);
    // Two statements: both draw from the generator, the front wheel first.
    const int emitted = roost_emit(pool, rng, t, front, cap, kRoostSpreadFront, step);
    return emitted + roost_emit(pool, rng, t, rear, cap, kRoostSpreadRear, step);
}

void roost_move(RoostPool& pool, const Terrain& t) {
    // The position moves with the old velocity; then drag takes away dt * drag of the velocity and
    // gravity takes 32 * dt from its y.
    const float dt = kRoostStep;
    for (RoostParticle& p : pool.particles) {
        if (!p.alive) continue;
        p.position = add(p.position, scale(p.velocity, dt));
        p.velocity = sub(p.velocity, scale(p.velocity, dt * p.drag));
        p.velocity.y -= 32.0f * dt;
        p.size += dt * p.grow;
        for (int k = 0; k < 4; ++k) {
            // The fade is added each step and kept in 0..255; alpha 10 with fade -20 becomes 0.
            int v = p.rgba[k] + p.fade[k];
            p.rgba[k] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
        // Only falling particles are removed, so one rising below the ground keeps flying.
        if (p.velocity.y < 0.0f && p.position.y < terrain_height(t, p.position.x, p.position.z)) {
            p.alive = false;
            --pool.live;
        }
    }
}

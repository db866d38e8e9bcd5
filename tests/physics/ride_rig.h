// A small riding rig shared by the ride tests and the ride benchmark: generated test
// grounds and a world with bikes stepped by the headless race step.
#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/base.h"
#include "physics/bike.h"
#include "physics/ride.h"
#include "physics/world.h"
#include "track/terrain.h"


enum class TestGround {
    flat,      // hard-pack, 1024 ft square
    long_flat, // hard-pack, 4096 ft square (top speed runs)
    tabletop,  // flat run-in towards -z, a 6 ft tabletop jump at z = 600
    cliff,     // a 40 ft plateau ending in a sheer drop at z = 600
    hills,     // rolling hills with bumps and kickers (a rough practice track)
};

// Hard-pack: grip 1 at any sliding speed, rolling resistance 5 lbf rising to 15 lbf
// per wheel with tyre squash.
inline SurfaceTile hard_pack() {
    SurfaceTile tile;
    tile.friction_value[0] = 1;
    tile.friction_speed[0] = 1;
    tile.roll_a[0] = 5;
    tile.roll_b[0] = 15;
    tile.roll_speed[0] = 1;
    return tile;
}

inline void make_ground(Terrain& t, TestGround kind) {
    SurfaceTile tile = hard_pack();
    // Fixed sizes well inside the limits: a failure here is a broken rig.
    const bool made = kind == TestGround::long_flat ? terrain_create_flat(t, 9, 4, 0, &tile)
                                                    : terrain_create_flat(t, 8, 2, 0, &tile);
    DV_ASSERT(made);
    if (kind == TestGround::long_flat) return;
    for (int r = 0; r < t.side; ++r)
        for (int c = 0; c < t.side; ++c) {
            double x = c * t.spacing, z = r * t.spacing, h = 0;
            switch (kind) {
            case TestGround::tabletop:
                // 20 ft up-ramp (17 degrees), 40 ft table, 30 ft landing (11 degrees).
                if (z <= 600 && z > 580) h = (600 - z) / 20 * 6;
                else if (z <= 580 && z > 540) h = 6;
                else if (z <= 540 && z > 510) h = (z - 510) / 30 * 6;
                break;
            case TestGround::cliff:
                h = z > 600 ? 40 : 0;
                break;
            case TestGround::hills:
                h = 6 * std::sin(x * 0.021) * std::cos(z * 0.017) + 3 * std::sin(x * 0.061 + z * 0.043) +
                    0.6 * std::sin(x * 0.37) * std::sin(z * 0.29) +
                    (std::fmod(z, 160.0) > 140 ? (std::fmod(z, 160.0) - 140) * 0.2 : 0);
                break;
            default:
                break;
            }
            t.heights[size_t(r) * size_t(t.side) + size_t(c)] = float(h);
        }
}

struct Rig {
    Terrain ground;
    PhysicsWorld* world = nullptr;
    std::vector<Bike*> bikes;
    long step = 0;

    explicit Rig(TestGround kind) {
        make_ground(ground, kind);
        world = physics_world_create();
    }
    ~Rig() {
        for (Bike* b : bikes) destroy_bike(b);
        bool destroyed = physics_world_destroy(world);  // every bike is gone
        DV_ASSERT(destroyed);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // A bike with `setup` applied, set down over (x, z) facing `heading` (0: -z).
    Bike* add(const char* model, const BikeSetup& setup, double x, double z,
              double heading = 0) {
        Bike* b = create_bike(world, model, int(bikes.size()) + 1, "1");
        bool applied = apply_bike_setup(b, setup, 0);  // a new bike stands still
        DV_ASSERT(applied);
        ride_place_on_terrain(b, ground, x, z, heading);
        bikes.push_back(b);
        return b;
    }
    // One physics step with the same controls for every bike: the race step without
    // its ground effects (roost and ruts).
    void run(const BikeControls& c) { run(std::vector<BikeControls>(bikes.size(), c)); }
    // One physics step, each bike with its own controls.
    void run(const std::vector<BikeControls>& c) {
        physics_build_contacts(world, bikes.data(), int(bikes.size()), ground, step);
        physics_world_advance(world);
        for (size_t i = 0; i < bikes.size(); ++i) physics_drive_bike(world, bikes[i], &c[i], ground, step, 0);
        ++step;
    }
};

inline double frame_x(const Bike* b) { return dBodyGetPosition(b->body[body_frame])[0]; }
inline double frame_y(const Bike* b) { return dBodyGetPosition(b->body[body_frame])[1]; }
inline double frame_z(const Bike* b) { return dBodyGetPosition(b->body[body_frame])[2]; }
inline double mph(const Bike* b) { return ride_speed(*b) / kFeetPerSecondPerMph; }

// Throttle that holds a speed (feet per second) with a proportional rule.
inline float hold_speed(const Bike* b, double target) {
    return float(std::clamp((target - ride_speed(*b)) * 0.15 + 0.15, 0.0, 1.0));
}

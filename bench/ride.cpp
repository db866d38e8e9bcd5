// Cost of the whole per-bike ride step (terrain contacts, suspension, engine, rider,
// controller and the world step) against a bare world of the same bodies, joints and
// contact count stepped with nothing but the world step, for 1, 40 and 160 bikes on
// "rabbithill" (or generated hills when the data has no rabbithill heights). The two
// are timed in alternating short blocks, so the ratio holds on a busy machine.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../tests/physics/ride_rig.h"
#include "resources/resources.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Ground {
    Terrain t;
    bool rabbithill = false;
};

void load_ground(Ground& g) {
    setenv("DV_HOME", DRAVEK_DATA_DIR, 1);
    Resources res;
    TerrainLoadOptions opt;
    opt.message = [](void*, const char*) {};
    opt.status = [](void*, const char*) {};
    g.rabbithill = terrain_load(g.t, res, "@rabbithill", opt);
    if (!g.rabbithill) make_ground(g.t, TestGround::hills);
}

// Start points on a grid over the middle of the ground.
void start_point(const Terrain& t, int i, double& x, double& z) {
    int side = 16;
    double span = t.size * 0.5;
    x = t.size * 0.25 + (i % side + 0.5) * span / side;
    z = t.size * 0.25 + (i / side + 0.5) * span / (160 / side);
}

struct Result {
    double ride_us = 0, bare_us = 0;  // per bike-step
    double contacts = 0;              // world contacts per bike-step in the ride
};

// The bare world: the same bodies and joints at rest on their wheels, the same number
// of contact joints a step (wheel contacts with friction, rider springs without),
// and nothing but the world step.
struct Bare {
    PhysicsWorld* world = nullptr;
    std::vector<Bike*> bikes;
    int per_bike = 0;

    void add_contacts(Bike* b) {
        for (int k = 0; k < per_bike; ++k) {
            dContact c{};
            bool wheel = k < 2;
            dBodyID body = b->body[wheel ? (k == 0 ? body_front_wheel : body_rear_wheel) : body_rider];
            const dReal* p = dBodyGetPosition(body);
            c.surface.mode = dContactSoftERP | dContactSoftCFM | (wheel ? dContactApprox1 : 0);
            c.surface.mu = wheel ? 1 : 0;
            c.surface.soft_erp = 0.04;
            c.surface.soft_cfm = 0.005;
            c.geom.pos[0] = p[0];
            c.geom.pos[1] = wheel ? p[1] - 1.1 : p[1];
            c.geom.pos[2] = p[2];
            c.geom.normal[1] = 1;
            c.geom.depth = 0.01;
            dJointID j = dJointCreateContact(world->world, world->contacts, &c);
            dJointAttach(j, body, wheel ? nullptr : b->body[body_frame]);
        }
    }
    void step() {
        for (Bike* b : bikes) add_contacts(b);
        dWorldStep(world->world, kDt);
        dJointGroupEmpty(world->contacts);
    }
};

// The physics stages of a race step (no roost, no ruts): what one bike costs.
long step_bikes(PhysicsWorld* world, std::vector<Bike*>& bikes, const std::vector<BikeControls>& controls,
                const Terrain& t, Step step) {
    long made = physics_build_contacts(world, bikes.data(), int(bikes.size()), t, step);
    physics_world_advance(world);
    for (size_t i = 0; i < bikes.size(); ++i) physics_drive_bike(world, bikes[i], &controls[i], t, step, 0);
    return made;
}

Result run(const Terrain& t, int bikes, int steps) {
    Result r;
    // The ride: bikes with scripted throttle and a gentle steady turn.
    PhysicsWorld* world = physics_world_create();
    std::vector<Bike*> ride;
    BikeSetup setup;
    for (int i = 0; i < bikes; ++i) {
        Bike* b = create_bike(world, "450sxf(2017)", i + 1, "1");
        bool applied = apply_bike_setup(b, setup, 0);  // a new bike stands still
        DV_ASSERT(applied);
        double x, z;
        start_point(t, i, x, z);
        ride_place_on_terrain(b, t, x, z);
        ride.push_back(b);
    }
    std::vector<BikeControls> controls(static_cast<size_t>(bikes));
    for (int i = 0; i < bikes; ++i) {
        controls[size_t(i)].throttle = 0.6f;
        controls[size_t(i)].steer = (i & 1) ? 0.4f : -0.4f;
    }
    long contacts = 0;
    for (int s = 0; s < 128; ++s) {  // settle, engines up to speed
        contacts += step_bikes(world, ride, controls, t, s);
    }
    // The rider's two springs are contact joints too.
    double settle_contacts = double(contacts) / (128.0 * bikes) + 2;

    Bare bare;
    bare.world = physics_world_create();
    for (int i = 0; i < bikes; ++i) {
        Bike* b = create_bike(bare.world, "450sxf(2017)", i + 1, "1");
        double x, z;
        start_point(t, i, x, z);
        double lift[3] = {x, 0.127, z};
        place_bike(b, lift);
        // The suspension motors are powered every step in the ride, so they are here.
        dJointSetSliderParam(b->joint[joint_fork_slider], dParamVel, 100);
        dJointSetSliderParam(b->joint[joint_fork_slider], dParamFMax, 150);
        dJointSetHingeParam(b->joint[joint_swingarm_pivot], dParamVel, 100);
        dJointSetHingeParam(b->joint[joint_swingarm_pivot], dParamFMax, 400);
        bare.bikes.push_back(b);
    }
    bare.per_bike = int(settle_contacts + 0.5);

    // Short blocks of each in turn, so that a busy moment of a shared machine weighs on
    // both figures alike.
    const int block = 16;
    double ride_us = 0, bare_us = 0;
    contacts = 0;
    for (int s = 0; s < steps; s += block) {
        auto t0 = Clock::now();
        for (int k = s; k < s + block; ++k)
            contacts += step_bikes(world, ride, controls, t, 128 + k);
        auto t1 = Clock::now();
        for (int k = s; k < s + block; ++k) bare.step();
        auto t2 = Clock::now();
        ride_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
        bare_us += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    double bike_steps = double(steps) * bikes;
    r.ride_us = ride_us / bike_steps;
    r.bare_us = bare_us / bike_steps;
    r.contacts = double(contacts) / bike_steps + 2;
    for (Bike* b : ride) destroy_bike(b);
    bool destroyed = physics_world_destroy(world);
    DV_ASSERT(destroyed);
    for (Bike* b : bare.bikes) destroy_bike(b);
    destroyed = physics_world_destroy(bare.world);
    DV_ASSERT(destroyed);
    return r;
}

}  // namespace

int main() {
    Ground g;
    load_ground(g);
    std::printf("ride_ground: %s\n", g.rabbithill ? "rabbithill" : "generated_hills");
    const int counts[3] = {1, 40, 160};
    const int steps[3] = {128 * 30, 128 * 5, 128 * 2};
    // DRAVEK_BENCH_BIKES=n runs only that bike count (for profiling one case).
    const char* only = std::getenv("DRAVEK_BENCH_BIKES");
    for (int k = 0; k < 3; ++k) {
        if (only && std::atoi(only) != counts[k]) continue;
        Result r = run(g.t, counts[k], steps[k]);
        int n = counts[k];
        std::printf("ride_%d_bikes_step: %.2f us/bike-step\n", n, r.ride_us);
        std::printf("ride_%d_bikes_bare_world_step: %.2f us/bike-step\n", n, r.bare_us);
        std::printf("ride_%d_bikes_ratio: %.2f x\n", n, r.ride_us / r.bare_us);
        std::printf("ride_%d_bikes_contacts: %.2f joints/bike-step\n", n, r.contacts);
        std::printf("ride_%d_bikes_real_time: %.2f x\n", n, 1e6 * kDt / (r.ride_us * n));
    }
    return 0;
}

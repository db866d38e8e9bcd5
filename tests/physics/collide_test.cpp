// Bikes against bikes and against solid objects: who is marked by a hit, the rider who
// comes off against an object, and parts kept apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "physics/ride_internal.h"
#include "resources/resources.h"
#include "ride_rig.h"

namespace {

// Sets every body of the bike moving at `speed` along its heading (0 faces -z), the
// wheels rolling.
void send(Bike* b, double heading, double speed) {
    const double v[3] = {-std::sin(heading) * speed, 0, -std::cos(heading) * speed};
    for (int i = 0; i < bike_body_count; ++i) dBodySetLinearVel(b->body[i], v[0], v[1], v[2]);
    for (int w : {body_front_wheel, body_rear_wheel}) {
        const WheelBlock& wb = w == body_front_wheel ? b->model.front_wheel : b->model.rear_wheel;
        const double spin = speed / (wb.rim_radius + wb.tyre_radius);
        dBodySetAngularVel(b->body[w], -std::cos(heading) * spin, 0, std::sin(heading) * spin);
    }
}

struct Extremes {
    double highest[2] = {-1e9, -1e9};
    double lowest[2] = {1e9, 1e9};
};

// Runs the rig with bike-to-bike contacts for `steps`, coasting, noting each of the first
// two bikes' collision timer extremes.
Extremes run_colliding(Rig& rig, int steps) {
    Extremes e;
    BikeControls coast;
    for (int i = 0; i < steps; ++i) {
        physics_build_contacts(rig.world, rig.bikes.data(), int(rig.bikes.size()), rig.ground, rig.step);
        physics_collide_bikes(rig.world, rig.bikes.data(), int(rig.bikes.size()), rig.step);
        physics_world_advance(rig.world);
        for (Bike* b : rig.bikes) physics_drive_bike(rig.world, b, &coast, rig.ground, rig.step, 0);
        ++rig.step;
        for (int k = 0; k < 2; ++k) {
            e.highest[k] = std::max(e.highest[k], rig.bikes[size_t(k)]->collision_timer);
            e.lowest[k] = std::min(e.lowest[k], rig.bikes[size_t(k)]->collision_timer);
        }
    }
    return e;
}

TEST(Collide, HeadOnBothLoseTheirStabilityForAWhile) {
    Rig rig(TestGround::flat);
    Bike* a = rig.add("450sxf(2017)", BikeSetup{}, 512, 600);
    Bike* b = rig.add("450sxf(2017)", BikeSetup{}, 512, 570, kPi);  // facing a
    send(a, 0, 22);
    send(b, kPi, 22);
    Extremes e = run_colliding(rig, 128);
    EXPECT_GE(e.highest[0], 127);
    EXPECT_GE(e.highest[1], 127);
    EXPECT_GE(a->first_bike_contact, 0);
    EXPECT_EQ(a->first_bike_contact, b->first_bike_contact);
    EXPECT_TRUE(ride_bodies_sound(*a) && ride_bodies_sound(*b));
}

// Running into the back of another bike marks the striker and protects the bike hit
// from crashing; a bike whose rider is already down is no victim, and nobody is marked.
TEST(Collide, AStrikerIsMarkedAndItsVictimProtected) {
    for (bool victim_down : {false, true}) {
        SCOPED_TRACE(victim_down ? "victim already crashed" : "victim riding");
        Rig rig(TestGround::flat);
        Bike* victim = rig.add("450sxf(2017)", BikeSetup{}, 512, 600);
        Bike* striker = rig.add("450sxf(2017)", BikeSetup{}, 512, 612);
        send(victim, 0, 8);
        send(striker, 0, 24);
        if (victim_down) {
            RideContext ctx;
            ride_start_crash(*victim, ctx);
        }
        Extremes e = run_colliding(rig, 160);
        ASSERT_GE(victim->first_bike_contact, 0) << "they met";
        if (victim_down) {
            EXPECT_GE(e.lowest[0], 0) << "a crashed rider is never the victim";
        } else {
            EXPECT_GE(e.highest[1], 191) << "striker";
            EXPECT_LE(e.lowest[0], -639) << "victim";
        }
    }
}

// A solid object: a fast rider hitting it comes off, a slow one bumping it does not.
TEST(Collide, ARiderHittingAnObjectFastComesOff) {
    // A beam across the way at the rider's chest, above the bars.
    Shape beam;
    for (int k = -4; k <= 4; ++k) beam.spheres.push_back(ShapeSphere{{float(k), 5.2f, 0}, 0.8f, 0.5f, 5000, 500});
    beam.bound_radius = 7;
    const double identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (double speed : {8.0, 30.0}) {
        SCOPED_TRACE(speed);
        Rig rig(TestGround::flat);
        Bike* b = rig.add("450sxf(2017)", BikeSetup{}, 512, 600);
        const dReal* r = dBodyGetPosition(b->body[body_rider]);
        const double at[3] = {r[0], 0, r[2] - 4};
        send(b, 0, speed);
        int touched = 0;
        BikeControls coast;
        for (int i = 0; i < 256; ++i) {
            physics_build_contacts(rig.world, rig.bikes.data(), 1, rig.ground, rig.step);
            touched |= physics_collide_object(rig.world, b, beam, at, identity, rig.step);
            physics_world_advance(rig.world);
            physics_drive_bike(rig.world, b, &coast, rig.ground, rig.step, 0);
            ++rig.step;
        }
        EXPECT_TRUE(touched & part_rider);
        EXPECT_EQ(b->crash_count, speed > 20 ? 1 : 0);
    }
}

// Two bikes overlapping side by side are pushed apart, not fused or blown up.
TEST(Collide, OverlappingBikesArePushedApart) {
    Rig rig(TestGround::flat);
    Bike* a = rig.add("yz125", BikeSetup{}, 512, 600);
    Bike* b = rig.add("yz125", BikeSetup{}, 514.7, 600);  // the bar ends overlap
    run_colliding(rig, 256);
    EXPECT_TRUE(ride_bodies_sound(*a) && ride_bodies_sound(*b));
    EXPECT_GE(a->first_bike_contact, 0);
    EXPECT_GT(frame_x(b) - frame_x(a), 2.8);
}

}  // namespace

// Part contacts against the ground: on flat ground at height 0 a part sphere touches
// exactly when its centre is lower than its radius, so the number of part contacts a
// pass makes can be counted from the bike's own shapes, whatever its pose and height.
#include <gtest/gtest.h>

#include "resources/resources.h"
#include "ride_rig.h"
#include "testkit/testkit.h"

namespace {

class PartContacts : public TempHome {};

// Rolls every body of the bike by `angle` about the frame's forward axis, around the
// frame's centre, and lifts or lowers it so that the frame centre is at height y.
void lay_down(Bike* b, double angle, double y) {
    dMatrix3 roll;
    dRFromAxisAndAngle(roll, 0, 0, 1, angle);
    const dReal* f = dBodyGetPosition(b->body[body_frame]);
    const double pivot[3] = {f[0], f[1], f[2]};
    for (int i = 0; i < bike_body_count; ++i) {
        const dReal* p = dBodyGetPosition(b->body[i]);
        double d[3] = {p[0] - pivot[0], p[1] - pivot[1], p[2] - pivot[2]};
        double q[3];
        for (int r = 0; r < 3; ++r)
            q[r] = roll[r * 4] * d[0] + roll[r * 4 + 1] * d[1] + roll[r * 4 + 2] * d[2];
        dBodySetPosition(b->body[i], pivot[0] + q[0], y + q[1], pivot[2] + q[2]);
        dMatrix3 rot;
        dMultiply0_333(rot, roll, dBodyGetRotation(b->body[i]));
        dBodySetRotation(b->body[i], rot);
    }
}

// Part spheres whose centre lies lower than their radius; `spoils` tells whether one of
// them belongs to a part other than the frame.
int spheres_below_ground(const Bike* b, bool& spoils) {
    const int parts[5][2] = {{body_frame, shape_frame},
                             {body_fork_upper, shape_fork_upper},
                             {body_fork_lower, shape_fork_lower},
                             {body_swingarm, shape_swingarm},
                             {body_rider, shape_rider}};
    int n = 0;
    spoils = false;
    for (const auto& part : parts) {
        for (const ShapeSphere& s : b->shapes[part[1]]->spheres) {
            dVector3 c;
            dBodyGetRelPointPos(b->body[part[0]], s.centre[0], s.centre[1], s.centre[2], c);
            if (c[1] < s.radius) {
                ++n;
                if (part[0] != body_frame) spoils = true;
            }
        }
    }
    return n;
}

TEST_F(PartContacts, EveryPartSphereUnderTheGroundAndNoOtherTouches) {
    use_stock_data();
    ShapeCache cache;
    Terrain ground;
    make_ground(ground, TestGround::flat);  // height 0, 512 ft square
    PhysicsWorld* w = physics_world_create();
    ASSERT_NE(w, nullptr);
    w->shapes = &cache;
    Bike* b = create_bike(w, "450sxf(2017)", 1, "1");
    for (int i = 0; i < bike_shape_count; ++i) ASSERT_NE(b->shapes[i], nullptr);
    RideContext ctx;
    ctx.world = w->world;
    ctx.group = w->contacts;
    ctx.terrain = &ground;

    struct Case {
        double x, z;     // where the frame stands
        double roll, y;  // lean about its forward axis, frame centre height
        bool parts;      // whether any part reaches into the ground
    };
    const Case cases[] = {
        {100, 100, 0, 1.98, false},          // upright on its wheels: nothing but tyres
        {100, 100, 1.5708, 0.5, true},       // lying on its side
        {100, 100, -1.5708, 0.9, true},      // on the other side, a little higher
        {250, 300, 0.9, 0.6, true},          // leaning hard into the ground
        {-3, 510, 1.5708, 0.6, true},        // lying beyond the field's edges
        {300, 300, 1.5708, 4.0, false},      // on its side but in the air
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.x << ", " << k.z << " roll " << k.roll);
        reset_bike(b);
        const double to[3] = {k.x - b->model.frame_position[0], 0,
                              k.z - b->model.frame_position[2]};
        place_bike(b, to);
        lay_down(b, k.roll, k.y);
        b->lap_spoiled = false;
        int made = ride_contacts(*b, ctx);
        int wheels = (b->wheel[wheel_front].depth > 0) + (b->wheel[wheel_rear].depth > 0);
        bool spoils = false;
        int below = spheres_below_ground(b, spoils);
        EXPECT_EQ(made - wheels, below);
        EXPECT_EQ(below > 0, k.parts);
        EXPECT_EQ(b->lap_spoiled, spoils);
        if (k.roll == 0) {
            EXPECT_EQ(wheels, 2) << "standing on both tyres";
        }
        dJointGroupEmpty(w->contacts);
    }
    destroy_bike(b);
    EXPECT_TRUE(physics_world_destroy(w));
    shape_cache_free(cache);
}

}  // namespace

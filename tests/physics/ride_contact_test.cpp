// Contacts against the ground. Parts: on flat ground at height 0 a part sphere touches
// exactly when its centre is lower than its radius, so the number of part contacts a
// pass makes can be counted from the bike's own shapes, whatever its pose and height.
// Wheels: the pass looks at only the few triangles that can matter; its deepest hit
// must be the deepest over every triangle near the wheel.
#include <gtest/gtest.h>

#include <random>

#include "physics/contact_geom.h"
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
    Terrain ground;
    make_ground(ground, TestGround::flat);  // height 0, 512 ft square
    PhysicsWorld* w = physics_world_create();
    ASSERT_NE(w, nullptr);
    w->shapes = &res().shapes;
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
}

// The deepest torus hit over every terrain triangle within 3 ft of the centre, the
// cells split as the height rule splits them.
ShapeHit deepest_nearby(const Terrain& t, const double c[3], const double axis[3], double rim,
                        double tyre) {
    ShapeHit hit;
    int i0 = int(std::floor((c[0] - 3) / t.spacing)), i1 = int(std::floor((c[0] + 3) / t.spacing));
    int j0 = int(std::floor((c[2] - 3) / t.spacing)), j1 = int(std::floor((c[2] + 3) / t.spacing));
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            double p[4][3];
            for (int k = 0; k < 4; ++k) {
                int ci = i + (k & 1), cj = j + (k >> 1);
                p[k][0] = ci * double(t.spacing);
                p[k][1] = terrain_vertex(t, ci, cj);
                p[k][2] = cj * double(t.spacing);
            }
            const int even[2][3] = {{0, 3, 1}, {0, 2, 3}}, odd[2][3] = {{0, 2, 1}, {1, 2, 3}};
            const int(*split)[3] = ((i + j) & 1) == 0 ? even : odd;
            for (int k = 0; k < 2; ++k) {
                Triangle tri;
                for (int a = 0; a < 3; ++a) {
                    tri.a[a] = p[split[k][0]][a];
                    tri.b[a] = p[split[k][1]][a];
                    tri.c[a] = p[split[k][2]][a];
                }
                if (!triangle_finish(tri)) continue;
                if (tri.n[1] < 0) {
                    for (double& v : tri.n) v = -v;
                }
                torus_triangle(c, axis, rim, tyre, tri, hit);
            }
        }
    return hit;
}

TEST(WheelContact, DeepestHitIsTheDeepestOverEveryTriangleNearby) {
    // Rough ground: every vertex of a 2 ft grid at its own random height up to 1.5 ft, so
    // a tyre often meets its deepest hit on a peak away from the cell under its rim.
    Terrain ground;
    make_ground(ground, TestGround::flat);
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> rough(0, 1.5f);
    for (float& h : ground.heights) h = rough(rng);
    PhysicsWorld* w = physics_world_create();
    ASSERT_NE(w, nullptr);
    Bike* b = create_bike(w, "450sxf(2017)", 1, "1");
    RideContext ctx;
    ctx.world = w->world;
    ctx.group = w->contacts;
    ctx.terrain = &ground;
    std::uniform_real_distribution<double> across(50, 950), turn(-3.1, 3.1), lean(-1.2, 1.2),
        sink(-0.1, 0.45);
    int touching = 0;
    for (int n = 0; n < 400; ++n) {
        // Each wheel somewhere over the hills, turned and leaning any way, from just
        // clear of the ground to sunk well into it; the rest of the bike high above.
        reset_bike(b);
        const double up[3] = {0, 500, 0};
        place_bike(b, up);
        for (int wi = 0; wi < 2; ++wi) {
            dBodyID body = b->body[wi == wheel_front ? body_front_wheel : body_rear_wheel];
            double x = across(rng), z = across(rng);
            double reach = b->wheel[wi].rim_radius + b->wheel[wi].tyre_radius;
            dBodySetPosition(body, x, terrain_height(ground, float(x), float(z)) + reach - sink(rng),
                             z);
            dMatrix3 r;
            dRFromEulerAngles(r, 0.2 * lean(rng), turn(rng), lean(rng));
            dBodySetRotation(body, r);
        }
        ride_contacts(*b, ctx);
        dJointGroupEmpty(w->contacts);
        for (int wi = 0; wi < 2; ++wi) {
            const BikeWheel& wc = b->wheel[wi];
            const dReal* c = dBodyGetPosition(wc.body);
            const dReal* R = dBodyGetRotation(wc.body);
            const double centre[3] = {c[0], c[1], c[2]}, axis[3] = {R[0], R[4], R[8]};
            ShapeHit want = deepest_nearby(ground, centre, axis, wc.rim_radius, wc.tyre_radius);
            SCOPED_TRACE(testing::Message() << "pose " << n << " wheel " << wi);
            EXPECT_NEAR(wc.depth, want.depth, 1e-12);
            if (want.depth > 0) {
                ++touching;
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(wc.point[k], want.point[k], 1e-9);
            }
        }
    }
    EXPECT_GT(touching, 400) << "most poses should touch";
    destroy_bike(b);
    EXPECT_TRUE(physics_world_destroy(w));
}

}  // namespace

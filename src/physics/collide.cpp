// Bikes against each other and against solid track objects, through their sphere
// shapes: the wheels as tori, every other part as its spheres.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "physics/bike.h"
#include "physics/ride.h"
#include "physics/ride_internal.h"
#include "physics/world.h"
#include "resources/resources.h"

namespace {

enum CollideMode { mode_joint, mode_force, mode_test };

// The wheel's tyre sphere facing another shape.
constexpr double kTyreFriction = 1;
constexpr double kTyreStiffness = 25000;
constexpr double kTyreDamping = 2500;
// Force-mode pushes are clamped so a bike touching several others in one step is not
// flung by the sum.
constexpr double kForceClamp = 1000;
// Frames farther apart than this cannot touch: a bike with its rider reaches well
// under 6 ft from its frame's centre.
constexpr double kBikeReach = 6;
// The hit rules: speeds in ft/s, timer values in steps.
constexpr double kHeadOnSpeed = 10;
constexpr double kVictimMinSpeed = 5;
constexpr double kStrikerSpeed = 10;
constexpr double kHeadOnTimer = 128;
constexpr double kStrikerTimer = 192;
constexpr double kVictimTimer = -640;
// A rider hitting a solid object faster than this comes off.
constexpr double kObjectCrashSpeed = 20;
constexpr int kMaxSpheres = 64;  // per part; the stock shapes have at most 10

// Shapes in the order of their part bits.
constexpr int kPartOfBit[7] = {shape_frame,     shape_front_wheel, shape_rear_wheel, shape_fork_upper,
                               shape_fork_lower, shape_swingarm,    shape_rider};
constexpr int kBodyOfShape[bike_shape_count] = {body_frame,       body_fork_upper, body_fork_lower, body_swingarm,
                                                body_front_wheel, body_rear_wheel, body_rider};

int bit_of_shape(int shape) {
    for (int i = 0; i < 7; ++i)
        if (kPartOfBit[i] == shape) return 1 << i;
    return 0;
}

bool is_wheel(int shape) { return shape == shape_front_wheel || shape == shape_rear_wheel; }

struct Touch {
    double depth = 0;
    double point[3] = {0, 0, 0};
    double normal[3] = {0, 1, 0};  // from the other shape towards the bike's part
    double velocity[3] = {0, 0, 0};
};

void velocity_at(dBodyID b, const double p[3], double out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (!b) return;
    dVector3 v;
    dBodyGetPointVel(b, p[0], p[1], p[2], v);
    for (int k = 0; k < 3; ++k) out[k] = v[k];
}

// Sphere a on body A against sphere b on body B (either may be null: the world). True
// when they touch. Joint mode makes a soft contact joint; force mode pushes the bodies
// apart with a clamped spring and damper; test mode only reports. `touch` keeps the
// deepest contact seen from A's side.
bool sphere_sphere(const RideContext& ctx, dBodyID A, const WorldSphere& a, dBodyID B, const WorldSphere& b,
                   CollideMode mode, Touch* touch) {
    const double d[3] = {a.c[0] - b.c[0], a.c[1] - b.c[1], a.c[2] - b.c[2]};
    const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double reach = a.r + b.r;
    // Far apart for sure without the root (the margin keeps the exact test below the judge).
    if (!(d2 <= reach * reach * (1 + 1e-9))) return false;
    const double dist = std::sqrt(d2);
    const double depth = a.r + b.r - dist;
    if (!(depth > 0)) return false;
    double n[3] = {0, 1, 0};
    if (dist > 1e-9)
        for (int k = 0; k < 3; ++k) n[k] = d[k] / dist;
    double p[3];
    for (int k = 0; k < 3; ++k) p[k] = b.c[k] + n[k] * (b.r - 0.5 * depth);
    const double mu = std::min(a.mu, b.mu), k = std::min(a.k, b.k), damping = std::min(a.b, b.b);
    if (mode == mode_joint && (A || B)) {
        double erp, cfm;
        ride_soft_params(k, damping, erp, cfm);
        ride_soft_contact(ctx, A, B, p, n, depth, mu, erp, cfm);
    } else if (mode == mode_force) {
        // A spring pushing the spheres apart, damped by how fast they close.
        double va[3], vb[3];
        velocity_at(A, p, va);
        velocity_at(B, p, vb);
        const double closing = (va[0] - vb[0]) * n[0] + (va[1] - vb[1]) * n[1] + (va[2] - vb[2]) * n[2];
        const double f = std::clamp(depth * k - closing * damping, -kForceClamp, kForceClamp);
        if (A && dBodyIsEnabled(A)) dBodyAddForceAtPos(A, f * n[0], f * n[1], f * n[2], p[0], p[1], p[2]);
        if (B && dBodyIsEnabled(B)) dBodyAddForceAtPos(B, -f * n[0], -f * n[1], -f * n[2], p[0], p[1], p[2]);
    }
    if (touch && depth > touch->depth) {
        touch->depth = depth;
        double va[3], vb[3];
        velocity_at(A, p, va);
        velocity_at(B, p, vb);
        for (int i = 0; i < 3; ++i) {
            touch->point[i] = p[i];
            touch->normal[i] = n[i];
            touch->velocity[i] = va[i] - vb[i];
        }
    }
    return true;
}

// The tyre sphere of a wheel facing a point: on the rim circle nearest the point.
WorldSphere tyre_towards(const Bike& bike, int wheel, const double at[3]) {
    const BikeWheel& w = bike.wheel[wheel];
    const dReal* c = dBodyGetPosition(w.body);
    const dReal* R = dBodyGetRotation(w.body);
    double axis[3], up[3];
    for (int k = 0; k < 3; ++k) {
        axis[k] = R[k * 4 + 0] * w.axle[0] + R[k * 4 + 1] * w.axle[1] + R[k * 4 + 2] * w.axle[2];
        up[k] = R[k * 4 + 1];  // the wheel's own y axis lies in its plane
    }
    double v[3] = {at[0] - c[0], at[1] - c[1], at[2] - c[2]};
    const double along = v[0] * axis[0] + v[1] * axis[1] + v[2] * axis[2];
    for (int k = 0; k < 3; ++k) v[k] -= along * axis[k];
    double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(len > 1e-9)) {
        for (int k = 0; k < 3; ++k) v[k] = up[k];
        len = 1;
    }
    WorldSphere t;
    for (int k = 0; k < 3; ++k) t.c[k] = c[k] + v[k] / len * w.rim_radius;
    t.r = w.tyre_radius;
    t.mu = kTyreFriction;
    t.k = kTyreStiffness;
    t.b = kTyreDamping;
    return t;
}

// One part of bike A against one set of spheres on body B: true when any touched.
// A wheel meets them as its torus; every other part through its spheres.
bool part_against(const RideContext& ctx, Bike& a, int part, const WorldSphere* mine, int m, dBodyID other,
                  const WorldSphere* spheres, int n, CollideMode mode, Touch* wheel_touch) {
    bool hit = false;
    dBodyID body = a.body[kBodyOfShape[part]];
    if (is_wheel(part)) {
        const int w = part == shape_front_wheel ? wheel_front : wheel_rear;
        for (int s = 0; s < n; ++s) {
            const WorldSphere tyre = tyre_towards(a, w, spheres[s].c);
            hit |= sphere_sphere(ctx, body, tyre, other, spheres[s], mode, wheel_touch ? &wheel_touch[w] : nullptr);
        }
        return hit;
    }
    for (int i = 0; i < m; ++i)
        for (int s = 0; s < n; ++s) hit |= sphere_sphere(ctx, body, mine[i], other, spheres[s], mode, nullptr);
    return hit;
}

// A bike's parts placed in the world for this step, each with a sphere around it, so
// parts far from each other are passed over in one test.
struct PartSet {
    WorldSphere spheres[kMaxSpheres];
    int count = 0;
    double centre[3] = {0, 0, 0};
    double radius = -1;  // below 0: nothing to touch
};

struct BikeParts {
    PartSet part[bike_shape_count];
};

void place_parts(const Bike& bike, BikeParts& out) {
    for (int p = 0; p < bike_shape_count; ++p) {
        PartSet& set = out.part[p];
        if (is_wheel(p)) {
            const BikeWheel& w = bike.wheel[p == shape_front_wheel ? wheel_front : wheel_rear];
            const dReal* c = dBodyGetPosition(w.body);
            for (int k = 0; k < 3; ++k) set.centre[k] = c[k];
            set.radius = w.rim_radius + w.tyre_radius;
            set.count = 0;
            continue;
        }
        set.count = ride_part_spheres(bike, p, set.spheres, kMaxSpheres);
        set.radius = -1;
        if (set.count == 0) continue;
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (int s = 0; s < set.count; ++s)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], set.spheres[s].c[k] - set.spheres[s].r);
                hi[k] = std::max(hi[k], set.spheres[s].c[k] + set.spheres[s].r);
            }
        double r2 = 0;
        for (int k = 0; k < 3; ++k) {
            set.centre[k] = 0.5 * (lo[k] + hi[k]);
            r2 += 0.25 * (hi[k] - lo[k]) * (hi[k] - lo[k]);
        }
        set.radius = std::sqrt(r2);
    }
}

bool bounds_meet(const PartSet& a, const PartSet& b) {
    if (a.radius < 0 || b.radius < 0) return false;
    const double d[3] = {a.centre[0] - b.centre[0], a.centre[1] - b.centre[1], a.centre[2] - b.centre[2]};
    const double r = a.radius + b.radius;
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= r * r;
}

// A wheel that touched a shape but not the ground reports the deepest such touch, so
// the brakes and assists see it touching.
void take_wheel_touches(Bike& bike, const Touch touch[2]) {
    for (int w = 0; w < 2; ++w) {
        BikeWheel& wheel = bike.wheel[w];
        if (wheel.depth > 0 || !(touch[w].depth > 0)) continue;
        wheel.depth = touch[w].depth;
        for (int k = 0; k < 3; ++k) {
            wheel.point[k] = touch[w].point[k];
            wheel.normal[k] = touch[w].normal[k];
            wheel.velocity[k] = touch[w].velocity[k];
        }
    }
}

double frame_distance2(const Bike& a, const Bike& b) {
    const dReal* p = dBodyGetPosition(a.body[body_frame]);
    const dReal* q = dBodyGetPosition(b.body[body_frame]);
    const double d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Bike A against bike B: the part bits of each that touched.
void bike_against_bike(const RideContext& ctx, Bike& a, const BikeParts& pa_set, Bike& b, const BikeParts& pb_set,
                       CollideMode mode, int& hit_a, int& hit_b) {
    hit_a = hit_b = 0;
    Touch touch_a[2], touch_b[2];
    for (int pb = 0; pb < bike_shape_count; ++pb) {
        const PartSet& sb = pb_set.part[pb];
        dBodyID body_b = b.body[kBodyOfShape[pb]];
        for (int pa = 0; pa < bike_shape_count; ++pa) {
            const PartSet& sa = pa_set.part[pa];
            if (!bounds_meet(sa, sb)) continue;
            bool hit;
            if (is_wheel(pb) && !is_wheel(pa)) {
                // B's wheel meets A's part as its torus: seen from B's side.
                hit = part_against(ctx, b, pb, nullptr, 0, a.body[kBodyOfShape[pa]], sa.spheres, sa.count, mode, touch_b);
            } else if (is_wheel(pb)) {
                // Wheel against wheel: the two tyre spheres that face each other.
                const int wa = pa == shape_front_wheel ? wheel_front : wheel_rear;
                const int wb = pb == shape_front_wheel ? wheel_front : wheel_rear;
                const WorldSphere tyre_b = tyre_towards(b, wb, dBodyGetPosition(a.wheel[wa].body));
                const WorldSphere tyre_a = tyre_towards(a, wa, tyre_b.c);
                hit = sphere_sphere(ctx, a.wheel[wa].body, tyre_a, body_b, tyre_b, mode, &touch_a[wa]);
                if (hit) touch_b[wb] = touch_a[wa];
            } else {
                hit = part_against(ctx, a, pa, sa.spheres, sa.count, body_b, sb.spheres, sb.count, mode, touch_a);
            }
            if (hit) {
                hit_a |= bit_of_shape(pa);
                hit_b |= bit_of_shape(pb);
            }
        }
    }
    take_wheel_touches(a, touch_a);
    take_wheel_touches(b, touch_b);
}

void raise_timer(Bike& b, double at_least) { b.collision_timer = std::max(b.collision_timer, at_least); }

// Who hit whom: a head-on meeting unsettles both, a front end driven into another
// bike marks the striker and protects the victim.
void judge_hit(Bike& a, Bike& b, int hit_a, int hit_b) {
    const int front = part_front_wheel | part_fork_lower;
    const int front_a = hit_a & front;
    const double speed_a = ride_speed(a), speed_b = ride_speed(b);
    if (front_a & hit_b) {
        if (speed_a > kHeadOnSpeed) raise_timer(a, kHeadOnTimer);
        if (speed_b > kHeadOnSpeed) raise_timer(b, kHeadOnTimer);
        return;
    }
    auto strike = [](Bike& striker, double striker_speed, Bike& victim, double victim_speed) {
        if (victim.crash_counter > 0 || victim_speed < kVictimMinSpeed) return;
        if (striker_speed >= kStrikerSpeed) raise_timer(striker, kStrikerTimer);
        victim.collision_timer = std::min(victim.collision_timer, kVictimTimer);
    };
    if (front_a == 0 && (hit_b & front))
        strike(b, speed_b, a, speed_a);
    else if (front_a != 0)
        strike(a, speed_a, b, speed_b);
}

RideContext collide_context(PhysicsWorld* world, Step step) {
    RideContext ctx;
    ctx.world = world->world;
    ctx.group = world->contacts;
    ctx.step = step;
    return ctx;
}

}  // namespace

int physics_collide_bikes(PhysicsWorld* world, Bike* const* bikes, int count, Step step) {
    const RideContext ctx = collide_context(world, step);
    // Each bike's parts are placed once, the first time it has a neighbour near enough.
    // (Not value-initialised: zeroing every sphere table would cost more than the test.)
    std::unique_ptr<BikeParts[]> parts(new BikeParts[static_cast<size_t>(count)]);
    std::vector<char> placed(static_cast<size_t>(count), 0);
    auto parts_of = [&](int i) -> const BikeParts& {
        if (!placed[size_t(i)]) {
            place_parts(*bikes[i], parts[static_cast<size_t>(i)]);
            placed[size_t(i)] = 1;
        }
        return parts[static_cast<size_t>(i)];
    };
    int pairs = 0;
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            Bike& a = *bikes[i];
            Bike& b = *bikes[j];
            if (a.played && b.played) continue;
            if (!(frame_distance2(a, b) <= 4 * kBikeReach * kBikeReach)) continue;
            // A joint would wake a played bike's bodies; pushes reach only enabled ones.
            const CollideMode mode = a.last_bike_contact == step || b.last_bike_contact == step || a.played || b.played
                                         ? mode_force
                                         : mode_joint;
            int hit_a, hit_b;
            bike_against_bike(ctx, a, parts_of(i), b, parts_of(j), mode, hit_a, hit_b);
            if (!(hit_a | hit_b)) continue;
            ++pairs;
            judge_hit(a, b, hit_a, hit_b);
            for (Bike* k : {&a, &b}) {
                k->last_bike_contact = step;
                if (k->first_bike_contact < 0) k->first_bike_contact = step;
            }
        }
    }
    return pairs;
}

int physics_collide_object(PhysicsWorld* world, Bike* bike, const Shape& shape, const double pos[3],
                           const double rotation[12], Step step, const int* crash_penalty) {
    Bike& b = *bike;
    if (b.played) return 0;  // its recording holds what objects did to it
    const dReal* f = dBodyGetPosition(b.body[body_frame]);
    const double d[3] = {f[0] - pos[0], f[1] - pos[1], f[2] - pos[2]};
    const double reach = kBikeReach + shape.bound_radius;
    if (!(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= reach * reach)) return 0;
    WorldSphere spheres[kMaxSpheres];
    const int n = std::min(int(shape.spheres.size()), kMaxSpheres);
    for (int s = 0; s < n; ++s) {
        const ShapeSphere& ss = shape.spheres[size_t(s)];
        WorldSphere& w = spheres[s];
        for (int k = 0; k < 3; ++k)
            w.c[k] = pos[k] + rotation[k * 4 + 0] * ss.centre[0] + rotation[k * 4 + 1] * ss.centre[1] +
                     rotation[k * 4 + 2] * ss.centre[2];
        w.r = ss.radius;
        w.mu = ss.friction;
        w.k = ss.stiffness;
        w.b = ss.damping;
    }
    RideContext ctx = collide_context(world, step);
    ctx.crash_penalty = crash_penalty;
    int bits = 0;
    Touch touch[2];
    BikeParts parts;
    place_parts(b, parts);
    for (int part = 0; part < bike_shape_count; ++part) {
        const PartSet& set = parts.part[part];
        if (part_against(ctx, b, part, set.spheres, set.count, nullptr, spheres, n, mode_joint, touch))
            bits |= bit_of_shape(part);
    }
    take_wheel_touches(b, touch);
    if ((bits & part_rider) && b.crash_counter == 0 && b.collision_timer >= 0) {
        const dReal* v = dBodyGetLinearVel(b.body[body_rider]);
        if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > kObjectCrashSpeed * kObjectCrashSpeed) ride_start_crash(b, ctx);
    }
    return bits;
}

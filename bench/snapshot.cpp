// Cost of the bike snapshot: packing, unpacking and interpolating (millions per second),
// posing a bike from three snapshots (thousands per second), and what played bikes add
// to a world step next to one ridden bike (40 of them, as a replay of a full race).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "../tests/physics/ride_rig.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Builds the i-th test value set: with a = i * 0.001 the frame circles 100 ft round (300, 500) and
// turns about the vertical by a, so the 4096 values sweep about 4.1 radians; gear cycles 0 to 5
// and rpm climbs 6000 to 8990 in steps of 10.
SnapshotValues values_at(int i) {
    SnapshotValues v{};
    const double a = i * 0.001;
    v.frame_pos[0] = 300 + 100 * std::sin(a);
    v.frame_pos[1] = 20 + std::cos(a);
    v.frame_pos[2] = 500 + 100 * std::cos(a);
    v.frame_q[0] = std::cos(a / 2);
    v.frame_q[2] = std::sin(a / 2);
    v.rider_q[0] = 1;
    v.rider_offset[1] = 1.8;
    v.steer = 0.3 * std::sin(a * 7);
    v.swingarm = -0.1;
    v.fork = -0.3;
    // std::remainder keeps each wheel angle within -pi to pi, as a spinning wheel's angle would
    // wrap.
    v.wheel_angle[0] = std::remainder(a * 40, 2 * kPi);
    v.wheel_angle[1] = std::remainder(a * 41, 2 * kPi);
    v.gear = i % 6;
    v.throttle = 0.5;
    v.rpm = 6000 + 10 * (i % 300);
    v.recorded = true;
    return v;
}

}  // namespace

int main() {
    const SnapshotSpan span{1024, 0};
    const SnapshotTravel travel{0.5, 1};
    constexpr int kValues = 4096;
    std::vector<SnapshotValues> values(kValues);
    std::vector<StateSnapshot> shots(kValues);
    for (int i = 0; i < kValues; ++i) values[size_t(i)] = values_at(i);

    constexpr int kRounds = 500;
    unsigned sum = 0;  // read back, so no work is dropped
    auto t0 = Clock::now();
    for (int r = 0; r < kRounds; ++r)
        for (int i = 0; i < kValues; ++i) {
            shots[size_t(i)] = snapshot_pack(values[size_t(i)], span, travel);
            // Reading a different byte each round, r % kSnapshotBytes, keeps every byte of the
            // packed result in use.
            sum += shots[size_t(i)].bytes[r % kSnapshotBytes];
        }
    std::printf("snapshot_pack: %.2f M/s\n", kRounds * double(kValues) / seconds_since(t0) / 1e6);

    double total = 0;
    t0 = Clock::now();
    for (int r = 0; r < kRounds; ++r)
        for (int i = 0; i < kValues; ++i) total += snapshot_unpack(shots[size_t(i)], span, travel).frame_pos[r % 3];
    std::printf("snapshot_unpack: %.2f M/s\n", kRounds * double(kValues) / seconds_since(t0) / 1e6);

    t0 = Clock::now();
    for (int r = 0; r < kRounds; ++r)
        for (int i = 0; i + 1 < kValues; ++i)
            sum += snapshot_interpolate(shots[size_t(i)], shots[size_t(i) + 1], 0.25 + 0.001 * r).bytes[i % kSnapshotBytes];
    std::printf("snapshot_interpolate: %.2f M/s\n", kRounds * double(kValues - 1) / seconds_since(t0) / 1e6);

    // Posing: snapshots of a ridden bike, applied with their neighbours to a played one.
    Rig rig(TestGround::flat);
    Bike* ridden = rig.add("450sxf(2017)", BikeSetup{}, 512, 900);
    const SnapshotSpan ground{rig.ground.size, -64};
    std::vector<StateSnapshot> ride;
    BikeControls c;
    c.steer = 0.2f;
    // 512 steps of riding at one snapshot per step give the poses that the played bikes below are
    // applied from.
    for (int i = 0; i < 4 * 128; ++i) {
        c.throttle = hold_speed(ridden, 40);
        rig.run(c);
        ride.push_back(snapshot_make(ridden, ground));
    }
    Rig replay(TestGround::flat);
    Bike* played = replay.add("450sxf(2017)", BikeSetup{}, 100, 100);
    // The bike is marked played before any snapshot is applied to it.
    bike_set_played(played, true);
    constexpr int kApplyRounds = 100;
    t0 = Clock::now();
    for (int r = 0; r < kApplyRounds; ++r)
        for (size_t i = 1; i + 1 < ride.size(); ++i) snapshot_apply(played, ride[i], &ride[i - 1], &ride[i + 1], 2, ground);
    std::printf("snapshot_apply: %.1f k/s\n", kApplyRounds * double(ride.size() - 2) / seconds_since(t0) / 1e3);
    total += bike_frame_position(played)[0];

    // The world step of one ridden bike, alone and beside 40 played ones.
    constexpr int kPlayed = 40, kSteps = 128 * 4;
    double step_us[2] = {0, 0};
    // Pass 0 steps the ridden bike alone; pass 1 adds 40 played bikes, placed 10 ft apart and
    // posed once from snapshots 1 to 40.
    for (int with = 0; with < 2; ++with) {
        Rig world(TestGround::flat);
        Bike* rider = world.add("450sxf(2017)", BikeSetup{}, 512, 900);
        for (int k = 0; with && k < kPlayed; ++k) {
            Bike* b = world.add("450sxf(2017)", BikeSetup{}, 100 + 10 * k, 100);
            bike_set_played(b, true);
            const size_t i = size_t(k) + 1;
            snapshot_apply(b, ride[i], &ride[i - 1], &ride[i + 1], 2, ground);
        }
        for (int i = 0; i < kSteps; ++i) {
            c.throttle = hold_speed(rider, 40);
            const auto s0 = Clock::now();
            // Only the world step is timed; the throttle choice above stays outside the clock.
            world.run(c);
            step_us[with] += std::chrono::duration<double, std::micro>(Clock::now() - s0).count();
        }
        total += frame_z(rider);
    }
    // The gap between the two passes, over steps and over 40 bikes, is one played bike's share, so
    // noise can make it negative.
    std::printf("snapshot_played_bike_step: %.3f us/bike-step\n", (step_us[1] - step_us[0]) / kSteps / kPlayed);
    std::printf("snapshot_ridden_bike_step: %.2f us/bike-step\n", step_us[0] / kSteps);
    // Both sums feed the exit code, so none of the timed results goes unused; it is 1 only when
    // both are zero.
    return sum == 0 && total == 0 ? 1 : 0;
}

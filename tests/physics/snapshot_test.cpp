// The 39-byte bike snapshot: its byte layout and quantisation, interpolation between
// two snapshots, and bikes posed from snapshots of a ridden bike, played and taken over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "physics/ride_internal.h"
#include "ride_rig.h"

namespace {

constexpr int kSecond = 128;
const SnapshotSpan kSpan{1024, -64};
const SnapshotTravel kTravel{0.35, 1.0};

// Half a quantisation step of each field (a hair over, for the rounding of the test's
// own arithmetic).
constexpr double kHalf = 0.5 + 1e-6;
const double kPosStep = kSpan.size / 16777215;
constexpr double kQStep = 2.0 / 65535;
constexpr double kSteerStep = kPi / 2 / 255;
constexpr double kRiderStep = 32.0 / 65535;
constexpr double kWheelStep = 2 * kPi / 255;
constexpr double kRpmStep = 32768.0 / 65535;

// An on-bike state well inside every range.
SnapshotValues typical() {
    SnapshotValues v{};
    const double pos[3] = {412.25, 37.5, 903.125};
    const double q[4] = {0.7, -0.1, 0.7, -0.1};  // normalised below
    const double rq[4] = {-0.5, 0.5, -0.5, 0.5};
    const double n = std::sqrt(0.49 + 0.01 + 0.49 + 0.01);
    for (int k = 0; k < 3; ++k) v.frame_pos[k] = pos[k];
    for (int k = 0; k < 4; ++k) {
        v.frame_q[k] = q[k] / n;
        v.rider_q[k] = rq[k];
    }
    v.steer = -0.3;
    v.swingarm = -0.12;
    v.fork = -0.4;
    v.rider_offset[0] = 0.2;
    v.rider_offset[1] = 1.9;
    v.rider_offset[2] = -0.35;
    v.wheel_angle[0] = 2.5;
    v.wheel_angle[1] = -1.25;
    v.gear = 3;
    v.dabbing = true;
    v.throttle = 0.6;
    v.rpm = 8125;
    v.recorded = true;
    v.fingerprint_bit = 1;
    return v;
}

// Every decoded field against the wanted one, within `steps` quantisation steps.
void expect_values(const SnapshotValues& got, const SnapshotValues& want, double steps = kHalf) {
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(got.frame_pos[k], want.frame_pos[k], steps * kPosStep) << "frame position " << k;
        EXPECT_NEAR(got.rider_offset[k], want.rider_offset[k], steps * kRiderStep) << "rider offset " << k;
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(got.frame_q[k], want.frame_q[k], steps * kQStep) << "frame rotation " << k;
        EXPECT_NEAR(got.rider_q[k], want.rider_q[k], steps * kQStep) << "rider rotation " << k;
    }
    EXPECT_NEAR(got.steer, want.steer, steps * kSteerStep);
    // Bit 0 of the suspension bytes carries a flag, so they hold one step less.
    EXPECT_NEAR(got.swingarm, want.swingarm, (steps + 1) * kTravel.swingarm / 255);
    EXPECT_NEAR(got.fork, want.fork, (steps + 1) * kTravel.fork / 255);
    for (int w = 0; w < 2; ++w) {
        // -pi and pi are one angle.
        double d = std::remainder(got.wheel_angle[w] - want.wheel_angle[w], 2 * kPi);
        EXPECT_NEAR(d, 0, steps * kWheelStep) << "wheel " << w;
    }
    EXPECT_EQ(got.crashed, want.crashed);
    if (want.crashed) {
        EXPECT_EQ(got.crash_level, want.crash_level);
    } else {
        EXPECT_EQ(got.gear, want.gear);
        EXPECT_EQ(got.dabbing, want.dabbing);
        EXPECT_NEAR(got.throttle, want.throttle, 0.5 / 15 + 1e-9);
    }
    EXPECT_NEAR(got.rpm, want.rpm, steps * kRpmStep);
    EXPECT_EQ(got.recorded, want.recorded);
    EXPECT_EQ(got.fingerprint_bit, want.fingerprint_bit);
}

SnapshotValues unpack(const StateSnapshot& s) { return snapshot_unpack(s, kSpan, kTravel); }
StateSnapshot pack(const SnapshotValues& v) { return snapshot_pack(v, kSpan, kTravel); }

// ---- Packing -------------------------------------------------------------------------

TEST(SnapshotCodec, RoundTripsWithinAQuantisationStepAndClampsAtTheEdges) {
    struct Case {
        std::string name;
        SnapshotValues in, want;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, auto change_in, auto change_want) {
        Case c{name, typical(), typical()};
        change_in(c.in);
        change_want(c.want);
        cases.push_back(c);
    };
    auto same = [](SnapshotValues&) {};
    add("typical", same, same);
    auto edges = [](SnapshotValues& v) {
        v.frame_pos[0] = 0;
        v.frame_pos[1] = kSpan.min_height + kSpan.size;
        v.frame_pos[2] = kSpan.size;
        v.steer = kPi / 4;
        v.swingarm = -kTravel.swingarm;
        v.fork = 0;
        v.rider_offset[0] = -16;
        v.wheel_angle[0] = -kPi;
        v.wheel_angle[1] = kPi;
        v.gear = 6;
        v.throttle = 1;
        v.rpm = 32768;
    };
    add("range edges exactly", edges, edges);
    add("beyond every range",
        [](SnapshotValues& v) {
            v.frame_pos[0] = -3;
            v.frame_pos[1] = kSpan.min_height - 10;
            v.frame_pos[2] = kSpan.size + 50;
            v.steer = -2;
            v.swingarm = 0.5;
            v.fork = -7;
            v.rider_offset[1] = 40;
            v.rider_offset[2] = -17;
            v.frame_q[0] = 1.5;  // not a unit quaternion: each part clamps on its own
            v.gear = 9;
            v.throttle = 2;
            v.rpm = 50000;
        },
        [](SnapshotValues& v) {
            v.frame_pos[0] = 0;
            v.frame_pos[1] = kSpan.min_height;
            v.frame_pos[2] = kSpan.size;
            v.steer = -kPi / 4;
            v.swingarm = 0;
            v.fork = -kTravel.fork;
            v.rider_offset[1] = 16;
            v.rider_offset[2] = -16;
            v.frame_q[0] = 1;
            v.gear = 6;
            v.throttle = 1;
            v.rpm = 32768;
        });
    add("negative engine speed and throttle, no dab, flags clear",
        [](SnapshotValues& v) {
            v.rpm = -300;
            v.throttle = -0.5;
            v.dabbing = false;
            v.gear = 0;
            v.recorded = false;
            v.fingerprint_bit = 0;
        },
        [](SnapshotValues& v) {
            v.rpm = 0;
            v.throttle = 0;
            v.dabbing = false;
            v.gear = 0;
            v.recorded = false;
            v.fingerprint_bit = 0;
        });
    auto crashed = [](SnapshotValues& v) {
        v.crashed = true;
        v.crash_level = 9;
    };
    add("crashed", crashed, crashed);
    add("crashed beyond the top level",
        [](SnapshotValues& v) {
            v.crashed = true;
            v.crash_level = 40;
        },
        [](SnapshotValues& v) {
            v.crashed = true;
            v.crash_level = 15;
        });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_values(unpack(pack(c.in)), c.want);
    }
}

TEST(SnapshotCodec, FieldsSitAtTheirBytesLittleEndian) {
    SnapshotValues v = typical();
    v.frame_pos[0] = 0x123456 / 16777215.0 * kSpan.size;
    v.frame_pos[1] = kSpan.min_height;
    v.frame_pos[2] = kSpan.size;
    v.frame_q[0] = 1;
    v.frame_q[1] = -1;
    v.frame_q[2] = v.frame_q[3] = 0;
    v.steer = 0;
    v.rpm = 0xABCD / 65535.0 * 32768;
    v.gear = 5;
    v.dabbing = true;
    v.throttle = 1;
    const StateSnapshot s = pack(v);
    const uint8_t* b = s.bytes;
    EXPECT_EQ(b[0], 0x56);
    EXPECT_EQ(b[1], 0x34);
    EXPECT_EQ(b[2], 0x12);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(b[i], 0x00) << i;
    for (int i = 6; i < 9; ++i) EXPECT_EQ(b[i], 0xFF) << i;
    EXPECT_EQ(b[9], 0xFF);
    EXPECT_EQ(b[10], 0xFF);
    EXPECT_EQ(b[11], 0x00);
    EXPECT_EQ(b[12], 0x00);
    EXPECT_EQ(b[13], 0x00);  // 0 is 32767.5, rounded up
    EXPECT_EQ(b[14], 0x80);
    EXPECT_EQ(b[17], 128);  // straight ahead: 127.5, rounded up
    EXPECT_EQ(b[18] & 1, 1);
    EXPECT_EQ(b[19] & 1, 1);
    EXPECT_EQ(b[36], 0xFD);  // full throttle, dab, gear 5
    EXPECT_EQ(b[37], 0xCD);
    EXPECT_EQ(b[38], 0xAB);

    v.crashed = true;
    v.crash_level = 9;
    EXPECT_EQ(pack(v).bytes[36], 0x97);
}

// Bytes typed from the layout, not made by our packer: what each field reads as, where
// the layout leaves room for more than one reading.
TEST(SnapshotCodec, HandWrittenBytesReadAsTheLayoutMeansThem) {
    const uint8_t bytes[kSnapshotBytes] = {
        0xFF, 0x00, 0x80,                                // x: 0x8000FF
        0x00, 0x00, 0x00,                                // y: the bottom of the box
        0xFF, 0xFF, 0xFF,                                // z: the far edge
        0x00, 0x80, 0xFF, 0xFF, 0x00, 0x80, 0x00, 0x80,  // frame: w 0, x 1, y 0, z 0
        0x80,                                            // steering 128
        0x81, 0x81,                                      // suspension codes 128, both flags set
        0x00, 0x80, 0x00, 0x80, 0x00, 0x80,              // rider offset 0
        0xFF, 0xFF, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80,  // rider: w 1
        0x00, 0xFF,                                      // wheels: -pi, pi
        0x83,                                            // gear 3, throttle nibble 8
        0x00, 0x80,                                      // 32768 of 65535
    };
    StateSnapshot s;
    std::memcpy(s.bytes, bytes, kSnapshotBytes);
    const SnapshotValues v = unpack(s);
    EXPECT_DOUBLE_EQ(v.frame_pos[0], 0x8000FF / 16777215.0 * 1024);
    EXPECT_DOUBLE_EQ(v.frame_pos[1], -64);
    EXPECT_DOUBLE_EQ(v.frame_pos[2], 1024);
    // The components go w, x, y, z: this is half a turn about x.
    EXPECT_NEAR(v.frame_q[0], 0, 1e-4);
    EXPECT_DOUBLE_EQ(v.frame_q[1], 1);
    EXPECT_NEAR(v.rider_q[0], 1, 1e-9);
    // The flags share the suspension bytes but not their values: 128 either way.
    EXPECT_DOUBLE_EQ(v.swingarm, 128 / 255.0 * kTravel.swingarm - kTravel.swingarm);
    EXPECT_DOUBLE_EQ(v.fork, 128 / 255.0 * kTravel.fork - kTravel.fork);
    EXPECT_TRUE(v.recorded);
    EXPECT_EQ(v.fingerprint_bit, 1);
    StateSnapshot clear = s;
    clear.bytes[18] = clear.bytes[19] = 0x80;
    EXPECT_EQ(unpack(clear).swingarm, v.swingarm);
    EXPECT_EQ(unpack(clear).fork, v.fork);
    // Both ends of the wheel byte are the same turn.
    EXPECT_DOUBLE_EQ(v.wheel_angle[0], -kPi);
    EXPECT_DOUBLE_EQ(v.wheel_angle[1], kPi);
    StateSnapshot swapped = s;
    std::swap(swapped.bytes[34], swapped.bytes[35]);
    const StateSnapshot mid = snapshot_interpolate(s, swapped, 0.5);
    for (int w : {34, 35}) EXPECT_TRUE(mid.bytes[w] == 0 || mid.bytes[w] == 255) << int(mid.bytes[w]);
    EXPECT_FALSE(v.crashed);
    EXPECT_EQ(v.gear, 3);
    EXPECT_DOUBLE_EQ(v.throttle, 8 / 15.0);

    // The low three bits at 7 say crashed, whatever bit 3 holds.
    struct Drive {
        uint8_t byte;
        bool crashed;
        int level_or_gear;
    };
    for (const Drive& d : {Drive{0x97, true, 9}, Drive{0x9F, true, 9}, Drive{0x07, true, 0}, Drive{0xFE, false, 6}}) {
        s.bytes[36] = d.byte;
        const SnapshotValues got = unpack(s);
        EXPECT_EQ(got.crashed, d.crashed) << int(d.byte);
        EXPECT_EQ(d.crashed ? got.crash_level : got.gear, d.level_or_gear) << int(d.byte);
    }
}

TEST(SnapshotCodec, PacksToTheBytesTheLayoutGives) {
    SnapshotValues v = typical();
    // 512.015625 / 1024 * 16777215 + 0.5 = 8388863.99998...: 0x8000FF. Rounded in float
    // the product would land on 8388864 first and pack one more.
    v.frame_pos[0] = 512.015625;
    v.gear = 2;
    v.dabbing = false;
    EXPECT_EQ(pack(v).bytes[0], 0xFF);
    EXPECT_EQ(pack(v).bytes[1], 0x00);
    EXPECT_EQ(pack(v).bytes[2], 0x80);

    // The throttle nibble rounds to the nearest fifteenth, as every other field does.
    struct Throttle {
        double throttle;
        uint8_t byte;
    };
    for (const Throttle& t : {Throttle{0.5, 0x82}, Throttle{0.49, 0x72}, Throttle{0.97, 0xF2}, Throttle{0.03, 0x02}}) {
        v.throttle = t.throttle;
        EXPECT_EQ(pack(v).bytes[36], t.byte) << t.throttle;
    }
    // Crashed: the low nibble is 7 (bit 3 clear, even while dabbing), the level above.
    v.dabbing = true;
    v.crashed = true;
    v.crash_level = 9;
    EXPECT_EQ(pack(v).bytes[36], 0x97);

    // -pi and pi pack at the two ends; angles past them wrap round rather than stop.
    struct Wheel {
        double angle;
        uint8_t byte;
    };
    for (const Wheel& w : {Wheel{-kPi, 0}, Wheel{kPi, 255}, Wheel{kPi + 0.1, 4}, Wheel{-kPi - 0.1, 251}}) {
        v.wheel_angle[0] = w.angle;
        EXPECT_EQ(pack(v).bytes[34], w.byte) << w.angle;
    }
}

// ---- Interpolation -------------------------------------------------------------------

// A rotation about y by `angle`, with its quaternion's sign chosen.
void yaw(double angle, double sign, double q[4]) {
    q[0] = sign * std::cos(angle / 2);
    q[1] = q[3] = 0;
    q[2] = sign * std::sin(angle / 2);
}

// The angle of the rotation between two unit quaternions (from their chord, which
// unlike the dot product keeps its precision for small turns).
double turn_between(const double a[4], const double b[4]) {
    const double sign = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] < 0 ? -1 : 1;
    double chord = 0;
    for (int k = 0; k < 4; ++k) chord += (b[k] - sign * a[k]) * (b[k] - sign * a[k]);
    return 4 * std::asin(std::min(1.0, std::sqrt(chord) / 2));
}

TEST(SnapshotInterpolation, MovesLinearlyExtrapolatesPositionsOnlyAndClearsTheRecordedBit) {
    SnapshotValues a = typical(), b = typical();
    for (int k = 0; k < 3; ++k) b.frame_pos[k] = a.frame_pos[k] + 10 * (k + 1);
    b.rider_offset[1] = 1.5;
    yaw(0.2, 1, a.frame_q);
    yaw(0.6, 1, b.frame_q);
    b.steer = 0.1;
    b.fork = -0.2;
    b.rpm = 9125;
    b.gear = 4;
    const StateSnapshot pa = pack(a), pb = pack(b);

    // f = 0 reproduces a but for the recorded bit.
    const StateSnapshot at0 = snapshot_interpolate(pa, pb, 0);
    for (int i = 0; i < kSnapshotBytes; ++i)
        EXPECT_EQ(at0.bytes[i], i == 18 ? (pa.bytes[i] & ~1) : pa.bytes[i]) << "byte " << i;

    struct Case {
        double f;
        double pos_f;   // where positions should be
        double turn_f;  // where rotations should be
    };
    for (const Case& c : {Case{0.5, 0.5, 0.5}, Case{1.5, 1.5, 1.0}}) {
        SCOPED_TRACE(c.f);
        const SnapshotValues got = unpack(snapshot_interpolate(pa, pb, c.f));
        SnapshotValues want = a;
        for (int k = 0; k < 3; ++k) {
            want.frame_pos[k] = a.frame_pos[k] + c.pos_f * (b.frame_pos[k] - a.frame_pos[k]);
            want.rider_offset[k] = a.rider_offset[k] + c.pos_f * (b.rider_offset[k] - a.rider_offset[k]);
        }
        yaw(0.2 + c.turn_f * 0.4, 1, want.frame_q);
        want.steer = a.steer + c.f * (b.steer - a.steer);
        want.fork = a.fork + c.f * (b.fork - a.fork);
        want.rpm = a.rpm + c.f * (b.rpm - a.rpm);
        want.recorded = false;
        want.fingerprint_bit = got.fingerprint_bit;  // carries no meaning between states
        // The drive state is a's (gear 3, not b's 4); the rest within a step of both ends'
        // quantisation (the component-wise blend is normalised: within a few steps of a
        // true slerp for this small turn).
        expect_values(got, want, 2.5);
    }
    // Far past b the positions stop at the edge of their range.
    SnapshotValues far = unpack(snapshot_interpolate(pa, pb, 200));
    EXPECT_EQ(far.frame_pos[2], kSpan.size);
}

TEST(SnapshotInterpolation, TakesTheShortWayForOppositeQuaternionsAndWrappedWheels) {
    SnapshotValues a = typical(), b = typical();
    yaw(0.1, 1, a.frame_q);
    yaw(0.3, -1, b.frame_q);  // the same turn as +q: 0.2 rad from a
    yaw(-0.2, -1, a.rider_q);
    yaw(0.2, 1, b.rider_q);
    a.wheel_angle[0] = 3.0;
    b.wheel_angle[0] = -3.0;  // 0.28 rad on across pi
    a.wheel_angle[1] = -3.1;
    b.wheel_angle[1] = 3.1;  // 0.08 rad back across -pi
    const StateSnapshot pa = pack(a), pb = pack(b);
    const SnapshotValues mid = unpack(snapshot_interpolate(pa, pb, 0.5));
    double want[4];
    yaw(0.2, 1, want);
    EXPECT_NEAR(turn_between(mid.frame_q, want), 0, 1e-3);
    yaw(0, 1, want);
    EXPECT_NEAR(turn_between(mid.rider_q, want), 0, 1e-3);
    // Half way across the wrap is pi itself.
    for (int w = 0; w < 2; ++w) EXPECT_NEAR(std::fabs(mid.wheel_angle[w]), kPi, 1.5 * kWheelStep) << w;
    const SnapshotValues quarter = unpack(snapshot_interpolate(pa, pb, 0.25));
    EXPECT_NEAR(quarter.wheel_angle[0], 3.0 + 0.25 * (2 * kPi - 6.0), 1.5 * kWheelStep);
}

// ---- Bikes posed from snapshots --------------------------------------------------------

const char* const kModel = "450sxf(2017)";

SnapshotSpan span_of(const Terrain& t) { return {t.size, -64}; }

void expect_same_pose(const Bike* got, const BikeState& want, double tol_pos, double tol_rot) {
    const char* names[bike_body_count] = {"frame", "front wheel", "rear wheel", "upper fork",
                                          "lower fork", "swingarm", "rider"};
    for (int i = 0; i < bike_body_count; ++i) {
        const dReal* p = dBodyGetPosition(got->body[i]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], want.body[i].pos[k], tol_pos) << names[i] << " position " << k;
        const dReal* R = dBodyGetRotation(got->body[i]);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(R[r * 4 + c], want.body[i].R[r * 4 + c], tol_rot) << names[i] << " rotation";
    }
}

// The joint readings of the posed bike are the recorded ones.
void expect_same_joints(const Bike* got, const StateSnapshot& want, const SnapshotSpan& span) {
    const SnapshotTravel travel{got->model.swingarm_travel, got->model.fork_travel};
    const SnapshotValues g = snapshot_unpack(snapshot_make(got, span), span, travel);
    const SnapshotValues w = snapshot_unpack(want, span, travel);
    EXPECT_NEAR(g.steer, w.steer, 1.01 * kSteerStep);
    EXPECT_NEAR(g.swingarm, w.swingarm, 2.01 * travel.swingarm / 255);
    EXPECT_NEAR(g.fork, w.fork, 2.01 * travel.fork / 255);
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(std::remainder(g.wheel_angle[k] - w.wheel_angle[k], 2 * kPi), 0, 1.01 * kWheelStep);
    EXPECT_EQ(g.crashed, w.crashed);
    EXPECT_EQ(g.gear, w.gear);
    EXPECT_NEAR(g.rpm, w.rpm, 1.01 * kRpmStep);
}

// How far apart the rider joint's anchors on the rider and on the frame stand: the
// give of its soft axis, and more when the joint was attached in the wrong place.
double rider_joint_gap(const Bike* b) {
    dVector3 on_rider, on_frame;
    dJointGetHinge2Anchor(b->joint[joint_rider], on_rider);
    dJointGetHinge2Anchor2(b->joint[joint_rider], on_frame);
    return std::sqrt((on_rider[0] - on_frame[0]) * (on_rider[0] - on_frame[0]) +
                     (on_rider[1] - on_frame[1]) * (on_rider[1] - on_frame[1]) +
                     (on_rider[2] - on_frame[2]) * (on_rider[2] - on_frame[2]));
}

TEST(SnapshotPose, PosesAllSevenBodiesAsTheRiddenBikeStood) {
    Rig rig(TestGround::flat);
    Bike* ridden = rig.add(kModel, BikeSetup{}, 512, 700);
    Rig other(TestGround::flat);
    Bike* posed = other.add(kModel, BikeSetup{}, 100, 100);
    const SnapshotSpan span = span_of(rig.ground);
    const BikeModel& m = ridden->model;

    // Slowly, where the bars may turn far.
    BikeControls c;
    auto ride = [&](int steps) {
        for (int i = 0; i < steps; ++i) {
            c.throttle = hold_speed(ridden, 8);
            rig.run(c);
        }
    };
    ride(2 * kSecond);
    struct Shot {
        const char* name;
        StateSnapshot s;
        BikeState state;  // where the bodies stood
        double gap;
    };
    std::vector<Shot> shots;
    auto shoot = [&](const char* name) {
        shots.push_back({name, snapshot_make(ridden, span), {}, rider_joint_gap(ridden)});
        bike_get_state(ridden, shots.back().state);
    };
    // Steered at speed.
    c.steer = 1;
    ride(kSecond / 2);
    ASSERT_GT(std::fabs(dJointGetHingeAngle(ridden->joint[joint_steering])), 0.1);
    shoot("steered");
    // Pressed into its suspension, as by a landing.
    c.steer = 0;
    for (int i = 0; i < 12; ++i) {
        rig.run(c);
        dBodyAddForce(ridden->body[body_frame], 0, -4000, 0);
    }
    rig.run(c);
    ASSERT_LT(dJointGetSliderPosition(ridden->joint[joint_fork_slider]), -0.3 * m.fork_travel);
    ASSERT_LT(dJointGetHingeAngle(ridden->joint[joint_swingarm_pivot]), -0.3 * m.swingarm_travel);
    shoot("compressed");
    // Thrown off, the rider tumbling away from the bike.
    RideContext ctx;
    ride_start_crash(*ridden, ctx);
    for (int i = 0; i < kSecond / 2; ++i) rig.run(c);
    ASSERT_GT(ridden->crash_counter, 0);
    shoot("crashed");
    // Back on the bike once more: the posed bike's rider joint must hold again.
    shots.push_back(shots[0]);

    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        snapshot_apply(posed, shot.s, nullptr, nullptr, 0, span);
        // Within the snapshot's quantisation (a steering step is 0.006 rad, a few
        // hundredths of a foot at the front axle) and the joints' own give.
        expect_same_pose(posed, shot.state, 0.02, 0.03);
        expect_same_joints(posed, shot.s, span);
        EXPECT_EQ(posed->rider_attached, shot.state.running.rider_attached);
        if (posed->rider_attached) {
            EXPECT_NEAR(rider_joint_gap(posed), shot.gap, 0.01);
        }
        EXPECT_EQ(posed->crash_counter > 0, shot.state.running.crash_counter > 0);
        for (int b = 0; b < bike_body_count; ++b) {
            const dReal* v = dBodyGetLinearVel(posed->body[b]);
            EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0) << "no neighbours: standing still";
        }
    }
}

// Ridden on the flat at a steady `fps`, facing -z, three snapshots taken a step apart.
struct ThreeShots {
    StateSnapshot prev, s, next;
    double speed = 0;      // at s
    double velocity[3];    // of the frame at s
    Step step = 0;         // the step s was taken after
};

ThreeShots ride_and_shoot(Rig& rig, Bike* bike, double fps, const SnapshotSpan& span) {
    BikeControls c;
    for (int i = 0; i < 3 * kSecond; ++i) {
        c.throttle = hold_speed(bike, fps);
        rig.run(c);
    }
    ThreeShots t;
    t.prev = snapshot_make(bike, span);
    rig.run(c);
    t.s = snapshot_make(bike, span);
    t.speed = ride_speed(*bike);
    for (int k = 0; k < 3; ++k) t.velocity[k] = dBodyGetLinearVel(bike->body[body_frame])[k];
    t.step = rig.step - 1;
    rig.run(c);
    t.next = snapshot_make(bike, span);
    return t;
}

TEST(SnapshotPlayed, APlayedBikeStaysWherePosedWhateverTheWorldDoes) {
    Rig rig(TestGround::flat);
    Bike* ridden = rig.add(kModel, BikeSetup{}, 512, 900);
    Bike* played = rig.add(kModel, BikeSetup{}, 300, 300);
    const SnapshotSpan span = span_of(rig.ground);
    const ThreeShots shots = ride_and_shoot(rig, ridden, 30, span);
    bike_set_played(played, true);
    EXPECT_TRUE(bike_played(played));
    // Posed where the ridden bike was a step ago, moving as it moved: the two overlap.
    snapshot_apply(played, shots.s, &shots.prev, &shots.next, 2, span);
    EXPECT_NEAR(bike_frame_speed(played), shots.speed, 0.02 * shots.speed);
    const int gear = bike_gear(played);
    const double rpm = bike_engine_rpm(played);
    BikeState posed;
    bike_get_state(played, posed);

    BikeControls c;
    c.throttle = 1;
    c.shift = 1;
    int touched = 0;
    for (int i = 0; i < kSecond; ++i) {
        Bike* both[2] = {ridden, played};
        physics_build_contacts(rig.world, both, 2, rig.ground, rig.step);
        touched += physics_collide_bikes(rig.world, both, 2, rig.step);
        physics_world_advance(rig.world);
        for (Bike* b : both) physics_drive_bike(rig.world, b, &c, rig.ground, rig.step, 0);
        ++rig.step;
    }
    EXPECT_GT(touched, 0);
    for (int i = 0; i < bike_body_count; ++i) {
        EXPECT_FALSE(dBodyIsEnabled(played->body[i]));
        EXPECT_EQ(std::memcmp(dBodyGetPosition(played->body[i]), posed.body[i].pos, sizeof posed.body[i].pos), 0)
            << "body " << i;
        EXPECT_EQ(std::memcmp(dBodyGetQuaternion(played->body[i]), posed.body[i].q, sizeof posed.body[i].q), 0)
            << "body " << i;
    }
    // Its drive comes from its states, not from the controls.
    EXPECT_EQ(bike_gear(played), gear);
    EXPECT_EQ(bike_engine_rpm(played), rpm);
    EXPECT_GT(std::fabs(frame_z(ridden) - posed.body[body_frame].pos[2]), 10);

    // A saved played bike comes back played.
    Rig other(TestGround::flat);
    Bike* copy = other.add(kModel, BikeSetup{}, 100, 100);
    BikeState saved;
    bike_get_state(played, saved);
    bike_set_state(copy, saved);
    EXPECT_TRUE(bike_played(copy));
    BikeState back;
    bike_get_state(copy, back);
    EXPECT_EQ(bike_state_hash(back), bike_state_hash(saved));
    saved.running.played = false;
    EXPECT_NE(bike_state_hash(back), bike_state_hash(saved));
}

TEST(SnapshotTakeOver, ABikePosedFromThreeStatesRidesOnLikeTheRecordedOne) {
    Rig recorded(TestGround::flat);
    Bike* a = recorded.add(kModel, BikeSetup{}, 512, 900);
    const SnapshotSpan span = span_of(recorded.ground);
    const ThreeShots shots = ride_and_shoot(recorded, a, 40, span);

    Rig rig(TestGround::flat);
    Bike* b = rig.add(kModel, BikeSetup{}, 100, 100);
    bike_set_played(b, true);
    snapshot_apply(b, shots.s, &shots.prev, &shots.next, 2, span);
    bike_set_played(b, false);
    EXPECT_FALSE(bike_played(b));
    for (int i = 0; i < bike_body_count; ++i) EXPECT_TRUE(dBodyIsEnabled(b->body[i]));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(dBodyGetLinearVel(b->body[body_frame])[k], shots.velocity[k], 0.5);

    // Both ride on from the step of s with the same controls: the recorded one is a step
    // ahead, so compare each with its own start.
    BikeControls c;
    c.throttle = 0.3f;
    physics_drive_bike(rig.world, b, &c, rig.ground, shots.step, 0);
    rig.step = shots.step + 1;
    const double a0[3] = {frame_x(a), frame_y(a), frame_z(a)};
    const double b0[3] = {frame_x(b), frame_y(b), frame_z(b)};
    double worst_speed = 0;
    for (int i = 0; i < kSecond; ++i) {
        recorded.run(c);
        rig.run(c);
        worst_speed = std::max(worst_speed, std::fabs(ride_speed(*b) - ride_speed(*a)));
    }
    const double da[3] = {frame_x(a) - a0[0], frame_y(a) - a0[1], frame_z(a) - a0[2]};
    const double db[3] = {frame_x(b) - b0[0], frame_y(b) - b0[1], frame_z(b) - b0[2]};
    std::printf("[ take over ] speed %.2f vs %.2f ft/s, worst difference %.3f; moved %.2f %.2f %.2f vs %.2f %.2f %.2f\n",
                ride_speed(*b), ride_speed(*a), worst_speed, db[0], db[1], db[2], da[0], da[1], da[2]);
    EXPECT_EQ(b->crash_counter, 0);
    EXPECT_LT(std::fabs(ride_lean_angle(*b)), 0.1);
    // The wheels spin as they rolled and the driveline starts slack: no tyre scrubs the
    // speed away or pushes it up after the take-over.
    EXPECT_LT(worst_speed, 0.5);
    const double la = std::sqrt(da[0] * da[0] + da[1] * da[1] + da[2] * da[2]);
    const double lb = std::sqrt(db[0] * db[0] + db[1] * db[1] + db[2] * db[2]);
    EXPECT_GT((da[0] * db[0] + da[1] * db[1] + da[2] * db[2]) / (la * lb), 0.999);
    EXPECT_NEAR(lb, la, 0.01 * la);
}

}  // namespace

// The 39-byte snapshot: packing, unpacking and interpolating on the packed values.
#include "physics/snapshot.h"

#include <algorithm>
#include <cmath>

#include "base/base.h"

namespace {

constexpr double kMax24 = 16777215;
constexpr double kMax16 = 65535;
constexpr double kMax8 = 255;
constexpr double kRiderReach = 16;  // rider offsets are packed over -16 .. 16 ft
constexpr double kSteerLock = kPi / 4;
constexpr double kMaxRpm = 32768;
constexpr int kTopGear = 6;
constexpr int kCrashedLow = 7;  // the low bits of a crashed rider's drive byte; no gear packs to 7
constexpr int kTopLevel = 15;

enum : int {
    at_frame_pos = 0,
    at_frame_q = 9,
    at_steer = 17,
    at_swingarm = 18,
    at_fork = 19,
    at_rider_pos = 20,
    at_rider_q = 26,
    at_wheel = 34,
    at_drive = 36,
    at_rpm = 37,
};

// A fraction of a field's range as its integer code: clamped to [0, 1] (a NaN packs as
// 0), then rounded.
uint32_t code_of(double fraction, double max) {
    if (!(fraction >= 0)) fraction = 0;
    if (fraction > 1) fraction = 1;
    return static_cast<uint32_t>(std::floor(fraction * max + 0.5));
}

// The code between codes a and b at f, clamped to the field's range.
uint32_t code_between(uint32_t a, uint32_t b, double f, double max) {
    const double v = a + f * (static_cast<double>(b) - a);
    return code_of(v / max, max);
}

void put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put24(uint8_t* p, uint32_t v) {
    put16(p, v);
    p[2] = static_cast<uint8_t>(v >> 16);
}

uint32_t get16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
uint32_t get24(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(p[2]) << 16; }

double span_size(const SnapshotSpan& span) { return span.size > 0 ? span.size : 1; }

void put_quaternion(uint8_t* p, const double q[4]) {
    for (int k = 0; k < 4; ++k) put16(p + 2 * k, code_of((q[k] + 1) / 2, kMax16));
}

void get_quaternion(const uint8_t* p, double q[4]) {
    for (int k = 0; k < 4; ++k) q[k] = get16(p + 2 * k) / kMax16 * 2 - 1;
}

constexpr uint8_t kFlagBit = 1;

// A suspension value over [-travel, 0] as a byte whose bit 0 then carries a flag.
uint8_t suspension_byte(double v, double travel, bool bit) {
    const double t = travel > 0 ? travel : 1;
    return static_cast<uint8_t>((code_of((v + t) / t, kMax8) & ~uint32_t{kFlagBit}) | (bit ? kFlagBit : 0u));
}

// The flag is no part of the value: read with it, a recorded state and one between
// states would pose the suspension a step apart, and the fork would jitter with the
// fingerprint bits a sender carries there.
uint8_t suspension_code(uint8_t b) { return static_cast<uint8_t>(b & ~kFlagBit); }

double suspension_value(uint8_t b, double travel) {
    const double t = travel > 0 ? travel : 1;
    return suspension_code(b) / kMax8 * t - t;
}

// An axle angle is a turn: one past pi is one past -pi, not pi held at the edge. Both
// ends stay as they are (-pi packs as 0, pi as 255), and they read as the same turn.
double wheel_turn(double angle) { return (std::remainder(angle, 2 * kPi) + kPi) / (2 * kPi); }

uint8_t drive_byte(const SnapshotValues& v) {
    if (v.crashed) {
        const int level = std::clamp(v.crash_level, 0, kTopLevel);
        return static_cast<uint8_t>(kCrashedLow | level << 4);
    }
    const int gear = std::clamp(v.gear, 0, kTopGear);
    const int throttle = static_cast<int>(code_of(v.throttle, kTopLevel));
    return static_cast<uint8_t>(gear | (v.dabbing ? 8 : 0) | throttle << 4);
}

}  // namespace

StateSnapshot snapshot_pack(const SnapshotValues& v, const SnapshotSpan& span, const SnapshotTravel& travel) {
    StateSnapshot s;
    uint8_t* b = s.bytes;
    const double size = span_size(span);
    put24(b + at_frame_pos, code_of(v.frame_pos[0] / size, kMax24));
    put24(b + at_frame_pos + 3, code_of((v.frame_pos[1] - span.min_height) / size, kMax24));
    put24(b + at_frame_pos + 6, code_of(v.frame_pos[2] / size, kMax24));
    put_quaternion(b + at_frame_q, v.frame_q);
    b[at_steer] = static_cast<uint8_t>(code_of((v.steer + kSteerLock) / (2 * kSteerLock), kMax8));
    b[at_swingarm] = suspension_byte(v.swingarm, travel.swingarm, v.recorded);
    b[at_fork] = suspension_byte(v.fork, travel.fork, (v.fingerprint_bit & 1) != 0);
    for (int k = 0; k < 3; ++k)
        put16(b + at_rider_pos + 2 * k, code_of((v.rider_offset[k] + kRiderReach) / (2 * kRiderReach), kMax16));
    put_quaternion(b + at_rider_q, v.rider_q);
    for (int w = 0; w < 2; ++w)
        b[at_wheel + w] = static_cast<uint8_t>(code_of(wheel_turn(v.wheel_angle[w]), kMax8));
    b[at_drive] = drive_byte(v);
    put16(b + at_rpm, code_of(v.rpm / kMaxRpm, kMax16));
    return s;
}

SnapshotValues snapshot_unpack(const StateSnapshot& s, const SnapshotSpan& span, const SnapshotTravel& travel) {
    SnapshotValues v{};
    const uint8_t* b = s.bytes;
    const double size = span_size(span);
    v.frame_pos[0] = get24(b + at_frame_pos) / kMax24 * size;
    v.frame_pos[1] = get24(b + at_frame_pos + 3) / kMax24 * size + span.min_height;
    v.frame_pos[2] = get24(b + at_frame_pos + 6) / kMax24 * size;
    get_quaternion(b + at_frame_q, v.frame_q);
    v.steer = b[at_steer] / kMax8 * 2 * kSteerLock - kSteerLock;
    v.swingarm = suspension_value(b[at_swingarm], travel.swingarm);
    v.fork = suspension_value(b[at_fork], travel.fork);
    for (int k = 0; k < 3; ++k) v.rider_offset[k] = get16(b + at_rider_pos + 2 * k) / kMax16 * 2 * kRiderReach - kRiderReach;
    get_quaternion(b + at_rider_q, v.rider_q);
    for (int w = 0; w < 2; ++w) v.wheel_angle[w] = b[at_wheel + w] / kMax8 * 2 * kPi - kPi;
    const int drive = b[at_drive];
    v.crashed = (drive & 7) == kCrashedLow;
    if (v.crashed) {
        v.crash_level = drive >> 4;
    } else {
        v.gear = drive & 7;
        v.dabbing = (drive & 8) != 0;
        v.throttle = (drive >> 4) / static_cast<double>(kTopLevel);
    }
    v.rpm = get16(b + at_rpm) / kMax16 * kMaxRpm;
    v.recorded = (b[at_swingarm] & 1) != 0;
    v.fingerprint_bit = b[at_fork] & 1;
    return v;
}

StateSnapshot snapshot_interpolate(const StateSnapshot& a, const StateSnapshot& b, double f) {
    StateSnapshot s;
    const uint8_t* pa = a.bytes;
    const uint8_t* pb = b.bytes;
    uint8_t* out = s.bytes;
    for (int k = 0; k < 3; ++k) {
        const int at = at_frame_pos + 3 * k;
        put24(out + at, code_between(get24(pa + at), get24(pb + at), f, kMax24));
        const int rider = at_rider_pos + 2 * k;
        put16(out + rider, code_between(get16(pa + rider), get16(pb + rider), f, kMax16));
    }
    // Rotations stop at b: turning on past it would be a guess, moving on is not.
    const double t = std::min(f, 1.0);
    for (int at : {at_frame_q, at_rider_q}) {
        double qa[4], qb[4], q[4];
        get_quaternion(pa + at, qa);
        get_quaternion(pb + at, qb);
        // q and -q are the same rotation; blending towards the far sign would swing
        // the body the long way round.
        const double dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
        const double sign = dot < 0 ? -1 : 1;
        double norm = 0;
        for (int k = 0; k < 4; ++k) {
            q[k] = qa[k] + t * (sign * qb[k] - qa[k]);
            norm += q[k] * q[k];
        }
        norm = std::sqrt(norm);
        if (norm > 1e-9) {
            for (double& c : q) c /= norm;
            put_quaternion(out + at, q);
        } else {
            std::copy(pa + at, pa + at + 8, out + at);
        }
    }
    // Bit 0 of the suspension bytes blends along with the value; reading drops it.
    for (int at : {at_steer, at_swingarm, at_fork}) out[at] = static_cast<uint8_t>(code_between(pa[at], pb[at], f, kMax8));
    for (int w = 0; w < 2; ++w) {
        const int at = at_wheel + w;
        const double ta = pa[at] / kMax8, tb = pb[at] / kMax8;
        double d = tb - ta;
        if (d > 0.5) d -= 1;
        if (d < -0.5) d += 1;
        double turn = ta + f * d;
        turn -= std::floor(turn);
        out[at] = static_cast<uint8_t>(code_of(turn, kMax8));
    }
    out[at_drive] = pa[at_drive];
    put16(out + at_rpm, code_between(get16(pa + at_rpm), get16(pb + at_rpm), f, kMax16));
    out[at_swingarm] = suspension_code(out[at_swingarm]);
    return s;
}

// A bike's pose packed into the 39 bytes that demos and the network carry, stamped
// elsewhere with its race step: the pure codec (pack, unpack, interpolate). Reading a
// bike into a snapshot and posing a bike from snapshots are in physics.h.
#pragma once
#include <cstdint>

constexpr int kSnapshotBytes = 39;

struct StateSnapshot {
    uint8_t bytes[kSnapshotBytes] = {};
};

// The box positions are packed into: x and z over [0, size], y over
// [min_height, min_height + size] (the terrain's size and lowest height).
struct SnapshotSpan {
    double size = 1024;
    double min_height = 0;
};

// A snapshot's values, decoded (angles in radians, positions in feet).
struct SnapshotValues {
    double frame_pos[3];
    double frame_q[4];  // w, x, y, z
    double steer;
    double swingarm;  // -swingarm_travel .. 0
    double fork;      // -fork_travel .. 0
    double rider_offset[3];  // rider body position - frame position
    double rider_q[4];
    double wheel_angle[2];  // front, rear: -pi .. pi
    int gear;               // 0..6; meaningful while on the bike
    bool dabbing;
    double throttle;        // 0..1 on the bike
    bool crashed;
    int crash_level;        // 0..15 while crashed
    double rpm;
    bool recorded;          // bit 0 of the rear suspension byte
    int fingerprint_bit;    // bit 0 of the front suspension byte
};

// Travels of the suspension as the model gives them, for the suspension bytes.
struct SnapshotTravel {
    double swingarm = 1;
    double fork = 1;
};

// Packing clamps every value into its field's range (axle angles wrap instead: they are
// turns) and rounds each code to the nearest, in double. Unpacking gives a gear, dab
// and throttle only on the bike, a crash level only when crashed, and the suspension
// without the flag bits that share its bytes.
StateSnapshot snapshot_pack(const SnapshotValues& v, const SnapshotSpan& span, const SnapshotTravel& travel);
SnapshotValues snapshot_unpack(const StateSnapshot& s, const SnapshotSpan& span, const SnapshotTravel& travel);
// The snapshot between a (f = 0) and b (f = 1), computed on the packed fields so it
// needs no span: positions (frame and rider offset) extrapolate past f = 1 up to the
// edge of their range, rotations stop at b, wheels turn the shorter way, the drive
// state is a's; the recorded bit of the result is clear.
StateSnapshot snapshot_interpolate(const StateSnapshot& a, const StateSnapshot& b, double f);

// Ruts: sampling wheel contacts into strokes, the stroke packet, the erosion queue and
// the dig-and-deposit kernels.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "track/erode.h"

namespace {

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN -> 0

// ---- Packet encodings ----------------------------------------------------------------
// Decoding is float arithmetic only. With GCC's C++ excess-precision rules a float
// computed from doubles may keep its double value in one build and be rounded in
// another, so two builds would decode the same packet to different ruts; float
// operations on float operands have no such freedom. The encoders may use double:
// only their bytes matter, and they step along the decoder's own values.

double clampd(double v, double lo, double hi) { return v > lo ? (v < hi ? v : hi) : lo; }

// Maps -1024..1024 onto 0..65535 with rounding, a step of 2048 / 65535. For example, 0 encodes to
// 32768, which decodes to about 0.0156. Values outside the range are clamped first.
unsigned q16_encode(float v) {
    const double c = clampd(v, -1024, 1024);
    return static_cast<unsigned>(std::floor((c + 1024) / 2048 * 65535 + 0.5));
}
float q16_decode(unsigned s) { return static_cast<float>(s) / 65535.0f * 2048.0f - 1024.0f; }

// Stores a position within 0..size in 24 bits, a step of size / 16777215. A size that is zero,
// negative or NaN encodes everything as 0.
unsigned q24_encode(float v, float size) {
    if (!(size > 0.0f)) return 0;
    return static_cast<unsigned>(std::floor(clampd(v, 0, size) / size * 16777215 + 0.5));
}
float q24_decode(unsigned q, float size) { return static_cast<float>(q) / 16777215.0f * size; }

// One byte with 255 steps from lo to hi. For example, with lo -1 and hi 1, d 0 gives floor(0.5 *
// 255 + 0.5) = 128, which decodes to -1 + 128 / 255 * 2, about 0.004. An empty or NaN range gives
// 0.
unsigned diff_encode(float d, float lo, float hi) {
    const double range = static_cast<double>(hi) - lo;
    if (!(range > 0)) return 0;
    return static_cast<unsigned>(std::floor((clampd(d, lo, hi) - lo) / range * 255 + 0.5));
}
float diff_decode(unsigned b, float lo, float hi) { return lo + static_cast<float>(b) / 255.0f * (hi - lo); }

// Upper six bits of a direction byte: round(u * 64) with u = (c + 1) / 2, kept to
// 0..63 so that decoding (2 * code / 64 - 1) returns the component within 1/32.
unsigned direction_encode(float c) {
    const double cd = c;
    const double u = clampd((cd + 1) / 2, 0, 1);
    double code = std::round(u * 64);
    // The two low bits stay free, so put_point_bytes can pack half of the sample count beside the
    // direction.
    return (code < 63 ? static_cast<unsigned>(code) : 63u) << 2;
}
float direction_decode(uint8_t byte) {
    const float code = static_cast<float>(byte >> 2) / 64.0f;
    // Code 0 gives -1 and code 32 gives 0. The largest stored code, 63, gives 63 / 64 * 2 - 1,
    // about 0.97.
    return 2.0f * (code < 1.0f ? code : 1.0f) - 1.0f;
}

// A point may average 16 samples but the packet has four count bits: 16 travels as 0.
void put_point_bytes(uint8_t* out, const ErodePoint& p) {
    // The count is split into two bits per byte: the low pair goes to the dx byte and the high
    // pair to the dz byte.
    unsigned count = static_cast<unsigned>(p.count) & 15u;
    out[0] = static_cast<uint8_t>(direction_encode(p.dx) | (count & 3u));
    out[1] = static_cast<uint8_t>(direction_encode(p.dz) | ((count >> 2) & 3u));
}
void get_point_bytes(const uint8_t* in, ErodePoint& p) {
    p.dx = direction_decode(in[0]);
    p.dz = direction_decode(in[1]);
    int count = (in[0] & 3) | ((in[1] & 3) << 2);
    // Any stored 0 reads back as 16, which is how a full 16-sample point survives the four bits.
    p.count = count ? count : 16;
}

// Little-endian; get16 and get24 read the same order back.
void put16(uint8_t* out, unsigned v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}
unsigned get16(const uint8_t* in) { return in[0] | (in[1] << 8); }
void put24(uint8_t* out, unsigned v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
}
unsigned get24(const uint8_t* in) { return in[0] | (in[1] << 8) | (static_cast<unsigned>(in[2]) << 16); }

void show(const Erosion& e, const char* text) {
    if (e.message)
        e.message(e.message_user, text);
    else
        plat_log("%s\n", text);
}

// ---- Sampling -----------------------------------------------------------------------

void clear_stroke_points(ErodeStroke& s) {
    // Only the points and their difference bounds are cleared; the sample sums, travel and
    // last_time carry on into the next stroke.
    s.point_count = 0;
    s.delta_min[0] = s.delta_min[1] = 0;
    s.delta_max[0] = s.delta_max[1] = 0;
}

void send_stroke(Erosion& e, const Terrain& t, const ErodeStroke& s) {
    // kStrokePacketMax bytes fit a full stroke of kStrokePoints points.
    uint8_t packet[kStrokePacketMax];
    int n = erode_encode_stroke(s, t.size, packet);
    if (n > 0) erode_send_stroke(e, t, packet, n);
}

// Averages the pending samples into one point, for example 4 samples with sum_x 40 give x 10. The
// point is appended to the stroke, and delta_min/delta_max track the box of successive point
// differences that the packet bounds must cover.
void flush(Erosion& e, ErodeStroke& s, const Terrain& t, Step step) {
    if (s.sample_count == 0) return;
    const float n = static_cast<float>(s.sample_count);
    ErodePoint p{s.sum_x / n, s.sum_z / n, s.sum_dx / n, s.sum_dz / n, s.sample_count};
    s.sample_count = 0;
    s.sum_x = s.sum_z = s.sum_dx = s.sum_dz = 0;
    // A full stroke is sent first, so the new point opens the next one; a first point has no
    // difference to bound.
    if (s.point_count >= kStrokePoints) {
        send_stroke(e, t, s);
        clear_stroke_points(s);
        s.points[s.point_count++] = p;
    } else if (s.point_count == 0) {
        s.points[s.point_count++] = p;
    } else if (s.point_count == 1) {
        float dx = p.x - s.points[0].x, dz = p.z - s.points[0].z;
        // With two points the box is exactly their one difference.
        s.delta_min[0] = s.delta_max[0] = dx;
        s.delta_min[1] = s.delta_max[1] = dz;
        s.points[s.point_count++] = p;
    } else {
        const ErodePoint& last = s.points[s.point_count - 1];
        float dx = p.x - last.x, dz = p.z - last.z;
        float mn[2] = {s.delta_min[0] < dx ? s.delta_min[0] : dx, s.delta_min[1] < dz ? s.delta_min[1] : dz};
        float mx[2] = {s.delta_max[0] > dx ? s.delta_max[0] : dx, s.delta_max[1] > dz ? s.delta_max[1] : dz};
        float ex = mx[0] - mn[0], ez = mx[1] - mn[1];
        float span = ex > ez ? ex : ez;
        // With the span at most 64, the encoder's byte step is at most about (64 + 0.125) / 255,
        // roughly 0.25 per step.
        if (span > 64.0f) {
            // Too far apart for the byte differences: this point starts a new stroke.
            send_stroke(e, t, s);
            clear_stroke_points(s);
            s.points[s.point_count++] = p;
        } else {
            s.delta_min[0] = mn[0], s.delta_min[1] = mn[1];
            s.delta_max[0] = mx[0], s.delta_max[1] = mx[1];
            s.points[s.point_count++] = p;
        }
    }
    // last_time changes only here, so the idle test in erode_sample_wheel counts from the last
    // completed point, not from the last sample.
    s.last_time = step;
}

// ---- Kernels ------------------------------------------------------------------------

constexpr float kKernelMaxCells = 64.0f;  // radius limit in grid units (a 128 x 128 block)

// gx, gz and rho are the centre and radius in grid cells. The block is the 2n x 2n square of
// vertices that can lie within rho.
struct KernelBlock {
    float gx, gz, rho;
    int col0, row0, n;  // the 2n x 2n block starts at (col0, row0)
};

// For example, spacing 2, r 5 and x 10.3 give rho 2.5, n 3 and gx 5.15, so col0 = 5 + 1 - 3 = 3.
// Columns 3..8 then cover the reach 2.65..7.65.
bool kernel_block(const Terrain& t, float x, float z, float r, KernelBlock& b) {
    b.rho = r / t.spacing;
    // A zero, negative or NaN radius means no kernel at all, and the caller changes nothing.
    if (!(b.rho > 0.0f)) return false;
    if (b.rho > kKernelMaxCells) b.rho = kKernelMaxCells;
    b.gx = x / t.spacing;
    b.gz = z / t.spacing;
    // Far outside the field nothing can change, and the block indices must stay ints.
    if (!(std::fabs(b.gx) < 16777216.0f && std::fabs(b.gz) < 16777216.0f)) return false;
    b.n = static_cast<int>(std::ceil(b.rho));
    b.col0 = static_cast<int>(std::floor(b.gx)) + 1 - b.n;
    b.row0 = static_cast<int>(std::floor(b.gz)) + 1 - b.n;
    return true;
}

float kernel_weight(const KernelBlock& b, int col, int row) {
    float dx = static_cast<float>(col) - b.gx, dz = static_cast<float>(row) - b.gz;
    float d = std::sqrt(dx * dx + dz * dz);
    if (!(d <= b.rho)) return 0.0f;
    float u = d / b.rho;
    // The smooth falloff 2u³ - 3u² + 1 is 1 at the centre and 0 at the rim, with zero slope at
    // both ends. For example, u = 0.5 gives 0.5. A NaN distance fails the test above and weighs 0.
    return 2.0f * u * u * u - 3.0f * u * u + 1.0f;
}

// Clips the block to the field and grows the changed rectangle. A rectangle with min_col > max_col
// counts as empty and is replaced outright. change_count rises even when the block lies wholly
// outside the field.
void report_change(Terrain& t, const KernelBlock& b) {
    int c0 = b.col0 < 0 ? 0 : b.col0, r0 = b.row0 < 0 ? 0 : b.row0;
    int c1 = b.col0 + 2 * b.n - 1, r1 = b.row0 + 2 * b.n - 1;
    c1 = c1 >= t.side ? t.side - 1 : c1;
    r1 = r1 >= t.side ? t.side - 1 : r1;
    if (c0 <= c1 && r0 <= r1) {
        if (t.changed_min_col > t.changed_max_col) {
            t.changed_min_col = c0, t.changed_min_row = r0, t.changed_max_col = c1, t.changed_max_row = r1;
        } else {
            t.changed_min_col = c0 < t.changed_min_col ? c0 : t.changed_min_col;
            t.changed_min_row = r0 < t.changed_min_row ? r0 : t.changed_min_row;
            t.changed_max_col = c1 > t.changed_max_col ? c1 : t.changed_max_col;
            t.changed_max_row = r1 > t.changed_max_row ? r1 : t.changed_max_row;
        }
    }
    ++t.change_count;
}

void apply_point(Terrain& t, const ErodePoint& p, float factor) {
    const ErodeParams& P = terrain_tile(t, p.x, p.z).erode;
    const float len = std::sqrt(p.dx * p.dx + p.dz * p.dz);
    // Sampled directions have length 0.125..1, and 1.1428572 is 1 / 0.875, so w runs from 0 at the
    // shortest direction to 1 at the longest.
    const float w = clamp01((len - 0.125f) * 1.1428572f);
    const float n = w * P.erode_displacement;
    float px = p.x, pz = p.z;
    if (len > 0.0f) {  // a zero direction deposits where it digs
        // The deposit point lies n back along the opposite of the averaged force direction.
        px = p.x - p.dx / len * n;
        pz = p.z - p.dz / len * n;
    }
    const float h0 = terrain_height(t, p.x, p.z);
    const float h1 = terrain_height(t, px, pz);
    // The rut is skipped when the rise from the dig point to the deposit point over distance n
    // lies outside min_slope..max_slope.
    if (h1 - h0 > n * P.erode_max_slope || h1 - h0 < n * P.erode_min_slope) return;
    // The factor is scaled by 1/2048.
    float s = factor * 0.00048828125f;
    // Depositing downhill digs more. For example, h0 1, h1 0.5 and n 0.5 multiply s by 1 + scale.
    if (h1 < h0 && n > 0.0f) s = s * (1.0f + (h0 - h1) / n * P.erode_downhill_scale);
    const float c1 = kernel_add(t, p.x, p.z, P.erode_radius, -static_cast<float>(p.count) * s * P.erode_depth);
    const float c2 = kernel_add(t, p.x, p.z, P.erode_inner_radius, -s * P.erode_inner_depth);
    // The deposit is the negated sum of both digs. That sum includes weight that fell outside the
    // field, while kernel_spread only places material inside it.
    kernel_spread(t, px, pz, P.erode_radius, -(c1 + c2));
}

}  // namespace

// For example, "1.5" gives level 1536 and "200" clamps to 100, giving 102400. Text after the
// number is not checked.
bool erode_parse_level(const char* text, int* level) {
    char* end = nullptr;
    double f = std::strtod(text, &end);
    if (end == text || std::isnan(f)) return false;
    f = clampd(f, 0, 100);
    *level = static_cast<int>(std::floor(f * 1024));
    return true;
}

void erode_reset_queue(Erosion& e) {
    ErodeQueue& q = e.queue;
    // Allocates the whole ring at once, so erode_receive never grows it.
    q.entries.assign(kErodeQueueSize, ErodePoint{});
    q.head = q.fill = 0;
    q.full_shown = false;
    q.has_deadline = false;
    q.deadline = 0;
}

// Any points not yet sent are dropped along with the sums.
void erode_reset_wheel(ErodeStroke& s) { s = ErodeStroke{}; }

void erode_sample_wheel(Erosion& e, ErodeStroke& s, const Terrain& t, const WheelContact& c, Step step) {
    if (c.depth > 0.0f) {
        const ErodeParams& P = terrain_tile(t, c.position.x, c.position.z).erode;
        const Vec3f& wv = c.wheel_velocity;
        const Vec3f& tv = c.tyre_velocity;
        const float speed = std::sqrt(wv.x * wv.x + wv.y * wv.y + wv.z * wv.z);
        // The force counts only as the wheel speed rises from off_speed to on_speed, ramping 0..1.
        const float a = clamp01((speed - P.erode_off_speed) / (P.erode_on_speed - P.erode_off_speed));
        const float slip = std::sqrt(tv.x * tv.x + tv.y * tv.y + tv.z * tv.z);
        const float k = clamp01((slip - P.erode_slip_lower) / (P.erode_slip_upper - P.erode_slip_lower));
        // Slip blends the force multiplier from slip_base_scale to slip_scale.
        const float m = P.erode_slip_base_scale + k * (P.erode_slip_scale - P.erode_slip_base_scale);
        const float fx = m * a * c.force_x, fz = m * a * c.force_z;
        const float f2 = fx * fx + fz * fz;
        // Comparing squares avoids a sqrt. 0.0009765625 is 1/1024, so the force must also exceed
        // 1/32.
        if (f2 > P.erode_lower * P.erode_lower && f2 > 0.0009765625f) {
            const float f = std::sqrt(f2);
            const float w = clamp01((f - P.erode_lower) / (P.erode_upper - P.erode_lower));
            // The direction's length, 0.125..1, carries the force strength into the point.
            // apply_point turns it back into displacement.
            const float scale = 0.125f + 0.875f * w;
            const float dx = fx / f * scale, dz = fz / f * scale;
            const float x = c.position.x, z = c.position.z;
            float d = 0.0f;
            if (s.sample_count >= 1) {
                float ddx = x - s.last_x, ddz = z - s.last_z;
                d = std::sqrt(ddx * ddx + ddz * ddz);
            }
            // Up to 16 samples within 0.5 units of travel average into one point.
            if (s.sample_count < 16 && s.travel + d < 0.5f) {
                s.sum_x += x, s.sum_z += z, s.sum_dx += dx, s.sum_dz += dz;
                s.travel += d;
                ++s.sample_count;
                s.last_x = x, s.last_z = z;
                return;
            }
            const bool forced = s.sample_count >= 16;
            // The overshoot past 0.5 carries into the next point's travel. For example, travel 0.4
            // and d 0.3 leave rest 0.2. A jump of 0.5 or more, or a 16-sample flush, starts from 0
            // instead.
            const float rest = d + s.travel - 0.5f;
            flush(e, s, t, step);
            s.sample_count = 1;
            s.sum_x = x, s.sum_z = z, s.sum_dx = dx, s.sum_dz = dz;
            s.last_x = x, s.last_z = z;
            s.travel = (forced || rest >= 0.5f) ? 0.0f : rest;
            return;
        }
    }
    // No sample this step: a stroke idle for more than 64 steps is finished.
    if (s.point_count >= 1 && step - s.last_time > 64) {
        flush(e, s, t, step);
        send_stroke(e, t, s);
        erode_reset_wheel(s);
    }
}

void erode_sample_bike(Erosion& e, ErodeStroke strokes[2], const Terrain& t, const WheelContact contacts[2],
                       Step step) {
    // At level 0 or below, no wheel state changes at all, including the idle flush.
    if (e.level <= 0) return;
    for (int w = 0; w < 2; ++w) erode_sample_wheel(e, strokes[w], t, contacts[w], step);
}

void erode_send_stroke(Erosion& e, const Terrain& t, const uint8_t* packet, int length) {
    // Online, the packet is not queued here. It comes back through erode_receive like anyone
    // else's.
    if (e.send) {
        e.send(e.send_user, packet, length);
        return;
    }
    if (e.dug) e.dug(e.dug_user, packet, length);
    erode_receive(e, t, packet, length);
}

int erode_encode_stroke(const ErodeStroke& s, float size, uint8_t* out) {
    const int n = s.point_count < kStrokePoints ? s.point_count : kStrokePoints;
    if (n <= 0) return 0;
    // Layout: byte 0 is the tag 1. Bytes 1..8 hold the x/z minimum and maximum differences, 16
    // bits each. Bytes 9..14 hold the first point's 24-bit x and z, and bytes 15..16 its direction
    // and count bytes. Each later point takes 4 bytes: the dx byte, the dz byte and two direction
    // bytes.
    out[0] = 1;
    // Widening by 1/16 keeps the extreme differences inside the bounds after the bounds themselves
    // are rounded.
    const unsigned bounds[4] = {q16_encode(s.delta_min[0] - 0.0625f), q16_encode(s.delta_min[1] - 0.0625f),
                                q16_encode(s.delta_max[0] + 0.0625f), q16_encode(s.delta_max[1] + 0.0625f)};
    for (int i = 0; i < 4; ++i) put16(out + 1 + 2 * i, bounds[i]);
    // The decoded bounds, not the exact ones, are used for the byte differences, matching what
    // erode_decode_stroke will compute.
    const float lo_x = q16_decode(bounds[0]), lo_z = q16_decode(bounds[1]);
    const float hi_x = q16_decode(bounds[2]), hi_z = q16_decode(bounds[3]);
    const unsigned qx = q24_encode(s.points[0].x, size), qz = q24_encode(s.points[0].z, size);
    put24(out + 9, qx);
    put24(out + 12, qz);
    put_point_bytes(out + 15, s.points[0]);
    // Closed loop: every difference is taken from where the decoder will have put the
    // previous point, so rounding never adds up along the stroke.
    float x = q24_decode(qx, size), z = q24_decode(qz, size);
    for (int k = 1; k < n; ++k) {
        uint8_t* o = out + 17 + 4 * (k - 1);
        const unsigned bx = diff_encode(s.points[k].x - x, lo_x, hi_x);
        const unsigned bz = diff_encode(s.points[k].z - z, lo_z, hi_z);
        o[0] = static_cast<uint8_t>(bx);
        o[1] = static_cast<uint8_t>(bz);
        put_point_bytes(o + 2, s.points[k]);
        x = x + diff_decode(bx, lo_x, hi_x);
        z = z + diff_decode(bz, lo_z, hi_z);
    }
    // A full 64-point stroke takes 17 + 4 * 63 = 269 bytes.
    return 17 + 4 * (n - 1);
}

int erode_decode_stroke(const uint8_t* packet, int length, float size, ErodePoint* out) {
    if (!packet || length < 17 || packet[0] != 1) return 0;
    // Bytes beyond a multiple of 4 are ignored. For example, length 25 gives 3 points and length
    // 20 gives 1.
    int n = (length - 17) / 4 + 1;
    n = n < kStrokePoints ? n : kStrokePoints;
    const float lo_x = q16_decode(get16(packet + 1)), lo_z = q16_decode(get16(packet + 3));
    const float hi_x = q16_decode(get16(packet + 5)), hi_z = q16_decode(get16(packet + 7));
    float x = q24_decode(get24(packet + 9), size), z = q24_decode(get24(packet + 12), size);
    out[0].x = x, out[0].z = z;
    get_point_bytes(packet + 15, out[0]);
    for (int k = 1; k < n; ++k) {
        const uint8_t* in = packet + 17 + 4 * (k - 1);
        x = x + diff_decode(in[0], lo_x, hi_x);
        z = z + diff_decode(in[1], lo_z, hi_z);
        out[k].x = x, out[k].z = z;
        get_point_bytes(in + 2, out[k]);
    }
    return n;
}

int erode_receive(Erosion& e, const Terrain& t, const uint8_t* packet, int length) {
    ErodePoint points[kStrokePoints];
    const int n = erode_decode_stroke(packet, length, t.size, points);
    ErodeQueue& q = e.queue;
    // A queue never reset is allocated here on first use.
    if (q.entries.size() != static_cast<size_t>(kErodeQueueSize)) erode_reset_queue(e);
    int queued = 0;
    for (int k = 0; k < n; ++k) {
        if (q.fill >= kErodeQueueSize) {
            // full_shown is cleared only by erode_reset_queue, so the message appears once per
            // reset however many points are lost.
            if (!q.full_shown) {
                q.full_shown = true;
                show(e, "Erode queue full!");
            }
            continue;
        }
        // Appends at the ring's tail, head + fill, wrapping at kErodeQueueSize.
        q.entries[static_cast<size_t>((q.head + q.fill) % kErodeQueueSize)] = points[k];
        ++q.fill;
        ++queued;
    }
    return queued;
}

void erode_apply(Erosion& e, Terrain& t, const ErodeReference* reference, Step step) {
    if (e.level <= 0) return;
    ErodeQueue& q = e.queue;
    if (q.fill == 0) return;
    // For example, level 1536 gives factor 1.5.
    const float factor = static_cast<float>(e.level) / 1024.0f;
    // Once the deadline passes, the proximity rule is dropped so waiting ruts finally apply.
    if (q.has_deadline && step >= q.deadline) reference = nullptr;
    const bool lock = t.height_lock;
    // The lock is lifted so terrain_set_vertex_height may change heights, and is restored at the
    // end.
    t.height_lock = false;
    // For example, fill 6400 allows 132 points this step. A longer queue drains faster.
    const int limit = q.fill / 64 + 32;
    bool limit_reached = false;
    for (int handled = 0;; ++handled) {
        if (q.fill == 0) break;
        if (handled == limit) {
            limit_reached = true;
            break;
        }
        const ErodePoint p = q.entries[static_cast<size_t>(q.head)];
        if (reference) {
            const float dx = p.x - reference->x, dz = p.z - reference->z;
            // Points stay in order: one waiting point holds back everything behind it. The limit
            // 100 is 10 squared.
            if (dx * dx + dz * dz < 100.0f) break;  // too close to the rider: wait
        }
        q.head = (q.head + 1) % kErodeQueueSize;
        --q.fill;
        apply_point(t, p, factor);
        // Any progress clears the deadline, so the 256-step wait restarts from the next stall.
        q.has_deadline = false;
    }
    // Reaching here with points left means the proximity rule stopped the loop. An earlier
    // deadline is kept.
    if (!limit_reached && q.fill > 0) {
        const Step deadline = step + 256;
        if (!q.has_deadline || deadline < q.deadline) q.deadline = deadline;
        q.has_deadline = true;
    }
    t.height_lock = lock;
}

float kernel_add(Terrain& t, float x, float z, float r, float amount) {
    // A zero amount reports no change and returns 0.
    if (amount == 0.0f) return 0.0f;
    KernelBlock b;
    if (!kernel_block(t, x, z, r, b)) return 0.0f;
    float sum = 0.0f;
    for (int row = b.row0; row < b.row0 + 2 * b.n; ++row) {
        for (int col = b.col0; col < b.col0 + 2 * b.n; ++col) {
            const float add = amount * kernel_weight(b, col, row);
            // Weight is summed over the whole block, including cells outside the field that are
            // not changed.
            sum += add;
            if (col >= 0 && row >= 0 && col < t.side && row < t.side)
                terrain_set_vertex_height(t, col, row, t.heights[static_cast<size_t>(row) * t.side + col] + add);
        }
    }
    report_change(t, b);
    return sum;
}

void kernel_spread(Terrain& t, float x, float z, float r, float total) {
    if (total == 0.0f) return;
    KernelBlock b;
    if (!kernel_block(t, x, z, r, b)) return;
    float area = 0.0f;
    for (int row = b.row0; row < b.row0 + 2 * b.n; ++row)
        for (int col = b.col0; col < b.col0 + 2 * b.n; ++col) area += kernel_weight(b, col, row);
    // A flooring of 1 means a kernel whose weights sum below 1 deposits less than total. Cells
    // outside the field get no share.
    if (area < 1.0f) area = 1.0f;
    for (int row = b.row0; row < b.row0 + 2 * b.n; ++row) {
        for (int col = b.col0; col < b.col0 + 2 * b.n; ++col) {
            if (col < 0 || row < 0 || col >= t.side || row >= t.side) continue;
            const float add = total * kernel_weight(b, col, row) / area;
            terrain_set_vertex_height(t, col, row, t.heights[static_cast<size_t>(row) * t.side + col] + add);
        }
    }
    report_change(t, b);
}

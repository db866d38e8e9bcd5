// Ruts. Wheel contacts are sampled into strokes of up to 64 points; a finished stroke
// travels as a compact packet (to the server when online, straight into the local
// queue offline); the queue is worked off a little every race step by digging and
// depositing through terrain_set_vertex_height. Only decoded packets ever touch the
// heights, so every machine and every replay digs exactly the same ruts.
#pragma once
#include <cstdint>
#include <vector>

#include "track/roost.h"
#include "track/terrain.h"

constexpr int kStrokePoints = 64;
constexpr int kErodeQueueSize = 131072;
constexpr int kStrokePacketMax = 17 + 4 * (kStrokePoints - 1);

struct ErodePoint {
    float x = 0, z = 0, dx = 0, dz = 0;
    int count = 0;  // samples averaged into this point (1..16)
};

// The sampling state of one wheel.
struct ErodeStroke {
    ErodePoint points[kStrokePoints];
    float delta_min[2] = {0, 0};
    float delta_max[2] = {0, 0};
    Step last_time = 0;
    int point_count = 0;
    float last_x = 0, last_z = 0;
    float sum_x = 0, sum_z = 0, sum_dx = 0, sum_dz = 0;
    float travel = 0;
    int sample_count = 0;
};

struct ErodeQueue {
    std::vector<ErodePoint> entries;  // kErodeQueueSize, allocated by erode_reset_queue
    int head = 0;
    int fill = 0;
    bool full_shown = false;
    bool has_deadline = false;
    Step deadline = 0;  // race step
};

// The erosion state of a loaded track.
struct Erosion {
    ErodeQueue queue;
    int level = 0;  // factor * 1024; nothing deforms at 0 or below
    // Online: hands a finished stroke packet to the client for the server. Null
    // offline, where packets go straight into the queue.
    void (*send)(void* user, const uint8_t* packet, int length) = nullptr;
    void* send_user = nullptr;
    // Offline: sees every packet this machine's riders dig as it goes into the queue
    // (a race being recorded keeps them, so the replay digs the same ruts).
    void (*dug)(void* user, const uint8_t* packet, int length) = nullptr;
    void* dug_user = nullptr;
    // "Erode queue full!"; null sends it to the log.
    void (*message)(void* user, const char* text) = nullptr;
    void* message_user = nullptr;
};

// Reference position for the proximity rule: ruts within 10 feet of it wait.
struct ErodeReference {
    float x, z;
};

// "--erode" factor -> level: clamped to [0, 100], times 1024, floored. False (and the
// level untouched) when the text is not a number.
bool erode_parse_level(const char* text, int* level);

void erode_reset_queue(Erosion& e);
void erode_reset_wheel(ErodeStroke& s);

// Samples one wheel contact of a bike simulated on this machine (race step `step`).
void erode_sample_wheel(Erosion& e, ErodeStroke& s, const Terrain& t, const WheelContact& c, Step step);
// Both wheels of a bike; does nothing while the level is 0 or below.
void erode_sample_bike(Erosion& e, ErodeStroke strokes[2], const Terrain& t, const WheelContact contacts[2],
                       Step step);
// A finished stroke: offline decoded into the queue at once, online handed to `send`.
void erode_send_stroke(Erosion& e, const Terrain& t, const uint8_t* packet, int length);
// Decodes a stroke packet into the queue (packets from the server, demos, or our own).
// Returns the points queued; a malformed packet queues none.
int erode_receive(Erosion& e, const Terrain& t, const uint8_t* packet, int length);
// Applies queued ruts for race step `step` (at most fill / 64 + 32 of them), with the
// factor level / 1024. Does nothing while the level is 0 or below. The terrain's
// height lock is lifted for the duration of the call.
void erode_apply(Erosion& e, Terrain& t, const ErodeReference* reference, Step step);

// ---- The packet --------------------------------------------------------------------
// Encodes the points of a stroke into `out` (kStrokePacketMax bytes); returns the
// length, 0 for an empty stroke.
int erode_encode_stroke(const ErodeStroke& s, float field_size, uint8_t* out);
// Decodes a packet into up to 64 points; returns their number, 0 when the packet is
// too short or not a stroke. Every decoded value is finite.
int erode_decode_stroke(const uint8_t* packet, int length, float field_size, ErodePoint* out);

// ---- Kernels (through terrain_set_vertex_height) ------------------------------------
// Adds amount x W to the heights around (x, z) within radius r; returns the sum of
// amount x W over the whole block, also where it falls outside the field.
float kernel_add(Terrain& t, float x, float z, float r, float amount);
// Spreads `total` over the block with the same weights, normalised to sum to total.
void kernel_spread(Terrain& t, float x, float z, float r, float total);

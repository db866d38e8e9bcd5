// The stock tracks' designs and their laid-out lap, shared by the ground generator
// (terrain.cpp) and the track objects (track_objects.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "datagen/datagen.h"

struct Terrain;

enum FeatureKind { table_top, double_jump, rollers, whoops };

// Lengths in feet along the straight. A jump's run-up face is sized from its lip angle;
// the tabletop's top (b) or the double's gap (c) is solved from its approach speed.
struct Feature {
    FeatureKind kind;
    double at;      // feet from the start of its straight
    double height;  // feet
    double a, b, c, d, e;  // table: up, top, down; double: up, back, gap, landing back, down; bumps: period
    int count;
    double mph;  // jumps: the speed a rider brings to the foot of the run-up
};

struct Segment {
    double length;  // straights; arcs: radius * |turn|
    double radius;  // 0 for a straight
    double turn;    // radians; positive turns from +z towards -x, the rider's right
    double berm;    // berm height on the outside of an arc
    std::vector<Feature> features;
    const char* name;
};

struct Mark {
    int segment;
    double u;  // feet into the segment
    const char* name;
};

struct Design {
    const char* name;   // folder
    const char* title;  // display name
    int level;          // the height field has 2^(level + 1) + 1 vertices a side, a foot apart
    double origin_x, origin_z;
    double half_width;
    double (*ground)(double wx, double wz);  // natural ground, world feet
    std::vector<Segment> segs;
    int gates;
    double gate_spacing, gate_z, spur_start;  // local z of the gate line and the pad's back
    double pad_half, pad_end, narrow_end;     // the pad's half width up to pad_end, narrowing until narrow_end
    Mark finish;
    std::vector<Mark> checkpoints;   // in lap order from the lap's start (where the spur joins)
    std::vector<Mark> after_finish;  // between the finish and the lap's start: not on the first lap
    std::vector<int> bale_segs, tuff_segs;
    bool sand;
};

const std::vector<Design>& stock_designs();

struct Sample {
    double x, z;    // local
    double hx, hz;  // unit heading
    double s;       // distance along the lap
    int segment;
    double u;       // distance into the segment
};

// One jump as built: where its lip is and where its landing ramp lies.
struct JumpPlace {
    int segment;
    double lip_u;                   // feet into the segment
    double lip_speed;               // ft/s at the lip
    double ramp_from, ramp_to;      // landing ramp, feet past the lip
    double design_land;             // where the design flight comes down, feet past the lip
    double size;                    // the solved top length or gap
};

struct Layout {
    const Design* design = nullptr;
    std::vector<Segment> segs;  // the design's, with solved jump sizes
    std::vector<Sample> samples;
    std::vector<double> bed;      // smoothed ground height along the lap
    std::vector<double> profile;  // feature height along the lap
    std::vector<uint8_t> built;   // a jump's face, top or landing: packed hard
    std::vector<JumpPlace> jumps;
    std::vector<Mark> lap_marks;  // the design's checkpoints after the finish, then the rest; off the jumps
    double spur_bed = 0;
    double size = 0;  // feet a side
    // Buckets of 32 x 32 feet (world) of sample indices.
    static constexpr int kBuckets = 32;
    std::vector<int> bucket[kBuckets][kBuckets];
    int bucket_reach = 1;  // buckets either side looked through: the track's edge and shoulder
};

enum Tile : uint8_t { tile_dirt = 0, tile_hardpack = 1, tile_grass = 2, tile_loose = 3 };

void build_layout(Layout& L, const Design& d);
struct GroundPoint {
    double height;
    uint8_t tile;
};
GroundPoint ground_at(const Layout& L, double wx, double wz);
// The first sample at or past u feet into segment seg.
const Sample& sample_at(const Layout& L, int seg, double u);

// Half the width of the start spur's pad at local z (wide at the gates, narrowing to
// the lap's width).
double spur_half_width(const Design& d, double z);

// "<track>/course": the lap's centreline and the start spur as points with the speeds
// a robot should hold, for riding the track before any line is recorded on it.
void gen_course(DataGen& gen, const Layout& L, const Terrain& t);

// Everything of a track folder beside its ground: timing gates, statues, billboards,
// flaggers, sky, lighting, fog, cameras, map and description. `t` holds the heights.
void gen_track_objects(DataGen& gen, const Layout& L, const Terrain& t, const double sun[3]);
// The statue models of the data root: start gate, hay bale, tuff block, lamp post.
void gen_track_models(DataGen& gen);

// The stock engine sounds: a sound table per engine kind (four-stroke, two-stroke and the
// small 50 cc two-stroke), its recordings made here as a few firing cycles each at the
// table's engine speeds, closed and open throttle, and one ".braap" definition per
// bike class naming the table, the pipe and the engine's unevenness.
//
// A recorded cycle is what one firing sounds like at the tail pipe: a pressure pulse
// that rings at the pipe's resonances and dies away, with a burst of flow noise. Each
// cycle of a recording differs a little (stronger or weaker firings, fresh noise), so
// that playing the cycles in turn does not buzz like one looped cycle.
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <random>

#include "datagen/datagen.h"

namespace {

constexpr int kRate = 44100;
constexpr int kCyclesPerRecording = 6;
constexpr double kPi = 3.14159265358979323846;

struct EngineKind {
    const char* name;
    double firings_per_rev;
    std::vector<double> rows;  // rpm
    double ring_low, ring_high;  // resonances of the pipe, Hz
    double ring_decay;           // seconds for the ringing to fall to 1/e
    double noise;                // share of flow noise in a firing
    double buzz;                 // two-strokes: a sawtooth over the firing
    uint32_t seed;
};

// One recording: kCyclesPerRecording cycles at `rpm`, `load` 0 (closed throttle) or 1.
Bytes record(const EngineKind& k, double rpm, int load, std::mt19937& rng) {
    const int period = int(std::lround(kRate * 60.0 / (rpm * k.firings_per_rev)));
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<double> wave(size_t(period) * kCyclesPerRecording, 0.0);
    const double strength = load ? 1.0 : 0.35;
    // Off the throttle the mixture burns unevenly and the exhaust burbles.
    const double noise = load ? k.noise : k.noise * 1.8;
    for (int c = 0; c < kCyclesPerRecording; ++c) {
        const double firing = strength * (1 + 0.12 * unit(rng));
        const double phase_low = 0.3 * unit(rng), phase_high = 0.3 * unit(rng);
        for (int i = 0; i < period; ++i) {
            const double t = double(i) / kRate;
            const double x = double(i) / period;
            const double ring = std::exp(-t / k.ring_decay);
            double s = 0.55 * std::sin(2 * kPi * k.ring_low * t + phase_low) * ring +
                       0.25 * std::sin(2 * kPi * k.ring_high * t + phase_high) * ring * ring;
            // The pulse itself: a quick push of pressure at the opening of the port.
            s += 0.5 * std::exp(-t / 0.0015) - 0.15 * std::exp(-t / 0.006);
            s += k.buzz * (1 - 2 * x) * ring;
            s += noise * unit(rng) * std::exp(-t / (k.ring_decay * 0.6));
            wave[size_t(c * period + i)] = firing * s;
        }
    }
    double peak = 0;
    for (double v : wave) peak = std::max(peak, std::fabs(v));
    // Headroom for the pipe's ringing and for several bikes close together in the mix.
    const double gain = peak > 0 ? 0.5 * strength / peak : 0;
    Bytes out;
    out.reserve(wave.size() * 2);
    for (double v : wave) {
        const long q = std::lround(std::clamp(v * gain, -1.0, 1.0) * 32767);
        const auto u = static_cast<uint16_t>(static_cast<int16_t>(q));
        out.push_back(uint8_t(u & 0xff));
        out.push_back(uint8_t(u >> 8));
    }
    return out;
}

void gen_table(DataGen& gen, const EngineKind& k) {
    std::mt19937 rng(k.seed);
    char line[256];
    std::string table;
    std::snprintf(line, sizeof line, "SOUNDTABLE %d 2\n", int(k.rows.size()));
    table += line;
    for (double r : k.rows) table += std::to_string(int(r)) + " ";
    table += "\n0 1\n";
    for (size_t r = 0; r < k.rows.size(); ++r)
        for (int load = 0; load < 2; ++load) {
            std::snprintf(line, sizeof line, "sounds/%s_%d_%d.raw", k.name, int(k.rows[r]), load);
            gen_write(gen, line, record(k, k.rows[r], load, rng));
            // Every other cell plays its cycles out of order, so neighbouring cells
            // cross-faded together do not line up cycle for cycle.
            const char* remap = (r + size_t(load)) % 2 ? "0 3 1 4 2 5 -1" : "-1";
            table += std::string(remap) + " " + std::to_string(kCyclesPerRecording) + " @" + line + "\n";
        }
    std::snprintf(line, sizeof line, "sounds/%s.table", k.name);
    gen_write_text(gen, line, table);
}

}  // namespace

void gen_sounds(DataGen& gen) {
    const EngineKind kinds[] = {
        {"four_stroke", 0.5, {1500, 3500, 6000, 9000, 12500}, 170, 820, 0.006, 0.10, 0.0, 0x4653u},
        {"two_stroke", 1.0, {2000, 4500, 7500, 10500, 13500}, 260, 1450, 0.004, 0.16, 0.25, 0x3253u},
        {"fifty", 1.0, {3000, 6500, 10000, 13500}, 420, 2100, 0.003, 0.20, 0.3, 0x3530u},
    };
    for (const EngineKind& k : kinds) gen_table(gen, k);

    // Per class: the table, the pipe (length, second length, gain, taps), the torque
    // range heard as load, the idle, and how unevenly successive firings come.
    gen_write_text(gen, "default450f.braap",
                   "# Big four-stroke: a long pipe and a lumpy idle\n"
                   "soundtable @sounds/four_stroke.table\n"
                   "pipe 5.5 0.9182072 -0.85 0 15\n"
                   "lowtorque -2.5\nhightorque 2.5\nminrpm 1100\n"
                   "bias 0 40 -25 15\n");
    gen_write_text(gen, "default250f.braap",
                   "# Small four-stroke: a shorter pipe, revs higher\n"
                   "soundtable @sounds/four_stroke.table\n"
                   "pipe 4.2 0.8 -0.8 0 15\n"
                   "lowtorque -2.5\nhightorque 2.5\nminrpm 1500\n"
                   "bias 0 20 -10 5\n");
    gen_write_text(gen, "default250.braap",
                   "# 250 two-stroke: expansion chamber\n"
                   "soundtable @sounds/two_stroke.table\n"
                   "pipe 2.1 0.35 -0.75 0 15\n"
                   "lowtorque -3.5\nhightorque 3.5\nminrpm 1300\n"
                   "scale 1 1.004 0.997\n");
    gen_write_text(gen, "default125.braap",
                   "# 125 two-stroke\n"
                   "soundtable @sounds/two_stroke.table\n"
                   "pipe 1.75 0.3 -0.75 0 15\n"
                   "lowtorque -3.5\nhightorque 3.5\nminrpm 1500\n"
                   "scale 1 1.004 0.997\n");
    gen_write_text(gen, "default50.braap",
                   "# 50 cc two-stroke: a tiny pipe and a high idle\n"
                   "soundtable @sounds/fifty.table\n"
                   "pipe 1.2 0.2 -0.7 0 15\n"
                   "lowtorque -3.5\nhightorque 1.5\nminrpm 1800\n");
}

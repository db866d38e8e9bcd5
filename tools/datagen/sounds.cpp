// The stock engine sounds: for each bike class (50, 125, 250 two-strokes, 250 and 450
// four-strokes) a sound table whose recordings are made here from a small physical model
// of the engine, and the class's ".braap" definition naming it.
//
// The model follows one firing from the cylinder to the open end of the exhaust:
// - When the exhaust port (or valve) opens, the cylinder blows down: a sharp burst of
//   flow that dies away as the pressure falls, then the piston (or, on a two-stroke, the
//   fresh charge from the transfers) pushes out the rest until the port closes. The gas
//   rushing through the port adds turbulent noise in step with the flow.
// - The pulse runs down the pipe, a chain of short sections of their own cross-section,
//   each as long as sound travels in hot exhaust gas in one sample (a waveguide, one
//   sample each way per section). Every change of section sends part of a wave back: a
//   widening (a two-stroke's diffuser, the four-stroke header's opening into the
//   silencer) returns a suction wave, a narrowing (the baffle cone of an expansion
//   chamber) a pressure wave, the pipe's end most of it inverted, its highs escaping. An
//   open port lets much of a returning wave into the cylinder; a closed one reflects it
//   whole. The packed silencer after the pipe passes the low notes and swallows highs.
// - The intake's airbox rings as the intake opens, and the valve train, piston and
//   gears add short metallic clicks at their places in the cycle.
//
// A recording is a few firing periods of the model running steadily at the row's speed,
// so each cycle carries the tail of the one before, and firings differ a little (the
// mixture never burns the same twice), so that playing them in turn does not buzz like
// one looped cycle. All recordings of a class share one scale, so a table keeps how much
// louder an engine is at high revs and open throttle. Everything comes from a seeded
// MT19937 drawn from directly, so the files are the same on every run.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "datagen/datagen.h"

namespace {

constexpr int kRate = 44100;
constexpr int kCyclesPerRecording = 6;
constexpr double kPi = 3.14159265358979323846;
// Headroom: the voice adds its own pipe and several bikes share the mix.
constexpr double kPeak = 0.5;

struct Segment {
    double length;   // metres
    double d_in;     // diameter at the start, millimetres
    double d_out;    // at the end
};

struct Click {
    double at;     // where in the firing period, 0..1
    double level;  // relative to the exhaust's flow pulse
};

struct EngineClassModel {
    const char* name;        // file stem under sounds/
    const char* definition;  // the class's definition file
    double firings_per_rev;
    std::vector<double> rows;  // rpm
    double exhaust_open;       // share of the firing period the exhaust is open
    double blowdown;           // the blowdown burst's decay, as a share of the open time
    double push;               // the flow pushed out after blowdown, relative to the burst
    double gas_speed;          // m/s in the pipe
    std::vector<Segment> pipe;
    double end_reflection;  // of low frequencies where the pipe opens (inverted)
    double end_cutoff;      // Hz above which the pipe's end lets a wave out rather than back
    double silencer_hz;     // where the silencer starts swallowing the highs
    double intake_at, intake_hz, intake_level;
    double mech_hz;  // the ring of the engine's metal
    std::vector<Click> clicks;
    double noise;  // flow noise through the port
    uint32_t seed;
    const char* braap;  // the definition's lines after the table
};

struct Rng {
    std::mt19937 gen;
    double unit() { return double(gen()) / 4294967296.0 * 2 - 1; }  // -1..1
};

// A two-pole resonator: a ringing at `hz` that dies to 1/e in `decay` seconds; a kick
// of 1 rings with an amplitude of about 1.
struct Resonator {
    double a1 = 0, a2 = 0, g = 0, y1 = 0, y2 = 0;
    Resonator(double hz, double decay) {
        const double r = std::exp(-1.0 / (decay * kRate));
        a1 = 2 * r * std::cos(2 * kPi * hz / kRate);
        a2 = -r * r;
        g = std::sin(2 * kPi * hz / kRate);
    }
    double step(double x) {
        const double y = g * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The silencer: a packed volume with its tail pipe passes the low notes and swallows
// the highs, a gently damped two-pole low-pass.
struct Silencer {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    explicit Silencer(double hz) {
        const double w = 2 * kPi * hz / kRate, alpha = std::sin(w) / (2 * 0.6), cw = std::cos(w);
        const double a0 = 1 + alpha;
        b0 = b2 = (1 - cw) / 2 / a0;
        b1 = (1 - cw) / a0;
        a1 = -2 * cw / a0;
        a2 = (1 - alpha) / a0;
    }
    double step(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The exhaust as a waveguide: fwd[i] is the wave arriving at the far end of section i,
// bwd[i] the wave arriving back at its near end.
struct Pipe {
    std::vector<double> k;  // pressure reflection at the junction after each section
    std::vector<double> fwd, bwd, next_fwd, next_bwd;
    double loss = 0;  // wall friction and heat, per section
    double end_reflection = 0, end_pole = 0, end_state = 0;
    double dc_in = 0, dc_out = 0;

    Pipe(const EngineClassModel& m) {
        const double dx = m.gas_speed / kRate;
        std::vector<double> area;
        for (const Segment& s : m.pipe) {
            const int n = std::max(1, int(std::lround(s.length / dx)));
            for (int i = 0; i < n; ++i) {
                const double d = s.d_in + (s.d_out - s.d_in) * (i + 0.5) / n;
                area.push_back(d * d);
            }
        }
        for (size_t i = 0; i + 1 < area.size(); ++i) k.push_back((area[i] - area[i + 1]) / (area[i] + area[i + 1]));
        fwd.assign(area.size(), 0.0);
        bwd = next_fwd = next_bwd = fwd;
        loss = 0.997;
        end_reflection = m.end_reflection;
        end_pole = std::exp(-2 * kPi * m.end_cutoff / kRate);
    }

    // One sample: `flow` enters at the port, which reflects `port` of what comes back.
    // Returns the flow leaving the open end, its mean taken away.
    double step(double flow, double port) {
        const size_t n = fwd.size();
        next_fwd[0] = flow + port * bwd[0];
        for (size_t j = 0; j + 1 < n; ++j) {
            next_fwd[j + 1] = loss * ((1 + k[j]) * fwd[j] - k[j] * bwd[j + 1]);
            next_bwd[j] = loss * (k[j] * fwd[j] + (1 - k[j]) * bwd[j + 1]);
        }
        end_state = fwd[n - 1] + end_pole * (end_state - fwd[n - 1]);
        next_bwd[n - 1] = end_reflection * end_state;
        const double out = fwd[n - 1] - next_bwd[n - 1];
        fwd.swap(next_fwd);
        bwd.swap(next_bwd);
        // The exhaust's steady flow is no sound; a close microphone hears its pulsing.
        dc_out = out - dc_in + 0.999 * dc_out;
        dc_in = out;
        return dc_out;
    }
};

// The cylinder's flow into the exhaust at x (0..1 of the firing period) for a firing of
// strength `s`: the blowdown burst, then the push until the port closes.
double port_flow(const EngineClassModel& m, double x, double s) {
    if (x >= m.exhaust_open) return 0;
    const double t = x / m.exhaust_open;
    const double rise = 1 - std::exp(-t / 0.03);
    const double burst = std::exp(-t / m.blowdown);
    const double push = m.push * std::sin(kPi * t);
    return s * rise * (burst + push);
}

// One engine of a class, running: its pipe and silencer, the airbox and the metal
// ringing on from firing to firing.
struct Engine {
    const EngineClassModel& m;
    Pipe pipe;
    Silencer silencer;
    Resonator intake, mech;
    double noise_lp = 0;
    Engine(const EngineClassModel& model)
        : m(model), pipe(model), silencer(model.silencer_hz), intake(model.intake_hz, 0.012), mech(model.mech_hz, 0.0025) {}

    // One firing period of `period` samples at load 0 or 1 into `out`.
    void fire(int period, int load, Rng& rng, std::vector<double>& out) {
        // Off the throttle little burns, and unevenly: the exhaust burbles.
        const double strength = (load ? 1.0 : 0.3) * (1 + (load ? 0.06 : 0.2) * rng.unit());
        const double noise = load ? m.noise : m.noise * 2;
        const double intake_kick = m.intake_level * (load ? 1.0 : 0.5) * (1 + 0.1 * rng.unit());
        const int intake_at = int(m.intake_at * period);
        for (int i = 0; i < period; ++i) {
            const double x = double(i) / period;
            double flow = port_flow(m, x, strength);
            // Turbulence through the port, most of it below 3 kHz, rising and falling with
            // the flow itself.
            noise_lp += 0.35 * (rng.unit() - noise_lp);
            flow += noise * flow * noise_lp * 4;
            const double port = x < m.exhaust_open ? 0.55 : 0.95;
            double s = silencer.step(pipe.step(flow, port));
            s += intake.step(i == intake_at ? intake_kick : 0.02 * intake_kick * rng.unit());
            double hit = 0;
            for (const Click& c : m.clicks)
                if (i == int(c.at * period)) hit += c.level * (1 + 0.3 * rng.unit());
            s += mech.step(0.5 * hit + 0.004 * rng.unit());
            out.push_back(s);
        }
    }
};

// One recording: kCyclesPerRecording periods at `rpm`, after the model has settled.
std::vector<double> record(const EngineClassModel& m, double rpm, int load, Rng& rng) {
    const int period = int(std::lround(kRate * 60.0 / (rpm * m.firings_per_rev)));
    Engine engine(m);
    std::vector<double> wave;
    const int settle = std::max(3, int(std::ceil(0.15 * kRate / period)));
    for (int c = 0; c < settle; ++c) engine.fire(period, load, rng, wave);
    wave.clear();
    for (int c = 0; c < kCyclesPerRecording; ++c) engine.fire(period, load, rng, wave);
    return wave;
}

Bytes to_raw(const std::vector<double>& wave, double gain) {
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

void gen_class(DataGen& gen, const EngineClassModel& m) {
    Rng rng{std::mt19937(m.seed)};
    std::vector<std::vector<double>> waves;
    double peak = 0;
    for (double rpm : m.rows)
        for (int load = 0; load < 2; ++load) {
            waves.push_back(record(m, rpm, load, rng));
            for (double v : waves.back()) peak = std::max(peak, std::fabs(v));
        }
    const double gain = peak > 0 ? kPeak / peak : 0;
    std::string table = "SOUNDTABLE " + std::to_string(m.rows.size()) + " 2\n";
    for (double r : m.rows) table += std::to_string(int(r)) + " ";
    table += "\n0 1\n";
    char name[128];
    for (size_t r = 0; r < m.rows.size(); ++r)
        for (int load = 0; load < 2; ++load) {
            std::snprintf(name, sizeof name, "sounds/%s_%d_%d.raw", m.name, int(m.rows[r]), load);
            gen_write(gen, name, to_raw(waves[r * 2 + size_t(load)], gain));
            // Every other cell plays its cycles out of order, so neighbouring cells
            // cross-faded together do not line up cycle for cycle.
            const char* remap = (r + size_t(load)) % 2 ? "0 3 1 4 2 5 -1" : "-1";
            table += std::string(remap) + " " + std::to_string(kCyclesPerRecording) + " @" + name + "\n";
        }
    std::snprintf(name, sizeof name, "sounds/%s.table", m.name);
    gen_write_text(gen, name, table);
    gen_write_text(gen, m.definition, std::string("soundtable @") + name + "\n" + m.braap);
}

}  // namespace

void gen_sounds(DataGen& gen) {
    // Firing per turn and the share of it the exhaust stands open: a two-stroke's port
    // about 190 of 360 degrees, a four-stroke's valve about 250 of 720. Four-strokes'
    // valves close with a tick and their intake opens half a turn after the exhaust.
    const std::vector<Click> four_clicks = {{0.36, 0.05}, {0.52, 0.02}, {0.83, 0.06}, {0.98, 0.03}};
    const std::vector<Click> two_clicks = {{0.5, 0.015}, {0.0, 0.01}};
    // Each row: files; firings per turn and rows; exhaust open share, blowdown, push, gas
    // speed; the pipe (header, then on a two-stroke diffuser, belly, baffle cone, stinger,
    // into the silencer); its end and the silencer; intake; metal; flow noise; seed.
    const EngineClassModel classes[] = {
        {"mx450f", "default450f.braap", 0.5, {1500, 2500, 3500, 4750, 6000, 7500, 9000, 10500, 11750},
         0.35, 0.4, 0.5, 560, {{0.08, 44, 44}, {0.62, 44, 50}, {0.06, 50, 110}},
         -0.7, 1800, 420, 0.5, 190, 0.18, 2600, four_clicks, 0.10, 0x450fu,
         "# Big four-stroke: a long header into a silencer, a lumpy idle\n"
         "pipe 5.5 0.9182072 -0.15 0 15\n"
         "lowtorque -2.5\nhightorque 2.5\nminrpm 1200\n"
         "bias 0 40 -25 15\n"},
        {"mx250f", "default250f.braap", 0.5, {2000, 3000, 4250, 5750, 7250, 9000, 10750, 12500, 14000},
         0.35, 0.38, 0.45, 580, {{0.07, 38, 38}, {0.55, 38, 44}, {0.05, 44, 95}},
         -0.7, 2100, 700, 0.5, 230, 0.16, 3100, four_clicks, 0.11, 0x250fu,
         "# Small four-stroke: a shorter pipe, revs higher\n"
         "pipe 4.2 0.8 -0.15 0 15\n"
         "lowtorque -2.5\nhightorque 2.5\nminrpm 1600\n"
         "bias 0 20 -10 5\n"},
        {"mx250", "default250.braap", 1.0, {1800, 2800, 4000, 5250, 6500, 7750, 9000, 10250, 11250},
         0.53, 0.14, 0.3, 520,
         {{0.2, 44, 46}, {0.34, 46, 122}, {0.2, 122, 122}, {0.24, 122, 26}, {0.19, 26, 26}, {0.04, 26, 60}},
         -0.7, 2400, 1200, 0.7, 260, 0.12, 3600, two_clicks, 0.14, 0x2500u,
         "# 250 two-stroke: expansion chamber\n"
         "pipe 2.1 0.35 -0.25 0 15\n"
         "lowtorque -3.5\nhightorque 3.5\nminrpm 1400\n"
         "scale 1 1.004 0.997\n"},
        {"mx125", "default125.braap", 1.0, {2200, 3300, 4600, 6000, 7500, 9000, 10500, 12000, 13500},
         0.53, 0.1, 0.3, 530,
         {{0.17, 36, 38}, {0.3, 38, 102}, {0.16, 102, 102}, {0.19, 102, 21}, {0.16, 21, 21}, {0.03, 21, 50}},
         -0.7, 2800, 2000, 0.7, 300, 0.12, 4200, two_clicks, 0.15, 0x1250u,
         "# 125 two-stroke: a smaller chamber, revs higher\n"
         "pipe 1.75 0.3 -0.25 0 15\n"
         "lowtorque -3.5\nhightorque 3.5\nminrpm 1600\n"
         "scale 1 1.004 0.997\n"},
        {"mx50", "default50.braap", 1.0, {3000, 4250, 5500, 7000, 8500, 10000, 11500, 12500},
         0.5, 0.12, 0.3, 500,
         {{0.12, 22, 23}, {0.2, 23, 62}, {0.1, 62, 62}, {0.12, 62, 15}, {0.1, 15, 15}, {0.03, 15, 34}},
         -0.7, 3500, 1600, 0.7, 420, 0.1, 5200, two_clicks, 0.18, 0x0050u,
         "# 50 cc two-stroke: a tiny pipe and a high idle\n"
         "pipe 1.2 0.2 -0.2 0 15\n"
         "lowtorque -3.5\nhightorque 1.5\nminrpm 1900\n"},
    };
    for (const EngineClassModel& m : classes) gen_class(gen, m);
}

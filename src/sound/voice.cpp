// A bike's voice: one recorded cycle per engine firing, four players cross-fading the
// table's neighbouring cells, and the exhaust pipe as a feedback comb filter over the
// voice's own history. Integer phase and positions keep the firing times exact, so the
// same engine speeds give the same samples on every run.
#include <algorithm>
#include <cmath>

#include "sound/sound_internal.h"

namespace {

constexpr uint32_t kPhaseOne = 1u << 24;
constexpr int kRingMask = kVoiceRing - 1;
// Above this a firing would come more than once a sample; the clamp also keeps the
// integer phase step within its 24 bits.
constexpr double kMaxFiringFrequency = kSoundRate / 2.0;
constexpr double kMinFiringFrequency = 5;

double clamp01(double x) { return x > 0 ? (x < 1 ? x : 1) : 0; }  // NaN gives 0

uint32_t phase_step(double frequency) { return uint32_t(std::lround(frequency / kSoundRate * double(kPhaseOne))); }

// The pair of neighbouring entries around `value`: lo below, hi the first entry above,
// and how far between them value lies (1 when they are the same entry).
void bracket(const std::vector<float>& values, double value, int& lo, int& hi, double& frac) {
    const int n = int(values.size());
    int r = 0;
    while (r < n && !(values[size_t(r)] > value)) ++r;
    lo = std::clamp(r - 1, 0, n - 1);
    hi = std::clamp(r, 0, n - 1);
    if (lo == hi) {
        frac = 1;
        return;
    }
    const double span = double(values[size_t(hi)]) - values[size_t(lo)];
    frac = span > 0 ? clamp01((value - values[size_t(lo)]) / span) : 1;
}

void start_cycle(SoundPlayer& pl, const SoundCell& cell, float gain, uint32_t counter, double frequency) {
    pl.cell = &cell;
    pl.gain = gain;
    uint32_t cycle = counter;
    if (!cell.remap.empty()) cycle = uint32_t(cell.remap[counter % cell.remap.size()]);
    const double length = double(cell.sample_count) / cell.cycles;
    pl.position = int64_t(std::floor(length * (cycle % uint32_t(cell.cycles)))) * 1024;
    pl.step = int64_t(std::floor(frequency / kSoundRate * length * 1024));
}

// One firing: the engine speed for it (stepped through the bias and scale lists), the
// new firing rate, and the four cells around speed and load.
void fire(EngineVoice& v, double rpm, double load, double throttle) {
    const EngineSoundParams& p = v.params;
    rpm = p.scale[v.counter % uint32_t(p.scale_count)] * (p.bias[v.counter % uint32_t(p.bias_count)] + rpm);
    if (!(rpm >= p.min_rpm)) rpm = p.min_rpm;
    const SoundTable& t = *p.table;
    int lo, hi, clo, chi;
    double u, w;
    bracket(t.row_values, rpm, lo, hi, u);
    bracket(t.column_values, load, clo, chi, w);
    v.phase -= kPhaseOne;
    ++v.counter;
    v.firing_frequency = std::clamp(rpm * p.firings_per_rev / 60, kMinFiringFrequency, kMaxFiringFrequency);
    if (!std::isfinite(v.firing_frequency)) v.firing_frequency = kMinFiringFrequency;
    v.throttle_gain = float(p.closed_throttle_gain + (1 - p.closed_throttle_gain) * clamp01(throttle));
    const float gains[4] = {float((1 - u) * (1 - w)), float(u * (1 - w)), float(w * (1 - u)), float(u * w)};
    const SoundCell* cells[4] = {&t.cell(lo, clo), &t.cell(hi, clo), &t.cell(lo, chi), &t.cell(hi, chi)};
    for (int i = 0; i < 4; ++i) start_cycle(v.players[i], *cells[i], gains[i], v.counter, v.firing_frequency);
}

}  // namespace

EngineVoice* engine_voice_create(SoundLibrary& lib, Resources& res, AudioDevice* device, const char* engine_class,
                                 const char* definition) {
    auto* v = new EngineVoice;
    v->params = engine_sound_params(lib, res, engine_class, definition);
    for (SoundPlayer& pl : v->players) pl.cell = &v->params.table->cell(0, 0);
    v->channel = plat_channel_create(device, kVoiceRing, nullptr, 0);
    plat_channel_set_loop(v->channel, true);
    plat_channel_set_volume(v->channel, 0);
    plat_channel_play(v->channel);
    return v;
}

void engine_voice_free(EngineVoice* v) {
    if (!v) return;
    plat_channel_free(v->channel);
    delete v;
}

int engine_voice_render(EngineVoice& v, const EngineInputs& in, const Listener& ear, double gain) {
    const int play = plat_channel_position(v.channel);
    const int count = std::min((play - v.write_position + kVoiceRing + kVoiceLead) & kRingMask, kVoiceMaxBlock);
    if (count > 0) {
        const EngineSoundParams& p = v.params;
        const double load = clamp01((in.torque - p.low_torque) / (double(p.high_torque) - p.low_torque));
        const double rpm_now = std::isfinite(in.rpm) ? in.rpm : p.min_rpm;
        uint32_t step = phase_step(v.firing_frequency);
        for (int k = 0; k < count; ++k) {
            const int at = v.write_position;
            float s = 0;
            for (int tap = 0; tap < kPipeTaps; ++tap) s += p.pipe_gain[tap] * v.history[(at - p.pipe_delay[tap]) & kRingMask];
            for (SoundPlayer& pl : v.players) {
                const int64_t i = pl.position >> 10;
                if (i < pl.cell->sample_count) s += pl.gain * pl.cell->samples[i];
                pl.position += pl.step;
            }
            v.history[at] = std::isfinite(s) ? std::clamp(s, -16.0f, 16.0f) : 0.0f;  // the pipe's memory stays sound
            v.phase += step;
            if (v.phase >= kPhaseOne) {
                const double rpm = v.previous_rpm + (double(k) / count) * (rpm_now - v.previous_rpm);
                fire(v, rpm, load, in.throttle);
                step = phase_step(v.firing_frequency);
            }
            v.write_position = (at + 1) & kRingMask;
        }
        v.previous_rpm = rpm_now;
        const int start = (v.write_position - count) & kRingMask;
        for (int k = 0; k < count; ++k) {
            const long q = std::lround(double(v.history[(start + k) & kRingMask]) * 127 + 127);
            v.out[k] = uint8_t(std::clamp(q, 0L, 255L));
        }
        plat_channel_write(v.channel, count, v.out, start);
    }
    engine_voice_spatial(in, ear, gain * v.throttle_gain, &v.frequency, &v.volume, &v.pan);
    plat_channel_set_frequency(v.channel, v.frequency);
    plat_channel_set_volume(v.channel, v.volume);
    plat_channel_set_pan(v.channel, v.pan);
    return count;
}

void engine_voice_spatial(const EngineInputs& in, const Listener& ear, double gain, int* frequency, int* volume,
                          int* pan) {
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = ear.position[k] - in.position[k];
    const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double dist = std::sqrt(d2);
    const double c = double(kSpeedOfSound);
    double factor = 1;
    double side = 0;
    if (d2 >= 1.0 / 1024) {
        double u[3];
        for (int k = 0; k < 3; ++k) u[k] = d[k] / dist;
        const double den = 1 - (u[0] * in.velocity[0] + u[1] * in.velocity[1] + u[2] * in.velocity[2]) / c;
        const double num = 1 - (u[0] * ear.velocity[0] + u[1] * ear.velocity[1] + u[2] * ear.velocity[2]) / c;
        // A source closing faster than sound would go to an infinite pitch: hold it low.
        factor = 8 * den < num ? 0.125 : num / den;
        side = u[0] * ear.side[0] + u[1] * ear.side[1] + u[2] * ear.side[2];
    }
    const double hz = factor * kSoundRate;
    *frequency = std::isfinite(hz) ? int(std::clamp(hz, 100.0, 1000000.0)) : kSoundRate;
    const double a = std::max(1.0, 1 + (dist - 1) / 48);
    const double vol = gain / a * 32767;
    *volume = std::isfinite(vol) ? int(std::clamp(vol, 0.0, 32767.0)) : 0;
    const double pn = -side * 32767;
    *pan = std::isfinite(pn) ? int(std::clamp(pn, -32768.0, 32767.0)) : 0;
}

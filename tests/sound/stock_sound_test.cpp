// The stock engine sounds as a listener hears them: recorded as "--record-audio" does
// (the read-back device at 88320 frames a second, a 690-frame block after each race
// step, the voice made just before it) with the listener on the bike, and looked at
// through their spectra. An engine's note is a train of firings: its harmonics sit on
// the firing rate and move with the revs; a four-stroke fires every other turn, so its
// spectrum has lines between the crankshaft's orders where a two-stroke's has none.
#include <algorithm>
#include <functional>

#include "platform/platform.h"
#include "sound_fixture.h"
#include "spectrum.h"

namespace {

constexpr int kRecordRate = 88320;
constexpr int kStepHz = 128;
constexpr int kBlock = kRecordRate / kStepHz;
constexpr int kDecimate = 16;  // the spectra look below 2.7 kHz
constexpr double kRate = double(kRecordRate) / kDecimate;
constexpr double kLead = double(kVoiceLead) / kSoundRate;  // what is made is heard this late

struct EngineClass {
    const char* cls;
    double firings_per_rev;
    double low_rpm, high_rpm;  // a sweep's ends
};

const EngineClass kClasses[] = {
    {"50", 1, 3500, 11000}, {"125", 1, 3000, 12500}, {"250", 1, 2500, 10500},
    {"250f", 0.5, 3000, 12500}, {"450f", 0.5, 2500, 10500},
};

class StockSound : public SoundTest {
protected:
    void SetUp() override {
        SoundTest::SetUp();
        use_stock_data();
    }
    // `seconds` of one class's engine at full throttle and load, its speed rpm(t), as the
    // left side of the recording (the right is the same), decimated, from 0.5 s on
    // (the ring starts silent).
    std::vector<float> record(const char* cls, const std::function<double(double)>& rpm, double seconds) {
        AudioDevice* d = plat_audio_open_readback(kRecordRate, kBlock);
        EngineVoice* v = engine_voice_create(lib, res(), d, cls, nullptr);
        std::vector<float> left;
        const int steps = int(seconds * kStepHz);
        for (int step = 0; step < steps; ++step) {
            EngineInputs in;
            in.rpm = rpm(double(step) / kStepHz);
            in.torque = 10;
            in.throttle = 1;
            engine_voice_render(*v, in, Listener{}, 1);
            size_t bytes = 0;
            const uint8_t* block = plat_audio_render(d, &bytes);
            if (step < kStepHz / 2) continue;
            for (size_t i = 0; i < bytes; i += 2) left.push_back(float(int(block[i]) - 128) / 128.0f);
        }
        engine_voice_free(v);
        plat_audio_close(d);
        EXPECT_TRUE(messages.empty()) << messages[0];
        return spectrum_decimate(left, kDecimate);
    }
};

// Held at one speed, the strongest of the low harmonics is the firing rate itself: not
// half of it (a four-stroke heard as firing every turn, or a pipe ringing below it) and
// not twice it.
TEST_F(StockSound, TheStrongestLowHarmonicIsTheFiringRate) {
    for (const EngineClass& c : kClasses)
        for (double rpm : {c.low_rpm + 500, (c.low_rpm + c.high_rpm) / 2, c.high_rpm}) {
            const std::vector<float> x = record(c.cls, [&](double) { return rpm; }, 2.5);
            const Spectrum s = spectrum_of(x.data(), x.size(), kRate);
            const double firing = rpm * c.firings_per_rev / 60;
            EXPECT_NEAR(spectrum_strongest(s, 0.4 * firing, 2.5 * firing), firing, 0.03 * firing)
                << c.cls << " at " << rpm << " rpm";
        }
}

// An engine, not a tone: at a steady speed many harmonics of the firing rate are heard,
// and the sound sits on them rather than between them.
TEST_F(StockSound, TheNoteIsRichInHarmonicsOfTheFiringRate) {
    for (const EngineClass& c : kClasses)
        for (double rpm : {c.low_rpm, c.high_rpm}) {
            const std::vector<float> x = record(c.cls, [&](double) { return rpm; }, 2);
            const Spectrum s = spectrum_of(x.data(), x.size(), kRate);
            const double firing = rpm * c.firings_per_rev / 60;
            double on[9], strongest = 0, on_power = 0, off_power = 0;
            for (int k = 1; k <= 8; ++k) {
                on[k] = spectrum_amplitude(s, k * firing);
                const double off = spectrum_amplitude(s, (k - 0.5) * firing);
                strongest = std::max(strongest, on[k]);
                on_power += on[k] * on[k];
                off_power += off * off;
            }
            int heard = 0;
            for (int k = 1; k <= 8; ++k) heard += on[k] > 0.05 * strongest;  // within 26 dB
            EXPECT_GE(heard, 4) << c.cls << " at " << rpm << " rpm";
            EXPECT_GT(on_power, 20 * off_power) << c.cls << " at " << rpm << " rpm";
        }
}

// A rev sweep's spectrogram: in every fifth of a second the fundamental found from the
// harmonics (not told the answer, searched from under half to over twice it) is the
// firing rate of the revs heard then, so the harmonics climb with the engine.
TEST_F(StockSound, ARevSweepsHarmonicsFollowTheRevs) {
    constexpr double kSweep = 5;  // seconds from low to high revs
    for (const EngineClass& c : kClasses) {
        auto rpm_at = [&](double t) { return c.low_rpm + (c.high_rpm - c.low_rpm) * std::clamp(t / kSweep, 0.0, 1.0); };
        const std::vector<float> x = record(c.cls, rpm_at, kSweep + kLead);
        const size_t window = size_t(0.2 * kRate);
        double previous = 0;
        for (size_t at = 0; at + window <= x.size(); at += window) {
            const double heard = 0.5 + (double(at) + window / 2.0) / kRate - kLead;
            const double firing = rpm_at(heard) * c.firings_per_rev / 60;
            const Spectrum s = spectrum_of(x.data() + at, window, kRate);
            const double found = spectrum_fundamental(s, 0.45 * firing, 2.2 * firing, 5);
            EXPECT_NEAR(found, firing, 0.05 * firing) << c.cls << " at " << heard << " s";
            EXPECT_GT(found, previous) << c.cls << " at " << heard << " s";
            previous = found;
        }
    }
}

// Order by order of the crankshaft's turning, a four-stroke's lines fall halfway between
// the orders as well as on them (a firing every second turn); a two-stroke's only on them.
TEST_F(StockSound, FourStrokesHaveHalfOrdersAndTwoStrokesNone) {
    for (const EngineClass& c : kClasses)
        for (double rpm : {4000.0, 8000.0}) {
            const std::vector<float> x = record(c.cls, [&](double) { return rpm; }, 2);
            const Spectrum s = spectrum_of(x.data(), x.size(), kRate);
            double half = 0, all = 0;
            for (int h = 1; h <= 16; ++h) {  // orders 0.5, 1, 1.5 .. 8
                const double a = spectrum_amplitude(s, h * 0.5 * rpm / 60);
                all += a * a;
                if (h % 2) half += a * a;
            }
            if (c.firings_per_rev < 1) EXPECT_GT(half / all, 0.3) << c.cls << " at " << rpm << " rpm";
            else EXPECT_LT(half / all, 0.05) << c.cls << " at " << rpm << " rpm";
        }
}

}  // namespace

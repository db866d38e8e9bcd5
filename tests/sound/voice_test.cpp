// Engine voices: firings at the engine's rate, the cells they play, how far ahead they
// write, what they write into the channel, and where the listener hears them.
#include <cmath>
#include <cstring>

#include "platform/platform.h"
#include "sound_fixture.h"

namespace {

EngineInputs steady(double rpm, double torque = 5, double throttle = 1) {
    EngineInputs in;
    in.rpm = rpm;
    in.torque = torque;
    in.throttle = throttle;
    return in;
}

class Voices : public SoundTest {
protected:
    void TearDown() override {
        for (EngineVoice* v : voices) engine_voice_free(v);
        SoundTest::TearDown();
    }
    // A voice with its definition given as text (written as "v.braap").
    EngineVoice& voice(const char* cls, const std::string& definition, AudioDevice* device = nullptr) {
        write_data("v.braap", definition);
        voices.push_back(engine_voice_create(lib, res(), device, cls, "@v.braap"));
        return *voices.back();
    }
    // Makes exactly `n` samples (no device, so the play position stays at 0: the write
    // position is put where the lead asks for n more).
    static int render_samples(EngineVoice& v, const EngineInputs& in, int n) {
        v.write_position = (kVoiceLead - n + kVoiceRing) % kVoiceRing;
        return engine_voice_render(v, in, Listener{}, 1);
    }
    // One sample at a time until the given firing has just happened.
    static void run_until_fired(EngineVoice& v, const EngineInputs& in, uint32_t firings) {
        for (int i = 0; i < 200000 && v.counter < firings; ++i) render_samples(v, in, 1);
        ASSERT_EQ(v.counter, firings);
    }
    std::vector<EngineVoice*> voices;
};

TEST_F(Voices, FiringsComeAtTheEngineRate) {
    // Four-stroke, a firing every other turn: 6000 rpm is 50 firings a second.
    EngineVoice& v = voice("450f", "minrpm 1000\n");
    run_until_fired(v, steady(6000), 3);
    EXPECT_DOUBLE_EQ(v.firing_frequency, 50);
    // Over one second of samples the count of firings is the rate.
    const uint32_t before = v.counter;
    for (int frame = 0; frame < 100; ++frame) ASSERT_EQ(render_samples(v, steady(6000), 441), 441);
    EXPECT_NEAR(double(v.counter - before), 50, 1);
    // A two-stroke fires every turn; below the idle the idle holds.
    EngineVoice& two = voice("125", "minrpm 1500\n");
    run_until_fired(two, steady(6000), 3);
    EXPECT_DOUBLE_EQ(two.firing_frequency, 100);
    run_until_fired(two, steady(200), 6);
    EXPECT_DOUBLE_EQ(two.firing_frequency, 25);
}

TEST_F(Voices, ABiasListAlternatesTheFiringSpeed) {
    EngineVoice& v = voice("450f", "bias 0 200\n");
    std::vector<double> rates;
    for (uint32_t n = 3; n < 9; ++n) {
        run_until_fired(v, steady(6000), n);
        rates.push_back(v.firing_frequency);
    }
    for (size_t i = 0; i + 1 < rates.size(); ++i) EXPECT_NEAR(std::fabs(rates[i] - rates[i + 1]), 200 * 0.5 / 60, 1e-9);
}

TEST_F(Voices, OneCellPlaysAloneAtEverySpeedAndLoad) {
    write_samples("one.raw", 400, [](int i) { return (i % 100) / 100.0; });
    write_data("one.table", "SOUNDTABLE 1 1\n5000\n0.5\n-1 4 one.raw\n");
    for (double rpm : {1500.0, 5000.0, 12000.0})
        for (double torque : {-10.0, 0.0, 10.0}) {
            EngineVoice& v = voice("250f", "soundtable one.table\n");
            run_until_fired(v, steady(rpm, torque), 2);
            float total = 0;
            for (const SoundPlayer& p : v.players) {
                EXPECT_EQ(p.cell, &v.params.table->cell(0, 0));
                total += p.gain;
            }
            EXPECT_FLOAT_EQ(v.players[3].gain, 1);
            EXPECT_FLOAT_EQ(total, 1);
        }
}

TEST_F(Voices, SpeedAndLoadCrossFadeTheNeighbouringCells) {
    for (const char* f : {"a.raw", "b.raw", "c.raw", "d.raw", "e.raw", "f.raw"}) write_samples(f, 400, [](int) { return 0.1; });
    write_data("t.table", "SOUNDTABLE 3 2\n3000 6000 9000\n0 1\n"
                          "-1 4 a.raw -1 4 b.raw\n-1 4 c.raw -1 4 d.raw\n-1 4 e.raw -1 4 f.raw\n");
    EngineVoice& v = voice("450f", "soundtable t.table\nlowtorque -2\nhightorque 2\n");
    const SoundTable& t = *v.params.table;
    // 7500 rpm halfway between rows 1 and 2; torque 1 three quarters up the load.
    run_until_fired(v, steady(7500, 1), 3);
    const SoundCell* want[4] = {&t.cell(1, 0), &t.cell(2, 0), &t.cell(1, 1), &t.cell(2, 1)};
    const float gains[4] = {0.5f * 0.25f, 0.5f * 0.25f, 0.75f * 0.5f, 0.5f * 0.75f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v.players[i].cell, want[i]) << i;
        EXPECT_FLOAT_EQ(v.players[i].gain, gains[i]) << i;
    }
    // Below the first row only the first row plays (u = 1 on the pair (0, 0)).
    run_until_fired(v, steady(1000, 9), v.counter + 2);
    EXPECT_EQ(v.players[3].cell, &t.cell(0, 1));
    EXPECT_FLOAT_EQ(v.players[3].gain, 1);
    EXPECT_EQ(v.players[0].gain, 0);
}

TEST_F(Voices, EachFiringStartsItsCycleAndPlaysItInOneFiringPeriod) {
    write_samples("r.raw", 1000, [](int) { return 0.2; });
    write_data("r.table", "SOUNDTABLE 1 1\n5000\n0\n3 1 -1 4 r.raw\n");
    EngineVoice& v = voice("450f", "soundtable r.table\n");
    run_until_fired(v, steady(6000), 1);
    // Firing 1 plays remap[1 mod 2] = cycle 1 of 4 cycles of 250 samples.
    const SoundPlayer& p = v.players[3];
    const double at_firing = 250.0 * 1024;
    EXPECT_EQ(p.step, int64_t(std::floor(50.0 / kSoundRate * 250 * 1024)));
    EXPECT_EQ(p.position, int64_t(at_firing));
    run_until_fired(v, steady(6000), 2);
    EXPECT_EQ(p.position, int64_t(3 * 250 * 1024));  // firing 2: remap[0] = cycle 3
}

// A cycle count of "3.75" is 3 whole cycles; a cycle is then 1001 / 3 samples, not a
// whole 333, and starts at the floor of its place; a remap entry of -4 is cycle 2 of 3.
TEST_F(Voices, CycleCountsAreWholeAndCycleLengthsAreNot) {
    write_samples("r.raw", 1001, [](int) { return 0.2; });
    write_data("r.table", "SOUNDTABLE 1 1\n5000\n0\n-4 -1 3.75 r.raw\n");
    EngineVoice& v = voice("450f", "soundtable r.table\n");
    const SoundCell& cell = v.params.table->cell(0, 0);
    EXPECT_EQ(cell.cycles, 3);
    EXPECT_EQ(cell.remap, (std::vector<int>{2}));
    run_until_fired(v, steady(6000), 1);
    const SoundPlayer& p = v.players[3];
    EXPECT_EQ(p.position, int64_t(667) * 1024);  // 2 x 333.67 = 667.33
    EXPECT_EQ(p.step, 387);                        // 50 / 44100 x 333.67 x 1024 = 387.39
}

// Played through a device at the voice's own rate, the mix is the voice's history as
// 8-bit samples, 0.1 s after they were made.
TEST_F(Voices, RenderingKeepsTheLeadAndTheDevicePlaysWhatWasMade) {
    AudioDevice* d = plat_audio_open_readback(kSoundRate, 441);
    ASSERT_NE(d, nullptr);
    EngineVoice& v = voice("450f", "minrpm 1000\n", d);
    ASSERT_NE(v.channel, nullptr);
    Listener ear;
    // The first render fills from 11025 towards the lead ahead of play (which is 0):
    // more than a frame may make, so 8820.
    EXPECT_EQ(engine_voice_render(v, steady(5000), ear, 1), kVoiceMaxBlock);
    EXPECT_EQ(v.write_position, kVoiceStartWrite + kVoiceMaxBlock);
    auto level15 = [](int byte) { const int j = byte - 128; return j >= 0 ? j * 15 / 32 : -((-j) * 15 / 32); };
    for (int frame = 0; frame < 200; ++frame) {
        const int play = plat_channel_position(v.channel);
        size_t bytes = 0;
        const uint8_t* block = plat_audio_render(d, &bytes);
        ASSERT_EQ(bytes, 882u);
        if (frame > 4) {
            // Level 15 on both sides: full volume, the bike at the listener.
            for (int i = 0; i < 441; ++i) {
                const float s = v.history[(play + i) % kVoiceRing];
                const int byte = int(std::clamp(std::lround(s * 127.0 + 127), 0L, 255L));
                ASSERT_EQ(block[2 * i], 128 + level15(byte)) << "frame " << frame << " sample " << i;
                ASSERT_EQ(block[2 * i + 1], block[2 * i]);
            }
        }
        engine_voice_render(v, steady(5000 + 20 * frame), ear, 1);
        if (frame > 4) {
            ASSERT_EQ((v.write_position - plat_channel_position(v.channel) + kVoiceRing) % kVoiceRing, kVoiceLead);
        }
    }
    EXPECT_EQ(v.volume, 32767);
    engine_voice_free(voices.back());  // the channel goes before its device
    voices.pop_back();
    plat_audio_close(d);
}

TEST_F(Voices, WithoutADeviceTheVoiceStillRuns) {
    EngineVoice& v = voice("250", "");
    ASSERT_EQ(v.channel, nullptr);
    Listener ear;
    EXPECT_EQ(engine_voice_render(v, steady(8000), ear, 1), kVoiceMaxBlock);
    EXPECT_GT(v.counter, 0u);
    EXPECT_EQ(v.write_position, kVoiceStartWrite + kVoiceMaxBlock);
}

// The same engine speeds give the same samples, bit for bit.
TEST_F(Voices, SameInputsSameSamples) {
    EngineVoice& a = voice("450f", "pipe 5 0.9 -0.85 0 15\nbias 0 40 -25\n");
    EngineVoice& b = voice("450f", "pipe 5 0.9 -0.85 0 15\nbias 0 40 -25\n");
    for (int frame = 0; frame < 40; ++frame) {
        const EngineInputs in = steady(2000 + 150 * frame, frame % 7 - 3, (frame % 5) / 4.0);
        for (EngineVoice* v : {&a, &b}) render_samples(*v, in, 700);
    }
    EXPECT_EQ(std::memcmp(a.history, b.history, sizeof a.history), 0);
    float peak = 0;
    for (float s : a.history) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.05f);
}

TEST_F(Voices, HostileInputsStayBounded) {
    EngineVoice& v = voice("450f", "bias 1e30 -1e30\nscale 1e30\nminrpm -5\npipe 1e9 1e9 1e9 0 15\n");
    Listener ear;
    for (double rpm : {std::nan(""), 1e300, -1e300, 0.0}) {
        EngineInputs in = steady(rpm, std::nan(""), std::nan(""));
        in.position[0] = std::nan("");
        engine_voice_render(v, in, ear, 1);
        EXPECT_GE(v.firing_frequency, 5);
        EXPECT_LE(v.firing_frequency, kSoundRate / 2);
        EXPECT_GE(v.volume, 0);
        EXPECT_LE(v.volume, 32767);
        for (float s : v.history) ASSERT_TRUE(s >= -16 && s <= 16);
    }
    // A gain that is not a number is silence, not a volume out of range.
    engine_voice_render(v, steady(5000), ear, std::nan(""));
    EXPECT_EQ(v.volume, 0);
}

TEST_F(Voices, TheListenerHearsPitchDistanceAndSide) {
    const double c = kSpeedOfSound;
    struct Case {
        const char* what;
        double pos[3], vel[3], ear_vel[3], gain;
        int frequency, volume, pan;
    } cases[] = {
        {"at the listener", {0, 0, 0}, {50, 0, 0}, {0, 0, 0}, 1, 44100, 32767, 0},
        {"half gain", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.5, 44100, 16383, 0},
        {"49 ft right, still", {49, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, 44100, 16383, 32767},
        {"10 ft left", {-10, 0, 0}, {0, 0, 0}, {0, 0, 0}, 1, 44100, int(32767 / (1 + 9 / 48.0)), -32767},
        {"coming at 100 ft/s", {0, 0, -200}, {0, 0, 100}, {0, 0, 0}, 1, int(44100 / (1 - 100 / c)), int(32767 / (1 + 199 / 48.0)), 0},
        {"going at 100 ft/s", {0, 0, -200}, {0, 0, -100}, {0, 0, 0}, 1, int(44100 / (1 + 100 / c)), int(32767 / (1 + 199 / 48.0)), 0},
        {"listener closing", {0, 0, -200}, {0, 0, 0}, {0, 0, -100}, 1, int(44100 * (1 + 100 / c)), int(32767 / (1 + 199 / 48.0)), 0},
        {"faster than sound", {0, 0, -200}, {0, 0, 2000}, {0, 0, 0}, 1, 44100 / 8, int(32767 / (1 + 199 / 48.0)), 0},
    };
    for (const Case& k : cases) {
        EngineInputs in;
        Listener ear;
        for (int i = 0; i < 3; ++i) {
            in.position[i] = k.pos[i];
            in.velocity[i] = k.vel[i];
            ear.velocity[i] = k.ear_vel[i];
        }
        int f, vol, pan;
        engine_voice_spatial(in, ear, k.gain, &f, &vol, &pan);
        EXPECT_NEAR(f, k.frequency, 1) << k.what;
        EXPECT_NEAR(vol, k.volume, 1) << k.what;
        EXPECT_NEAR(pan, k.pan, 1) << k.what;
    }
}

}  // namespace

// The sound device: the software mixer's levels, budget, looping and one-shot channels,
// ring writes and output conversion, the read-back device, and the SDL2 outputs on
// SDL's dummy driver.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/audio.h"
#include "platform/platform.h"
#include "testkit/testkit.h"

namespace {

// Each test gets a fresh home directory with the log file inside it and no KIVO_OPTIONS from the
// outer environment; each change to KIVO_OPTIONS here is followed by plat_options_reset_for_tests,
// as options() below also does.
class Audio : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        unsetenv("KIVO_OPTIONS");
        setenv("KIVO_LOGFILE", (root + "/log.txt").c_str(), 1);
        plat_options_reset_for_tests();
    }
    void TearDown() override {
        // Tests that open a platform store it in this field so it is closed here; the others leave
        // it nullptr.
        plat_close(platform);
        plat_log(nullptr);
        unsetenv("KIVO_OPTIONS");
        plat_options_reset_for_tests();
        TempHome::TearDown();
    }
    void options(const char* text) {
        setenv("KIVO_OPTIONS", text, 1);
        plat_options_reset_for_tests();
    }
    // plat_log(nullptr) comes before the read, so the text returned is the file as it stands after
    // that call.
    std::string log() {
        plat_log(nullptr);
        return read_file(root + "/log.txt");
    }
    Platform* platform = nullptr;
};

// Unsigned 8-bit samples with 128 as silence: a value of 128 + 64 is a sample 64 above silence.
std::vector<uint8_t> constant(int n, uint8_t value) { return std::vector<uint8_t>(size_t(n), value); }

// The volume giving `level` on the left side of a channel panned hard left.
int volume_for_left_level(int level) { return level * 1024 + 1; }

// At full volume a centred channel gets 15 on each side and a hard pan gives one side 31 and the
// other 0; half volume centred splits as 7 left and 8 right.
TEST_F(Audio, SideLevelsFollowVolumeAndPan) {
    struct Case {
        int volume, pan, left, right;
    } cases[] = {
        {32767, 0, 15, 15}, {32767, -32768, 31, 0}, {32767, 32767, 0, 31}, {0, 0, 0, 0}, {16384, 0, 7, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mixer_left_level(c.volume, c.pan), c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(mixer_right_level(c.volume, c.pan), c.right) << c.volume << " " << c.pan;
    }
}

// The u8 output is the sum plus 128, clamped to 0..255, so -128 still reaches 0; the s16 output is
// the sum times 256, held to ±127 x 256 = ±32512, so -128 and -127 give the same sample.
TEST_F(Audio, SumsBecomeOutputSamplesWithinTheirRange) {
    struct Case {
        int sum;
        uint8_t u8;
        int16_t s16;
    } cases[] = {{0, 128, 0},       {-1, 127, -256},     {-127, 1, -32512}, {-128, 0, -32512},
                 {126, 254, 32256}, {127, 255, 32512},   {5000, 255, 32512}, {-126, 2, -32256}};
    for (const Case& c : cases) {
        EXPECT_EQ(mixer_to_u8(c.sum), c.u8) << c.sum;
        EXPECT_EQ(mixer_to_s16(c.sum), c.s16) << c.sum;
    }
}

// A fragment is 1/64 s, truncated: 44100 / 64 = 689.06 gives 689 and 22050 / 64 = 344.5 gives 344.
// Mixahead in milliseconds becomes fragments of 15.625 ms: 125 ms is 8, and the count is held
// between 1 and 32.
TEST_F(Audio, WaveOutputFragmentsAndMixahead) {
    EXPECT_EQ(waveout_fragment_frames(44100), 689);
    EXPECT_EQ(waveout_fragment_frames(22050), 344);
    EXPECT_EQ(waveout_mixahead_fragments(125), 8);
    EXPECT_EQ(waveout_mixahead_fragments(0), 1);
    EXPECT_EQ(waveout_mixahead_fragments(100000), 32);
}

TEST_F(Audio, ReadbackMixesAFullChannelToBothSides) {
    AudioDevice* d = plat_audio_open_readback(88320, 690);
    ASSERT_NE(d, nullptr);
    const auto samples = constant(1000, 128 + 64);
    AudioChannel* c = plat_channel_create(d, 1000, samples.data(), 0);
    ASSERT_NE(c, nullptr);
    plat_channel_set_loop(c, true);
    plat_channel_play(c);
    size_t bytes = 0;
    const uint8_t* block = plat_audio_render(d, &bytes);
    // 690 frames of two one-byte sides each is 1380 bytes.
    ASSERT_EQ(bytes, 1380u);
    // Level 15 on each side: 64 x 15 / 32 = 30 above silence.
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(block[i], 128 + 30) << i;
    plat_audio_close(d);
    EXPECT_NE(log().find("Opening readback audio...\n"), std::string::npos);
}

TEST_F(Audio, AMonoDeviceHearsEveryChannelOnItsOneSideAtFullLevel) {
    // Device callbacks that do nothing, so the mixer can be driven directly through mixer_mix.
    static const AudioOps kOps = {"test", [](AudioDevice*) {}, [](AudioDevice*) { return true; }, nullptr};
    AudioDevice* d = audio_device_new(&kOps, 22050, false, MixFormat::u8, 16);
    const auto samples = constant(100, 128 + 64);
    AudioChannel* c = plat_channel_create(d, 100, samples.data(), 0);
    plat_channel_set_pan(c, 20000);
    plat_channel_set_loop(c, true);
    plat_channel_play(c);
    // On a mono device the pan given is replaced by hard left, so the one side gets the full level
    // 31 and the other side gets 0.
    EXPECT_EQ(c->pan, kAudioPanLeft);
    EXPECT_EQ(c->level[0], 31);
    EXPECT_EQ(c->level[1], 0);
    uint8_t out[50];
    ASSERT_TRUE(mixer_mix(d->mixer, 50, out));
    // 64 x 31 / 32 = 62 above silence, one byte per frame since there is one side.
    for (uint8_t b : out) ASSERT_EQ(b, 128 + 62);
    audio_device_free(d);
}

// Twenty audible channels and a budget of sixteen: the sixteen loudest sides are heard,
// and every channel moves on all the same.
TEST_F(Audio, TheBudgetHearsTheLoudestSidesAndKeepsTheRestInStep) {
    // With a 100-frame block, each channel should advance exactly 100 samples.
    AudioDevice* d = plat_audio_open_readback(22050, 100);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->mixer.budget, 16);
    const auto samples = constant(1000, 128 + 32);  // entry = the level itself
    std::vector<AudioChannel*> channels;
    for (int level = 12; level <= 31; ++level) {
        AudioChannel* c = plat_channel_create(d, 1000, samples.data(), 0);
        plat_channel_set_pan(c, kAudioPanLeft);
        plat_channel_set_volume(c, volume_for_left_level(level));
        ASSERT_EQ(c->level[0], level);
        plat_channel_play(c);
        channels.push_back(c);
    }
    size_t bytes = 0;
    plat_audio_render(d, &bytes);
    int heard = 0;
    // The sixteen loudest levels, 16 to 31, sum to 376; levels 12 to 15 are left out of the
    // accumulator.
    for (int level = 16; level <= 31; ++level) heard += level;
    // Side 0, the side that level[0] feeds, is checked at the first and the last frame of the
    // block.
    EXPECT_EQ(d->mixer.accumulator[0][0], heard);
    EXPECT_EQ(d->mixer.accumulator[0][99], heard);
    for (AudioChannel* c : channels) EXPECT_EQ(plat_channel_position(c), 100);
    plat_audio_close(d);
}

// A looping ring kept 4410 samples ahead of its play position, as an engine voice keeps
// it, plays exactly the stream written, across many wraps of the ring.
TEST_F(Audio, ALoopingRingWrittenAheadPlaysContinuously) {
    // The lead is 0.1 s and the block 0.01 s at 44100 Hz; 300 blocks of 441 samples make 132300
    // samples, a little over four times the 32768-sample ring.
    constexpr int kRing = 32768, kLead = 4410, kBlock = 441;
    AudioDevice* d = plat_audio_open_readback(44100, kBlock);
    ASSERT_NE(d, nullptr);
    AudioChannel* c = plat_channel_create(d, kRing, nullptr, 0);
    plat_channel_set_loop(c, true);
    plat_channel_set_pan(c, kAudioPanLeft);
    plat_channel_play(c);
    auto sample = [](long n) { return uint8_t(128 + n % 64); };
    long written = 0, played = 0;
    std::vector<uint8_t> chunk;
    for (int frame = 0; frame < 300; ++frame) {  // 3 s: the ring wraps four times
        // The first frame writes 4410 samples; after that, each frame tops up only the 441 samples
        // just played, starting where the last write ended.
        const long ahead = played + kLead;
        chunk.clear();
        for (long n = written; n < ahead; ++n) chunk.push_back(sample(n));
        // The write position is taken modulo the ring, and a chunk that runs past the end wraps to
        // the start, as the next test shows.
        plat_channel_write(c, int(chunk.size()), chunk.data(), int(written % kRing));
        written = ahead;
        size_t bytes = 0;
        const uint8_t* block = plat_audio_render(d, &bytes);
        for (int i = 0; i < kBlock; ++i) {
            const long n = played + i;
            // Only the left byte of each frame is checked; at level 31 a sample d above silence
            // comes out as d x 31 / 32.
            ASSERT_EQ(block[2 * i], 128 + (n % 64) * 31 / 32) << "sample " << n;
        }
        // After each block the play position must equal the samples played modulo the ring, so a
        // drift of even one sample fails at once.
        played += kBlock;
        ASSERT_EQ(plat_channel_position(c), int(played % kRing));
    }
    plat_audio_close(d);
}

TEST_F(Audio, WritesWrapAndKeepOnlyTheNewestRingfulInPlace) {
    AudioDevice* d = plat_audio_open_readback(22050, 64);
    // A channel made with nullptr samples starts as silence, 128, which is what the unwritten
    // slots in after_wrap show.
    AudioChannel* c = plat_channel_create(d, 10, nullptr, 0);
    std::vector<uint8_t> bytes(25);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    plat_channel_write(c, 4, bytes.data(), 8);  // 8, 9, then 0, 1
    const uint8_t after_wrap[10] = {2, 3, 128, 128, 128, 128, 128, 128, 0, 1};
    EXPECT_EQ(std::memcmp(c->buffer->bytes, after_wrap, 10), 0);
    // 25 samples from position 3 would have ended at 28: the last ten land at 18..27.
    plat_channel_write(c, 25, bytes.data(), 3);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(c->buffer->bytes[(18 + i) % 10], 15 + i);
    plat_channel_write(c, 1, bytes.data() + 7, -1);  // a position before the start wraps too
    EXPECT_EQ(c->buffer->bytes[9], 7);
    plat_audio_close(d);
}

TEST_F(Audio, RatedChannelsAreResampledOnceAndDuplicatesShareTheirSamples) {
    AudioDevice* d = plat_audio_open_readback(22050, 64);
    std::vector<uint8_t> src(100);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i);
    AudioChannel* c = plat_channel_create(d, 100, src.data(), 11025);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->buffer->length, 200);
    // Halving the rate doubles each source sample in place, with no blending between neighbours:
    // index i holds source i / 2.
    for (int i = 0; i < 200; ++i) ASSERT_EQ(c->buffer->bytes[i], i / 2);
    AudioChannel* twin = plat_channel_duplicate(c);
    ASSERT_NE(twin, nullptr);
    // The duplicate points at the same sample buffer, so a write through either channel is seen by
    // both.
    EXPECT_EQ(twin->buffer, c->buffer);
    const uint8_t x = 77;
    plat_channel_write(twin, 1, &x, 5);
    EXPECT_EQ(c->buffer->bytes[5], 77);
    // The shared buffer outlives the first channel freed.
    plat_channel_free(c);  // the twin keeps the samples
    EXPECT_EQ(twin->buffer->bytes[5], 77);
    plat_channel_free(twin);
    plat_audio_close(d);
}

TEST_F(Audio, AOneShotChannelPlaysOnceAndFinishes) {
    AudioDevice* d = plat_audio_open_readback(22050, 150);
    const auto samples = constant(100, 128 + 64);
    AudioChannel* c = plat_channel_create(d, 100, samples.data(), 0);
    EXPECT_EQ(plat_channel_position(c), 0);
    plat_channel_play(c);
    EXPECT_EQ(plat_channel_position(c), 0);  // restarts at the next block
    size_t bytes = 0;
    const uint8_t* block = plat_audio_render(d, &bytes);
    // At the default level of 15, a sample 64 above silence comes out 30 above, the same as in the
    // readback test; after its 100 samples the channel adds nothing and the rest of the block is
    // silence.
    for (int i = 0; i < 150; ++i) ASSERT_EQ(block[2 * i], i < 100 ? 128 + 30 : 128) << i;
    EXPECT_TRUE(c->finished);
    // Once finished, the position reads 0 again.
    EXPECT_EQ(plat_channel_position(c), 0);
    plat_channel_play(c);  // and plays again from the start
    block = plat_audio_render(d, &bytes);
    EXPECT_EQ(block[0], 128 + 30);
    EXPECT_EQ(block[2 * 100], 128);
    EXPECT_TRUE(c->finished);
    plat_audio_close(d);
}

TEST_F(Audio, ChannelFrequencySetsTheStep) {
    AudioDevice* d = plat_audio_open_readback(22050, 100);
    AudioChannel* c = plat_channel_create(d, 1000, nullptr, 0);
    plat_channel_set_loop(c, true);
    plat_channel_play(c);
    plat_channel_set_frequency(c, 44100);
    size_t bytes = 0;
    plat_audio_render(d, &bytes);
    // Doubling the rate steps two samples per output frame, so 100 frames move it to 200; at half
    // the rate the next 100 frames add only 50, giving 250.
    EXPECT_EQ(plat_channel_position(c), 200);
    plat_channel_set_frequency(c, 11025);
    plat_audio_render(d, &bytes);
    EXPECT_EQ(plat_channel_position(c), 250);
    plat_channel_stop(c);
    // Stopping rewinds the position to 0.
    EXPECT_EQ(plat_channel_position(c), 0);
    plat_audio_close(d);
}

// A device or channel rate below zero is refused (a device's at zero too); a channel's
// frequency at zero or below holds it where it is, never stepping backwards.
TEST_F(Audio, NegativeAndZeroRatesAreRefusedOrHoldStill) {
    for (int rate : {0, -1, -88320}) EXPECT_EQ(plat_audio_open_readback(rate, 690), nullptr) << rate;
    AudioDevice* d = plat_audio_open_readback(22050, 100);
    const auto loud = constant(1000, 255);
    // A rate of 0 at creation keeps the samples as given, as every other test uses it; a negative
    // rate gives no channel at all.
    EXPECT_EQ(plat_channel_create(d, 1000, loud.data(), -22050), nullptr);
    for (int hz : {0, -1, -44100}) {
        AudioChannel* c = plat_channel_create(d, 1000, loud.data(), 0);
        ASSERT_NE(c, nullptr);
        plat_channel_set_loop(c, true);
        plat_channel_play(c);
        plat_channel_set_frequency(c, hz);
        size_t bytes = 0;
        // Three blocks of 100 frames with the frequency held at zero or below must leave the
        // position where it started.
        for (int block = 0; block < 3; ++block) plat_audio_render(d, &bytes);
        EXPECT_EQ(plat_channel_position(c), 0) << hz;
        plat_channel_free(c);
    }
    plat_audio_close(d);
}

TEST_F(Audio, WithoutADeviceEveryCallIsANoOp) {
    EXPECT_EQ(plat_channel_create(nullptr, 100, nullptr, 0), nullptr);
    EXPECT_EQ(plat_channel_duplicate(nullptr), nullptr);
    plat_channel_play(nullptr);
    plat_channel_set_volume(nullptr, 5);
    plat_channel_write(nullptr, 3, reinterpret_cast<const uint8_t*>("abc"), 0);
    EXPECT_EQ(plat_channel_position(nullptr), 0);
    EXPECT_FALSE(plat_audio_update(nullptr));
    // bytes starts non-zero so the test shows that the render call sets it to 0 on failure.
    size_t bytes = 7;
    EXPECT_EQ(plat_audio_render(nullptr, &bytes), nullptr);
    EXPECT_EQ(bytes, 0u);
    // A readback device with zero frames per block is refused, as is any audio device on a
    // headless platform.
    EXPECT_EQ(plat_audio_open_readback(88320, 0), nullptr);
    platform = plat_open_headless();
    EXPECT_EQ(plat_audio_open(platform), nullptr);
}

TEST_F(Audio, AFullChannelTableRefusesMoreAndSaysWhich) {
    AudioDevice* d = plat_audio_open_readback(22050, 64);
    // The table holds kMixerChannels channels, and the log reports that count as 256.
    for (int i = 0; i < kMixerChannels; ++i) ASSERT_NE(plat_channel_create(d, 16, nullptr, 0), nullptr);
    EXPECT_EQ(plat_channel_create(d, 16, nullptr, 0), nullptr);
    plat_audio_close(d);
    EXPECT_NE(log().find("all 256 mixer channels are in use"), std::string::npos);
}

// The system outputs on SDL's dummy driver: the channel's play position moves as the
// device consumes the mix (polled, with a generous limit for a busy machine).
void expect_playing(AudioDevice* d) {
    // ASSERT_NE in a void helper returns only from the helper; the test that called it carries on.
    ASSERT_NE(d, nullptr);
    AudioChannel* c = plat_channel_create(d, 32768, nullptr, 0);
    plat_channel_set_loop(c, true);
    plat_channel_play(c);
    int position = 0;
    // Polls for up to 500 x 10 ms, about 5 s, and stops as soon as the silent looping ring has
    // moved.
    for (int i = 0; i < 500 && position == 0; ++i) {
        plat_sleep(0.01);
        position = plat_channel_position(c);
    }
    EXPECT_GT(position, 0);
    plat_channel_free(c);
}

TEST_F(Audio, SdlCallbackOutputMixes) {
    // SDL reads SDL_AUDIODRIVER to pick its driver; the dummy driver needs no sound hardware.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform = plat_open_sdl();
    AudioDevice* d = plat_audio_open(platform);
    expect_playing(d);
    EXPECT_EQ(plat_audio_ahead_frames(d), 1024);  // the buffer asked for, as the dummy driver gives it
    // While the first device is open a second open fails and logs "Audio already open".
    EXPECT_EQ(plat_audio_open(platform), nullptr);  // one at a time
    plat_audio_close(d);
    const std::string text = log();
    EXPECT_NE(text.find("Audio opened!\n"), std::string::npos);
    EXPECT_NE(text.find("Audio already open\n"), std::string::npos);
}

TEST_F(Audio, SdlWaveOutputRunsItsThreadAtTheOptionsRate) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // dsnd is off so that the wave output is opened; the options also set its rate and mixahead.
    options("[dsnd:off][sound-rate:44100][sound-mixahead:60]");
    platform = plat_open_sdl();
    AudioDevice* d = plat_audio_open(platform);
    expect_playing(d);
    EXPECT_EQ(plat_audio_ahead_frames(d), 3 * 689);  // 60 ms is three fragments of 1/64 s
    plat_audio_close(d);
    const std::string text = log();
    for (const char* line : {"Opening waveOut audio...\n", "Waveout rate: 44100\n", "Waveout channels: 16\n",
                             "Waveout mixahead: 46\n", "Audio thread begin\n", "Audio thread end\n",
                             "Closing audio\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(Audio, BothSystemOutputsSwitchedOffGiveNone) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // With both system outputs switched off, opening audio on the SDL platform gives no device.
    options("[dsnd:off][waveout:off]");
    platform = plat_open_sdl();
    EXPECT_EQ(plat_audio_open(platform), nullptr);
}

}  // namespace

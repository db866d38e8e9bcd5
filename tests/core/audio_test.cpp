// The game's sound from the application: the frame's gain, a device that will not open,
// silenced slots, and "--record-audio" writing the race's sound step for step.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app.h"
#include "core/core.h"
#include "testkit/testkit.h"

namespace {

TEST(GameSound, TheFramesGainFollowsPauseEditorAndMenus) {
    struct Case {
        const char* what;
        bool paused;
        ViewMode view;
        Menu menu;
        int viewed;
        double gain;
    } cases[] = {
        {"riding", false, ViewMode::riding, Menu::none, 0, 0.7},
        {"paused", true, ViewMode::riding, Menu::none, 0, 0},
        {"editor", false, ViewMode::editor, Menu::none, 0, 0},
        {"menu over one's own riding", false, ViewMode::riding, Menu::main, 0, 0},
        {"menu while watching another", false, ViewMode::track_cameras, Menu::main, 3, 0.25 * 0.7},
    };
    for (const Case& c : cases) {
        App app;
        app.config.volume = 7;
        app.paused = c.paused;
        app.view_mode = c.view;
        app.open_menu = c.menu;
        app.viewed_rider = c.viewed;
        app.local_slot = 0;
        EXPECT_DOUBLE_EQ(audio_master_gain(app), c.gain) << c.what;
    }
}

class GameSoundDevice : public TempHome {};

// A system output that cannot be opened leaves the game running silent, and says so.
TEST_F(GameSoundDevice, ADeviceThatFailsToOpenLeavesTheGameSilentWithAMessage) {
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    App app;
    app.platform = plat_open_sdl();
    audio_startup(app);
    EXPECT_EQ(app.audio, nullptr);
    EXPECT_STREQ(app.messages[app.message_head], "No sound device: the game runs silent");
    audio_frame(app);  // every sound call skipped
    audio_shutdown(app);
    plat_close(app.platform);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// A silenced slot's engine plays at no volume while the others are heard; its voice
// runs on, so it is heard again, in step, once the slot is no longer silenced.
TEST_F(GameSoundDevice, ASilencedSlotIsNotHeardAndItsVoiceRunsOn) {
    use_stock_data();
    App app;
    app.resources = &rebuild_resources();
    app.start.headless = true;
    app.start.riders = 3;
    app.open_menu = Menu::none;
    app.config.volume = 10;
    app.config.comp_volume = 10;
    app.audio = plat_audio_open_readback(88320, 690);
    ASSERT_TRUE(race_restart(app, "rabbithill"));
    // Frames of the game, with the device playing about 1/64 s between them.
    auto play = [&](int frames) {
        for (int frame = 0; frame < frames; ++frame) {
            audio_frame(app);
            size_t bytes = 0;
            for (int block = 0; block < 2; ++block) plat_audio_render(app.audio, &bytes);
        }
    };
    app.sound_silenced[1] = true;
    play(10);
    ASSERT_NE(app.voices[1], nullptr);
    const uint32_t firings = app.voices[1]->counter;
    play(30);
    EXPECT_GT(app.voices[0]->volume, 0);
    EXPECT_EQ(app.voices[1]->volume, 0);
    EXPECT_GT(app.voices[2]->volume, 0);
    EXPECT_GT(app.voices[1]->counter, firings);
    app.sound_silenced[1] = false;
    play(1);
    EXPECT_GT(app.voices[1]->volume, 0);
    audio_shutdown(app);
    race_shutdown(app);
}

class RecordAudio : public TempHome {
protected:
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), "dravek");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int rc = dravek_main(static_cast<int>(argv.size()), argv.data());
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        return rc;
    }
};

// Every race step appends one block of 690 stereo frames; the same race records the
// same bytes, and the engines are heard.
TEST_F(RecordAudio, ARaceRecordsTheSameSoundEveryTime) {
    use_stock_data();
    const std::string a = root + "/a.raw", b = root + "/b.raw";
    ASSERT_EQ(run({"--headless", "--fast", "--race-steps=2304", "--robots=2", "--record-audio=" + a}), 0);
    ASSERT_EQ(run({"--headless", "--fast", "--race-steps=2304", "--robots=2", "--record-audio", b}), 0);
    const std::string first = read_file(a);
    ASSERT_EQ(first.size(), 2304u * 1380u);
    EXPECT_TRUE(first == read_file(b));
    // Both sides move away from silence once the engines run, and more after the gate
    // drop (13 to 15 s in) than while the riders wait.
    auto loudness = [&](double from, double to) {
        long sum = 0;
        const size_t begin = size_t(from * 88320) * 2, end = size_t(to * 88320) * 2;
        for (size_t i = begin; i < end; ++i) sum += std::abs(int(uint8_t(first[i])) - 128);
        return double(sum) / double(end - begin);
    };
    EXPECT_GT(loudness(2, 10), 0.5);
    EXPECT_GT(loudness(15.5, 18), loudness(2, 10));
    const std::string log = read_file(home() + "lastlog.txt");
    EXPECT_NE(log.find("Opening readback audio...\n"), std::string::npos);
    EXPECT_NE(log.find("Engine sound '@default"), std::string::npos);
}

TEST_F(RecordAudio, AnUnwritableRecordingIsReportedAndTheRaceRuns) {
    use_stock_data();
    write_file(root + "/plain", "a file, not a folder");
    const std::string path = root + "/plain/x.raw";
    EXPECT_EQ(run({"--headless", "--fast", "--race-steps=64", "--record-audio=" + path}), 0);
    EXPECT_NE(read_file(home() + "lastlog.txt").find("Can't open '" + path + "'"), std::string::npos);
}

}  // namespace

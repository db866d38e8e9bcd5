// The whole program, start-up to shutdown, headless, in this process.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/base.h"
#include "core/core.h"
#include "testkit/testkit.h"

namespace {

struct RunResult {
    int rc;
    std::string out, err;
};

RunResult run_dravek(std::vector<std::string> args) {
    args.insert(args.begin(), "dravek");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int rc = dravek_main(static_cast<int>(argv.size()), argv.data());
    return {rc, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
}

class Startup : public TempHome {};

// Asking for help or the version opens nothing (not even the data folders) and exits 0.
TEST_F(Startup, HelpAndVersionAnswerBeforeAnythingOpens) {
    RunResult help = run_dravek({"--nosound", "--help", "--bogus"});
    EXPECT_EQ(help.rc, 0);
    for (const char* want : {"Usage: dravek", "\nRunning:\n", "\nRacing:\n", "--laps=N", "--riders=N", "--help"})
        EXPECT_NE(help.out.find(want), std::string::npos) << want;
    RunResult version = run_dravek({"--version"});
    EXPECT_EQ(version.rc, 0);
    EXPECT_EQ(version.out, "Dravek 2017-11-17-1369 snapshot\n");
    EXPECT_FALSE(file_exists(home() + "lastlog.txt"));
}

// "--open-home" among other options opens the home folder when parsing reaches it and
// ends the run there with 0: options before it still count, those after it do not.
TEST_F(Startup, OpenHomeAmongOptionsOpensTheFolderAndEndsThere) {
    use_stock_data();
    const std::string bin = root + "/bin", marker = root + "/opened";
    write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + marker + ".tmp'\nmv '" + marker + ".tmp' '" +
                                      marker + "'\n");
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    RunResult bad_first = run_dravek({"--headless", "--no-such-option", "--open-home"});
    RunResult r = run_dravek({"--headless", "--nosound", "--open-home", "--no-such-option", "--race-steps=64"});
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(bad_first.rc, 1);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "") << "no race was run";
    for (int i = 0; i < 500 && !file_exists(marker); ++i) usleep(10000);
    std::string home_path = home();
    while (home_path.size() > 1 && home_path.back() == '/') home_path.pop_back();
    EXPECT_EQ(read_file(marker), home_path);
}

TEST_F(Startup, MissingGameDataIsReportedAndExitsZero) {
    RunResult r = run_dravek({"--headless"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.err.find("Can't find game data"), std::string::npos);
}

TEST_F(Startup, NoTracksExitsOne) {
    // The marker archive alone: game data, but nothing to ride.
    write_file(data() + "zzzz.saf", read_file(std::string(DRAVEK_DATA_DIR) + "/zzzz.saf"));
    RunResult r = run_dravek({"--headless"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "No tracks found\n");
}

TEST_F(Startup, BadOptionExitsOneWithItsMessage) {
    use_stock_data();
    RunResult r = run_dravek({"--headless", "--no-such-option"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "bad option '--no-such-option'\n");
}

TEST_F(Startup, HeadlessRaceRunsAndShutsDownInOrder) {
    use_stock_data();
    RunResult r = run_dravek({"--headless", "--fast", "--race-steps=256"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("256 race steps"), std::string::npos) << r.out;
    std::string log = read_file(home() + "lastlog.txt");
    EXPECT_NE(log.find("Dravek version 2017-11-17-1369 snapshot\n"), std::string::npos);
    const char* order[] = {"Freeing memory (1)", "Closing input devices", "Closing audio", "Writing config files",
                           "Freeing memory (2)", "Freeing memory (3)",    "Freeing file list", "Freeing memory (4)",
                           "Deleting textures",  "Deleting models"};
    size_t at = 0;
    for (const char* step : order) {
        size_t found = log.find(std::string("] ") + step + "\n", at);
        ASSERT_NE(found, std::string::npos) << step << " missing or out of order";
        at = found;
    }
    EXPECT_NE(read_file(home() + "config").find("track=rabbithill\n"), std::string::npos);
}

// With DV_CHECK_ALLOC the run ends by listing on standard error every block still
// allocated ("%p:%d", pointer and serial): here one taken before the run and never
// given back, serial 0, as the last line, and nothing the run itself left behind.
// Tracking is process-wide, so the run is a child process of its own.
[[noreturn]] void run_with_allocation_checker() {
    setenv("DV_CHECK_ALLOC", "1", 1);
    dv_reset_alloc_checker_for_tests();
    void* kept = dv_alloc(24);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%p:0\n", kept);
    std::FILE* err = std::tmpfile();
    const int saved = dup(2);
    dup2(fileno(err), 2);
    char arg0[] = "dravek", a1[] = "--headless", a2[] = "--fast", a3[] = "--race-steps=64";
    char* argv[] = {arg0, a1, a2, a3, nullptr};
    const int rc = dravek_main(4, argv);
    const size_t live = dv_live_block_count();
    std::fflush(stderr);
    dup2(saved, 2);
    std::string text;
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) text += char(c);
    const size_t at = text.rfind(expected);
    const bool last = at != std::string::npos && at + std::strlen(expected) == text.size();
    std::fprintf(stderr, "rc %d, kept block listed last: %s, live blocks %zu\n", rc, last ? "yes" : "no", live);
    std::_Exit(rc);
}

TEST_F(Startup, TheAllocationCheckerListsTheBlocksStillAliveAtTheEnd) {
    use_stock_data();
    EXPECT_EXIT(run_with_allocation_checker(), testing::ExitedWithCode(0),
                "rc 0, kept block listed last: yes, live blocks 1\n");
}

// The window size and HUD options are settings of the configuration: the file written
// at shutdown keeps them, and keeps a stored video mode that no display here can check.
TEST_F(Startup, WindowAndHudOptionsAreSavedWithTheConfiguration) {
    use_stock_data();
    write_file(home() + "config", "xres=1024\nyres=768\ndraw_fps=0\ndraw_speed=0\nvideo_mode=800x600\n");
    RunResult r = run_dravek({"--headless", "--fast", "--race-steps=16", "--width=800", "--height", "600", "--draw-fps=1",
                              "--draw-speed", "1"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string cfg = read_file(home() + "config");
    for (const char* line : {"xres=800\n", "yres=600\n", "draw_fps=1\n", "draw_speed=1\n", "video_mode=800x600\n"})
        EXPECT_NE(cfg.find(line), std::string::npos) << line;
}

// The stock data installs graphics of every kind: the configuration written after a
// run names the first of each, the bike's for the bike ridden.
TEST_F(Startup, TheFirstInstalledGraphicsAreChosenAndSaved) {
    use_stock_data();
    write_file(home() + "config", "bike=450sxf(2017)\nrider_texture=@no-such-gear.png\n");
    RunResult r = run_dravek({"--headless", "--fast", "--race-steps=16"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string cfg = read_file(home() + "config");
    for (const char* line : {"\nrider_texture=@rider_body-alt1.png\n", "\nhead_texture=@rider_head-alt1.png\n",
                             "\nbike_texture=@450sxf(2017)-alt1.png\n", "\nwheel_texture=@wheels-alt1.png\n"})
        EXPECT_NE(cfg.find(line), std::string::npos) << line << cfg.substr(0, 600);
}

TEST_F(Startup, GarbageConfigLoadsAndIsRewrittenWhole) {
    use_stock_data();
    write_file(home() + "config",
               "fov=95\n"
               "this line has no equals sign\n"
               "laps=not a number\n"
               "\x01\x02\x03=\xff\xfe\n" +
                   std::string(5000, 'x') + "=1\n" +
                   "name=Rider One\n"
                   "volume=inf\n");
    RunResult r = run_dravek({"--headless", "--fast", "--race-steps=16"});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string cfg = read_file(home() + "config");
    EXPECT_NE(cfg.find("fov=95.000000\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("laps=5.000000\n"), std::string::npos);
    EXPECT_NE(cfg.find("volume=10.000000\n"), std::string::npos);
    EXPECT_NE(cfg.find("name=Rider One\n"), std::string::npos);
    EXPECT_EQ(cfg.find("this line"), std::string::npos);
    EXPECT_NE(cfg.find("throttle_key="), std::string::npos);
}

TEST_F(Startup, ControlScriptRidesTheBikeAndWritesTelemetry) {
    use_stock_data();
    std::string script = root + "/ride.txt";
    write_file(script, "0 0 0 0 0 0 0 0 0 0\n0.5 0 1 0 0 0 0 0 0 0\n");
    std::string csv = root + "/ride.csv";
    // The script's clock starts at the gate drop, 13 to 15 s in: 20 s cover 5 s of riding.
    RunResult r = run_dravek({"--headless", "--fast", "--race-steps=2560", "--controls", script, "--telemetry=" + csv});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string rows = read_file(csv);
    size_t lines = 0;
    for (char c : rows) lines += c == '\n';
    EXPECT_EQ(lines, 2561u) << "a header and one row per step";
    EXPECT_NE(r.out.find("top speed"), std::string::npos) << r.out;
    // The wheels dug ruts, and the same inputs give the same ride and the same ground.
    EXPECT_EQ(r.out.find(" 0 rut applications"), std::string::npos) << r.out;
    RunResult again = run_dravek({"--headless", "--fast", "--race-steps=2560", "--controls", script});
    EXPECT_EQ(again.out, r.out);
    RunResult flat = run_dravek({"--headless", "--fast", "--race-steps=2560", "--erode=0", "--controls", script});
    EXPECT_NE(flat.out.find(" 0 rut applications"), std::string::npos) << flat.out;
}

// A control script means what it says: steering to the right turns the bike right,
// and the player's "Reversed Steering" (on by default) and "Sticky Sit/Dab" change
// nothing in a scripted ride.
TEST_F(Startup, AScriptedRideSteersAsTheScriptSaysWhateverThePlayersChoices) {
    use_stock_data();
    std::string script = root + "/ride.txt";
    write_file(script, "0 0 0 0 0 0 0 0 0 0\n0.5 0 0.6 0 0 0 0 0 0 0\n3 0.5 0.6 0 0 0 0 0 0 0\n");
    auto ride = [&](const char* config) {
        write_file(home() + "config", config);
        const std::string csv = root + "/ride.csv";
        RunResult r = run_dravek({"--headless", "--fast", "--race-steps=3072", "--controls", script, "--telemetry=" + csv});
        EXPECT_EQ(r.rc, 0) << r.err;
        return read_file(csv);
    };
    const std::string reversed = ride("reverse_steering=Yes\nsticky_dab=Yes\n");
    EXPECT_EQ(ride("reverse_steering=No\nsticky_dab=No\n"), reversed);

    // Heading on the ground plane from the rows' positions, a second apart from the
    // moment the script steers (3 s after the gate drop).
    std::vector<std::array<double, 3>> rows;  // step, x, z
    size_t at = reversed.find('\n') + 1;
    while (at < reversed.size()) {
        double step, time, x, y, z;
        if (std::sscanf(reversed.c_str() + at, "%lf,%lf,%lf,%lf,%lf", &step, &time, &x, &y, &z) == 5)
            rows.push_back({step, x, z});
        at = reversed.find('\n', at) + 1;
        if (at == 0) break;
    }
    ASSERT_EQ(rows.size(), 3072u);
    // The bike sets off half a second after the drop and steers two and a half seconds later.
    size_t launch = 0;
    while (launch < rows.size() && std::hypot(rows[launch][1] - rows[0][1], rows[launch][2] - rows[0][2]) < 3) ++launch;
    const size_t steer = launch + 5 * kStepHz / 2;
    ASSERT_LT(steer + 2 * kStepHz, rows.size()) << "the gates dropped in time";
    const auto& a = rows[steer - kStepHz];
    const auto& b = rows[steer];
    const auto& c = rows[steer + 2 * kStepHz];
    const double d1x = b[1] - a[1], d1z = b[2] - a[2], d2x = c[1] - b[1], d2z = c[2] - b[2];
    // With y up, the right-hand side of a heading d is (-d.z, 0, d.x).
    const double to_the_right = (-d1z * d2x + d1x * d2z) / (std::hypot(d1x, d1z) * std::hypot(d2x, d2z));
    EXPECT_GT(to_the_right, 0.2) << "turned right, as the script steers";
}

// A race recorded with "record" on plays back headless from the command line and
// prints the same standings; a demo that cannot be played says so and exits cleanly.
TEST_F(Startup, ARecordedRacePlaysBackFromTheCommandLine) {
    use_stock_data();
    write_file(home() + "config", "record=Yes\n");
    std::string script = root + "/ride.txt";
    write_file(script, "0 0 0 0 0 0 0 0 0 0\n0.5 0 0.7 0 0 0 0 0 0 0\n3 0 0 1 1 0 0 0 0 0\n");
    RunResult race = run_dravek({"--headless", "--fast", "--race-steps=3072", "--riders=3", "--controls", script});
    ASSERT_EQ(race.rc, 0) << race.err;
    ASSERT_TRUE(file_exists(home() + "demos/default.dvdemo"));
    RunResult replay = run_dravek({"--headless", "--fast", "--race-steps=3072", home() + "demos/default.dvdemo"});
    ASSERT_EQ(replay.rc, 0) << replay.err;
    // The same riders on the same ground: the standings table and the height digest.
    auto from = [](const std::string& out, const char* key) {
        const size_t at = out.find(key);
        return at == std::string::npos ? std::string() : out.substr(at);
    };
    EXPECT_NE(from(race.out, "height digest"), "");
    EXPECT_EQ(from(race.out, "height digest").substr(0, 60), from(replay.out, "height digest").substr(0, 60)) << replay.out;
    EXPECT_NE(replay.out.find("Rider 2"), std::string::npos) << replay.out;

    write_file(root + "/bad.dvdemo", "DV06 1 0 3 1800\nno_such_track\n|||\n1\nX\n\n");
    RunResult bad = run_dravek({"--headless", "--fast", "--race-steps=16", root + "/bad.dvdemo"});
    EXPECT_EQ(bad.rc, 0) << bad.err;
    EXPECT_NE(read_file(home() + "lastlog.txt").find("no_such_track"), std::string::npos);
}

}  // namespace

// The chat line's commands: what each one changes and says, what hostile arguments
// get, the camera keys through a file, chat spam, and the menus' long lists.
#include <string>

#include <gtest/gtest.h>

#include "core/app.h"
#include "testkit/testkit.h"

namespace {

// TearDown shuts down any race a test started before the base TempHome TearDown runs.
class Console : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        config_set_defaults(app.config);
        app.resources = &res();
    }
    void TearDown() override {
        race_shutdown(app);
        TempHome::TearDown();
    }
    // Runs a line; returns the newest message it showed ("" when none).
    std::string run(const std::string& line, bool* taken = nullptr) {
        // The message ring's head is compared before and after the line; only when it moved is the
        // newest line, index 0, returned, so a command that shows nothing yields "".
        const int head = app.message_head;
        const bool t = console_run_line(app, line.c_str());
        if (taken) *taken = t;
        return app.message_head == head ? std::string() : std::string(message_line(app, 0));
    }
    App app;
};

TEST_F(Console, CommandsChangeWhatTheySayTheyChange) {
    Config& c = app.config;
    struct Case {
        const char* line;
        const char* message;
        // check is null for commands whose effect is not a Config field.
        bool (*check)(const Config& c);
    } cases[] = {
        {"/fov 500", "fov set", [](const Config& k) { return k.fov == 170; }},
        {"/fov 5", "fov set", [](const Config& k) { return k.fov == 10; }},
        {"/fov abc", "Usage: fov <degrees>", [](const Config& k) { return k.fov == 10; }},
        {"/fov 90 degrees", "Usage: fov <degrees>", [](const Config& k) { return k.fov == 10; }},
        {"/fov nan", "Usage: fov <degrees>", [](const Config& k) { return k.fov == 10; }},
        {"/mapscale 20", "Map scale set to 8.000000", [](const Config& k) { return k.map_scale == 8; }},
        {"/mapscale 0", "Map scale set to 0.125000", [](const Config& k) { return k.map_scale == 0.125; }},
        {"/mapscale inf", "Usage: mapscale <0.125..8>", [](const Config& k) { return k.map_scale == 0.125; }},
        {"/bbopt 12", "Billboard optimization window is now 12",
         [](const Config& k) { return k.billboard_optimize_lookahead == 12; }},
        {"/bbopt 99999999999", "Usage: bbopt <0..4096>", [](const Config& k) { return k.billboard_optimize_lookahead == 12; }},
        {"/togglefps", "FPS display ON", [](const Config& k) { return k.draw_fps == 1; }},
        {"\\togglefps", "FPS display OFF", [](const Config& k) { return k.draw_fps == 0; }},
        {"/toggletime", "Time display ON", [](const Config& k) { return k.draw_time == 1; }},
        {"/toggleping", "Ping display OFF", [](const Config& k) { return k.draw_ping == 0; }},
        {"/togglespeed", "Speed display ON", [](const Config& k) { return k.draw_speed == 1; }},
        {"/togglespy", "Spy mode ON", [](const Config& k) { return k.spy == 1; }},
        {"/messagelines 3", "Maximum showing messages is now 3", [](const Config& k) { return k.message_lines == 3; }},
        {"/messagelines -1", "Usage: messagelines <0..100>", [](const Config& k) { return k.message_lines == 3; }},
        {"/demobackups 4", "Now keeping 4 demo backups", [](const Config& k) { return k.demo_backups == 4; }},
        {"/demobackups", "Usage: demobackups <0..100>", [](const Config& k) { return k.demo_backups == 4; }},
        {"/namedemo mine", "Not currently recording a demo", nullptr},
        {"/sendfile x", "Not connected to server", nullptr},
        {"/forcereload", "Track will be reloaded on next restart", nullptr},
        {"/clearkeys", "Keyframes cleared", nullptr},
        {"/writesetup ../../escape", "Error writing setup", nullptr},
        {"/readsetup  nothing-here ", "Error reading setup", nullptr},
    };
    // Cases run in order on one Config, so each check sees earlier cases: "/fov abc" expects 10,
    // left by "/fov 5", and refused values keep what the previous case set.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        bool taken = false;
        // Every line in the table is taken, including those answered with a usage or error
        // message.
        EXPECT_EQ(run(k.line, &taken), k.message);
        EXPECT_TRUE(taken);
        if (k.check) {
            EXPECT_TRUE(k.check(c));
        }
    }
    // The App's own message_lines follows the /messagelines 3 case, and /forcereload set the UI
    // flag.
    EXPECT_EQ(app.message_lines, 3);
    EXPECT_TRUE(app.ui.force_reload);
}

TEST_F(Console, ExactCommandsTakeNoArgumentsAndUnknownOnesAreNotTaken) {
    bool taken = true;
    // An exact command with a trailing word is not taken and changes nothing; alone it is taken
    // and sets render_stats.
    run("/renderstats now", &taken);
    EXPECT_FALSE(taken);
    EXPECT_FALSE(app.ui.render_stats);
    run("/renderstats", &taken);
    EXPECT_TRUE(taken);
    EXPECT_TRUE(app.ui.render_stats);
    EXPECT_NE(run("/nosuchcommand", &taken).find("Unknown command"), std::string::npos);
    EXPECT_FALSE(taken);
    // A word command must stand alone as its word.
    run("/messagelines7", &taken);
    EXPECT_FALSE(taken);
    // A 10000-character command still shows a message and is not taken.
    const std::string huge = "/" + std::string(10000, 'x');
    EXPECT_NE(run(huge, &taken).size(), 0u);
    EXPECT_FALSE(taken);
    app.clock.histogram[0] = 5;
    // Buckets print from 128 down to 1, with histogram[0] as the 128 bucket; printing clears them,
    // so it reads 0 afterwards.
    EXPECT_EQ(run("/fpshist"), "128=5 64=0 32=0 16=0 8=0 4=0 2=0 1=0 ");
    EXPECT_EQ(app.clock.histogram[0], 0);
}

TEST_F(Console, SetupsAndCameraKeysGoThroughFiles) {
    // The name written to the file survives a change, since reading the setup back restores it.
    std::snprintf(app.config.setup.name, sizeof app.config.setup.name, "%s", "Written Name");
    EXPECT_EQ(run("/writesetup  mine "), "Setup written");
    std::snprintf(app.config.setup.name, sizeof app.config.setup.name, "%s", "Other");
    EXPECT_EQ(run("/readsetup mine"), "Setup updated");
    EXPECT_STREQ(app.config.setup.name, "Written Name");

    for (int i = 0; i < 3; ++i) EXPECT_EQ(run("/addkey"), "Keyframe added");
    // All three keys were added at the same default camera, so the newest line of the listing
    // reads the same as any other.
    EXPECT_EQ(run("/listkeys"), "pos = { 0.00, 0.00, 0.00 }, rot = { 1.00, 0.00, 0.00, 0.00 }, time = 0.00");
    EXPECT_EQ(run("/writekeys keys.txt"), "Camera keys saved");
    EXPECT_EQ(run("/rmkey"), "Keyframe deleted");
    EXPECT_EQ(app.ui.camera_keys.size(), 2u);
    EXPECT_EQ(run("/clearkeys"), "Keyframes cleared");
    // After /rmkey left 2 and /clearkeys emptied the list, reading the saved file brings back the
    // 3 written keys.
    EXPECT_EQ(run("/readkeys keys.txt"), "Camera keys updated");
    EXPECT_EQ(app.ui.camera_keys.size(), 3u);
    // A broken key file changes nothing.
    write_file(home() + "bad.txt", "key 1 2 3\n");
    // A malformed key file and a missing file name both fail and leave the 3 keys in place.
    EXPECT_EQ(run("/readkeys bad.txt"), "Error reading camera keys");
    EXPECT_EQ(run("/readkeys"), "Error reading camera keys");
    EXPECT_EQ(app.ui.camera_keys.size(), 3u);
}

TEST_F(Console, ChatLinesAndSpam) {
    // A chat line one second after the first is refused as spam, while one at 12.5 s goes through;
    // offline, accepted lines get "Not connected to server".
    app.clock.race_clock = 10;
    EXPECT_EQ(run("hello"), "Not connected to server");
    app.clock.race_clock = 11;
    EXPECT_EQ(run("hello again"), "No one likes a spammer");
    app.clock.race_clock = 12.5;
    EXPECT_EQ(run("later"), "Not connected to server");
    bool taken = true;
    // A blank line shows nothing and is not taken.
    EXPECT_EQ(run("   ", &taken), "");
    EXPECT_FALSE(taken);
}

TEST_F(Console, RaceCommandsOnTheStockTrack) {
    use_stock_data();
    app.resources = &rebuild_resources();
    ASSERT_TRUE(race_restart(app, "rabbithill", false));
    const std::string sum = run("/hfvol");
    EXPECT_GT(std::stod(sum), 0.0);
    // The angles are in degrees, stored in radians: yaw 90 becomes π/2; with the pitch missing the
    // usage is shown.
    EXPECT_EQ(run("/camangle 90 10"), "Camera aimed");
    EXPECT_NEAR(app.ui.cam_yaw, 1.5707963, 1e-6);
    EXPECT_EQ(run("/camangle 90"), "Usage: camangle <yaw> <pitch>");
    EXPECT_EQ(run("/randdump").rfind("CURRENT = ", 0), 0u);
    // /namedemo needs a recording in progress, so one is started here and rename_to can be
    // checked.
    ASSERT_TRUE(demo_record_start(app.recorder, *app.resources, *app.race));
    struct Case {
        std::string name;
        const char* message;
        const char* renamed;
    } cases[] = {
        {"first", "Demo name updated", "first.dvdemo"},
        {"second.dvdemo", "Demo name updated", "second.dvdemo"},
        {std::string(1017, 'n'), "Name too long", "second.dvdemo"},
        {"../out", "Usage: namedemo <name>", "second.dvdemo"},
    };
    // Cases run in order: ".dvdemo" is appended when missing, while an overlong name and "../out"
    // are refused, keeping "second.dvdemo".
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name.substr(0, 20));
        EXPECT_EQ(run("/namedemo " + k.name), k.message);
        EXPECT_EQ(app.recorder.writer.rename_to, k.renamed);
    }
    // Without a voice (no sound device here) the pipe command leaves things alone.
    bool taken = false;
    // Taken but silent: no message is shown.
    EXPECT_EQ(run("/pipe 3", &taken), "");
    EXPECT_TRUE(taken);
}

TEST_F(Console, TenThousandDemosAndSeriesPageByTwenty) {
    // The demo list is read from the home folder when its menu opens.
    for (int i = 0; i < 10000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "demos/d%05d.dvdemo", i);
        write_file(home() + name, "");
    }
    Series s;
    s.title = std::string(10000, 'S');
    app.series.assign(10000, s);
    for (int menu : {4, 6}) {
        menu_open(app, menu);
        MenuPage& p = app.ui.page;
        int entries = 0;
        // Items that are actions but not one of the three navigation labels are the list entries
        // on the page.
        for (const MenuItem& it : p.items) entries += it.kind == ItemKind::action && it.label != "Next Page" &&
                                                       it.label != "Prev Page" && it.label != "Back to Main Menu";
        EXPECT_EQ(entries, kListPage) << menu;
        EXPECT_EQ(p.footer, "Page 1 of 500");
    }
    // Keys through the menus: "Prev Page" from the first page goes round to the last,
    // and the last page holds the last twenty.
    app.platform = plat_open_headless();
    // The headless platform supplies key codes, so key presses can be fed straight into
    // menu_event.
    auto press = [&](const char* name) { menu_event(app, InputEvent{0, plat_key_code(app.platform, name), true}); };
    menu_open(app, 6);
    // Presses down until "Prev Page" is selected; the bound of 40 stops the loop if the label
    // never appears.
    for (int i = 0; i < 40 && app.ui.page.items[size_t(app.ui.page.selected)].label != "Prev Page"; ++i) press("down");
    press("enter");
    EXPECT_EQ(app.ui.list_page, 499);
    EXPECT_EQ(app.ui.page.footer, "Page 500 of 500");
    // The last page starts at demo 499 × 20 = 9980, shown as items[1].
    EXPECT_EQ(app.ui.page.items[1].label, "d09980.dvdemo");
    // Up from "Prev Page" selects "Next Page", which wraps from the last page to the first.
    press("up");
    press("enter");  // "Next Page": round to the first
    EXPECT_EQ(app.ui.list_page, 0);
    plat_close(app.platform);
    app.platform = nullptr;
}

}  // namespace

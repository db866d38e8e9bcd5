// The track, series and graphics lists built from the data folder.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app.h"
#include "testkit/testkit.h"

namespace {

class Lists : public TempHome {};

// Only folders holding terrain.hf or terrain.hf.gz count as tracks, so "notrack" with only a desc
// is left out; a desc gives its first line without the carriage return, and the order ignores
// case: "alpine ridge", "middle", "Zeta Valley".
TEST_F(Lists, TracksSortByDescriptionIgnoringCase) {
    write_file(data() + "zeta/terrain.hf", "x");
    write_file(data() + "zeta/desc", "Zeta Valley\r\nmore");
    write_file(data() + "alpine/terrain.hf.gz", "x");
    write_file(data() + "alpine/desc", "alpine ridge\n");
    write_file(data() + "middle/terrain.hf", "x");  // no desc: its folder name
    write_file(data() + "notrack/desc", "Not A Track\n");
    App app;
    app.resources = &res();
    build_track_list(app);
    ASSERT_EQ(app.tracks.size(), 3u);
    EXPECT_EQ(app.tracks[0].dir, "alpine");
    EXPECT_EQ(app.tracks[0].desc, "alpine ridge");
    EXPECT_EQ(app.tracks[1].dir, "middle");
    EXPECT_EQ(app.tracks[1].desc, "middle");
    EXPECT_EQ(app.tracks[2].desc, "Zeta Valley");
    // The name "ZETA" finds index 2 despite its case; a name with no track gives -1.
    EXPECT_EQ(find_track(app, "ZETA"), 2);
    EXPECT_EQ(find_track(app, "none"), -1);
}

// Of the four series files only the complete one whose tracks are installed is kept: one names an
// uninstalled track, one announces three points values but gives two, one asks for 160 places.
TEST_F(Lists, SeriesNeedEveryItemAndInstalledTracks) {
    write_file(data() + "hill/terrain.hf", "x");
    write_file(data() + "good.series",
               "\"Winter Cup\" 3 Amateur 25 20 16\n"
               "2\n"
               "\"Opener\" hill 5 0 1 2 3 \"Final\" hill 8 1 4 5 6\n");
    // Each place is stored plus one (0: not placed); the second event is incomplete.
    write_file(data() + "good.series_standings", "0 1 2 3\n4 1 2\n");
    write_file(data() + "missing_track.series", "Cup 1 Novice 10 1 Round elsewhere 1 1\n");
    write_file(data() + "truncated.series", "\"Cup\" 3 Expert 25 20\n");
    write_file(data() + "too_many_places.series", "Cup 160 Expert 1\n");
    App app;
    app.resources = &res();
    build_track_list(app);
    read_series_files(app);
    ASSERT_EQ(app.series.size(), 1u);
    const Series& s = app.series[0];
    EXPECT_EQ(s.title, "Winter Cup");
    // The class word "Amateur" is stored as 1.
    EXPECT_EQ(s.klass, 1);
    // The 3 after the title counts the points values that follow.
    EXPECT_EQ(s.points, (std::vector<int>{25, 20, 16}));
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[0].title, "Opener");
    EXPECT_EQ(s.events[0].robots, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(s.events[1].title, "Final");
    EXPECT_EQ(s.events[1].laps, 8);
    ASSERT_EQ(s.standings.size(), 1u);
    // Of the two standings lines only the first has a value for every place; each value is read
    // back minus one, so 0 becomes -1.
    EXPECT_EQ(s.standings[0], (std::vector<int>{-1, 0, 1, 2}));
}

// Only .dvdemo files count, from the demos folders of both home and data, listed by their path
// under demos; notes.txt is left out.
TEST_F(Lists, DemosAreTheDemoFilesUnderDemos) {
    write_file(home() + "demos/race1.dvdemo", "d");
    write_file(home() + "demos/notes.txt", "n");
    write_file(data() + "demos/stock.dvdemo", "d");
    App app;
    app.resources = &res();
    build_demo_list(app);
    EXPECT_EQ(app.demos, (std::vector<std::string>{"demos/race1.dvdemo", "demos/stock.dvdemo"}));
}

}  // namespace

namespace {

// The riders' graphics come from the installed files by their name prefixes, each list
// defaults to its first entry, and a setting must name an installed one.
TEST_F(Lists, GraphicsListsComeFromTheInstalledFiles) {
    // Names need the exact prefix with its dash and something after it, and only files at the top
    // of data count; .gz and .scram endings are dropped from the listed name, .info files are not
    // listed, and bike graphics are limited to the chosen bike's prefix.
    for (const char* name : {"rider_body-red.png", "rider_body-blue.png.gz", "rider_body-blue.png.info",
                             "rider_body-", "rider_bodyx.png", "sub/rider_body-deep.png", "rider_head-a.png",
                             "wheels-x.ppm", "yz125-alt1.png", "yz125-alt2.png.scram", "kx125-alt1.png"})
        write_file(data() + name, "x");
    write_file(data() + "rider_head-" + std::string(60, 'h') + ".png", "x");  // too long to be stored
    App app;
    app.resources = &res();
    config_set_defaults(app.config);
    // The bike must be set before the lists are built, because it decides which bike graphics are
    // gathered.
    std::snprintf(app.config.setup.bike, sizeof app.config.setup.bike, "yz125");
    build_texture_lists(app);
    const TextureLists& t = app.config.textures;
    // Listed names carry a leading '@' and come sorted, so blue comes before red.
    EXPECT_EQ(t.rider, (std::vector<std::string>{"@rider_body-blue.png", "@rider_body-red.png"}));
    EXPECT_EQ(t.head, (std::vector<std::string>{"@rider_head-a.png"}));
    EXPECT_EQ(t.wheel, (std::vector<std::string>{"@wheels-x.ppm"}));
    EXPECT_EQ(t.bike, (std::vector<std::string>{"@yz125-alt1.png", "@yz125-alt2.png"}));
    EXPECT_STREQ(app.config.setup.rider_texture, "@rider_body-blue.png");
    EXPECT_STREQ(app.config.setup.head_texture, "@rider_head-a.png");
    EXPECT_STREQ(app.config.setup.wheel_texture, "@wheels-x.ppm");
    EXPECT_STREQ(app.config.setup.bike_texture, "@yz125-alt1.png");

    // A stored name that is not installed keeps the first; another bike brings its own
    // graphics, of which a later line may choose.
    write_file(home() + "config",
               "rider_texture=@rider_body-green.png\nhead_texture=@rider_head-a.png\n"
               "bike=kx125\nbike_texture=@yz125-alt2.png\nwheel_texture=@wheels-x.ppm\n");
    // Reading the config validates each choice against the current lists: the uninstalled green
    // rider falls back to the first entry, bike=kx125 rebuilds the bike list, and the yz125
    // graphic it then names is not in that list, so the first kx125 one is taken.
    ASSERT_TRUE(config_read(app.config, res()));
    EXPECT_STREQ(app.config.setup.rider_texture, "@rider_body-blue.png");
    EXPECT_STREQ(app.config.setup.bike, "kx125");
    EXPECT_EQ(t.bike, (std::vector<std::string>{"@kx125-alt1.png"}));
    EXPECT_STREQ(app.config.setup.bike_texture, "@kx125-alt1.png");
    // The written config holds the corrected choices, not the lines that were read.
    const std::string written = config_format(app.config);
    EXPECT_NE(written.find("\nrider_texture=@rider_body-blue.png\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nbike_texture=@kx125-alt1.png\n"), std::string::npos) << written;
}

}  // namespace

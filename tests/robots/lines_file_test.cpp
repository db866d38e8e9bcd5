// The lines files: what is saved loads back the same, and hostile files are refused
// with a message, whole or line by line, leaving a sound table.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lines_fixture.h"
#include "race/race.h"
#include "testkit/testkit.h"

namespace {

// A line record as the file has it: counters, then points.
std::string line_text(int points, const char* counters = "100 200 3 90 190 300 600 1", const char* point = "[1 2 3] 4 0.5") {
    std::string s = std::to_string(points) + " " + counters + "\n";
    for (int i = 0; i < points; ++i) s += std::string(point) + "\n";
    return s;
}

// Six rows; row 0 holds `row0`, row 1 one good line, the rest nothing.
std::string file_with(const std::string& row0_count_and_lines, int rows = 6) {
    std::string s = "ct03 " + std::to_string(rows) + "\n" + row0_count_and_lines + "1\n" + line_text(3);
    for (int r = 2; r < rows; ++r) s += "0\n";
    return s;
}

class LinesFile : public TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        lines_init(t, *g);
    }
    bool load_text(const std::string& text, int skill = 2) {
        write_file(data() + "trk/" + lines_file_name(skill), text);
        files_rescan(res());
        log.all.clear();
        return lines_load(t, res(), "trk", skill, sink_into(log));
    }
    int filled() const {
        int n = 0;
        for (int r = 0; r < lines_rows(t); ++r) n += filled_in_row(t, r);
        return n;
    }
    std::unique_ptr<TimingGates> g = lines_test_gates();
    LineTable t;
    LogLines log;
};

TEST_F(LinesFile, SavedTableLoadsBackTheSame) {
    LineSlot a = lane_line(0.5, -3.25, 7, 17.125f);
    a.points[2].speed = -9.5f;  // in the air
    a.points[3].lean = -0.375f;
    a.recorded_time_1 = 311;
    a.recorded_time_2 = 612;
    a.runs = 4;
    a.best_time_1 = 290;
    a.best_time_2 = 600;
    a.sum_time_1 = 1200;
    a.sum_time_2 = 2440;
    a.crashes = 2;
    put_line(t, 0, 3, a);
    put_line(t, 0, 9, lane_line(4, 8, 3));
    put_line(t, 5, 44, lane_line(1000.25, 2048, 12));
    ASSERT_TRUE(lines_save(t, res(), "trk", 1));
    EXPECT_EQ(read_file(home() + "trk/lines_amateur").rfind("ct03 6\n2\n7 311 612 4 290 600 1200 2440 2\n", 0), 0u);
    EXPECT_FALSE(file_exists(home() + "trk/lines_amateur.tmp"));

    LineTable back;
    lines_init(back, *g);
    ASSERT_TRUE(lines_load(back, res(), "trk", 1, sink_into(log)));
    // Saved lines come back in order at the front of their rows, with fresh ids.
    const LineSlot* want[6][2] = {{lines_slot(t, 0, 3), lines_slot(t, 0, 9)}, {}, {}, {}, {}, {lines_slot(t, 5, 44)}};
    for (int r = 0; r < 6; ++r) {
        for (int i = 0; i < 2; ++i) {
            const LineSlot& got = *lines_slot(back, r, i);
            if (!want[r][i]) {
                EXPECT_TRUE(got.points.empty());
                continue;
            }
            const LineSlot& w = *want[r][i];
            ASSERT_EQ(got.points.size(), w.points.size());
            for (size_t p = 0; p < w.points.size(); ++p) {
                EXPECT_EQ(got.points[p].x, w.points[p].x);
                EXPECT_EQ(got.points[p].y, w.points[p].y);
                EXPECT_EQ(got.points[p].z, w.points[p].z);
                EXPECT_EQ(got.points[p].speed, w.points[p].speed);
                EXPECT_EQ(got.points[p].lean, w.points[p].lean);
            }
            EXPECT_EQ(got.recorded_time_1, w.recorded_time_1);
            EXPECT_EQ(got.recorded_time_2, w.recorded_time_2);
            EXPECT_EQ(got.runs, w.runs);
            EXPECT_EQ(got.best_time_1, w.best_time_1);
            EXPECT_EQ(got.best_time_2, w.best_time_2);
            EXPECT_EQ(got.sum_time_1, w.sum_time_1);
            EXPECT_EQ(got.sum_time_2, w.sum_time_2);
            EXPECT_EQ(got.crashes, w.crashes);
            EXPECT_NE(got.line_id, 0);
            EXPECT_EQ(got.last_picked, kLineNeverPicked);
        }
    }
    EXPECT_NE(lines_slot(back, 0, 0)->line_id, lines_slot(back, 0, 1)->line_id);
    EXPECT_EQ(log.count("0: 2\n"), 1);  // the per-row log
    EXPECT_EQ(log.count("First lap: "), kLinePlanModes);
}

struct Hostile {
    const char* name;
    std::string text;
    bool loads;
    int lines;           // filled slots after it
    const char* message;  // part of the message it must give
};

TEST_F(LinesFile, HostileFilesAreRefusedWithAMessage) {
    std::string crowded = "10000\n";
    for (int i = 0; i < 10000; ++i) crowded += line_text(1);
    const Hostile cases[] = {
        {"another track's rows", file_with("0\n", 7), false, 0, "lines for 7 segments, the track has 6"},
        {"no header", "ct02 6\n" + file_with("0\n").substr(7), false, 0, "no \"ct03\" header"},
        {"empty", "", false, 0, "no \"ct03\" header"},
        {"cut short", "ct03 6\n1\n" + line_text(3).substr(0, 40), false, 0, "point 1 does not parse"},
        {"rows missing", "ct03 6\n0\n0\n", false, 0, "segment 2: the number of lines is missing"},
        {"negative line count", file_with("-1\n"), false, 0, "segment 0: -1 lines"},
        {"negative point count", file_with("1\n" + line_text(-2)), false, 0, "-2 points"},
        {"too many points", file_with("1\n" + line_text(5000)), false, 0, "5000 points (at most 1024)"},
        {"huge point count", file_with("1\n99999999999 1 2 3 4 5 6 7 8\n"), false, 0, "points (at most 1024)"},
        {"counters cut", "ct03 6\n1\n3 1 2 3\n", false, 0, "its counters do not parse"},
        {"a position not a number", file_with("2\n" + line_text(3, "1 2 0 9 9 0 0 0", "[nan 2 3] 4 0") + line_text(2)),
         true, 2, "1 lines with points that are not numbers"},
        {"a speed infinite", file_with("1\n" + line_text(2, "1 2 0 9 9 0 0 0", "[1 2 3] -inf 0")), true, 1,
         "not numbers"},
        {"negative runs", file_with("1\n" + line_text(2, "1 2 -5 9 9 0 0 0")), true, 1, "negative times or counts"},
        // 4294967297 as "%d" read it would have been 1 run.
        {"runs past an int", file_with("1\n" + line_text(2, "1 2 4294967297 9 9 0 0 0")), true, 1, "past an int"},
        // The 45 kept lines cross nothing: thinning empties the evicted line each round,
        // one at a time, until the row holds fewer than 44.
        {"10,000 lines in a segment", file_with(crowded), true, 43 + 1, "9955 lines beyond 45"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(load_text(file_with("1\n" + line_text(3))));  // a table to lose
        ASSERT_EQ(filled(), 2);
        EXPECT_EQ(load_text(c.text), c.loads);
        EXPECT_EQ(filled(), c.lines);
        EXPECT_EQ(log.count(c.message), 1) << (log.all.empty() ? "" : log.all.back());
        for (const LineSlot& s : t.slots)
            for (const LinePoint& p : s.points) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.speed));
    }
    // The dropped NaN line leaves its slot empty; the line after it keeps its place.
    load_text(cases[10].text);
    EXPECT_TRUE(lines_slot(t, 0, 0)->points.empty());
    EXPECT_EQ(lines_slot(t, 0, 1)->points.size(), 2u);
}

TEST_F(LinesFile, CountersAreScaledDownToFit) {
    struct Case {
        const char* counters;  // recorded 1, 2, runs, bests, sums, crashes
        int runs, sum_1, sum_2, crashes;
    } cases[] = {
        {"1 2 200000 9 9 2000000 6000000 3", 50000, 500000, 1500000, 0},  // halved twice, means kept
        {"1 2 10 9 9 3000 200000000 100000", 5, 1500, 100000000, 50000},
        {"1 2 5 9 9 150000000 50000000 0", 5, 100000000, 50000000, 0},    // only capped
        {"1 2 3 9 9 30 60 70000", 1, 10, 20, 35000},                        // crashes halve runs too
        // The real mean 2.49998 carries over (250000 x 50000 / 100001), not 2 whole steps.
        {"1 2 100001 9 9 100001 250000 0", 50000, 50000, 124998, 0},
        // No runs, no mean: the sums go to 0 with them.
        {"1 2 0 9 9 500 200000000 70000", 0, 0, 0, 35000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counters);
        ASSERT_TRUE(load_text(file_with("1\n" + line_text(3, c.counters))));
        const LineSlot& s = *lines_slot(t, 0, 0);
        EXPECT_EQ(s.runs, c.runs);
        EXPECT_EQ(s.sum_time_1, c.sum_1);
        EXPECT_EQ(s.sum_time_2, c.sum_2);
        EXPECT_EQ(s.crashes, c.crashes);
    }
}

TEST_F(LinesFile, NamesThatLeaveTheTrackFolderNeverOpen) {
    write_file(data() + "lines_expert", file_with("0\n"));
    files_rescan(res());
    for (const char* track : {"..", "../trk", "trk/..", "", "/tmp"}) {
        SCOPED_TRACE(track);
        log.all.clear();
        EXPECT_FALSE(lines_load(t, res(), track, 2, sink_into(log)));
        EXPECT_EQ(log.count("is not a track folder name"), 1);
        EXPECT_FALSE(lines_save(t, res(), track, 2));
    }
    log.all.clear();
    EXPECT_FALSE(lines_load(t, res(), "nowhere", 0, sink_into(log)));  // nothing learnt yet: no message
    EXPECT_EQ(log.count("no lines in '@nowhere/lines_novice'"), 1);
}

}  // namespace

// "results.txt", the headless results table, and the points series: its files, the
// bookkeeping of an event and what survives a failed write.
#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "race/race.h"
#include "race/results.h"  // results_time
#include "testkit/testkit.h"

namespace {

// Gate and final times in the fixture are offsets from this drop step. At 128 steps a second (40 *
// 128 shows as 0:40.000), 1664 steps is the 13 s given, and every printed time starts from it.
constexpr Step kDrop = 1664;  // 13 s

// Three riders of a 3-lap race over 5 + 4 + 4 positions: the winner missed position 2,
// the second had a lap taken off for cutting (9 counted positions of 13 crossed) and a
// bike name longer than its column, the third did not finish.
FinalResults fixture() {
    // Rows are in finishing order, so row 0 is the winner that results_write checks before it
    // writes anything.
    FinalResults r;
    r.track = "rabbithill";
    r.drop_step = kDrop;
    r.laps = 3;
    // These two counts set how many gate times go on each line of the gate list: 5 on the first
    // line, then 4 per line. That makes 13 positions fill exactly three lines.
    r.first_lap = 5;
    r.normal_lap = 4;
    ResultRow a;
    a.slot = 0;
    a.name = "Player";
    a.number = "7";
    a.bike = "yz250f(2017)";
    a.local = true;
    a.finished = true;
    a.gate_count = 13;
    a.laps = 3;
    // 1280 steps is 10 s, so position k of this rider prints as 10*(k+1) seconds after the drop:
    // 10.000 through 130.000.
    for (int k = 0; k < 13; ++k) a.gate_times.push_back(kDrop + 1280 * (k + 1));
    // The missed position keeps -1, and the file prints it as -1 where the time would go.
    a.gate_times[2] = -1;
    a.lap_times = {50 * 128, 40 * 128, 40 * 128};
    a.best_lap = 2;
    a.best_time = 40 * 128;
    a.final_step = kDrop + 130 * 128;
    ResultRow b;
    b.slot = 4;
    b.name = "Roborider";
    b.robot = "expert, learned lines";
    b.number = "12";
    b.bike = "crf450r(2017)";
    b.finished = true;
    // Only the first 9 of the 13 stored times reach the file, because the gate list is cut at
    // gate_count.
    b.gate_count = 9;
    b.laps = 2;
    // Each time here is one step (1/128 s) later than rider a's. The gate list prints these as
    // .008, while totals are floored elsewhere.
    for (int k = 0; k < 13; ++k) b.gate_times.push_back(kDrop + 1 + 1280 * (k + 1));
    b.lap_times = {50 * 128, 5056};
    b.best_lap = 2;
    b.best_time = 5056;  // 39.5 s
    b.penalty = 77;
    b.final_step = kDrop + 130 * 128 + 77;  // 77 steps = 0.6015625 s: shown as .601
    ResultRow c;
    c.slot = 9;
    c.name = "Slowpoke";
    c.number = "3";
    c.bike = "kx65(2017)";
    // Without finished set, this rider is left out of results.txt entirely, in both the table and
    // the gate list. results_table still gives it a DNF line.
    c.gate_count = 4;
    c.gate_times = {kDrop + 2000, kDrop + 4000, kDrop + 6000, kDrop + 8000};
    r.rows = {a, b, c};
    return r;
}

TEST(ResultsFile, ExactBytesForAFixture) {
    const std::string expected =
        "Time=0.00|Laps=3|Track=rabbithill|Date=1500000000\r\n"
        " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
        "   7 | yz250f(2017) |    3 |   2:10.000 |    2 |   0:40.000\r\n"
        "  12 | crf450r(2017) |    2 |   2:10.601 |    2 |   0:39.500\r\n"
        "\r\n13\r\n"
        "  10.000   20.000       -1   40.000   50.000\r\n"
        "  60.000   70.000   80.000   90.000\r\n"
        " 100.000  110.000  120.000  130.000\r\n"
        "\r\n9\r\n"
        "  10.008   20.008   30.008   40.008   50.008\r\n"
        "  60.008   70.008   80.008   90.008\r\n";
    // Traced: 130 * 128 steps after the drop is 2:10.000, and rider b adds 77 steps. Its best_time
    // of 5056 / 128 is 39.5 s. Its 13-character bike name is not cut, so that line sits one column
    // to the right. Time=0.00 comes from leaving duration unset.
    EXPECT_EQ(results_text(fixture(), 1500000000), expected);
}

TEST(ResultsFile, TimedRaceHeaderAndALapCutShort) {
    FinalResults r = fixture();
    // Ten minutes in steps. The header prints the duration in seconds with two decimals, 600.00.
    r.duration = 10 * 60 * kStepHz;
    r.rows.resize(1);
    r.rows[0].gate_count = 7;  // two positions into lap 2: its line still ends
    r.rows[0].best_lap = 0;
    std::string text = results_text(r, 42);
    EXPECT_EQ(text.substr(0, text.find("\r\n")), "Time=600.00|Laps=3|Track=rabbithill|Date=42");
    // With best_lap 0, the best-lap cell shows 0 and the best time prints as zero.
    EXPECT_NE(text.find("|    0 |   0:00.000\r\n"), std::string::npos) << text;
    // A gate count of 7 puts 5 times on the first line and 2 on the second, and the short line
    // still ends with CRLF.
    EXPECT_NE(text.find("\r\n  60.000   70.000\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(ResultsFile, TimesAreFloorsOfMilliseconds) {
    struct Case {
        Step steps;
        const char* shown;
    } cases[] = {
        {0, "  0:00.000"},          {127, "  0:00.992"},          {61 * 128 + 64, "  1:01.500"},
        {-5, "  0:00.000"},         {2 * 3600 * 128, "120:00.000"}, {Step(1) << 62, "2236962:08.000"},
    };
    // Steps are shown as minutes:seconds.milliseconds with no hours field, so 2 hours is 120
    // minutes. 127 steps is 0.9921875 s, floored to 0.992, and negative steps show as zero. 2^62
    // steps prints as 2236962:08.000, which is 2^27 s, so very large values are capped.
    for (const Case& c : cases) EXPECT_EQ(results_time(c.steps), c.shown) << c.steps;
}

class ResultsHome : public TempHome {};

TEST_F(ResultsHome, WrittenOnlyWhenTheWinnerFinishedAndReplacedWhole) {
    FinalResults r = fixture();
    r.rows[0].finished = false;
    // results_write refuses when row 0 did not finish, and it creates no file.
    EXPECT_FALSE(results_write(res(), r, 1));
    EXPECT_FALSE(file_exists(home() + "results.txt"));
    // A longer file already in place shows that the new text replaces it whole. Writing over the
    // old bytes in place would leave a tail of x's.
    write_file(home() + "results.txt", std::string(5000, 'x'));  // an older, longer file
    r = fixture();
    ASSERT_TRUE(results_write(res(), r, 1));
    EXPECT_EQ(read_file(home() + "results.txt"), results_text(r, 1));
    // The write goes through results.txt.tmp, and no temporary file remains after success.
    EXPECT_FALSE(file_exists(home() + "results.txt.tmp"));
}

TEST_F(ResultsHome, AFailedResultsWriteKeepsTheOldFile) {
    write_file(home() + "results.txt", "old results\r\n");
    // A directory standing where the temporary file would go makes its creation fail, so
    // results.txt is never touched.
    write_file(home() + "results.txt.tmp/blocker", "");  // the temporary file cannot be made
    EXPECT_FALSE(results_write(res(), fixture(), 1));
    EXPECT_EQ(read_file(home() + "results.txt"), "old results\r\n");
}

TEST(ResultsTable, EveryRiderWithLapsBestAndTotal) {
    std::string table = results_table(fixture());
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = table.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(table.substr(at, nl - at));
    // There is one header line and one line per rider, including the rider who did not finish.
    ASSERT_EQ(lines.size(), 4u) << table;
    for (const char* h : {"Pos", "No.", "Name", "Bike", "Robot", "Best lap", "Total", "Lap 1", "Lap 3"})
        EXPECT_NE(lines[0].find(h), std::string::npos) << h;
    // The position column starts each rider line, counted from 1.
    EXPECT_EQ(lines[1].find("  1 "), 0u);
    for (const char* cell : {"Player", "yz250f(2017)", "2   0:40.000", "  2:10.000", "  0:50.000"})
        EXPECT_NE(lines[1].find(cell), std::string::npos) << cell << "\n" << table;
    EXPECT_NE(lines[1].find(" - "), std::string::npos) << table;  // the player is no robot
    EXPECT_NE(lines[2].find("expert, learned lines"), std::string::npos) << table;
    EXPECT_NE(lines[2].find("  0:00.601"), std::string::npos) << table;  // its penalty
    EXPECT_NE(lines[2].find("  0:39.500"), std::string::npos) << table;
    EXPECT_NE(lines[3].find("DNF"), std::string::npos) << table;
    // An empty result set yields a message rather than a bare header.
    EXPECT_NE(results_table(FinalResults{}).find("no riders"), std::string::npos);

    // A bike or rider name longer than its column widens it: the columns stay in line.
    FinalResults wide = fixture();
    wide.rows[1].bike = "yz250f_se(2006)-long";
    wide.rows[2].name = std::string(30, 'n');
    table = results_table(wide);
    lines.clear();
    for (size_t at = 0, nl; (nl = table.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(table.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 4u) << table;
    // The Laps column is located in the header. Every row must have its right-aligned lap count
    // under it, four characters wide, which holds only if the long bike and name widened their
    // columns on every line.
    const size_t laps_at = lines[0].find("Laps");
    for (size_t k = 1; k < lines.size(); ++k)
        EXPECT_EQ(lines[k].substr(laps_at, 4), "   " + std::to_string(wide.rows[k - 1].laps)) << table;
}

// ---- Series ----------------------------------------------------------------------

const std::vector<std::string> kTracks = {"rabbithill", "Dunes"};

// Fields in order: quoted title, place count, class name, one points value per place, event count.
// Then each event gives a title, track, laps, minutes, a robot list and a second list. "dunes"
// differs in case from the installed "Dunes".
const char* const kCup =
    "\"Winter Cup\" 3 Amateur 25 20 16\n"
    "2\n"
    "\"Round One\" rabbithill 3 0 1 2 3\n"
    "Finale dunes 2 10 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 "
    "36 37 38 39 40 41 42 43 1 2\n";

TEST(SeriesFile, ReadsEventsListsAndInstalledSpelling) {
    Series s;
    std::string why;
    ASSERT_TRUE(series_parse(kCup, std::strlen(kCup), "cup.series", kTracks, s, &why)) << why;
    EXPECT_EQ(s.title, "Winter Cup");
    EXPECT_EQ(s.places, 3);
    // The class name Amateur is stored as the number 1.
    EXPECT_EQ(s.klass, 1);
    EXPECT_EQ(s.points, (std::vector<int>{25, 20, 16}));
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[0].title, "Round One");
    EXPECT_EQ(s.events[0].robots, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(s.events[0].robot_skills.empty());  // "Finale" ended the first list
    // The track name is matched regardless of case and stored in the installed spelling.
    EXPECT_EQ(s.events[1].track, "Dunes");
    EXPECT_EQ(s.events[1].laps, 2);
    EXPECT_EQ(s.events[1].minutes, 10);
    // The robot list holds at most 40 numbers: 4 through 43 fill it, and the 1 2 that follow go to
    // robot_skills.
    EXPECT_EQ(s.events[1].robots.size(), 40u);  // the 41st number starts the second list
    EXPECT_EQ(s.events[1].robots.back(), 43);
    EXPECT_EQ(s.events[1].robot_skills, (std::vector<int>{1, 2}));
}

TEST(SeriesFile, AnyBadItemRefusesTheWholeSeries) {
    const std::string long_word(1024, 'w');
    struct Case {
        std::string text;
        const char* why;  // part of the reason given
    } cases[] = {
        {"Cup 1 Novice 10 1 Round elsewhere 1 1", "not installed"},
        {"Cup 1 Novice 10 2 A rabbithill 1 1 B elsewhere 1 1", "not installed"},
        {"Cup -1 Novice 1 Round rabbithill 1 1", "place count"},
        {"Cup 160 Expert 1", "place count"},
        {"Cup 99999999999 Expert 1", "out of range"},
        {"Cup 2 Expert 10 -5 1 Round rabbithill 1 1", "points"},
        {"Cup 1 Expert 2000000 1 Round rabbithill 1 1", "points"},
        {"Cup 1 Expert 10 0", "event count"},
        {"Cup 1 Expert 10 -3", "event count"},
        {"Cup 1 Expert 10 100000", "event count"},
        {"Cup 1 Expert 10 1 Round rabbithill -1 0", "laps"},
        {"Cup 1 Expert 10 1 Round rabbithill 1 999999", "minutes"},
        {"Cup 1 Expert 10 1 Round rabbithill 1 1 5 -2", "robot list"},
        {"Cup 1 Expert 10 1 Round rabbithill 1 1 5 4294967297", "out of range"},
        {"Cup 1 Expert 10 1 Round rabbithill 1 1 5 Extra", "after the last event"},
        {"Cup 1 Expert 10 2 Round rabbithill 1 1", "missing event title"},
        {"\"Cup 1 Expert", "closing quote"},
        {long_word + " 1 Expert 10 1 Round rabbithill 1 1", "1023"},
        {"Cup 3 Expert 25 20", "points"},
        {"", "title"},
    };
    // Every case fails, names its reason and leaves no events in s. A 1024-character word exceeds
    // the 1023-character limit, two points values for three places are refused, and an empty text
    // fails at the title.
    for (const Case& c : cases) {
        Series s;
        std::string why;
        EXPECT_FALSE(series_parse(c.text.data(), c.text.size(), "x.series", kTracks, s, &why)) << c.text;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text << " -> " << why;
        EXPECT_TRUE(s.events.empty());
    }
}

// Collects each message passed to the callback. user is the Captured object handed in alongside
// take.
struct Captured {
    std::vector<std::string> lines;
    static void take(void* user, const char* text) { static_cast<Captured*>(user)->lines.push_back(text); }
};

TEST(SeriesStandings, HostileNumbersAreClampedOrStopReading) {
    Series s;
    ASSERT_TRUE(series_parse(kCup, std::strlen(kCup), "cup.series", kTracks, s, nullptr));
    // Each standings row has one number per entrant here, four of them. A 0 is stored as -1
    // (unplaced) and place n as n-1, so "3 1 4 2" becomes {2, 0, 3, 1}. A negative or too-large
    // place stores -1 and logs. An unreadable or overflowing number stops reading with nothing
    // kept, not even earlier places.
    struct Case {
        const char* text;
        std::vector<std::vector<int>> rows;
        bool message;
    } cases[] = {
        {"3 1 4 2 \n", {{2, 0, 3, 1}}, false},
        {"3 1 4 2 \n1 0 2 3\n", {{2, 0, 3, 1}, {0, -1, 1, 2}}, false},
        {"3 1 4 -7\n", {{2, 0, 3, -1}}, true},
        {"3 1 4 5\n", {{2, 0, 3, -1}}, true},  // 4 entrants: places 0..3 stored as 1..4
        {"3 1 4 99999999999\n", {}, true},
        {"3 1 x 2\n", {}, true},
        {"3 1 4 2 1 2\n", {{2, 0, 3, 1}}, false},  // the second event is incomplete
        {"1 2 3 4 1 2 3 4 1 2 3 4\n", {{0, 1, 2, 3}, {0, 1, 2, 3}}, false},  // only two events exist
        {"", {}, false},
    };
    // The same Series is parsed again for each case, and the expected rows are exactly that case's
    // own. So each parse replaces the standings the last one stored.
    for (const Case& c : cases) {
        Captured log;
        series_parse_standings(c.text, std::strlen(c.text), s, Captured::take, &log);
        // Numbers are read as a flat run of four per event, not by lines. Twelve numbers on one
        // line give two events, and the third is dropped because the series has only two.
        EXPECT_EQ(s.standings, c.rows) << c.text;
        EXPECT_EQ(!log.lines.empty(), c.message) << c.text;
        // Every message starts with the standings file name, which is the series file name with
        // _standings added.
        for (const std::string& l : log.lines) EXPECT_EQ(l.find("cup.series_standings"), 0u) << l;
    }
}

// Exact ties: two riders over the line at the same step are ranked by slot (whoever's
// crossing was taken first), print the same time, and take places of their own; two
// entrants level on points and on the latest event stay in entrant order.
TEST(SeriesStandings, ExactTiesKeepAFixedOrder) {
    // With one checkpoint and one crossing per lap, one crossing for each rider is enough here for
    // results to be built, as the assertion below requires.
    auto tg = std::make_unique<TimingGates>();
    tg->checkpoint_count = 1;
    tg->checkpoints[0].radius = 5;
    tg->first_lap_count = tg->normal_lap_count = 1;
    tg->first_lap_splits = tg->normal_lap_splits = 1;
    auto rt = std::make_unique<RaceTiming>();
    bool active[kTimingRiders] = {};
    active[2] = active[5] = true;
    TimingRaceDef def;
    def.extra_laps = 1;
    timing_reset(*rt, *tg, def, active, 0);
    // Slot 5's crossing is taken before slot 2's, both at step 300. The results still rank slot 2
    // first and give both riders the same step.
    timing_take_crossing(*rt, *tg, 5, 0, 300);
    timing_take_crossing(*rt, *tg, 2, 0, 300);
    ASSERT_TRUE(rt->results_built);
    ASSERT_EQ(rt->results_count, 2);
    EXPECT_EQ(rt->results[0].slot, 2);
    EXPECT_EQ(rt->results[1].slot, 5);
    EXPECT_EQ(rt->results[0].step, rt->results[1].step);
    EXPECT_EQ(rt->standings[0].slot, 2);

    Series s;
    s.file = "tie.series";
    s.places = 2;
    s.points = {10, 5};
    s.events.resize(3);
    // Entrants 1 and 2 split the first two events; the player wins the third, which
    // neither of them rode.
    const char standings[] = "1 2 0\n2 1 0\n0 0 1\n";
    // Traced with points 10 and 5: entrant 0 gets 10 + 5 = 15, entrant 1 gets 5 + 10 = 15, and
    // entrant 2 gets 10 from the third event alone. Neither tied entrant placed in that latest
    // event, and entrant 1's win in the earlier second event does not break the tie, so entrant
    // order stands.
    series_parse_standings(standings, std::strlen(standings), s, nullptr, nullptr);
    ASSERT_EQ(s.standings.size(), 3u);
    const std::vector<SeriesTotal> totals = series_totals(s);
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_EQ(totals[0].entrant, 0);
    EXPECT_EQ(totals[1].entrant, 1);
    EXPECT_EQ(totals[0].points, totals[1].points);
    EXPECT_EQ(totals[2].entrant, 2);
}

class SeriesHome : public TempHome {
protected:
    void SetUp() override {
        // The track files and the series file go under data() before rebuild_resources.
        // series_read then fills all[0], which every test below treats as series 0.
        TempHome::SetUp();
        write_file(data() + "rabbithill/terrain.hf", "x");
        write_file(data() + "dunes/terrain.hf", "x");
        write_file(data() + "cups/winter.series", kCup);
        rebuild_resources();
        all.resize(1);
        std::string why;
        ASSERT_TRUE(series_read(res(), "cups/winter.series", {"rabbithill", "dunes"}, all[0], &why)) << why;
    }
    // Builds a row from its number, local and finished flags alone, and every other field keeps
    // its default.
    ResultRow rider(const char* number, bool local = false, bool finished = true) {
        ResultRow r;
        r.number = number;
        r.local = local;
        r.finished = finished;
        return r;
    }
    std::string standings_file() { return home() + "cups/winter.series_standings"; }
    std::vector<Series> all;
    // progress names the pending series and event. The tests below expect -1 there once an event
    // is recorded or the points are reset.
    SeriesProgress progress;
};

TEST_F(SeriesHome, PointsOverTwoEventsAndTheFinalOrder) {
    const SeriesEvent* ev = nullptr;
    ASSERT_TRUE(series_enter_next_event(all, 0, progress, &ev));
    EXPECT_EQ(ev->title, "Round One");
    // Entrants 0, 1, 2 are numbers 1, 2, 3; entrant 3 is the player. Number 9 scores
    // nothing; a second rider numbered 2 takes no second place.
    std::vector<ResultRow> first = {rider("2"), rider("7", true), rider("9"), rider("1"), rider("2"), rider("3")};
    // Traced with points 25, 20, 16: number 2 is first and the player second. 9 is no entrant and
    // takes no place, so number 1 is third and 3 fourth, and the repeated 2 is skipped. The file
    // stores place+1 per entrant with a trailing space.
    EXPECT_EQ(series_record_event(res(), all, progress, first, true), SeriesRecord::recorded);
    EXPECT_EQ(progress.series, -1);
    EXPECT_EQ(read_file(standings_file()), "3 1 4 2 \n");

    // The second event ends by a reset before the finish: no final results, so the
    // unfinished player is not placed.
    ASSERT_TRUE(series_enter_next_event(all, 0, progress, &ev));
    EXPECT_EQ(ev->title, "Finale");
    std::vector<ResultRow> second = {rider("1", false, false), rider("3"), rider("7", true, false), rider("2")};
    EXPECT_EQ(series_record_event(res(), all, progress, second, false), SeriesRecord::recorded);
    // With false passed, the unfinished robot numbered 1 is still placed first, while the
    // unfinished player gets 0. Number 3 is second and 2 third.
    EXPECT_EQ(read_file(standings_file()), "3 1 4 2 \n1 3 2 0 \n");
    EXPECT_TRUE(series_complete(all[0]));
    EXPECT_FALSE(series_enter_next_event(all, 0, progress, &ev));

    // 41 each for numbers 1 and 2 (1 won the latest event), 20 each for number 3 and
    // the player (3 was placed in the latest event, the player was not).
    std::vector<SeriesTotal> totals = series_totals(all[0]);
    ASSERT_EQ(totals.size(), 4u);
    int order[4], points[4];
    for (int i = 0; i < 4; ++i) order[i] = totals[i].entrant, points[i] = static_cast<int>(totals[i].points);
    EXPECT_EQ(std::vector<int>(order, order + 4), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(std::vector<int>(points, points + 4), (std::vector<int>{41, 41, 20, 20}));

    // What was written reads back the same.
    Series again = all[0];
    // The standings written above are read back from the file into a copy.
    series_read_standings(res(), again, nullptr, nullptr);
    EXPECT_EQ(again.standings, all[0].standings);
}

TEST_F(SeriesHome, OnlyThePendingNextEventIsRecorded) {
    std::vector<ResultRow> order = {rider("1")};
    // No event has been entered, so there is nothing to record.
    EXPECT_EQ(series_record_event(res(), all, progress, order, true), SeriesRecord::nothing_pending);
    progress = {0, 1};  // not the next unrun event
    EXPECT_EQ(series_record_event(res(), all, progress, order, true), SeriesRecord::nothing_pending);
    // A progress that does not point at the next unrun event is cleared as well as refused.
    EXPECT_EQ(progress.event, -1);
    progress = {5, 0};  // no such series
    EXPECT_EQ(series_record_event(res(), all, progress, order, true), SeriesRecord::nothing_pending);
    EXPECT_TRUE(all[0].standings.empty());
    // Refused records change neither memory nor disk.
    EXPECT_FALSE(file_exists(standings_file()));
    // The reset after a recorded event finds nothing pending: one event, once.
    ASSERT_TRUE(series_enter_next_event(all, 0, progress, nullptr));
    EXPECT_EQ(series_record_event(res(), all, progress, order, true), SeriesRecord::recorded);
    // Recording cleared progress, so a second call for the same event, as a reset makes, finds
    // nothing pending.
    EXPECT_EQ(series_record_event(res(), all, progress, order, false), SeriesRecord::nothing_pending);
    EXPECT_EQ(all[0].standings.size(), 1u);
}

TEST_F(SeriesHome, ResetPointsForgetsEveryEvent) {
    ASSERT_TRUE(series_enter_next_event(all, 0, progress, nullptr));
    ASSERT_EQ(series_record_event(res(), all, progress, {rider("1")}, true), SeriesRecord::recorded);
    ASSERT_TRUE(series_enter_next_event(all, 0, progress, nullptr));
    // The reset also drops the event entered just before it.
    ASSERT_TRUE(series_reset_points(res(), all[0], 0, progress));
    EXPECT_EQ(progress.series, -1);  // the pending event went with the points
    EXPECT_TRUE(all[0].standings.empty());
    // The standings file reads back as empty.
    EXPECT_EQ(read_file(standings_file()), "");
    for (const SeriesTotal& t : series_totals(all[0])) EXPECT_EQ(t.points, 0);
    const SeriesEvent* ev = nullptr;
    ASSERT_TRUE(series_enter_next_event(all, 0, progress, &ev));
    // With no events left recorded, the series starts again from its first event.
    EXPECT_EQ(ev->title, "Round One");
}

TEST_F(SeriesHome, AFailedWriteKeepsTheOldStandingsWhole) {
    ASSERT_TRUE(series_enter_next_event(all, 0, progress, nullptr));
    // Number 3 wins and number 1 is second, which is stored on disk as 2 0 1 0.
    ASSERT_EQ(series_record_event(res(), all, progress, {rider("3"), rider("1")}, true), SeriesRecord::recorded);
    const std::string before = read_file(standings_file());
    write_file(standings_file() + ".tmp/blocker", "");  // the temporary file cannot be made

    ASSERT_TRUE(series_enter_next_event(all, 0, progress, nullptr));
    // The record reports the failure, and the old file stays byte for byte.
    EXPECT_EQ(series_record_event(res(), all, progress, {rider("1")}, true), SeriesRecord::write_failed);
    EXPECT_EQ(read_file(standings_file()), before);
    Series s = all[0];
    EXPECT_FALSE(series_reset_points(res(), s, 0, progress));
    // The copy taken after the failed write holds two rows, one more than the file, and the failed
    // reset removes neither.
    EXPECT_EQ(s.standings.size(), 2u);  // kept, as on disk the old standings still stand
    EXPECT_EQ(read_file(standings_file()), before);
    series_read_standings(res(), s, nullptr, nullptr);
    // Reading from disk brings back only the first event: 2 0 1 0 stored less one, with each 0
    // becoming -1.
    EXPECT_EQ(s.standings, (std::vector<std::vector<int>>{{1, -1, 0, -1}}));
}

}  // namespace

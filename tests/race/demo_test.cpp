// Demo files: the header and every record type written and read back, the length
// chain walked both ways, seeking by step, the backups and "namedemo", the older
// version-5 body, and hostile or damaged files, including a disk that fills up while
// recording. Snapshots are opaque bytes here.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <string>
#include <vector>

#include "race/race.h"
#include "testkit/testkit.h"

namespace {

// Fills a snapshot from seed, each byte seed * 31 + i cut to 8 bits, so different seeds give
// different contents to compare.
StateSnapshot snap(int seed) {
    StateSnapshot s;
    for (int i = 0; i < kSnapshotBytes; ++i) s.bytes[i] = static_cast<uint8_t>(seed * 31 + i);
    return s;
}

// Four bytes, least significant first, as the file stores lengths and steps.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}

uint32_t le32_at(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + static_cast<size_t>(i)])) << (8 * i);
    return v;
}

// A record as the file holds it, chained to the previous payload length.
std::string raw_record(uint32_t& prev, int type, int32_t step, const std::string& payload) {
    // Record layout: the payload length XOR the previous payload length, then the step, then one
    // type byte, 9 bytes before the payload; payloads of 3 then 3 bytes store 3 ^ 0 = 3 and 3 ^ 3
    // = 0.
    std::string out = le32(static_cast<uint32_t>(payload.size()) ^ prev) + le32(static_cast<uint32_t>(step));
    out.push_back(static_cast<char>(type));
    // prev is updated so that the next call chains to this record.
    prev = static_cast<uint32_t>(payload.size());
    return out + payload;
}

DemoHeader two_riders() {
    // Two riders, duration 0, 5 laps and drop step 1700 fill the header's first line, DV06 2 0 5
    // 1700.
    DemoHeader h;
    h.duration = 0;
    h.laps = 5;
    h.drop_step = 1700;
    h.track = "rabbit hill";
    RiderInfo a;
    a.bike = "450sxf(2017)";
    a.rider_texture = "@riders/blue [numberbackground:255 0 0].png";
    a.head_texture = "@heads/open face.png";
    a.number = "7";
    a.name = "Joe Motocross";
    RiderInfo b;  // every name absent but the bike
    b.bike = "yz250f(2017)";
    b.number = "";
    b.name = "";
    h.riders = {a, b};
    return h;
}

struct Got {
    int type;
    Step step;
    std::string payload;
    // The defaulted comparison lets a whole record be checked in one EXPECT.
    bool operator==(const Got&) const = default;
};

class DemoFile : public TempHome {
protected:
    // Drops the leading @ from the name and appends the rest to home().
    std::string path(const char* at_name) const { return home() + (at_name + 1); }

    // Every record from the reader's place on, and how reading ended.
    std::vector<Got> read_all(DemoReader& r, DemoRead* ended = nullptr) {
        std::vector<Got> out;
        DemoRecord rec;
        DemoRead got;
        // Reads until a call returns something other than record, which is end or error.
        while ((got = demo_read_next(r, &rec)) == DemoRead::record)
            out.push_back({rec.type, rec.step, std::string(reinterpret_cast<const char*>(rec.payload), rec.size)});
        if (ended) *ended = got;
        return out;
    }

    // A demo of 101 message records at steps 0, 16, ..., 1600, each saying its step.
    void write_steady(const char* name) {
        DemoWriter w;
        ASSERT_TRUE(demo_writer_open(w, res(), name, two_riders()));
        // Steps 0 to 1600 by 16 give 101 records.
        for (Step s = 0; s <= 1600; s += 16) {
            std::string text = std::to_string(s);
            ASSERT_TRUE(demo_write_record(w, kDemoMessage, s, text.data(), text.size()));
        }
        EXPECT_TRUE(demo_writer_close(w, res()));
    }

    Step next_step(DemoReader& r) {
        DemoRecord rec;
        EXPECT_EQ(demo_read_next(r, &rec), DemoRead::record);
        return rec.step;
    }
};

TEST_F(DemoFile, HeaderAndEveryRecordTypeRoundTrip) {
    DemoHeader h = two_riders();
    h.riders[1].wheel_texture = "@wheels/gold|chrome.png";  // "|" would split the line
    // The newline reads back as a space and the number is cut to three characters, as the checks
    // below expect.
    h.riders[1].name = "Two\nLines";
    h.riders[1].number = "1234";
    DemoWriter w;
    ASSERT_TRUE(demo_writer_open(w, res(), "@demos/default.dvdemo", h));
    // Each entry gives a rider index, a step and a snapshot; the third reuses rider 0.
    DemoStateEntry entries[3] = {{0, 96, snap(1)}, {1, 96, snap(2)}, {0, 100, snap(3)}};
    const char terrain[] = {'\x05', '\0', '\xff', '\0', 'z'};
    const char odd[] = "forty-five bytes, not a whole state entry....";
    ASSERT_EQ(sizeof odd - 1, 45u);
    ASSERT_TRUE(demo_write_states(w, 100, entries, 3));
    ASSERT_TRUE(demo_write_record(w, kDemoMessage, 100, "Hello there", 11));
    ASSERT_TRUE(demo_write_record(w, kDemoCommand, 116, "erode 512", 9));
    ASSERT_TRUE(demo_write_record(w, kDemoTerrain, 116, terrain, sizeof terrain));
    // Type 9 is not a known kind, so the reader passes over it and adds a note.
    ASSERT_TRUE(demo_write_record(w, 9, 120, "later kind", 10));
    // 45 bytes is not a whole number of state entries, so this record is also passed over with a
    // note.
    ASSERT_TRUE(demo_write_record(w, kDemoStates, 130, odd, 45));
    // A null payload of size 0 reads back as an empty message.
    ASSERT_TRUE(demo_write_record(w, kDemoMessage, 140, nullptr, 0));
    ASSERT_TRUE(demo_writer_close(w, res()));

    // After the first line comes the track line, then each rider's names joined by |.
    EXPECT_EQ(read_file(path("@demos/default.dvdemo")).rfind("DV06 2 0 5 1700\nrabbit hill\n450sxf(2017)|@riders/", 0), 0u);

    DemoReader r;
    DemoHeader back;
    std::string error;
    ASSERT_TRUE(demo_reader_open(r, res(), "@demos/default.dvdemo", &back, &error)) << error;
    EXPECT_EQ(back.version, 6);
    EXPECT_EQ(back.laps, 5);
    EXPECT_EQ(back.duration, 0);
    EXPECT_EQ(back.drop_step, 1700);
    EXPECT_EQ(back.track, "rabbit hill");
    ASSERT_EQ(back.riders.size(), 2u);
    const RiderInfo& a = back.riders[0];
    EXPECT_EQ(a.bike, "450sxf(2017)");
    EXPECT_EQ(a.rider_texture, "@riders/blue [numberbackground:255 0 0].png");
    EXPECT_EQ(a.bike_texture, "");
    EXPECT_EQ(a.wheel_texture, "");
    EXPECT_EQ(a.head_texture, "@heads/open face.png");
    EXPECT_EQ(a.number, "7");
    EXPECT_EQ(a.name, "Joe Motocross");
    const RiderInfo& b = back.riders[1];
    EXPECT_EQ(b.bike, "yz250f(2017)");
    // The | in the wheel name reads back as _.
    EXPECT_EQ(b.wheel_texture, "@wheels/gold_chrome.png");
    EXPECT_EQ(b.number, "123");
    EXPECT_EQ(b.name, "Two Lines");

    DemoRead ended;
    std::vector<Got> got = read_all(r, &ended);
    EXPECT_EQ(ended, DemoRead::end);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].type, kDemoStates);
    EXPECT_EQ(got[0].step, 100);
    ASSERT_EQ(got[0].payload.size(), 3 * kDemoStateBytes);
    EXPECT_EQ(got[1], (Got{kDemoMessage, 100, "Hello there"}));
    EXPECT_EQ(got[2], (Got{kDemoCommand, 116, "erode 512"}));
    EXPECT_EQ(got[3], (Got{kDemoTerrain, 116, std::string(terrain, sizeof terrain)}));
    EXPECT_EQ(got[4], (Got{kDemoMessage, 140, ""}));
    EXPECT_EQ(r.notes.size(), 2u);  // the unknown type and the 45-byte state record

    DemoRecord states{kDemoStates, 100, reinterpret_cast<const uint8_t*>(got[0].payload.data()),
                      got[0].payload.size(), 0};
    std::vector<DemoStateEntry> e;
    // With 2 riders all three entries are kept; with 1 the entry for rider 1 is left out, leaving
    // 2.
    demo_record_states(states, 2, e);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[1].index, 1);
    EXPECT_EQ(e[2].step, 100);
    EXPECT_EQ(std::memcmp(e[2].snapshot.bytes, snap(3).bytes, kSnapshotBytes), 0);
    demo_record_states(states, 1, e);  // rider 1 is not in a one-rider header
    EXPECT_EQ(e.size(), 2u);
    demo_reader_close(r);
}

TEST_F(DemoFile, LengthsAreChainedByXor) {
    DemoWriter w;
    DemoHeader h;
    h.track = "t";
    ASSERT_TRUE(demo_writer_open(w, res(), "@demos/chain.dvdemo", h));
    for (size_t n : {88, 44, 132}) {
        std::string payload(n, 'x');
        ASSERT_TRUE(demo_write_record(w, kDemoTerrain, 1, payload.data(), n));
    }
    ASSERT_TRUE(demo_writer_close(w, res()));
    std::string bytes = read_file(path("@demos/chain.dvdemo"));
    // The default header: no riders, duration 0, 3 laps and drop step 1792, which is 14 * 128.
    size_t body = std::strlen("DV06 0 0 3 1792\nt\n");
    // Each record adds 9 header bytes to its payload.
    ASSERT_EQ(bytes.size(), body + 3 * 9 + 88 + 44 + 132);
    EXPECT_EQ(le32_at(bytes, body), 88u);
    // Each stored length is XORed with the one before, so a reader that knows a record's own
    // length can recover the previous one and walk backwards.
    EXPECT_EQ(le32_at(bytes, body + 9 + 88), 88u ^ 44u);
    EXPECT_EQ(le32_at(bytes, body + 9 + 88 + 9 + 44), 44u ^ 132u);
}

TEST_F(DemoFile, WalksBackAlongTheChain) {
    write_steady("@demos/default.dvdemo");
    DemoReader r;
    std::string error;
    ASSERT_TRUE(demo_reader_open(r, res(), "@demos/default.dvdemo", nullptr, &error)) << error;
    // The place of the first record, where walking back must stop.
    long first = demo_reader_tell(r);
    std::vector<Got> forward = read_all(r);
    ASSERT_EQ(forward.size(), 101u);

    std::vector<Got> backward;
    DemoRecord rec;
    DemoRead got;
    while ((got = demo_read_prev(r, &rec)) == DemoRead::record)
        backward.push_back({rec.type, rec.step, std::string(reinterpret_cast<const char*>(rec.payload), rec.size)});
    EXPECT_EQ(got, DemoRead::end);
    EXPECT_EQ(demo_reader_tell(r), first);
    ASSERT_EQ(backward.size(), forward.size());
    // Reading backward yields exactly the forward records in reverse order.
    for (size_t i = 0; i < forward.size(); ++i) EXPECT_EQ(backward[forward.size() - 1 - i], forward[i]);

    // Going back stands the reader at the record: reading on gives it again.
    ASSERT_EQ(demo_read_next(r, &rec), DemoRead::record);
    ASSERT_EQ(demo_read_next(r, &rec), DemoRead::record);
    ASSERT_EQ(demo_read_prev(r, &rec), DemoRead::record);
    // After reading steps 0 and 16, going back returns 16 and leaves the reader in front of it.
    EXPECT_EQ(rec.step, 16);
    EXPECT_EQ(next_step(r), 16);
    EXPECT_EQ(next_step(r), 32);
    demo_reader_close(r);
}

TEST_F(DemoFile, SeeksHalfASecondBeforeTheStep) {
    write_steady("@demos/default.dvdemo");
    DemoReader r;
    std::string error;
    ASSERT_TRUE(demo_reader_open(r, res(), "@demos/default.dvdemo", nullptr, &error)) << error;
    // Reading ten records first (steps 0 to 144) means the seeks below go both into what was read
    // and beyond it.
    for (int i = 0; i < 10; ++i) next_step(r);
    struct Case {
        Step c;
        Step next;  // the step of the record read after the seek
    };
    // Forward past what was read, back into it, before the first record, past the last.
    const Case cases[] = {{1000, 928}, {100, 32}, {64, 0}, {10, 0}, {1000, 928}, {5000, 1600}, {1600, 1536}};
    for (const Case& c : cases) {
        ASSERT_TRUE(demo_reader_seek_before(r, c.c));
        EXPECT_EQ(next_step(r), c.next) << c.c;
    }
    // After the file was read to its end, every seek is a search of the records read.
    EXPECT_EQ(r.index.size(), 101u);
    ASSERT_TRUE(demo_reader_seek_before(r, 800 + 64));
    EXPECT_EQ(next_step(r), 800);
    EXPECT_EQ(r.index.size(), 101u);
    demo_reader_close(r);
}

TEST_F(DemoFile, BackupsKeepTheLastRacesAndDropTheOldest) {
    auto race = [&](int n, int backups) {
        // Rotation runs before the new recording is opened, shifting default.dvdemo into the
        // numbered backups.
        demo_rotate_backups(res(), backups);
        DemoWriter w;
        DemoHeader h;
        h.track = "race" + std::to_string(n);
        ASSERT_TRUE(demo_writer_open(w, res(), "@demos/default.dvdemo", h));
        ASSERT_TRUE(demo_writer_close(w, res()));
    };
    auto track_of = [&](const char* name) -> std::string {
        DemoReader r;
        DemoHeader h;
        std::string error;
        if (!demo_reader_open(r, res(), name, &h, &error)) return "-";
        demo_reader_close(r);
        return h.track;
    };
    // Four races with 3 backups leave race4 in the main file, then race3, race2 and race1 in 00 to
    // 02.
    for (int n = 1; n <= 4; ++n) race(n, 3);
    EXPECT_EQ(track_of("@demos/default.dvdemo"), "race4");
    EXPECT_EQ(track_of("@demos/default00.dvdemo"), "race3");
    EXPECT_EQ(track_of("@demos/default01.dvdemo"), "race2");
    EXPECT_EQ(track_of("@demos/default02.dvdemo"), "race1");
    // A fifth race shifts everything by one; race1 falls off and no 03 is made.
    race(5, 3);
    EXPECT_EQ(track_of("@demos/default.dvdemo"), "race5");
    EXPECT_EQ(track_of("@demos/default00.dvdemo"), "race4");
    EXPECT_EQ(track_of("@demos/default02.dvdemo"), "race2");
    EXPECT_FALSE(file_exists(path("@demos/default03.dvdemo")));

    // No backups (and a negative count, taken as none): the last race is overwritten.
    race(6, 0);
    race(7, -4);
    EXPECT_EQ(track_of("@demos/default.dvdemo"), "race7");
    EXPECT_EQ(track_of("@demos/default00.dvdemo"), "race4");
}

TEST_F(DemoFile, NamedemoMovesTheRecordingOnlyInsideDemos) {
    DemoWriter w;
    std::string message;
    // Without an open recording the name is refused with this message.
    EXPECT_FALSE(demo_name_recording(w, "mine", &message));
    EXPECT_EQ(message, "Not currently recording a demo");

    DemoHeader h;
    h.track = "t";
    ASSERT_TRUE(demo_writer_open(w, res(), "@demos/default.dvdemo", h));
    // Empty names, path separators, .. and control characters are all refused.
    for (const char* bad : {"", "../escape", "a/b", "/abs/path", "..", "back\\slash", "new\nline"})
        EXPECT_FALSE(demo_name_recording(w, bad, &message)) << bad;
    // A missing .dvdemo is added, and a later name replaces an earlier one.
    ASSERT_TRUE(demo_name_recording(w, "best lap.dvdemo", &message));
    ASSERT_TRUE(demo_name_recording(w, "best lap", &message));
    EXPECT_EQ(w.rename_to, "best lap.dvdemo");
    // The file is renamed to rename_to when the writer closes, and rename_to is then cleared.
    ASSERT_TRUE(demo_writer_close(w, res()));
    EXPECT_TRUE(file_exists(path("@demos/best lap.dvdemo")));
    EXPECT_FALSE(file_exists(path("@demos/default.dvdemo")));
    EXPECT_TRUE(w.rename_to.empty());
}

TEST_F(DemoFile, VersionFiveBodyReadsAsOneStateRecordPerStep) {
    // The version 5 header gives riders and duration only, and each rider has a names line and a
    // number line; the body is raw snapshots, rider by rider for each step.
    std::string text = "DV05 2 0\nrabbithill\n450sxf(2017)|@r.png|||\n7\nyz250f(2017)||||\n12\n";
    for (int step = 0; step < 3; ++step)
        for (int rider = 0; rider < 2; ++rider)
            text.append(reinterpret_cast<const char*>(snap(step * 2 + rider).bytes), kSnapshotBytes);
    // Step 3 holds rider 0 only, followed by three stray bytes.
    text.append(reinterpret_cast<const char*>(snap(6).bytes), kSnapshotBytes);
    text.append("cut");  // step 3 ends after rider 0
    write_file(path("@demos/old.dvdemo"), text);

    DemoReader r;
    DemoHeader h;
    std::string error;
    ASSERT_TRUE(demo_reader_open(r, res(), "@demos/old.dvdemo", &h, &error)) << error;
    EXPECT_EQ(h.version, 5);
    // Laps and drop step are absent from a version 5 header, so 3 and 14 * 128 are expected.
    EXPECT_EQ(h.laps, 3);
    EXPECT_EQ(h.drop_step, 14 * 128);
    ASSERT_EQ(h.riders.size(), 2u);
    EXPECT_EQ(h.riders[1].number, "12");
    EXPECT_EQ(h.riders[0].name, "");

    std::vector<DemoStateEntry> e;
    DemoRecord rec;
    for (int step = 0; step < 4; ++step) {
        ASSERT_EQ(demo_read_next(r, &rec), DemoRead::record);
        EXPECT_EQ(rec.type, kDemoStates);
        EXPECT_EQ(rec.step, step);
        demo_record_states(rec, 2, e);
        // Steps 0 to 2 give two entries each and step 3 gives one; each snapshot matches seed step
        // * 2 + rider.
        ASSERT_EQ(e.size(), step < 3 ? 2u : 1u);
        for (const DemoStateEntry& s : e) {
            EXPECT_EQ(s.step, step);
            EXPECT_EQ(std::memcmp(s.snapshot.bytes, snap(step * 2 + s.index).bytes, kSnapshotBytes), 0);
        }
    }
    EXPECT_EQ(demo_read_next(r, &rec), DemoRead::end);
    // One note is expected for this body.
    EXPECT_EQ(r.notes.size(), 1u);

    // In this body a seek to step 1 gives the step-1 record next, and going back walks to step 0
    // and then to the end.
    ASSERT_TRUE(demo_reader_seek_before(r, 1));
    EXPECT_EQ(next_step(r), 1);
    ASSERT_EQ(demo_read_prev(r, &rec), DemoRead::record);
    EXPECT_EQ(rec.step, 1);
    ASSERT_EQ(demo_read_prev(r, &rec), DemoRead::record);
    EXPECT_EQ(rec.step, 0);
    EXPECT_EQ(demo_read_prev(r, &rec), DemoRead::end);
    demo_reader_close(r);
}

TEST_F(DemoFile, BadHeadersAreRefusedWithTheirReason) {
    struct Case {
        const char* what;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", "", "empty"},
        {"two numbers", "DV06 1\nt\n", "not a demo"},
        {"no magic", "XX06 0 0 3 0\nt\n", "not a demo"},
        {"newer version", "DV07 0 0 3 0\nt\n", "unknown demo version 7"},
        {"version 4", "DV04 0 0 3 0\nt\n", "version 4"},
        {"huge number", "DV06 99999999999 0\nt\n", "out of range"},
        {"too many riders", "DV06 161 0 3 0\nt\n", "161 riders"},
        {"negative riders", "DV06 -1 0 3 0\nt\n", "-1 riders"},
        {"negative duration", "DV06 0 -5 3 0\nt\n", "out of range"},
        {"naming nothing", "DV06 0 0 3 0\n\n", "no track"},
        {"track a path", "DV06 0 0 3 0\n../../etc\n", "not a track name"},
        {"absolute track", "DV06 0 0 3 0\n/etc\n", "not a track name"},
        {"control characters", "DV06 0 0 3 0\nrabbit\rhill\n", "not a track name"},
        {"unended line", "DV06 0 0 3 0\nt", "does not end"},
        {"ends in a block", "DV06 1 0 3 0\nt\nbike||||\n7\n", "ends early"},
        {"block never closed", "DV06 1 0 3 0\nt\nbike||||\n7\nname\nmore\n", "ends early"},
        {"long rider info", "DV06 1 0 3 0\nt\n" + std::string(10000, 'a') + "\n7\nn\n\n", "longer than 1023"},
        {"zero byte", std::string("DV06 0 0 3 0\nt\0x\n", 17), "zero byte"},
    };
    // Each bad header must fail with the listed reason in the error, leave the caller's header
    // untouched and leave no file open.
    for (const Case& c : cases) {
        write_file(path("@demos/bad.dvdemo"), c.text);
        DemoReader r;
        DemoHeader h;
        h.track = "kept";
        std::string error;
        EXPECT_FALSE(demo_reader_open(r, res(), "@demos/bad.dvdemo", &h, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(h.track, "kept") << c.what;
        EXPECT_EQ(r.file, nullptr);
    }
    DemoReader r;
    std::string error;
    // A missing file fails with a reason of its own.
    EXPECT_FALSE(demo_reader_open(r, res(), "@demos/missing.dvdemo", nullptr, &error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos);
}

// A rider's names as the header gave them, in header order.
std::vector<std::string> names_of(const RiderInfo& i) {
    // The order is bike, three textures, head texture, number and name: the five | fields and the
    // two lines after them.
    return {i.bike, i.rider_texture, i.bike_texture, i.wheel_texture, i.head_texture, i.number, i.name};
}

TEST_F(DemoFile, NamesThatArePathsAreCleared) {
    struct Case {
        const char* what;
        std::string header;
        const char* track;
        std::vector<std::string> names;
        size_t notes;
    };
    const Case cases[] = {
        // A plain relative texture name would open outside the folders.
        {"paths", "DV06 1 0 3 0\nt\n"
                  "../../bin/sh|@riders/../../secret.png|/etc/passwd|textures/plain.png|@heads/ok.png\n"
                  "42\nRider\nextra line a later writer added\n\n",
         "t", {"", "", "", "", "@heads/ok.png", "42", "Rider"}, 2},
        // Only ".." as a whole folder name leads anywhere: dots inside a name are kept,
        // a ".." folder is not, even one that would fold back inside.
        {"dots", "DV06 1 0 3 0\nmx..park\n"
                 "yz..250|@riders/john..smith.png|@bikes/./b.png|@riders/..|@heads/a/../b.png\n"
                 "..\n..and away\n\n",
         "mx..park", {"yz..250", "@riders/john..smith.png", "@bikes/./b.png", "", "", "..", "..and away"}, 1},
    };
    // First case: the names that climb out with .., start at the root or lack an @ folder are
    // cleared, @heads/ok.png is kept, and the extra line is taken as header. Second case: dots
    // inside names stay, @riders/.. and a/../b are cleared, and the number and name lines are not
    // paths, so they keep their dots.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path("@demos/names.dvdemo"), c.header);
        DemoReader r;
        DemoHeader h;
        std::string error;
        ASSERT_TRUE(demo_reader_open(r, res(), "@demos/names.dvdemo", &h, &error)) << error;
        EXPECT_EQ(h.track, c.track);
        ASSERT_EQ(h.riders.size(), 1u);
        EXPECT_EQ(names_of(h.riders[0]), c.names);
        // Two notes are expected for the first case and one for the second.
        EXPECT_EQ(r.notes.size(), c.notes);
        DemoRecord rec;
        EXPECT_EQ(demo_read_next(r, &rec), DemoRead::end);  // any extra line was header, not body
        demo_reader_close(r);
    }
    // A track name with a .. folder is not cleared; it refuses the whole file.
    for (const char* track : {"mx/../park", "..", "park/.."}) {
        write_file(path("@demos/names.dvdemo"), std::string("DV06 0 0 3 0\n") + track + "\n");
        DemoReader r;
        std::string error;
        EXPECT_FALSE(demo_reader_open(r, res(), "@demos/names.dvdemo", nullptr, &error)) << track;
        EXPECT_NE(error.find("not a track name"), std::string::npos) << track << ": " << error;
    }
}

TEST_F(DemoFile, DamagedRecordsStopReadingAndKeepWhatWasRead) {
    const std::string head = "DV06 0 0 3 0\nt\n";
    uint32_t prev = 0;
    // Two good records at steps 10 and 20, chained from 0.
    std::string good = raw_record(prev, kDemoMessage, 10, "one");
    good += raw_record(prev, kDemoMessage, 20, "two");
    // The damaged parts chain from the good records' last length, so each body is correct up to
    // the damage.
    uint32_t cut_prev = prev;
    std::string third = raw_record(cut_prev, kDemoTerrain, 30, std::string(100, 't'));
    uint32_t claim_prev = prev;
    // After the XOR with the previous length, the length field decodes to 0x80000000, a claim of
    // 2147483648 bytes.
    std::string huge = le32(0x80000000u ^ claim_prev) + le32(40) + "\x05" + "small";
    struct Case {
        const char* what;
        std::string body;
        const char* reason;
    };
    const Case cases[] = {
        {"cut inside a payload", good + third.substr(0, 60), "ends inside the record"},
        {"cut inside a record header", good + third.substr(0, 5), "ends inside the record"},
        {"2 GB length claim", good + huge, "claims 2147483648 bytes"},
    };
    for (const Case& c : cases) {
        write_file(path("@demos/cut.dvdemo"), head + c.body);
        DemoReader r;
        std::string error;
        ASSERT_TRUE(demo_reader_open(r, res(), "@demos/cut.dvdemo", nullptr, &error)) << error;
        DemoRead ended;
        std::vector<Got> got = read_all(r, &ended);
        EXPECT_EQ(ended, DemoRead::error) << c.what;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.what << ": " << r.error;
        // Reading stops with an error after the two good records, and r.error holds the reason.
        ASSERT_EQ(got.size(), 2u) << c.what;
        EXPECT_EQ(got[1], (Got{kDemoMessage, 20, "two"}));
        // The records before the damage stay readable, and the damage is met again.
        ASSERT_TRUE(demo_reader_seek_before(r, 10 + kDemoSeekLead));
        got = read_all(r, &ended);
        EXPECT_EQ(got.size(), 2u);
        EXPECT_EQ(ended, DemoRead::error);
        demo_reader_close(r);
    }
}

TEST_F(DemoFile, RecordsStampedEarlierThanTheOneBeforeArePassedOver) {
    uint32_t prev = 0;
    std::string body = raw_record(prev, kDemoMessage, 100, "a");
    // Step 50 follows 100, so it is passed over; 0x7fffffff is larger and is kept, and 60 then
    // falls below it and is passed over.
    body += raw_record(prev, kDemoMessage, 50, "back");
    body += raw_record(prev, kDemoMessage, 0x7fffffff, "far");
    body += raw_record(prev, kDemoMessage, 60, "b");
    write_file(path("@demos/steps.dvdemo"), "DV06 0 0 3 0\nt\n" + body);
    DemoReader r;
    std::string error;
    ASSERT_TRUE(demo_reader_open(r, res(), "@demos/steps.dvdemo", nullptr, &error)) << error;
    std::vector<Got> got = read_all(r);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].step, 100);
    EXPECT_EQ(got[1].step, 0x7fffffff);
    // One note is expected here.
    EXPECT_EQ(r.notes.size(), 1u);
    // Going back passes over them too.
    DemoRecord rec;
    ASSERT_EQ(demo_read_prev(r, &rec), DemoRead::record);
    EXPECT_EQ(rec.step, 0x7fffffff);
    ASSERT_EQ(demo_read_prev(r, &rec), DemoRead::record);
    EXPECT_EQ(rec.step, 100);
    demo_reader_close(r);
}

TEST_F(DemoFile, AFullDiskLosesNothingAlreadyWritten) {
    DemoHeader h = two_riders();
    DemoWriter w;
    // Writing the header to /dev/full fails, so opening fails with an error and no file.
    EXPECT_FALSE(demo_writer_open(w, res(), "/dev/full", h));
    EXPECT_FALSE(w.error.empty());
    EXPECT_EQ(w.file, nullptr);

    // A file-size limit stands in for a disk that fills up part-way through a record.
    ASSERT_TRUE(demo_writer_open(w, res(), "@demos/default.dvdemo", h));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    sighandler_t old_signal = signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    // Each record takes 9 + 150 = 159 bytes, so the 2000-byte limit is reached before the 40
    // records are written.
    tight.rlim_cur = 2000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
    int written = 0;
    std::string payload(150, 'p');
    for (int i = 0; i < 40; ++i) {
        if (!demo_write_record(w, kDemoTerrain, i * 16, payload.data(), payload.size())) break;
        ++written;
    }
    // The old limit and signal handler are restored before the checks.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_signal);
    // The writer marks itself failed, closes the file, refuses further records and reports failure
    // on close.
    EXPECT_TRUE(w.failed);
    EXPECT_NE(w.error.find("full"), std::string::npos);
    EXPECT_EQ(w.file, nullptr);
    EXPECT_FALSE(demo_write_record(w, kDemoTerrain, 999, payload.data(), payload.size()));
    EXPECT_FALSE(demo_writer_close(w, res()));
    ASSERT_GT(written, 5);
    ASSERT_LT(written, 40);

    DemoReader r;
    std::string error;
    ASSERT_TRUE(demo_reader_open(r, res(), "@demos/default.dvdemo", nullptr, &error)) << error;
    std::vector<Got> got = read_all(r);
    // Exactly the records whose write returned true read back, each one intact.
    ASSERT_EQ(static_cast<int>(got.size()), written);
    for (int i = 0; i < written; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], (Got{kDemoTerrain, i * 16, payload}));
    demo_reader_close(r);
}

}  // namespace

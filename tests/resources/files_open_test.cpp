// Opening names: folder order, archives, variants, writing, backups and atomic writes.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "files_helpers.h"
#include "platform/platform.h"
#include "testkit/testkit.h"

namespace {

class FilesOpen : public TempHome {};

// The home folder starts absent. The "w" open of an "@" name has to create it, and the four write
// calls must append in call order, as the final content shows.
TEST_F(FilesOpen, WritingAnAtNameCreatesTheHomeFolderAndReadsBack) {
    ASSERT_FALSE(file_exists(home()));
    DvFile* f = file_open(res(), "@config", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(file_puts(f, "volume=3\n"));
    // The return value is the character count: "laps=5\n" is 7 characters.
    EXPECT_EQ(file_printf(f, "%s=%d\n", "laps", 5), 7);
    EXPECT_TRUE(file_putc(f, 'x'));
    EXPECT_EQ(file_write("yz", 2, f), 2u);
    file_close(f);
    EXPECT_EQ(read_file(home() + "config"), "volume=3\nlaps=5\nxyz");

    f = file_open(res(), "@config", "r");
    ASSERT_NE(f, nullptr);
    char line[64];
    ASSERT_NE(file_gets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "volume=3\n");
    // A size of 5 leaves room for 4 characters and the terminator, so the line "laps=5\n" is cut
    // after "laps".
    ASSERT_NE(file_gets(line, 5, f), nullptr);  // cut to n - 1 characters
    EXPECT_STREQ(line, "laps");
    EXPECT_EQ(file_getc(f), '=');
    EXPECT_TRUE(file_ungetc(f, '='));
    // "volume=3\n" is 9 bytes and "laps" is 4, giving 13. The getc moved the position to 14 and
    // the ungetc moved it back by one.
    EXPECT_EQ(file_tell(f), 13);
    EXPECT_EQ(read_rest(f), "=5\nxyz");
    // At the end, getc gives -1 and gets gives nullptr, not an empty string.
    EXPECT_EQ(file_getc(f), -1);
    EXPECT_EQ(file_gets(line, sizeof line, f), nullptr);
    file_close(f);

    // Writing an "@" name in a sub-folder creates the folders on the way.
    f = file_open(res(), "@demos/a/b.dvdemo", "wb");
    ASSERT_NE(f, nullptr);
    file_close(f);
    // Both the demos and a folders had to be created for this write.
    EXPECT_TRUE(file_exists(home() + "demos/a/b.dvdemo"));
}

// The same name sits in home, data and an archive: home wins over data, and loose folder files win
// over the archive entry. For img.ppm the home folder's compressed copy beats the archive's plain
// one, so folder order is decided before the plain-versus-compressed choice, which applies only
// within one place, as both.ppm shows.
TEST_F(FilesOpen, FolderAndArchivePrecedence) {
    write_file(data() + "pack.saf", make_archive({{"tracks/hill/desc", "from archive"},
                                                  {"img.ppm", "archive plain"},
                                                  {"Only/In/Archive.TXT", "archived"}}));
    write_file(home() + "tracks/hill/desc", "from home");
    write_file(data() + "tracks/hill/desc", "from data");
    write_file(data() + "both.ppm", "plain");
    write_file(data() + "both.ppm.gz", make_gzip("compressed"));
    write_file(home() + "img.ppm.gz", make_gzip("home compressed"));
    std::string s;
    ASSERT_TRUE(read_named(res(), "@tracks/hill/desc", s));
    EXPECT_EQ(s, "from home");
    ASSERT_TRUE(read_named(res(), "@both.ppm", s));
    EXPECT_EQ(s, "plain");
    ASSERT_TRUE(read_named(res(), "@img.ppm", s));
    EXPECT_EQ(s, "home compressed");
    // Letter case never matters for names found through the list.
    ASSERT_TRUE(read_named(res(), "@only/in/archive.txt", s));
    EXPECT_EQ(s, "archived");
    ASSERT_TRUE(read_named(res(), "@TRACKS/HILL/DESC", s));
    EXPECT_EQ(s, "from home");
    ASSERT_TRUE(read_named(res(), "@tracks//hill\\desc", s));  // slashes normalised
    EXPECT_EQ(s, "from home");
    EXPECT_FALSE(read_named(res(), "@missing", s));
    EXPECT_FALSE(read_named(res(), "@tracks", s));  // a folder is not a file

    // The list: sorted case-insensitively, each name once.
    std::vector<std::string> names;
    // The list ends with a null pointer. tracks/hill/desc exists in three places yet appears once,
    // and Only/In/Archive.TXT sorts after img.ppm.gz because letter case is ignored.
    for (const char* const* n = file_names(res()); *n; ++n) names.push_back(*n);
    std::vector<std::string> want = {"both.ppm", "both.ppm.gz", "img.ppm", "img.ppm.gz", "Only/In/Archive.TXT",
                                     "pack.saf", "tracks/hill/desc"};
    EXPECT_EQ(names, want);
    char buf[512];
    ASSERT_TRUE(file_entry_description(res(), 0, buf, sizeof buf));
    // Entry 0 is both.ppm, and the description names the loose data copy as its source.
    EXPECT_EQ(std::string(buf), "both.ppm -> " + data() + "both.ppm");
    // With size 6 the text is cut to 5 characters plus the terminator, and the call still returns
    // true.
    ASSERT_TRUE(file_entry_description(res(), 0, buf, 6));
    EXPECT_STREQ(buf, "both.");
    // Indexes below zero or past the list's end give false.
    EXPECT_FALSE(file_entry_description(res(), -1, buf, sizeof buf));
    EXPECT_FALSE(file_entry_description(res(), 1000, buf, sizeof buf));
}

TEST_F(FilesOpen, ArchiveVariantsChooseByPriorityThenVariantOrder) {
    // In one archive the plain name beats its compressed twin; an earlier archive (in
    // sorted order) beats a later one whatever the variant.
    write_file(data() + "a.saf", make_archive({{"x.txt.gz", make_gzip("a gz")}, {"y.txt.scram", scramble("a scram")}}));
    write_file(data() + "b.saf", make_archive({{"x.txt", "b plain"}, {"y.txt", "b plain"},
                                               {"z.txt", "b plain"}, {"z.txt.gz", make_gzip("b gz")},
                                               {"w.txt.gz.scram", scramble(make_gzip("both"))}}));
    std::string s;
    // a.saf sorts before b.saf, so a's compressed x.txt beats b's plain one. Within b.saf, z.txt's
    // plain entry beats its .gz twin.
    ASSERT_TRUE(read_named(res(), "@x.txt", s));
    EXPECT_EQ(s, "a gz");
    ASSERT_TRUE(read_named(res(), "@y.txt", s));
    EXPECT_EQ(s, "a scram");
    ASSERT_TRUE(read_named(res(), "@z.txt", s));
    EXPECT_EQ(s, "b plain");
    // w.txt.gz.scram was built as scramble(gzip(...)), so it is unscrambled first and then
    // inflated.
    ASSERT_TRUE(read_named(res(), "@w.txt", s));
    EXPECT_EQ(s, "both");
}

TEST_F(FilesOpen, LooseVariantsAndPlainPaths) {
    std::string big(100000, '\0');
    // The content is 100000 bytes of a repeating letter pattern; any byte lost or repeated by the
    // decoding layers makes the comparisons below fail.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
    write_file(data() + "big.txt.gz", make_gzip(big));
    write_file(data() + "s.txt.scram", scramble("scrambled text"));
    write_file(data() + "g.txt.gz.scram", scramble(make_gzip(big)));
    std::string s;
    ASSERT_TRUE(read_named(res(), "@big.txt", s));
    EXPECT_EQ(s, big);
    ASSERT_TRUE(read_named(res(), "@s.txt", s));
    EXPECT_EQ(s, "scrambled text");
    DvFile* f = file_open_path((data() + "g.txt").c_str(), "rb");  // plain paths try the variants too
    ASSERT_NE(f, nullptr);
    // The 333-byte block size does not divide 100000, so reads end at uneven offsets through both
    // decoding layers.
    EXPECT_EQ(read_rest(f, 333), big);
    file_close(f);
    // Not when writing: "w" creates the plain file.
    f = file_open(res(), (data() + "s.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    file_close(f);
    // file_open also accepts a path without "@", and s.txt.scram beside it does not stop the plain
    // s.txt from being created.
    EXPECT_TRUE(file_exists(data() + "s.txt"));
}

TEST_F(FilesOpen, SeekingAndLimits) {
    write_file(data() + "p.saf", make_archive({{"one", "0123456789"}, {"two", "abcdef"}}));
    write_file(data() + "c.txt.gz", make_gzip("compressed"));
    write_file(data() + "s.txt.scram", scramble("scrambled"));
    DvFile* f = file_open(res(), "@one", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_rest(f, 3), "0123456789");  // never runs into the next entry
    // Seek offsets count from the entry's start, not the archive's, so position 4 reads '4'.
    EXPECT_TRUE(file_seek(f, 4));
    EXPECT_EQ(file_tell(f), 4);
    EXPECT_EQ(file_getc(f), '4');
    EXPECT_TRUE(file_seek(f, 9));
    EXPECT_FALSE(file_seek(f, 10));  // only below the length
    EXPECT_FALSE(file_seek(f, -1));
    char line[32];
    // From position 9 only the final byte remains and the entry has no line feed, so gets returns
    // "9" alone.
    ASSERT_NE(file_gets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "9");
    file_close(f);
    for (const char* name : {"@c.txt", "@s.txt"}) {
        f = file_open(res(), name, "rb");
        ASSERT_NE(f, nullptr) << name;
        // name[1] is the name's first letter, which is also the first letter of "compressed" and
        // "scrambled", so this checks the first decoded byte.
        EXPECT_EQ(file_getc(f), name[1]);
        // Even a seek to 0 fails on a decoded stream, and the failed seek leaves the position at
        // 1.
        EXPECT_FALSE(file_seek(f, 0)) << name;
        EXPECT_EQ(file_tell(f), 1);
        EXPECT_FALSE(file_putc(f, 'x'));  // decoded streams are read-only
        file_close(f);
    }
}

// A loose file reached through the list (here by another letter case, as the folders
// are searched by the exact name first) ends at the size the list holds for it.
TEST_F(FilesOpen, ALooseFileFromTheListEndsAtItsListedSize) {
    // The list is built while the file holds 10 bytes. The file then grows, but the list keeps the
    // old size.
    write_file(data() + "Notes.txt", "0123456789");
    ASSERT_NE(file_names(res()), nullptr);  // the list is built now
    write_file(data() + "Notes.txt", "0123456789 and more written later");
    std::string s;
    // "notes.txt" matches no file by its exact name in the folder, so the lookup goes through the
    // list and stops at the 10 listed bytes.
    ASSERT_TRUE(read_named(res(), "@notes.txt", s));
    EXPECT_EQ(s, "0123456789");
    DvFile* f = file_open(res(), "@NOTES.TXT", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(file_seek(f, 10)) << "only below the listed size";
    file_close(f);
    // By its own name the folder is searched first and the file read as it is now.
    ASSERT_TRUE(read_named(res(), "@Notes.txt", s));
    EXPECT_EQ(s, "0123456789 and more written later");
}

TEST_F(FilesOpen, HostileAtNamesNeverLeaveTheFolders) {
    // The secret file lies in root, outside both candidate folders; each name below tries to reach
    // it or another place outside them.
    write_file(root + "/secret", "outside");
    write_file(data() + "inner/ok", "inside");
    std::string s;
    for (const char* name : {"@../secret", "@inner/../../secret", "@/etc/passwd", "@..", "@", "@inner\\..\\..\\secret"})
        EXPECT_FALSE(read_named(res(), name, s)) << name;
    EXPECT_EQ(file_open(res(), "@../escaped", "w"), nullptr);
    // The refused write must not have created the file either.
    EXPECT_FALSE(file_exists(root + "/xdg/escaped"));
    // A "." component is accepted; only components that climb out or make the name absolute are
    // refused.
    EXPECT_TRUE(read_named(res(), "@inner/./ok", s));
    EXPECT_EQ(s, "inside");
    // A name too long for the folder is refused rather than cut to some other file.
    std::string longname = "@" + std::string(600, 'a');
    EXPECT_EQ(file_open(res(), longname.c_str(), "w"), nullptr);
}

TEST_F(FilesOpen, NumberedBackupsKeepEveryOldVersion) {
    for (const char* text : {"first", "second", "third"}) {
        // "~w" keeps numbered backups: each write moves the current file to a .~N~ name before
        // writing anew.
        DvFile* f = file_open(res(), "@setups/bike", "~w");
        ASSERT_NE(f, nullptr);
        file_puts(f, text);
        file_close(f);
    }
    EXPECT_EQ(read_file(home() + "setups/bike"), "third");
    EXPECT_EQ(read_file(home() + "setups/bike.~1~"), "first");
    EXPECT_EQ(read_file(home() + "setups/bike.~2~"), "second");
    EXPECT_FALSE(file_exists(home() + "setups/bike.~3~"));
    // A gap is filled first: numbering takes the first free number.
    std::filesystem::remove(home() + "setups/bike.~1~");
    DvFile* f = file_open(res(), "@setups/bike", "~w");
    ASSERT_NE(f, nullptr);
    file_close(f);
    EXPECT_EQ(read_file(home() + "setups/bike.~1~"), "third");
}

TEST_F(FilesOpen, AtomicWritesReplaceOnlyOnCommit) {
    ASSERT_TRUE(file_write_atomic(res(), "@config", "one", 3));
    EXPECT_EQ(read_file(home() + "config"), "one");
    DvFile* f = file_open_atomic(res(), "@config", "w");
    ASSERT_NE(f, nullptr);
    file_printf(f, "two=%d\n", 2);
    EXPECT_EQ(read_file(home() + "config"), "one");  // untouched until the commit
    EXPECT_TRUE(file_commit(f));
    EXPECT_EQ(read_file(home() + "config"), "two=2\n");
    // Neither a commit nor an abandoned file_close may leave config.tmp behind.
    EXPECT_FALSE(file_exists(home() + "config.tmp"));

    f = file_open_atomic(res(), "@config", "w");
    ASSERT_NE(f, nullptr);
    file_puts(f, "half");
    file_close(f);  // abandoned
    EXPECT_EQ(read_file(home() + "config"), "two=2\n");
    EXPECT_FALSE(file_exists(home() + "config.tmp"));

    // "~w" combines with the atomic write: the old content becomes config.~1~ at the commit.
    f = file_open_atomic(res(), "@config", "~w");
    ASSERT_NE(f, nullptr);
    file_puts(f, "three");
    EXPECT_TRUE(file_commit(f));
    EXPECT_EQ(read_file(home() + "config"), "three");
    EXPECT_EQ(read_file(home() + "config.~1~"), "two=2\n");

    // Only write modes open atomically. Reads, appends and names leaving the home folder give
    // null.
    EXPECT_EQ(file_open_atomic(res(), "@config", "r"), nullptr);
    EXPECT_EQ(file_open_atomic(res(), "@config", "a"), nullptr);
    EXPECT_EQ(file_open_atomic(res(), "@../x", "w"), nullptr);
}

// Files larger than `limit` bytes cannot be written while one lives (the write fails
// with EFBIG instead of raising SIGXFSZ): a full disk, on demand.
struct FileSizeLimit {
    // The limit in force before the constructor ran, put back by the destructor.
    rlimit old{};
    // The SIGXFSZ handler replaced in the constructor, put back by the destructor.
    void (*old_handler)(int);
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &old);
        old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit now = old;
        // Only the soft limit changes and the hard limit stays, so the destructor may raise the
        // soft limit back.
        now.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &now);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, old_handler);
    }
};

TEST_F(FilesOpen, AFailedAtomicWriteLeavesTheOldFileAndNoTemporary) {
    const std::string old = "sound_volume=5\nxres=800\n";
    ASSERT_TRUE(file_write_atomic(res(), "@config", old.data(), old.size()));
    const std::string big(256 * 1024, 'x');  // past the limit below
    const std::string small(3000, 'y');      // within the stream's buffer: fails at the sync
    struct Case {
        const char* what;
        bool streamed;
        // A reference is enough because big and small outlive the cases array.
        const std::string& bytes;
    };
    const Case cases[] = {
        {"a whole-file write", false, big},
        {"a streamed write", true, big},
        {"a write that fails only when synced", true, small},
    };
    for (const Case& c : cases) {
        bool ok;
        {
            FileSizeLimit limit(1024);
            if (c.streamed) {
                DvFile* f = file_open_atomic(res(), "@config", "w");
                ASSERT_NE(f, nullptr) << c.what;
                // The write's own result is ignored; the test requires the failure to surface from
                // file_commit.
                file_write(c.bytes.data(), c.bytes.size(), f);
                ok = file_commit(f);
            } else {
                ok = file_write_atomic(res(), "@config", c.bytes.data(), c.bytes.size());
            }
        }
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(read_file(home() + "config"), old) << c.what;
        // Every entry in the home folder must be config itself: the failed write may leave no
        // temporary and no backup.
        for (const auto& e : std::filesystem::directory_iterator(home()))
            EXPECT_EQ(e.path().filename(), "config") << c.what << ": " << e.path();
    }
}

TEST_F(FilesOpen, RenameAndRemoveWorkInTheHomeFolder) {
    write_file(home() + "results.txt", "new");
    write_file(home() + "old.txt", "old");
    // Renaming to a name in a folder that does not exist yet creates series/ on the way.
    EXPECT_TRUE(file_rename(res(), "@results.txt", "@series/old.txt"));
    EXPECT_EQ(read_file(home() + "series/old.txt"), "new");
    EXPECT_TRUE(file_rename(res(), "@series/old.txt", "@old.txt"));  // replaces the target
    EXPECT_EQ(read_file(home() + "old.txt"), "new");
    EXPECT_FALSE(file_rename(res(), "@missing", "@other"));
    // A target outside the home folder is refused even though the source exists.
    EXPECT_FALSE(file_rename(res(), "@old.txt", "@../escaped"));
    EXPECT_TRUE(file_remove(res(), "@old.txt"));
    EXPECT_FALSE(file_exists(home() + "old.txt"));
    // Removing a file that is already gone gives false.
    EXPECT_FALSE(file_remove(res(), "@old.txt"));
}

TEST_F(FilesOpen, FoldersComeFromTheEnvironment) {
    // Index 0 is the home folder and index 1 the data folder; any other index gives null.
    EXPECT_EQ(std::string(home_folder(res(), 0)), home());
    EXPECT_EQ(std::string(home_folder(res(), 1)), data());
    EXPECT_EQ(home_folder(res(), 2), nullptr);
    EXPECT_EQ(home_folder(res(), -1), nullptr);
    // The doubled slash and the backslash are collapsed and a trailing slash is added, as the
    // expected path shows.
    setenv("DV_HOME", (root + "//data\\sub").c_str(), 1);
    rebuild_resources();
    EXPECT_EQ(std::string(home_folder(res(), 1)), root + "/data/sub/");
    // A relative XDG_DATA_HOME is not usable; the home folder then follows HOME.
    std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("XDG_DATA_HOME", "relative/path", 1);
    setenv("HOME", (root + "/h").c_str(), 1);
    rebuild_resources();
    std::string got = home_folder(res(), 0);
    setenv("HOME", old_home.c_str(), 1);
    // With the relative XDG_DATA_HOME ignored, the folder is .local/share/dravek/ under HOME.
    EXPECT_EQ(got, root + "/h/.local/share/dravek/");
}

TEST_F(FilesOpen, TwoResourcesKeepTheirOwnFoldersAndLists) {
    const std::string first_data = data();
    write_file(first_data + "only/first.txt", "first");
    std::string s;
    ASSERT_TRUE(read_named(res(), "@only/first.txt", s));  // the first one's list is built
    const std::string other_data = root + "/other";
    write_file(other_data + "/only/second.txt", "second");
    // DV_HOME changes only after res() has read its folders; other reads the new value when it is
    // constructed.
    setenv("DV_HOME", other_data.c_str(), 1);
    Resources other;
    EXPECT_EQ(std::string(home_folder(other, 1)), other_data + "/");
    EXPECT_EQ(std::string(home_folder(res(), 1)), first_data);  // read when it was built
    ASSERT_TRUE(read_named(other, "@only/second.txt", s));
    EXPECT_EQ(s, "second");
    // Each Resources keeps its own list: other finds only second.txt, and res() only first.txt.
    EXPECT_FALSE(read_named(other, "@only/first.txt", s));
    ASSERT_TRUE(read_named(res(), "@only/first.txt", s));
    EXPECT_EQ(s, "first");
    EXPECT_FALSE(read_named(res(), "@only/second.txt", s));
}

TEST_F(FilesOpen, PlainPathCallsNeverSearchAtNames) {
    write_file(data() + "plain.txt", "plain");
    DvFile* f = file_open_path((data() + "plain.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_rest(f), "plain");
    file_close(f);
    // The plain-path calls do not search names starting with "@": the read finds nothing and the
    // atomic open returns null.
    EXPECT_EQ(file_open_path("@plain.txt", "rb"), nullptr);
    EXPECT_EQ(file_open_atomic_path("@plain.txt", "wb"), nullptr);
    f = file_open_atomic_path((root + "/out/made.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(file_puts(f, "made"));
    EXPECT_FALSE(file_exists(root + "/out/made.txt"));  // not before the commit
    EXPECT_TRUE(file_commit(f));
    EXPECT_EQ(read_file(root + "/out/made.txt"), "made");
}

TEST_F(FilesOpen, WorkingSetRangeIsLogged) {
    // KIVO_LOGFILE sends the log to a file inside the scratch root, where the test can read it
    // back.
    setenv("KIVO_LOGFILE", (root + "/log.txt").c_str(), 1);
    adjust_working_set();
    plat_log(nullptr);
    std::string log = read_file(root + "/log.txt");
    size_t at = log.find("Setting working set range to ");
    ASSERT_NE(at, std::string::npos) << log;
    unsigned long lower = 0, upper = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "Setting working set range to %lu - %lu", &lower, &upper), 2);
    const unsigned long MiB = 1024 * 1024;
    EXPECT_LE(lower, upper);
    EXPECT_LE(lower, 1024 * MiB);
    EXPECT_LE(upper, 2016 * MiB);
    EXPECT_GE(upper, 32 * MiB);
    // Either outcome line passes; the bounds above are what the test pins down, whether or not the
    // system accepted the range.
    EXPECT_TRUE(log.find("Working set successfully updated\n") != std::string::npos ||
                log.find("Working set update failed\n") != std::string::npos);
}

TEST_F(FilesOpen, RescanPicksUpNewFiles) {
    std::string s;
    // "Later.txt" differs in case from the file written below, so only the list can find it, and
    // the list is kept until files_rescan.
    EXPECT_FALSE(read_named(res(), "@Later.txt", s));
    write_file(data() + "later.txt", "hello");
    EXPECT_FALSE(read_named(res(), "@Later.txt", s));  // the list is built once
    files_rescan(res());
    ASSERT_TRUE(read_named(res(), "@Later.txt", s));
    EXPECT_EQ(s, "hello");
}

TEST_F(FilesOpen, StockDataIsRecognisedByItsDigest) {
    // With an empty data folder no game data is found, and afterwards the home folder exists.
    EXPECT_FALSE(find_game_data(res()));  // empty data folder
    EXPECT_TRUE(file_exists(home()));
    // An archive under the stock name but with other bytes is still rejected, because recognition
    // goes by the SHA-1 digest of its content.
    write_file(data() + "zzzz.saf", "not the stock archive");
    rebuild_resources();
    EXPECT_FALSE(find_game_data(res()));
    use_stock_data();
    EXPECT_TRUE(find_game_data(res()));
    // 41 bytes: 40 hex digits and the terminator.
    char digest[41];
    std::string stock = read_file(std::string(DRAVEK_DATA_DIR) + "/zzzz.saf");
    sha1_hex(stock.data(), stock.size(), digest);
    EXPECT_STREQ(digest, stock_data_digest());
    // The log now lives in the home folder.
    plat_log("after the game data\n");
    EXPECT_NE(read_file(home() + "lastlog.txt").find("after the game data\n"), std::string::npos);
}

TEST(FilesDigest, Sha1MatchesPublishedVectors) {
    char out[41];
    sha1_hex("abc", 3, out);
    EXPECT_STREQ(out, "a9993e364706816aba3e25717850c26c9cd0d89d");
    sha1_hex("", 0, out);
    EXPECT_STREQ(out, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST_F(FilesOpen, OpenHomeFolderRunsXdgOpenWithThePathAsOneArgument) {
    // The space in the path checks that the path reaches xdg-open as one argument and is not split
    // at the blank.
    setenv("XDG_DATA_HOME", (root + "/with space").c_str(), 1);
    rebuild_resources();
    std::string bin = root + "/bin";
    std::string marker = root + "/opened";
    // The script on PATH records its argument count and first argument. It writes to a temporary
    // name and then moves it, so the marker never appears half written.
    write_file(bin + "/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + marker + ".tmp'\nmv '" + marker +
                                      ".tmp' '" + marker + "'\n");
    // owner_all includes the execute bit the shell needs to run the script.
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The script's folder goes first in PATH so it is found before any installed xdg-open; PATH is
    // restored right after the call.
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    bool ok = open_home_folder(res());
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(ok);
    // The launcher runs detached; wait (bounded) for its marker.
    for (int i = 0; i < 500 && !file_exists(marker); ++i) usleep(10000);
    // "1|" means exactly one argument arrived, and the path ends in dravek with no trailing slash.
    EXPECT_EQ(read_file(marker), "1|" + root + "/with space/dravek");
    // The folder must also exist after the call.
    EXPECT_TRUE(file_exists(root + "/with space/dravek"));
}

}  // namespace

// Archive directories, well-formed and hostile: a directory that lies never makes a
// read leave the archive, and names never leave the candidate folders.
#include <map>

#include "files_helpers.h"
#include "testkit/testkit.h"

namespace {

// Each test gets a TempHome. contents() turns a byte string into the map of what the file layer
// actually serves from it, so each case compares only observable results.
class FilesArchive : public TempHome {
protected:
    // The archive's entries as name -> content, read back through "@" names.
    std::map<std::string, std::string> contents(const std::string& archive) {
        // The archive is always written under one fixed name, so each case overwrites the previous
        // case's archive instead of adding a second one beside it.
        write_file(data() + "t.saf", archive);
        // The name list is built once and kept, so without this rescan every case after the first
        // would still see the first case's entries.
        files_rescan(res());
        std::map<std::string, std::string> out;
        for (const char* const* n = file_names(res()); *n; ++n) {
            std::string name = *n;
            // The archive file itself is listed as a loose file; skipping it leaves only the names
            // that came from its directory.
            if (name == "t.saf") continue;
            std::string text;
            // A listed name that cannot be read fails here but is still stored with empty text, so
            // the map comparison fails as well.
            EXPECT_TRUE(read_named(res(), ("@" + name).c_str(), text)) << name;
            out[name] = text;
        }
        return out;
    }
};

using Contents = std::map<std::string, std::string>;

// An empty want means the file layer lists nothing from the archive at all, which is the expected
// result for every malformed directory below.
struct ArchiveCase {
    const char* what;
    std::string bytes;
    Contents want;
};

TEST_F(FilesArchive, DirectoriesWellFormedAndHostile) {
    // The 2 bytes of "3 ", 1020 name bytes and the line feed make 1023. line_1024 has one more
    // name byte, and the cases show that this single byte turns a usable archive into an empty
    // one.
    const std::string line_1023 = "3 " + std::string(1020, 'n') + "\n";  // 1023 bytes with the feed
    const std::string line_1024 = "3 " + std::string(1021, 'n') + "\n";
    // Sizes are checked against the data as a whole. In "sizes summing past the end", 2 + 2 = 4
    // exceeds the 3 data bytes, and even the first entry, which fits, is dropped. In "duplicate
    // names" the second entry still consumes its byte, and the first spelling and content are
    // kept.
    const ArchiveCase cases[] = {
        {"plain", "3 abc\n4 d/e\n-\nxyz1234", {{"abc", "xyz"}, {"d/e", "1234"}}},
        {"tab separator, slashes collapsed", "3\tdir//sub\\f\n-\nxyz", {{"dir/sub/f", "xyz"}}},
        {"dot components dropped", "3 ./a/./b/\n-\nxyz", {{"a/b", "xyz"}}},
        {"empty entries and trailing bytes", "0 empty\n3 b\n-\nxyz...", {{"empty", ""}, {"b", "xyz"}}},
        {"duplicate names: first wins", "1 a\n1 A\n-\nxy", {{"a", "x"}}},
        {"only the end line", "-\n", {}},
        {"empty file", "", {}},
        {"last line without a line feed", "3 abc\n-", {}},
        {"directory line without a line feed", "3 abc", {}},
        {"no end line", "3 abc\n", {}},
        {"size past the end", "10 abc\n-\nxyz", {}},
        {"sizes summing past the end", "2 a\n2 b\n-\nxyz", {}},
        {"huge size", "99999999999999999999999 a\n-\nx", {}},
        {"negative size", "-3 a\n-\nxyz", {}},
        {"line without a number", "x3 a\n-\nxyz", {}},
        {"size without a name", "3\n-\nxyz", {}},
        {"parent components skipped", "3 ../evil\n3 a/../../evil\n3 ok\n-\nxyzxyzabc", {{"ok", "abc"}}},
        {"absolute names skipped", "3 /etc/x\n3 \\x\n3 ok\n-\nxyzxyzabc", {{"ok", "abc"}}},
        {"longest line allowed", line_1023 + "-\nxyz", {{std::string(1020, 'n'), "xyz"}}},
        {"over-long line", line_1024 + "-\nxyz", {}},
    };
    for (const ArchiveCase& c : cases) EXPECT_EQ(contents(c.bytes), c.want) << c.what;
}

// The loop writes 2^20 + 1 = 1048577 lines, one past 2^20. All the entries are empty and share one
// name, yet the expected list is empty, so the count alone makes the directory be refused.
TEST_F(FilesArchive, MillionsOfEntriesAreRefused) {
    std::string dir;
    for (int i = 0; i <= (1 << 20); ++i) dir += "0 a\n";
    EXPECT_EQ(contents(dir + "-\n"), Contents{});
}

TEST_F(FilesArchive, ArchivesInsideArchivesAreNotOpened) {
    // contents() reads every listed name, so if the nested archive's hidden.txt were listed the
    // maps would differ. The inner archive appears only as an entry holding its raw bytes.
    std::string inner = make_archive({{"hidden.txt", "hidden"}});
    EXPECT_EQ(contents(make_archive({{"inner.saf", inner}, {"seen.txt", "seen"}})),
              (Contents{{"inner.saf", inner}, {"seen.txt", "seen"}}));
}

TEST_F(FilesArchive, ArchivesInTheHomeFolderCountToo) {
    // The archive sits in a sub-folder of the home folder and its extension is upper case, so both
    // the home folder search and the extension match are exercised.
    write_file(home() + "mods/extra.SAF", make_archive({{"tracks/new/desc", "new track"}}));
    std::string s;
    ASSERT_TRUE(read_named(res(), "@tracks/new/desc", s));
    EXPECT_EQ(s, "new track");
}

// The 70000-byte entry sits between two neighbours and has distinct first and last bytes, so
// reading one byte too few or too many shows up at either end.
TEST_F(FilesArchive, EntriesReadWhollyAndNoFurther) {
    std::string big(70000, 'q');
    big[0] = 'A';
    big.back() = 'Z';
    write_file(data() + "t.saf", make_archive({{"a", "first"}, {"big", big}, {"c", "last"}}));
    DvFile* f = file_open(res(), "@big", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(file_getc(f), 'A');
    // After the getc, 69999 bytes remain: 69 full 1000-byte blocks and one of 999. The final short
    // read must stop exactly at the entry's end instead of continuing into "last".
    std::string rest = read_rest(f, 1000);
    EXPECT_EQ(rest.size(), big.size() - 1);
    EXPECT_EQ(rest.back(), 'Z');
    char line[100];
    EXPECT_EQ(file_gets(line, sizeof line, f), nullptr);
    file_close(f);
}

}  // namespace

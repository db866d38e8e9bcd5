// Compressed streams: the gzip header variants, broken headers and broken data.
#include "files_helpers.h"
#include "testkit/testkit.h"

namespace {

class FilesGzip : public TempHome {
protected:
    std::string text;
    void SetUp() override {
        TempHome::SetUp();
        for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
    }
    bool read_gz(const std::string& bytes, std::string& out) {
        write_file(data() + "s.txt.gz", bytes);
        files_rescan(res());
        return read_named(res(), "@s.txt", out);
    }
};

TEST_F(FilesGzip, EveryHeaderFlagCombinationReads) {
    for (int flags : {0, 2, 4, 8, 16, 2 | 4 | 8 | 16}) {
        std::string out;
        ASSERT_TRUE(read_gz(make_gzip(text, flags), out)) << flags;
        EXPECT_EQ(out, text) << flags;
    }
}

TEST_F(FilesGzip, BrokenHeadersFailTheOpen) {
    const std::string good = make_gzip(text, 2 | 4 | 8 | 16);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"wrong magic", "\x1f\x8c" + good.substr(2)},
        {"not deflate", good.substr(0, 2) + "\x07" + good.substr(3)},
        {"unknown flag", good.substr(0, 3) + "\x20" + good.substr(4)},
    };
    std::string out;
    for (const Case& c : cases) EXPECT_FALSE(read_gz(c.bytes, out)) << c.what;
    // Cut anywhere inside the header (magic, fixed part, extra, name, comment, check).
    size_t header = 10 + 7 + 9 + 10 + 2;
    for (size_t n = 0; n < header; ++n) EXPECT_FALSE(read_gz(good.substr(0, n), out)) << n;
    EXPECT_TRUE(read_gz(good.substr(0, header), out));  // header only: opens, reads nothing
    EXPECT_EQ(out, "");
}

TEST_F(FilesGzip, BrokenDataEndsTheStreamEarly) {
    std::string packed = make_gzip(text);
    std::string out;
    ASSERT_TRUE(read_gz(packed.substr(0, packed.size() / 2), out));
    EXPECT_LT(out.size(), text.size());
    EXPECT_EQ(out, text.substr(0, out.size()));
    std::string garbled = packed;
    for (size_t i = 20; i < garbled.size(); i += 3) garbled[i] = static_cast<char>(garbled[i] ^ 0x5a);
    ASSERT_TRUE(read_gz(garbled, out));
    EXPECT_LE(out.size(), text.size() * 2);
    // The trailer is never looked at: a wrong checksum still reads.
    std::string wrong_crc = packed;
    wrong_crc[wrong_crc.size() - 5] ^= 1;
    ASSERT_TRUE(read_gz(wrong_crc, out));
    EXPECT_EQ(out, text);
}

TEST_F(FilesGzip, EveryMemberIsReadInOrder) {
    // As "cat a.gz b.gz > ab.gz" makes: gzip tools read all of it, and so do we, with
    // members split anywhere against our input buffer and an empty member between.
    const std::string a = text.substr(0, 20000), b = text.substr(20000);
    const std::string joined = make_gzip(a, 8) + make_gzip("") + make_gzip(b, 2 | 4 | 16);
    std::string out;
    ASSERT_TRUE(read_gz(joined, out));
    EXPECT_EQ(out, text);
    // Inside an archive the members stop at the entry's length like a single one.
    write_file(data() + "m.saf", make_archive({{"m.txt.gz", joined}, {"n.txt.gz", make_gzip("other")}}));
    files_rescan(res());
    ASSERT_TRUE(read_named(res(), "@m.txt", out));
    EXPECT_EQ(out, text);
    // Bytes after a member that are no member (padding) end the data there.
    ASSERT_TRUE(read_gz(make_gzip(a) + std::string(32, '\0'), out));
    EXPECT_EQ(out, a);
}

TEST_F(FilesGzip, CompressedArchiveEntriesStopAtTheirLength) {
    // The entry's compressed bytes are followed by another gzip stream; reading must
    // stop at the entry's length, not run into its neighbour.
    std::string packed = make_gzip(text);
    std::string cut = packed.substr(0, packed.size() - 100);
    write_file(data() + "p.saf", make_archive({{"a.txt.gz", cut}, {"b.txt.gz", packed}}));
    std::string out;
    ASSERT_TRUE(read_named(res(), "@a.txt", out));
    EXPECT_LT(out.size(), text.size());
    EXPECT_EQ(out, text.substr(0, out.size()));
    ASSERT_TRUE(read_named(res(), "@b.txt", out));
    EXPECT_EQ(out, text);
}

TEST_F(FilesGzip, LinesAndCharactersThroughTheInflater) {
    write_file(data() + "s.txt.gz", make_gzip(text));
    DvFile* f = file_open(res(), "@s.txt", "r");
    ASSERT_NE(f, nullptr);
    char line[64];
    std::string joined;
    while (file_gets(line, sizeof line, f)) joined += line;
    EXPECT_EQ(joined, text);
    EXPECT_EQ(file_tell(f), static_cast<long>(text.size()));
    EXPECT_EQ(file_getc(f), -1);
    file_close(f);
}

}  // namespace

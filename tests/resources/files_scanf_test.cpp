// Formatted reading over streams, checked against the C library's sscanf where the two
// must agree, and on its own where the stream reader deliberately does better.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "files_helpers.h"
#include "testkit/testkit.h"

namespace {

// Tests the stream scanner `file_scanf` and its helpers over files made by the `TempHome` fixture.
// `open_text` writes each text under a fresh name in the data folder, as a plain file, a gzip
// file, or the first member of an archive with a second member after it. It then opens the file
// through the resource layer with an "@" prefix. The table-driven tests run the same format
// through `std::sscanf` and `file_scanf` and compare return counts and every output slot, using
// sentinel fills to expose stray or missing stores. Later tests cover saturation, what unused
// input is left in the stream, end-of-input counting, width limits, comment skipping and the range
// checks of `text_int`.
class FilesScanf : public TempHome {
protected:
    // Numbers each generated file, "scan0.txt", "scan1.txt" and so on, so streams opened in one
    // test never share a file.
    int counter = 0;
    // A stream over `text`; plain, compressed and archived streams scan alike.
    DvFile* open_text(const std::string& text, int kind = 0) {
        std::string name = "scan" + std::to_string(counter++) + ".txt";
        if (kind == 0) write_file(data() + name, text);
        if (kind == 1) write_file(data() + name + ".gz", make_gzip(text));
        // The text is followed by a second member holding "TRAILING", so a reader that runs past
        // the member's end would see extra input and disagree with `sscanf`; the archive is
        // rescanned before the open.
        if (kind == 2) {
            write_file(data() + name + ".saf", make_archive({{name, text}, {"after", "TRAILING"}}));
            files_rescan(res());
        }
        // Returns `nullptr` if the file can't be opened, which every caller asserts against.
        return file_open(res(), ("@" + name).c_str(), "rb");
    }
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

struct IntCase {
    const char* input;
    const char* format;  // up to four int-sized conversions (%n included)
};

TEST_F(FilesScanf, IntegerConversionsAgreeWithTheCLibrary) {
    const IntCase cases[] = {
        {"12 -34 +56", "%d %d %d"},
        {"0x1F 017 -0x10 99", "%i %i %i %i"},
        {"ff 777 FFfe -1", "%x %o %X %u"},
        {"0X7b", "%x"},
        {"12345678", "%3d%2d%n%d"},
        {"-123", "%2d%d"},
        {"12abc", "%d%n"},
        {"abc", "%d"},
        {"", "%d"},
        {"   \n\t", "%d"},
        {"- 5", "%d"},
        {"7,8;9", "%d,%d;%d"},
        {"7,8:9", "%d,%d;%d"},
        {"x=5 y=6", "x=%d y=%d%n"},
        {"100%  5", "%d%% %d"},
        {"1 2 3", "%*d %d %*d %d"},
        {"  42", "%n%d%n"},
        {"09", "%i%d"},
        {"2147483647 -2147483648", "%d %d"},
    };
    for (const IntCase& c : cases) {
        // Slots start at -7 in both arrays, so a conversion one side stores and the other skips
        // shows as a mismatch. For example, "12345678" with "%3d%2d%n%d" gives 123, 45, 5, 678 and
        // returns 3, because %n is not counted.
        int want[4] = {-7, -7, -7, -7};
        int got[4] = {-7, -7, -7, -7};
        int want_r = std::sscanf(c.input, c.format, &want[0], &want[1], &want[2], &want[3]);
        // Each case runs over the plain, gzip and archive forms of the same text.
        for (int kind = 0; kind < 3; ++kind) {
            DvFile* f = open_text(c.input, kind);
            ASSERT_NE(f, nullptr);
            // Resets the slots that the previous kind's scan filled.
            std::fill(got, got + 4, -7);
            int got_r = file_scanf(f, c.format, &got[0], &got[1], &got[2], &got[3]);
            file_close(f);
            EXPECT_EQ(got_r, want_r) << c.input << " / " << c.format << " kind " << kind;
            for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], want[i]) << c.input << " / " << c.format << " #" << i;
        }
    }
}

TEST_F(FilesScanf, RealConversionsAgreeWithTheCLibrary) {
    const IntCase cases[] = {
        {"1.5 -2.25e3 .5", "%lf %lf %lf"},
        {"3 +4. 1E-2 -0", "%lf %lf %lf %lf"},
        {"1.23456789012345678", "%lf"},
        {"12.5e", "%4lf%lf"},
        {"inf -Infinity nan", "%lf %lf %lf"},
        {"0x1.8p3 0x10", "%lf %lf"},
        {".", "%lf"},
        {"-x", "%lf"},
        {"1.5,2.5", "%lf,%lf"},
    };
    for (const IntCase& c : cases) {
        double want[4] = {-7, -7, -7, -7};
        double got[4] = {-7, -7, -7, -7};
        int want_r = std::sscanf(c.input, c.format, &want[0], &want[1], &want[2], &want[3]);
        DvFile* f = open_text(c.input);
        ASSERT_NE(f, nullptr);
        int got_r = file_scanf(f, c.format, &got[0], &got[1], &got[2], &got[3]);
        file_close(f);
        EXPECT_EQ(got_r, want_r) << c.input << " / " << c.format;
        for (int i = 0; i < 4; ++i) {
            // NaN never equals itself, so only its NaN-ness is compared.
            if (std::isnan(want[i]))
                EXPECT_TRUE(std::isnan(got[i])) << c.input;
            else
                EXPECT_EQ(got[i], want[i]) << c.input << " / " << c.format << " #" << i;
        }
    }
    // Each result must equal the literal of its own type, so 0.1 has to be rounded to float and to
    // long double precision respectively.
    float fl = 0;
    long double ld = 0;
    DvFile* f = open_text("0.1 0.1");
    ASSERT_EQ(file_scanf(f, "%f %Lf", &fl, &ld), 2);
    EXPECT_EQ(fl, 0.1f);
    EXPECT_EQ(ld, 0.1L);
    file_close(f);
}

struct TextCase {
    const char* input;
    const char* format;  // up to three char-buffer conversions
};

TEST_F(FilesScanf, TextConversionsAgreeWithTheCLibrary) {
    const TextCase cases[] = {
        {"hello world again", "%s %s %s"},
        {"abcdefgh", "%3s%2s%s"},
        {"abc", "%5c"},
        {"ab cd", "%c%c%c"},
        {"name=Rabbit Hill\nnext", "name=%[^\n]%c%s"},
        {"abc123def", "%[a-z]%[0-9]%[^0-9]"},
        {"]]x", "%[]]%s"},
        {"a-b-c", "%[a-]%s"},
        {"123", "%[a-z]"},
        {"", "%s"},
        {"  x", "%[ ]%s"},
        {"aaaa", "%2[a]%1[a]%[a]"},
    };
    for (const TextCase& c : cases) {
        char want[3][32];
        char got[3][32];
        // Every byte of the 3 x 32 block starts as '#' and the whole block is compared. Stores
        // past a width, missing terminators, or %c writing a terminator all change bytes and show
        // up.
        std::memset(want, '#', sizeof want);
        std::memset(got, '#', sizeof got);
        int want_r = std::sscanf(c.input, c.format, want[0], want[1], want[2]);
        DvFile* f = open_text(c.input);
        ASSERT_NE(f, nullptr);
        int got_r = file_scanf(f, c.format, got[0], got[1], got[2]);
        file_close(f);
        EXPECT_EQ(got_r, want_r) << c.input << " / " << c.format;
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << c.input << " / " << c.format;
    }
}

#pragma GCC diagnostic pop

TEST_F(FilesScanf, LengthModifiersAndSaturation) {
    DvFile* f = open_text("70000 -70000 300 -5 123456789012 99999999999 -99999999999 18446744073709551616 -1");
    signed char hh = 0;
    short h1 = 0, h2 = 0;
    long l = 0;
    long long ll = 0;
    int i1 = 0, i2 = 0;
    unsigned long long ull = 0;
    unsigned u = 0;
    // The same char receives "300" and then "-5", so only the second value is checked. The other
    // values saturate: 70000 becomes SHRT_MAX, 99999999999 becomes INT_MAX, and 2^64 becomes
    // ULLONG_MAX.
    ASSERT_EQ(file_scanf(f, "%hd %hd %hhd%hhd %ld %d %d %llu %u", &h1, &h2, &hh, &hh, &l, &i1, &i2, &ull, &u), 9);
    EXPECT_EQ(h1, SHRT_MAX);
    EXPECT_EQ(h2, SHRT_MIN);
    EXPECT_EQ(hh, -5);
    EXPECT_EQ(l, 123456789012L);
    EXPECT_EQ(i1, INT_MAX);
    EXPECT_EQ(i2, INT_MIN);
    EXPECT_EQ(ull, ULLONG_MAX);
    EXPECT_EQ(u, UINT_MAX);  // "-1" read as unsigned wraps, as strtoul does
    // All nine numbers are consumed, so the stream is at its end before the first conversion.
    EXPECT_EQ(file_scanf(f, "%lld", &ll), -1);
    file_close(f);
}

TEST_F(FilesScanf, UnusedInputStaysInTheStream) {
    // A half-read exponent or hex prefix is given back, not swallowed.
    DvFile* f = open_text("12abc 1e+x 0xg 7");
    // Trace of "12abc 1e+x 0xg 7". %d takes 12 and leaves 'a'. "%s %lf%n" takes "bc", a space and
    // "1", so n is 4 and "e+" is left. "%*s %x%n" takes "+x", a space and "0", so n is 4 again and
    // "xg" is left.
    int i = 0, n = 0;
    double d = 0;
    ASSERT_EQ(file_scanf(f, "%d", &i), 1);
    EXPECT_EQ(i, 12);
    EXPECT_EQ(file_getc(f), 'a');
    char word[8];
    ASSERT_EQ(file_scanf(f, "%s %lf%n", word, &d, &n), 2);
    EXPECT_STREQ(word, "bc");
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(file_getc(f), 'e');
    ASSERT_EQ(file_scanf(f, "%*s %x%n", &i, &n), 1);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(file_getc(f), 'x');
    // `file_read_int` reports a non-number as INT32_MIN and leaves the character unread, as the
    // next `file_getc` shows.
    EXPECT_EQ(file_read_int(f), INT32_MIN);  // "g" is no integer
    EXPECT_EQ(file_getc(f), 'g');
    EXPECT_EQ(file_read_int(f), 7);
    EXPECT_EQ(file_read_int(f), INT32_MIN);
    file_close(f);
}

TEST_F(FilesScanf, EndOfInputBeforeTheFirstConversion) {
    DvFile* f = open_text("5");
    int a = 0, b = 0;
    // A completed (suppressed) conversion means the end is not "before the first".
    EXPECT_EQ(file_scanf(f, "%*d%d", &a), 0);
    EXPECT_EQ(file_scanf(f, "%d", &a), -1);
    // Whitespace and a literal that meet the end of input still count as input failure before any
    // conversion.
    EXPECT_EQ(file_scanf(f, " x%d", &a), -1);
    file_close(f);
    f = open_text("5 ");
    // The trailing space is consumed, but the end comes before the second %d, so one conversion is
    // reported.
    EXPECT_EQ(file_scanf(f, "%d %d", &a, &b), 1);
    EXPECT_EQ(a, 5);
    file_close(f);
}

TEST_F(FilesScanf, LongWordsStopAtTheWidth) {
    std::string long_word(5000, 'w');
    DvFile* f = open_text(long_word + " tail");
    char buf[16];
    std::memset(buf, 'Z', sizeof buf);
    // %9s stores nine characters and the terminator at buf[9]. buf[10] keeping its 'Z' proves
    // nothing further was written, although thousands of word characters remain.
    ASSERT_EQ(file_scanf(f, "%9s", buf), 1);
    EXPECT_EQ(std::string(buf), std::string(9, 'w'));
    EXPECT_EQ(buf[10], 'Z');
    // %*s must swallow the remaining 4991 characters of the word, whatever their length, before "
    // tail" is reached.
    ASSERT_EQ(file_scanf(f, "%*s %15s", buf), 1);
    EXPECT_STREQ(buf, "tail");
    file_close(f);
}

TEST_F(FilesScanf, CommentsAreSkipped) {
    // '#' comments run to the end of their line, and a later '#' on the same line is part of the
    // comment. The last comment has no newline and runs to the end of input.
    DvFile* f = open_text("  # first\n#\n\t# third # still\n  42 # after\n#x");
    file_skip_comments(f);
    EXPECT_EQ(file_read_int(f), 42);
    file_skip_comments(f);
    EXPECT_EQ(file_getc(f), -1);
    file_close(f);
    // Text with no leading comment or whitespace must be left exactly in place.
    f = open_text("no comment");
    file_skip_comments(f);
    EXPECT_EQ(file_getc(f), 'n');
    file_close(f);
}

}  // namespace

// `text_int` skips leading spaces, parses one signed decimal, and checks it against [lo, hi]. For
// an out-of-range number it still sets `end` past all its digits and leaves the value unstored.
// With no digits it reports none and `end` stays at the start. For example, "4294967297" is out of
// range for int32, although %d would wrap it to 1.
TEST(TextInt, OutOfRangeIsABadValueNeverWrapped) {
    struct Case {
        const char* text;
        long long lo, hi;
        TextInt want;
        long long value;  // when ok
        size_t used;      // characters up to the end of the number
    };
    const Case cases[] = {
        {"  42 rest", INT32_MIN, INT32_MAX, TextInt::ok, 42, 4},
        {"-2147483648", INT32_MIN, INT32_MAX, TextInt::ok, INT32_MIN, 11},
        {"+7x", 0, 9, TextInt::ok, 7, 2},
        {"2147483648", INT32_MIN, INT32_MAX, TextInt::out_of_range, 0, 10},
        {"4294967297", INT32_MIN, INT32_MAX, TextInt::out_of_range, 0, 10},  // "%d" reads 1
        {"-4294967295", INT32_MIN, INT32_MAX, TextInt::out_of_range, 0, 11},
        {"-9223372036854775808", LLONG_MIN, LLONG_MAX, TextInt::ok, LLONG_MIN, 20},
        {"9223372036854775808", LLONG_MIN, LLONG_MAX, TextInt::out_of_range, 0, 19},
        {"99999999999999999999999", LLONG_MIN, LLONG_MAX, TextInt::out_of_range, 0, 23},
        {"12", 0, 11, TextInt::out_of_range, 0, 2},
        {"-", 0, 9, TextInt::none, 0, 0},
        {" x1", 0, 9, TextInt::none, 0, 0},
        {"", 0, 9, TextInt::none, 0, 0},
    };
    for (const Case& c : cases) {
        // Starts at -1 so a store on a failing parse is visible.
        long long v = -1;
        const char* end = nullptr;
        EXPECT_EQ(text_int(c.text, c.lo, c.hi, &v, &end), c.want) << c.text;
        EXPECT_EQ(size_t(end - c.text), c.used) << c.text;
        if (c.want == TextInt::ok) {
            EXPECT_EQ(v, c.value) << c.text;
        } else {
            EXPECT_EQ(v, -1) << c.text;  // nothing stored
        }
    }
}

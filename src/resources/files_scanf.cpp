// Formatted reading over a stream: the usual scanf conversions, reading one character
// at a time and giving back what a conversion did not use. Widths bound every copy;
// out-of-range integers saturate rather than wrap.
#include <locale.h>

#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "resources/files.h"
#include "resources/files_internal.h"

namespace {

// get returns this once a field's width budget reaches zero; it is kept apart from -1 so callers
// can tell a used-up field from a true end of input, and unget ignores it like any negative value.
constexpr int kNone = -2;            // the field width is used up
// RealText keeps at most this many characters and reserves one more slot for the terminator;
// characters past it are still read from the stream but not kept.
constexpr size_t kRealTextMax = 511;  // longest real number text we convert

// Wraps the stream with the count %n needs and the per-field width limit; file_vscanf sets budget
// before each conversion, and only get obeys it.
struct Scanner {
    DvFile* f;
    long long consumed = 0;  // characters taken from the stream, for %n
    long long budget = -1;   // characters left in the current field; -1: no limit

    int get() {
        // With a width of 2, two characters come through, then kNone on every later call until the
        // budget is reset.
        if (budget == 0) return kNone;
        int c = file_getc(f);
        if (c < 0) return c;
        ++consumed;
        if (budget > 0) --budget;
        return c;
    }
    void unget(int c) {
        if (c < 0) return;
        // consumed drops only when the push-back was accepted, so %n keeps matching what the
        // stream actually holds back.
        if (file_ungetc(f, c)) --consumed;
    }
    // Skips white space; returns false when the input has ended.
    bool skip_space() {
        // Reads the file directly rather than through get, so leading white space neither uses up
        // a field's width nor stops at a budget of zero; it still counts toward consumed.
        for (;;) {
            int c = file_getc(f);
            if (c < 0) return false;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++consumed;
                continue;
            }
            file_ungetc(f, c);
            return true;
        }
    }
};

// Fixed to the six C-locale space characters, so the result does not depend on the current locale.
bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is above every base used here (at most 16), so any non-digit, including the negative end
    // markers, fails a "digit_value(c) < base" test; 'g' gives 99.
    return 99;
}

// L serves both long double for reals and long long for integers; the format letter q is read as L
// too.
enum class Length { none, hh, h, l, ll, j, z, t, L };

enum class Result { ok, matching_failure, input_failure };

// The sign is kept apart from the magnitude so each store can clamp to its own type; overflow is
// sticky, and the magnitude stops growing once it is set.
struct IntValue {
    bool negative = false;
    unsigned long long magnitude = 0;
    bool overflow = false;
};

// Reads an integer in `base` (0: decimal, octal with "0", hex with "0x").
Result scan_integer(Scanner& s, int base, IntValue& v) {
    int c = s.get();
    // Only a real end of input is an input failure here; kNone falls through and ends as a
    // matching failure.
    if (c == -1) return Result::input_failure;
    int sign = 0;
    if (c == '+' || c == '-') {
        sign = c;
        v.negative = c == '-';
        c = s.get();
    }
    bool any = false;
    // A leading "0" already counts as a digit, so "0" alone, or "09" in base 0, scans as zero and
    // leaves the rest unread.
    if ((base == 0 || base == 16) && c == '0') {
        any = true;
        c = s.get();
        if (c == 'x' || c == 'X') {
            int x = c;
            c = s.get();
            if (digit_value(c) >= 16) {
                // "0x" with no hex digit: the value is the zero; the "x" stays unread.
                s.unget(c);
                // Push-back is last-in first-out, so giving back c before x restores the original
                // order.
                s.unget(x);
                return Result::ok;
            }
            base = 16;
        } else if (base == 0) {
            // Base 0 with a leading "0" switches to octal, and the loop continues from the
            // character after the zero: "017" gives 15.
            base = 8;
        }
    }
    if (base == 0) base = 10;
    while (c >= 0 && digit_value(c) < base) {
        any = true;
        unsigned d = static_cast<unsigned>(digit_value(c));
        // magnitude*base + d exceeds ULLONG_MAX exactly when magnitude > (ULLONG_MAX - d) / base
        // under integer division, so the test itself never overflows.
        if (v.magnitude > (ULLONG_MAX - d) / static_cast<unsigned>(base))
            v.overflow = true;
        else
            v.magnitude = v.magnitude * static_cast<unsigned>(base) + d;
        c = s.get();
    }
    s.unget(c);
    if (!any) {
        if (sign) s.unget(sign);
        // A lone sign is a matching failure, as is running out of width after it: "%1d" on "-5"
        // reads "-", gets kNone and gives the "-" back.
        return c == -1 && !sign ? Result::input_failure : Result::matching_failure;
    }
    return Result::ok;
}

long long clamp_signed(const IntValue& v, long long lo, long long hi) {
    if (v.negative) {
        // Computes |lo| without negating lo itself: for LLONG_MIN, -(lo+1) is LLONG_MAX, and
        // adding 1 in unsigned gives 2^63.
        unsigned long long limit = static_cast<unsigned long long>(-(lo + 1)) + 1;
        // A magnitude equal to |lo| maps to lo itself, which is exact; larger ones saturate, so
        // "-2147483649" stored as int gives INT_MIN.
        if (v.overflow || v.magnitude >= limit) return lo;
        return -static_cast<long long>(v.magnitude);
    }
    if (v.overflow || v.magnitude > static_cast<unsigned long long>(hi)) return hi;
    return static_cast<long long>(v.magnitude);
}

unsigned long long clamp_unsigned(const IntValue& v, unsigned long long hi) {
    if (v.overflow || v.magnitude > hi) return hi;
    // Every hi passed in is all ones, so a negative value wraps modulo hi+1: "-1" read with %hhu
    // gives 255, while "-300" saturates to 255 through the earlier test.
    return v.negative ? (0 - v.magnitude) & hi : v.magnitude;
}

// Each branch takes exactly one pointer of its own type from args, so the length modifier must
// agree with the caller's argument or later arguments shift.
void store_integer(va_list& args, Length len, bool is_signed, const IntValue& v) {
    if (is_signed) {
        switch (len) {
            case Length::hh: *va_arg(args, signed char*) = static_cast<signed char>(clamp_signed(v, SCHAR_MIN, SCHAR_MAX)); break;
            case Length::h: *va_arg(args, short*) = static_cast<short>(clamp_signed(v, SHRT_MIN, SHRT_MAX)); break;
            case Length::l: *va_arg(args, long*) = static_cast<long>(clamp_signed(v, LONG_MIN, LONG_MAX)); break;
            case Length::ll:
            case Length::L: *va_arg(args, long long*) = clamp_signed(v, LLONG_MIN, LLONG_MAX); break;
            case Length::j: *va_arg(args, intmax_t*) = static_cast<intmax_t>(clamp_signed(v, INTMAX_MIN, INTMAX_MAX)); break;
            case Length::z: *va_arg(args, ssize_t*) = static_cast<ssize_t>(clamp_signed(v, PTRDIFF_MIN, PTRDIFF_MAX)); break;
            case Length::t: *va_arg(args, ptrdiff_t*) = static_cast<ptrdiff_t>(clamp_signed(v, PTRDIFF_MIN, PTRDIFF_MAX)); break;
            case Length::none: *va_arg(args, int*) = static_cast<int>(clamp_signed(v, INT_MIN, INT_MAX)); break;
        }
        return;
    }
    switch (len) {
        case Length::hh: *va_arg(args, unsigned char*) = static_cast<unsigned char>(clamp_unsigned(v, UCHAR_MAX)); break;
        case Length::h: *va_arg(args, unsigned short*) = static_cast<unsigned short>(clamp_unsigned(v, USHRT_MAX)); break;
        case Length::l: *va_arg(args, unsigned long*) = static_cast<unsigned long>(clamp_unsigned(v, ULONG_MAX)); break;
        case Length::ll:
        case Length::L: *va_arg(args, unsigned long long*) = clamp_unsigned(v, ULLONG_MAX); break;
        case Length::j: *va_arg(args, uintmax_t*) = static_cast<uintmax_t>(clamp_unsigned(v, UINTMAX_MAX)); break;
        case Length::z: *va_arg(args, size_t*) = static_cast<size_t>(clamp_unsigned(v, SIZE_MAX)); break;
        case Length::t: *va_arg(args, size_t*) = static_cast<size_t>(clamp_unsigned(v, SIZE_MAX)); break;
        case Length::none: *va_arg(args, unsigned*) = static_cast<unsigned>(clamp_unsigned(v, UINT_MAX)); break;
    }
}

// The count is converted without clamping, so a narrow type keeps only the low part of a large
// count.
void store_count(va_list& args, Length len, long long n) {
    switch (len) {
        case Length::hh: *va_arg(args, signed char*) = static_cast<signed char>(n); break;
        case Length::h: *va_arg(args, short*) = static_cast<short>(n); break;
        case Length::l: *va_arg(args, long*) = static_cast<long>(n); break;
        case Length::ll:
        case Length::L: *va_arg(args, long long*) = n; break;
        case Length::j: *va_arg(args, intmax_t*) = n; break;
        case Length::z: *va_arg(args, ssize_t*) = static_cast<ssize_t>(n); break;
        case Length::t: *va_arg(args, ptrdiff_t*) = static_cast<ptrdiff_t>(n); break;
        case Length::none: *va_arg(args, int*) = static_cast<int>(n); break;
    }
}

struct RealText {
    char text[kRealTextMax + 1];
    size_t n = 0;
    void add(int c) {
        // Writing only while n < kRealTextMax leaves text[kRealTextMax] free for the terminator
        // added before conversion.
        if (n < kRealTextMax) text[n++] = static_cast<char>(c);
    }
};

bool same_letter(int c, char lower) { return c >= 0 && (c == lower || c == lower - 'a' + 'A'); }

// Matches the rest of `word` (case-insensitively) after its first letter; gives back
// what was read on a mismatch.
bool match_word(Scanner& s, const char* word, RealText& t) {
    // Letters are held here and added to t only after the whole word matches, so a partial match
    // leaves the text unchanged; the words passed in have at most five letters.
    int got[16];
    int n = 0;
    for (const char* w = word; *w; ++w) {
        int c = s.get();
        if (!same_letter(c, *w)) {
            // The mismatching character goes back first and the held letters follow in reverse, so
            // the LIFO push-back returns them in reading order.
            s.unget(c);
            while (n > 0) s.unget(got[--n]);
            return false;
        }
        got[n++] = c;
    }
    for (int i = 0; i < n; ++i) t.add(got[i]);
    return true;
}

// Reads digits of `base` into the text; returns how many and leaves the next char in c.
int take_digits(Scanner& s, int& c, int base, RealText& t) {
    int count = 0;
    // c is updated in place, so on return it holds the first non-digit, which the caller must give
    // back or inspect.
    while (c >= 0 && digit_value(c) < base) {
        t.add(c);
        ++count;
        c = s.get();
    }
    return count;
}

// Reads a real number's text: decimal or hex, with exponent, or inf / infinity / nan.
Result scan_real_text(Scanner& s, RealText& t) {
    int c = s.get();
    if (c == -1) return Result::input_failure;
    int sign = 0;
    if (c == '+' || c == '-') {
        sign = c;
        t.add(c);
        c = s.get();
    }
    if (same_letter(c, 'i') || same_letter(c, 'n')) {
        bool inf = same_letter(c, 'i');
        int first = c;
        t.add(c);
        if (match_word(s, inf ? "nf" : "an", t)) {
            // The longer spelling is optional: "inf" alone already succeeds, and a partial "infin"
            // gives back "in" and keeps "inf".
            if (inf) match_word(s, "inity", t);
            return Result::ok;
        }
        t.n = 0;
        // The first letter goes back before the sign so the sign is read first again; match_word
        // has already returned its own letters.
        s.unget(first);
        if (sign) s.unget(sign);
        return Result::matching_failure;
    }
    int base = 10;
    int digits = 0;
    if (c == '0') {
        t.add(c);
        digits = 1;
        c = s.get();
        if (c == 'x' || c == 'X') {
            int x = c;
            int next = s.get();
            // The prefix counts only if a hex digit or a point follows; the leading zero then
            // stops counting as a digit, since it belongs to the prefix.
            if (digit_value(next) < 16 || next == '.') {
                t.add(x);
                base = 16;
                digits = 0;
                c = next;
            } else {
                // For "0xg" the "g" and "x" go back and the result is the zero alone.
                s.unget(next);
                s.unget(x);
                return Result::ok;  // just the zero
            }
        }
    }
    // digits counts both sides of the point, so ".5" and "5." are numbers but a lone "." is not.
    digits += take_digits(s, c, base, t);
    if (c == '.') {
        t.add(c);
        c = s.get();
        digits += take_digits(s, c, base, t);
    }
    if (digits == 0) {
        // Nothing numeric: give back what can be given back.
        bool dot = t.n > 0 && t.text[t.n - 1] == '.';
        s.unget(c);
        if (dot) s.unget('.');
        if (sign) s.unget(sign);
        t.n = 0;
        // Input failure only at a true end with nothing read; a sign or point that was read makes
        // it a matching failure.
        return c == -1 && !sign && !dot ? Result::input_failure : Result::matching_failure;
    }
    // Hex numbers take a p exponent, decimal ones an e; the exponent's digits are decimal either
    // way.
    char exp_lower = base == 16 ? 'p' : 'e';
    if (same_letter(c, exp_lower)) {
        int e = c;
        int next = s.get();
        int esign = 0;
        if (next == '+' || next == '-') {
            esign = next;
            next = s.get();
        }
        if (next >= '0' && next <= '9') {
            // The exponent letter and its sign are kept only once a digit follows them.
            t.add(e);
            if (esign) t.add(esign);
            c = next;
            take_digits(s, c, 10, t);
        } else {
            // "1e" or "1e+" not followed by digits: the exponent is not part of it.
            s.unget(next);
            if (esign) s.unget(esign);
            // Setting c back to the letter lets the final unget return it last, so "1e+x" scans as
            // "1" and leaves "e+x" in order.
            c = e;
        }
    }
    s.unget(c);
    return Result::ok;
}

locale_t c_locale() {
    // Created once and kept for the process, so the strto*_l calls read '.' as the decimal point
    // whatever locale the program has set.
    static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Parses the scan set after "%[" into `set`; returns the format past the "]" or null.
const char* parse_scan_set(const char* p, bool set[256]) {
    bool negate = false;
    if (*p == '^') {
        negate = true;
        ++p;
    }
    std::memset(set, 0, 256);
    // A ']' right after "[" or "[^" is a member rather than the end of the set.
    if (*p == ']') {
        set[static_cast<unsigned char>(']')] = true;
        ++p;
    }
    while (*p && *p != ']') {
        unsigned char a = static_cast<unsigned char>(p[0]);
        // A '-' forms a range only between two members; at the end or before ']' it is literal, so
        // "a-]" holds 'a' and '-'. A range written high to low, such as "z-a", adds nothing.
        if (p[1] == '-' && p[2] && p[2] != ']') {
            unsigned char b = static_cast<unsigned char>(p[2]);
            for (unsigned x = a; x <= b; ++x) set[x] = true;
            p += 3;
        } else {
            set[a] = true;
            ++p;
        }
    }
    if (!*p) return nullptr;
    // Negation comes after the set is built, so ranges and a leading ']' are inverted together.
    if (negate)
        for (int i = 0; i < 256; ++i) set[i] = !set[i];
    return p + 1;
}

}  // namespace

int file_vscanf(DvFile* f, const char* fmt, va_list args_in) {
    if (!f || !fmt) return -1;
    va_list args;
    // The copy leaves args_in untouched; it is passed by reference to the store helpers, so every
    // va_arg advances one shared position.
    va_copy(args, args_in);
    Scanner s{f};
    int assigned = 0;
    bool converted = false;  // some conversion completed (input failure then is not EOF)
    const char* p = fmt;
    // Returns -1 only while no conversion has finished; after that an input failure ends the scan
    // with the count so far. converted matters for suppressed conversions, which finish without
    // assigning.
    auto input_failure = [&]() { return converted || assigned > 0 ? assigned : -1; };
    // -3 means still scanning; any other value ends the loop and is returned as is.
    int result = -3;
    while (*p && result == -3) {
        unsigned char fc = static_cast<unsigned char>(*p);
        if (is_space(fc)) {
            while (is_space(static_cast<unsigned char>(*p))) ++p;
            // A run of format white space skips any amount of input white space, including none;
            // an end of input is left for the next directive to report.
            s.skip_space();
            continue;
        }
        // A literal character or "%%"; for "%%" white space is skipped first and the second '%' is
        // the character matched.
        if (fc != '%' || p[1] == '%') {
            if (fc == '%') {
                ++p;
                if (!s.skip_space()) {
                    result = input_failure();
                    break;
                }
            }
            int c = s.get();
            if (c < 0) {
                result = input_failure();
            } else if (c != static_cast<unsigned char>(*p)) {
                s.unget(c);
                result = assigned;
            }
            ++p;
            continue;
        }
        ++p;
        bool suppress = false;
        if (*p == '*') {
            suppress = true;
            ++p;
        }
        long long width = 0;
        while (*p >= '0' && *p <= '9') {
            // The width saturates at INT_MAX instead of overflowing; 0 means no width, so "%0d"
            // reads like "%d".
            width = std::min<long long>(width * 10 + (*p - '0'), INT_MAX);
            ++p;
        }
        Length len = Length::none;
        // The two-letter forms are tested first so "hh" and "ll" are not read as a single h or l.
        if (p[0] == 'h' && p[1] == 'h') { len = Length::hh; p += 2; }
        else if (p[0] == 'l' && p[1] == 'l') { len = Length::ll; p += 2; }
        else if (*p == 'h') { len = Length::h; ++p; }
        else if (*p == 'l') { len = Length::l; ++p; }
        else if (*p == 'L' || *p == 'q') { len = Length::L; ++p; }
        else if (*p == 'j') { len = Length::j; ++p; }
        else if (*p == 'z') { len = Length::z; ++p; }
        else if (*p == 't') { len = Length::t; ++p; }
        char conv = *p;
        // A format ending right after '%' or a length modifier stops the loop and returns the
        // count so far.
        if (!conv) break;
        ++p;
        // Clears the previous field's limit so a conversion with no width sees none.
        s.budget = -1;
        switch (conv) {
            case 'n':
                // %n skips no white space and is not counted in the return value; with '*' it
                // takes no argument.
                if (!suppress) store_count(args, len, s.consumed);
                break;
            case 'c': {
                if (len == Length::l) { result = assigned; break; }
                // %c skips no white space, defaults to one character and writes no terminator; a
                // short read still succeeds if at least one character arrived.
                long long want = width > 0 ? width : 1;
                char* dst = suppress ? nullptr : va_arg(args, char*);
                long long got = 0;
                s.budget = want;
                for (int c; got < want && (c = s.get()) >= 0; ++got)
                    if (dst) dst[got] = static_cast<char>(c);
                if (got == 0) { result = input_failure(); break; }
                converted = true;
                if (!suppress) ++assigned;
                break;
            }
            case 's':
            case '[': {
                if (len == Length::l) { result = assigned; break; }
                bool set[256];
                if (conv == '[') {
                    const char* after = parse_scan_set(p, set);
                    if (!after) { result = assigned; break; }
                    p = after;
                } else {
                    // %s takes everything but the six space characters, after skipping leading
                    // white space; %[ skips none.
                    for (int i = 0; i < 256; ++i) set[i] = !is_space(i);
                    if (!s.skip_space()) { result = input_failure(); break; }
                }
                char* dst = suppress ? nullptr : va_arg(args, char*);
                s.budget = width > 0 ? width : -1;
                long long got = 0;
                int c;
                // c is 0 to 255 whenever set is indexed, since the test stops at any negative
                // marker first.
                while ((c = s.get()) >= 0 && set[c]) {
                    if (dst) dst[got] = static_cast<char>(c);
                    ++got;
                }
                s.unget(c);
                if (got == 0) { result = c == -1 ? input_failure() : assigned; break; }
                // The terminator follows the last character, so the destination needs room for the
                // width plus one.
                if (dst) dst[got] = '\0';
                converted = true;
                if (!suppress) ++assigned;
                break;
            }
            case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'p': {
                if (!s.skip_space()) { result = input_failure(); break; }
                // d and u read decimal, i takes its base from the prefix, o reads octal, and x, X
                // and p read hex.
                int base = conv == 'd' || conv == 'u' ? 10 : conv == 'i' ? 0 : conv == 'o' ? 8 : 16;
                s.budget = width > 0 ? width : -1;
                IntValue v;
                Result r = scan_integer(s, base, v);
                if (r == Result::input_failure) { result = input_failure(); break; }
                if (r == Result::matching_failure) { result = assigned; break; }
                converted = true;
                if (suppress) break;
                // %p is stored through void* after saturating to the pointer range; %u, %o and %x
                // accept a sign and wrap as clamp_unsigned does.
                if (conv == 'p')
                    *va_arg(args, void**) = reinterpret_cast<void*>(static_cast<uintptr_t>(clamp_unsigned(v, UINTPTR_MAX)));
                else
                    store_integer(args, len, conv == 'd' || conv == 'i', v);
                ++assigned;
                break;
            }
            case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
                if (!s.skip_space()) { result = input_failure(); break; }
                s.budget = width > 0 ? width : -1;
                RealText t;
                Result r = scan_real_text(s, t);
                if (r == Result::input_failure) { result = input_failure(); break; }
                if (r == Result::matching_failure) { result = assigned; break; }
                converted = true;
                if (suppress) break;
                t.text[t.n] = '\0';
                // With no length the result is a float, with l a double, with L a long double.
                if (len == Length::L)
                    *va_arg(args, long double*) = strtold_l(t.text, nullptr, c_locale());
                else if (len == Length::l)
                    *va_arg(args, double*) = strtod_l(t.text, nullptr, c_locale());
                else
                    *va_arg(args, float*) = strtof_l(t.text, nullptr, c_locale());
                ++assigned;
                break;
            }
            default:
                result = assigned;  // an unknown conversion ends the scan
                break;
        }
    }
    va_end(args);
    // Reaching the end of the format also ends the loop, giving the assigned count.
    return result == -3 ? assigned : result;
}

int file_scanf(DvFile* f, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = file_vscanf(f, fmt, args);
    va_end(args);
    return n;
}

// Reads leading white space, an optional sign and decimal digits only, with no base prefix, and
// succeeds only when the value lies in lo..hi.
TextInt text_int(const char* s, long long lo, long long hi, long long* out, const char** end) {
    const char* p = s;
    while (is_space(static_cast<unsigned char>(*p))) ++p;
    IntValue v;
    if (*p == '+' || *p == '-') v.negative = *p++ == '-';
    if (*p < '0' || *p > '9') {
        // With no digits, end points back at s itself, before any skipped white space or sign.
        if (end) *end = s;
        return TextInt::none;
    }
    for (; *p >= '0' && *p <= '9'; ++p) {
        const unsigned d = static_cast<unsigned>(*p - '0');
        if (v.magnitude > (ULLONG_MAX - d) / 10)
            v.overflow = true;
        else
            v.magnitude = v.magnitude * 10 + d;
    }
    // end is set past the digits even when the value turns out out of range; out is written only
    // on success.
    if (end) *end = p;
    // Past the widest type the magnitude cannot be told apart from any other huge one.
    const unsigned long long neg_limit = static_cast<unsigned long long>(LLONG_MAX) + 1;
    if (v.overflow || (v.negative ? v.magnitude > neg_limit : v.magnitude > static_cast<unsigned long long>(LLONG_MAX)))
        return TextInt::out_of_range;
    // A magnitude of 2^63 is LLONG_MIN and cannot be negated as a long long, so it is handled
    // apart: "-9223372036854775808" gives LLONG_MIN.
    const long long x = v.negative ? (v.magnitude == neg_limit ? LLONG_MIN : -static_cast<long long>(v.magnitude))
                                   : static_cast<long long>(v.magnitude);
    if (x < lo || x > hi) return TextInt::out_of_range;
    *out = x;
    return TextInt::ok;
}

// Sound tables: which recording plays at which engine speed and load. Tables and their
// recordings are read once per name and shared by every bike for the rest of the run.
// The text is read token by token as scanf would, but over a copy in memory, so a
// hostile file can end anywhere without the reader running past it.
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sound/sound_internal.h"

namespace {

// sound_read_file refuses a file over this size outright rather than reading only its first part,
// which bounds every recording's memory.
constexpr size_t kSampleFileMax = size_t(32) << 20;  // bytes: 16 million samples
// Table text above 4 MiB is refused the same way, before any parsing starts.
constexpr size_t kTableFileMax = size_t(4) << 20;

// The built-in waveforms over one cycle, x = k / 1023.
double four_stroke_wave(double x) {
    // A rectified sine over one and a half periods, shifted by -0.5 and halved. In the first
    // quarter a burst of eight periods is added that fades linearly to zero at x = 0.25, so the
    // wave has no step where the burst ends.
    double w = (std::fabs(std::sin(3 * kPi * x + 0.5246)) - 0.5) * 0.5;
    if (x < 0.25) w += std::sin(16 * kPi * x) * (1 - 4 * x);
    return w;
}

// Four sine periods fading out over the first quarter, then silence for the rest of the cycle.
double two_stroke_wave(double x) { return x < 0.25 ? std::sin(8 * kPi * x) * (1 - 4 * x) : 0; }

// Linear search on the exact name. Callers pass data names, so "a.raw" and "@a.raw" find the same
// entry.
SoundSamples* cached_samples(SoundLibrary& lib, const std::string& name) {
    for (auto& s : lib.samples)
        if (s->name == name) return s.get();
    return nullptr;
}

// A recording: raw signed 16-bit little-endian mono. Null when it cannot be read or is
// empty.
SoundSamples* load_samples(SoundLibrary& lib, Resources& res, const std::string& name) {
    if (SoundSamples* s = cached_samples(lib, name)) return s;
    std::vector<uint8_t> bytes;
    // A file that cannot be read, is too long or has no whole sample is not cached, so it is tried
    // again on the next request. An odd trailing byte is dropped by the halving below.
    if (!sound_read_file(res, name.c_str(), kSampleFileMax, bytes) || bytes.size() < 2) return nullptr;
    auto s = std::make_unique<SoundSamples>();
    s->name = name;
    s->samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < s->samples.size(); ++i) {
        // Low byte first, and the cast gives the sign. Bytes 00 80 give -32768, which becomes
        // -1.0; bytes FF 7F give 32767, which becomes 0.99997.
        const int16_t v = static_cast<int16_t>(uint16_t(bytes[2 * i]) | uint16_t(bytes[2 * i + 1]) << 8);
        s->samples[i] = float(v) / 32768.0f;
    }
    // Cells keep raw pointers into `samples`. The vector is never resized after this point, and
    // moving the unique_ptr does not move the buffer.
    lib.samples.push_back(std::move(s));
    return lib.samples.back().get();
}

SoundTable* cached_table(SoundLibrary& lib, const std::string& name) {
    for (auto& t : lib.tables)
        if (t->name == name) return t.get();
    return nullptr;
}

}  // namespace

// ---- Helpers shared by the sound's files ------------------------------------------------------

void sound_show(const SoundLibrary& lib, const char* fmt, ...) {
    // vsnprintf cuts longer text at 1199 characters; callers also bound names with %.512s. Only
    // the message line is used here, not the log.
    char text[1200];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (lib.out.message) lib.out.message(lib.out.user, text);
}

std::string sound_data_name(const char* name) {
    std::string n = name ? name : "";
    // A null or empty name becomes "@" alone.
    if (n.empty() || n[0] != '@') n.insert(n.begin(), '@');
    return n;
}

bool sound_read_file(Resources& res, const char* name, size_t limit, std::vector<uint8_t>& out) {
    out.clear();
    DvFile* f = file_open(res, name, "rb");
    if (!f) return false;
    uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
        // Reading stops at the first zero-byte read. The limit is checked before appending, so a
        // file of exactly `limit` bytes passes, while a longer one returns false with a partial
        // `out`.
        const size_t n = file_read(chunk, sizeof chunk, f);
        if (n == 0) break;
        if (out.size() + n > limit) {
            ok = false;
            break;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    file_close(f);
    return ok;
}

bool TextScanner::skip_space() {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    // Every reader fails at the end of the copy instead of looking past it.
    return at < text.size();
}

bool TextScanner::literal(const char* word) {
    if (!skip_space()) return false;
    const size_t n = std::strlen(word);
    // Only a prefix is compared: "SOUNDTABLEX" matches, and the "X" left behind then makes the
    // next read_int fail.
    if (text.compare(at, n, word) != 0) return false;
    at += n;
    return true;
}

bool TextScanner::read_int(int& out) {
    if (!skip_space()) return false;
    const char* start = text.c_str() + at;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(start, &end, 10);
    if (end == start) return false;
    at += size_t(end - start);
    // Values past the int range are clamped: "99999999999" reads as INT32_MAX.
    out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int(v);
    return true;
}

bool TextScanner::read_float(float& out) {
    if (!skip_space()) return false;
    const char* start = text.c_str() + at;
    char* end = nullptr;
    // strtof also accepts "inf", "nan" and hex, so callers check isfinite themselves.
    const float v = std::strtof(start, &end);
    if (end == start) return false;
    at += size_t(end - start);
    out = v;
    return true;
}

bool TextScanner::read_word(std::string& out, size_t max) {
    if (!skip_space()) return false;
    size_t n = 0;
    while (at + n < text.size() && n < max && !std::isspace(static_cast<unsigned char>(text[at + n]))) ++n;
    out.assign(text, at, n);
    at += n;
    return n > 0;
}

// ---- Tables ---------------------------------------------------------------------------------

const SoundTable* sound_builtin_table(SoundLibrary& lib, const char* name) {
    const bool four = std::strcmp(name, kBuiltinFourStroke) == 0;
    if (!four && std::strcmp(name, kBuiltinTwoStroke) != 0) return nullptr;
    // Built-in tables are cached under their bare names, without "@".
    if (SoundTable* t = cached_table(lib, name)) return t;
    // One row, two load columns: the same cycle, a quarter as loud off the throttle.
    auto full = std::make_unique<SoundSamples>();
    auto quiet = std::make_unique<SoundSamples>();
    full->name = std::string(name) + " (full)";
    quiet->name = std::string(name) + " (closed)";
    // x runs from 0 to 1 inclusive, so the last sample falls at x = 1.
    constexpr int kCycle = 1024;
    full->samples.resize(kCycle);
    quiet->samples.resize(kCycle);
    for (int k = 0; k < kCycle; ++k) {
        const double x = k / double(kCycle - 1);
        full->samples[size_t(k)] = float(four ? four_stroke_wave(x) : two_stroke_wave(x));
        quiet->samples[size_t(k)] = full->samples[size_t(k)] * 0.25f;
    }
    auto t = std::make_unique<SoundTable>();
    t->name = name;
    t->rows = 1;
    t->columns = 2;
    t->row_values = {0};
    t->column_values = {0, 1};
    t->cells.resize(2);
    // Column 0 (load 0) plays the quiet copy and column 1 the full one. With a single row, bracket
    // gives every speed the same cycle, pitched only by the firing rate.
    const SoundSamples* by_column[2] = {quiet.get(), full.get()};
    for (int c = 0; c < 2; ++c) {
        SoundCell& cell = t->cells[size_t(c)];
        cell.samples = by_column[c]->samples.data();
        cell.sample_count = kCycle;
        cell.cycles = 1;
        cell.column_value = float(c);
    }
    lib.samples.push_back(std::move(full));
    lib.samples.push_back(std::move(quiet));
    lib.tables.push_back(std::move(t));
    return lib.tables.back().get();
}

const SoundTable* sound_table_parse(SoundLibrary& lib, Resources& res, const char* name, const char* text,
                                    size_t size) {
    // A table that fails is never cached, so each later request reads and parses it again.
    auto fail = [&]() -> const SoundTable* {
        sound_show(lib, "Error reading '%.512s'", name);
        return nullptr;
    };
    TextScanner in{std::string(text, size)};
    auto t = std::make_unique<SoundTable>();
    t->name = name;
    if (!in.literal("SOUNDTABLE") || !in.read_int(t->rows) || !in.read_int(t->columns)) return fail();
    // The product is bounded by division so it cannot overflow. With 3 rows, 4096 / 3 = 1365, so
    // 1366 columns (4098 cells) are refused.
    if (t->rows < 1 || t->columns < 1 || t->rows > kTableCellsMax || t->columns > kTableCellsMax / t->rows) {
        sound_show(lib, "Bad table size %d x %d", t->rows, t->columns);
        return fail();
    }
    t->row_values.resize(size_t(t->rows));
    t->column_values.resize(size_t(t->columns));
    for (float& v : t->row_values)
        if (!in.read_float(v) || !std::isfinite(v)) return fail();
    for (float& v : t->column_values)
        if (!in.read_float(v) || !std::isfinite(v)) return fail();
    t->cells.resize(size_t(t->rows * t->columns));
    for (int r = 0; r < t->rows; ++r)
        for (int c = 0; c < t->columns; ++c) {
            SoundCell& cell = t->cells[size_t(r * t->columns + c)];
            cell.row_value = t->row_values[size_t(r)];
            cell.column_value = t->column_values[size_t(c)];
            int entry = 0;
            // Each cell reads its remap entries up to -1, then the cycle count, then the recording
            // name, as in "0 2 1 -1 3 idle.raw". A token that is not an integer ends the list with
            // `entry` unchanged.
            while (in.read_int(entry) && entry != -1) {
                if (cell.remap.size() >= size_t(kRemapMax)) {
                    sound_show(lib, "(%d, %d) Bad remap entry", r, c);
                    return fail();
                }
                cell.remap.push_back(entry);
            }
            float cycles = 0;
            std::string file;
            // If `entry` is still not -1, the list ran into a non-integer or the end of the text.
            if (entry != -1 || !in.read_float(cycles) || !in.read_word(file, 1023)) {
                sound_show(lib, "(%d, %d) Bad remap entry", r, c);
                return fail();
            }
            const std::string sample_name = sound_data_name(file.c_str());
            const SoundSamples* s = load_samples(lib, res, sample_name);
            if (!s) {
                sound_show(lib, "(%d, %d) Error reading '%.512s'", r, c, file.c_str());
                return fail();
            }
            // A cycle needs at least one sample to be played.
            if (!(cycles >= 1) || !(cycles <= float(s->samples.size()))) {
                sound_show(lib, "(%d, %d) Bad cycle count", r, c);
                return fail();
            }
            cell.samples = s->samples.data();
            cell.sample_count = int(s->samples.size());
            cell.cycles = int(cycles);
            // Entries are folded into 0..cycles-1 even when negative: with 3 cycles, -2 gives (-2
            // + 3) % 3 = 1, and 7 gives 1.
            for (int& e : cell.remap) e = ((e % cell.cycles) + cell.cycles) % cell.cycles;
        }
    // The table is cached under the name it was given, which sound_table_get makes a data name.
    lib.tables.push_back(std::move(t));
    return lib.tables.back().get();
}

const SoundTable* sound_table_get(SoundLibrary& lib, Resources& res, const char* name) {
    // Built-ins are checked first, so a file with one of their names is never read.
    if (const SoundTable* t = sound_builtin_table(lib, name)) return t;
    const std::string data_name = sound_data_name(name);
    // The cache is keyed by the "@" name, so "x" and "@x" share one table.
    if (SoundTable* t = cached_table(lib, data_name)) return t;
    std::vector<uint8_t> bytes;
    if (!sound_read_file(res, data_name.c_str(), kTableFileMax, bytes)) {
        sound_show(lib, "Error reading '%.512s'", name);
        return nullptr;
    }
    // An empty file reaches the parser and fails at the SOUNDTABLE word.
    return sound_table_parse(lib, res, data_name.c_str(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Reading demos: the header with its limits, the record stream forwards and backwards
// along the length chain, the index that makes seeking a binary search, and the
// version-5 body of one snapshot per rider per step.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "race/demo.h"
#include "resources/resources.h"

namespace {

// Payloads are read at most 64 KiB at a time. A forged length up to kDemoMaxPayload therefore
// makes the buffer grow only by what the file really yields, plus at most one chunk that is
// trimmed away at once.
constexpr size_t kChunk = 65536;  // payloads are read this much at a time
// Bound on the step a version-5 seek multiplies by the stride, so the offset product stays within
// reach of a long.
constexpr Step kMaxSeekStep = Step{1} << 40;

// Assembles the value in little-endian order whatever the host's byte order is: bytes 01 02 00 00
// give 0x0201, which is 513.
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Kinds of things passed over, each told once.
enum Note : unsigned {
    // Each kind is its own bit, so DemoReader::noted can record several kinds at once.
    note_type = 1,
    note_state_length = 2,
    note_backwards = 4,
    note_texture = 8,
    note_bike = 16,
    note_v5_short = 32,
};

// Only the first note of each kind is kept, so a file with thousands of bad records still yields
// one line per kind in r.notes.
void note(DemoReader& r, Note kind, const std::string& text) {
    if (r.noted & kind) return;
    r.noted |= kind;
    r.notes.push_back(text);
}

// ---- The header ----------------------------------------------------------------------

struct HeaderLines {
    DvFile* f = nullptr;
    // Bytes taken so far, newlines included; after the header this is the offset of the first
    // record.
    long consumed = 0;
    // Number of the line being read, counted from 1, for messages only.
    int line = 0;
    std::string why;  // set when a line could not be had
};

// One line without its "\n". False at the end of the file, for a line longer than
// kDemoMaxLine, without its "\n", or holding a zero byte.
bool next_line(HeaderLines& h, std::string& out) {
    // The '\n' is counted in consumed before it ends the line, so consumed always equals the bytes
    // taken from the stream.
    out.clear();
    ++h.line;
    for (;;) {
        int c = file_getc(h.f);
        if (c < 0) {
            // An end of file with nothing gathered means a missing line; an end after some
            // characters means the last line lacks its "\n".
            h.why = out.empty() ? "the header ends early, at line " + std::to_string(h.line)
                                : "line " + std::to_string(h.line) + " of the header does not end";
            return false;
        }
        ++h.consumed;
        if (c == '\n') return true;
        if (c == 0) {
            h.why = "line " + std::to_string(h.line) + " of the header holds a zero byte";
            return false;
        }
        // The length check comes before the character is stored, so 1023 characters followed by
        // "\n" pass and a 1024th character fails.
        if (out.size() >= static_cast<size_t>(kDemoMaxLine)) {
            h.why = "line " + std::to_string(h.line) + " of the header is longer than " +
                    std::to_string(kDemoMaxLine) + " characters";
            return false;
        }
        out.push_back(static_cast<char>(c));
    }
}

// "DV%d %d %d %d %d" without sscanf, whose overflow is undefined. Returns the count of
// numbers read (0 without "DV"), -1 when one is out of range.
int parse_first_line(const std::string& line, long v[5]) {
    // compare with a line shorter than two characters compares only what is there, so "D" or "" is
    // not a demo line.
    if (line.compare(0, 2, "DV") != 0) return 0;
    const char* p = line.c_str() + 2;
    int n = 0;
    for (; n < 5; ++n) {
        char* end = nullptr;
        // errno is cleared before each number so an ERANGE left by an earlier call is not taken
        // for this one.
        errno = 0;
        long x = std::strtol(p, &end, 10);
        // No digits where a number should be stops the count. For example, "DV6 2 0" returns 3 and
        // leaves v[3] and v[4] at the caller's defaults.
        if (end == p) break;
        // A long may be wider than an int, so values outside int range are refused here; the whole
        // line then counts as out of range.
        if (errno == ERANGE || x < INT_MIN || x > INT_MAX) return -1;
        v[n] = x;
        p = end;
    }
    return n;
}

// Texture names reach the file layer, where a name without "@" is a plain path: only
// data-folder names are kept, and of those only names that stay inside the folders
// (".." as a whole folder name leaves them; "john..png" does not).
bool data_file_name(const std::string& s) {
    // An empty name is kept because it means "none given". "@" alone has nothing after the folder
    // mark and is refused.
    return s.empty() || (s[0] == '@' && s.size() >= 2 && file_name_stays_inside(s.c_str() + 1));
}

// A catalogue name is one word of no folders.
bool bike_name(const std::string& s) {
    // The empty name passes and leaves the choice of bike to the caller. Dots inside a name are
    // allowed; only "." and ".." as the whole name are refused.
    return s.find('/') == std::string::npos && s.find('\\') == std::string::npos && s != "." && s != "..";
}

// Splits the line at '|' into at most five fields, and missing fields stay empty.
// "yz|@a.png||@w.png" gives bike "yz", rider texture "@a.png", an empty bike texture, wheel
// "@w.png" and an empty head texture. A trailing '|' yields one more empty field, and text past a
// fifth '|' is dropped.
void take_rider_names(DemoReader& r, const std::string& line, int rider, RiderInfo& out) {
    std::string fields[5];
    size_t start = 0;
    for (int i = 0; i < 5 && start <= line.size(); ++i) {
        size_t bar = line.find('|', start);
        fields[i] = line.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        start = bar == std::string::npos ? line.size() + 1 : bar + 1;
    }
    out.bike = fields[0];
    if (!bike_name(out.bike)) {
        note(r, note_bike,
             "demo: rider " + std::to_string(rider) + ": bike name '" + out.bike.substr(0, 60) +
                 "' is not a catalogue name; the default bike is used");
        out.bike.clear();
    }
    // Fields 1 to 4 map to the textures in header order, so one check serves all four.
    std::string* textures[4] = {&out.rider_texture, &out.bike_texture, &out.wheel_texture, &out.head_texture};
    for (int i = 0; i < 4; ++i) {
        *textures[i] = fields[i + 1];
        if (data_file_name(*textures[i])) continue;
        note(r, note_texture,
             "demo: rider " + std::to_string(rider) + ": texture name '" + textures[i]->substr(0, 60) +
                 "' is not a data file name; the model's own is used");
        textures[i]->clear();
    }
}

// The header runs as follows: the "DV" numbers line, the track line, then for each rider a names
// line and a number line. Version 6 adds a name line and any further lines up to an empty one.
bool read_header(DemoReader& r, DemoHeader& h, std::string& why) {
    HeaderLines lines;
    lines.f = r.file;
    std::string line;
    if (!next_line(lines, line)) {
        // A first line that fails with no byte consumed means a zero-length file, which gets its
        // own message.
        why = lines.line == 1 && lines.consumed == 0 ? "the file is empty" : lines.why;
        return false;
    }
    // The defaults are for laps and gate drop, which the first line may leave out. Only version,
    // riders and duration are required, so "DV5 4 0" keeps 3 laps and kDemoDefaultDrop.
    long v[5] = {0, 0, 0, 3, kDemoDefaultDrop};
    int items = parse_first_line(line, v);
    if (items < 0) {
        why = "a number of the first line is out of range";
        return false;
    }
    // Covers 0 as well, the value for a line not starting with "DV".
    if (items < 3) {
        why = "not a demo: the first line is not \"DV<version> <riders> <duration> <laps> <drop step>\"";
        return false;
    }
    h.version = static_cast<int>(v[0]);
    // Version 4 bodies hold 26-byte states whose layout we never adopted: such files are
    // refused rather than misread.
    if (h.version == 4) {
        why = "version 4 demos are not supported";
        return false;
    }
    if (h.version != 5 && h.version != 6) {
        why = "unknown demo version " + std::to_string(h.version);
        return false;
    }
    if (v[1] < 0 || v[1] > kDemoMaxRiders) {
        why = "the header names " + std::to_string(v[1]) + " riders (at most 160)";
        return false;
    }
    // Every value checked here already fits an int, so the narrowing assignments below cannot
    // wrap.
    if (v[2] < 0 || v[3] < 0 || v[3] > kDemoMaxLaps || v[4] < 0) {
        why = "the race length, laps or gate drop of the header is out of range";
        return false;
    }
    h.duration = v[2];
    h.laps = static_cast<int>(v[3]);
    h.drop_step = v[4];
    if (!next_line(lines, line)) {
        why = lines.why;
        return false;
    }
    if (!demo_track_name(line)) {
        why = line.empty() ? "the header names no track" : "'" + line.substr(0, 60) + "' is not a track name";
        return false;
    }
    h.track = line;
    int count = static_cast<int>(v[1]);
    h.riders.assign(static_cast<size_t>(count), RiderInfo{});
    for (int i = 0; i < count; ++i) {
        RiderInfo& info = h.riders[static_cast<size_t>(i)];
        if (!next_line(lines, line)) {
            why = lines.why;
            return false;
        }
        take_rider_names(r, line, i, info);
        if (!next_line(lines, line)) {
            why = lines.why;
            return false;
        }
        // The race number is cut to three characters: "1234" becomes "123".
        info.number = line.substr(0, 3);
        // Version-5 riders take exactly two lines and have no name and no empty closing line.
        if (h.version < 6) continue;
        if (!next_line(lines, line)) {
            why = lines.why;
            return false;
        }
        info.name = line;
        // Lines a later writer may add, up to the block's empty line.
        do {
            if (!next_line(lines, line)) {
                why = lines.why;
                return false;
            }
        } while (!line.empty());
    }
    // The records start right after the header, since reading began at the start of the file and
    // consumed counted every byte taken.
    r.body_start = lines.consumed;
    return true;
}

// ---- Moving about the file ---------------------------------------------------------

size_t read_bytes(DemoReader& r, void* buf, size_t n) {
    // file_at follows every read so that move_to can tell when the stream already stands at the
    // wanted offset.
    size_t got = file_read(buf, n, r.file);
    r.file_at += static_cast<long>(got);
    return got;
}

// Moves forward by reading and discarding in 4 KiB pieces, which works on streams that cannot
// seek. It returns false when the file ends first.
bool skip_bytes(DemoReader& r, long n) {
    uint8_t scratch[4096];
    while (n > 0) {
        size_t want = static_cast<size_t>(std::min<long>(n, static_cast<long>(sizeof scratch)));
        size_t got = read_bytes(r, scratch, want);
        if (got == 0) return false;
        n -= static_cast<long>(got);
    }
    return true;
}

// Streams that cannot seek (gzip, scrambled) are opened again and read up to the place.
bool move_to(DemoReader& r, long offset) {
    // A seek is tried first. If it fails and the target lies behind the stream, the file is opened
    // again and read forward from byte 0, header included, up to the offset.
    if (!r.file) return false;
    if (r.file_at == offset) return true;
    if (file_seek(r.file, offset)) {
        r.file_at = offset;
        return true;
    }
    if (offset < r.file_at) {
        file_close(r.file);
        r.file = file_open(*r.res, r.name.c_str(), "rb");
        // A freshly opened stream stands at the start, so file_at restarts from 0 before skipping.
        r.file_at = 0;
        if (!r.file) return false;
    }
    return skip_bytes(r, offset - r.file_at);
}

// Reads a payload of n bytes into r.payload a chunk at a time, so a length the file
// does not hold costs no more memory than the file has. Returns the bytes had.
size_t read_payload(DemoReader& r, size_t n) {
    // The buffer is refilled, not appended to, so the payload of an earlier record does not
    // survive into this one.
    r.payload.clear();
    while (r.payload.size() < n) {
        size_t old = r.payload.size();
        size_t want = std::min(kChunk, n - old);
        r.payload.resize(old + want);
        size_t got = read_bytes(r, r.payload.data() + old, want);
        // The buffer is shrunk to the bytes that arrived, so its size is what the caller compares
        // with the announced length.
        r.payload.resize(old + got);
        if (got < want) break;
    }
    return r.payload.size();
}

// Marks the offset where reading ended for good. Later reads that reach it return the same result
// without touching the file. A clean end leaves error untouched.
DemoRead stop(DemoReader& r, long at, bool error, const std::string& why) {
    r.stop_offset = at;
    r.stop_is_error = error;
    if (error) r.error = "demo '" + r.name.substr(0, 200) + "': " + why;
    return error ? DemoRead::error : DemoRead::end;
}

// Unlike stop, this leaves stop_offset unset, so a later seek or read may try the place again.
DemoRead lost_place(DemoReader& r) {
    r.error = "demo '" + r.name.substr(0, 200) + "': the file cannot be read at the wanted place";
    return DemoRead::error;
}

bool indexed(const DemoReader& r, long offset) {
    // A binary search is valid because marks are only appended when a record is read for the first
    // time, at furthest, which only grows; offsets therefore increase along the index.
    auto it = std::lower_bound(r.index.begin(), r.index.end(), offset,
                               [](const DemoMark& m, long o) { return m.offset < o; });
    return it != r.index.end() && it->offset == offset;
}

// These are the types handed to callers; any other type is passed over with a note.
bool handed_out(int type) {
    return type == kDemoStates || type == kDemoMessage || type == kDemoCommand || type == kDemoTerrain ||
           type == kDemoCrossing || type == kDemoStroke || type == kDemoRutReference;
}

void fill(const DemoReader& r, DemoRecord* out, int type, Step step, long offset) {
    out->type = type;
    out->step = step;
    // The pointer aims into r.payload, so the next read that refills the buffer invalidates it.
    out->payload = r.payload.data();
    out->size = r.payload.size();
    out->offset = offset;
}

DemoRead read_next_v6(DemoReader& r, DemoRecord* out) {
    // The loop runs again for each record passed over, so one call returns either one handed-out
    // record, the end, or an error.
    for (;;) {
        if (r.stop_offset >= 0 && r.pos >= r.stop_offset) return r.stop_is_error ? DemoRead::error : DemoRead::end;
        if (!move_to(r, r.pos)) return lost_place(r);
        long at = r.pos;
        uint8_t head[kDemoRecordHeader];
        size_t got = read_bytes(r, head, sizeof head);
        // Nothing at all at a record boundary is the clean end of the file.
        if (got == 0) return stop(r, at, false, "");
        if (got < sizeof head)
            return stop(r, at, true, "the file ends inside the record at byte " + std::to_string(at));
        // Undoes the chain. If the previous payload was 44 bytes and this one 88, the file holds
        // 44 ^ 88 = 116, and 116 ^ 44 gives 88 back.
        uint32_t length = le32(head) ^ r.prev_length;
        // The stamp is read as signed 32 bits, so a negative step survives into Step.
        Step step = static_cast<int32_t>(le32(head + 4));
        int type = head[8];
        if (length > kDemoMaxPayload)
            return stop(r, at, true,
                        "the record at byte " + std::to_string(at) + " claims " + std::to_string(length) +
                            " bytes (at most " + std::to_string(kDemoMaxPayload) + ")");
        // State records of a bad length are not loaded at all, only skipped.
        bool wanted = handed_out(type) && !(type == kDemoStates && length % kDemoStateBytes != 0);
        bool whole = wanted ? read_payload(r, length) == length : skip_bytes(r, length);
        if (!whole)
            return stop(r, at, true,
                        "the file ends inside the record at byte " + std::to_string(at) + " (" +
                            std::to_string(length) + " bytes announced)");
        // The predecessor's length is saved before prev_length is overwritten, because the index
        // mark must carry it for seeking back.
        uint32_t prev = r.prev_length;
        // A record is fresh only when it starts where first-time reading has got to. Rereads after
        // a seek or a step back are not fresh and add no marks.
        bool fresh = at == r.furthest;
        // pos moves past header and payload even for records passed over, so the XOR chain stays
        // in step with the file.
        r.pos = at + static_cast<long>(kDemoRecordHeader + length);
        r.prev_length = length;
        if (fresh) {
            r.furthest = r.pos;
            r.furthest_prev = length;
        }
        if (!handed_out(type)) {
            note(r, note_type, "demo: records of unknown types are passed over");
            continue;
        }
        if (!wanted) {
            note(r, note_state_length, "demo: state records whose length is not a multiple of 44 are passed over");
            continue;
        }
        // Only fresh handed-out records enter the index, and only when their step does not go
        // down. With steps 10, 12, 11, 13, the record stamped 11 is passed over and never indexed.
        if (fresh) {
            if (!r.index.empty() && step < r.index.back().step) {
                note(r, note_backwards, "demo: records stamped before the one ahead of them are passed over");
                continue;
            }
            r.index.push_back(DemoMark{at, step, prev});
        } else if (!indexed(r, at)) {
            continue;
        }
        fill(r, out, type, step, at);
        return DemoRead::record;
    }
}

// Bytes per step in a version-5 body: one snapshot per recorded rider.
long v5_stride(const DemoReader& r) { return static_cast<long>(r.riders) * kSnapshotBytes; }

// Builds a synthetic state record from one step's snapshots. Each becomes a 44-byte entry of index
// byte, four step bytes and the snapshot, so callers read both versions the same way.
DemoRead read_next_v5(DemoReader& r, DemoRecord* out) {
    long stride = v5_stride(r);
    if (stride == 0) return DemoRead::end;
    long at = r.pos;
    // The step follows from the offset. With 3 riders the stride is 3 snapshots, and an offset 6
    // snapshots past body_start gives step 2.
    Step step = (at - r.body_start) / stride;
    std::vector<uint8_t> raw(static_cast<size_t>(stride));
    // A place that cannot be reached reads as nothing, which ends playback rather than failing.
    size_t got = move_to(r, at) ? read_bytes(r, raw.data(), raw.size()) : 0;
    size_t n = got / kSnapshotBytes;
    // A short last step keeps its whole snapshots and drops the partial one: 2.5 snapshots give
    // two entries. pos still advances a full stride, so the next read finds the end.
    if (got < raw.size()) {
        if (got > 0) note(r, note_v5_short, "demo: the file ends inside step " + std::to_string(step));
        if (n == 0) return DemoRead::end;
    }
    r.pos = at + stride;
    r.payload.assign(n * kDemoStateBytes, 0);
    // The step is clamped to INT32_MAX so it fits the 4-byte step field of the entry.
    uint32_t s = static_cast<uint32_t>(static_cast<int32_t>(std::min<Step>(step, INT32_MAX)));
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = r.payload.data() + i * kDemoStateBytes;
        // The index byte is the rider's place; at most 160 riders keeps it within a byte.
        p[0] = static_cast<uint8_t>(i);
        for (int k = 0; k < 4; ++k) p[1 + k] = static_cast<uint8_t>(s >> (8 * k));
        std::memcpy(p + 5, raw.data() + i * kSnapshotBytes, kSnapshotBytes);
    }
    fill(r, out, kDemoStates, step, at);
    return DemoRead::record;
}

DemoRead chain_broken(DemoReader& r, long at) {
    r.error = "demo '" + r.name.substr(0, 200) + "': the record chain is broken before byte " + std::to_string(at);
    return DemoRead::error;
}

}  // namespace

bool demo_reader_open(DemoReader& r, Resources& res, const char* name, DemoHeader* out, std::string* error) {
    // Any file already open is closed first and all reader state cleared, so no index or stop mark
    // carries over.
    demo_reader_close(r);
    r.res = &res;
    r.name = name ? name : "";
    DemoHeader h;
    std::string why;
    // An empty or null name is never opened and reports "cannot be opened".
    r.file = r.name.empty() ? nullptr : file_open(res, r.name.c_str(), "rb");
    if (!r.file)
        why = "cannot be opened";
    else if (read_header(r, h, why)) {
        r.version = h.version;
        r.riders = static_cast<int>(h.riders.size());
        // The header was read from byte 0 without seeking, so the stream stands at body_start.
        // furthest starts there too, which makes the first record read a fresh one.
        r.file_at = r.body_start;
        r.pos = r.body_start;
        r.furthest = r.body_start;
        if (out) *out = std::move(h);
        return true;
    }
    if (error) *error = "demo '" + r.name.substr(0, 200) + "': " + why;
    // Closing also clears name and res, which is why the message is built just above.
    demo_reader_close(r);
    return false;
}

void demo_reader_close(DemoReader& r) {
    if (r.file) file_close(r.file);
    // Every field returns to its default, including index, notes and the stop mark.
    r = DemoReader{};
}

DemoRead demo_read_next(DemoReader& r, DemoRecord* out) {
    if (!r.file) return DemoRead::end;
    // Open only admits versions 5 and 6, so anything not 5 here is version 6.
    return r.version == 5 ? read_next_v5(r, out) : read_next_v6(r, out);
}

DemoRead demo_read_prev(DemoReader& r, DemoRecord* out) {
    if (!r.file) return DemoRead::end;
    if (r.version == 5) {
        long stride = v5_stride(r);
        // Before the first full step there is nothing earlier.
        if (stride == 0 || r.pos < r.body_start + stride) return DemoRead::end;
        long at = r.pos - stride;
        r.pos = at;
        // Reads the step before and then stands the reader back at it, so demo_read_next returns
        // the same step again.
        DemoRead got = read_next_v5(r, out);
        r.pos = at;
        return got;
    }
    for (;;) {
        // At the first record's offset the walk back has ended.
        if (r.pos <= r.body_start) return DemoRead::end;
        uint32_t length = r.prev_length;
        // The predecessor starts its own header plus payload before pos. With pos 200 and a
        // 44-byte predecessor, it starts at 147.
        long at = r.pos - static_cast<long>(kDemoRecordHeader + length);
        if (at < r.body_start) return chain_broken(r, r.pos);
        if (!move_to(r, at)) return lost_place(r);
        uint8_t head[kDemoRecordHeader];
        if (read_bytes(r, head, sizeof head) != sizeof head) return lost_place(r);
        // The stored value XOR this record's length is the length of the record before it, which
        // continues the walk.
        uint32_t before = le32(head) ^ length;
        // The first record must have stored its own length unchanged, so the result must be 0. Any
        // later record must point to a plausible length whose own start still lies after the
        // header.
        bool fits = at == r.body_start
                        ? before == 0
                        : before <= kDemoMaxPayload && at - static_cast<long>(kDemoRecordHeader + before) >= r.body_start;
        if (!fits) return chain_broken(r, r.pos);
        // The position moves before the index check, so records that were never handed out are
        // walked past on the way back.
        r.pos = at;
        r.prev_length = before;
        // Only records handed out on the way forward are handed out going back.
        if (!indexed(r, at)) continue;
        // The payload follows the 9 header bytes just read, so no positioning is needed.
        if (read_payload(r, length) != length) return lost_place(r);
        fill(r, out, head[8], static_cast<int32_t>(le32(head + 4)), at);
        return DemoRead::record;
    }
}

long demo_reader_tell(const DemoReader& r) { return r.pos; }

// Version 6 finds its place through the index. Version 5 computes it, since every step has the
// same size.
bool demo_reader_seek_before(DemoReader& r, Step c) {
    if (!r.file) return false;
    if (r.version == 5) {
        // Goes straight to step c with no lead: the step number times the stride, past the header.
        r.pos = r.body_start + static_cast<long>(std::clamp<Step>(c, 0, kMaxSeekStep)) * v5_stride(r);
        return true;
    }
    // Aims kDemoSeekLead steps early, so the bikes have states from before the wanted step to be
    // posed from.
    Step target = c - kDemoSeekLead;
    // Reading on is only needed when every mark so far is at or before the target. Reading resumes
    // from the furthest record with its predecessor's length, and stops at the first record past
    // the target, at the end, or on damage.
    if (r.index.empty() || r.index.back().step <= target) {
        // Read on until a record lies past the target or the records end.
        r.pos = r.furthest;
        r.prev_length = r.furthest_prev;
        DemoRecord rec;
        while (demo_read_next(r, &rec) == DemoRead::record && rec.step <= target) {
        }
    }
    // upper_bound finds the first mark stamped after the target; the mark before it is the last at
    // or before. With steps 10, 20, 20, 30 and target 20, this lands on the second 20.
    auto it = std::upper_bound(r.index.begin(), r.index.end(), target,
                               [](Step t, const DemoMark& m) { return t < m.step; });
    if (it == r.index.begin()) {
        // No mark at or before the target: reading starts again at the first record, which has no
        // predecessor.
        r.pos = r.body_start;
        r.prev_length = 0;
    } else {
        r.pos = std::prev(it)->offset;
        r.prev_length = std::prev(it)->prev_length;
    }
    // The file is only positioned by the next read, so a place that cannot be reached shows up
    // there as an error.
    return true;
}

void demo_record_states(const DemoRecord& rec, int riders, std::vector<DemoStateEntry>& out) {
    // The output is cleared first, so any non-state record yields no entries.
    out.clear();
    if (rec.type != kDemoStates) return;
    // Trailing bytes shorter than one entry are ignored.
    for (size_t i = 0; i + kDemoStateBytes <= rec.size; i += kDemoStateBytes) {
        const uint8_t* p = rec.payload + i;
        // An index that names no rider in the header is dropped, so callers can use e.index
        // directly as a place in the rider list.
        if (p[0] >= riders) continue;
        DemoStateEntry e;
        e.index = p[0];
        e.step = static_cast<int32_t>(le32(p + 1));
        std::memcpy(e.snapshot.bytes, p + 5, kSnapshotBytes);
        out.push_back(e);
    }
}

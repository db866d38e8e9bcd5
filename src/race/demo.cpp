// Recording demos: the header, the record stream with its length chain, the backups
// and the name a recording is given when it stops.
#include "race/demo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "resources/resources.h"

namespace {

// Little-endian whatever the host's byte order, so files read the same on every machine.
void put_le32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Steps go to the file as 32-bit signed values: 2^31 steps is half a year of racing.
uint32_t stored_step(Step step) {
    // The value is clamped to the int32 range, then stored as its two's-complement bits: step -1
    // becomes 0xFFFFFFFF, and 3000000000 becomes 2147483647.
    Step s = std::clamp<Step>(step, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    return static_cast<uint32_t>(static_cast<int32_t>(s));
}

// A header field as one line: a line break (or a zero byte, which the reader refuses)
// becomes a space; in file names "|" would split the line, so it becomes "_".
std::string header_field(const std::string& s, bool file_name, size_t max) {
    // The string is truncated before the replacements, so the field is never longer than max.
    std::string out = s.substr(0, max);
    for (char& c : out) {
        if (c == '\n' || c == '\0') c = ' ';
        if (file_name && c == '|') c = '_';
    }
    return out;
}

// Five file names share a line of at most kDemoMaxLine characters.
constexpr size_t kFileNameMax = 200;
// Five names of 200 characters plus four "|" separators make 1004 characters.
static_assert(5 * kFileNameMax + 4 <= kDemoMaxLine);

std::string header_text(const DemoHeader& h) {
    char first[96];
    std::snprintf(first, sizeof first, "DV%02d %d %lld %d %lld\n", kDemoVersion, static_cast<int>(h.riders.size()),
                  static_cast<long long>(h.duration), h.laps, static_cast<long long>(h.drop_step));
    std::string text = first;
    text += header_field(h.track, false, kDemoMaxLine) + "\n";
    // Each rider takes four lines: the five file names joined by "|", the number (at most 3
    // characters), the name, and a blank line.
    for (const RiderInfo& r : h.riders) {
        text += header_field(r.bike, true, kFileNameMax) + "|" + header_field(r.rider_texture, true, kFileNameMax) +
                "|" + header_field(r.bike_texture, true, kFileNameMax) + "|" +
                header_field(r.wheel_texture, true, kFileNameMax) + "|" +
                header_field(r.head_texture, true, kFileNameMax) + "\n";
        text += header_field(r.number, false, 3) + "\n";
        text += header_field(r.name, false, kDemoMaxLine) + "\n\n";
    }
    return text;
}

void writer_failed(DemoWriter& w) {
    // Once `failed` is set, demo_writer_close reports false. The null file makes every later
    // record write return false at once.
    w.failed = true;
    w.error = "writing the demo '" + w.name.substr(0, 200) + "' failed (is the disk full?); recording stopped";
    file_close(w.file);
    w.file = nullptr;
}

}  // namespace

bool demo_track_name(const std::string& track) {
    if (track.empty() || track.size() > static_cast<size_t>(kDemoMaxLine)) return false;
    // Only a ".." that is a whole folder name climbs out: "mx..park" is a name like any.
    if (!file_name_stays_inside(track.c_str())) return false;
    for (char c : track)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

void demo_rotate_backups(Resources& res, int backups) {
    // With backups 3 the loop renames default01 to default02, then default00 to default01, and
    // finally default becomes default00. With 1 only that last rename happens; with 0 nothing
    // moves. A failed rename, such as of a missing file, is ignored.
    int b = std::clamp(backups, 0, 100);
    char from[64];
    char to[64];
    for (int n = b - 2; n >= 0; --n) {
        std::snprintf(from, sizeof from, "@demos/default%02d.dvdemo", n);
        std::snprintf(to, sizeof to, "@demos/default%02d.dvdemo", n + 1);
        (void)file_rename(res, from, to);
    }
    if (b > 0) (void)file_rename(res, "@demos/default.dvdemo", "@demos/default00.dvdemo");
}

bool demo_writer_open(DemoWriter& w, Resources& res, const char* name, const DemoHeader& header) {
    // An earlier file is closed without a commit, and the reset clears any previous error, rename
    // and length chain.
    if (w.file) file_close(w.file);
    w = DemoWriter{};
    w.name = name ? name : "";
    if (header.riders.size() > static_cast<size_t>(kDemoMaxRiders)) {
        w.error = "a demo holds at most 160 riders";
        return false;
    }
    if (!demo_track_name(header.track)) {
        w.error = "'" + header.track.substr(0, 60) + "' is not a track name";
        return false;
    }
    DvFile* f = file_open(res, w.name.c_str(), "wb");
    if (!f) {
        w.error = "cannot create the demo '" + w.name.substr(0, 200) + "'";
        return false;
    }
    std::string text = header_text(header);
    // The file is stored before writing so that writer_failed can close it.
    w.file = f;
    if (file_write(text.data(), text.size(), f) != text.size() || !file_flush(f)) {
        writer_failed(w);
        return false;
    }
    return true;
}

bool demo_write_record(DemoWriter& w, int type, Step step, const void* payload, size_t n) {
    if (!w.file) return false;
    // A refused record leaves the file open and prev_length unchanged, so the next record's length
    // chain still follows the last one written.
    if (n > kDemoMaxPayload || (n > 0 && !payload) || type < 0 || type > 255) {
        // A reader would refuse it and everything after; the recording goes on without it.
        w.error = "a demo record of " + std::to_string(n) + " bytes was not written";
        return false;
    }
    uint8_t head[kDemoRecordHeader];
    // The length field is this payload's length XORed with the previous record's length: lengths
    // 10 then 12 store 12^10 = 6 for the second record. Each length can therefore only be
    // recovered from the one before it.
    put_le32(head, static_cast<uint32_t>(n) ^ w.prev_length);
    put_le32(head + 4, stored_step(step));
    head[8] = static_cast<uint8_t>(type);
    // Each record is written as a 4-byte length, a 4-byte step and a type byte, then the payload,
    // and flushed at once.
    bool ok = file_write(head, sizeof head, w.file) == sizeof head && (n == 0 || file_write(payload, n, w.file) == n) &&
              file_flush(w.file);
    if (!ok) {
        writer_failed(w);
        return false;
    }
    w.prev_length = static_cast<uint32_t>(n);
    return true;
}

bool demo_write_states(DemoWriter& w, Step step, const DemoStateEntry* entries, size_t n) {
    // The limit is checked by division before any multiplication, so n * kDemoStateBytes cannot
    // pass kDemoMaxPayload.
    if (n > kDemoMaxPayload / kDemoStateBytes) {
        w.error = "too many states for one demo record";
        return false;
    }
    std::vector<uint8_t> payload(n * kDemoStateBytes);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = payload.data() + i * kDemoStateBytes;
        // Each entry is laid out as the index truncated to one byte, the 4-byte step, then the
        // snapshot bytes from offset 5.
        p[0] = static_cast<uint8_t>(entries[i].index);
        put_le32(p + 1, stored_step(entries[i].step));
        std::memcpy(p + 5, entries[i].snapshot.bytes, kSnapshotBytes);
    }
    return demo_write_record(w, kDemoStates, step, payload.data(), payload.size());
}

bool demo_name_recording(DemoWriter& w, const char* name, std::string* message) {
    auto refuse = [&](const char* why) {
        if (message) *message = why;
        return false;
    };
    if (!w.file) return refuse("Not currently recording a demo");
    std::string n = name ? name : "";
    if (n.empty()) return refuse("namedemo: give the demo a name");
    if (n.size() > 200) return refuse("namedemo: the name is too long");
    for (char c : n)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            return refuse("namedemo: a demo name cannot hold '/', '\\' or control characters");
    // Any "..", even inside a name, is refused here, unlike in track names.
    if (n.find("..") != std::string::npos) return refuse("namedemo: a demo name cannot hold \"..\"");
    const std::string ext = ".dvdemo";
    // "lap" becomes "lap.dvdemo", while "lap.dvdemo" is kept as it is.
    if (n.size() < ext.size() || n.compare(n.size() - ext.size(), ext.size(), ext) != 0) n += ext;
    // The name is only recorded here; the file is renamed when the writer closes.
    w.rename_to = n;
    if (message) *message = "The demo will be saved as " + n;
    return true;
}

bool demo_writer_close(DemoWriter& w, Resources& res) {
    bool ok = !w.failed;
    // The file is committed at most once, and the pointer is dropped whether the commit succeeds
    // or not.
    if (w.file && !file_commit(w.file)) ok = false;
    w.file = nullptr;
    if (!w.rename_to.empty()) {
        // The target always lies in @demos/. Clearing rename_to keeps a second close from renaming
        // again.
        if (!file_rename(res, w.name.c_str(), ("@demos/" + w.rename_to).c_str())) ok = false;
        w.rename_to.clear();
    }
    return ok;
}

// Demo files: a race recorded as a text header (the track and the riders) and a stream
// of binary records stamped with their race step: bike states, on-screen messages,
// server commands and terrain edits. The writer appends records as the race runs; the
// reader walks them forwards, backwards along the length chain, and seeks by step.
//
// The file, after the header:
//   4 bytes LE  payload length XOR the previous record's payload length (0 at first)
//   4 bytes LE  race step (signed)
//   1 byte      record type (DemoType)
//   payload
// The XOR chain lets a reader step back: a record at offset o whose predecessor is P
// bytes long has its predecessor at o - (P + 9), and that one's stored value XOR P is
// the length of the record before it.
//
// Contract: plain structs and free functions; nothing here knows of the race step. The
// caller maps record indices to rider slots and feeds the state history. Hostile files
// get a message and a way on: limits on every count and length, and names that could
// reach a path outside the home or data folder are cleared or refused.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/base.h"
#include "physics/physics.h"

struct DvFile;
struct Resources;

enum DemoType : int {
    kDemoStates = 1,   // n x 44 bytes: record index, step (LE), 39-byte snapshot
    kDemoMessage = 2,  // on-screen message text, no terminator
    kDemoCommand = 3,  // server command text ("erode %d")
    // A terrain edit block: a rut stroke packet, first byte 1, and nothing before it.
    // Online the block comes after 4 bytes that the server checks as the race id and
    // the stroke's sender fills as the track identifier: one field, answered on
    // receipt and never recorded, since no later playback has a race to match it to.
    kDemoTerrain = 5,
    // Ours (readers that do not know them pass them over): a recorded rider's gate
    // crossing, record index (1 byte) and position (4 bytes LE), where one with no
    // payload, written first, says the file carries every crossing; a rut stroke a
    // recorded rider dug, record index (1 byte, 0xff none) and the stroke packet; the
    // rider whose surroundings ruts waited for (this machine's player), record index.
    kDemoCrossing = 21,
    kDemoStroke = 22,
    kDemoRutReference = 23,
};

constexpr int kDemoVersion = 6;          // what the writer writes
constexpr int kDemoMaxRiders = 160;      // one per rider slot
constexpr int kDemoMaxLine = 1023;       // header line, without its "\n"
constexpr int kDemoMaxLaps = 1000;
constexpr size_t kDemoMaxPayload = 1u << 20;
constexpr size_t kDemoRecordHeader = 9;
constexpr size_t kDemoStateBytes = 44;   // one entry of a state record
constexpr Step kDemoDefaultDrop = 14 * kStepHz;
// Seeking puts the reader this far before the wanted step, so the bikes have states
// on both sides of it to be posed from.
constexpr Step kDemoSeekLead = kStepHz / 2;

// A recorded rider as the header names it. Absent names are empty.
struct RiderInfo {
    std::string bike;  // catalogue name
    std::string rider_texture;
    std::string bike_texture;
    std::string wheel_texture;
    std::string head_texture;
    std::string number;  // race number text, at most 3 characters
    std::string name;
};

struct DemoHeader {
    int version = kDemoVersion;  // as read; the writer always writes kDemoVersion
    Step duration = 0;           // race length in steps; 0: a lap race
    int laps = 3;                // the race definition's default when the file gives none
    Step drop_step = kDemoDefaultDrop;
    std::string track;
    std::vector<RiderInfo> riders;  // in record-index order
};

// One entry of a state record.
struct DemoStateEntry {
    int index = 0;  // record index: the rider's place in the header
    Step step = 0;
    StateSnapshot snapshot;
};

// A track folder name a demo may name: one line, no control characters, nothing that
// leads out of the data folders (a ".." folder, "\", a leading "/"). Dots inside a name
// ("mx..park") are only dots.
bool demo_track_name(const std::string& track);

// ---- Recording -----------------------------------------------------------------------

struct DemoWriter {
    DvFile* file = nullptr;  // null: not recording
    std::string name;        // as opened
    uint32_t prev_length = 0;
    std::string rename_to;   // "namedemo": the name under "@demos/" the file gets at close
    bool failed = false;     // a write failed; the file was closed with what it held
    std::string error;
};

// Moves the race-demo backups up one: with B = backups clamped to 0..100,
// "@demos/default%02d.dvdemo" n goes to n + 1 for n = B - 2 down to 0, then, when B > 0,
// "@demos/default.dvdemo" to backup 00. Missing files are passed over.
void demo_rotate_backups(Resources& res, int backups);

// Creates the file (an "@" name goes to the home folder) and writes the header. False,
// with the reason in w.error, when the file cannot be made or written, the header has
// more than 160 riders or its track is not a track name. Names are written with line breaks turned to spaces and
// "|" in file names to "_", each cut to fit a header line.
bool demo_writer_open(DemoWriter& w, Resources& res, const char* name, const DemoHeader& header);
// Appends one record and flushes it to the system. After a failed write (a full disk)
// the file is closed holding every record written before, w.failed is set with a
// message, and later calls do nothing. False when not recording or when it failed.
bool demo_write_record(DemoWriter& w, int type, Step step, const void* payload, size_t n);
// One state record of the entries (at most kDemoMaxPayload / 44), stamped `step`.
bool demo_write_states(DemoWriter& w, Step step, const DemoStateEntry* entries, size_t n);
// "namedemo": the recording will be moved to "@demos/" + name (".dvdemo" added unless
// it ends so) when it stops. False with the reason in `message` when nothing is being
// recorded ("Not currently recording a demo") or the name would leave "@demos/" (a
// "/", "\", "..", a control character) or is empty.
bool demo_name_recording(DemoWriter& w, const char* name, std::string* message);
// Closes the recording, then gives it its requested name. False when the last flush
// or the move failed.
bool demo_writer_close(DemoWriter& w, Resources& res);

// ---- Playback ------------------------------------------------------------------------

enum class DemoRead {
    record,  // *out holds the next record
    end,     // no record there (the end of the file, or the first record when going back)
    error,   // reading stops here; DemoReader::error says why
};

struct DemoRecord {
    int type = 0;
    Step step = 0;
    const uint8_t* payload = nullptr;  // valid until the next read
    size_t size = 0;
    long offset = 0;  // where the record starts in the file
};

// A record already read, so seeking back to it needs no walk.
struct DemoMark {
    long offset;
    Step step;
    uint32_t prev_length;  // the payload length of the record before it
};

struct DemoReader {
    DvFile* file = nullptr;
    Resources* res = nullptr;  // to open the file again where it cannot seek (gzip)
    std::string name;
    int version = 0;
    int riders = 0;
    long body_start = 0;  // the header's length
    // Version 6: where the next record starts and the payload length before it.
    long pos = 0;
    uint32_t prev_length = 0;
    long file_at = 0;  // where the stream is
    // Every record handed out, in file order, with steps never going down: records
    // stamped earlier than one before them are skipped (a recorder writes steps in
    // order, so only a damaged or forged file has them), which keeps seeking a binary
    // search and reading always moving on.
    std::vector<DemoMark> index;
    long furthest = 0;  // the end of the records read so far
    uint32_t furthest_prev = 0;
    long stop_offset = -1;  // where reading stopped for good (the end or damage); -1 not yet
    bool stop_is_error = false;
    std::vector<uint8_t> payload;
    std::string error;               // why reading stopped, when it stopped on damage
    std::vector<std::string> notes;  // what was skipped, each kind once
    unsigned noted = 0;
};

// Opens a demo ("@" names through the home and data folders, else a plain path) and
// reads its header. Versions 6 and 5 are taken; version 4 files, whose 26-byte states
// we never adopted, are refused with a message. False, with the reason in `error` and
// the reader closed, for a missing file or any fault in the header: a line without its
// "\n" or longer than 1023 characters, a zero byte, more than 160 riders, no track
// name or one that is a path. Texture names that are not "@" data names and bike names
// with path characters are cleared (the rider keeps the model's own), with a note.
bool demo_reader_open(DemoReader& r, Resources& res, const char* name, DemoHeader* out, std::string* error);
void demo_reader_close(DemoReader& r);

// The next record of types 1, 2, 3 or 5 (others, and state records whose length is not
// a multiple of 44, are passed over with a note). A version-5 file gives one state
// record per step holding every rider's snapshot. A length above kDemoMaxPayload or a
// record cut short stops reading with DemoRead::error; the records before it stay
// readable after seeking back.
DemoRead demo_read_next(DemoReader& r, DemoRecord* out);
// The record before the current place, found along the XOR chain; the reader then
// stands at it (demo_read_next gives it again). DemoRead::end at the first record; a
// chain that points outside the records gives DemoRead::error. Version 6 only.
DemoRead demo_read_prev(DemoReader& r, DemoRecord* out);
// Where the next record starts.
long demo_reader_tell(const DemoReader& r);
// Stands the reader at the last record whose step is at or before c - kDemoSeekLead
// (at the first record when there is none), reading on first when the records read so
// far end before that step. A version-5 file goes to step c. False when the file
// cannot be positioned.
bool demo_reader_seek_before(DemoReader& r, Step c);

// The entries of a state record that name one of the `riders` recorded riders.
void demo_record_states(const DemoRecord& rec, int riders, std::vector<DemoStateEntry>& out);

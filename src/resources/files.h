// Data file access: candidate folders (home first, then the game data), the merged
// sorted file list of loose files and ".saf" archive entries, and streams that hide
// loose files, archive slices, gzip (".gz") and scrambled (".scram") data.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DvFile;  // an open stream
struct Resources;

// One file of the merged list: a loose file in a candidate folder, or an entry of a
// ".saf" archive.
struct FileEntry {
    int path_index;    // into FileLayer::paths: the loose file or the archive
    std::string name;  // relative to its folder, "/"-separated: the sort key
    long long offset;
    long long size;
    int priority;      // folder index for loose files; archives after every folder
};

// The file layer of one Resources (resources.h): the candidate folders, read from the
// environment when the Resources is built, and the merged file list, built on first
// use and forgotten by files_rescan(). Reached through the functions below.
struct FileLayer {
    std::vector<std::string> folders;  // "/"-terminated: the home folder, then the data folder
    bool list_built = false;
    std::vector<std::string> paths;
    std::vector<FileEntry> entries;
    std::vector<const char*> names;  // duplicate-free, null-terminated
};

// Fills the folders from the environment: the home folder "$XDG_DATA_HOME/dravek/"
// (else "$HOME/.local/share/dravek/"), then the data folder ($DV_HOME, else the
// executable's folder or its "data/" when it holds "zzzz.saf", else the installed one).
void file_layer_init(FileLayer& layer);

// Names beginning "@" are searched in the candidate folders, then the file list (any
// letter case, with ".gz" / ".scram" variants); "@" names that are absolute or have ".."
// components never open. Other names are plain paths. A mode beginning "~" ("~w")
// first copies an existing file to the first free "<path>.~N~".
[[nodiscard]] DvFile* file_open(Resources& res, const char* name, const char* mode);
// True when `name`, taken relative to a folder (without the "@"), stays inside it:
// not absolute, no ".." component. Names read from data files pass this first.
[[nodiscard]] bool file_name_stays_inside(const char* name);
// A plain path only (with the same ".gz" / ".scram" variants and "~" backups); an "@"
// name never opens here.
[[nodiscard]] DvFile* file_open_path(const char* path, const char* mode);
void file_close(DvFile* f);

int file_getc(DvFile* f);                             // -1 at end of file
bool file_ungetc(DvFile* f, int c);                   // one character of look-ahead
char* file_gets(char* buf, int n, DvFile* f);         // null at end with nothing read
size_t file_read(void* buf, size_t n, DvFile* f);     // never past the length
int file_scanf(DvFile* f, const char* fmt, ...) __attribute__((format(scanf, 2, 3)));
int file_vscanf(DvFile* f, const char* fmt, va_list args);
int file_read_int(DvFile* f);  // INT32_MIN when there is none
// A decimal integer in file text (leading white space skipped), for readers that work
// on memory. A number outside lo..hi is a bad value, never wrapped or saturated into
// the range. `*end` (when not null) receives the first character after the digits.
enum class TextInt { ok, none, out_of_range };
[[nodiscard]] TextInt text_int(const char* s, long long lo, long long hi, long long* out,
                               const char** end = nullptr);
void file_skip_comments(DvFile* f);                   // as " #%*[^\n]%n", repeatedly

bool file_putc(DvFile* f, int c);
bool file_puts(DvFile* f, const char* s);
size_t file_write(const void* buf, size_t n, DvFile* f);
int file_printf(DvFile* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool file_seek(DvFile* f, long pos);  // loose or archive data only, pos below the length
long file_tell(const DvFile* f);
// Makes written data durable (flush + fsync) before a rename; false on failure.
bool file_sync(DvFile* f);
// Hands buffered writes to the system, for streams written as they go (a demo being
// recorded): a full disk shows here, and a crash of the program loses nothing flushed.
// False on a write error.
bool file_flush(DvFile* f);

// The sorted, duplicate-free name list, null-terminated; valid until files_rescan().
const char* const* file_names(Resources& res);
bool file_entry_description(Resources& res, int index, char* buf, size_t n);  // "name -> open path"
[[nodiscard]] bool file_rename(Resources& res, const char* from, const char* to);  // at-sign names, for writing
bool file_remove(Resources& res, const char* name);                                // at-sign name, home folder
// Writes a whole file under the home folder through "<name>.tmp", fsync and rename,
// so a crash mid-write never leaves a half file in place of the old one.
[[nodiscard]] bool file_write_atomic(Resources& res, const char* name, const void* data, size_t n);
// Streamed atomic replacement, for writers that print as they go (the configuration):
// file_open_atomic writes "<path>.tmp" (mode "w" or "wb", optionally "~"-prefixed for a
// numbered backup of the old file; "@" names go to the home folder). file_commit
// flushes, fsyncs, closes and renames it over the target, returning false (and leaving
// the old file untouched) if any write, the sync or the rename failed; the stream is
// closed either way. file_close without file_commit abandons the new file. On a stream
// from file_open, file_commit flushes, fsyncs and closes it, reporting any failure.
[[nodiscard]] DvFile* file_open_atomic(Resources& res, const char* name, const char* mode);
[[nodiscard]] DvFile* file_open_atomic_path(const char* path, const char* mode);  // a plain path only
[[nodiscard]] bool file_commit(DvFile* f);
// Candidate folder i ("/"-terminated), null past the end.
const char* home_folder(const Resources& res, int i);
bool open_home_folder(const Resources& res);  // xdg-open on the home folder
// Creates the home folder, points the log at its "lastlog.txt" and looks for
// "zzzz.saf" with the stock digest in each candidate folder.
[[nodiscard]] bool find_game_data(const Resources& res);
void adjust_working_set();
void files_rescan(Resources& res);  // forget the file list (rebuilt on the next open)

// The ".scram" transform: bytes XORed with a fixed keystream from the file's (or the
// archive entry's) first byte on, so the same call scrambles and unscrambles. Feed a
// file through one state, block after block, in order.
struct ScramState {
    uint32_t lcg;
};
ScramState scram_start();
void scram_apply(ScramState& state, void* data, size_t n);

// The SHA-1 (40 lower-case hex digits) that the stock "zzzz.saf" must have.
const char* stock_data_digest();

// SHA-1 of a byte string as 40 lower-case hex digits (+ the terminator).
void sha1_hex(const void* data, size_t n, char out[41]);

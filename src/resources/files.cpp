// The file layer: candidate folders, the merged file list with ".saf" archive entries,
// and opening names as plain paths or "@" names searched through both.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "resources/files.h"
#include "resources/files_internal.h"
#include "resources/resources.h"

#ifndef DRAVEK_INSTALL_DATA_DIR
#define DRAVEK_INSTALL_DATA_DIR "/usr/share/dravek/"
#endif

namespace {

constexpr size_t kAtPathMax = 511;       // longest folder + "@" name we open
constexpr size_t kMakeDirsPathMax = 1023;
constexpr size_t kBackupPathMax = 1000;
constexpr int kBackupNumberMax = 9999;
constexpr size_t kArchiveLineMax = 1023;  // directory line bytes, line feed included
constexpr int kWalkDepthMax = 32;
// Far above any real data set; keeps a file of millions of empty entries from eating
// the memory.
constexpr size_t kArchiveEntriesMax = 1 << 20;

// Backslashes become slashes and runs of slashes collapse into one.
std::string normalise_slashes(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    for (char c : in) {
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

std::string folder_path(const std::string& in) {
    std::string out = normalise_slashes(in);
    if (out.empty() || out.back() != '/') out.push_back('/');
    return out;
}

bool is_regular_file(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool path_exists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

std::string home_base() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.local/share";
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0])
        return std::string(pw->pw_dir) + "/.local/share";
    return {};
}

std::string executable_folder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    return exe.substr(0, slash + 1);
}

std::string data_folder() {
    const char* dv_home = std::getenv("DV_HOME");
    if (dv_home && dv_home[0]) return dv_home;
    std::string exe = executable_folder();
    if (!exe.empty()) {
        if (is_regular_file(exe + "zzzz.saf")) return exe;
        if (is_regular_file(exe + "data/zzzz.saf")) return exe + "data/";
        // Installed: the executable in <prefix>/bin, the data in <prefix>/share/dravek.
        if (is_regular_file(exe + "../share/dravek/zzzz.saf")) return exe + "../share/dravek/";
    }
    return DRAVEK_INSTALL_DATA_DIR;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int compare_names(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(ascii_lower(a[i]));
        unsigned char y = static_cast<unsigned char>(ascii_lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool ends_with_ci(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (ascii_lower(s[s.size() - n + i]) != ascii_lower(suffix[i])) return false;
    return true;
}

// A name relative to a candidate folder, as "@" names and archive entries give them,
// with "." components dropped. Absolute names and ".." components could reach outside
// the folders: refused.
bool clean_relative_name(const std::string& raw, std::string& out) {
    if (raw.find('\0') != std::string::npos) return false;
    std::string name = normalise_slashes(raw);
    if (name.empty() || name[0] == '/') return false;
    out.clear();
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return false;
        if (!out.empty()) out.push_back('/');
        out += part;
    }
    return !out.empty();
}

void walk_folder(FileLayer& s, const std::string& root, const std::string& rel, int priority, int depth) {
    if (depth > kWalkDepthMax) return;
    DIR* dir = opendir((root + rel).c_str());
    if (!dir) return;
    while (dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        std::string name = rel + d->d_name;
        std::string full = root + name;
        struct stat st{};
        if (lstat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            walk_folder(s, root, name + "/", priority, depth + 1);
            continue;
        }
        // A symbolic link counts as the file it points at; linked folders are not
        // followed, so a link loop cannot trap the walk.
        if (S_ISLNK(st.st_mode) && stat(full.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        s.paths.push_back(full);
        s.entries.push_back({static_cast<int>(s.paths.size() - 1), name, 0, static_cast<long long>(st.st_size),
                             priority});
    }
    closedir(dir);
}

// Reads one directory line into `line` (without its line feed). False when the line
// has no line feed within kArchiveLineMax bytes or the file ends first.
bool read_archive_line(FILE* fp, std::string& line, long long& consumed) {
    line.clear();
    for (size_t i = 0; i < kArchiveLineMax; ++i) {
        int c = std::fgetc(fp);
        if (c == EOF) return false;
        if (c == '\n') {
            consumed += static_cast<long long>(i) + 1;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    return false;
}

// Adds the entries of one ".saf" archive. A directory that is malformed anywhere, or
// whose sizes add up past the end of the archive, contributes nothing: such a
// directory cannot be trusted for any of its offsets.
void read_archive(FileLayer& s, int path_index, int priority) {
    const std::string& path = s.paths[static_cast<size_t>(path_index)];
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) {
        plat_log("Archive '%.900s' ignored: can't open it\n", path.c_str());
        return;
    }
    struct stat st{};
    long long file_size = fstat(fileno(fp), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    struct Pending {
        std::string name;
        long long size;
    };
    std::vector<Pending> pending;
    long long dir_len = 0;
    long long total = 0;
    std::string line;
    const char* problem = nullptr;
    for (;;) {
        if (!read_archive_line(fp, line, dir_len)) {
            problem = "directory line without a line feed";
            break;
        }
        if (line == "-") break;
        size_t i = 0;
        long long size = 0;
        for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
            if (size <= file_size) size = size * 10 + (line[i] - '0');  // stops growing once too big
        if (i == 0) {
            problem = "directory line without a size";
            break;
        }
        if (pending.size() >= kArchiveEntriesMax) {
            problem = "too many entries";
            break;
        }
        if (size > file_size || total + size > file_size) {
            problem = "entry sizes run past the end";
            break;
        }
        if (i == line.size()) {
            problem = "directory line without a name";
            break;
        }
        total += size;
        pending.push_back({line.substr(i + 1), size});
    }
    std::fclose(fp);
    if (!problem && dir_len + total > file_size) problem = "entry sizes run past the end";
    if (problem) {
        plat_log("Archive '%.900s' ignored: %s\n", path.c_str(), problem);
        return;
    }
    long long offset = dir_len;
    for (const Pending& p : pending) {
        std::string name;
        if (clean_relative_name(p.name, name))
            s.entries.push_back({path_index, name, offset, p.size, priority});
        else
            plat_log("Archive '%.900s': entry '%.200s' skipped\n", path.c_str(), p.name.c_str());
        offset += p.size;
    }
}

void sort_entries(FileLayer& s) {
    std::stable_sort(s.entries.begin(), s.entries.end(), [](const FileEntry& a, const FileEntry& b) {
        int c = compare_names(a.name, b.name);
        return c != 0 ? c < 0 : a.priority < b.priority;
    });
}

void build_list(FileLayer& s) {
    if (s.list_built) return;
    s.paths.clear();
    s.entries.clear();
    s.names.clear();
    for (size_t i = 0; i < s.folders.size(); ++i) walk_folder(s, s.folders[i], "", static_cast<int>(i), 0);
    sort_entries(s);
    size_t loose = s.entries.size();
    int archives = 0;
    for (size_t i = 0; i < loose; ++i) {
        if (s.entries[i].name.size() < 5 || !ends_with_ci(s.entries[i].name, ".saf")) continue;
        read_archive(s, s.entries[i].path_index, static_cast<int>(s.folders.size()) + archives);
        ++archives;
    }
    sort_entries(s);
    for (size_t i = 0; i < s.entries.size(); ++i)
        if (i == 0 || compare_names(s.entries[i - 1].name, s.entries[i].name) != 0)
            s.names.push_back(s.entries[i].name.c_str());
    s.names.push_back(nullptr);
    s.list_built = true;
}

// Index of the first entry named `name` (case-insensitively), or -1.
long find_entry(const FileLayer& s, const std::string& name) {
    auto it = std::lower_bound(s.entries.begin(), s.entries.end(), name, [](const FileEntry& e, const std::string& n) {
        return compare_names(e.name, n) < 0;
    });
    if (it == s.entries.end() || compare_names(it->name, name) != 0) return -1;
    return static_cast<long>(it - s.entries.begin());
}

bool mode_read_only(const char* mode) { return std::strchr(mode, 'r') && !std::strchr(mode, '+'); }

void make_parent_folders(const std::string& path) {
    if (path.size() > kMakeDirsPathMax) return;
    for (size_t i = 1; i < path.size(); ++i)
        if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
}

bool is_folder(FILE* fp) {
    struct stat st{};
    return fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode);
}

FILE* open_file(const std::string& path, const char* mode, bool read_only) {
    FILE* fp = std::fopen(path.c_str(), mode);
    // Reading a folder "succeeds" on Linux; it is never the file that was asked for.
    if (fp && read_only && is_folder(fp)) {
        std::fclose(fp);
        fp = nullptr;
    }
    return fp;
}

// Copies `path` to the first free "<path>.~N~". The copy goes to a fresh file (never
// over an existing backup); a failed copy is removed and fails the open.
bool make_backup(const std::string& path) {
    std::string backup;
    int i = 1;
    for (; i <= kBackupNumberMax; ++i) {
        backup = path + ".~" + std::to_string(i) + "~";
        if (!path_exists(backup)) break;
    }
    if (i > kBackupNumberMax) return false;
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = open(backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) {
        close(in);
        return false;
    }
    std::vector<char> block(65536);
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, block.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    close(in);
    if (close(out) != 0) ok = false;
    if (!ok) unlink(backup.c_str());
    return ok;
}

DvFile* new_stream(FILE* fp, const std::string& path, bool read_only) {
    DvFile* f = new DvFile;
    f->fp = fp;
    f->path = path;
    f->read_only = read_only;
    return f;
}

// The first member's header is read straight from the source, before the inflater
// has any input of its own.
bool read_gzip_header(DvFile* f) {
    return gzip_skip_header([](void* user) -> int {
        unsigned char c;
        return stream_source_read(static_cast<DvFile*>(user), &c, 1) == 1 ? c : -1;
    }, f);
}

// Compressed and scrambled streams decode through a buffer; plain ones read the file.
bool setup_stream(DvFile* f) {
    if (!f->compressed && !f->scrambled) return true;
    f->dec = new StreamDecoder;
    f->scram_state = kScramSeed;
    if (!f->compressed) return true;
    if (!read_gzip_header(f)) return false;
    if (inflateInit2(&f->dec->z, -15) != Z_OK) return false;
    f->dec->z_live = true;
    return true;
}

DvFile* open_decoded(FILE* fp, const std::string& path, long long base, long long length, bool compressed,
                     bool scrambled) {
    DvFile* f = new_stream(fp, path, true);
    f->base = base;
    f->length = length;
    f->compressed = compressed;
    f->scrambled = scrambled;
    if (!setup_stream(f)) {
        file_close(f);
        return nullptr;
    }
    return f;
}

DvFile* open_plain(const std::string& path, const char* mode) {
    bool read_only = mode_read_only(mode);
    if (!read_only) make_parent_folders(path);
    if (mode[0] == '~') {
        if (path.size() > kBackupPathMax) return nullptr;
        ++mode;
        if (!read_only && path_exists(path) && !make_backup(path)) return nullptr;
    }
    if (FILE* fp = open_file(path, mode, read_only)) return new_stream(fp, path, read_only);
    if (!read_only) return nullptr;
    static const struct {
        const char* suffix;
        bool compressed;
        bool scrambled;
    } variants[] = {{".gz", true, false}, {".scram", false, true}, {".gz.scram", true, true}};
    for (const auto& v : variants) {
        std::string p = path + v.suffix;
        if (FILE* fp = open_file(p, mode, true)) return open_decoded(fp, p, 0, -1, v.compressed, v.scrambled);
    }
    return nullptr;
}

DvFile* open_listed(const FileLayer& s, const std::string& name) {
    static const char* const suffixes[] = {"", ".gz", ".scram", ".gz.scram"};
    long best = -1;
    int best_variant = 0;
    for (int v = 0; v < 4; ++v) {
        long i = find_entry(s, name + suffixes[v]);
        if (i < 0) continue;
        if (best < 0 || s.entries[static_cast<size_t>(i)].priority < s.entries[static_cast<size_t>(best)].priority) {
            best = i;
            best_variant = v;
        }
    }
    if (best < 0) return nullptr;
    const FileEntry& e = s.entries[static_cast<size_t>(best)];
    const std::string& path = s.paths[static_cast<size_t>(e.path_index)];
    FILE* fp = open_file(path, "rb", true);
    if (!fp) return nullptr;
    bool in_archive = e.priority >= static_cast<int>(s.folders.size());
    if (in_archive && std::fseek(fp, static_cast<long>(e.offset), SEEK_SET) != 0) {
        std::fclose(fp);
        return nullptr;
    }
    // A loose file found through the list, like an archive entry, is read to its listed
    // size: what was appended since the list was built is not part of it.
    return open_decoded(fp, path, in_archive ? e.offset : 0, e.size, best_variant & 1, best_variant >= 2);
}

// The path an "@" name means for writing (the home folder), or a plain path as given.
bool write_path(const FileLayer& s, const char* name, std::string& out) {
    if (!name || !name[0]) return false;
    if (name[0] != '@') {
        out = name;
        return true;
    }
    std::string rel;
    if (s.folders.empty() || !clean_relative_name(name + 1, rel)) return false;
    out = s.folders[0] + rel;
    return out.size() <= kAtPathMax;
}

void sync_folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

bool file_name_stays_inside(const char* name) {
    std::string clean;
    return name && clean_relative_name(name, clean);
}

// ---- Stream source ---------------------------------------------------------------

// The "scram" scheme: every byte is XORed with the top byte of a 32-bit linear
// congruential generator (state = state * 1664525 + 1013904223, seeded with
// 0x44726176) stepped once per byte. Scrambling and unscrambling are the same
// operation, run from the first byte of the file (of the entry, inside an archive);
// there is no header. It keeps casual
// eyes off a file, nothing more.
uint8_t scram_next_key(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<uint8_t>(state >> 24);
}

ScramState scram_start() { return ScramState{kScramSeed}; }

void scram_apply(ScramState& state, void* data, size_t n) {
    auto* p = static_cast<unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) p[i] ^= scram_next_key(state.lcg);
}

size_t stream_source_read(DvFile* f, void* buf, size_t n) {
    if (f->length >= 0) {
        long long remain = f->length - f->raw_pos;
        if (remain <= 0) return 0;
        if (static_cast<long long>(n) > remain) n = static_cast<size_t>(remain);
    }
    size_t got = std::fread(buf, 1, n, f->fp);
    f->raw_pos += static_cast<long long>(got);
    if (f->scrambled) {
        auto* p = static_cast<unsigned char*>(buf);
        for (size_t i = 0; i < got; ++i) p[i] ^= scram_next_key(f->scram_state);
    }
    return got;
}

// ---- Opening -----------------------------------------------------------------------

DvFile* file_open(Resources& res, const char* name, const char* mode) {
    if (!name || !mode || !name[0]) return nullptr;
    FileLayer& s = res.files;
    build_list(s);
    if (name[0] != '@') return open_plain(name, mode);
    std::string rel;
    if (!clean_relative_name(name + 1, rel)) return nullptr;
    for (const std::string& folder : s.folders) {
        std::string path = folder + rel;
        // Too long to open as asked: cutting it could name some other file.
        if (path.size() > kAtPathMax) continue;
        if (DvFile* f = open_plain(path, mode)) return f;
    }
    if (!mode_read_only(mode)) return nullptr;
    return open_listed(s, rel);
}

DvFile* file_open_path(const char* path, const char* mode) {
    if (!path || !mode || !path[0] || path[0] == '@') return nullptr;
    return open_plain(path, mode);
}

DvFile* file_open_atomic_path(const char* path, const char* mode) {
    if (!path || !mode || !path[0] || path[0] == '@') return nullptr;
    bool backup = mode[0] == '~';
    if (backup) ++mode;
    if (mode[0] != 'w' || std::strchr(mode, '+')) return nullptr;
    std::string target = path;
    make_parent_folders(target);
    if (backup && (target.size() > kBackupPathMax || (path_exists(target) && !make_backup(target)))) return nullptr;
    std::string temp = target + ".tmp";
    FILE* fp = std::fopen(temp.c_str(), mode);
    if (!fp) return nullptr;
    DvFile* f = new_stream(fp, temp, false);
    f->atomic = true;
    f->temp_path = temp;
    f->final_path = target;
    return f;
}

DvFile* file_open_atomic(Resources& res, const char* name, const char* mode) {
    std::string path;
    if (!mode || !write_path(res.files, name, path)) return nullptr;
    return file_open_atomic_path(path.c_str(), mode);
}

bool file_commit(DvFile* f) {
    if (!f) return false;
    bool ok = !f->read_only && std::ferror(f->fp) == 0 && file_sync(f);
    if (std::fclose(f->fp) != 0) ok = false;
    f->fp = nullptr;
    if (f->atomic) {
        if (ok && std::rename(f->temp_path.c_str(), f->final_path.c_str()) != 0) ok = false;
        if (ok)
            sync_folder_of(f->final_path);
        else
            unlink(f->temp_path.c_str());
        f->atomic = false;
    }
    file_close(f);
    return ok;
}

void file_close(DvFile* f) {
    if (!f) return;
    if (f->dec) {
        if (f->dec->z_live) inflateEnd(&f->dec->z);
        delete f->dec;
    }
    if (f->fp) std::fclose(f->fp);
    // Never committed: the old file stays as it was.
    if (f->atomic) unlink(f->temp_path.c_str());
    delete f;
}

bool file_write_atomic(Resources& res, const char* name, const void* data, size_t n) {
    DvFile* f = file_open_atomic(res, name, "wb");
    if (!f) return false;
    if (file_write(data, n, f) != n) {
        file_close(f);
        return false;
    }
    return file_commit(f);
}

// ---- Names and folders -------------------------------------------------------------

void file_layer_init(FileLayer& s) {
    s = FileLayer{};
    std::string home = home_base();
    if (!home.empty()) s.folders.push_back(folder_path(home + "/dravek/"));
    s.folders.push_back(folder_path(data_folder()));
}

const char* const* file_names(Resources& res) {
    FileLayer& s = res.files;
    build_list(s);
    return s.names.data();
}

bool file_entry_description(Resources& res, int index, char* buf, size_t n) {
    FileLayer& s = res.files;
    build_list(s);
    if (index < 0 || static_cast<size_t>(index) >= s.entries.size() || !buf || n == 0) return false;
    const FileEntry& e = s.entries[static_cast<size_t>(index)];
    std::snprintf(buf, n, "%s -> %s", e.name.c_str(), s.paths[static_cast<size_t>(e.path_index)].c_str());
    return true;
}

bool file_rename(Resources& res, const char* from, const char* to) {
    std::string a, b;
    if (!write_path(res.files, from, a) || !write_path(res.files, to, b)) return false;
    make_parent_folders(b);
    // rename() replaces the target in one step, so there is never a moment with
    // neither file in place.
    return std::rename(a.c_str(), b.c_str()) == 0;
}

bool file_remove(Resources& res, const char* name) {
    std::string path;
    if (!write_path(res.files, name, path)) return false;
    return unlink(path.c_str()) == 0;
}

const char* home_folder(const Resources& res, int i) {
    const FileLayer& s = res.files;
    if (i < 0 || static_cast<size_t>(i) >= s.folders.size()) return nullptr;
    return s.folders[static_cast<size_t>(i)].c_str();
}

void files_rescan(Resources& res) {
    FileLayer& s = res.files;
    s.list_built = false;
    s.paths.clear();
    s.entries.clear();
    s.names.clear();
}

void files_make_folders(const char* path) {
    std::string p = path;
    if (!p.empty() && p.back() != '/') p.push_back('/');
    make_parent_folders(p);
}

// 1f 8b, method 8, flags below 32, six bytes, then the optional extra field (4), name
// (8), comment (16) and header check (2).
bool gzip_skip_header(int (*next)(void*), void* user) {
    auto byte = [&]() { return next(user); };
    if (byte() != 0x1f || byte() != 0x8b || byte() != 8) return false;
    int flags = byte();
    if (flags < 0 || flags >= 32) return false;
    for (int i = 0; i < 6; ++i)
        if (byte() < 0) return false;
    if (flags & 4) {
        int lo = byte();
        int hi = byte();
        if (lo < 0 || hi < 0) return false;
        for (int n = lo | (hi << 8); n > 0; --n)
            if (byte() < 0) return false;
    }
    for (int flag : {8, 16}) {
        if (!(flags & flag)) continue;
        for (;;) {
            int c = byte();
            if (c < 0) return false;
            if (c == 0) break;
        }
    }
    if (flags & 2)
        for (int i = 0; i < 2; ++i)
            if (byte() < 0) return false;
    return true;
}

// For fuzz targets that go through the file layer: a private home and data folder in
// a fresh temporary folder, removed when the process exits.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "resources/resources.h"

namespace fuzz_folder {

inline std::string& root() {
    static std::string path;
    return path;
}

inline void remove_root() {
    std::error_code ec;
    std::filesystem::remove_all(root(), ec);
}

}  // namespace fuzz_folder

// Points the file layer at the new folders and returns the data folder, "/"-terminated.
// `tag` names the temporary folder after the target.
inline std::string fuzz_data_folder(const char* tag) {
    std::string pattern = std::string("/tmp/dravek-fuzz-") + tag + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    fuzz_folder::root() = pattern;
    std::atexit(fuzz_folder::remove_root);
    setenv("XDG_DATA_HOME", (pattern + "/home").c_str(), 1);
    setenv("DV_HOME", (pattern + "/data").c_str(), 1);
    unsetenv("KIVO_LOGFILE");
    std::string data = pattern + "/data/";
    mkdir(data.c_str(), 0777);
    return data;
}

// A target's folders and the Resources built from them: one per process, made on the
// first input (`static FuzzFolder folder("tag");`).
struct FuzzFolder {
    explicit FuzzFolder(const char* tag) : data(fuzz_data_folder(tag)) {}
    std::string data;  // the data folder, "/"-terminated
    Resources res;     // built after `data`, so from the new folders
};

// Puts the fuzz input in place as a data file and makes the file layer list it again.
inline bool fuzz_put_file(FuzzFolder& folder, const std::string& name, const uint8_t* bytes, size_t size) {
    FILE* fp = std::fopen((folder.data + name).c_str(), "wb");
    if (!fp) return false;
    std::fwrite(bytes, 1, size, fp);
    std::fclose(fp);
    files_rescan(folder.res);
    return true;
}

// ".." as a whole folder name: dots inside a name ("john..smith.png") are a name.
inline bool fuzz_climbs_out(const std::string& name) {
    size_t from = 0;
    while (from <= name.size()) {
        const size_t end = name.find_first_of("/\\", from);
        const size_t stop = end == std::string::npos ? name.size() : end;
        if (name.compare(from, stop - from, "..") == 0) return true;
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return false;
}

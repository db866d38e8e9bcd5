// Fuzzes archive directories: the input becomes a ".saf" in an otherwise empty data
// folder; every listed name is opened and read through every reading call.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "resources/resources.h"

namespace {

std::string g_root;

void remove_root() {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
}

std::string setup_folders() {
    char pattern[] = "/tmp/dravek-fuzz-archive-XXXXXX";
    char* root = mkdtemp(pattern);
    if (!root) std::abort();
    std::string r = root;
    g_root = r;
    std::atexit(remove_root);
    setenv("XDG_DATA_HOME", (r + "/home").c_str(), 1);
    setenv("DV_HOME", (r + "/data").c_str(), 1);
    unsetenv("KIVO_LOGFILE");
    std::string data = r + "/data/";
    mkdir(data.c_str(), 0777);
    return data;
}

void read_everything(const char* name) {
    DvFile* f = file_open(name, "rb");
    if (!f) return;
    char line[64];
    file_gets(line, sizeof line, f);
    int a = 0;
    double d = 0;
    char word[16];
    file_scanf(f, " %d %lf %15s %15[^\n]", &a, &d, word, word);
    file_skip_comments(f);
    file_seek(f, 1);
    char block[4096];
    while (file_read(block, sizeof block, f) > 0) {
    }
    file_close(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const std::string data = setup_folders();
    std::string path = data + "fuzz.saf";
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) return 0;
    std::fwrite(bytes, 1, size, fp);
    std::fclose(fp);
    files_rescan();
    for (const char* const* n = file_names(); *n; ++n) read_everything((std::string("@") + *n).c_str());
    char desc[256];
    for (int i = 0; file_entry_description(i, desc, sizeof desc); ++i) {
    }
    return 0;
}

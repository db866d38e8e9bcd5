// Fuzzes compressed streams: the input is a ".gz" file (header and deflate data),
// opened by its plain name and read line by line, then scanned.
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

std::string setup_folder() {
    char pattern[] = "/tmp/dravek-fuzz-gzip-XXXXXX";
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const std::string data = setup_folder();
    std::string path = data + "fuzz.txt.gz";
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) return 0;
    std::fwrite(bytes, 1, size, fp);
    std::fclose(fp);
    files_rescan();
    DvFile* f = file_open("@fuzz.txt", "rb");
    if (!f) return 0;
    char line[100];
    for (int i = 0; i < 4 && file_gets(line, sizeof line, f); ++i) {
    }
    int n = 0;
    char word[32];
    while (file_scanf(f, "%d %31s", &n, word) > 0) {
    }
    while (file_getc(f) >= 0) {
    }
    file_close(f);
    return 0;
}

// The file layer's dealings with the system: recognising the stock data, the working
// set, showing the home folder, and the digest helper.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <nettle/sha1.h>

#include "platform/platform.h"
#include "resources/files.h"
#include "resources/files_internal.h"
#include "resources/resources.h"

namespace {

// SHA-1 of the first mebibyte of the stock "zzzz.saf" (tools/datagen/base.cpp writes
// it). Changing that archive means updating this digest.
constexpr const char* kStockDigest = "51ca4c19b2ccbc0c226cd85ebf7133f8e6f96dfd";
constexpr size_t kDigestBytes = 1048576;

void hex_digest(const uint8_t digest[SHA1_DIGEST_SIZE], char out[41]) {
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < SHA1_DIGEST_SIZE; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    out[40] = '\0';
}

bool file_digest(const std::string& path, char out[41]) {
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    sha1_ctx ctx;
    sha1_init(&ctx);
    unsigned char block[256];
    size_t total = 0;
    while (total < kDigestBytes) {
        size_t n = std::fread(block, 1, sizeof block, fp);
        if (n == 0) break;
        sha1_update(&ctx, n, block);
        total += n;
    }
    std::fclose(fp);
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
    hex_digest(digest, out);
    return true;
}

}  // namespace

void sha1_hex(const void* data, size_t n, char out[41]) {
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, n, static_cast<const uint8_t*>(data));
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_digest(&ctx, SHA1_DIGEST_SIZE, digest);
    hex_digest(digest, out);
}

const char* stock_data_digest() { return kStockDigest; }

bool find_game_data(const Resources& res) {
    const char* home = home_folder(res, 0);
    if (home) {
        files_make_folders(home);
        plat_log("KIVO_LOGFILE=%slastlog.txt", home);
    }
    for (int i = 0; const char* folder = home_folder(res, i); ++i) {
        char digest[41];
        std::string path = std::string(folder) + "zzzz.saf";
        if (!file_digest(path, digest)) continue;
        if (std::strcmp(digest, kStockDigest) == 0) return true;
        plat_log("'%.900s' is not the stock data (digest %s)\n", path.c_str(), digest);
    }
    return false;
}

// Linux has no working-set range; the resident-set limit is the nearest thing the
// system offers, and the kernel only records it. The figures are logged all the same,
// so a log from this machine reads like one from any other.
void adjust_working_set() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    unsigned long long total = pages > 0 && page_size > 0
                                   ? static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(page_size)
                                   : 0;
    constexpr unsigned long long MiB = 1024ull * 1024ull;
    if (total < 64 * MiB) {
        plat_log("Working set left alone - less than 64 MB physical memory\n");
        return;
    }
    unsigned long long upper = std::min(total, 2048 * MiB) - 32 * MiB;
    unsigned long long lower = std::min(1024 * MiB, upper);
    plat_log("Setting working set range to %u - %u\n", static_cast<unsigned>(lower), static_cast<unsigned>(upper));
    rlimit limit{};
    bool ok = getrlimit(RLIMIT_RSS, &limit) == 0;
    if (ok) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? upper : std::min<rlim_t>(upper, limit.rlim_max);
        ok = setrlimit(RLIMIT_RSS, &limit) == 0;
    }
    plat_log(ok ? "Working set successfully updated\n" : "Working set update failed\n");
}

// Shows the home folder in the desktop's file manager. xdg-open gets the path as its
// own argument (no shell), from a grandchild so no zombie is left behind.
bool open_home_folder(const Resources& res) {
    const char* home = home_folder(res, 0);
    if (!home) return false;
    files_make_folders(home);
    std::string path = home;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    char prog[] = "xdg-open";
    char* argv[] = {prog, path.data(), nullptr};
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        pid_t grandchild = fork();
        if (grandchild == 0) {
            execvp(prog, argv);
            _exit(127);
        }
        _exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

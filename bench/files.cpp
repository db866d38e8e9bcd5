// The file layer's costs: building the list over a large archive, opening names from
// it, and reading through the inflater and the character reader.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "resources/resources.h"
// The file layer tests' fixture builders: the same archive and gzip bytes.
#include "../tests/resources/files_helpers.h"

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Opens `name`, lets `read` consume the stream and count what it got, and gives that
// count per second over the whole pass, open and close included.
template <class Read>
double rate(Resources& res, const char* name, Read read) {
    double t0 = now();
    DvFile* f = file_open(res, name, "rb");
    double count = read(f);
    file_close(f);
    return count / (now() - t0);
}

}  // namespace

int main() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
    // rather than a string literal; a null return means no folder was made, and the program exits
    // with 1.
    char pattern[] = "/tmp/dravek-bench-files-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    std::string root = pattern;
    std::filesystem::create_directories(root + "/data");
    // Both variables are set before the Resources object below is built, so the file layer looks
    // under the temporary tree, where the archive and text files are written into root/data.
    setenv("XDG_DATA_HOME", (root + "/home").c_str(), 1);
    setenv("DV_HOME", (root + "/data").c_str(), 1);
    Resources res;

    constexpr int kEntries = 20000;
    std::vector<std::pair<std::string, std::string>> entries;
    // Entry i goes into one of 100 folders by i % 100: i = 1234 becomes "tracks/t34/file1234"
    // holding "entry 1234\n".
    for (int i = 0; i < kEntries; ++i)
        entries.emplace_back("tracks/t" + std::to_string(i % 100) + "/file" + std::to_string(i),
                             "entry " + std::to_string(i) + "\n");
    write_bytes(root + "/data/big.saf", make_archive(entries));

    // The archive is already on disk, so this first call of file_names pays for building the list
    // over all 20000 entries.
    double t0 = now();
    file_names(res);
    double t1 = now();
    std::printf("list_build_20000_entries: %.2f ms\n", (t1 - t0) * 1000.0);

    constexpr int kOpens = 20000;
    double t2 = now();
    int opened = 0;
    for (int i = 0; i < kOpens; ++i) {
        // Since 7 and 20000 share no factor, i * 7 % kEntries visits every entry once in a
        // scattered order: i = 3000 gives 21000 % 20000 = 1000, so "@TRACKS/t0/file1000".
        std::string name = "@TRACKS/t" + std::to_string(i * 7 % kEntries % 100) + "/file" + std::to_string(i * 7 % kEntries);
        if (DvFile* f = file_open(res, name.c_str(), "rb")) {
            ++opened;
            file_close(f);
        }
    }
    double t3 = now();
    // Total seconds times 1e6 over 20000 opens gives microseconds per open and close.
    std::printf("archive_open_close: %.2f us\n", (t3 - t2) * 1e6 / kOpens);
    if (opened != kOpens) std::printf("archive_open_failures: %d count\n", kOpens - opened);

    std::string text;
    // 16u << 20 is 16 MiB, so lines are appended until the text reaches at least that size.
    for (int i = 0; text.size() < (16u << 20); ++i) text += "0.125 " + std::to_string(i) + " some words of a text data file\n";
    write_bytes(root + "/data/text.txt.gz", make_gzip(text));
    write_bytes(root + "/data/plain.txt", text);
    // The list was built before these two files existed; the rescan comes before the opens below
    // so they can find the new names.
    files_rescan(res);

    std::vector<char> block(65536);
    // The name is asked for without ".gz" while the file on disk has it, so the count is of
    // inflated bytes per second.
    double inflated = rate(res, "@text.txt", [&](DvFile* f) {
        size_t total = 0;
        while (size_t n = file_read(block.data(), block.size(), f)) total += n;
        return static_cast<double>(total);
    });
    std::printf("inflate_read: %.1f MB/s\n", inflated / 1e6);

    double chars = rate(res, "@plain.txt", [](DvFile* f) {
        size_t count = 0;
        while (file_getc(f) >= 0) ++count;
        return static_cast<double>(count);
    });
    std::printf("getc_plain: %.1f MB/s\n", chars / 1e6);

    double lines = rate(res, "@plain.txt", [](DvFile* f) {
        double x = 0;
        int n = 0;
        char word[64];
        long items = 0;
        while (file_scanf(f, "%lf %d %63[^\n]", &x, &n, word) == 3) ++items;
        return static_cast<double>(items);
    });
    std::printf("scanf_lines: %.2f Mlines/s\n", lines / 1e6);

    std::filesystem::remove_all(root);
    return 0;
}

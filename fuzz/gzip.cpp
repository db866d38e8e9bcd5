// Fuzzes compressed streams: the input is a ".gz" file (header and deflate data),
// opened by its plain name and read line by line, then scanned.
#include <cstdint>
#include <string>

#include "data_folder.h"
#include "resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static FuzzFolder folder("gzip");
    if (!fuzz_put_file(folder, "fuzz.txt.gz", bytes, size)) return 0;
    DvFile* f = file_open(folder.res, "@fuzz.txt", "rb");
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

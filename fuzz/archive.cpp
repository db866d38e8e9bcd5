// Fuzzes archive directories: the input becomes a ".saf" in an otherwise empty data
// folder; every listed name is opened and read through every reading call.
#include <cstdint>
#include <string>

#include "data_folder.h"
#include "resources/resources.h"

namespace {

void read_everything(Resources& res, const char* name) {
    DvFile* f = file_open(res, name, "rb");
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
    static FuzzFolder folder("archive");
    if (!fuzz_put_file(folder, "fuzz.saf", bytes, size)) return 0;
    for (const char* const* n = file_names(folder.res); *n; ++n)
        read_everything(folder.res, (std::string("@") + *n).c_str());
    char desc[256];
    for (int i = 0; file_entry_description(folder.res, i, desc, sizeof desc); ++i) {
    }
    return 0;
}

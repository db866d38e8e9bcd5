// dravek_scram <in> <out>: scrambles a data file into its ".scram" form, or back (the
// transform is its own inverse). The output is written through a temporary file, so
// a failed run never leaves half a file behind.
#include <cstdio>

#include "resources/resources.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dravek_scram <in> <out>\n");
        return 2;
    }
    FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "dravek_scram: can't open '%s'\n", argv[1]);
        return 1;
    }
    DvFile* out = file_open_atomic_path(argv[2], "wb");
    if (!out) {
        std::fclose(in);
        std::fprintf(stderr, "dravek_scram: can't write '%s'\n", argv[2]);
        return 1;
    }
    ScramState state = scram_start();
    unsigned char block[65536];
    bool ok = true;
    for (;;) {
        size_t n = std::fread(block, 1, sizeof block, in);
        if (n == 0) break;
        scram_apply(state, block, n);
        if (file_write(block, n, out) != n) {
            ok = false;
            break;
        }
    }
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    if (!ok) {
        file_close(out);
        std::fprintf(stderr, "dravek_scram: failed copying '%s'\n", argv[1]);
        return 1;
    }
    if (!file_commit(out)) {
        std::fprintf(stderr, "dravek_scram: can't write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}

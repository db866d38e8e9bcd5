// Private to the file layer: the stream structure shared by the stream, scan and
// system parts.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include <zlib.h>

// Bytes of look-ahead a stream keeps: one for callers, a few more so the scanner can
// give back a half-read exponent ("1e+x") or hex prefix without losing input.
constexpr int kPushBackMax = 8;

struct StreamDecoder {
    z_stream z{};
    bool z_live = false;
    bool in_eof = false;   // the source has no more bytes
    bool out_eof = false;  // nothing more will come out
    unsigned char in[16384];
    unsigned char out[1024];
    size_t out_pos = 0;
    size_t out_len = 0;
};

struct DvFile {
    FILE* fp = nullptr;
    std::string path;         // the open path, for messages
    long long base = 0;       // where the data starts in the file
    long long length = -1;    // bytes of source data available; -1: unlimited
    long long raw_pos = 0;    // source bytes consumed (limited and decoded streams)
    long long pos = 0;        // decoded bytes delivered (decoded streams)
    unsigned char pushed[kPushBackMax];
    int npushed = 0;
    bool read_only = true;
    bool compressed = false;
    bool scrambled = false;
    uint32_t scram_state = 0;
    StreamDecoder* dec = nullptr;  // compressed or scrambled streams only
    // Atomic writes: the stream writes temp_path, file_commit renames it to final_path.
    bool atomic = false;
    std::string temp_path;
    std::string final_path;
};

// Reads a gzip member header byte by byte from `next` (-1 at the end); false when it
// is not one.
bool gzip_skip_header(int (*next)(void*), void* user);
// Reads source bytes (never past the length), descrambled when the stream is scrambled.
size_t stream_source_read(DvFile* f, void* buf, size_t n);
// Creates every folder on `path` (a folder path; a trailing slash is added).
void files_make_folders(const char* path);

// The descrambler's keystream: the scrambled byte is the plain byte XOR the next key.
uint8_t scram_next_key(uint32_t& state);
constexpr uint32_t kScramSeed = 0x44726176u;  // "Drav"

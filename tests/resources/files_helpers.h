// Fixture builders for the file layer's tests (and its benchmark): archives, gzip and
// scrambled bytes. Header only, so the benchmark can build them without the test kit.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "resources/resources.h"

// ".saf" bytes: "<size> <name>\n" lines, "-\n", then the data back to back.
inline std::string make_archive(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string dir, data;
    for (const auto& [name, bytes] : entries) {
        dir += std::to_string(bytes.size()) + " " + name + "\n";
        data += bytes;
    }
    return dir + "-\n" + data;
}

// gzip bytes of `data` with the given header flags (2 header check, 4 extra field,
// 8 name, 16 comment); the optional parts hold small fixed contents.
inline std::string make_gzip(const std::string& data, int flags = 0) {
    std::string out = {'\x1f', '\x8b', '\x08', static_cast<char>(flags), 0, 0, 0, 0, 0, '\x03'};
    if (flags & 4) out += std::string("\x05\x00" "extra", 7);
    if (flags & 8) out += std::string("name.txt\0", 9);
    if (flags & 16) out += std::string("a comment\0", 10);
    if (flags & 2) out += std::string("\xab\xcd", 2);
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string packed(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(packed.data());
    z.avail_out = static_cast<uInt>(packed.size());
    deflate(&z, Z_FINISH);
    packed.resize(packed.size() - z.avail_out);
    deflateEnd(&z);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    out += packed;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 255);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((data.size() >> (8 * i)) & 255);
    return out;
}

// The "scram" transform (its own inverse).
inline std::string scramble(const std::string& data) {
    // Independent of the library's helper: the documented generator, written out.
    std::string out = data;
    uint32_t state = 0x44726176u;
    for (char& c : out) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(static_cast<uint8_t>(c) ^ static_cast<uint8_t>(state >> 24));
    }
    return out;
}

// Everything left in the stream, read in blocks of `block` bytes.
inline std::string read_rest(DvFile* f, size_t block = 4096) {
    std::string out;
    std::string buf(block, '\0');
    for (;;) {
        size_t n = file_read(buf.data(), block, f);
        out.append(buf.data(), n);
        if (n == 0) break;
    }
    return out;
}

// Opens `name` for reading and returns its whole content; false when it won't open.
inline bool read_named(Resources& res, const char* name, std::string& out) {
    DvFile* f = file_open(res, name, "rb");
    if (!f) return false;
    out = read_rest(f);
    file_close(f);
    return true;
}

// Fixture builders for the file layer's tests: archives, gzip and scrambled bytes.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "resources/resources.h"

// ".saf" bytes: "<size> <name>\n" lines, "-\n", then the data back to back.
std::string make_archive(const std::vector<std::pair<std::string, std::string>>& entries);
// gzip bytes of `data` with the given header flags (2 header check, 4 extra field,
// 8 name, 16 comment); the optional parts hold small fixed contents.
std::string make_gzip(const std::string& data, int flags = 0);
// The "scram" transform (its own inverse).
std::string scramble(const std::string& data);
// Everything left in the stream, read in blocks of `block` bytes.
std::string read_rest(DvFile* f, size_t block = 4096);
// Opens `name` for reading and returns its whole content; false when it won't open.
bool read_named(const char* name, std::string& out);

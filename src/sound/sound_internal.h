// What the sound's own files share: message and file helpers and the token reader.
#pragma once
#include <cctype>
#include <string>
#include <vector>

#include "base/base.h"
#include "sound/sound.h"

constexpr const char* kBuiltinFourStroke = "default_four_stroke";
constexpr const char* kBuiltinTwoStroke = "default_two_stroke";

// Shows a line on the message line (printf-style).
void sound_show(const SoundLibrary& lib, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A name from a file or a demo as a data-folder name: "@" in front when it has none, so
// it is looked up in the home and data folders only, never as a path of its own.
std::string sound_data_name(const char* name);
// The whole file, at most `limit` bytes (a longer one is refused).
bool sound_read_file(Resources& res, const char* name, size_t limit, std::vector<uint8_t>& out);

// Whitespace-separated tokens as scanf reads them ("%d", "%f", "%1023s"), over a
// terminated copy of the text.
struct TextScanner {
    std::string text;
    size_t at = 0;
    bool skip_space();  // false at the end
    bool literal(const char* word);
    bool read_int(int& out);
    bool read_float(float& out);
    bool read_word(std::string& out, size_t max);
};

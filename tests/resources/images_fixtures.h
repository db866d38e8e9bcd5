// Small image fixtures built in the tests: PNG files of any colour type written with
// libpng itself, text chunks spliced in, and a "K6"/"K7" encoder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "resources/resources.h"

using ByteVec = std::vector<uint8_t>;

struct PngSpec {
    int width = 1;
    int height = 1;
    int colour_type = 2;  // PNG_COLOR_TYPE_*
    int depth = 8;
    std::vector<uint8_t> rows;      // packed rows as libpng takes them
    std::vector<uint8_t> palette;   // RGB triples
    std::vector<uint8_t> trns;      // tRNS chunk bytes
    std::vector<std::pair<std::string, std::string>> texts;  // before the image data
    bool interlace = false;
};
ByteVec make_png(const PngSpec& png);

// "K6" (3 channels) or "K7" (4) text header and predicted bytes of `pixels`.
ByteVec make_k67(int channels, int width, int height, const std::vector<uint8_t>& pixels,
                 const std::string& header_extra = "");

// Random but repeatable pixel bytes.
std::vector<uint8_t> noise_pixels(size_t n, uint32_t seed);

// A PPM ("P6") of the given pixels.
ByteVec make_ppm(int width, int height, const std::vector<uint8_t>& rgb);

inline ByteVec bytes_of(const std::string& s) { return ByteVec(s.begin(), s.end()); }
inline std::string string_of(const ByteVec& b) { return std::string(b.begin(), b.end()); }

// RAII holder so failing assertions do not leak images.
struct ImagePtr {
    Image* p = nullptr;
    explicit ImagePtr(Image* img) : p(img) {}
    ~ImagePtr() { image_free(p); }
    ImagePtr(const ImagePtr&) = delete;
    ImagePtr& operator=(const ImagePtr&) = delete;
    Image* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

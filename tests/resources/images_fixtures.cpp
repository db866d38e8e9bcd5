/*
 * Builds test inputs in memory. make_png drives libpng's writer through a write callback that
 * appends every encoded byte to a vector, so no file is touched. make_k67 writes a short text
 * header followed by each channel value minus a prediction from its neighbours. make_ppm puts a
 * binary P6 header before raw RGB.
 */
#include "images_fixtures.h"

#include <png.h>

#include <cstring>
#include <random>

namespace {

// libpng calls this for each block of encoded output; the io pointer is the ByteVec given to
// png_set_write_fn.
void sink(png_structp png, png_bytep p, size_t n) {
    auto* out = static_cast<ByteVec*>(png_get_io_ptr(png));
    out->insert(out->end(), p, p + n);
}
void no_flush(png_structp) {}

}  // namespace

ByteVec make_png(const PngSpec& s) {
    ByteVec out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // On any libpng error, control jumps back here: the structs are destroyed and an empty vector
    // is returned, so a failed build shows up as empty bytes.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, sink, no_flush);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colour_type,
                 s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    // Palette bytes are read three at a time and a trailing partial triple is dropped, so 7 bytes
    // give 2 entries.
    for (size_t i = 0; i + 2 < s.palette.size(); i += 3) pal.push_back({s.palette[i], s.palette[i + 1], s.palette[i + 2]});
    if (!pal.empty()) png_set_PLTE(png, info, pal.data(), int(pal.size()));
    if (!s.trns.empty()) {
        if (s.colour_type == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, s.trns.data(), int(s.trns.size()), nullptr);
        } else {
            // Outside palette images, tRNS holds one colour key of big-endian 16-bit values. At
            // least two bytes are read. With six bytes the red, green and blue keys are filled
            // too, and red reuses the same first pair as gray.
            png_color_16 c{};
            c.gray = png_uint_16((s.trns[0] << 8) | s.trns[1]);
            if (s.trns.size() >= 6) {
                c.red = png_uint_16((s.trns[0] << 8) | s.trns[1]);
                c.green = png_uint_16((s.trns[2] << 8) | s.trns[3]);
                c.blue = png_uint_16((s.trns[4] << 8) | s.trns[5]);
            }
            png_set_tRNS(png, info, nullptr, 0, &c);
        }
    }
    std::vector<png_text> texts;
    for (const auto& t : s.texts) {
        png_text tx{};
        tx.compression = PNG_TEXT_COMPRESSION_NONE;
        tx.key = const_cast<char*>(t.first.c_str());
        tx.text = const_cast<char*>(t.second.c_str());
        texts.push_back(tx);
    }
    if (!texts.empty()) png_set_text(png, info, texts.data(), int(texts.size()));
    png_write_info(png, info);
    // libpng derives the row stride from the header, so s.rows must hold height times this many
    // bytes; 8-bit RGB of width 1 gives 3.
    const size_t rowbytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows;
    for (int y = 0; y < s.height; ++y) rows.push_back(const_cast<png_bytep>(s.rows.data() + size_t(y) * rowbytes));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

ByteVec make_k67(int ch, int w, int h, const std::vector<uint8_t>& px, const std::string& extra) {
    std::string head = std::string(ch == 4 ? "K7" : "K6") + extra + "\n" + std::to_string(w) + " " +
                       std::to_string(h) + "\n";
    ByteVec out(head.begin(), head.end());
    auto at = [&](int x, int y, int k) { return int(px[(size_t(y) * size_t(w) + size_t(x)) * size_t(ch) + size_t(k)]); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < ch; ++k) {
                int pred;
                // The prediction is 0 for the first pixel, the left neighbour on the top row, and
                // the upper neighbour in the first column. Elsewhere it is left plus up minus
                // upper-left, clamped to 0..255; left 10, up 20, upper-left 5 predicts 25.
                if (x == 0 && y == 0) pred = 0;
                else if (y == 0) pred = at(x - 1, y, k);
                else if (x == 0) pred = at(x, y - 1, k);
                else pred = std::min(255, std::max(0, at(x - 1, y, k) + at(x, y - 1, k) - at(x - 1, y - 1, k)));
                // The difference wraps modulo 256, so a value of 3 under a prediction of 25 is
                // stored as 234.
                out.push_back(uint8_t(at(x, y, k) - pred));
            }
    return out;
}

std::vector<uint8_t> noise_pixels(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    // Each byte is the low 8 bits of one 32-bit draw, so the same seed and length give the same
    // bytes.
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

ByteVec make_ppm(int w, int h, const std::vector<uint8_t>& rgb) {
    std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    ByteVec out(head.begin(), head.end());
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

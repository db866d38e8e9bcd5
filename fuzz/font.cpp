// A font picture's markers and the text drawn with it: the first two bytes give the
// picture's width and height (1..64), then its RGBA pixels (missing ones transparent),
// and what follows the pixels is walked as text, escapes and all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace {

struct Bounds {
    float max_x = 0;
    int quads = 0;
};

void check_quad(void* user, const TextQuad& q) {
    Bounds& b = *static_cast<Bounds*>(user);
    ++b.quads;
    // A glyph's box never leaves the picture.
    if (q.box.u0 < 0 || q.box.u1 > 1 || q.box.v0 < 0 || q.box.v1 > 1 || q.box.u1 < q.box.u0) std::abort();
    if (q.x1 < q.x0 || q.y1 - q.y0 != 1) std::abort();
    if (q.x1 > b.max_x) b.max_x = q.x1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int w = 1 + data[0] % 64, h = 1 + data[1] % 64;
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4, 0);
    const size_t pixels = std::min(rgba.size(), size - 2);
    std::copy(data + 2, data + 2 + pixels, rgba.begin());
    const std::string text(reinterpret_cast<const char*>(data + 2 + pixels), size - 2 - pixels);
    BitmapFont f;
    std::string why;
    const bool built = font_build_pixels(f, rgba.data(), w, h, "0123", &why);
    if (!built && why.empty()) std::abort();
    Bounds b;
    const float white[4] = {1, 1, 1, 1};
    const float width = text_walk(f, white, text.c_str(), 0, check_quad, &b);
    if (width < 0 || (!built && b.quads != 0)) std::abort();
    return 0;
}

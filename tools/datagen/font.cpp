// The stock fonts: the interface's glyphs drawn into marked pictures ("font.png" for
// text, the two numbers fonts for digits), the same pictures the game falls back on.
#include "base/base.h"
#include "datagen/datagen.h"
#include "resources/resources.h"
#include "ui/ui.h"

namespace {

void write_font(DataGen& gen, const char* name, const char* charset, int scale_x, int scale_y) {
    const FontImage img = font_image_make(charset, scale_x, scale_y);
    uint8_t* data = nullptr;
    size_t n = 0;
    if (!png_encode_rgba(img.rgba.data(), img.width, img.height, &data, &n)) {
        gen.ok = false;
        return;
    }
    gen_write(gen, name, Bytes(data, data + n));
    dv_free(data);
}

}  // namespace

void gen_fonts(DataGen& gen) {
    write_font(gen, "font.png", font_ascii_charset(), 4, 4);
    write_font(gen, "numbers.png", kDigitCharset, 6, 6);
    write_font(gen, "numbers-condensed.png", kDigitCharset, 4, 6);
}

// Bitmap fonts whose glyph boxes are marked inside the picture, and text drawn from
// them: proportional advance, tabs, new lines and ANSI colour escapes, glyph quads
// batched into indexed draws.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "resources/resources.h"
#include "ui/ui.h"

namespace {

// Tests whether pixel (x, y) has exactly the marker's four RGBA bytes. Rows are read as width * 4
// bytes with no padding, and the caller keeps x and y inside the picture.
bool is_marker(const uint8_t* rgba, int width, int x, int y, const uint8_t marker[4]) {
    return std::memcmp(rgba + (size_t(y) * size_t(width) + size_t(x)) * 4, marker, 4) == 0;
}

// Scans row y from the column after x, so the marker at x (the current box's left edge) is not
// found again. Returns the next marker's column, or -1 when the row has none.
int next_marker_in_row(const uint8_t* rgba, int width, int x, int y, const uint8_t marker[4]) {
    for (int i = x + 1; i < width; ++i)
        if (is_marker(rgba, width, i, y, marker)) return i;
    return -1;
}

// Looks only at column 0, where the bands' top and bottom edges are marked. Returns the next
// marked row below y, or -1.
int next_marker_in_column(const uint8_t* rgba, int width, int height, int y, const uint8_t marker[4]) {
    for (int i = y + 1; i < height; ++i)
        if (is_marker(rgba, width, 0, i, marker)) return i;
    return -1;
}

// `filtered`: mipmapped and filtered as drawn (the font); else texels copied one for one
// to pixels (a made size).
unsigned upload_texture(const uint8_t* rgba, int width, int height, bool filtered = true) {
    // Returns the new texture name and leaves texture unit binding 0 afterwards. Callers own the
    // name and delete it with glDeleteTextures.
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filtered ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filtered ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // GL_GENERATE_MIPMAP is set before the glTexImage2D upload, so the upload itself builds the
    // mipmap chain that GL_LINEAR_MIPMAP_NEAREST samples.
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, filtered ? GL_TRUE : GL_FALSE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// The font's texture, and its picture kept for making sizes.
void keep_pixels(BitmapFont& f, const uint8_t* rgba, int width, int height) {
    // font_load calls this after font_build_pixels has zeroed the marker pixels in the same
    // buffer. The kept copy is therefore marker-free, and font_size_pixels resamples it later.
    f.texture = upload_texture(rgba, width, height);
    f.pixels.assign(rgba, rgba + size_t(width) * size_t(height) * 4);
    f.pixels_width = width;
    f.pixels_height = height;
}

// The palette of the colour escapes: normal at 0.75, bold at full strength.
constexpr float kPalette[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                  {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};

// The colour state while text is walked. `caller` uses the caller's colour, brightened when bold.
// Otherwise `palette` picks one of the eight kPalette entries.
struct Pen {
    bool caller = true;
    bool bold = false;
    int palette = 0;
};

// Example: caller colour (0.5, 0.8, 1.0) with bold gives (0.75, 1.0, 1.0), since each channel is
// capped at 1. Palette 1 without bold gives (0.75, 0, 0). Alpha always comes from the caller.
void pen_colour(const Pen& pen, const float caller[4], float out[4]) {
    if (pen.caller) {
        const float add = pen.bold ? 0.25f : 0.0f;
        for (int i = 0; i < 3; ++i) out[i] = std::min(1.0f, caller[i] + add);
    } else {
        const float k = pen.bold ? 1.0f : 0.75f;
        for (int i = 0; i < 3; ++i) out[i] = kPalette[pen.palette][i] * k;
    }
    out[3] = caller[3];
}

// Any byte from '@' upward ends a sequence, except 127; this includes bytes above 127. Digits, ';'
// and other punctuation below '@' keep it going.
bool is_final(unsigned char c) { return c >= '@' && c != 127; }

// Applies "ESC [ p;p;... m"; `s` points after the '['. Returns the character after the
// sequence.
const char* apply_escape(const char* s, Pen& pen, int flags) {
    // At most 64 parameters are kept; later ones are parsed but dropped.
    int params[64];
    int count = 0, value = 0;
    bool have = false;
    for (; *s && !is_final(static_cast<unsigned char>(*s)); ++s) {
        if (*s >= '0' && *s <= '9') {
            // The cap stops a long run of digits from overflowing the int.
            value = std::min(value * 10 + (*s - '0'), 100000);
            have = true;
        } else if (*s == ';') {
            // An empty parameter counts as 0. "ESC[;1m" gives {0, 1}.
            if (count < 64) params[count++] = have ? value : 0;
            value = 0;
            have = false;
        }
    }
    // A trailing empty parameter is not added. "ESC[1;m" yields only {1}.
    if (have && count < 64) params[count++] = value;
    // The text ended inside the sequence. Returning the terminator makes text_walk's loop stop.
    if (!*s) return s;
    // Only 'm' changes the pen. Any other final character is consumed without effect.
    if (*s == 'm') {
        // "ESC[m" with no parameters resets the pen the same way a 0 does.
        if (count == 0) {
            pen.caller = true;
            pen.bold = false;
        }
        // The flag chooses which range counts: 30–37 or 40–47. Codes in the other range are
        // ignored. draw_with_shadow and ui_text set it for shadows, so "ESC[31m" does not tint a
        // shadow; bold still brightens it.
        const bool background = (flags & text_background_codes) != 0;
        for (int i = 0; i < count; ++i) {
            const int p = params[i];
            if (p == 0) {
                pen.caller = true;
                pen.bold = false;
            } else if (p == 1) {
                pen.bold = true;
            } else if (p == 22) {
                pen.bold = false;
            } else if (p >= 30 && p <= 37 && !background) {
                pen.caller = false;
                pen.palette = p - 30;
            } else if (p >= 40 && p <= 47 && background) {
                pen.caller = false;
                pen.palette = p - 40;
            }
        }
    }
    return s + 1;
}

// Skips an escape without effect, up to and including its final character.
const char* skip_escape(const char* s) {
    // '[' is at or above '@' and so would count as a final character. It is stepped over first so
    // the parameters that follow are skipped as well.
    if (*s == '[') ++s;
    while (*s && !is_final(static_cast<unsigned char>(*s))) ++s;
    // At the terminator, the terminator is returned so the walk ends there.
    return *s ? s + 1 : s;
}

// The quads of one draw call: 256 glyphs of four vertices and six indices.
constexpr int kBatchGlyphs = 256;
// Fixed arrays for one draw: 8 position floats and 8 texture floats per quad, 16 colour bytes
// (RGBA for each of 4 vertices) and 6 indices. 256 quads use at most 1024 vertices, which fits the
// 16-bit indices. The whole struct is about 23 KB and lives on text_draw's stack.
struct Batch {
    float xy[kBatchGlyphs * 8];
    float uv[kBatchGlyphs * 8];
    uint8_t colour[kBatchGlyphs * 16];
    uint16_t index[kBatchGlyphs * 6];
    // The number of quads filled so far.
    int count = 0;
};

// Draws from client arrays but enables none of them. The caller must have the vertex,
// texture-coordinate and colour arrays enabled and the font texture bound.
void batch_flush(Batch& b) {
    if (!b.count) return;
    glVertexPointer(2, GL_FLOAT, 0, b.xy);
    glTexCoordPointer(2, GL_FLOAT, 0, b.uv);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, b.colour);
    glDrawElements(GL_TRIANGLES, b.count * 6, GL_UNSIGNED_SHORT, b.index);
    b.count = 0;
}

// The QuadSink used by text_draw. Flushing when all 256 slots are full restarts the count at 0, so
// indices never pass 1023.
void batch_add(void* user, const TextQuad& q) {
    Batch& b = *static_cast<Batch*>(user);
    if (b.count == kBatchGlyphs) batch_flush(b);
    const int i = b.count++;
    // Corners run bottom-left, bottom-right, top-right, top-left, with y growing upward.
    // text_walk's line occupies y to y + 1.
    const float xy[8] = {q.x0, q.y0, q.x1, q.y0, q.x1, q.y1, q.x0, q.y1};
    // The picture's rows run top to bottom: the quad's top takes v0.
    const float uv[8] = {q.box.u0, q.box.v1, q.box.u1, q.box.v1, q.box.u1, q.box.v0, q.box.u0, q.box.v0};
    std::memcpy(b.xy + i * 8, xy, sizeof xy);
    std::memcpy(b.uv + i * 8, uv, sizeof uv);
    uint8_t c[4];
    // Example: a channel of 0.5 becomes uint8(128.0) = 128. Values outside 0..1 are clamped first.
    for (int k = 0; k < 4; ++k) c[k] = uint8_t(std::clamp(q.rgba[k], 0.0f, 1.0f) * 255.0f + 0.5f);
    for (int v = 0; v < 4; ++v) std::memcpy(b.colour + i * 16 + v * 4, c, 4);
    // Each quad becomes the triangles (0,1,2) and (0,2,3) of its four vertices.
    const uint16_t base = uint16_t(i * 4);
    const uint16_t idx[6] = {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                             uint16_t(base + 3)};
    std::memcpy(b.index + i * 6, idx, sizeof idx);
}

}  // namespace

// The picture's top-left pixel sets the marker colour. Marker pixels in column 0 split the picture
// into bands, and marker pixels along each band's top row split the band into glyph boxes, one per
// charset character in order. On success the marker pixels in `rgba` are set to zero, and any
// glyph pixel of the marker colour is zeroed too.
bool font_build_pixels(BitmapFont& f, uint8_t* rgba, int width, int height, const char* charset,
                       std::string* why) {
    // All 256 entries are reset first, so a failure leaves a font that is unusable, with empty
    // boxes.
    f.usable = false;
    for (int i = 0; i < 256; ++i) {
        f.box[i] = GlyphBox{};
        f.advance[i] = kUndefinedAdvance;
    }
    // Stores the reason when `why` is given and returns false.
    auto fail = [&](const char* text) {
        if (why) *why = text;
        return false;
    };
    if (!rgba || width < 2 || height < 2) return fail("the picture is too small");
    uint8_t marker[4];
    // Pixel (0,0) is itself a marker: it is the first band's top and the first box's left edge.
    std::memcpy(marker, rgba, 4);
    int top = 0;
    int bottom = next_marker_in_column(rgba, width, height, top, marker);
    int x = 0;
    for (const char* c = charset; *c; ++c) {
        int right = next_marker_in_row(rgba, width, x, top, marker);
        while (right < 0) {  // the band is used up: the next one below
            top = bottom;
            if (top < 0) return fail("a marker is missing: the glyphs run out of the picture");
            bottom = next_marker_in_column(rgba, width, height, top, marker);
            x = 0;
            right = next_marker_in_row(rgba, width, x, top, marker);
        }
        // Two markers on adjacent rows leave no pixel row between them for the glyphs.
        if (bottom < 0 || bottom - top < 2) return fail("a band of glyphs has no height");
        const unsigned char code = static_cast<unsigned char>(*c);
        const float w = float(width), h = float(height);
        // The box lies strictly between the markers. Example: markers at x = 0 and x = 9, top = 0,
        // bottom = 13 give a box from texel 1 to 9 across and 1 to 13 down, 8 by 12 texels.
        f.box[code] = GlyphBox{float(x + 1) / w, float(top + 1) / h, float(right) / w, float(bottom) / h};
        // The advance is in line heights, the box's width over its height. For the 8 by 12 box
        // that is 8 / 12 ≈ 0.667.
        f.advance[code] = float(right - x - 1) / float(bottom - top - 1);
        // The right marker becomes the left edge of the next box in the band.
        x = right;
    }
    // Markers left over mean the picture holds more boxes than characters: every glyph
    // after the extra one would be the wrong picture.
    if (next_marker_in_row(rgba, width, x, top, marker) >= 0 ||
        (bottom >= 0 && next_marker_in_row(rgba, width, 0, bottom, marker) >= 0))
        return fail("there are more glyph boxes than characters");
    // The space always gets the advance of '-', whatever box ' ' had. If '-' is not in the
    // charset, the space keeps kUndefinedAdvance.
    f.advance[uint8_t(' ')] = f.advance[uint8_t('-')];
    // The markers are cleared so they neither draw nor count as ink in the scan below.
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        if (std::memcmp(rgba + i * 4, marker, 4) == 0) std::memset(rgba + i * 4, 0, 4);
    // For every code, finds the tightest rectangle of texels with non-zero alpha inside its box.
    // It is stored as fractions 0..1 of the box, measured from its top-left.
    for (int code = 0; code < 256; ++code) {
        const GlyphBox& b = f.box[code];
        // Converts the box back to texel edges. A code outside the charset has an all-zero box, so
        // bx0 = bx1 and it gets an empty ink box.
        const int bx0 = int(b.u0 * float(width) + 0.5f), bx1 = int(b.u1 * float(width) + 0.5f);
        const int by0 = int(b.v0 * float(height) + 0.5f), by1 = int(b.v1 * float(height) + 0.5f);
        // Starting inverted means a box with no inked texel ends with x1 <= x0.
        int x0 = bx1, x1 = bx0, y0 = by1, y1 = by0;
        for (int py = by0; py < by1; ++py)
            for (int px = bx0; px < bx1; ++px)
                if (rgba[(size_t(py) * size_t(width) + size_t(px)) * 4 + 3]) {
                    x0 = std::min(x0, px), x1 = std::max(x1, px + 1);
                    y0 = std::min(y0, py), y1 = std::max(y1, py + 1);
                }
        // One texel of margin each way keeps the filtered edge; an empty box keeps none.
        if (x1 <= x0 || bx1 <= bx0 || by1 <= by0) {
            // No ink, or no box: every field is zero, and canvas_glyph and font_size_pixels skip
            // it.
            f.ink[code] = GlyphBox{0, 0, 0, 0};
            continue;
        }
        // The margin is clamped to the box. Example: box texels 1..9 with ink in columns 3..5 (x0
        // = 3, x1 = 6) becomes 2..7, so u0 = (2 − 1) / 8 = 0.125 and u1 = 6 / 8 = 0.75.
        x0 = std::max(bx0, x0 - 1), x1 = std::min(bx1, x1 + 1), y0 = std::max(by0, y0 - 1), y1 = std::min(by1, y1 + 1);
        f.ink[code] = GlyphBox{float(x0 - bx0) / float(bx1 - bx0), float(y0 - by0) / float(by1 - by0),
                               float(x1 - bx0) / float(bx1 - bx0), float(y1 - by0) / float(by1 - by0)};
    }
    // `usable` is set only once every check has passed.
    f.usable = true;
    return true;
}

bool font_load(BitmapFont& f, Resources& res, const char* name, const char* charset, bool gl, std::string* why) {
    // Frees the previous textures and sizes first, so loading again into the same font does not
    // keep them.
    font_free(f);
    char error[kImageErrorSize] = "";
    Image* img = image_load(res, name, kImageRGBA | kImageNoMips | kImageNoInfo, error);
    bool built = false;
    std::string problem;
    if (!img) {
        char line[600];
        // The %.512s precision keeps the name from overflowing the 600-byte line.
        std::snprintf(line, sizeof line, "Can't open font '%.512s'", name);
        problem = line;
    } else if (img->channels != 4 || img->bits != 8) {
        problem = "the font picture is not 8-bit RGBA";
    } else {
        built = font_build_pixels(f, img->pixels, img->width, img->height, charset, &problem);
        // With `gl` false, boxes, advances and ink are built, but no texture is made and no pixels
        // are kept. text_draw and ui_text then draw nothing.
        if (built && gl) keep_pixels(f, img->pixels, img->width, img->height);
        if (!built) problem = std::string("font '") + name + "': " + problem;
    }
    image_free(img);
    if (built) return true;
    // The reason is given even though the function still returns true with the made font.
    if (why) *why = problem + " (the built-in font stands in)";
    const bool digits = std::strcmp(charset, kDigitCharset) == 0;
    FontImage fallback = font_image_make(charset, digits ? 6 : 4, digits ? 6 : 4);
    // The made picture is built with no reason requested. If even it fails, the font stays
    // unusable and false is returned.
    if (!font_build_pixels(f, fallback.rgba.data(), fallback.width, fallback.height, charset, nullptr)) return false;
    if (gl) keep_pixels(f, fallback.rgba.data(), fallback.width, fallback.height);
    return true;
}

// Deletes the font texture and every made size's texture, and empties the kept pixels. `usable` is
// false afterwards until a new build.
void font_free(BitmapFont& f) {
    if (f.texture) {
        GLuint t = f.texture;
        glDeleteTextures(1, &t);
    }
    for (const GlyphSize& g : f.sizes) {
        GLuint t = g.texture;
        glDeleteTextures(1, &t);
    }
    f.sizes.clear();
    f.pixels.clear();
    f.pixels_width = f.pixels_height = 0;
    f.texture = 0;
    f.usable = false;
}

namespace {

// One mipmap level as tightly packed RGBA rows.
struct MipLevel {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// The level below: each texel the rounded mean of the 2x2 above it, as GL's generated
// mipmaps are (an odd last row or column is left out).
MipLevel half(const MipLevel& m) {
    // Example: a 5 by 3 level halves to 2 by 1. Texel (1, 0) averages source texels (2,0), (3,0),
    // (2,1) and (3,1); column 4 and row 2 are not used.
    MipLevel h;
    h.width = std::max(1, m.width / 2);
    h.height = std::max(1, m.height / 2);
    h.rgba.resize(size_t(h.width) * size_t(h.height) * 4);
    for (int y = 0; y < h.height; ++y)
        for (int x = 0; x < h.width; ++x) {
            // The clamps cover a side of 1. A 1 by 4 level becomes 1 by 2, reading column 0 twice.
            const int x0 = std::min(2 * x, m.width - 1), x1 = std::min(2 * x + 1, m.width - 1);
            const int y0 = std::min(2 * y, m.height - 1), y1 = std::min(2 * y + 1, m.height - 1);
            for (int k = 0; k < 4; ++k) {
                auto at = [&](int px, int py) { return int(m.rgba[(size_t(py) * size_t(m.width) + size_t(px)) * 4 + size_t(k)]); };
                h.rgba[(size_t(y) * size_t(h.width) + size_t(x)) * 4 + size_t(k)] =
                    uint8_t((at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
            }
        }
    return h;
}

// Bilinear filtering at (u, v) with the edges clamped (or the picture repeated), as
// GL_LINEAR samples a level.
void sample(const MipLevel& m, float u, float v, uint8_t out[4], bool repeat_s = false, bool repeat_t = false) {
    // The −0.5 puts texel centres on whole coordinates. Example: u = 0 on a width of 4 gives x =
    // −0.5, fx0 = −1 and ax = 0.5; with clamping both x0 and x1 are 0, so the result is the edge
    // texel.
    const float x = u * float(m.width) - 0.5f, y = v * float(m.height) - 0.5f;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float ax = x - fx0, ay = y - fy0;
    // Repeat uses a modulo that stays positive: i = −1, n = 4 gives 3.
    auto wrap = [](int i, int n, bool repeat) { return repeat ? (i % n + n) % n : std::clamp(i, 0, n - 1); };
    const int x0 = wrap(int(fx0), m.width, repeat_s), x1 = wrap(int(fx0) + 1, m.width, repeat_s);
    const int y0 = wrap(int(fy0), m.height, repeat_t), y1 = wrap(int(fy0) + 1, m.height, repeat_t);
    const uint8_t* p00 = &m.rgba[(size_t(y0) * size_t(m.width) + size_t(x0)) * 4];
    const uint8_t* p10 = &m.rgba[(size_t(y0) * size_t(m.width) + size_t(x1)) * 4];
    const uint8_t* p01 = &m.rgba[(size_t(y1) * size_t(m.width) + size_t(x0)) * 4];
    const uint8_t* p11 = &m.rgba[(size_t(y1) * size_t(m.width) + size_t(x1)) * 4];
    for (int k = 0; k < 4; ++k) {
        const float top = float(p00[k]) + (float(p10[k]) - float(p00[k])) * ax;
        const float bottom = float(p01[k]) + (float(p11[k]) - float(p01[k])) * ax;
        out[k] = uint8_t(std::clamp(top + (bottom - top) * ay + 0.5f, 0.0f, 255.0f));
    }
}

// The glyph pixels of one character before packing, trimmed to what is not transparent.
struct GlyphPixels {
    // `left` and `down` are the pixel offsets of the trimmed rectangle from the pen and from the
    // line top. `w` and `h` are its size; a `w` of 0 means nothing to draw.
    int left = 0, down = 0, w = 0, h = 0;
    std::vector<uint8_t> rgba;
};

}  // namespace

// Makes a packed picture so text `size` pixels high can be drawn with each texel on one pixel. It
// picks the mip level GL would sample, samples every glyph at the drawn quad's pixel centres,
// trims transparent edges and packs the glyphs on shelves. It returns the picture and fills `out`;
// an empty result means the size cannot be made.
std::vector<uint8_t> font_size_pixels(const BitmapFont& f, const uint8_t* rgba, int width, int height, float size,
                                      GlyphSize& out) {
    out = GlyphSize{};
    out.size = size;
    // `!(size >= 1)` also rejects NaN. Every rejection keeps `out.size` but has no glyphs.
    if (!f.usable || !rgba || width <= 0 || height <= 0 || !(size >= 1) || size > 4 * kSizedGlyphsMax) return {};
    // The level GL picks: the texels per pixel of a line (the same across and down, since
    // a glyph's advance is its box's width over its height), rounded to the nearest level.
    float line_texels = 0;
    // The tallest glyph box in texels stands for the line's texel height.
    for (int code = 0; code < 256; ++code)
        line_texels = std::max(line_texels, (f.box[code].v1 - f.box[code].v0) * float(height));
    // Example: a 48-texel line drawn 12 pixels high gives log2(4) = 2.
    const float lod = std::log2(std::max(line_texels, 1e-6f) / size);
    const int max_level = int(std::floor(std::log2(float(std::max(width, height)))));
    // Rounds to the nearest level, as GL_LINEAR_MIPMAP_NEAREST does: a lod of 1.4 gives floor(1.9)
    // = 1, and up to 0.5 stays at level 0. The level never passes the last one the picture has.
    const int level = lod <= 0.5f ? 0 : std::min(max_level, int(std::floor(lod + 0.5f)));
    MipLevel m;
    m.width = width;
    m.height = height;
    m.rgba.assign(rgba, rgba + size_t(width) * size_t(height) * 4);
    // Halving the level index times reproduces the level that the font texture's generated mipmaps
    // hold.
    for (int i = 0; i < level; ++i) m = half(m);
    // Each glyph's pixels where the drawn quad's pixel centres fall: the inked part of
    // its box, from a pen on a pixel corner.
    std::vector<GlyphPixels> glyphs(256);
    long area = 0;
    for (int code = 0; code < 256; ++code) {
        const GlyphBox& box = f.box[code];
        const GlyphBox& in = f.ink[code];
        const float adv = f.advance[code];
        // Skips codes with no ink or no positive advance.
        if (in.u1 <= in.u0 || in.v1 <= in.v0 || adv <= 0) continue;
        // The quad's width in pixels at this size.
        const float line_w = adv * size;
        // Keeps the pixels whose centres fall inside the ink. Example: line_w = 8, u0 = 0.125, u1
        // = 0.75 give ceil(0.5) = 1 and ceil(5.5) = 6, so pixels 1 to 5, whose centres 1.5 to 5.5
        // lie in [1, 6).
        const int i0 = int(std::ceil(in.u0 * line_w - 0.5f)), i1 = int(std::ceil(in.u1 * line_w - 0.5f));
        const int j0 = int(std::ceil(in.v0 * size - 0.5f)), j1 = int(std::ceil(in.v1 * size - 0.5f));
        if (i1 <= i0 || j1 <= j0) continue;
        const int w = i1 - i0, h = j1 - j0;
        std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
        int x_lo = w, x_hi = -1, y_lo = h, y_hi = -1;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                // Maps the pixel centre back into the glyph's box, the same texture point the
                // filtered quad would sample there.
                const float u = box.u0 + (float(i0 + i) + 0.5f) / line_w * (box.u1 - box.u0);
                const float v = box.v0 + (float(j0 + j) + 0.5f) / size * (box.v1 - box.v0);
                uint8_t* o = &px[(size_t(j) * size_t(w) + size_t(i)) * 4];
                sample(m, u, v, o);
                // Tracks the bounds of the pixels with non-zero alpha, for the trim below.
                if (o[3]) x_lo = std::min(x_lo, i), x_hi = std::max(x_hi, i), y_lo = std::min(y_lo, j), y_hi = std::max(y_hi, j);
            }
        if (x_hi < 0) continue;  // fully transparent pixels change nothing under blending
        GlyphPixels& g = glyphs[size_t(code)];
        // Offsets run right from the pen and down from the line's top, in whole pixels.
        g.left = i0 + x_lo;
        g.down = j0 + y_lo;
        g.w = x_hi - x_lo + 1;
        g.h = y_hi - y_lo + 1;
        g.rgba.resize(size_t(g.w) * size_t(g.h) * 4);
        for (int j = 0; j < g.h; ++j)
            std::memcpy(&g.rgba[size_t(j) * size_t(g.w) * 4], &px[(size_t(j + y_lo) * size_t(w) + size_t(x_lo)) * 4],
                        size_t(g.w) * 4);
        // Counts an extra pixel each way for the one-pixel gap between packed glyphs.
        area += long(g.w + 1) * long(g.h + 1);
    }
    // Shelves across a picture of powers of two, a pixel apart.
    int pw = 64;
    while (long(pw) * long(pw) < area * 2 && pw < 4096) pw *= 2;
    // `x` and `y` are the next free spot; `shelf` is the height of the tallest glyph on the
    // current row.
    int x = 0, y = 0, shelf = 0;
    for (int code = 0; code < 256; ++code) {
        const GlyphPixels& g = glyphs[size_t(code)];
        if (g.w == 0) continue;
        // A glyph wider than the picture cannot be placed. All of `out` is cleared and nothing is
        // returned.
        if (g.w > pw) {
            out = GlyphSize{};
            return {};
        }
        // Starts a new shelf below the tallest glyph, one pixel apart. Example: pw = 64, x = 60
        // and a glyph 8 wide moves to x = 0, y = y + shelf + 1.
        if (x + g.w > pw) x = 0, y += shelf + 1, shelf = 0;
        // Positions and offsets are kept as 16-bit values.
        out.glyph[code] = SizedGlyph{int16_t(x), int16_t(y), int16_t(g.w), int16_t(g.h), int16_t(g.left), int16_t(g.down)};
        x += g.w + 1;
        shelf = std::max(shelf, g.h);
    }
    // The height is rounded up to a power of two that holds the last shelf.
    int ph = 1;
    while (ph < y + shelf) ph *= 2;
    out.width = pw;
    out.height = ph;
    std::vector<uint8_t> picture(size_t(pw) * size_t(ph) * 4, 0);
    // Glyphs with no pixels have h = 0 and copy nothing; the rest of the picture stays
    // transparent.
    for (int code = 0; code < 256; ++code) {
        const GlyphPixels& g = glyphs[size_t(code)];
        const SizedGlyph& s = out.glyph[code];
        for (int j = 0; j < g.h; ++j)
            std::memcpy(&picture[(size_t(s.y + j) * size_t(pw) + size_t(s.x)) * 4], &g.rgba[size_t(j) * size_t(g.w) * 4],
                        size_t(g.w) * 4);
    }
    return picture;
}

// Lays text out in line heights. The first glyph starts at x = 0, each glyph's quad spans y to y +
// 1, and each new line lowers y by 1. The sink, when given, receives a quad per drawn character.
// Returns x where the walk ends, which for text with several lines is measured on its last line.
float text_walk(const BitmapFont& f, const float rgba[4], const char* text, int flags, QuadSink sink, void* user) {
    if (!f.usable || !text) return 0;
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    Pen pen;
    pen.caller = (flags & text_caller_colour) != 0;
    pen.bold = (flags & text_bold) != 0;
    pen.palette = flags & text_palette_mask;
    const float space = f.advance[uint8_t(' ')];
    // A tab stop comes every eight spaces.
    const float tab = 8 * space;
    float x = 0, y = 0;
    for (const char* s = text; *s;) {
        const unsigned char c = static_cast<unsigned char>(*s);
        if (c == ' ') {
            x += space;
        } else if (c == '\r') {
            x = 0;
        } else if (c == '\n') {
            x = 0;
            y -= 1;
        } else if (c == '\t') {
            // Jumps to the next stop strictly after x. With a space of 0.5 (tab 4), x = 1.2
            // becomes 4 and x = 4 becomes 8. A tab of zero or less leaves x unchanged.
            x = tab > 0 ? std::floor(x / tab) * tab + tab : x;
        } else if (c == 27) {
            // Moves to the character after ESC. A sequence without '[', or any sequence when
            // escapes are to be skipped, is consumed by skip_escape up to its final character.
            ++s;
            if (*s == '[' && !(flags & text_skip_escapes))
                s = apply_escape(s + 1, pen, flags);
            else
                s = skip_escape(s);
            // `s` already points past the sequence, so the shared `++s` is bypassed.
            continue;
        } else {
            // Any other byte, control characters included, is drawn with its stored box and
            // advances by its stored advance.
            const float adv = f.advance[c];
            if (sink) {
                TextQuad q{x, y, x + adv, y + 1, f.box[c], {}, c};
                pen_colour(pen, rgba, q.rgba);
                sink(user, q);
            }
            x += adv;
        }
        ++s;
    }
    return x;
}

// Walks with no sink, so nothing is drawn. Escapes are still parsed and take no width. The result
// is in line heights.
float text_width(const BitmapFont& f, const char* text) {
    const float white[4] = {1, 1, 1, 1};
    return text_walk(f, white, text, text_caller_colour, nullptr, nullptr);
}

// Binds the font texture and batches every glyph, flushing every 256. Nothing else of GL's state
// is set here, and the texture stays bound afterwards.
void text_draw(const BitmapFont& f, float r, float g, float b, float a, const char* text, int flags) {
    if (!f.texture || !text || !*text) return;
    Batch batch;
    const float rgba[4] = {r, g, b, a};
    glBindTexture(GL_TEXTURE_2D, f.texture);
    text_walk(f, rgba, text, flags, batch_add, &batch);
    batch_flush(batch);
}

void text_draw_left(const BitmapFont& f, float r, float g, float b, float a, const char* text) {
    // `text_caller_colour` starts the pen in the caller's colour. Without it the pen starts at the
    // palette index carried in the flags.
    text_draw(f, r, g, b, a, text, text_caller_colour);
}

void text_draw_centered(const BitmapFont& f, float left, float right, float r, float g, float b, float a,
                        const char* text) {
    glPushMatrix();
    // Moves right by half the width left over, in the modelview's units.
    glTranslatef(left + (right - left - text_width(f, text)) / 2, 0, 0);
    text_draw(f, r, g, b, a, text, text_caller_colour);
    glPopMatrix();
}

// The shadow is offset by 1/16 of a line right and down, in half-alpha black, and drawn before the
// text so the text covers it. With background codes, "ESC[31m" leaves the shadow black, while
// "ESC[1m" still brightens it to 0.25 grey.
static void draw_with_shadow(const BitmapFont& f, float r, float g, float b, float a, const char* text) {
    glPushMatrix();
    glTranslatef(0.0625f, -0.0625f, 0);
    text_draw(f, 0, 0, 0, a * 0.5f, text, text_caller_colour | text_background_codes);
    glPopMatrix();
    text_draw(f, r, g, b, a, text, text_caller_colour);
}

void text_draw_centered_shadow(const BitmapFont& f, float left, float right, float r, float g, float b, float a,
                               const char* text) {
    glPushMatrix();
    glTranslatef(left + (right - left - text_width(f, text)) / 2, 0, 0);
    draw_with_shadow(f, r, g, b, a, text);
    glPopMatrix();
}

void text_draw_right_shadow(const BitmapFont& f, float r, float g, float b, float a, const char* text) {
    glPushMatrix();
    // Shifts left by the text's width, so the text ends at the current origin.
    glTranslatef(-text_width(f, text), 0, 0);
    draw_with_shadow(f, r, g, b, a, text);
    glPopMatrix();
}

// ---- 2D drawing ---------------------------------------------------------------------------

namespace {

void colour_bytes(float r, float g, float b, float a, uint8_t out[4]) {
    const float in[4] = {r, g, b, a};
    // Example: 0.5 becomes 128, and values outside 0..1 are clamped first.
    for (int k = 0; k < 4; ++k) out[k] = uint8_t(std::clamp(in[k], 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Whether every corner lies inside the hidden rectangle by a pixel's margin, so no
// pixel the quad covers can show beside the panel drawn over it.
bool hidden(const UiCanvas& c, const float* xy, int corners) {
    // The rectangle is (x0, y0, x1, y1). An x1 no greater than x0 means there is none, which
    // ui_begin and ui_layer set.
    const float* r = c.hidden;
    if (r[2] <= r[0]) return false;
    for (int i = 0; i < corners; ++i) {
        const float x = xy[i * 2], y = xy[i * 2 + 1];
        // A corner within a pixel of the edge keeps the whole quad. For a rectangle (10, 10, 100,
        // 50), the corner (11, 11) counts as inside but (10.5, 20) does not.
        if (!(x >= r[0] + 1 && x <= r[2] - 1 && y >= r[1] + 1 && y <= r[3] - 1)) return false;
    }
    return true;
}

// A quad of four corners in order round it; `uv` null for a shape.
void batch_quad(UiBatch& b, const float xy[8], const float* uv, const uint8_t rgba[4]) {
    // New indices start after the vertices already queued and are 32-bit, so a batch has no limit
    // of 256 quads.
    const uint32_t base = uint32_t(b.xy.size() / 2);
    b.xy.insert(b.xy.end(), xy, xy + 8);
    // Shape batches get no texture coordinates, so a batch must hold only textured quads or only
    // shapes.
    if (uv) b.uv.insert(b.uv.end(), uv, uv + 8);
    for (int i = 0; i < 4; ++i) b.rgba.insert(b.rgba.end(), rgba, rgba + 4);
    const uint32_t idx[6] = {base, base + 1, base + 2, base, base + 2, base + 3};
    b.index.insert(b.index.end(), idx, idx + 6);
}

UiBatch& shape_batch(UiCanvas& c, const uint8_t rgba[4]) { return rgba[3] == 255 ? c.solid : c.shade; }

void batch_clear(UiBatch& b) {
    b.xy.clear();
    b.uv.clear();
    b.rgba.clear();
    b.index.clear();
}

// The pixels a batch covers (overlaps counted again), for the counts.
double batch_area(const UiBatch& b) {
    double area = 0;
    // Sums each triangle's area, half the absolute cross product. The second triangle of
    // ui_triangle's quad repeats a vertex and adds 0.
    for (size_t i = 0; i + 2 < b.index.size(); i += 3) {
        const float* p = &b.xy[size_t(b.index[i]) * 2];
        const float* q = &b.xy[size_t(b.index[i + 1]) * 2];
        const float* r = &b.xy[size_t(b.index[i + 2]) * 2];
        area += std::fabs(double(q[0] - p[0]) * double(r[1] - p[1]) - double(r[0] - p[0]) * double(q[1] - p[1])) / 2;
    }
    return area;
}

// Adds to the counts, draws with the current texture and blend state, then empties the batch.
// Textured batches also set texture coordinates.
void batch_draw(UiCanvas& c, UiBatch& b, bool textured) {
    if (b.index.empty()) return;
    UiCounts& n = c.counts;
    ++n.draws;
    n.triangles += int(b.index.size() / 3);
    const double area = batch_area(b);
    (&b == &c.solid ? n.opaque_pixels : n.blended_pixels) += area;
    if (textured) n.textured_pixels += area;
    glVertexPointer(2, GL_FLOAT, 0, b.xy.data());
    if (textured) glTexCoordPointer(2, GL_FLOAT, 0, b.uv.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, b.rgba.data());
    glDrawElements(GL_TRIANGLES, GLsizei(b.index.size()), GL_UNSIGNED_INT, b.index.data());
    batch_clear(b);
}

// The text batch of a texture in this layer: slots keep their storage from frame to
// frame, and a slot whose texture is 0 is free.
UiBatch& text_batch(UiCanvas& c, unsigned texture) {
    // The slot already holding this texture's quads in the layer, if any.
    for (UiTextBatch& t : c.text)
        if (t.texture == texture) return t.batch;
    for (UiTextBatch& t : c.text)
        if (t.texture == 0) {
            t.texture = texture;
            return t.batch;
        }
    // No slot is free: a new one is added. Slots are not removed; ui_layer and ui_begin mark them
    // free.
    c.text.push_back(UiTextBatch{texture, {}});
    return c.text.back().batch;
}

// The font at a line height, made on first use; null when the text is to be filtered
// as it is drawn (too large, no GL, or every kept size already drawn this frame).
const GlyphSize* glyph_size(BitmapFont& f, float size) {
    // Only fonts with a texture and kept pixels, at sizes from kSizedGlyphsMin to kSizedGlyphsMax,
    // are made. `!(size >= …)` also rejects NaN.
    if (!f.texture || f.pixels.empty() || !(size >= kSizedGlyphsMin) || size > kSizedGlyphsMax) return nullptr;
    for (GlyphSize& g : f.sizes)
        if (g.size == size) {
            g.used = f.frame;
            return g.texture ? &g : nullptr;
        }
    // When the kept sizes are full, the least recently used one is evicted.
    if (int(f.sizes.size()) >= kGlyphSizesKept) {
        auto oldest = std::min_element(f.sizes.begin(), f.sizes.end(),
                                       [](const GlyphSize& a, const GlyphSize& b) { return a.used < b.used; });
        // Its glyphs may wait in this frame's batches.
        if (oldest->used == f.frame) return nullptr;
        // Evicted only when last used in an earlier frame.
        GLuint t = oldest->texture;
        if (t) glDeleteTextures(1, &t);
        f.sizes.erase(oldest);
    }
    GlyphSize g;
    // `g` is filled with the glyph positions in the made picture. Nearest filtering and no mipmaps
    // keep each texel on one pixel.
    const std::vector<uint8_t> picture = font_size_pixels(f, f.pixels.data(), f.pixels_width, f.pixels_height, size, g);
    // A size that could not be made is remembered too, so it is not tried every frame.
    if (!picture.empty()) g.texture = upload_texture(picture.data(), g.width, g.height, false);
    // The new size counts as used this frame, so it cannot be evicted before this frame's batches
    // are drawn.
    g.used = f.frame;
    f.sizes.push_back(g);
    return g.texture ? &f.sizes.back() : nullptr;
}

// A glyph's quad from (x0, y0) to (x1, y1) showing the texture from (u0, v0) at its top
// left to (u1, v1), unless it is hidden.
void glyph_quad(const UiCanvas& c, UiBatch& b, float x0, float y0, float x1, float y1, float u0, float v0, float u1,
                float v1, const float colour[4]) {
    // Corners run counter-clockwise from the bottom left. The v values are swapped in `uv`, so v0
    // lands on the top corners.
    const float xy[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    if (hidden(c, xy, 4)) return;
    const float uv[8] = {u0, v1, u1, v1, u1, v0, u0, v0};
    uint8_t rgba[4];
    colour_bytes(colour[0], colour[1], colour[2], colour[3], rgba);
    batch_quad(b, xy, uv, rgba);
}

// `x` is the pen's start in pixels and `top` the first line's top edge; `size` supplies the glyph
// positions and the line height.
struct SizedText {
    const UiCanvas* canvas;
    const GlyphSize* size;
    UiBatch* batch;
    float x, top;
};

// A glyph of a made size: its pixels copied one for one from a pen on a whole pixel.
void sized_glyph(void* user, const TextQuad& q) {
    const SizedText& t = *static_cast<const SizedText*>(user);
    const SizedGlyph& g = t.size->glyph[q.code];
    if (g.w == 0) return;
    // Rounds the pen to a whole pixel. Example: x = 10.3, q.x0 = 0.5 and a size of 12 give 16.3,
    // which becomes 16.
    const float pen = std::floor(t.x + q.x0 * t.size->size + 0.5f);
    // q.y0 is 0, −1, −2 on successive lines, so line n's top is `top` − n × size.
    const float line_top = std::floor(t.top + q.y0 * t.size->size + 0.5f);
    const float x0 = pen + float(g.left), x1 = x0 + float(g.w);
    // y grows upward: the glyph's top edge is `down` pixels below the line top, and its bottom is
    // h pixels lower.
    const float y1 = line_top - float(g.down), y0 = y1 - float(g.h);
    const float tw = float(t.size->width), th = float(t.size->height);
    const float u0 = float(g.x) / tw, u1 = float(g.x + g.w) / tw;
    // The packed rows were written from the glyph's top down, so v0 belongs to its top and
    // glyph_quad puts it on the top corners.
    const float v0 = float(g.y) / th, v1 = float(g.y + g.h) / th;
    glyph_quad(*t.canvas, *t.batch, x0, y0, x1, y1, u0, v0, u1, v1, q.rgba);
}

// `x` and `y` are where the first line's bottom-left lies, in pixels, and `size` is the line
// height in pixels.
struct CanvasText {
    UiCanvas* canvas;
    UiBatch* batch;
    float x, y, size;
};

void canvas_glyph(void* user, const TextQuad& q) {
    CanvasText& t = *static_cast<CanvasText*>(user);
    // Only the inked part of the cell: the same picture with fewer pixels to fill.
    const GlyphBox in = t.canvas->font->ink[q.code];
    // A glyph without ink adds no quad, though text_walk has still moved the pen past it.
    if (in.u1 <= in.u0 || in.v1 <= in.v0) return;
    const float bw = q.box.u1 - q.box.u0, bh = q.box.v1 - q.box.v0;
    // Ink fractions scale the cell's width, measured from its left.
    const float gx0 = q.x0 + (q.x1 - q.x0) * in.u0, gx1 = q.x0 + (q.x1 - q.x0) * in.u1;
    // Ink v is measured from the box's top, so it is taken down from q.y1. Example: a cell from 0
    // to 1 with v0 = 0.25 and v1 = 0.9 spans 0.1 to 0.75.
    const float gy1 = q.y1 - (q.y1 - q.y0) * in.v0, gy0 = q.y1 - (q.y1 - q.y0) * in.v1;
    const float u0 = q.box.u0 + bw * in.u0, u1 = q.box.u0 + bw * in.u1;
    const float v0 = q.box.v0 + bh * in.v0, v1 = q.box.v0 + bh * in.v1;
    // Cell units become pixels by scaling with the line height from the pen's origin.
    const float x0 = t.x + gx0 * t.size, x1 = t.x + gx1 * t.size;
    const float y0 = t.y + gy0 * t.size, y1 = t.y + gy1 * t.size;
    glyph_quad(*t.canvas, *t.batch, x0, y0, x1, y1, u0, v0, u1, v1, q.rgba);
}

}  // namespace

// Opens a frame. It advances the font's frame count, which glyph_size uses to date its sizes. It
// empties all batches and frees the text slots. It saves every attribute and the three matrices so
// ui_end can restore them, and sets an orthographic view with the origin at the bottom left and y
// growing upward. ui_end must follow.
void ui_begin(UiCanvas& c, BitmapFont& font, int width, int height) {
    c.font = &font;
    ++font.frame;
    c.width = width;
    c.height = height;
    batch_clear(c.solid);
    batch_clear(c.shade);
    for (UiTextBatch& t : c.text) {
        batch_clear(t.batch);
        t.texture = 0;
    }
    c.counts = UiCounts{};
    // No hidden rectangle until ui_hide sets one.
    c.hidden[0] = c.hidden[2] = 0;
    c.open = true;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DITHER);
    // The blend function is set here. Blending itself is switched per batch in ui_layer and
    // ui_image.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

// Draws what has been queued, in a fixed order: the opaque shapes without blending, then the
// translucent shapes, then each text batch. Within a layer, text therefore lies over shapes
// whatever order they were queued in. Every slot is then freed and the hidden rectangle cleared.
void ui_layer(UiCanvas& c) {
    if (!c.open) return;
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_BLEND);
    batch_draw(c, c.solid, false);
    glEnable(GL_BLEND);
    batch_draw(c, c.shade, false);
    bool textured = false;
    for (UiTextBatch& t : c.text) {
        // Texturing and the texture-coordinate array are enabled once, only if some text batch has
        // quads.
        if (t.texture && !t.batch.index.empty()) {
            if (!textured) {
                glEnable(GL_TEXTURE_2D);
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                textured = true;
            }
            glBindTexture(GL_TEXTURE_2D, t.texture);
            batch_draw(c, t.batch, true);
        }
        // Every slot is emptied and freed, whether drawn or not.
        batch_clear(t.batch);
        t.texture = 0;
    }
    c.hidden[0] = c.hidden[2] = 0;
}

// The rectangle, given as x0, y0, x1, y1, holds until the next ui_layer. Shapes, glyphs and images
// lying inside it by a pixel's margin are dropped; rectangles that cross its edge are cut around
// it.
void ui_hide(UiCanvas& c, float x0, float y0, float x1, float y1) {
    c.hidden[0] = x0;
    c.hidden[1] = y0;
    c.hidden[2] = x1;
    c.hidden[3] = y1;
}

void ui_end(UiCanvas& c) {
    if (!c.open) return;
    // Draws the last layer before the saved matrices and attributes are restored.
    ui_layer(c);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Restores client state and attributes after the matrices, with the modelview matrix left
    // current.
    glPopClientAttrib();
    glPopAttrib();
    c.open = false;
}

// Queues a filled rectangle in the opaque or translucent batch by its alpha. It is cut around the
// hidden rectangle when that cuts into it, and dropped when inside it.
void ui_rect(UiCanvas& c, float x0, float y0, float x1, float y1, float r, float g, float b, float a) {
    uint8_t rgba[4];
    colour_bytes(r, g, b, a, rgba);
    const float* h = c.hidden;
    // The bands beside the hidden part when it cuts in (edges shared, so every pixel
    // is still covered once).
    const float hx0 = h[0] + 1, hy0 = h[1] + 1, hx1 = h[2] - 1, hy1 = h[3] - 1;
    // The cut applies when a hidden rectangle exists, this one is not empty, it overlaps the
    // hidden area shrunk by a pixel, and it is not wholly inside that area.
    if (h[2] > h[0] && x0 < x1 && y0 < y1 && hx0 < x1 && hx1 > x0 && hy0 < y1 && hy1 > y0 &&
        (x0 < hx0 || x1 > hx1 || y0 < hy0 || y1 > hy1)) {
        const float ix0 = std::max(x0, hx0), ix1 = std::min(x1, hx1);
        const float iy0 = std::max(y0, hy0), iy1 = std::min(y1, hy1);
        // Full-width bands below and above, then the left and right pieces between. Example: (0,
        // 0, 100, 100) with hidden (20, 20, 60, 60), shrunk to 21..59, gives (0, 0, 100, 21), (0,
        // 59, 100, 100), (0, 21, 21, 59) and (59, 21, 100, 59).
        const float bands[4][4] = {{x0, y0, x1, iy0}, {x0, iy1, x1, y1}, {x0, iy0, ix0, iy1}, {ix1, iy0, x1, iy1}};
        for (const auto& q : bands) {
            // A band is empty when the rectangle's edge lies inside the shrunk area on that side.
            if (q[2] <= q[0] || q[3] <= q[1]) continue;
            const float xy[8] = {q[0], q[1], q[2], q[1], q[2], q[3], q[0], q[3]};
            batch_quad(shape_batch(c, rgba), xy, nullptr, rgba);
        }
        return;
    }
    const float xy[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    if (hidden(c, xy, 4)) return;
    batch_quad(shape_batch(c, rgba), xy, nullptr, rgba);
}

// The bottom and top strips span the full width, and the side strips fit between them, so each
// corner is covered once. Thickness `t` is drawn inside the outer edge.
void ui_frame(UiCanvas& c, float x0, float y0, float x1, float y1, float t, float r, float g, float b, float a) {
    ui_rect(c, x0, y0, x1, y0 + t, r, g, b, a);
    ui_rect(c, x0, y1 - t, x1, y1, r, g, b, a);
    ui_rect(c, x0, y0 + t, x0 + t, y1 - t, r, g, b, a);
    ui_rect(c, x1 - t, y0 + t, x1, y1 - t, r, g, b, a);
}

void ui_triangle(UiCanvas& c, const float xy[6], float r, float g, float b, float a) {
    if (hidden(c, xy, 3)) return;
    // The third vertex is repeated, so the quad's second triangle (0, 2, 3) has no area.
    const float quad[8] = {xy[0], xy[1], xy[2], xy[3], xy[4], xy[5], xy[4], xy[5]};
    uint8_t rgba[4];
    colour_bytes(r, g, b, a, rgba);
    batch_quad(shape_batch(c, rgba), quad, nullptr, rgba);
}

// `n` points make n − 1 segments, each a quad `thickness` wide. Segment i takes point i's colour
// from `rgba`, four bytes per point, and fewer than two points draw nothing.
void ui_polyline(UiCanvas& c, const float* xy, const uint8_t* rgba, int n, float thickness) {
    const float h = thickness / 2;
    for (int i = 0; i + 1 < n; ++i) {
        const float ax = xy[i * 2], ay = xy[i * 2 + 1], bx = xy[i * 2 + 2], by = xy[i * 2 + 3];
        const float dx = bx - ax, dy = by - ay;
        const float len = std::sqrt(dx * dx + dy * dy);
        // Across the segment; a segment of no length still shows as a dot.
        const float nx = len > 0 ? -dy / len * h : 0, ny = len > 0 ? dx / len * h : h;
        // The corners run along one side from a to b and back along the other.
        const float quad[8] = {ax + nx, ay + ny, ax - nx, ay - ny, bx - nx, by - ny, bx + nx, by + ny};
        if (hidden(c, quad, 4)) continue;
        // Lines go with the translucent shapes: they lie over the graphs' backgrounds.
        batch_quad(c.shade, quad, nullptr, rgba + size_t(i) * 4);
    }
}

namespace {

// A level of a texture as GL holds it; empty when it has none.
MipLevel read_level(int level) {
    // Level sizes are read first; a size of 0 means the level does not exist.
    MipLevel m;
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    // Sizes over 8192 on a side are treated as no level.
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return m;
    m.width = w;
    m.height = h;
    m.rgba.resize(size_t(w) * size_t(h) * 4);
    // Pack alignment of 1 makes GL write the rows as tightly packed as `rgba` is sized.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, m.rgba.data());
    return m;
}

// The bound texture drawn over width x height pixels, filtered as GL would with its
// filters (rows top down); empty for filters not copied (nearest texels).
std::vector<uint8_t> filtered_copy(int width, int height) {
    // Reads the bound texture's filters and wrap modes, so the copy is sampled the way GL would
    // sample it.
    GLint min_filter = 0, mag_filter = 0, wrap_s = 0, wrap_t = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
    const bool repeat_s = wrap_s == GL_REPEAT, repeat_t = wrap_t == GL_REPEAT;
    const MipLevel base = read_level(0);
    if (base.rgba.empty()) return {};
    // Texels per pixel on the larger axis. Example: 256 by 128 drawn at 64 by 64 gives max(4, 2) =
    // 4, so a lod of 2.
    const float lod = std::log2(std::max(float(base.width) / float(width), float(base.height) / float(height)));
    int first = 0, second = 0;
    float blend = 0;
    if (lod <= 0) {
        // Magnification is copied only with GL_LINEAR.
        if (mag_filter != GL_LINEAR) return {};
    } else if (min_filter == GL_LINEAR_MIPMAP_NEAREST) {
        // Rounds to the nearest level, the same rule as font_size_pixels.
        first = second = lod <= 0.5f ? 0 : int(std::floor(lod + 0.5f));
    } else if (min_filter == GL_LINEAR_MIPMAP_LINEAR) {
        // Blends two levels. A lod of 2.3 samples levels 2 and 3 with 0.3 of the second.
        first = int(std::floor(lod));
        second = first + 1;
        blend = lod - float(first);
    } else if (min_filter != GL_LINEAR) {
        return {};
    }
    // Level 0 is not read twice.
    MipLevel a = first ? read_level(first) : base, b = second == first ? MipLevel{} : read_level(second);
    if (a.rgba.empty()) a = base;  // past the last level: GL stays at the last there is
    // With no second level, only the first is used.
    if (b.rgba.empty()) blend = 0;
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Samples at each target pixel's centre.
            const float u = (float(x) + 0.5f) / float(width), v = (float(y) + 0.5f) / float(height);
            uint8_t pa[4], pb[4] = {0, 0, 0, 0};
            sample(a, u, v, pa, repeat_s, repeat_t);
            if (blend > 0) sample(b, u, v, pb, repeat_s, repeat_t);
            uint8_t* o = &out[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // Mixes the two levels' samples by `blend`, rounding to nearest.
            for (int k = 0; k < 4; ++k) o[k] = uint8_t(float(pa[k]) + (float(pb[k]) - float(pa[k])) * blend + 0.5f);
        }
    return out;
}

// The copy of a picture at a size, made when first drawn there; 0 when it is drawn as
// it is.
unsigned image_copy(UiCanvas& c, unsigned source, uint64_t version, int width, int height) {
    // A version of 0 or a size outside 1..2048 means no copy, and the picture is drawn as it is.
    if (!version || width < 1 || height < 1 || width > 2048 || height > 2048) return 0;
    // A copy is kept per source, version and size, so a new version or a new size makes a new
    // copy.
    for (const UiImageCopy& k : c.images)
        if (k.source == source && k.version == version && k.width == width && k.height == height) return k.texture;
    // When the list is full, the oldest copy made is deleted, whichever was used last.
    if (int(c.images.size()) >= kImageCopiesKept) {
        GLuint t = c.images.front().texture;
        if (t) glDeleteTextures(1, &t);
        c.images.erase(c.images.begin());
    }
    UiImageCopy k{source, 0, version, width, height};
    // Binds the source for filtered_copy's queries and reads, and leaves it bound.
    glBindTexture(GL_TEXTURE_2D, source);
    const std::vector<uint8_t> pixels = filtered_copy(width, height);
    // A picture that cannot be copied is remembered too, and drawn as it is.
    if (!pixels.empty()) k.texture = upload_texture(pixels.data(), width, height, false);
    c.images.push_back(k);
    return k.texture;
}

}  // namespace

void ui_image(UiCanvas& c, unsigned texture, float x0, float y0, float x1, float y1, float alpha, uint64_t version) {
    if (!c.open || !texture) return;
    // The target size is the quad's size rounded to whole pixels. For a copy, the quad is moved to
    // whole pixels so texels and pixels line up. Example: x0 = 10.4 and x1 = 74.9 give a width of
    // 65 and x from 10 to 75.
    if (const unsigned copy = image_copy(c, texture, version, int(std::lround(x1 - x0)), int(std::lround(y1 - y0)))) {
        x0 = std::floor(x0 + 0.5f);
        y0 = std::floor(y0 + 0.5f);
        x1 = x0 + std::round(x1 - x0);
        y1 = y0 + std::round(y1 - y0);
        texture = copy;
    }
    const float xy[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    // The hidden test uses the quad after snapping.
    if (hidden(c, xy, 4)) return;
    // Drawing what came before starts a layer: the rectangle still hides in this one.
    float keep[4];
    std::copy(c.hidden, c.hidden + 4, keep);
    // Everything queued earlier is drawn first, so the image lies over it, and shapes and text
    // queued later lie over the image.
    ui_layer(c);
    // ui_layer clears the hidden rectangle; it is put back so it still applies for the rest of the
    // layer.
    std::copy(keep, keep + 4, c.hidden);
    const float uv[8] = {0, 1, 1, 1, 1, 0, 0, 0};  // the picture's first row at the top
    uint8_t rgba[16];
    // White modulated by the texture, so only `alpha` changes the picture.
    for (int i = 0; i < 4; ++i) colour_bytes(1, 1, 1, alpha, rgba + i * 4);
    const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    // The state left behind is reset by the next ui_layer, which disables texturing first.
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, xy);
    glTexCoordPointer(2, GL_FLOAT, 0, uv);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, rgba);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, idx);
    ++c.counts.draws;
    c.counts.triangles += 2;
    const double area = double(std::fabs((x1 - x0) * (y1 - y0)));
    c.counts.blended_pixels += area;
    c.counts.textured_pixels += area;
}

// Queues a line of text whose top edge is at `top`, `size` pixels high, with an optional shadow
// 1/16 of a line right and down. At sizes glyph_size can make, glyphs are copied pixel for pixel
// from a made size. Otherwise they are filtered from the font texture and trimmed to their ink.
void ui_text(UiCanvas& c, float x, float top, float size, const char* text, float r, float g, float b, float a,
             bool shadow) {
    if (!c.font || !c.font->usable || !c.font->texture || !text || !*text) return;
    const float rgba[4] = {r, g, b, a};
    const float black[4] = {0, 0, 0, a * 0.5f};
    const int shadow_flags = text_caller_colour | text_background_codes;
    const float shift = 0.0625f * size;
    if (const GlyphSize* sized = glyph_size(*c.font, size)) {
        UiBatch& batch = text_batch(c, sized->texture);
        if (shadow) {
            SizedText t{&c, sized, &batch, x + shift, top - shift};
            // The shadow is walked first, so its quads come before the text's in the same batch
            // and draw under it.
            text_walk(*c.font, black, text, shadow_flags, sized_glyph, &t);
        }
        SizedText t{&c, sized, &batch, x, top};
        text_walk(*c.font, rgba, text, text_caller_colour, sized_glyph, &t);
        return;
    }
    UiBatch& batch = text_batch(c, c.font->texture);
    if (shadow) {
        // The filtered path takes the first line's bottom, a line height below `top`.
        CanvasText t{&c, &batch, x + shift, top - size - shift, size};
        text_walk(*c.font, black, text, shadow_flags, canvas_glyph, &t);
    }
    CanvasText t{&c, &batch, x, top - size, size};
    text_walk(*c.font, rgba, text, text_caller_colour, canvas_glyph, &t);
}

// The unrounded width in pixels at line height `size`, measured as text_walk measures it: from the
// start to the end of the last line.
float ui_text_width(const BitmapFont& f, float size, const char* text) { return text_width(f, text) * size; }

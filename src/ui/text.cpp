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

bool is_marker(const uint8_t* rgba, int width, int x, int y, const uint8_t marker[4]) {
    return std::memcmp(rgba + (size_t(y) * size_t(width) + size_t(x)) * 4, marker, 4) == 0;
}

int next_marker_in_row(const uint8_t* rgba, int width, int x, int y, const uint8_t marker[4]) {
    for (int i = x + 1; i < width; ++i)
        if (is_marker(rgba, width, i, y, marker)) return i;
    return -1;
}

int next_marker_in_column(const uint8_t* rgba, int width, int height, int y, const uint8_t marker[4]) {
    for (int i = y + 1; i < height; ++i)
        if (is_marker(rgba, width, 0, i, marker)) return i;
    return -1;
}

unsigned upload_texture(const uint8_t* rgba, int width, int height) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// The palette of the colour escapes: normal at 0.75, bold at full strength.
constexpr float kPalette[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                  {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};

struct Pen {
    bool caller = true;
    bool bold = false;
    int palette = 0;
};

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

bool is_final(unsigned char c) { return c >= '@' && c != 127; }

// Applies "ESC [ p;p;... m"; `s` points after the '['. Returns the character after the
// sequence.
const char* apply_escape(const char* s, Pen& pen, int flags) {
    int params[64];
    int count = 0, value = 0;
    bool have = false;
    for (; *s && !is_final(static_cast<unsigned char>(*s)); ++s) {
        if (*s >= '0' && *s <= '9') {
            value = std::min(value * 10 + (*s - '0'), 100000);
            have = true;
        } else if (*s == ';') {
            if (count < 64) params[count++] = have ? value : 0;
            value = 0;
            have = false;
        }
    }
    if (have && count < 64) params[count++] = value;
    if (!*s) return s;
    if (*s == 'm') {
        if (count == 0) {
            pen.caller = true;
            pen.bold = false;
        }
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
    if (*s == '[') ++s;
    while (*s && !is_final(static_cast<unsigned char>(*s))) ++s;
    return *s ? s + 1 : s;
}

// The quads of one draw call: 256 glyphs of four vertices and six indices.
constexpr int kBatchGlyphs = 256;
struct Batch {
    float xy[kBatchGlyphs * 8];
    float uv[kBatchGlyphs * 8];
    uint8_t colour[kBatchGlyphs * 16];
    uint16_t index[kBatchGlyphs * 6];
    int count = 0;
};

void batch_flush(Batch& b) {
    if (!b.count) return;
    glVertexPointer(2, GL_FLOAT, 0, b.xy);
    glTexCoordPointer(2, GL_FLOAT, 0, b.uv);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, b.colour);
    glDrawElements(GL_TRIANGLES, b.count * 6, GL_UNSIGNED_SHORT, b.index);
    b.count = 0;
}

void batch_add(void* user, const TextQuad& q) {
    Batch& b = *static_cast<Batch*>(user);
    if (b.count == kBatchGlyphs) batch_flush(b);
    const int i = b.count++;
    const float xy[8] = {q.x0, q.y0, q.x1, q.y0, q.x1, q.y1, q.x0, q.y1};
    // The picture's rows run top to bottom: the quad's top takes v0.
    const float uv[8] = {q.box.u0, q.box.v1, q.box.u1, q.box.v1, q.box.u1, q.box.v0, q.box.u0, q.box.v0};
    std::memcpy(b.xy + i * 8, xy, sizeof xy);
    std::memcpy(b.uv + i * 8, uv, sizeof uv);
    uint8_t c[4];
    for (int k = 0; k < 4; ++k) c[k] = uint8_t(std::clamp(q.rgba[k], 0.0f, 1.0f) * 255.0f + 0.5f);
    for (int v = 0; v < 4; ++v) std::memcpy(b.colour + i * 16 + v * 4, c, 4);
    const uint16_t base = uint16_t(i * 4);
    const uint16_t idx[6] = {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                             uint16_t(base + 3)};
    std::memcpy(b.index + i * 6, idx, sizeof idx);
}

}  // namespace

bool font_build_pixels(BitmapFont& f, uint8_t* rgba, int width, int height, const char* charset,
                       std::string* why) {
    f.usable = false;
    for (int i = 0; i < 256; ++i) {
        f.box[i] = GlyphBox{};
        f.advance[i] = kUndefinedAdvance;
    }
    auto fail = [&](const char* text) {
        if (why) *why = text;
        return false;
    };
    if (!rgba || width < 2 || height < 2) return fail("the picture is too small");
    uint8_t marker[4];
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
        if (bottom < 0 || bottom - top < 2) return fail("a band of glyphs has no height");
        const unsigned char code = static_cast<unsigned char>(*c);
        const float w = float(width), h = float(height);
        f.box[code] = GlyphBox{float(x + 1) / w, float(top + 1) / h, float(right) / w, float(bottom) / h};
        f.advance[code] = float(right - x - 1) / float(bottom - top - 1);
        x = right;
    }
    // Markers left over mean the picture holds more boxes than characters: every glyph
    // after the extra one would be the wrong picture.
    if (next_marker_in_row(rgba, width, x, top, marker) >= 0 ||
        (bottom >= 0 && next_marker_in_row(rgba, width, 0, bottom, marker) >= 0))
        return fail("there are more glyph boxes than characters");
    f.advance[uint8_t(' ')] = f.advance[uint8_t('-')];
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i)
        if (std::memcmp(rgba + i * 4, marker, 4) == 0) std::memset(rgba + i * 4, 0, 4);
    for (int code = 0; code < 256; ++code) {
        const GlyphBox& b = f.box[code];
        const int bx0 = int(b.u0 * float(width) + 0.5f), bx1 = int(b.u1 * float(width) + 0.5f);
        const int by0 = int(b.v0 * float(height) + 0.5f), by1 = int(b.v1 * float(height) + 0.5f);
        int x0 = bx1, x1 = bx0, y0 = by1, y1 = by0;
        for (int py = by0; py < by1; ++py)
            for (int px = bx0; px < bx1; ++px)
                if (rgba[(size_t(py) * size_t(width) + size_t(px)) * 4 + 3]) {
                    x0 = std::min(x0, px), x1 = std::max(x1, px + 1);
                    y0 = std::min(y0, py), y1 = std::max(y1, py + 1);
                }
        // One texel of margin each way keeps the filtered edge; an empty box keeps none.
        if (x1 <= x0 || bx1 <= bx0 || by1 <= by0) {
            f.ink[code] = GlyphBox{0, 0, 0, 0};
            continue;
        }
        x0 = std::max(bx0, x0 - 1), x1 = std::min(bx1, x1 + 1), y0 = std::max(by0, y0 - 1), y1 = std::min(by1, y1 + 1);
        f.ink[code] = GlyphBox{float(x0 - bx0) / float(bx1 - bx0), float(y0 - by0) / float(by1 - by0),
                               float(x1 - bx0) / float(bx1 - bx0), float(y1 - by0) / float(by1 - by0)};
    }
    f.usable = true;
    return true;
}

bool font_load(BitmapFont& f, Resources& res, const char* name, const char* charset, bool gl, std::string* why) {
    font_free(f);
    char error[kImageErrorSize] = "";
    Image* img = image_load(res, name, kImageRGBA | kImageNoMips | kImageNoInfo, error);
    bool built = false;
    std::string problem;
    if (!img) {
        char line[600];
        std::snprintf(line, sizeof line, "Can't open font '%.512s'", name);
        problem = line;
    } else if (img->channels != 4 || img->bits != 8) {
        problem = "the font picture is not 8-bit RGBA";
    } else {
        built = font_build_pixels(f, img->pixels, img->width, img->height, charset, &problem);
        if (built && gl) f.texture = upload_texture(img->pixels, img->width, img->height);
        if (!built) problem = std::string("font '") + name + "': " + problem;
    }
    image_free(img);
    if (built) return true;
    if (why) *why = problem + " (the built-in font stands in)";
    const bool digits = std::strcmp(charset, kDigitCharset) == 0;
    FontImage fallback = font_image_make(charset, digits ? 6 : 4, digits ? 6 : 4);
    if (!font_build_pixels(f, fallback.rgba.data(), fallback.width, fallback.height, charset, nullptr)) return false;
    if (gl) f.texture = upload_texture(fallback.rgba.data(), fallback.width, fallback.height);
    return true;
}

void font_free(BitmapFont& f) {
    if (f.texture) {
        GLuint t = f.texture;
        glDeleteTextures(1, &t);
    }
    f.texture = 0;
    f.usable = false;
}

float text_walk(const BitmapFont& f, const float rgba[4], const char* text, int flags, QuadSink sink, void* user) {
    if (!f.usable || !text) return 0;
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    Pen pen;
    pen.caller = (flags & text_caller_colour) != 0;
    pen.bold = (flags & text_bold) != 0;
    pen.palette = flags & text_palette_mask;
    const float space = f.advance[uint8_t(' ')];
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
            x = tab > 0 ? std::floor(x / tab) * tab + tab : x;
        } else if (c == 27) {
            ++s;
            if (*s == '[' && !(flags & text_skip_escapes))
                s = apply_escape(s + 1, pen, flags);
            else
                s = skip_escape(s);
            continue;
        } else {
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

float text_width(const BitmapFont& f, const char* text) {
    const float white[4] = {1, 1, 1, 1};
    return text_walk(f, white, text, text_caller_colour, nullptr, nullptr);
}

void text_draw(const BitmapFont& f, float r, float g, float b, float a, const char* text, int flags) {
    if (!f.texture || !text || !*text) return;
    Batch batch;
    const float rgba[4] = {r, g, b, a};
    glBindTexture(GL_TEXTURE_2D, f.texture);
    text_walk(f, rgba, text, flags, batch_add, &batch);
    batch_flush(batch);
}

void text_draw_left(const BitmapFont& f, float r, float g, float b, float a, const char* text) {
    text_draw(f, r, g, b, a, text, text_caller_colour);
}

void text_draw_centered(const BitmapFont& f, float left, float right, float r, float g, float b, float a,
                        const char* text) {
    glPushMatrix();
    glTranslatef(left + (right - left - text_width(f, text)) / 2, 0, 0);
    text_draw(f, r, g, b, a, text, text_caller_colour);
    glPopMatrix();
}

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
    glTranslatef(-text_width(f, text), 0, 0);
    draw_with_shadow(f, r, g, b, a, text);
    glPopMatrix();
}

// ---- 2D drawing ---------------------------------------------------------------------------

namespace {

void colour_bytes(float r, float g, float b, float a, uint8_t out[4]) {
    const float in[4] = {r, g, b, a};
    for (int k = 0; k < 4; ++k) out[k] = uint8_t(std::clamp(in[k], 0.0f, 1.0f) * 255.0f + 0.5f);
}

// A quad of four corners in order round it; `uv` null for a shape.
void batch_quad(UiBatch& b, const float xy[8], const float* uv, const uint8_t rgba[4]) {
    const uint32_t base = uint32_t(b.xy.size() / 2);
    b.xy.insert(b.xy.end(), xy, xy + 8);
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
    for (size_t i = 0; i + 2 < b.index.size(); i += 3) {
        const float* p = &b.xy[size_t(b.index[i]) * 2];
        const float* q = &b.xy[size_t(b.index[i + 1]) * 2];
        const float* r = &b.xy[size_t(b.index[i + 2]) * 2];
        area += std::fabs(double(q[0] - p[0]) * double(r[1] - p[1]) - double(r[0] - p[0]) * double(q[1] - p[1])) / 2;
    }
    return area;
}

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

struct CanvasText {
    UiCanvas* canvas;
    float x, y, size;
};

void canvas_glyph(void* user, const TextQuad& q) {
    CanvasText& t = *static_cast<CanvasText*>(user);
    // Only the inked part of the cell: the same picture with fewer pixels to fill.
    const GlyphBox in = t.canvas->font->ink[q.code];
    if (in.u1 <= in.u0 || in.v1 <= in.v0) return;
    const float bw = q.box.u1 - q.box.u0, bh = q.box.v1 - q.box.v0;
    const float gx0 = q.x0 + (q.x1 - q.x0) * in.u0, gx1 = q.x0 + (q.x1 - q.x0) * in.u1;
    const float gy1 = q.y1 - (q.y1 - q.y0) * in.v0, gy0 = q.y1 - (q.y1 - q.y0) * in.v1;
    const float u0 = q.box.u0 + bw * in.u0, u1 = q.box.u0 + bw * in.u1;
    const float v0 = q.box.v0 + bh * in.v0, v1 = q.box.v0 + bh * in.v1;
    const float x0 = t.x + gx0 * t.size, x1 = t.x + gx1 * t.size;
    const float y0 = t.y + gy0 * t.size, y1 = t.y + gy1 * t.size;
    const float xy[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    const float uv[8] = {u0, v1, u1, v1, u1, v0, u0, v0};
    uint8_t rgba[4];
    colour_bytes(q.rgba[0], q.rgba[1], q.rgba[2], q.rgba[3], rgba);
    batch_quad(t.canvas->text, xy, uv, rgba);
}

}  // namespace

void ui_begin(UiCanvas& c, const BitmapFont& font, int width, int height) {
    c.font = &font;
    c.width = width;
    c.height = height;
    batch_clear(c.solid);
    batch_clear(c.shade);
    batch_clear(c.text);
    c.counts = UiCounts{};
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
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

void ui_layer(UiCanvas& c) {
    if (!c.open) return;
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_BLEND);
    batch_draw(c, c.solid, false);
    glEnable(GL_BLEND);
    batch_draw(c, c.shade, false);
    if (c.font && c.font->texture && !c.text.index.empty()) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, c.font->texture);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        batch_draw(c, c.text, true);
    }
    batch_clear(c.text);
}

void ui_end(UiCanvas& c) {
    if (!c.open) return;
    ui_layer(c);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    c.open = false;
}

void ui_rect(UiCanvas& c, float x0, float y0, float x1, float y1, float r, float g, float b, float a) {
    const float xy[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    uint8_t rgba[4];
    colour_bytes(r, g, b, a, rgba);
    batch_quad(shape_batch(c, rgba), xy, nullptr, rgba);
}

void ui_frame(UiCanvas& c, float x0, float y0, float x1, float y1, float t, float r, float g, float b, float a) {
    ui_rect(c, x0, y0, x1, y0 + t, r, g, b, a);
    ui_rect(c, x0, y1 - t, x1, y1, r, g, b, a);
    ui_rect(c, x0, y0 + t, x0 + t, y1 - t, r, g, b, a);
    ui_rect(c, x1 - t, y0 + t, x1, y1 - t, r, g, b, a);
}

void ui_triangle(UiCanvas& c, const float xy[6], float r, float g, float b, float a) {
    const float quad[8] = {xy[0], xy[1], xy[2], xy[3], xy[4], xy[5], xy[4], xy[5]};
    uint8_t rgba[4];
    colour_bytes(r, g, b, a, rgba);
    batch_quad(shape_batch(c, rgba), quad, nullptr, rgba);
}

void ui_polyline(UiCanvas& c, const float* xy, const uint8_t* rgba, int n, float thickness) {
    const float h = thickness / 2;
    for (int i = 0; i + 1 < n; ++i) {
        const float ax = xy[i * 2], ay = xy[i * 2 + 1], bx = xy[i * 2 + 2], by = xy[i * 2 + 3];
        const float dx = bx - ax, dy = by - ay;
        const float len = std::sqrt(dx * dx + dy * dy);
        // Across the segment; a segment of no length still shows as a dot.
        const float nx = len > 0 ? -dy / len * h : 0, ny = len > 0 ? dx / len * h : h;
        const float quad[8] = {ax + nx, ay + ny, ax - nx, ay - ny, bx - nx, by - ny, bx + nx, by + ny};
        // Lines go with the translucent shapes: they lie over the graphs' backgrounds.
        batch_quad(c.shade, quad, nullptr, rgba + size_t(i) * 4);
    }
}

void ui_image(UiCanvas& c, unsigned texture, float x0, float y0, float x1, float y1, float alpha) {
    if (!c.open || !texture) return;
    ui_layer(c);
    const float xy[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    const float uv[8] = {0, 1, 1, 1, 1, 0, 0, 0};  // the picture's first row at the top
    uint8_t rgba[16];
    for (int i = 0; i < 4; ++i) colour_bytes(1, 1, 1, alpha, rgba + i * 4);
    const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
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

void ui_text(UiCanvas& c, float x, float top, float size, const char* text, float r, float g, float b, float a,
             bool shadow) {
    if (!c.font || !c.font->usable || !text || !*text) return;
    const float rgba[4] = {r, g, b, a};
    if (shadow) {
        const float black[4] = {0, 0, 0, a * 0.5f};
        CanvasText t{&c, x + 0.0625f * size, top - size - 0.0625f * size, size};
        text_walk(*c.font, black, text, text_caller_colour | text_background_codes, canvas_glyph, &t);
    }
    CanvasText t{&c, x, top - size, size};
    text_walk(*c.font, rgba, text, text_caller_colour, canvas_glyph, &t);
}

float ui_text_width(const BitmapFont& f, float size, const char* text) { return text_width(f, text) * size; }

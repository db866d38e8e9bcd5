// Fonts from marked pictures and the walk of text through them: boxes and advances,
// broken markers, tabs, escapes, unknown characters, leading white space.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base.h"
#include "resources/resources.h"
#include "testkit/testkit.h"
#include "ui/ui.h"

namespace {

// Gathers every quad that text_walk emits; add is the callback, and it gets this object back
// through the user pointer.
struct Quads {
    std::vector<TextQuad> list;
    static void add(void* user, const TextQuad& q) { static_cast<Quads*>(user)->list.push_back(q); }
};

// Builds a font from a generated picture for charset; a failure is reported through EXPECT with
// its reason, and the font is returned either way.
BitmapFont stock_font(const char* charset = font_ascii_charset()) {
    FontImage img = font_image_make(charset, 4, 4);
    BitmapFont f;
    std::string why;
    EXPECT_TRUE(font_build_pixels(f, img.rgba.data(), img.width, img.height, charset, &why)) << why;
    return f;
}

// Walks the text in the caller's colour, white unless rgba is given, and returns the quads in
// order.
Quads walk(const BitmapFont& f, const char* text, int flags = text_caller_colour, const float* rgba = nullptr) {
    const float white[4] = {1, 1, 1, 1};
    Quads q;
    text_walk(f, rgba ? rgba : white, text, flags, Quads::add, &q);
    return q;
}

TEST(Font, StockPictureGivesEveryCharacterABoxAndLeavesNoMarkers) {
    const char* set = font_ascii_charset();
    FontImage img = font_image_make(set, 4, 4);
    // The top-left pixel is a marker, so its colour is saved as the marker colour before the
    // build.
    const uint8_t marker[4] = {img.rgba[0], img.rgba[1], img.rgba[2], img.rgba[3]};
    BitmapFont f;
    std::string why;
    ASSERT_TRUE(font_build_pixels(f, img.rgba.data(), img.width, img.height, set, &why)) << why;
    for (const char* c = set; *c; ++c) {
        SCOPED_TRACE(std::string(1, *c));
        const GlyphBox& b = f.box[static_cast<unsigned char>(*c)];
        EXPECT_GT(b.u1, b.u0);
        EXPECT_GT(b.v1, b.v0);
        EXPECT_GE(b.u0, 0.0f);
        EXPECT_LE(b.v1, 1.0f);
        // Narrow punctuation, wide capitals: the advance follows the box.
        EXPECT_GT(f.advance[static_cast<unsigned char>(*c)], 0.05f);
        EXPECT_LT(f.advance[static_cast<unsigned char>(*c)], 1.0f);
    }
    // 'i' being narrower than 'M' shows that advances vary by glyph; space and '-' share one
    // advance; code 200, outside the set, gets kUndefinedAdvance.
    EXPECT_LT(f.advance[uint8_t('i')], f.advance[uint8_t('M')]);
    EXPECT_FLOAT_EQ(f.advance[uint8_t(' ')], f.advance[uint8_t('-')]);
    EXPECT_FLOAT_EQ(f.advance[200], kUndefinedAdvance);
    // font_build_pixels works on the picture in place: afterwards no pixel may still carry the
    // marker colour, and a failure prints the pixel's index.
    for (size_t i = 0; i < img.rgba.size(); i += 4) ASSERT_NE(std::memcmp(&img.rgba[i], marker, 4), 0) << i / 4;
    // The box holds the glyph's lit pixels: 'l' has some white inside its box.
    const GlyphBox& l = f.box[uint8_t('l')];
    int lit = 0;
    // This counts pixels whose red channel is 255 inside the box, with the box's texture
    // coordinates scaled to pixels.
    for (int y = int(l.v0 * float(img.height)); y < int(l.v1 * float(img.height)); ++y)
        for (int x = int(l.u0 * float(img.width)); x < int(l.u1 * float(img.width)); ++x)
            lit += img.rgba[(size_t(y) * size_t(img.width) + size_t(x)) * 4] == 255;
    EXPECT_GT(lit, 20);
}

TEST(Font, BrokenMarkersAreRefused) {
    const char* set = font_ascii_charset();
    struct Case {
        const char* name;
        void (*spoil)(FontImage& img);
    } cases[] = {
        {"the band's end marker missing",
         [](FontImage& img) {
             // Clears the left-column pixel of every row below the first, which removes the
             // markers that close each band.
             for (int y = 1; y < img.height; ++y) std::memset(&img.rgba[size_t(y) * size_t(img.width) * 4], 0, 4);
         }},
        {"every marker of the top row gone",
         [](FontImage& img) {
             // Clears the top row after the corner pixel, which leaves no box boundaries.
             for (int x = 1; x < img.width; ++x) std::memset(&img.rgba[size_t(x) * 4], 0, 4);
         }},
        {"an extra glyph box at the end of the last band",
         [](FontImage& img) {
             // The last band starts at the last left-column marker but one.
             int last = 0, before = 0;
             // Tracks the last two rows whose left pixel matches the corner marker; when the loop
             // ends, before holds the last of them but one.
             for (int y = 1; y < img.height; ++y)
                 if (std::memcmp(&img.rgba[size_t(y) * size_t(img.width) * 4], &img.rgba[0], 4) == 0) before = last, last = y;
             // Copies the marker two pixels in from the right edge of that row, which adds a box
             // the charset has no character for.
             std::memcpy(&img.rgba[(size_t(before) * size_t(img.width) + size_t(img.width - 2)) * 4], &img.rgba[0], 4);
         }},
        {"a picture of one pixel", [](FontImage& img) { img.width = img.height = 1; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The picture is made afresh for each case, so every spoil starts from a good one.
        FontImage img = font_image_make(set, 2, 2);
        k.spoil(img);
        BitmapFont f;
        std::string why;
        // Each refusal must give a reason, leave the font unusable, and make walking text with it
        // emit no quads.
        EXPECT_FALSE(font_build_pixels(f, img.rgba.data(), img.width, img.height, set, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(f.usable);
        // An unusable font draws nothing and measures nothing.
        EXPECT_EQ(walk(f, "abc").list.size(), 0u);
    }
}

// Fixture for the tests that load fonts from files through TempHome's helpers.
class FontFile : public TempHome {};

TEST_F(FontFile, AMissingOrBrokenFontFallsBackToTheBuiltInOne) {
    BitmapFont f;
    std::string why;
    // Loading a name that cannot be opened still returns true: why names the file, and the font is
    // usable with real widths.
    ASSERT_TRUE(font_load(f, res(), "@font.png", font_ascii_charset(), false, &why));
    EXPECT_NE(why.find("Can't open font '@font.png'"), std::string::npos) << why;
    EXPECT_TRUE(f.usable);
    EXPECT_GT(text_width(f, "Hello"), 1.0f);

    // A picture whose markers give too few boxes.
    FontImage img = font_image_make("0123", 2, 2);
    uint8_t* png = nullptr;
    size_t n = 0;
    ASSERT_TRUE(png_encode_rgba(img.rgba.data(), img.width, img.height, &png, &n));
    write_file(data() + "numbers.png", std::string(reinterpret_cast<char*>(png), n));
    // png_encode_rgba allocates the encoded bytes; they are copied into the file and then released
    // with dv_free.
    dv_free(png);
    why.clear();
    ASSERT_TRUE(font_load(f, rebuild_resources(), "@numbers.png", kDigitCharset, false, &why));
    EXPECT_NE(why.find("marker"), std::string::npos) << why;
    EXPECT_GT(f.advance[uint8_t('9')], 0.2f);
}

TEST_F(FontFile, TheStockFontLoadsAsShipped) {
    use_stock_data();
    for (const char* name : {"@font.png", "@numbers.png", "@numbers-condensed.png"}) {
        SCOPED_TRACE(name);
        BitmapFont f;
        std::string why;
        // Only @font.png uses the ASCII set; the number pictures use kDigitCharset.
        const char* set = std::strcmp(name, "@font.png") == 0 ? font_ascii_charset() : kDigitCharset;
        ASSERT_TRUE(font_load(f, rebuild_resources(), name, set, false, &why));
        // The stock pictures must load without any message.
        EXPECT_TRUE(why.empty()) << why;
    }
}

// A size made for drawing texel for pixel: at the font's own line height each glyph is
// its picture's pixels, inked ones all kept and none moved; the glyphs lie apart inside
// the packed picture at every size; sizes that cannot be made give nothing.
TEST(Text, SizedGlyphsAreThePictureFilteredOnce) {
    const char* set = font_ascii_charset();
    FontImage img = font_image_make(set, 4, 4);
    BitmapFont f;
    ASSERT_TRUE(font_build_pixels(f, img.rgba.data(), img.width, img.height, set, nullptr));
    const GlyphBox& a = f.box[uint8_t('A')];
    // This is the height of the 'A' box in pixels, used as the size so that glyphs come out at one
    // texel per pixel.
    const float line = (a.v1 - a.v0) * float(img.height);
    GlyphSize gs;
    std::vector<uint8_t> pic = font_size_pixels(f, img.rgba.data(), img.width, img.height, line, gs);
    ASSERT_FALSE(pic.empty());
    ASSERT_EQ(pic.size(), size_t(gs.width) * size_t(gs.height) * 4);
    for (const char* c = set; *c; ++c) {
        SCOPED_TRACE(std::string(1, *c));
        const unsigned char code = static_cast<unsigned char>(*c);
        const GlyphBox& b = f.box[code];
        const SizedGlyph& g = gs.glyph[code];
        // The box edges are rounded to whole pixels so they can be compared with the sized glyph's
        // pixels.
        const int bx = int(b.u0 * float(img.width) + 0.5f), by = int(b.v0 * float(img.height) + 0.5f);
        const int bw = int(b.u1 * float(img.width) + 0.5f) - bx, bh = int(b.v1 * float(img.height) + 0.5f) - by;
        int inked = 0, kept = 0;
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) {
                const uint8_t* src = &img.rgba[(size_t(by + y) * size_t(img.width) + size_t(bx + x)) * 4];
                // Pixels with zero alpha are not ink and need not be kept.
                if (!src[3]) continue;
                ++inked;
                // The glyph's packed picture starts g.left across and g.down into the box, so box
                // pixel x, y sits at x - g.left, y - g.down inside it.
                const int px = x - g.left, py = y - g.down;
                // An inked pixel outside the packed rectangle is counted but not kept, which fails
                // kept == inked below.
                if (px < 0 || py < 0 || px >= g.w || py >= g.h) continue;
                ++kept;
                const uint8_t* out = &pic[(size_t(g.y + py) * size_t(gs.width) + size_t(g.x + px)) * 4];
                ASSERT_EQ(std::memcmp(src, out, 4), 0) << x << "," << y;
            }
        EXPECT_EQ(kept, inked);
        // Every character in the set must have some ink.
        EXPECT_GT(inked, 0);
    }
    for (float size : {14.0f, 27.7f, 128.0f}) {
        SCOPED_TRACE(size);
        pic = font_size_pixels(f, img.rgba.data(), img.width, img.height, size, gs);
        ASSERT_FALSE(pic.empty());
        // There is one counter for each packed pixel; a pixel claimed by a second glyph fails the
        // test, so glyphs cannot overlap.
        std::vector<uint8_t> owner(size_t(gs.width) * size_t(gs.height), 0);
        for (int code = 0; code < 256; ++code) {
            const SizedGlyph& g = gs.glyph[code];
            // A glyph with zero width has nothing packed.
            if (g.w == 0) continue;
            ASSERT_TRUE(g.x >= 0 && g.y >= 0 && g.x + g.w <= gs.width && g.y + g.h <= gs.height) << code;
            for (int y = g.y; y < g.y + g.h; ++y)
                for (int x = g.x; x < g.x + g.w; ++x) ASSERT_EQ(owner[size_t(y) * size_t(gs.width) + size_t(x)]++, 0) << code;
            // No further than the glyph's cell from its pen.
            EXPECT_LE(g.left + g.w, int(f.advance[code] * size) + 2) << code;
            EXPECT_LE(g.down + g.h, int(size) + 2) << code;
        }
    }
    // Sizes of zero, below zero, NaN or far too large give an empty picture, as does a default
    // font that was never built.
    for (float bad : {0.0f, -3.0f, std::nanf(""), 1e9f}) EXPECT_TRUE(font_size_pixels(f, img.rgba.data(), img.width, img.height, bad, gs).empty()) << bad;
    EXPECT_TRUE(font_size_pixels(BitmapFont{}, img.rgba.data(), img.width, img.height, 20, gs).empty());
}

TEST(Text, WalkPlacesGlyphsAsTheRulesSay) {
    const BitmapFont f = stock_font();
    // Tab stops are measured in this space advance: 'A' is narrower than eight spaces, so 'B'
    // lands at 8 * sp.
    const float sp = f.advance[uint8_t(' ')];
    struct Case {
        const char* text;
        size_t quads;
        float last_x0;  // the last quad's left edge
        float last_y0;
    } cases[] = {
        {"A\tB", 2, 8 * sp, 0},
        {"   A", 1, 0, 0},                         // leading spaces take no room
        {"A\nB", 2, 0, -1},                        // a new line starts at 0, one unit down
        {"AB\rC", 3, 0, 0},                        // carriage return: back to the start
        {"A\033[31mB", 2, f.advance[uint8_t('A')], 0},      // escapes take no width
        {"A\033#5XB", 2, f.advance[uint8_t('A')], 0},      // not CSI: passed over up to its final 'X'
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const Quads q = walk(f, k.text);
        // The counts show that control characters and escapes emit no quad of their own; in
        // 'AB\rC', 'C' is drawn over 'A'.
        ASSERT_EQ(q.list.size(), k.quads);
        EXPECT_NEAR(q.list.back().x0, k.last_x0, 1e-5);
        EXPECT_NEAR(q.list.back().y0, k.last_y0, 1e-5);
        // Every quad is one line tall, which is the unit for all of these positions.
        EXPECT_NEAR(q.list.back().y1 - q.list.back().y0, 1.0, 1e-6);
    }
    // Leading spaces add no width, and after a new line only the last line is measured: 'AB\nC' is
    // as wide as 'C'.
    EXPECT_NEAR(text_width(f, "   AB"), f.advance[uint8_t('A')] + f.advance[uint8_t('B')], 1e-5);
    EXPECT_NEAR(text_width(f, "AB\nC"), f.advance[uint8_t('C')], 1e-5);
    // A character the font lacks: an empty box and the stand-in advance.
    const Quads odd = walk(f, "\xc8");
    ASSERT_EQ(odd.list.size(), 1u);
    EXPECT_FLOAT_EQ(odd.list[0].x1 - odd.list[0].x0, kUndefinedAdvance);
    EXPECT_EQ(odd.list[0].box.u1 - odd.list[0].box.u0, 0.0f);
}

TEST(Text, ColourEscapes) {
    const BitmapFont f = stock_font();
    // The alpha of 0.5 shows that the caller's alpha passes through to every quad.
    const float caller[4] = {0.2f, 0.4f, 0.6f, 0.5f};
    struct Case {
        const char* text;
        int flags;
        float first[3], second[3];
    } cases[] = {
        {"A\033[31mB\033[0mC", text_caller_colour, {0.2f, 0.4f, 0.6f}, {0.75f, 0, 0}},
        {"A\033[1;32mB", text_caller_colour, {0.2f, 0.4f, 0.6f}, {0, 1, 0}},  // bold: full strength
        {"A\033[1mB", text_caller_colour, {0.2f, 0.4f, 0.6f}, {0.45f, 0.65f, 0.85f}},
        {"A\033[31mB", text_caller_colour | text_background_codes, {0.2f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f}},
        {"A\033[44mB", text_caller_colour | text_background_codes, {0.2f, 0.4f, 0.6f}, {0, 0, 0.75f}},
        {"A\033[31mB", text_caller_colour | text_skip_escapes, {0.2f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f}},
        {"A\033[mB", 3, {0.75f, 0.75f, 0}, {0.2f, 0.4f, 0.6f}},  // palette yellow, then the caller's
    };
    // Case by case: 31 gives red at 0.75 and 0 returns to the caller's colour; bold with 32 gives
    // green at 1; bold alone adds 0.25 to each of the caller's channels, so 0.2 becomes 0.45; with
    // text_background_codes, 31 changes nothing and 44 gives blue at 0.75; text_skip_escapes
    // ignores the code; with flags 3 the text starts in the palette's yellow, and an empty
    // parameter list goes back to the caller's colour.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const Quads q = walk(f, k.text, k.flags, caller);
        ASSERT_GE(q.list.size(), 2u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(q.list[0].rgba[i], k.first[i], 1e-5);
            EXPECT_NEAR(q.list[1].rgba[i], k.second[i], 1e-5);
        }
        EXPECT_FLOAT_EQ(q.list[1].rgba[3], 0.5f);  // alpha is always the caller's
    }
    // The third glyph after "0": the caller's colour again.
    const Quads back = walk(f, "A\033[31mB\033[0mC", text_caller_colour, caller);
    EXPECT_NEAR(back.list[2].rgba[0], 0.2f, 1e-5);
}

TEST(Text, HostileTextStaysInBounds) {
    const BitmapFont f = stock_font();
    std::string long_name(10000, 'W');
    EXPECT_NEAR(text_width(f, long_name.c_str()), 10000 * f.advance[uint8_t('W')], 1.0);  // float sums
    // Escapes with too many parameters, huge numbers, or cut off at the end.
    std::string many = "\033[";
    for (int i = 0; i < 500; ++i) many += "31;";
    many += "99999999999999999mX";
    // An escape with 500 parameters, ending in a number too large for any integer, is passed over
    // whole, which leaves only 'X'.
    EXPECT_EQ(walk(f, many.c_str()).list.size(), 1u);
    // An escape cut off by the end of the string stops the walk after 'A' and 'B'; a lone escape
    // character emits nothing.
    EXPECT_EQ(walk(f, "AB\033[31").list.size(), 2u);
    EXPECT_EQ(walk(f, "\033").list.size(), 0u);
    EXPECT_EQ(walk(f, "").list.size(), 0u);
    // A null string measures zero.
    EXPECT_EQ(text_width(f, nullptr), 0.0f);
}

}  // namespace

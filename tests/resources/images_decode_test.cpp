// Image readers over memory: the raw predictive format, PPM/PGM, PNG transforms and
// text chunks, the pyramid rules, PNG writing, and hostile input.
#include <png.h>
#include <zlib.h>

#include <cstring>

#include "base/base.h"
#include "images_fixtures.h"
#include "testkit/testkit.h"

namespace {

// Exercises the image decoders over in-memory bytes: the K6/K7 predictive format, binary and ASCII
// PNM, PNG colour transforms and text chunks, pyramid building, PNG writers and malformed input.
// `decode` wraps `image_decode` with a fixed name, and `px` locates a pixel of any pyramid level,
// so tests can check levels as well as the base image. Inputs are written by hand or built with
// the fixture encoders (`make_k67`, `make_ppm`, `make_png`). Tests then check channels, bit depth,
// level count, sample bytes, and the text written into the error buffer. The last group goes
// through the resource layer to load images with their ".info" side file, write grey PNGs into the
// home folder, and number screenshots.
Image* decode(const ByteVec& b, int flags = 0, char* err = nullptr) {
    return image_decode(b.data(), b.size(), flags, err, "test");
}

// Each level halves both sides with truncation but never below 1; for example, 13 x 7 becomes 6 x
// 3, then 3 x 1, then 1 x 1. The offset within the level is scaled by channels times bytes per
// sample.
const uint8_t* px(const Image* img, int level, int x, int y) {
    int w = img->width, h = img->height;
    for (int i = 0; i < level; ++i) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return img->pixels + image_level_offset(img->width, img->height, img->channels, level) +
           (size_t(y) * size_t(w) + size_t(x)) * size_t(img->channels) * size_t(img->bits / 8);
}

}  // namespace

TEST(ImagesK67, OnePixelIsStoredUnchanged) {
    // With no neighbours to predict from, the first texel's stored bytes are the pixel itself.
    ByteVec file = bytes_of("K6\n1 1\n");
    file.insert(file.end(), {200, 7, 99});
    ImagePtr img(decode(file));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->channels, 3);
    EXPECT_EQ(img->levels, 1);
    EXPECT_EQ(img->size, 6u);  // one texel and the spare one
    EXPECT_EQ(px(img.p, 0, 0, 0)[0], 200);
    EXPECT_EQ(px(img.p, 0, 0, 0)[1], 7);
    EXPECT_EQ(px(img.p, 0, 0, 0)[2], 99);
}

TEST(ImagesK67, PredictionClampsTheGradient) {
    // Left 200 + above 200 - corner 0 = 400 is clamped to 255, so a stored 0 gives 255;
    // left 0 + above 0 - corner 200 = -200 is clamped to 0.
    ByteVec file = bytes_of("K6 # comment\n2\n# another\n2 ");
    // In row-major 2 x 2 order, (0,0) decodes to 0 and (1,0) and (0,1) decode to 200. (1,1) is
    // then the clamped prediction 255 plus a stored 0.
    const uint8_t stored[] = {0, 0, 0, 200, 200, 200, 200, 200, 200, 0, 0, 0};
    file.insert(file.end(), stored, stored + 12);
    ImagePtr a(decode(file));
    ASSERT_TRUE(a);
    EXPECT_EQ(px(a.p, 0, 1, 1)[0], 255);
    ByteVec file2 = bytes_of("K6\n2 2\n");
    // Stored bytes are added to the prediction modulo 256, so in the top row and left column 200 +
    // 56 gives 0.
    const uint8_t stored2[] = {200, 200, 200, 56, 56, 56, 56, 56, 56, 7, 7, 7};
    file2.insert(file2.end(), stored2, stored2 + 12);
    ImagePtr b(decode(file2));
    ASSERT_TRUE(b);
    EXPECT_EQ(px(b.p, 0, 1, 0)[0], 0);   // 200 + 56 wraps to 0
    EXPECT_EQ(px(b.p, 0, 0, 1)[0], 0);
    EXPECT_EQ(px(b.p, 0, 1, 1)[0], 7);  // predicted 0 + 0 - 200 -> 0
}

TEST(ImagesK67, RoundTripsThroughAnIndependentEncoder) {
    // Odd sizes (13 x 7) with 3 and 4 channels; the decoder must build the full pyramid and leave
    // level 0 byte-identical to the encoded input.
    for (int ch : {3, 4}) {
        const int w = 13, h = 7;
        auto pixels = noise_pixels(size_t(w * h * ch), uint32_t(ch));
        ImagePtr img(decode(make_k67(ch, w, h, pixels)));
        ASSERT_TRUE(img);
        EXPECT_EQ(img->channels, ch);
        EXPECT_EQ(img->levels, image_level_count(w, h));
        EXPECT_EQ(0, std::memcmp(img->pixels, pixels.data(), pixels.size()));
    }
}

TEST(ImagesPnm, ReadsEveryVariant) {
    // P6 with a maximum of 15 scales v to v * 255 / 15.
    ByteVec p6 = bytes_of("P6\n# made by hand\n2 1\n15\n");
    p6.insert(p6.end(), {0, 15, 3, 15, 15, 15});
    ImagePtr a(decode(p6));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->channels, 3);
    EXPECT_EQ(px(a.p, 0, 0, 0)[1], 255);
    EXPECT_EQ(px(a.p, 0, 0, 0)[2], 51);
    // A 2 x 1 image gets two levels, because its long side halves once more, down to 1.
    EXPECT_EQ(a->levels, 2);
    EXPECT_EQ(px(a.p, 1, 0, 0)[2], (51 + 255) >> 1);  // pairs along the long side

    // ASCII P3 takes all header fields on one line and a comment between the header and the
    // samples.
    ImagePtr b(decode(bytes_of("P3\n2 1 255\n# comment inside\n1 2 3 4 5 6\n")));
    ASSERT_TRUE(b);
    EXPECT_EQ(px(b.p, 0, 1, 0)[2], 6);

    ByteVec p5 = bytes_of("P5 3 1 255\n");
    p5.insert(p5.end(), {9, 8, 7});
    ImagePtr c(decode(p5));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->channels, 1);
    EXPECT_EQ(c->levels, 1);  // grey arrays get no pyramid
    EXPECT_EQ(c->pixels[2], 7);

    // Asking for RGBA turns each grey sample into three equal colour bytes plus opaque alpha, so
    // the third pixel sits at bytes 8 to 11.
    ImagePtr grey_rgba(decode(p5, kImageRGBA));
    ASSERT_TRUE(grey_rgba);
    EXPECT_EQ(grey_rgba->channels, 4);
    EXPECT_EQ(grey_rgba->pixels[8], 7);
    EXPECT_EQ(grey_rgba->pixels[11], 255);

    // With a maximum of 100, 100 maps to 255, and 50 maps to 50 * 255 / 100 = 127.5, truncated to
    // 127.
    ImagePtr d(decode(bytes_of("P2 2 1 100\n100 50\n")));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->pixels[0], 255);
    EXPECT_EQ(d->pixels[1], 127);

    // 16-bit samples (maximum above 255) are two big-endian bytes.
    ByteVec p6w = bytes_of("P6 1 1 65535\n");
    // 0xffff maps to 255, and 0x8000 = 32768 maps to 32768 * 255 / 65535 = 127.5, truncated to
    // 127.
    p6w.insert(p6w.end(), {0xff, 0xff, 0x80, 0x00, 0x00, 0x00});
    ImagePtr e(decode(p6w, kImageNoMips));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->pixels[0], 255);
    EXPECT_EQ(e->pixels[1], 127);
    EXPECT_EQ(e->pixels[2], 0);

    ImagePtr f(decode(make_ppm(1, 1, {1, 2, 3}), kImageRGBA));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->channels, 4);
    EXPECT_EQ(px(f.p, 0, 0, 0)[3], 255);
}

TEST(ImagesPnm, AsciiSamplesOutOfRangeAreClamped) {
    // Below zero reads as 0 and above the maximum as full, however large: a sample of
    // 2^55 or more used to overflow while it was scaled.
    ImagePtr g(decode(bytes_of("P2 5 1 100\n-7 36028797018963968 9223372036854775807 300 50\n")));
    ASSERT_TRUE(g);
    const uint8_t want[5] = {0, 255, 255, 255, 127};
    EXPECT_EQ(0, std::memcmp(g->pixels, want, sizeof want));
    // Values beyond the 64-bit range clamp the same way, to full or to 0.
    ImagePtr c(decode(bytes_of("P3 1 1 255\n99999999999999999999 -99999999999999999999 128\n"), kImageNoMips));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->pixels[0], 255);
    EXPECT_EQ(c->pixels[1], 0);
    EXPECT_EQ(c->pixels[2], 128);
}

TEST(ImagesBadInput, IsRefusedWithAClearMessage) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const std::string png_sig = "\x89PNG\r\n\x1a\n";
    // Size limits are checked before data length. That is why 30000 x 30000 reports a bad size
    // even though its 64 bytes are also far too few, while 8000 x 8000 passes the limit and is
    // reported as truncated.
    const Case cases[] = {
        {"truncated P6 pixels", "P6 4 4 255\n" + std::string(10, 'x'), "Truncated PPM data"},
        {"P6 header far larger than the file", "P6 8000 8000 255\n" + std::string(64, 'x'), "Truncated PPM data"},
        {"P6 sizes whose product overflows", "P6 4294967296 4294967296 255\n", "Bad PPM size"},
        {"P6 larger than any texture", "P6 30000 30000 255\n" + std::string(64, 'x'), "Bad PPM size"},
        {"negative width", "P6 -3 4 255\n", "Can't get PPM dimensions"},
        {"unreadable height", "P5 3 x 255\n", "Can't get PGM dimensions"},
        {"maximum of zero", "P5 1 1 0\n\x01", "Bad PGM size"},
        {"ASCII header claiming more samples than bytes", "P3 1000 1000 255\n1 2 3", "Truncated PPM data"},
        {"truncated K7 pixels", "K7\n2 2\n" + std::string(15, '\0'), "Truncated K7 data"},
        {"K6 with no dimensions", "K6\nabc", "Can't get K6 dimensions"},
        {"K6 sizes whose product overflows", "K6 65536 65536\n", "Can't get K6 dimensions"},
        {"truncated PNG", png_sig + "\0\0\0\x0dIHDR", "PNG error"},
        {"not an image", "hello world", "Not a PNG file"},
    };
    for (const Case& c : cases) {
        char err[kImageErrorSize] = {};
        // `image_free` runs on whatever came back, so an image that is wrongly accepted does not
        // outlive its case.
        Image* img = decode(bytes_of(c.bytes), 0, err);
        EXPECT_EQ(img, nullptr) << c.what;
        image_free(img);
        EXPECT_NE(std::strstr(err, c.message), nullptr) << c.what << ": " << err;
    }
    char err[kImageErrorSize];
    // A "P7" header reaches the PNM reader only when it is called directly, and there it fails
    // header parsing.
    EXPECT_EQ(image_decode_pnm(reinterpret_cast<const uint8_t*>("P7 1 1 1"), 8, 0, err), nullptr);
    EXPECT_STREQ(err, "Can't parse PPM header");
}

namespace {

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
void put_be32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
// Offsets where chunks start.
std::vector<size_t> chunk_starts(const ByteVec& png) {
    std::vector<size_t> out;
    for (size_t at = 8; at + 12 <= png.size(); at += be32(&png[at]) + 12) out.push_back(at);
    return out;
}

}  // namespace

TEST(ImagesBadInput, PngThatClaimsMoreThanTheFileHolds) {
    PngSpec s;
    s.width = 1024;
    s.height = 1024;
    s.colour_type = PNG_COLOR_TYPE_RGB;
    // Noise barely compresses, so the image data is large enough to be cut at chunk boundaries
    // well inside it.
    s.rows = noise_pixels(size_t(1024) * 1024 * 3, 1);
    const ByteVec full = make_png(s);
    char err[kImageErrorSize] = {};
    {
        ImagePtr whole(decode(full, kImageNoMips, err));
        EXPECT_TRUE(whole) << err;
    }
    // Cut inside a chunk: refused before libpng allocates anything for it.
    ByteVec cut(full.begin(), full.begin() + 200);
    EXPECT_EQ(decode(cut, 0, err), nullptr);
    EXPECT_STREQ(err, "Truncated PNG data");
    // Cut at a chunk boundary half way: libpng runs out of image data.
    const std::vector<size_t> starts = chunk_starts(full);
    ASSERT_GT(starts.size(), 4u);
    ByteVec half(full.begin(), full.begin() + long(starts[starts.size() / 2]));
    EXPECT_EQ(decode(half, 0, err), nullptr);
    EXPECT_NE(std::strstr(err, "PNG error"), nullptr) << err;
    // A text chunk whose length claims 1.4 GB.
    ByteVec liar(full.begin(), full.begin() + 33);
    // The length bytes 0x57000017 come to about 1.46e9. They are followed by the tEXt type, the
    // keyword "Comment", its NUL and a single byte of text.
    const uint8_t text[] = {0x57, 0, 0, 0x17, 't', 'E', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'};
    liar.insert(liar.end(), text, text + sizeof text);
    EXPECT_EQ(decode(liar, 0, err), nullptr);
    EXPECT_STREQ(err, "Truncated PNG data");
}

TEST(ImagesBadInput, PngHeaderFarLargerThanItsData) {
    // A valid 1 x 1 image whose header is rewritten to 8192 x 8192 (with a correct CRC):
    // the few compressed bytes present could never inflate to that many rows.
    PngSpec s;
    s.colour_type = PNG_COLOR_TYPE_RGB;
    s.rows = {1, 2, 3};
    ByteVec png = make_png(s);
    // IHDR's width sits at byte 16 (signature 8, length 4, type 4) and its height at byte 20. The
    // CRC covers the 17 bytes of type and data from byte 12 and is stored at byte 29.
    put_be32(&png[16], 8192);
    put_be32(&png[20], 8192);
    put_be32(&png[29], uint32_t(crc32(crc32(0, nullptr, 0), &png[12], 17)));
    char err[kImageErrorSize] = {};
    EXPECT_EQ(decode(png, 0, err), nullptr);
    // The "PNG error:" prefix shows this truncation is reported during libpng's row decoding,
    // unlike the chunk-length checks above.
    EXPECT_STREQ(err, "PNG error: Truncated PNG data");
}

TEST(ImagesPng, TransformsToRgbOrRgba) {
    struct Case {
        const char* what;
        PngSpec png;
        int channels;
        uint8_t first[4];
    };
    PngSpec pal;
    pal.width = 2;
    pal.colour_type = PNG_COLOR_TYPE_PALETTE;
    pal.palette = {10, 20, 30, 40, 50, 60};
    pal.rows = {1, 0};
    // tRNS gives alpha 128 to palette index 0 only. Index 1, used by the first pixel, stays opaque
    // at 255, and the output gains a fourth channel.
    PngSpec pal_t = pal;
    pal_t.trns = {128};
    PngSpec grey1;
    grey1.width = 8;
    grey1.colour_type = PNG_COLOR_TYPE_GRAY;
    grey1.depth = 1;
    // 0x80 makes the first of eight 1-bit samples white, so it expands to 255 in three channels.
    grey1.rows = {0x80};
    PngSpec grey16;
    grey16.colour_type = PNG_COLOR_TYPE_GRAY;
    grey16.depth = 16;
    grey16.rows = {0xab, 0xcd};
    PngSpec ga;
    ga.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA;
    ga.rows = {77, 99};
    PngSpec rgb_t;
    rgb_t.colour_type = PNG_COLOR_TYPE_RGB;
    rgb_t.rows = {1, 2, 3};
    // The transparent colour is given as three 16-bit values, 1, 2 and 3, matching the only pixel,
    // so its alpha becomes 0.
    rgb_t.trns = {0, 1, 0, 2, 0, 3};
    PngSpec rgba16;
    rgba16.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba16.depth = 16;
    // 16-bit samples keep only their high byte.
    rgba16.rows = {0x12, 0, 0x34, 0, 0x56, 0, 0x78, 0};
    PngSpec interlaced;
    interlaced.width = 9;
    interlaced.height = 9;
    interlaced.interlace = true;
    interlaced.colour_type = PNG_COLOR_TYPE_RGB;
    interlaced.rows = noise_pixels(9 * 9 * 3, 4);
    const Case cases[] = {
        {"palette", pal, 3, {40, 50, 60}},
        {"palette with transparency", pal_t, 4, {40, 50, 60, 255}},
        {"1-bit grey", grey1, 3, {255, 255, 255}},
        {"16-bit grey", grey16, 3, {0xab, 0xab, 0xab}},
        {"grey and alpha", ga, 4, {77, 77, 77, 99}},
        {"RGB with a transparent colour", rgb_t, 4, {1, 2, 3, 0}},
        {"16-bit RGBA", rgba16, 4, {0x12, 0x34, 0x56, 0x78}},
        {"interlaced", interlaced, 3, {interlaced.rows[0], interlaced.rows[1], interlaced.rows[2]}},
    };
    for (const Case& c : cases) {
        ImagePtr img(decode(make_png(c.png)));
        ASSERT_TRUE(img) << c.what;
        EXPECT_EQ(img->channels, c.channels) << c.what;
        EXPECT_EQ(img->width, c.png.width) << c.what;
        for (int k = 0; k < c.channels; ++k) EXPECT_EQ(img->pixels[k], c.first[k]) << c.what << " channel " << k;
        EXPECT_EQ(img->levels, image_level_count(c.png.width, c.png.height)) << c.what;
    }
    ImagePtr palette_second(decode(make_png(pal_t)));
    EXPECT_EQ(palette_second->pixels[4 + 3], 128);  // index 0 takes the tRNS alpha
    ImagePtr interlaced_img(decode(make_png(interlaced), kImageNoMips));
    // Without a pyramid, the deinterlaced buffer must equal the source rows byte for byte.
    EXPECT_EQ(0, std::memcmp(interlaced_img->pixels, interlaced.rows.data(), interlaced.rows.size()));
}

TEST(ImagesPng, AskedForRgbaGivesColourThenOpaqueAlphaPerPixel) {
    // Three pixels with every channel different, so a filler put first or a channel
    // order turned round shows.
    PngSpec rgb;
    rgb.width = 3;
    rgb.colour_type = PNG_COLOR_TYPE_RGB;
    rgb.rows = {1, 2, 3, 40, 50, 60, 200, 100, 7};
    PngSpec grey;
    grey.width = 3;
    grey.colour_type = PNG_COLOR_TYPE_GRAY;
    grey.rows = {9, 128, 250};
    PngSpec pal;
    pal.width = 3;
    pal.colour_type = PNG_COLOR_TYPE_PALETTE;
    pal.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    pal.rows = {2, 0, 1};
    struct Case {
        const char* what;
        const PngSpec& png;
        uint8_t want[12];
    };
    const Case cases[] = {
        {"RGB", rgb, {1, 2, 3, 255, 40, 50, 60, 255, 200, 100, 7, 255}},
        {"grey", grey, {9, 9, 9, 255, 128, 128, 128, 255, 250, 250, 250, 255}},
        {"palette", pal, {70, 80, 90, 255, 10, 20, 30, 255, 40, 50, 60, 255}},
    };
    for (const Case& c : cases) {
        // Level 0 must have the same layout with and without a pyramid.
        for (int flags : {int(kImageRGBA), kImageRGBA | kImageNoMips}) {
            ImagePtr img(decode(make_png(c.png), flags));
            ASSERT_TRUE(img) << c.what;
            ASSERT_EQ(img->channels, 4) << c.what;
            EXPECT_EQ(0, std::memcmp(img->pixels, c.want, sizeof c.want)) << c.what << " flags " << flags;
        }
    }
}

TEST(ImagesPng, HeightsIgnoreTransparency) {
    // The same pixels with and without a tRNS chunk give the same 16-bit grey samples.
    PngSpec pal;
    pal.width = 3;
    pal.colour_type = PNG_COLOR_TYPE_PALETTE;
    // With kImageGrey16, all colour types decode to one 16-bit channel. Each tRNS entry below
    // marks a colour that really occurs, so ignoring transparency is what makes the two buffers
    // equal.
    pal.palette = {10, 20, 30, 200, 200, 200, 0, 0, 255};
    pal.rows = {1, 0, 2};
    PngSpec grey;
    grey.width = 3;
    grey.colour_type = PNG_COLOR_TYPE_GRAY;
    grey.rows = {9, 128, 250};
    PngSpec grey4 = grey;
    grey4.depth = 4;
    // At 4 bits, a 3-pixel row fills two bytes, giving samples 3, 15 and 0. The tRNS value 3
    // therefore hits the first pixel.
    grey4.rows = {0x3f, 0x00};
    PngSpec rgb;
    rgb.width = 3;
    rgb.colour_type = PNG_COLOR_TYPE_RGB;
    rgb.rows = {1, 2, 3, 40, 50, 60, 200, 100, 7};
    struct Case {
        const char* what;
        PngSpec plain;
        std::vector<uint8_t> trns;
    };
    const Case cases[] = {
        {"palette", pal, {0, 128}},
        {"grey", grey, {0, 128}},
        {"4-bit grey", grey4, {0, 3}},
        {"RGB", rgb, {0, 40, 0, 50, 0, 60}},
    };
    for (const Case& c : cases) {
        PngSpec clear = c.plain;
        clear.trns = c.trns;
        char err[kImageErrorSize] = {};
        const ByteVec a = make_png(c.plain), b = make_png(clear);
        // The image decoded without tRNS is the reference; `err` reports the failure if the tRNS
        // version is refused.
        ImagePtr want(image_decode_png(a.data(), a.size(), kImageGrey16, err));
        ImagePtr got(image_decode_png(b.data(), b.size(), kImageGrey16, err));
        ASSERT_TRUE(want) << c.what;
        ASSERT_TRUE(got) << c.what << ": " << err;
        EXPECT_EQ(got->channels, 1) << c.what;
        EXPECT_EQ(got->bits, 16) << c.what;
        ASSERT_EQ(got->size, want->size) << c.what;
        EXPECT_EQ(0, std::memcmp(got->pixels, want->pixels, want->size)) << c.what;
    }
}

TEST(ImagesPng, KeepFormatReturnsSixteenBitGreyInMachineOrder) {
    const uint16_t samples[6] = {0, 1, 255, 256, 40000, 65535};
    uint8_t* data = nullptr;
    size_t n = 0;
    ASSERT_TRUE(png_encode_grey16(samples, 3, 2, &data, &n));
    // kImageKeepFormat returns the samples in native byte order, so a byte compare against the
    // uint16_t array holds on any endianness. The encoder's buffer goes back through `dv_free`.
    ImagePtr img(image_decode(data, n, kImageKeepFormat, nullptr));
    dv_free(data);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->channels, 1);
    EXPECT_EQ(img->bits, 16);
    EXPECT_EQ(img->size, sizeof samples);
    EXPECT_EQ(0, std::memcmp(img->pixels, samples, sizeof samples));
}

TEST(ImagesPng, RgbWriterTakesRowsBottomFirst) {
    const uint8_t rows[2 * 3] = {1, 2, 3, 4, 5, 6};  // bottom row, then top row (1 x 2)
    uint8_t* data = nullptr;
    size_t n = 0;
    // With the flag set, input rows run bottom first, so the decoded top row starts with 4 and the
    // second row starts with 1.
    ASSERT_TRUE(png_encode_rgb(rows, 1, 2, true, &data, &n));
    ImagePtr img(image_decode(data, n, kImageNoMips, nullptr));
    dv_free(data);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixels[0], 4);
    EXPECT_EQ(img->pixels[3], 1);
}

TEST(ImagesPng, TextChunksBecomeOptions) {
    PngSpec s;
    s.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    s.width = 2;
    s.rows = {255, 0, 0, 255, 0, 0, 255, 0};
    s.texts = {{"Comment", "[mip_max_alpha]"}, {"Comment", " [compress]"}};
    // The two Comment texts are joined in file order with nothing added, which is why the second
    // one keeps its leading space.
    ImagePtr img(decode(make_png(s)));
    ASSERT_TRUE(img);
    EXPECT_STREQ(img->options, "[mip_max_alpha] [compress]");
    // Maximum alpha instead of the mean, colour weighted by alpha.
    EXPECT_EQ(px(img.p, 1, 0, 0)[3], 255);
    EXPECT_EQ(px(img.p, 1, 0, 0)[0], 255);
    EXPECT_EQ(px(img.p, 1, 0, 0)[2], 0);
}

TEST(ImagesPyramid, ReductionRules) {
    EXPECT_EQ(image_level_count(4, 2), 3);
    // 4 x 2 has levels 4 x 2, 2 x 1 and 1 x 1, which is 8 + 2 + 1 texels plus one spare, times 3
    // channels, or 36 bytes.
    EXPECT_EQ(image_pyramid_bytes(4, 2, 3), size_t(3 * (8 + 2 + 1 + 1)));
    EXPECT_EQ(image_pyramid_bytes(1 << 16, 1 << 16, 4), 0u);  // refused, not overflowed
    // RGBA 2 x 2: alpha sums 255 (neither 0 nor 1020), so colour is alpha-weighted.
    uint8_t rgba[4 * 5] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0};
    image_build_mips(rgba, 2, 2, 4, false);
    EXPECT_EQ(rgba[16], 255);
    EXPECT_EQ(rgba[18], 0);
    EXPECT_EQ(rgba[19], 63);
    // All opaque (1020) and all clear (0) take the plain mean.
    for (uint8_t a : {uint8_t(255), uint8_t(0)}) {
        uint8_t q[4 * 5] = {100, 0, 0, a, 201, 0, 0, a, 0, 0, 0, a, 3, 0, 0, a};
        image_build_mips(q, 2, 2, 4, false);
        // The plain mean is (100 + 201 + 0 + 3) >> 2 = 76 for both alpha values.
        EXPECT_EQ(q[16], (100 + 201 + 0 + 3) >> 2);
    }
    // RGB 2 x 2: plain mean.
    uint8_t rgb[3 * 5] = {10, 0, 0, 20, 0, 0, 30, 0, 0, 41, 0, 0};
    image_build_mips(rgb, 2, 2, 3, false);
    // (10 + 20 + 30 + 41) >> 2 = 25, at byte 12, right after the four base texels.
    EXPECT_EQ(rgb[12], 25);
}

TEST(ImagesPyramid, CustomLevelsComeFromTheImage) {
    // 8 x 12: level 0 is the top 8 x 8, level 1 (4 x 4) under it at the left edge, level
    // 2 (2 x 2) right of level 1, level 3 (1 x 1) under level 2.
    auto make = [](int h) {
        // Red holds x and green holds y for each texel, so a level's pixel shows where it was cut
        // from. The options string is copied with its terminator.
        Image* img = new Image;
        img->width = 8;
        img->height = h;
        img->channels = 3;
        img->levels = 1;
        img->size = size_t(8 * h * 3);
        img->pixels = static_cast<uint8_t*>(dv_alloc(img->size));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 8; ++x) {
                uint8_t* p = img->pixels + (size_t(y) * 8 + size_t(x)) * 3;
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = 1;
            }
        const char opt[] = "[mip_custom]";
        img->options = static_cast<char*>(dv_alloc(sizeof opt));
        std::memcpy(img->options, opt, sizeof opt);
        return img;
    };
    ImagePtr img(make(12));
    char warning[kImageErrorSize];
    ASSERT_TRUE(image_make_pyramid(img.p, "custom.png", warning));
    EXPECT_STREQ(warning, "");
    EXPECT_EQ(img->height, 8);
    EXPECT_EQ(img->levels, 4);
    // Level 1 begins at source row 8 and level 2 at column 4. Level 3 sits at column 4, row 10.
    EXPECT_EQ(px(img.p, 1, 0, 0)[1], 8);
    EXPECT_EQ(px(img.p, 1, 3, 3)[0], 3);
    EXPECT_EQ(px(img.p, 2, 0, 0)[0], 4);
    EXPECT_EQ(px(img.p, 2, 1, 1)[1], 9);
    EXPECT_EQ(px(img.p, 3, 0, 0)[0], 4);
    EXPECT_EQ(px(img.p, 3, 0, 0)[1], 10);

    // Height 11 doesn't give the layout that [mip_custom] needs. The call still succeeds but sets
    // a warning, keeps the full height and builds a normal pyramid.
    ImagePtr bad(make(11));
    ASSERT_TRUE(image_make_pyramid(bad.p, "custom.png", warning));
    EXPECT_STREQ(warning, "Warning: Invalid height for custom MIP map in 'custom.png'");
    EXPECT_EQ(bad->height, 11);
    EXPECT_EQ(bad->levels, image_level_count(8, 11));
}

class ImagesFiles : public TempHome {};

TEST_F(ImagesFiles, LoadsThroughTheFileLayerWithTheInfoSideFile) {
    PngSpec s;
    s.rows = {1, 2, 3};
    s.texts = {{"Comment", "[compress]"}};
    write_file(data() + "pics/a.png", string_of(make_png(s)));
    write_file(data() + "pics/a.png.info", "[mip_max_alpha]\n");
    ImagePtr img(image_load(res(), "@pics/a.png"));
    ASSERT_TRUE(img);
    // The side file's text is appended right after the PNG's own options, with no separator, and
    // keeps its newline.
    EXPECT_STREQ(img->options, "[compress][mip_max_alpha]\n");
    char err[kImageErrorSize];
    EXPECT_EQ(image_load(res(), "@pics/missing.png", 0, err), nullptr);
    EXPECT_STREQ(err, "Can't open '@pics/missing.png'");
}

TEST_F(ImagesFiles, WritesSixteenBitGreyIntoTheHomeFolder) {
    const uint16_t samples[4] = {1, 2, 3, 60000};
    // The file is written under the home folder, not the data folder, and no ".tmp" file is left
    // beside it. Reading it back with kImageKeepFormat returns the exact samples.
    ASSERT_TRUE(png_write_grey16(res(), "@track/terrain.png", samples, 2, 2));
    EXPECT_TRUE(file_exists(home() + "track/terrain.png"));
    EXPECT_FALSE(file_exists(home() + "track/terrain.png.tmp"));
    ImagePtr img(image_load(res(), "@track/terrain.png", kImageKeepFormat));
    ASSERT_TRUE(img);
    EXPECT_EQ(0, std::memcmp(img->pixels, samples, sizeof samples));
}

TEST_F(ImagesFiles, ScreenshotsCountOnFromTheHighestNumber) {
    // The counter starts after the highest numbered name, 007. A name without a number is ignored,
    // and each save moves on by one.
    write_file(home() + "screenshot007.png", "old");
    write_file(home() + "screenshotx.png", "not numbered");
    ScreenshotCounter counter;
    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};  // 1 x 2, bottom row first
    char shown[64];
    ASSERT_TRUE(screenshot_save(res(), counter, rgb, 1, 2, shown, sizeof shown));
    EXPECT_STREQ(shown, "Saved \"screenshot008.png\"");
    ASSERT_TRUE(screenshot_save(res(), counter, rgb, 1, 2, shown, sizeof shown));
    EXPECT_STREQ(shown, "Saved \"screenshot009.png\"");
    ImagePtr img(image_load(res(), "@screenshot008.png", kImageNoMips));
    ASSERT_TRUE(img);
    // The source rows are given bottom first, but the file holds the top row first, so the first
    // decoded pixel is 4.
    EXPECT_EQ(img->pixels[0], 4);  // written top row first
}

// Image readers and the mip pyramid. Every reader works on bytes in memory and checks
// each size a header claims against the bytes actually present before allocating, so a
// lying or truncated file is refused instead of read past its end.
#include "resources/images.h"

#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/base.h"
#include "platform/platform.h"
#include "resources/files.h"

namespace {

// Largest side and pixel count we accept: far above any texture or terrain, far below
// what would overflow the pyramid arithmetic.
constexpr long kMaxSide = 1 << 15;
// Each side can be as much as 32768, which makes 2^30 pixels for a square image, so for most large
// images this pixel cap is the limit that applies: 8192 x 8192 (2^26) passes and 8193 x 8192 does
// not.
constexpr size_t kMaxPixels = size_t(1) << 26;

// Formats into the caller's buffer, cutting long text at kImageErrorSize bytes; a null buffer
// means the caller wants no message, and nothing is formatted.
void set_error(char* error, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void set_error(char* error, const char* fmt, ...) {
    if (!error) return;
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(error, kImageErrorSize, fmt, args);
    va_end(args);
}

// A request for zero bytes still allocates one, so a returned image always has a non-null pixel
// pointer; size keeps the requested count. The image starts as a single level.
Image* new_image(int width, int height, int channels, int bits, size_t bytes) {
    uint8_t* pixels = static_cast<uint8_t*>(dv_alloc(bytes ? bytes : 1));
    if (!pixels) return nullptr;
    Image* img = new Image;
    img->width = width;
    img->height = height;
    img->channels = channels;
    img->bits = bits;
    img->levels = 1;
    img->size = bytes;
    img->pixels = pixels;
    return img;
}

// Takes long so that the -1 that Cursor::read_int returns for a missing number, or any negative
// value, fails here. The product is formed in size_t only after each side is known to be at most
// kMaxSide, so it cannot overflow.
bool sizes_ok(long width, long height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide &&
           size_t(width) * size_t(height) <= kMaxPixels;
}

// A byte cursor with the scanf-like helpers the text headers need.
struct Cursor {
    // Next unread byte; each reader advances it. end is one past the last byte, and no reader
    // moves p beyond it.
    const uint8_t* p;
    const uint8_t* end;
    bool at_end() const { return p >= end; }
    void skip_space() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'))
            ++p;
    }
    // White space and '#' comment lines, as " #%*[^\n]" repeatedly.
    void skip_comments() {
        // Loops so that several comment lines, with blank lines between them, are all skipped. The
        // newline that ends a comment is eaten by the next skip_space.
        for (;;) {
            skip_space();
            if (p >= end || *p != '#') return;
            while (p < end && *p != '\n') ++p;
        }
    }
    // A decimal number as "%d" reads it; -1 when there is none. Values past the
    // accepted range saturate (they are refused by the size checks anyway).
    long read_int() {
        // When no digit follows the optional sign, p stays where it was, with the sign unread, so
        // the caller can retry. A negative number such as "-5" is returned as it is.
        skip_space();
        const uint8_t* q = p;
        bool neg = false;
        if (q < end && (*q == '-' || *q == '+')) neg = *q++ == '-';
        if (q >= end || *q < '0' || *q > '9') return -1;
        long v = 0;
        while (q < end && *q >= '0' && *q <= '9') {
            // Staying below LONG_MAX / 16 keeps v * 10 + 9 from overflowing. Further digits are
            // still consumed, so the cursor ends after the whole number even though the value
            // stops growing.
            if (v < LONG_MAX / 16) v = v * 10 + (*q - '0');
            ++q;
        }
        p = q;
        return neg ? -v : v;
    }
    // First white-space-delimited word, at most 15 characters, as "%15s".
    void read_word(char out[16]) {
        // Characters beyond the 15th are left unread. out is always terminated and is empty when
        // the input has no word.
        skip_space();
        int n = 0;
        while (p < end && n < 15 && !(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' ||
                                       *p == '\v' || *p == '\f'))
            out[n++] = char(*p++);
        out[n] = 0;
    }
};

}  // namespace

// ---- Mip pyramid -----------------------------------------------------------------------

int image_level_count(int width, int height) {
    // Counts levels down to 1 x 1, rounding each side down. 8 x 2 gives 8x2, 4x1, 2x1, 1x1: 4
    // levels. A 5-wide side goes 5, 2, 1.
    int n = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++n;
    }
    return n;
}

// Sums the byte sizes of every level before level, which gives that level's start in a packed
// pyramid. 4 x 4 RGB at level 2: 48 + 12 = 60.
size_t image_level_offset(int width, int height, int channels, int level) {
    size_t off = 0;
    for (int i = 0; i < level; ++i) {
        off += size_t(width) * size_t(height) * size_t(channels);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    return off;
}

// All levels plus one spare texel of channels bytes, which callers zero. 4 x 4 RGB: 48 + 12 + 3 =
// 63, then + 3 = 66. Returns 0 for a bad size or a channel count outside 1..4, and callers treat 0
// as failure.
size_t image_pyramid_bytes(int width, int height, int channels) {
    if (!sizes_ok(width, height) || channels < 1 || channels > 4) return 0;
    int levels = image_level_count(width, height);
    return image_level_offset(width, height, channels, levels) + size_t(channels);
}

namespace {

// One level from the previous. A dimension of 1 stays 1, and then texels combine in
// pairs along the other one by the same rules as the 2 x 2 case.
void reduce_level(const uint8_t* src, int sw, int sh, uint8_t* dst, int ch, bool max_alpha) {
    const int dw = sw > 1 ? sw / 2 : 1;
    const int dh = sh > 1 ? sh / 2 : 1;
    const int nx = sw > 1 ? 2 : 1;
    const int ny = sh > 1 ? 2 : 1;
    const int count = nx * ny;
    // count is 1, 2 or 4, so the average is a shift. full is the alpha sum when every source texel
    // is opaque.
    const int shift = count == 4 ? 2 : count == 2 ? 1 : 0;
    const unsigned full = 255u * unsigned(count);
    // An odd source side loses its last column or row, because dw and dh round down: a 5-wide row
    // yields 2 texels from columns 0 to 3.
    const size_t row = size_t(sw) * size_t(ch);
    for (int y = 0; y < dh; ++y) {
        // r1 is used only when there are two rows. A one-row source reads r0 alone, because the j
        // loop and the count of 2 path select the second texel from the same row.
        const uint8_t* r0 = src + size_t(y * ny) * row;
        const uint8_t* r1 = r0 + (ny == 2 ? row : 0);
        uint8_t* out = dst + size_t(y) * size_t(dw) * size_t(ch);
        // Unrolled path for RGB, which has no alpha and needs no weighting.
        if (ch == 3) {
            if (count == 4) {
                for (int x = 0; x < dw; ++x, out += 3) {
                    const uint8_t* a = r0 + size_t(x) * 6;
                    const uint8_t* b = r1 + size_t(x) * 6;
                    out[0] = uint8_t((a[0] + a[3] + b[0] + b[3]) >> 2);
                    out[1] = uint8_t((a[1] + a[4] + b[1] + b[4]) >> 2);
                    out[2] = uint8_t((a[2] + a[5] + b[2] + b[5]) >> 2);
                }
            } else {
                for (int x = 0; x < dw; ++x, out += 3) {
                    const uint8_t* a = r0 + size_t(x) * size_t(nx) * 3;
                    // In a one-texel-wide column (nx == 1) the pair is this texel and the one
                    // below it. Otherwise it is this texel and its right neighbour.
                    const uint8_t* b = nx == 2 ? a + 3 : r1 + size_t(x) * 3;
                    for (int c = 0; c < 3; ++c) out[c] = uint8_t((a[c] + b[c]) >> shift);
                }
            }
            continue;
        }
        for (int x = 0; x < dw; ++x, out += ch) {
            const uint8_t* t[4];
            int k = 0;
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i)
                    t[k++] = (j ? r1 : r0) + size_t(x * nx + i) * size_t(ch);
            // One and two channels are plain averages; the second channel of a two-channel image
            // is averaged like any other.
            if (ch != 4) {
                for (int c = 0; c < ch; ++c) {
                    unsigned s = 0;
                    for (int i = 0; i < count; ++i) s += t[i][c];
                    out[c] = uint8_t(s >> shift);
                }
                continue;
            }
            // amax is the largest alpha among the combined texels; it is used only for the
            // max_alpha result.
            unsigned asum = 0, amax = 0;
            for (int i = 0; i < count; ++i) {
                asum += t[i][3];
                if (t[i][3] > amax) amax = t[i][3];
            }
            for (int c = 0; c < 3; ++c) {
                unsigned s = 0;
                // Partly transparent blocks weight each colour by its alpha, so the colour of
                // transparent texels does not bleed in. Blocks that are all clear or all opaque
                // have equal weights and use the plain average. Example of a 2 x 2 block: colours
                // 200, 0, 0, 0 with alphas 255, 0, 0, 0 give asum 255 and colour 200. Alpha
                // becomes 63, or 255 with max_alpha.
                if (asum != 0 && asum != full) {
                    for (int i = 0; i < count; ++i) s += unsigned(t[i][c]) * t[i][3];
                    // A weighted average of values up to 255 stays within 0..255, so the narrowing
                    // is exact.
                    out[c] = uint8_t(s / asum);
                } else {
                    for (int i = 0; i < count; ++i) s += t[i][c];
                    out[c] = uint8_t(s >> shift);
                }
            }
            out[3] = uint8_t(max_alpha ? amax : asum >> shift);
        }
    }
}

}  // namespace

// pixels must hold image_pyramid_bytes for these sizes. Each level is written right after the one
// it was reduced from, the same layout image_level_offset describes. The spare texel at the end is
// not touched.
void image_build_mips(uint8_t* pixels, int width, int height, int channels, bool max_alpha) {
    uint8_t* src = pixels;
    while (width > 1 || height > 1) {
        uint8_t* dst = src + size_t(width) * size_t(height) * size_t(channels);
        reduce_level(src, width, height, dst, channels, max_alpha);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        src = dst;
    }
}

bool image_has_option(const Image* img, const char* option) {
    // A plain substring test over the whole option text: a null image or null options gives false,
    // and the tag matches anywhere in the text.
    return img && img->options && std::strstr(img->options, option);
}

namespace {

// "[mip_custom]": the file already holds its levels, level 1 under level 0 at the left
// edge and every further level under the previous one in the column right of level 1.
// A level that does not fit in the file is computed instead.
void copy_custom_levels(const uint8_t* file, int w, int h, int ch, uint8_t* pyramid, bool max_alpha) {
    const int levels = image_level_count(w, h);
    // The file is w wide and 1.5 h tall. For 8 x 8 levels the file is 8 x 12: level 1 (4x4) at
    // (0,8), level 2 (2x2) at (4,8), level 3 (1x1) at (4,10).
    const int fw = w, fh = h + h / 2;
    const int w1 = w > 1 ? w / 2 : 1;
    int lw = w, lh = h, x = 0, y = 0, pw = 0, ph = 0;
    size_t off = 0, prev = 0;
    for (int l = 0; l < levels; ++l) {
        if (l == 1) {
            x = 0;
            y = h;
        } else if (l == 2) {
            x = w1;
            y = h;
        }
        uint8_t* dst = pyramid + off;
        // Level 0 always fits. A later level that falls outside the file is reduced from the
        // previous level, which has just been placed at prev.
        if (x + lw <= fw && y + lh <= fh) {
            for (int r = 0; r < lh; ++r)
                std::memcpy(dst + size_t(r) * size_t(lw) * size_t(ch),
                            file + (size_t(y + r) * size_t(fw) + size_t(x)) * size_t(ch),
                            size_t(lw) * size_t(ch));
        } else {
            reduce_level(pyramid + prev, pw, ph, dst, ch, max_alpha);
        }
        // From level 2 on, each level sits directly under the one before it in the same column, so
        // y moves down by the height just copied.
        if (l >= 2) y += lh;
        prev = off;
        pw = lw;
        ph = lh;
        off += size_t(lw) * size_t(lh) * size_t(ch);
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
}

}  // namespace

bool image_make_pyramid(Image* img, const char* name, char* warning) {
    if (warning) warning[0] = 0;
    // An image this function does not apply to counts as success and is left unchanged: one that
    // is not 8-bit RGB or RGBA, or one that already has levels. Only a null image gives false
    // here.
    if (!img || img->bits != 8 || (img->channels != 3 && img->channels != 4) || img->levels != 1)
        return img != nullptr;
    const bool max_alpha = image_has_option(img, "[mip_max_alpha]");
    int w = img->width, h = img->height;
    const int ch = img->channels;
    bool custom = false;
    if (image_has_option(img, "[mip_custom]")) {
        // The stored height must be a multiple of 3, so that level 0 is the top two thirds: 12
        // rows give h = 8. Any other height gives a warning, and the whole image is used as level
        // 0 with a computed pyramid.
        if ((2 * h) % 3 == 0 && h >= 3) {
            custom = true;
            h = 2 * h / 3;
        } else if (warning) {
            std::snprintf(warning, kImageErrorSize,
                          "Warning: Invalid height for custom MIP map in '%.200s'", name ? name : "");
        }
    }
    size_t bytes = image_pyramid_bytes(w, h, ch);
    // Fails for a level 0 that is too large or has a bad channel count. The image is left with its
    // single level.
    if (!bytes) return false;
    uint8_t* pyr;
    if (custom) {
        // The levels are read from the lower rows of the file while the packed pyramid is written.
        // Writing over the same buffer would overwrite rows that had not yet been read, so a fresh
        // buffer is used.
        pyr = static_cast<uint8_t*>(dv_alloc(bytes));
        if (!pyr) return false;
        copy_custom_levels(img->pixels, w, h, ch, pyr, max_alpha);
        dv_free(img->pixels);
    } else {
        // Level 0 stays where it is; the smaller levels go after it.
        pyr = static_cast<uint8_t*>(dv_realloc(img->pixels, bytes));
        if (!pyr) return false;
        image_build_mips(pyr, w, h, ch, max_alpha);
    }
    // The spare texel after the last level is zeroed in both branches.
    std::memset(pyr + bytes - size_t(ch), 0, size_t(ch));
    img->pixels = pyr;
    img->size = bytes;
    // For a custom pyramid the height drops from the file height to the height of level 0.
    img->height = h;
    img->levels = image_level_count(w, h);
    return true;
}

namespace {

// Allocates an image of w x h x ch 8-bit samples with room for the pyramid unless the
// caller asked for level 0 only.
Image* alloc_8bit(int w, int h, int ch, int flags) {
    // Size 0 here means a bad size or channel count, and the caller sees it as a null image.
    size_t bytes = (flags & kImageNoMips) ? size_t(w) * size_t(h) * size_t(ch)
                                          : image_pyramid_bytes(w, h, ch);
    if (!bytes) return nullptr;
    return new_image(w, h, ch, 8, bytes);
}

// Requires pixels sized by image_pyramid_bytes, as alloc_8bit and widen_to_rgba give without
// kImageNoMips. The spare texel is found from img->size.
void finish_pyramid(Image* img, int flags) {
    if (flags & kImageNoMips) return;
    image_build_mips(img->pixels, img->width, img->height, img->channels, false);
    std::memset(img->pixels + img->size - size_t(img->channels), 0, size_t(img->channels));
    img->levels = image_level_count(img->width, img->height);
}

// RGB -> RGBA with opaque alpha, level 0 only (the pyramid is built afterwards).
bool widen_to_rgba(Image* img, int flags) {
    // Also accepts one and two channels. Grey is copied into R, G and B, and the second sample of
    // a two-channel image becomes alpha: grey 90 becomes (90, 90, 90, 255). The caller builds the
    // pyramid afterwards.
    if (img->channels == 4) return true;
    const int w = img->width, h = img->height, ch = img->channels;
    size_t bytes = (flags & kImageNoMips) ? size_t(w) * size_t(h) * 4 : image_pyramid_bytes(w, h, 4);
    uint8_t* px = static_cast<uint8_t*>(dv_alloc(bytes));
    if (!px) return false;
    const uint8_t* s = img->pixels;
    uint8_t* d = px;
    for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i, s += ch, d += 4) {
        d[0] = s[0];
        d[1] = ch >= 3 ? s[1] : s[0];
        d[2] = ch >= 3 ? s[2] : s[0];
        d[3] = ch == 2 ? s[1] : 255;
    }
    dv_free(img->pixels);
    img->pixels = px;
    img->size = bytes;
    img->channels = 4;
    img->levels = 1;
    return true;
}

}  // namespace

// ---- "K6" / "K7" ---------------------------------------------------------------------

Image* image_decode_k67(const uint8_t* data, size_t n, int flags, char* error, size_t* used) {
    // Layout: the word K6 (RGB) or K7 (RGBA), width, height, one separator byte, then w * h * ch
    // bytes, each the difference from a predicted value.
    Cursor c{data, data + n};
    char magic[16];
    c.read_word(magic);
    int ch = 0;
    if (!std::strcmp(magic, "K7")) ch = 4;
    else if (!std::strcmp(magic, "K6")) ch = 3;
    if (!ch) {
        set_error(error, "Can't parse K6/K7 header");
        return nullptr;
    }
    c.skip_comments();
    long w = c.read_int();
    c.skip_comments();
    long h = c.read_int();
    if (!sizes_ok(w, h)) {
        set_error(error, "Can't get %s dimensions", magic);
        return nullptr;
    }
    if (c.at_end()) {
        set_error(error, "Truncated %s data", magic);
        return nullptr;
    }
    // at_end was checked just before, so there is a byte to step over.
    ++c.p;  // the one separator byte
    const size_t row = size_t(w) * size_t(ch);
    const size_t need = row * size_t(h);
    // Checks before allocating; need cannot overflow because sizes_ok bounds w * h.
    if (size_t(c.end - c.p) < need) {
        set_error(error, "Truncated %s data", magic);
        return nullptr;
    }
    if (flags & kImageRGBA) flags &= ~kImageRGBA;  // widened below when asked for
    Image* img = alloc_8bit(int(w), int(h), ch, flags);
    if (!img) {
        set_error(error, "Out of memory reading %s", magic);
        return nullptr;
    }
    const uint8_t* s = c.p;
    uint8_t* d = img->pixels;
    // First row: left neighbour (nothing for the first pixel).
    for (int k = 0; k < ch; ++k) d[k] = s[k];
    for (size_t i = size_t(ch); i < row; ++i) d[i] = uint8_t(s[i] + d[i - size_t(ch)]);
    for (long y = 1; y < h; ++y) {
        const uint8_t* sr = s + size_t(y) * row;
        uint8_t* dr = d + size_t(y) * row;
        const uint8_t* up = dr - row;
        // The first column is predicted from the pixel above.
        for (int k = 0; k < ch; ++k) dr[k] = uint8_t(sr[k] + up[k]);
        for (size_t i = size_t(ch); i < row; ++i) {
            // Gradient prediction, left + up - upper-left, clamped to 0..255. Left 100, up 120,
            // upper-left 90 predict 130; a stored 5 decodes to 135. The addition wraps modulo 256.
            int p = int(dr[i - size_t(ch)]) + int(up[i]) - int(up[i - size_t(ch)]);
            p = p < 0 ? 0 : p > 255 ? 255 : p;
            dr[i] = uint8_t(sr[i] + p);
        }
    }
    // Counts the bytes up to the end of the pixel data, so a caller can find what follows the
    // image.
    if (used) *used = size_t(c.p - data) + need;
    finish_pyramid(img, flags);
    return img;
}

// ---- PPM / PGM ---------------------------------------------------------------------------

Image* image_decode_pnm(const uint8_t* data, size_t n, int flags, char* error) {
    Cursor c{data, data + n};
    char magic[16];
    c.read_word(magic);
    // P2 and P5 are grey; P3 and P6 are RGB. P2 and P3 hold ASCII numbers and the others binary
    // samples.
    const bool grey = magic[0] == 'P' && (magic[1] == '5' || magic[1] == '2') && !magic[2];
    const bool rgb = magic[0] == 'P' && (magic[1] == '6' || magic[1] == '3') && !magic[2];
    const char* kind = grey ? "PGM" : "PPM";
    if (!grey && !rgb) {
        set_error(error, "Can't parse %s header", (magic[0] == 'P' && (magic[1] == '5' || magic[1] == '2')) ? "PGM" : "PPM");
        return nullptr;
    }
    const bool ascii = magic[1] == '3' || magic[1] == '2';
    c.skip_comments();
    long w = c.read_int();
    c.skip_comments();
    long h = c.read_int();
    c.skip_comments();
    long maxv = c.read_int();
    // A -1 from read_int means a number is missing, and that gets its own message. A zero or
    // oversized value is reported below with the values read.
    if (w < 0 || h < 0 || maxv < 0) {
        set_error(error, "Can't get %s dimensions", kind);
        return nullptr;
    }
    if (!sizes_ok(w, h) || maxv == 0 || maxv > 65535) {
        set_error(error, "Bad %s size %ldx%ld, maximum %ld", kind, w, h, maxv);
        return nullptr;
    }
    const int ch = grey ? 1 : 3;
    const size_t samples = size_t(w) * size_t(h) * size_t(ch);
    // 16-bit files (maximum above 255) hold two big-endian bytes per sample.
    const size_t width_bytes = maxv > 255 ? 2 : 1;
    if (!ascii) {
        if (c.at_end()) {
            set_error(error, "Truncated %s data", kind);
            return nullptr;
        }
        ++c.p;
        // Divides rather than multiplies, so the test cannot overflow. A 16-bit 2 x 2 RGB file
        // needs 24 bytes.
        if (size_t(c.end - c.p) / width_bytes < samples) {
            set_error(error, "Truncated %s data", kind);
            return nullptr;
        }
    } else if (size_t(c.end - c.p) / 2 + 1 < samples) {
        // Every ASCII sample takes a digit and a separator.
        set_error(error, "Truncated %s data", kind);
        return nullptr;
    }
    // Grey images are kept as level 0 only. That still holds after widening to RGBA, because the
    // flag stays set for finish_pyramid.
    if (grey) flags |= kImageNoMips;
    const bool want_rgba = (flags & kImageRGBA) != 0;
    // When RGBA is wanted, the source is read at level 0 size, and widen_to_rgba allocates the
    // final RGBA buffer, with the pyramid if one is wanted.
    Image* img = alloc_8bit(int(w), int(h), ch, want_rgba ? (flags | kImageNoMips) : flags);
    if (!img) {
        set_error(error, "Out of memory reading %s", kind);
        return nullptr;
    }
    uint8_t* d = img->pixels;
    // Binary 8-bit samples with maximum 255 need no scaling.
    if (!ascii && maxv == 255) {
        std::memcpy(d, c.p, samples);
    } else {
        for (size_t i = 0; i < samples; ++i) {
            long v;
            if (ascii) {
                c.skip_comments();
                v = c.read_int();
            } else if (width_bytes == 2) {
                v = (long(c.p[0]) << 8) | c.p[1];
                c.p += 2;
            } else {
                v = *c.p++;
            }
            // A sample outside 0..maximum is clamped before scaling, as an unreadable
            // one (-1) is: a huge ASCII sample would overflow the product.
            v = v < 0 ? 0 : v > maxv ? maxv : v;
            // Scales to 0..255, rounding down: with maximum 1023, a sample of 512 gives 127.
            d[i] = uint8_t(v * 255 / maxv);
        }
    }
    if (want_rgba) {
        if (!widen_to_rgba(img, flags)) {
            image_free(img);
            set_error(error, "Out of memory reading %s", kind);
            return nullptr;
        }
    }
    finish_pyramid(img, flags);
    return img;
}

// ---- PNG ----------------------------------------------------------------------------------

namespace {

struct PngSource {
    // Unread input: p moves forward and left counts down as libpng pulls bytes.
    const uint8_t* p;
    size_t left;
    char* error;
};

void png_read_mem(png_structp png, png_bytep out, size_t n) {
    PngSource* src = static_cast<PngSource*>(png_get_io_ptr(png));
    // png_error does not return; it goes through png_on_error to the setjmp in png_read_into, so
    // the copy never reads past the input.
    if (n > src->left) png_error(png, "Truncated PNG data");
    std::memcpy(out, src->p, n);
    src->p += n;
    src->left -= n;
}

// The error pointer is the PngSource given at creation, so the message lands in the caller's
// buffer before the jump.
void png_on_error(png_structp png, png_const_charp msg) {
    PngSource* src = static_cast<PngSource*>(png_get_error_ptr(png));
    if (src && src->error) set_error(src->error, "PNG error: %.200s", msg);
    png_longjmp(png, 1);
}

// Warnings are dropped.
void png_on_warning(png_structp, png_const_charp) {}

png_voidp png_mem_alloc(png_structp, png_alloc_size_t n) { return dv_alloc(n); }
void png_mem_free(png_structp, png_voidp p) { dv_free(p); }

// State the error jump may leave behind; kept outside the setjmp frame so nothing
// with a destructor lives across it.
struct PngRead {
    // Filled in as reading goes on, so after an error jump the caller can release whatever was
    // set. png_cleanup releases the libpng structures and rows, and the caller releases img and
    // text.
    png_structp png = nullptr;
    png_infop info = nullptr;
    Image* img = nullptr;
    png_bytep* rows = nullptr;
    char* text = nullptr;
};

void png_cleanup(PngRead& r) {
    // Sets png and info to null, and rows is cleared below, so a second call does nothing.
    if (r.png) png_destroy_read_struct(&r.png, r.info ? &r.info : nullptr, nullptr);
    dv_free(r.rows);
    r.rows = nullptr;
}

bool png_read_into(PngRead& r, PngSource& src, int flags) {
    // A jump from png_error lands here with a nonzero value and makes the read fail.
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_read_fn(r.png, &src, png_read_mem);
    // libpng refuses headers larger than these sides, and caps each ancillary chunk at 8 MiB.
    png_set_user_limits(r.png, kMaxSide, kMaxSide);
    png_set_chunk_malloc_max(r.png, 8u << 20);
    png_read_info(r.png, r.info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &w, &h, &depth, &type, &interlace, nullptr, nullptr);
    if (!sizes_ok(long(w), long(h))) png_error(r.png, "image too large");
    // Inflate cannot expand data by more than about 1032:1, so a header claiming more
    // raw rows than the compressed bytes present could hold is a lie.
    const size_t raw = (size_t(w) * size_t(png_get_channels(r.png, r.info)) * size_t(depth) + 7) / 8 + 1;
    if (raw * size_t(h) / 1032 > src.left + 1024) png_error(r.png, "Truncated PNG data");

    const bool grey16 = flags & kImageGrey16;
    const bool keep = (flags & kImageKeepFormat) || grey16;
    const bool grey = !(type & PNG_COLOR_MASK_COLOR) && type != PNG_COLOR_TYPE_PALETTE;
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
    if (grey && depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (grey16) {
        // Heights have no use for transparency: the expansions above and below turn a
        // tRNS chunk into an alpha channel, which goes with any stored one.
        png_set_strip_alpha(r.png);
        if (!grey) png_set_rgb_to_gray_fixed(r.png, 1, -1, -1);
        png_set_expand_16(r.png);
    } else if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(r.png);
    }
    int bits = 8;
    if (grey16) {
        bits = 16;
        // On a little-endian host the first byte of 1 is nonzero, and the big-endian 16-bit
        // samples of PNG are swapped.
        const uint16_t probe = 1;
        uint8_t first;
        std::memcpy(&first, &probe, 1);
        if (first) png_set_swap(r.png);  // to machine byte order
    } else if (depth == 16) {
        // A 16-bit image keeps its depth only when it is grey and the caller asked to keep the
        // format; all other 16-bit images are cut to 8 bits.
        if (keep && grey) {
            bits = 16;
            const uint16_t probe = 1;
            uint8_t first;
            std::memcpy(&first, &probe, 1);
            if (first) png_set_swap(r.png);  // to machine byte order
        } else {
            png_set_strip_16(r.png);
        }
    }
    if (grey && !keep) png_set_gray_to_rgb(r.png);
    if ((flags & kImageRGBA) && !keep) png_set_add_alpha(r.png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(r.png);
    // Applies the transforms set above, so the channel count and row size read next describe the
    // output.
    png_read_update_info(r.png, r.info);
    const int ch = png_get_channels(r.png, r.info);
    const size_t rowbytes = png_get_rowbytes(r.png, r.info);
    // Makes sure the rows fit the buffer: the pointers below assume exactly w * ch * bits/8 bytes
    // per row.
    if (rowbytes != size_t(w) * size_t(ch) * size_t(bits / 8)) png_error(r.png, "unexpected row size");
    // Pyramid room is reserved only for 8-bit RGB or RGBA read without any of these flags.
    // image_decode always passes kImageNoMips, so this applies only to direct callers.
    const bool pyramid = !(flags & (kImageNoMips | kImageKeepFormat | kImageGrey16)) && bits == 8 && (ch == 3 || ch == 4);
    size_t bytes = pyramid ? image_pyramid_bytes(int(w), int(h), ch) : rowbytes * size_t(h);
    r.img = new_image(int(w), int(h), ch, bits, bytes);
    r.rows = static_cast<png_bytep*>(dv_alloc(sizeof(png_bytep) * h));
    if (!r.img || !r.rows) png_error(r.png, "out of memory");
    // Level 0 rows sit one after another at the start of the buffer, top row first.
    for (png_uint_32 y = 0; y < h; ++y) r.rows[y] = r.img->pixels + size_t(y) * rowbytes;
    png_read_image(r.png, r.rows);
    png_read_end(r.png, r.info);
    png_textp texts = nullptr;
    // All text chunk values are joined with no separator into one string, which image_has_option
    // searches.
    int count = png_get_text(r.png, r.info, &texts, nullptr);
    size_t total = 0;
    for (int i = 0; i < count; ++i) total += texts[i].text ? std::strlen(texts[i].text) : 0;
    if (total) {
        r.text = static_cast<char*>(dv_alloc(total + 1));
        if (!r.text) png_error(r.png, "out of memory");
        size_t at = 0;
        for (int i = 0; i < count; ++i) {
            if (!texts[i].text) continue;
            size_t len = std::strlen(texts[i].text);
            std::memcpy(r.text + at, texts[i].text, len);
            at += len;
        }
        r.text[at] = 0;
    }
    return true;
}

// Every chunk up to the image end must lie inside the bytes present: libpng allocates
// (and clears) what a chunk header claims before it finds the data missing.
bool png_chunks_fit(const uint8_t* d, size_t n) {
    // Starts after the 8-byte signature. A chunk takes 4 length bytes, 4 type bytes, len data
    // bytes and a 4-byte CRC. A 13-byte chunk at offset 8 needs n of at least 33.
    size_t at = 8;
    while (n - at >= 8) {
        const uint32_t len = (uint32_t(d[at]) << 24) | (uint32_t(d[at + 1]) << 16) | (uint32_t(d[at + 2]) << 8) | d[at + 3];
        // Both checks keep at + 12 + len within n, so at never passes n and n - at cannot wrap.
        if (len > n - at - 8 || n - at - 8 - len < 4) return false;
        // Bytes after IEND are not checked.
        if (!std::memcmp(d + at + 4, "IEND", 4)) return true;
        at += size_t(len) + 12;
    }
    return true;  // whatever is left is too short for a chunk; libpng reports it
}

}  // namespace

Image* image_decode_png(const uint8_t* data, size_t n, int flags, char* error) {
    if (n < 8 || png_sig_cmp(data, 0, 8)) {
        set_error(error, "Not a PNG file");
        return nullptr;
    }
    if (!png_chunks_fit(data, n)) {
        set_error(error, "Truncated PNG data");
        return nullptr;
    }
    PngSource src{data, n, error};
    PngRead r;
    r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &src, png_on_error, png_on_warning, nullptr,
                                     png_mem_alloc, png_mem_free);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) {
        png_cleanup(r);
        set_error(error, "Out of memory reading PNG");
        return nullptr;
    }
    // png_cleanup runs on both outcomes. On failure img and text may be partly built; image_free
    // and dv_free accept null.
    bool ok = png_read_into(r, src, flags);
    png_cleanup(r);
    if (!ok) {
        image_free(r.img);
        dv_free(r.text);
        return nullptr;
    }
    Image* img = r.img;
    img->options = r.text;
    // The size differs from the level 0 size only when png_read_into reserved pyramid room, and
    // only then is the pyramid built.
    if (img->size != size_t(img->width) * size_t(img->height) * size_t(img->channels) * size_t(img->bits / 8))
        finish_pyramid(img, flags);
    return img;
}

// ---- Any format -----------------------------------------------------------------------

namespace {

// The pyramid of a PNG read as level 0 alone, built once its option text is known
// (the options choose a custom or max-alpha pyramid). Frees the image and returns null
// when memory runs out.
Image* add_pyramid(Image* img, const char* name, char* error) {
    // Any failure of image_make_pyramid is reported as out of memory. A warning, such as a bad
    // custom height, is only logged.
    char warning[kImageErrorSize];
    if (!image_make_pyramid(img, name, warning)) {
        image_free(img);
        set_error(error, "Out of memory");
        return nullptr;
    }
    if (warning[0]) plat_log("%s\n", warning);
    return img;
}

}  // namespace

// Chooses the format from the first word: K6 or K7, then a PNM magic, then a refusal of ANIM1 and
// LINK. Everything else goes to the PNG reader, which checks the signature itself.
Image* image_decode(const uint8_t* data, size_t n, int flags, char* error, const char* name) {
    if (error) error[0] = 0;
    Cursor c{data, data + n};
    char magic[16];
    c.read_word(magic);
    if (!std::strcmp(magic, "K6") || !std::strcmp(magic, "K7")) {
        // Widening writes level 0 only, so the pyramid is built again afterwards.
        Image* img = image_decode_k67(data, n, flags & ~kImageRGBA, error);
        if (img && (flags & kImageRGBA) && img->channels == 3) {
            // Rare path: widen and rebuild.
            if (!widen_to_rgba(img, flags)) {
                image_free(img);
                set_error(error, "Out of memory");
                return nullptr;
            }
            finish_pyramid(img, flags);
        }
        return img;
    }
    if (magic[0] == 'P' && magic[1] >= '2' && magic[1] <= '6' && magic[1] != '4' && !magic[2])
        return image_decode_pnm(data, n, flags, error);
    if (!std::strcmp(magic, "ANIM1") || !std::strcmp(magic, "LINK")) {
        set_error(error, "%s file is not a plain image", magic);
        return nullptr;
    }
    // Level 0 first: the text chunks may ask for a custom or max-alpha pyramid.
    Image* img = image_decode_png(data, n, flags | kImageNoMips, error);
    // image_load passes kImageNoMips for PNG, so this step is skipped there and the pyramid is
    // built after the .info text has been appended.
    if (img && !(flags & (kImageNoMips | kImageKeepFormat))) img = add_pyramid(img, name, error);
    return img;
}

void image_free(Image* img) {
    // Null is accepted, and the pixels and option text are freed with the image.
    if (!img) return;
    dv_free(img->pixels);
    dv_free(img->options);
    delete img;
}

// ---- Files -------------------------------------------------------------------------------

bool image_read_file(Resources& res, const char* name, uint8_t** out, size_t* out_size) {
    // Streams may be compressed, so the length is only known at the end.
    *out = nullptr;
    *out_size = 0;
    // Files are opened through the resource layer, so the name is looked up there.
    DvFile* f = file_open(res, name, "rb");
    if (!f) return false;
    // The buffer starts at 64 KiB and doubles when full: a 200,000-byte file grows it 65536,
    // 131072, 262144.
    size_t cap = 1 << 16, len = 0;
    uint8_t* buf = static_cast<uint8_t*>(dv_alloc(cap));
    while (buf) {
        if (len == cap) {
            uint8_t* bigger = static_cast<uint8_t*>(dv_realloc(buf, cap * 2));
            if (!bigger) {
                dv_free(buf);
                buf = nullptr;
                break;
            }
            buf = bigger;
            cap *= 2;
        }
        size_t got = file_read(buf + len, cap - len, f);
        // A read of zero bytes ends the loop. An empty file still succeeds, with length 0 and an
        // allocated buffer that the caller frees with dv_free.
        if (!got) break;
        len += got;
    }
    file_close(f);
    if (!buf) return false;
    *out = buf;
    *out_size = len;
    return true;
}

void image_append_info(Resources& res, Image* img, const char* name) {
    // Looks for "<name>.info". If that cannot be read, the options stay as they are.
    const std::string info = std::string(name) + ".info";
    uint8_t* data;
    size_t n;
    if (!image_read_file(res, info.c_str(), &data, &n)) return;
    size_t old = img->options ? std::strlen(img->options) : 0;
    // The file's bytes are appended to the existing option text with no separator, and the result
    // is terminated. If allocation fails, the old text is kept.
    char* text = static_cast<char*>(dv_alloc(old + n + 1));
    if (text) {
        if (old) std::memcpy(text, img->options, old);
        std::memcpy(text + old, data, n);
        text[old + n] = 0;
        dv_free(img->options);
        img->options = text;
    }
    dv_free(data);
}

Image* image_load(Resources& res, const char* name, int flags, char* error) {
    uint8_t* data;
    size_t n;
    if (!image_read_file(res, name, &data, &n)) {
        set_error(error, "Can't open '%.200s'", name);
        return nullptr;
    }
    // Options must be known before the pyramid is built, so PNG decodes level 0 first.
    const bool png = n >= 8 && !png_sig_cmp(data, 0, 8);
    Image* img = image_decode(data, n, png ? (flags | kImageNoMips) : flags, error, name);
    dv_free(data);
    if (img && png) {
        if (!(flags & kImageNoInfo)) image_append_info(res, img, name);
        if (!(flags & (kImageNoMips | kImageKeepFormat))) img = add_pyramid(img, name, error);
    }
    return img;
}

// ---- Writing PNG ------------------------------------------------------------------------

namespace {

struct PngSink {
    // Grows as libpng writes. failed marks a growth failure so later writes are ignored and the
    // encode reports false.
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t cap = 0;
    bool failed = false;
};

void png_write_mem(png_structp png, png_bytep p, size_t n) {
    PngSink* s = static_cast<PngSink*>(png_get_io_ptr(png));
    if (s->failed) return;
    if (s->size + n > s->cap) {
        // Capacity starts at 4096 and doubles until the new bytes fit: size 4000 plus 200 needs
        // 8192.
        size_t cap = s->cap ? s->cap : 4096;
        while (cap < s->size + n) cap *= 2;
        uint8_t* d = static_cast<uint8_t*>(dv_realloc(s->data, cap));
        if (!d) {
            s->failed = true;
            // The old block is kept in data, so encode still frees it after the jump.
            png_error(png, "out of memory");
        }
        s->data = d;
        s->cap = cap;
    }
    std::memcpy(s->data + s->size, p, n);
    s->size += n;
}

void png_flush_mem(png_structp) {}

// Logs and jumps back to the setjmp in png_encode_rows.
void png_write_error(png_structp png, png_const_charp msg) {
    plat_log("PNG write error: %.200s\n", msg);
    png_longjmp(png, 1);
}

// depth 16 grey or 8 RGB; rows[] point at the rows in file order.
// The three layouts we write: 8-bit RGB (screenshots, textures), 8-bit RGBA (the
// desktop icon) and 16-bit grey (heights).
enum class PngLayout { rgb8, rgba8, grey16 };

bool png_encode_rows(PngSink& sink, int width, int height, PngLayout layout, png_bytep* rows) {
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_write_error,
                                                png_on_warning, nullptr, png_mem_alloc, png_mem_free);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        if (png) png_destroy_write_struct(&png, nullptr);
        return false;
    }
    const bool grey16 = layout == PngLayout::grey16;
    const int colour = grey16 ? PNG_COLOR_TYPE_GRAY : layout == PngLayout::rgba8 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    bool ok = false;
    // Setup failures return before this point. An error jump skips the rest and leaves ok false,
    // and the structures are destroyed on both paths.
    if (!setjmp(png_jmpbuf(png))) {
        png_set_write_fn(png, &sink, png_write_mem, png_flush_mem);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), grey16 ? 16 : 8, colour, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        if (grey16) {
            const uint16_t probe = 1;
            uint8_t first;
            std::memcpy(&first, &probe, 1);
            // Samples arrive in machine order. On a little-endian host they are swapped so the
            // file holds big-endian values.
            if (first) png_set_swap(png);  // machine order in, big-endian out
        }
        png_write_image(png, rows);
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return ok && !sink.failed;
}

bool encode(const uint8_t* pixels, int width, int height, PngLayout layout, bool bottom_up, uint8_t** out,
            size_t* out_size) {
    *out = nullptr;
    *out_size = 0;
    if (!sizes_ok(width, height) || !pixels) return false;
    png_bytep* rows = static_cast<png_bytep*>(dv_alloc(sizeof(png_bytep) * size_t(height)));
    if (!rows) return false;
    // 3, 4 or 2 bytes per pixel, with no padding between rows.
    const size_t stride = size_t(width) * (layout == PngLayout::rgb8 ? 3 : layout == PngLayout::rgba8 ? 4 : 2);
    for (int y = 0; y < height; ++y) {
        // With bottom_up the first file row is the last buffer row: for height 3, rows[0] points
        // at buffer row 2.
        int src = bottom_up ? height - 1 - y : y;
        rows[y] = const_cast<png_bytep>(pixels + size_t(src) * stride);
    }
    PngSink sink;
    bool ok = png_encode_rows(sink, width, height, layout, rows);
    dv_free(rows);
    if (!ok) {
        dv_free(sink.data);
        return false;
    }
    *out = sink.data;
    *out_size = sink.size;
    return true;
}

bool write_file(Resources& res, const char* name, uint8_t* data, size_t n) {
    // Takes ownership of data and frees it whether or not the write succeeds.
    bool ok = file_write_atomic(res, name, data, n);
    dv_free(data);
    if (!ok) plat_log("Can't write '%.900s'\n", name);
    return ok;
}

}  // namespace

// Samples are in machine byte order, one uint16_t per pixel, top row first.
bool png_encode_grey16(const uint16_t* samples, int width, int height, uint8_t** out, size_t* out_size) {
    return encode(reinterpret_cast<const uint8_t*>(samples), width, height, PngLayout::grey16, false, out, out_size);
}

bool png_encode_rgb(const uint8_t* pixels, int width, int height, bool bottom_up, uint8_t** out,
                    size_t* out_size) {
    return encode(pixels, width, height, PngLayout::rgb8, bottom_up, out, out_size);
}

bool png_encode_rgba(const uint8_t* pixels, int width, int height, uint8_t** out, size_t* out_size) {
    return encode(pixels, width, height, PngLayout::rgba8, false, out, out_size);
}

bool png_write_grey16(Resources& res, const char* name, const uint16_t* samples, int width, int height) {
    uint8_t* data;
    size_t n;
    if (!png_encode_grey16(samples, width, height, &data, &n)) return false;
    return write_file(res, name, data, n);
}

// The buffer is read bottom row first.
bool png_write_rgb(Resources& res, const char* name, const uint8_t* pixels, int width, int height) {
    uint8_t* data;
    size_t n;
    if (!png_encode_rgb(pixels, width, height, true, &data, &n)) return false;
    return write_file(res, name, data, n);
}

// ---- Screenshots -------------------------------------------------------------------------

bool screenshot_save(Resources& res, ScreenshotCounter& counter, const uint8_t* rgb, int width, int height, char* shown,
                     size_t shown_size) {
    // A negative last means the names have not been scanned yet. The scan finds the highest number
    // following "screenshot" and runs only once per counter.
    if (counter.last < 0) {
        counter.last = 0;
        files_rescan(res);
        for (const char* const* it = file_names(res); it && *it; ++it) {
            const char* name = *it;
            if (std::strncmp(name, "screenshot", 10) || name[10] < '0' || name[10] > '9') continue;
            const long n = std::strtol(name + 10, nullptr, 10);
            // Keeping n below INT_MAX leaves room for last + 1.
            if (n > counter.last && n < INT_MAX) counter.last = int(n);
        }
    }
    char name[64];
    // At least three digits: after screenshot007 and screenshot012, the next name is
    // "@screenshot013.png". The message shown to the user drops the leading '@'.
    std::snprintf(name, sizeof name, "@screenshot%03d.png", counter.last + 1);
    if (!png_write_rgb(res, name, rgb, width, height)) return false;
    // The counter moves on only after a successful write, so a failed save tries the same number
    // next time.
    ++counter.last;
    if (shown && shown_size) std::snprintf(shown, shown_size, "Saved \"%s\"", name + 1);
    return true;
}

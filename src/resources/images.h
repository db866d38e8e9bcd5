// Images: the PPM/PGM, PNG, "K6"/"K7" raw and "ANIM1" readers, the mip pyramid every
// texture is built from, and PNG writing. Nothing here touches GL: the texture cache
// (resources/texture.h) hands finished pyramids to the upload.
#pragma once
#include <cstddef>
#include <cstdint>

struct Resources;

// One decoded image. Pixels are rows top to bottom with no gaps. With a mip pyramid,
// level 0 is followed directly by level 1 (max(w/2,1) x max(h/2,1)) and so on down to
// 1 x 1; the block then holds channels x (sum of level areas + 1) bytes.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    int bits = 8;      // 8, or 16 (uint16_t samples in machine byte order)
    int levels = 0;    // levels held in `pixels`: 1, or the whole pyramid
    size_t size = 0;   // bytes in `pixels`
    uint8_t* pixels = nullptr;
    // PNG text chunk values followed by the "<name>.info" side file, or null.
    char* options = nullptr;
};

enum ImageFlags : int {
    kImageNoMips = 1,      // level 0 only
    kImageKeepFormat = 2,  // PNG as stored: grey stays grey, 16-bit stays 16-bit; no mips
    kImageRGBA = 4,        // always 4 channels (alpha 255 where the file has none)
    kImageNoInfo = 8,      // do not look for the ".info" side file
    // PNG only: one 16-bit grey channel (heights): colour turned grey with libpng's
    // default weights, alpha dropped, 8-bit samples widened by repeating the byte
    // (v x 257); no mips.
    kImageGrey16 = 16,
};

// Error texts are copied into `error` (when not null) on failure.
constexpr size_t kImageErrorSize = 256;

// Reads a data file (a name beginning "@" is searched, see files.h), choosing the
// reader by the file's first word: "K7"/"K6", "P6"/"P3" (PPM), "P5"/"P2" (PGM, grey,
// never a pyramid), anything else PNG. "ANIM1" and "LINK" are not images: the texture
// cache handles them (texture.h). Null on failure.
[[nodiscard]] Image* image_load(Resources& res, const char* name, int flags = 0, char* error = nullptr);
// The same readers over bytes in memory (`name` only for messages and ".info").
[[nodiscard]] Image* image_decode(const uint8_t* data, size_t n, int flags, char* error = nullptr,
                                  const char* name = nullptr);
void image_free(Image* img);
// Reads a whole data file into a dv_alloc block (free with dv_free). False when it
// cannot be opened.
[[nodiscard]] bool image_read_file(Resources& res, const char* name, uint8_t** out, size_t* out_size);
// Appends the "<name>.info" side file, when there is one, to the option text (PNG
// images, before their pyramid is built).
void image_append_info(Resources& res, Image* img, const char* name);

// Individual readers over memory (used by image_decode, the sequences and the fuzzers).
[[nodiscard]] Image* image_decode_png(const uint8_t* data, size_t n, int flags, char* error);
[[nodiscard]] Image* image_decode_pnm(const uint8_t* data, size_t n, int flags, char* error);
// "K6"/"K7": `*used` (when not null) receives the bytes consumed, for inline frames.
[[nodiscard]] Image* image_decode_k67(const uint8_t* data, size_t n, int flags, char* error,
                                      size_t* used = nullptr);

// ---- Mip pyramid ----------------------------------------------------------------------
int image_level_count(int width, int height);  // levels down to 1 x 1
// Byte offset of `level` in a pyramid of that size and channel count (8-bit samples).
size_t image_level_offset(int width, int height, int channels, int level);
// Bytes of a whole pyramid block, the one spare texel included; 0 when it would not fit
// in memory (lying headers).
size_t image_pyramid_bytes(int width, int height, int channels);
// Fills levels 1.. of `pixels` from level 0 (RGB or RGBA, 8-bit).
void image_build_mips(uint8_t* pixels, int width, int height, int channels, bool max_alpha);
// Turns a level-0-only 8-bit RGB(A) image into a full pyramid, honouring the option
// texts "[mip_max_alpha]" and "[mip_custom]". `warning` receives the custom-height
// warning, if any. False only when memory runs out.
[[nodiscard]] bool image_make_pyramid(Image* img, const char* name, char* warning);
bool image_has_option(const Image* img, const char* option);

// ---- Writing PNG ------------------------------------------------------------------------
// 16-bit grey, rows top to bottom, samples in machine byte order (written big-endian).
[[nodiscard]] bool png_write_grey16(Resources& res, const char* name, const uint16_t* samples, int width, int height);
// 8-bit RGB; the rows are given bottom row first (as read back from the frame buffer).
[[nodiscard]] bool png_write_rgb(Resources& res, const char* name, const uint8_t* pixels, int width, int height);
// The encoders behind them, to memory: *out is from dv_alloc (free with dv_free).
[[nodiscard]] bool png_encode_grey16(const uint16_t* samples, int width, int height, uint8_t** out,
                       size_t* out_size);
[[nodiscard]] bool png_encode_rgb(const uint8_t* pixels, int width, int height, bool bottom_up,
                    uint8_t** out, size_t* out_size);
// 8-bit RGBA, rows top to bottom.
[[nodiscard]] bool png_encode_rgba(const uint8_t* pixels, int width, int height, uint8_t** out, size_t* out_size);

// ---- Screenshots ------------------------------------------------------------------------
// Numbering for one run: the first screenshot looks for the highest "screenshot<n>"
// among the data files, later ones count up from there.
struct ScreenshotCounter {
    int last = -1;  // -1: not looked yet
};
// Writes "@screenshot%03d.png" from RGB rows given bottom row first (as read back from
// the frame buffer); `shown` receives "Saved \"screenshot%03d.png\"" on success.
[[nodiscard]] bool screenshot_save(Resources& res, ScreenshotCounter& counter, const uint8_t* rgb, int width,
                                   int height, char* shown, size_t shown_size);

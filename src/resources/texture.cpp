// The texture cache and pyramid preparation. Everything up to the upload call is plain
// CPU work on pyramids, so it is tested without a GL context.
#include "resources/texture.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/base.h"
#include "platform/platform.h"
#include "resources/cache_show.h"
#include "resources/files.h"

namespace {

// Power-of-two test: v & (v - 1) clears the lowest set bit, so it is zero only when one bit is
// set. For example 8 & 7 = 0, but 6 & 5 = 4. The v > 0 check rules out 0 and negatives.
bool is_pot(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Largest power of two strictly below v (1 for v <= 2).
int pot_below(int v) {
    // Doubling stops once the next power would reach v. For v = 100 this gives 64; for v = 128 it
    // also gives 64, because the result must be strictly below v.
    int p = 1;
    while (p * 2 < v) p *= 2;
    return p;
}

// Without a GL uploader every texture is a counter and its memory the pyramid's size.
unsigned upload(TextureCache& cache, const uint8_t* pyr, int w, int h, int ch, int levels, int flags,
                size_t* bytes) {
    *bytes = 0;
    // A real uploader reports its own byte count. The headless path adds up each level with both
    // sides halved and floored at 1. For 4x2 RGB with 3 levels: 24 + 6 + 3 = 33 bytes.
    if (cache.uploader.create)
        return cache.uploader.create(cache.uploader.user, pyr, w, h, ch, levels, flags, bytes);
    for (int l = 0; l < levels; ++l) {
        *bytes += size_t(w) * size_t(h) * size_t(ch);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // next_handle starts at 1, so 0 stays free to mean failure, as it does for the uploader.
    return cache.next_handle++;
}

// Counter handles from the headless path hold nothing, so there is nothing to release without an
// uploader.
void destroy(TextureCache& cache, unsigned texture) {
    if (cache.uploader.destroy) cache.uploader.destroy(cache.uploader.user, texture);
}

}  // namespace

// When both sides are already powers of two, the size is kept and only the pyramid is rebuilt.
// Otherwise both sides go through pot_below, even a side that was already a power of two: 256x100
// becomes 128x64.
Image* texture_resample_pot(const Image* img) {
    const int sw = img->width, sh = img->height, ch = img->channels;
    const int dw = is_pot(sw) && is_pot(sh) ? sw : pot_below(sw);
    const int dh = is_pot(sw) && is_pot(sh) ? sh : pot_below(sh);
    const size_t bytes = image_pyramid_bytes(dw, dh, ch);
    // A zero pyramid size is treated like a failed allocation and gives null.
    uint8_t* px = bytes ? static_cast<uint8_t*>(dv_alloc(bytes)) : nullptr;
    if (!px) return nullptr;
    for (int y = 0; y < dh; ++y) {
        // The product goes through int64_t so that large images cannot overflow an int. Flooring
        // picks the nearest-lower source row: with sh = 100, dh = 64 and y = 63, 6300 / 64 = 98.
        const int sy = int(int64_t(y) * sh / dh);
        for (int x = 0; x < dw; ++x) {
            const int sx = int(int64_t(x) * sw / dw);
            std::memcpy(px + (size_t(y) * size_t(dw) + size_t(x)) * size_t(ch),
                        img->pixels + (size_t(sy) * size_t(sw) + size_t(sx)) * size_t(ch), size_t(ch));
        }
    }
    // Level 0 is filled first, because the smaller levels are built from it. The image's
    // "[mip_max_alpha]" option is passed through to that build.
    image_build_mips(px, dw, dh, ch, image_has_option(img, "[mip_max_alpha]"));
    std::memset(px + bytes - size_t(ch), 0, size_t(ch));
    Image* out = new Image;
    out->width = dw;
    out->height = dh;
    out->channels = ch;
    out->bits = 8;
    // The level count follows from the new size, so texture_create's full-pyramid check at the
    // caller accepts the result.
    out->levels = image_level_count(dw, dh);
    out->size = bytes;
    out->pixels = px;
    return out;
}

// Only the size of `level` is needed here, so it is found by repeated halving with a floor of 1. A
// 1x1 level has no next level to predict it from, so it never counts as redundant.
bool texture_level_redundant(const uint8_t* pyramid, int width, int height, int channels, int level) {
    int w = width, h = height;
    for (int i = 0; i < level; ++i) {
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    if (w == 1 && h == 1) return false;
    const int w2 = w > 1 ? w / 2 : 1, h2 = h > 1 ? h / 2 : 1;
    const uint8_t* top = pyramid + image_level_offset(width, height, channels, level);
    // The next level is read straight after this one, which relies on the pyramid storing its
    // levels contiguously, largest first.
    const uint8_t* next = top + size_t(w) * size_t(h) * size_t(channels);
    auto clampi = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    for (int y = 0; y < h; ++y) {
        // The nearer texel of the smaller level and the one beyond it on this side.
        const int ny = clampi(h2 < h ? y / 2 : y, h2 - 1);
        const int fy = clampi(h2 < h ? (y & 1 ? ny + 1 : ny - 1) : y, h2 - 1);
        for (int x = 0; x < w; ++x) {
            const int nx = clampi(w2 < w ? x / 2 : x, w2 - 1);
            const int fx = clampi(w2 < w ? (x & 1 ? nx + 1 : nx - 1) : x, w2 - 1);
            const uint8_t* a = next + (size_t(ny) * size_t(w2) + size_t(nx)) * size_t(channels);
            const uint8_t* b = next + (size_t(ny) * size_t(w2) + size_t(fx)) * size_t(channels);
            const uint8_t* c = next + (size_t(fy) * size_t(w2) + size_t(nx)) * size_t(channels);
            const uint8_t* d = next + (size_t(fy) * size_t(w2) + size_t(fx)) * size_t(channels);
            const uint8_t* t = top + (size_t(y) * size_t(w) + size_t(x)) * size_t(channels);
            for (int k = 0; k < channels; ++k) {
                // The weights sum to 16, and +8 rounds the shift. For a = 100 and b = c = d = 80:
                // (900 + 240 + 240 + 80 + 8) >> 4 = 91, so top texels from 87 to 95 pass.
                const int p = (9 * a[k] + 3 * b[k] + 3 * c[k] + d[k] + 8) >> 4;
                const int diff = int(t[k]) - p;
                // A single channel of a single texel outside the tolerance ends the test early.
                if (diff > 4 || diff < -4) return false;
            }
        }
    }
    return true;
}

// Example: 1024x512 with a reduction of 3 drops two levels (512x256, then 256x128). It stops there
// because 128 is not above 128. The condition drop + 1 < levels always leaves at least one level
// to upload.
int texture_levels_to_drop(const Image* img, int detail_reduction, int* redundant) {
    int w = img->width, h = img->height, drop = 0;
    const int levels = img->levels;
    while (detail_reduction > 0 && w > 128 && h > 128 && drop + 1 < levels) {
        ++drop;
        --detail_reduction;
        w /= 2;
        h /= 2;
    }
    int red = 0;
    // Each test is made on the level currently on top, `drop`, against the level below it. The
    // sides therefore shrink in step with drop.
    while ((w > 16 || h > 16) && drop + 1 < levels &&
           texture_level_redundant(img->pixels, img->width, img->height, img->channels, drop)) {
        ++drop;
        ++red;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    if (redundant) *redundant = red;
    return drop;
}

// Each channel maps to 0..7 by v * 7 / 255 (255 gives 7, 254 gives 6). The three digits form a
// base-8 bin: (255, 128, 0) gives 7*64 + 3*8 + 0 = 472. Corners are counted twice, once by the row
// loop and once by the column loop. With fewer than 3 channels, channel 0 is used for all three.
void texture_border_colour(const uint8_t* pixels, int width, int height, int channels, int out[3]) {
    unsigned counts[512] = {};
    auto count = [&](int x, int y) {
        const uint8_t* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
        const int g = channels >= 3 ? 1 : 0, b = channels >= 3 ? 2 : 0;
        ++counts[(p[0] * 7 / 255) * 64 + (p[g] * 7 / 255) * 8 + p[b] * 7 / 255];
    };
    for (int x = 0; x < width; ++x) {
        count(x, 0);
        count(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        count(0, y);
        count(width - 1, y);
    }
    int best = 0;
    // The strict > means that among equally frequent bins the lowest index wins.
    for (int i = 1; i < 512; ++i)
        if (counts[i] > counts[best]) best = i;
    out[0] = best / 64;
    out[1] = best / 8 % 8;
    out[2] = best % 8;
}

// Loads and cache hits stamp the current generation, and texture_free_old deletes whatever carries
// an older stamp. So bump the generation, load everything still wanted, then free.
void texture_next_generation(TextureCache& cache) { ++cache.generation; }

unsigned texture_create(TextureCache& cache, const Image* img, int detail_reduction, int flags,
                        const char* name) {
    // Only 8-bit RGB or RGBA is accepted. Anything else gives 0 without a message.
    if (!img || img->bits != 8 || (img->channels != 3 && img->channels != 4)) return 0;
    Image* resampled = nullptr;
    const Image* src = img;
    // Non-power-of-two sizes and pyramids with missing levels are both rebuilt, so the code below
    // can assume a full power-of-two pyramid.
    if (!is_pot(img->width) || !is_pot(img->height) || img->levels != image_level_count(img->width, img->height)) {
        resampled = texture_resample_pot(img);
        if (!resampled) return 0;
        src = resampled;
    }
    int redundant = 0;
    const int drop = (flags & kTexNoMips) ? 0 : texture_levels_to_drop(src, detail_reduction, &redundant);
    // Dropping n top levels shifts both sides right by n, floored at 1, so that the upload starts
    // at the level of that size.
    const int w = std::max(src->width >> drop, 1), h = std::max(src->height >> drop, 1);
    // The message reports only drops in which a redundant level was skipped. Detail reduction on
    // its own stays silent.
    if (redundant)
        cache_show(cache, "%.64s reduced to %dx%d (originally %dx%d)", name ? name : "", w, h, src->width,
                   src->height);
    size_t bytes = 0;
    const int levels = (flags & kTexNoMips) ? 1 : src->levels - drop;
    unsigned tex = upload(cache, src->pixels + image_level_offset(src->width, src->height, src->channels, drop), w,
                          h, src->channels, levels, flags, &bytes);
    cache.memory += bytes;
    // The resampled copy is released after the upload; the caller's `img` stays the caller's.
    image_free(resampled);
    return tex;
}

// Linear search. The first entry with this handle wins, and null means the handle is not a cached
// entry.
const TextureEntry* texture_find(const TextureCache& cache, unsigned texture) {
    for (const TextureEntry& e : cache.entries)
        if (e.texture == texture) return &e;
    return nullptr;
}

namespace {

// This limit bounds both nested LINK files and chains of aliases in load_named.
constexpr int kMaxLinkDepth = 8;

// Declared ahead because a LINK file in load_file loads its target through load_named, which in
// turn calls load_file.
unsigned load_named(TextureCache& cache, const char* requested, int depth);

// Reads the first line of a "LINK" file: the target name, trailing white space removed.
std::string link_target(const uint8_t* data, size_t n) {
    size_t i = 0;
    while (i < n && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
    // The caller has already matched "LINK" as the first word, so its four bytes are skipped
    // blindly. The target may follow on the same line or on the next one: "LINK\r\ncars/red.png"
    // and "LINK cars/red.png" both give "cars/red.png".
    i += 4;  // "LINK"
    while (i < n && (data[i] == ' ' || data[i] == '\t')) ++i;
    if (i < n && data[i] == '\r') ++i;
    if (i < n && data[i] == '\n') ++i;
    std::string line;
    while (i < n && data[i] != '\n' && line.size() < 1023) line.push_back(char(data[i++]));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.pop_back();
    return line;
}

unsigned load_file(TextureCache& cache, const std::string& name, bool no_reduction, int depth,
                   std::string* options) {
    uint8_t* data;
    size_t n;
    if (!image_read_file(cache.resources, name.c_str(), &data, &n)) {
        if (cache.verbosity >= 1) cache_show(cache, "Can't open texture \"%.900s\"", name.c_str());
        return 0;
    }
    int flags = 0;
    // "-hrepeat." does not contain "-repeat.", so "fence-hrepeat.png" wraps horizontally only.
    if (name.find("-hrepeat.") != std::string::npos) flags |= kTexRepeatH;
    if (name.find("-vrepeat.") != std::string::npos) flags |= kTexRepeatV;
    if (name.find("-repeat.") != std::string::npos) flags |= kTexRepeatH | kTexRepeatV;
    const int reduction = no_reduction ? 0 : cache.detail_reduction;
    char magic[16] = {};
    {
        // The magic is the first word after leading white space, cut at 15 characters. The
        // zero-filled array keeps it terminated.
        size_t i = 0, k = 0;
        while (i < n && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
        while (i < n && k < 15 && !(data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
            magic[k++] = char(data[i++]);
    }
    char error[kImageErrorSize] = {};
    unsigned tex = 0;
    int width = 0, height = 0;
    if (!std::strcmp(magic, "LINK")) {
        // Targets are always "@" names.
        std::string target = "@" + link_target(data, n);
        dv_free(data);
        if (depth >= kMaxLinkDepth) {
            cache_show(cache, "Too many LINK levels at '%.900s'", name.c_str());
            return 0;
        }
        // The alias is recorded before the target loads. Later requests for this name then jump
        // straight to the target, and load_named uses this push to tell that no entry of its own
        // is needed.
        cache.aliases.push_back({name, target});
        return load_named(cache, target.c_str(), depth + 1);
    }
    if (!std::strcmp(magic, "ANIM1")) {
        // Frames named in the sequence resolve next to the ".seq" file. A name without a slash
        // gives a null folder, which means the data folders' top.
        const size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash);
        TextureAnimation* anim = texture_animation_decode(cache.resources, data, n, error,
                                                          folder.empty() ? nullptr : folder.c_str());
        dv_free(data);
        if (!anim) {
            cache_show(cache, "%s", error);
            return 0;
        }
        const Image* first = anim->frames[size_t(anim->sequence[0])];
        size_t bytes = 0;
        // An animation uploads its first shown frame's pyramid directly, with no resampling or
        // detail reduction. Its flags come only from the file name.
        tex = upload(cache, first->pixels, first->width, first->height, first->channels, first->levels, flags,
                     &bytes);
        cache.memory += bytes;
        if (!tex) {
            texture_animation_free(anim);
            return 0;
        }
        anim->texture = tex;
        // Recording the uploaded frame lets texture_animate skip uploads until the sequence moves
        // on.
        anim->current = anim->sequence[0];
        anim->generation = cache.generation;
        cache.animations.push_back(anim);
        width = first->width;
        height = first->height;
    } else {
        // These formats are decoded without kImageNoMips and skip the step below. Any other format
        // is decoded without mips and then gets its ".info" options, its pyramid and its compress
        // option here.
        const bool raw = !std::strcmp(magic, "K7") || !std::strcmp(magic, "K6") || !std::strcmp(magic, "P6") ||
                         !std::strcmp(magic, "P3");
        Image* img = image_decode(data, n, raw ? 0 : kImageNoMips, error, name.c_str());
        dv_free(data);
        if (img && !raw) {
            // The ".info" side file joins the PNG's own text before the pyramid is built.
            image_append_info(cache.resources, img, name.c_str());
            char warning[kImageErrorSize];
            if (!image_make_pyramid(img, name.c_str(), warning)) {
                image_free(img);
                img = nullptr;
            } else if (warning[0]) {
                cache_show(cache, "%s", warning);
            }
            if (img) {
                // The option asks for compression; cache.compress then overrides it. With 0 it is
                // always off, with 2 always on, and with 1 the option alone decides.
                if (image_has_option(img, "[compress]")) flags |= kTexCompress;
                if (cache.compress == 0) flags &= ~kTexCompress;
                if (cache.compress == 2) flags |= kTexCompress;
            }
        }
        if (!img) {
            if (error[0]) plat_log("%s in '%.900s'\n", error, name.c_str());
            return 0;
        }
        if (img->options && options) *options = img->options;
        // The size is taken before texture_create, which may resample. The warning below therefore
        // reports the file's own size.
        width = img->width;
        height = img->height;
        tex = texture_create(cache, img, reduction, flags, name.c_str());
        image_free(img);
    }
    if (tex && (!is_pot(width) || !is_pot(height)))
        cache_show(cache, "Warning: Non power of 2 texture '%.950s'", name.c_str());
    return tex;
}

unsigned load_named(TextureCache& cache, const char* requested, int depth) {
    bool no_reduction = false;
    // The "!" is stripped before the cache lookup. A "!" request and a plain request for the same
    // file share one entry, and whichever loads first decides the reduction.
    if (requested[0] == '!') {
        no_reduction = true;
        ++requested;
    }
    std::string name = requested;
    // Aliases may point at aliases; a loop of them ends at the depth limit.
    for (int hops = 0; hops < kMaxLinkDepth; ++hops) {
        const TextureAlias* hit = nullptr;
        for (const TextureAlias& a : cache.aliases)
            if (a.name == name) {
                hit = &a;
                break;
            }
        if (!hit) break;
        name = hit->target;
    }
    // The match ignores case, so a request differing only in case gets the cached handle plus a
    // warning instead of a second load. A hit also renews the entry's generation.
    for (TextureEntry& e : cache.entries) {
        if (strcasecmp(e.name.c_str(), name.c_str())) continue;
        if (e.name != name) cache_show(cache, "Warning: case mismatch on '%.900s'", name.c_str());
        e.generation = cache.generation;
        return e.texture;
    }
    // The growth of cache.memory during this load becomes the new entry's memory, so
    // texture_free_old can take it back.
    const size_t before = cache.memory;
    const size_t aliases = cache.aliases.size();
    std::string options;
    unsigned tex = load_file(cache, name, no_reduction, depth, &options);
    if (!tex) return 0;
    // A LINK resolved through its target, which has its own entry already.
    if (cache.aliases.size() != aliases && cache.aliases[aliases].name == name) return tex;
    TextureEntry e;
    e.texture = tex;
    e.generation = cache.generation;
    e.memory = cache.memory - before;
    e.options = options;
    e.name = name;
    cache.entries.push_back(std::move(e));
    return tex;
}

}  // namespace

unsigned texture_load(TextureCache& cache, const char* name) {
    // A null or empty name gives 0 before any lookup.
    if (!name || !name[0]) return 0;
    return load_named(cache, name, 0);
}

void texture_free_old(TextureCache& cache, bool all) {
    // Each table is split into the entries to keep and the entries to free. With `all`, nothing is
    // kept.
    std::vector<TextureEntry> keep;
    for (TextureEntry& e : cache.entries) {
        if (!all && e.generation == cache.generation) {
            keep.push_back(std::move(e));
            continue;
        }
        if (cache.verbosity >= 1) plat_log("deleting tid %u (%.900s)\n", e.texture, e.name.c_str());
        destroy(cache, e.texture);
        // The subtraction is clamped so that memory never goes below zero.
        cache.memory -= e.memory < cache.memory ? e.memory : cache.memory;
    }
    cache.entries = std::move(keep);
    std::vector<CachedImage> images;
    for (CachedImage& c : cache.images) {
        if (!all && c.generation == cache.generation) {
            images.push_back(std::move(c));
            continue;
        }
        if (cache.verbosity >= 1) plat_log("deleting image %.900s\n", c.name.c_str());
        image_free(c.image);
    }
    cache.images = std::move(images);
    std::vector<TextureAnimation*> anims;
    // An animation's texture handle is also its TextureEntry's, destroyed in the first loop. Here
    // only the frames and the record are freed.
    for (TextureAnimation* a : cache.animations) {
        if (!all && a->generation == cache.generation) {
            anims.push_back(a);
            continue;
        }
        if (cache.verbosity >= 1) plat_log("deleting anim %d for tid %u\n", a->frame_count, a->texture);
        texture_animation_free(a);
    }
    cache.animations = std::move(anims);
    // Aliases survive generation changes and go only when everything is freed.
    if (all) cache.aliases.clear();
}

// ---- Animations ---------------------------------------------------------------------------

void texture_animation_free(TextureAnimation* anim) {
    // Null is accepted.
    if (!anim) return;
    for (Image* f : anim->frames) image_free(f);
    delete anim;
}

TextureAnimation* texture_animation_decode(Resources& res, const uint8_t* data, size_t n, char* error,
                                           const char* folder) {
    const uint8_t* p = data;
    const uint8_t* end = data + n;
    auto fail = [&](TextureAnimation* a, const char* fmt, int v) {
        if (error) std::snprintf(error, kImageErrorSize, fmt, v);
        texture_animation_free(a);
        return nullptr;
    };
    auto space = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    auto read_int = [&](long* out) {
        while (p < end && space(*p)) ++p;
        const uint8_t* q = p;
        bool neg = false;
        if (q < end && (*q == '-' || *q == '+')) neg = *q++ == '-';
        if (q >= end || *q < '0' || *q > '9') return false;
        long v = 0;
        while (q < end && *q >= '0' && *q <= '9') {
            // Digits stop accumulating once the value reaches 2^40, so huge numbers saturate
            // instead of overflowing.
            if (v < (1L << 40)) v = v * 10 + (*q - '0');
            ++q;
        }
        p = q;
        *out = neg ? -v : v;
        return true;
    };
    auto read_word = [&](char out[16]) {
        while (p < end && space(*p)) ++p;
        int k = 0;
        while (p < end && k < 15 && !space(*p)) out[k++] = char(*p++);
        out[k] = 0;
    };
    char word[16];
    read_word(word);
    if (std::strcmp(word, "ANIM1")) return fail(nullptr, "Not a .seq file", 0);
    long len, count, ticks, loop;
    if (!read_int(&len) || !read_int(&count) || !read_int(&ticks) || !read_int(&loop))
        return fail(nullptr, "EOF while reading .seq", 0);
    // Every index and frame takes at least two bytes, which bounds a lying header.
    // (Numbers saturate at 2^40, far outside an int, so none wraps into range.)
    if (len < 1 || count < 1 || ticks < 1 || ticks > INT32_MAX || loop < INT32_MIN || loop > INT32_MAX ||
        size_t(len) > n / 2 || size_t(count) > n / 2)
        return fail(nullptr, "Bad .seq header", 0);
    TextureAnimation* anim = new TextureAnimation;
    anim->length = int(len);
    anim->frame_count = int(count);
    anim->ticks = int(ticks);
    // Any nonzero value turns looping on.
    anim->loop = loop != 0;
    anim->sequence.resize(size_t(len));
    for (long i = 0; i < len; ++i) {
        long v;
        if (!read_int(&v)) return fail(anim, "EOF while reading .seq", 0);
        // Indices are checked against the frame count, so every sequence entry names a frame that
        // exists once all frames have loaded.
        if (v < 0 || v >= count) {
            if (error) std::snprintf(error, kImageErrorSize, "Bad frame index %ld in .seq", v);
            texture_animation_free(anim);
            return nullptr;
        }
        anim->sequence[size_t(i)] = int(v);
    }
    for (long f = 0; f < count; ++f) {
        read_word(word);
        if (!word[0]) return fail(anim, "EOF while reading .seq", 0);
        Image* img = nullptr;
        if (!std::strcmp(word, "K7")) {
            size_t used = 0;
            // This steps back over the two-byte "K7" just read, so that the frame decoder sees its
            // own magic. `used` then moves p past the frame.
            const uint8_t* at = p - 2;
            img = image_decode_k67(at, size_t(end - at), 0, error, &used);
            if (!img) return fail(anim, "Error reading .seq frame %d", int(f));
            p = at + used;
        } else if (!std::strcmp(word, "PNG")) {
            while (p < end && (*p == ' ' || *p == '\t')) ++p;
            if (p < end && *p == '\r') ++p;
            if (p < end && *p == '\n') ++p;
            std::string file;
            while (p < end && *p != '\n' && file.size() < 1023) file.push_back(char(*p++));
            while (!file.empty() && space(uint8_t(file.back()))) file.pop_back();
            // Sequences travel with tracks: their frames stay among the data.
            const bool at = !file.empty() && file[0] == '@';
            // A leading "@" is left out of the containment check.
            if (!file_name_stays_inside(file.c_str() + (at ? 1 : 0))) {
                if (error) std::snprintf(error, kImageErrorSize, "Refused .seq frame name %.200s", file.c_str());
                texture_animation_free(anim);
                return nullptr;
            }
            // With folder "@tracks/x", "a.png" becomes "@tracks/x/a.png". Without a folder it
            // becomes "@a.png".
            const std::string path = at ? file : (folder ? std::string(folder) + "/" : std::string("@")) + file;
            img = image_load(res, path.c_str(), 0, nullptr);
            if (!img) {
                if (error) std::snprintf(error, kImageErrorSize, "Can't read %.200s", file.c_str());
                texture_animation_free(anim);
                return nullptr;
            }
        } else {
            return fail(anim, "Error reading .seq frame %d", int(f));
        }
        anim->frames.push_back(img);
        // Every frame has frame 0's size, so its pixels tell what all of them will take.
        if (f == 0 && img->size > kTextureAnimationMaxBytes / size_t(count))
            return fail(anim, "Too many frames of this size in .seq (%d)", int(count));
        // Every later frame must match frame 0 in width, height and channels. That is what lets
        // frame 0's size check bound the total, and lets texture_animate replace the texture in
        // place.
        const Image* first = anim->frames[0];
        if (img->width != first->width || img->height != first->height)
            return fail(anim, "Width/height mismatch reading .seq", 0);
        if (img->channels != first->channels) return fail(anim, "Depth mismatch reading .seq", 0);
    }
    return anim;
}

int texture_animation_frame(const TextureAnimation& anim, int64_t time) {
    // A sequence with no steps or a non-positive step length keeps its current frame.
    if (anim.length < 1 || anim.ticks < 1) return anim.current;
    // Times far apart (a start in the distant past) must not wrap around.
    const int64_t t = time > anim.start ? int64_t(uint64_t(time) - uint64_t(anim.start)) : 0;
    // The unsigned difference comes out negative only when it exceeds int64's range, and is then
    // treated as zero. Example: ticks 3, length 4, 14 steps elapsed gives step 4. Looping maps it
    // to entry 0; otherwise it holds at entry 3.
    int64_t step = t < 0 ? 0 : t / anim.ticks;
    step = anim.loop ? step % anim.length : (step < anim.length - 1 ? step : anim.length - 1);
    return anim.sequence[size_t(step)];
}

void texture_animate(TextureCache& cache, int64_t time) {
    for (TextureAnimation* a : cache.animations) {
        if (a->paused) continue;
        const int frame = texture_animation_frame(*a, time);
        // Uploads happen only when the frame changes. Without a replace callback, `current` still
        // advances.
        if (frame == a->current) continue;
        const Image* img = a->frames[size_t(frame)];
        if (cache.uploader.replace)
            cache.uploader.replace(cache.uploader.user, a->texture, img->pixels, img->width, img->height,
                                   img->channels);
        a->current = frame;
    }
}

void texture_animation_start(TextureCache& cache, unsigned texture, int64_t time) {
    // Every animation sharing this handle restarts from `time`.
    for (TextureAnimation* a : cache.animations)
        if (a->texture == texture) {
            a->paused = false;
            a->start = time;
        }
}

void texture_animation_pause(TextureCache& cache, unsigned texture) {
    for (TextureAnimation* a : cache.animations)
        if (a->texture == texture) a->paused = true;
}

const Image* texture_image_load(TextureCache& cache, const char* name) {
    // Unlike textures, images match by exact, case-sensitive name. A hit renews the generation, so
    // texture_free_old keeps the image.
    for (CachedImage& c : cache.images)
        if (c.name == name) {
            c.generation = cache.generation;
            return c.image;
        }
    char error[kImageErrorSize] = {};
    Image* img = image_load(cache.resources, name, kImageRGBA | kImageNoMips, error);
    if (!img) {
        if (error[0]) plat_log("%s\n", error);
        return nullptr;
    }
    cache.images.push_back({img, cache.generation, name});
    return img;
}

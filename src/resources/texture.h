// Textures: the cache keyed by file name with load generations, "LINK" aliases,
// "ANIM1" animations and the preparation of a mip pyramid for upload (power-of-two
// resampling, detail and redundancy reduction). The GL upload itself sits behind
// TextureUploader, which the renderer fills in; without one, handles are plain
// counters so that everything else runs headless.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "resources/images.h"

struct Resources;

enum TextureFlags : int {
    kTexRepeatH = 1,
    kTexRepeatV = 2,
    kTexCompress = 4,
    kTexNoMips = 8,
};

// The GL side. `create` uploads `levels` levels of a pyramid and returns the texture
// handle (0 on failure) and the texture memory it took; `replace` swaps every level of
// an existing texture (animations); `destroy` deletes one.
struct TextureUploader {
    void* user = nullptr;
    unsigned (*create)(void* user, const uint8_t* pyramid, int width, int height, int channels,
                       int levels, int flags, size_t* bytes) = nullptr;
    void (*replace)(void* user, unsigned texture, const uint8_t* pyramid, int width, int height,
                    int channels) = nullptr;
    void (*destroy)(void* user, unsigned texture) = nullptr;
};

struct TextureEntry {
    unsigned texture = 0;
    int generation = 0;
    size_t memory = 0;    // texture memory this load added
    std::string options;  // option text of the image (may be empty)
    std::string name;     // as requested
};

struct TextureAlias {
    std::string name;
    std::string target;
};

struct TextureAnimation {
    unsigned texture = 0;
    int length = 0;       // L entries in `sequence`
    int frame_count = 0;  // F frames
    int ticks = 1;        // race steps per sequence step
    bool loop = false;
    int64_t start = 0;
    bool paused = false;
    int current = 0;  // frame now uploaded
    int generation = 0;
    std::vector<int> sequence;
    std::vector<Image*> frames;  // each a full pyramid of the same size and channels
};

struct CachedImage {
    Image* image = nullptr;
    int generation = 0;
    std::string name;
};

// One per Resources (resources.h), which builds it; textures load through its files.
struct TextureCache {
    explicit TextureCache(Resources& owner) : resources(owner) {}
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    Resources& resources;
    TextureUploader uploader;
    int generation = 0;
    size_t memory = 0;         // texture memory in use
    int detail_reduction = 0;  // top levels that may be dropped from large textures
    int compress = 1;          // "texture_compress": 0 never, 1 when asked, 2 always
    int verbosity = 0;
    // Messages for the player (status/message line); the log always gets them too.
    void (*show)(void* user, const char* text) = nullptr;
    void* show_user = nullptr;
    std::vector<TextureEntry> entries;
    std::vector<TextureAlias> aliases;
    std::vector<TextureAnimation*> animations;
    std::vector<CachedImage> images;
    unsigned next_handle = 1;  // handles given out without an uploader
};

// ---- Preparing a pyramid (pure, no GL) -------------------------------------------------
// Resamples level 0 by nearest neighbour to the largest power of two below each side
// (1 or 2 becoming 1) and rebuilds the pyramid. Null when memory runs out.
[[nodiscard]] Image* texture_resample_pot(const Image* img);
// Levels to skip from the top of a power-of-two RGB(A) pyramid: first the detail
// reduction (while both sides exceed 128), then the levels the next one predicts within
// +-4 per channel (while either side exceeds 16). `redundant` receives how many of the
// skipped levels were the latter.
int texture_levels_to_drop(const Image* img, int detail_reduction, int* redundant);
// Whether `level` is predicted within +-4 by 2x interpolation of the next level.
bool texture_level_redundant(const uint8_t* pyramid, int width, int height, int channels, int level);
// The most frequent edge colour of level 0, each channel quantised to 8 steps (0..7).
void texture_border_colour(const uint8_t* pixels, int width, int height, int channels, int out[3]);

// ---- Textures ---------------------------------------------------------------------------------
// Resample / reduce / upload a pyramid; 0 on failure. `name` is for messages.
[[nodiscard]] unsigned texture_create(TextureCache& cache, const Image* img, int detail_reduction, int flags,
                                      const char* name);
// Loads by name through the cache ("!" in front switches detail reduction off).
[[nodiscard]] unsigned texture_load(TextureCache& cache, const char* name);
const TextureEntry* texture_find(const TextureCache& cache, unsigned texture);
// Deletes what an older generation loaded (or everything, then empties the tables).
void texture_free_old(TextureCache& cache, bool all);
void texture_next_generation(TextureCache& cache);

// ---- Animations ------------------------------------------------------------------------------
// Reads an "ANIM1" sequence from memory; null with `error` set on failure. PNG frames
// are loaded by name through the file layer of `res`. A few bytes can name one PNG file
// for every frame, so the frames' pixels together may take at most
// kTextureAnimationMaxBytes.
constexpr size_t kTextureAnimationMaxBytes = size_t(256) << 20;
// Frames named by file ("PNG name") are "@" names of the data folders, or names
// relative to `folder` (the ".seq" file's own folder, "@"-prefixed when it was an "@"
// name; null: the data folders' top); absolute names and ".." are refused.
[[nodiscard]] TextureAnimation* texture_animation_decode(Resources& res, const uint8_t* data, size_t n, char* error,
                                                         const char* folder = nullptr);
void texture_animation_free(TextureAnimation* anim);
// The frame the sequence shows at `time` (race steps).
int texture_animation_frame(const TextureAnimation& anim, int64_t time);
void texture_animate(TextureCache& cache, int64_t time);
void texture_animation_start(TextureCache& cache, unsigned texture, int64_t time);
void texture_animation_pause(TextureCache& cache, unsigned texture);

// Pixels only (RGBA level 0), cached by name like textures; null when unreadable.
[[nodiscard]] const Image* texture_image_load(TextureCache& cache, const char* name);

// The texture cache: preparation of pyramids for upload, names, aliases, generations
// and animations, with a recording uploader in place of GL.
#include <png.h>

#include <cstring>

#include "images_fixtures.h"
#include "testkit/testkit.h"

namespace {

// Stands in for the GPU uploader, logging each create, replace and destroy call so tests can check
// sizes, level counts, flags and frame swaps. Texture ids are handed out from 100 upward.
struct Uploads {
    struct Call {
        unsigned texture;
        int width, height, channels, levels, flags;
    };
    std::vector<Call> created;
    std::vector<unsigned> destroyed;
    std::vector<std::pair<unsigned, int>> replaced;  // texture, first byte of level 0
    unsigned next = 100;
};

// Reports level 0 alone as the bytes used, w*h*ch, so a 16x16 RGB texture costs 768; that is the
// figure cache().memory is checked against.
unsigned rec_create(void* user, const uint8_t*, int w, int h, int ch, int levels, int flags, size_t* bytes) {
    auto* u = static_cast<Uploads*>(user);
    u->created.push_back({u->next, w, h, ch, levels, flags});
    *bytes = size_t(w) * size_t(h) * size_t(ch);
    return u->next++;
}
// Keeps only the first byte of the new pixels, which is enough to tell animation frames apart
// because each test frame is one flat value.
void rec_replace(void* user, unsigned tex, const uint8_t* px, int, int, int) {
    static_cast<Uploads*>(user)->replaced.push_back({tex, px[0]});
}
void rec_destroy(void* user, unsigned tex) { static_cast<Uploads*>(user)->destroyed.push_back(tex); }

void collect(void* user, const char* text) { static_cast<std::vector<std::string>*>(user)->push_back(text); }

class Textures : public TempHome {
protected:
    // The base set-up runs first, then the uploader and message sink are set before any load, so
    // every create call and message is recorded.
    void SetUp() override {
        TempHome::SetUp();
        cache().uploader = {&up, rec_create, rec_replace, rec_destroy};
        cache().show = collect;
        cache().show_user = &shown;
    }
    // Files go under the data directory; loads name them with a leading '@', as '@odd.ppm' for
    // 'odd.ppm'.
    void put(const std::string& name, const ByteVec& bytes) { write_file(data() + name, string_of(bytes)); }
    int count_shown(const std::string& text) const {
        int n = 0;
        for (const auto& s : shown) n += s == text;
        return n;
    }
    TextureCache& cache() { return res().textures; }
    Uploads up;
    std::vector<std::string> shown;
};

// A flat image has no detail at any level and gets reduced, while noise keeps detail at every
// level and is uploaded whole.
ByteVec flat_ppm(int w, int h) { return make_ppm(w, h, std::vector<uint8_t>(size_t(w * h * 3), 90)); }
ByteVec noisy_ppm(int w, int h, uint32_t seed) { return make_ppm(w, h, noise_pixels(size_t(w * h * 3), seed)); }

}  // namespace

// 300x200 goes to 256x128, each side down to the power of two at or below it, and the 9 levels run
// from 256 down to 1 along the longer side.
TEST_F(Textures, NonPowerOfTwoIsResampledAndNamed) {
    put("odd.ppm", noisy_ppm(300, 200, 1));
    ASSERT_NE(texture_load(cache(), "@odd.ppm"), 0u);
    ASSERT_EQ(up.created.size(), 1u);
    EXPECT_EQ(up.created[0].width, 256);
    EXPECT_EQ(up.created[0].height, 128);
    EXPECT_EQ(up.created[0].levels, 9);
    EXPECT_EQ(count_shown("Warning: Non power of 2 texture '@odd.ppm'"), 1);
}

// Every level of a flat image is redundant, so 1024 shrinks to 16, leaving 5 levels (16, 8, 4, 2,
// 1) and one message; memory is 16*16*3 as rec_create reported it.
TEST_F(Textures, FlatTextureShrinksToSixteenWithOneMessage) {
    put("flat.ppm", flat_ppm(1024, 1024));
    ASSERT_NE(texture_load(cache(), "@flat.ppm"), 0u);
    ASSERT_EQ(up.created.size(), 1u);
    EXPECT_EQ(up.created[0].width, 16);
    EXPECT_EQ(up.created[0].height, 16);
    EXPECT_EQ(up.created[0].levels, 5);
    EXPECT_EQ(count_shown("@flat.ppm reduced to 16x16 (originally 1024x1024)"), 1);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(cache().memory, size_t(16 * 16 * 3));
}

// With detail_reduction 2, the 512 texture loses two levels and drops to 128, while 256x128 is
// uploaded whole. The first '!' load is a cache hit and creates nothing; only after the cache is
// emptied does it upload the full 512.
TEST_F(Textures, DetailReductionDropsLevelsOfLargeTexturesOnly) {
    cache().detail_reduction = 2;
    put("big.ppm", noisy_ppm(512, 512, 2));
    put("wide.ppm", noisy_ppm(256, 128, 3));
    EXPECT_NE(texture_load(cache(), "@big.ppm"), 0u);
    EXPECT_NE(texture_load(cache(), "@wide.ppm"), 0u);
    EXPECT_NE(texture_load(cache(), "!@big.ppm"), 0u);  // cached: the first load decides
    ASSERT_EQ(up.created.size(), 2u);
    EXPECT_EQ(up.created[0].width, 128);
    EXPECT_EQ(up.created[1].width, 256);
    EXPECT_EQ(up.created[1].height, 128);
    texture_free_old(cache(), true);
    EXPECT_NE(texture_load(cache(), "!@big.ppm"), 0u);
    EXPECT_EQ(up.created.back().width, 512);
}

TEST_F(Textures, RedundancyTestUsesTheInterpolatedNextLevel) {
    // A smooth ramp is predicted from the next level within +-4; noise is not.
    const int n = 64;
    std::vector<uint8_t> ramp(size_t(n * n * 3));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            for (int k = 0; k < 3; ++k) ramp[size_t((y * n + x) * 3 + k)] = uint8_t(x * 2 + y);
    ImagePtr smooth(image_decode(make_ppm(n, n, ramp).data(), make_ppm(n, n, ramp).size(), 0));
    ASSERT_TRUE(smooth);
    EXPECT_TRUE(texture_level_redundant(smooth->pixels, n, n, 3, 0));
    ByteVec noisy = noisy_ppm(n, n, 5);
    ImagePtr rough(image_decode(noisy.data(), noisy.size(), 0));
    EXPECT_FALSE(texture_level_redundant(rough->pixels, n, n, 3, 0));
    int redundant = 0;
    // Noise gives no redundant level, so nothing is dropped.
    EXPECT_EQ(texture_levels_to_drop(rough.p, 0, &redundant), 0);
}

TEST_F(Textures, NamesAliasesAndCase) {
    put("tex.ppm", noisy_ppm(32, 32, 4));
    // A file starting with LINK names another file; the spaces after the target are ignored, and
    // the alias yields the same texture without a second upload.
    put("alias.png", bytes_of("LINK\ntex.ppm  \n"));
    put("loop1.png", bytes_of("LINK\nloop2.png\n"));
    put("loop2.png", bytes_of("LINK\nloop1.png\n"));
    put("ground-repeat.ppm", noisy_ppm(32, 32, 6));
    const unsigned t = texture_load(cache(), "@tex.ppm");
    ASSERT_NE(t, 0u);
    EXPECT_EQ(texture_load(cache(), "@alias.png"), t);
    EXPECT_EQ(texture_load(cache(), "@alias.png"), t);
    EXPECT_EQ(texture_load(cache(), "@TEX.ppm"), t);
    EXPECT_EQ(count_shown("Warning: case mismatch on '@TEX.ppm'"), 1);
    EXPECT_EQ(up.created.size(), 1u);
    EXPECT_EQ(texture_load(cache(), "@loop1.png"), 0u);  // refused, not endless
    EXPECT_EQ(texture_load(cache(), "@missing.png"), 0u);
    // The '-repeat' name comes back with both repeat flags set.
    EXPECT_NE(texture_load(cache(), "@ground-repeat.ppm"), 0u);
    EXPECT_EQ(up.created.back().flags & (kTexRepeatH | kTexRepeatV), kTexRepeatH | kTexRepeatV);
}

TEST_F(Textures, CompressOptionAndSetting) {
    PngSpec s;
    s.rows = {1, 2, 3};
    s.texts = {{"Comment", "[compress]"}};
    put("c.png", make_png(s));
    put("plain.png", make_png(PngSpec{1, 1, PNG_COLOR_TYPE_RGB, 8, {4, 5, 6}, {}, {}, {}, false}));
    for (int setting : {0, 1, 2}) {
        // Emptying the cache each round makes both files upload again, so the last two created
        // entries belong to this setting.
        texture_free_old(cache(), true);
        cache().compress = setting;
        EXPECT_NE(texture_load(cache(), "@c.png"), 0u) << setting;
        EXPECT_NE(texture_load(cache(), "@plain.png"), 0u) << setting;
        const size_t n = up.created.size();
        // The '[compress]' comment compresses from setting 1 up; the plain file is compressed only
        // at setting 2.
        EXPECT_EQ((up.created[n - 2].flags & kTexCompress) != 0, setting >= 1) << setting;
        EXPECT_EQ((up.created[n - 1].flags & kTexCompress) != 0, setting == 2) << setting;
    }
    EXPECT_EQ(texture_find(cache(), up.created.back().texture)->options, "");
    EXPECT_EQ(texture_find(cache(), up.created[up.created.size() - 2].texture)->options, "[compress]");
}

TEST_F(Textures, InfoSideFileJoinsThePngText) {
    PngSpec s;
    s.rows = {1, 2, 3};
    s.texts = {{"Comment", "[mip_max_alpha]"}};
    put("side.png", make_png(s));
    write_file(data() + "side.png.info", "[compress]\n");
    // Setting 1 compresses only textures whose options ask for it. Here the request comes from the
    // side file, whose text is appended after the PNG comment with its newline kept.
    cache().compress = 1;
    const unsigned tex = texture_load(cache(), "@side.png");
    ASSERT_NE(tex, 0u);
    EXPECT_NE(up.created.back().flags & kTexCompress, 0);
    EXPECT_EQ(texture_find(cache(), tex)->options, "[mip_max_alpha][compress]\n");
}

TEST_F(Textures, GenerationsFreeWhatTheNewTrackDidNotUse) {
    put("a.ppm", noisy_ppm(32, 32, 7));
    put("b.ppm", noisy_ppm(32, 32, 8));
    const unsigned a = texture_load(cache(), "@a.ppm");
    const unsigned b = texture_load(cache(), "@b.ppm");
    ASSERT_NE(texture_image_load(cache(), "@a.ppm"), nullptr);
    const size_t both = cache().memory;
    // After a new generation, only textures loaded again stay current. b is reloaded and a is not,
    // so free_old(false) destroys a alone. Both are 32x32x3, so memory halves, and the image held
    // for a goes too.
    texture_next_generation(cache());
    EXPECT_EQ(texture_load(cache(), "@b.ppm"), b);
    texture_free_old(cache(), false);
    EXPECT_EQ(up.destroyed, std::vector<unsigned>{a});
    EXPECT_EQ(cache().memory, both / 2);
    EXPECT_TRUE(cache().images.empty());
    EXPECT_EQ(texture_find(cache(), a), nullptr);
    EXPECT_NE(texture_find(cache(), b), nullptr);
}

TEST_F(Textures, PixelImagesAreRgba) {
    put("p.ppm", make_ppm(2, 1, {1, 2, 3, 4, 5, 6}));
    const Image* img = texture_image_load(cache(), "@p.ppm");
    ASSERT_NE(img, nullptr);
    // The three-channel file comes back with four channels: pixels[4] is the red of the second
    // pixel and pixels[7] its added alpha of 255.
    EXPECT_EQ(img->channels, 4);
    EXPECT_EQ(img->pixels[7], 255);
    EXPECT_EQ(img->pixels[4], 4);
    EXPECT_EQ(texture_image_load(cache(), "@p.ppm"), img);
}

TEST(TextureBorder, MostFrequentQuantisedEdgeColour) {
    // 3 x 3 with two black corners: corners count once per edge they lie on, so black
    // counts 4 and white 8; the black centre is not on the edge.
    uint8_t px[27];
    for (int i = 0; i < 9; ++i) {
        const uint8_t v = (i == 0 || i == 2) ? 0 : 255;
        px[i * 3] = px[i * 3 + 1] = px[i * 3 + 2] = v;
    }
    px[4 * 3] = px[4 * 3 + 1] = px[4 * 3 + 2] = 0;
    int out[3];
    texture_border_colour(px, 3, 3, 3, out);
    // White wins with 8 counts against 4, and 255 quantises to 7 per channel.
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[2], 7);
}

// ---- Animations ----------------------------------------------------------------------------

namespace {

// Builds a 2x2 RGBA K7 frame of one flat value, so the first byte, which rec_replace records,
// identifies the frame.
std::string k7_frame(uint8_t value) {
    std::vector<uint8_t> px(2 * 2 * 4, value);
    return string_of(make_k67(4, 2, 2, px));
}

}  // namespace

TEST_F(Textures, AnimationFollowsItsSequence) {
    // The header reads as 4 steps, 3 frames, 4 ticks a step and the loop flag, then the step
    // sequence 0 1 2 1. Time 12 is step 3, frame 1; time 16 wraps to step 0, frame 0; time 8 is
    // step 2, frame 2.
    const std::string seq = "ANIM1\n4 3 4 1\n0 1 2 1\n" + k7_frame(10) + "\n" + k7_frame(20) + "\n" + k7_frame(30);
    put("flag.seq", bytes_of(seq));
    const unsigned t = texture_load(cache(), "@flag.seq");
    ASSERT_NE(t, 0u);
    ASSERT_EQ(cache().animations.size(), 1u);
    const TextureAnimation& a = *cache().animations[0];
    EXPECT_EQ(texture_animation_frame(a, 12), 1);
    EXPECT_EQ(texture_animation_frame(a, 16), 0);
    EXPECT_EQ(texture_animation_frame(a, 8), 2);
    // Time 5 is step 1 and swaps in frame 1 (value 20); time 6 is still step 1 and uploads
    // nothing; time 16 returns to frame 0 (value 10).
    texture_animate(cache(), 5);
    texture_animate(cache(), 6);
    texture_animate(cache(), 16);
    ASSERT_EQ(up.replaced.size(), 2u);
    EXPECT_EQ(up.replaced[0].second, 20);
    EXPECT_EQ(up.replaced[1].second, 10);
    texture_animation_pause(cache(), t);
    texture_animate(cache(), 9);
    EXPECT_EQ(up.replaced.size(), 2u);
    texture_animation_start(cache(), t, 100);
    texture_animate(cache(), 100);  // step 0 of the restarted sequence: frame 0, already shown
    // Time 104 is 4 ticks after the restart, so it is step 1, frame 1, which makes the third
    // replacement.
    texture_animate(cache(), 104);
    EXPECT_EQ(up.replaced.size(), 3u);
    // Without the loop flag the last entry stays.
    TextureAnimation once = a;
    once.loop = false;
    once.start = 0;
    // Without looping, time 1000 (step 250) holds at the last entry, frame 1.
    EXPECT_EQ(texture_animation_frame(once, 1000), 1);
}

TEST_F(Textures, SequenceFramesStayAmongTheData) {
    // A PNG outside the data that a hostile sequence would like read.
    PngSpec s;
    s.rows = {1, 2, 3};
    const std::string outside = root + "/outside.png";
    write_file(outside, string_of(make_png(s)));
    put("tracks/x/frame.png", make_png(s));
    put("top.png", make_png(s));
    struct Case {
        std::string frame;
        bool loads;
    };
    // A bare frame name is looked up beside the sequence, and an '@' name under the data
    // directory. Absolute paths and names that climb above their base with '..' are refused, each
    // with one message.
    const Case cases[] = {
        {outside, false},
        {"../../outside.png", false},
        {"@../outside.png", false},
        {"@/" + outside.substr(1), false},
        {"a/../../frame.png", false},
        {"frame.png", true},  // beside the sequence
        {"@top.png", true},
        {"@tracks/x/frame.png", true},
    };
    for (const Case& c : cases) {
        // One step, one frame, 4 ticks, loop on, step 0, then a PNG frame read from the named
        // file.
        put("tracks/x/anim.seq", bytes_of("ANIM1 1 1 4 1 0 PNG\n" + c.frame + "\n"));
        shown.clear();
        const unsigned t = texture_load(cache(), "@tracks/x/anim.seq");
        EXPECT_EQ(t != 0, c.loads) << c.frame;
        if (!c.loads) {
            ASSERT_EQ(shown.size(), 1u) << c.frame;
            EXPECT_EQ(shown[0], "Refused .seq frame name " + c.frame);
        }
        // Emptying the cache makes the next case decode its own sequence instead of reusing the
        // last texture.
        texture_free_old(cache(), true);
    }
}

TEST(TextureAnimationErrors, EachEndsTheLoadWithItsMessage) {
    struct Case {
        std::string text;
        const char* message;
    };
    std::vector<uint8_t> big(4 * 4 * 4, 1);
    const std::string k7big = string_of(make_k67(4, 4, 4, big));
    // A frame costs the file a few bytes ("PNG big.png") but memory as much as frame 0:
    // a count whose frames would pass the limit stops the load at the first frame.
    const std::string k7wide = string_of(make_k67(4, 256, 256, std::vector<uint8_t>(256 * 256 * 4, 7)));
    // One frame more than fits under kTextureAnimationMaxBytes at the pyramid size of a 256x256
    // RGBA frame.
    const std::string too_many = std::to_string(kTextureAnimationMaxBytes / image_pyramid_bytes(256, 256, 4) + 1);
    const std::string too_many_message = "Too many frames of this size in .seq (" + too_many + ")";
    // Each header is read as steps, frames, ticks a step, loop flag and step sequence. A frame is
    // either inline K7 data or 'PNG' followed by a file name.
    const Case cases[] = {
        {"ANIM1 2 2 4 1 0 1 " + k7_frame(1) + " GIF x", "Error reading .seq frame 1"},
        {"ANIM1 2 2 4 1 0 1 " + k7_frame(1), "EOF while reading .seq"},
        {"ANIM1 2 2 4 1 0 1 " + k7_frame(1) + " " + k7big, "Width/height mismatch reading .seq"},
        {"ANIM1 1 1 4 1 0 PNG\nnowhere.png\n", "Can't read nowhere.png"},
        {"ANIM1 1 1 0 1 0 " + k7_frame(1), "Bad .seq header"},
        {"ANIM1 2 2 4 1 0 5 " + k7_frame(1) + k7_frame(2), "Bad frame index 5 in .seq"},
        {"ANIM1 99999999 1 4 1 0", "Bad .seq header"},
        {"ANIM1 1 1 4", "EOF while reading .seq"},
        {"ANIM1 1 1 4 4294967296 0 " + k7_frame(1), "Bad .seq header"},  // a loop flag past an int
        {"ANIM1 1 1 4 1 4294967296 " + k7_frame(1), "Bad frame index 4294967296 in .seq"},
        {"ANIM1 1 " + too_many + " 4 1 0 " + k7wide, too_many_message.c_str()},
    };
    Resources res;  // frames named by files are looked for (and not found) through it
    for (const Case& c : cases) {
        char err[kImageErrorSize] = {};
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
        // Each case must give a null result and leave exactly its message in err, which starts
        // zeroed.
        TextureAnimation* a = texture_animation_decode(res, bytes, c.text.size(), err);
        EXPECT_EQ(a, nullptr) << c.message;
        texture_animation_free(a);
        EXPECT_STREQ(err, c.message);
    }
}

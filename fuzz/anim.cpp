// "ANIM1" sequences with inline frames, and playback over the result.
#include <cstddef>
#include <cstdint>

#include "data_folder.h"
#include "resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Frames named by file are looked for in an empty data folder of our own.
    static FuzzFolder folder("anim");
    char error[kImageErrorSize];
    TextureAnimation* anim = texture_animation_decode(folder.res, data, size, error);
    if (anim) {
        for (int64_t t : {int64_t(0), int64_t(7), int64_t(1) << 40}) texture_animation_frame(*anim, t);
        anim->loop = !anim->loop;
        texture_animation_frame(*anim, 12345);
    }
    texture_animation_free(anim);
    return 0;
}

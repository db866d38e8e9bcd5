// "ANIM1" sequences with inline frames, and playback over the result.
#include <cstddef>
#include <cstdint>

#include "resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char error[kImageErrorSize];
    TextureAnimation* anim = texture_animation_decode(data, size, error);
    if (anim) {
        for (int64_t t : {int64_t(0), int64_t(7), int64_t(1) << 40}) texture_animation_frame(*anim, t);
        anim->loop = !anim->loop;
        texture_animation_frame(*anim, 12345);
    }
    texture_animation_free(anim);
    return 0;
}

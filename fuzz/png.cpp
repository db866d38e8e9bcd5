// PNG decoding with every transform the loader asks libpng for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int flags : {0, int(kImageKeepFormat), int(kImageRGBA | kImageNoMips)}) {
        char error[kImageErrorSize];
        Image* img = image_decode_png(data, size, flags, error);
        // A pyramid that cannot be made (no memory for it) leaves level 0 as it was.
        if (img && !(flags & kImageKeepFormat) && !image_make_pyramid(img, "fuzz", error) && img->levels != 1)
            std::abort();
        image_free(img);
    }
    return 0;
}

// PPM and PGM headers and samples, raw and ASCII.
#include <cstddef>
#include <cstdint>

#include "resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (int flags : {0, int(kImageRGBA)}) {
        char error[kImageErrorSize];
        image_free(image_decode_pnm(data, size, flags, error));
    }
    return 0;
}

// The "K6"/"K7" predictive raw format.
#include <cstddef>
#include <cstdint>

#include "resources/resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char error[kImageErrorSize];
    size_t used = 0;
    Image* img = image_decode_k67(data, size, 0, error, &used);
    if (img) {
        // Resampling and reduction run on whatever came out; the handle (a counter, as
        // there is no uploader) tells nothing here.
        Resources res;
        [[maybe_unused]] const unsigned texture = texture_create(res.textures, img, 1, 0, "fuzz");
    }
    image_free(img);
    return 0;
}

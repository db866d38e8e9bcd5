// "terrain.hf": the text header, the raw samples after ':', and the "terrain.png" that
// stands in when there are none. Whatever the bytes, no allocation beyond the field
// the header names, no read past the data, and only finite heights.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "track/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HfHeader h;
    const char* why;
    if (!terrain_parse_hf_header(data, size, h, &why)) return 0;
    if (!std::isfinite(h.spacing) || h.spacing <= 0 || !std::isfinite(h.min_height) || !std::isfinite(h.max_height))
        std::abort();
    // Big (valid) levels would only make the run slow; their sizes are checked above.
    if (h.level > 6) return 0;
    Terrain t;
    if (!terrain_allocate(t, h.level, h.spacing, false)) std::abort();
    if (h.raw) {
        if (!terrain_read_raw_heights(t, h, data, size)) return 0;
    } else {
        std::vector<uint16_t> grey;
        int w = 0, ht = 0;
        if (h.data_offset <= size && png_read_grey16(data + h.data_offset, size - h.data_offset, grey, w, ht) &&
            grey.size() != static_cast<size_t>(w) * static_cast<size_t>(ht))
            std::abort();
    }
    t.tiles.assign(1, SurfaceTile{});
    for (float x : {-1.0f, 0.0f, 0.37f * t.size, t.size, 1e30f})
        for (float z : {-5.0f, 0.5f * t.size, t.size + 1})
            if (!std::isfinite(terrain_height(t, x, z))) std::abort();
    return 0;
}

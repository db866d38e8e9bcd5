// "tileinfo" and the older "texturelist": every problem is a warning, and whatever
// the text, the curves stay sorted and finite and at most 256 tiles come out.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "track/track.h"

namespace {
void quiet(void*, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    SurfaceLoadSink sink;
    sink.message = quiet;
    std::vector<SurfaceTile> tiles;
    const char* text = reinterpret_cast<const char*>(data + 1);
    if (data[0] & 1)
        surface_parse_texturelist(text, size - 1, tiles, sink);
    else
        surface_parse_tileinfo(text, size - 1, tiles, sink);
    if (tiles.size() > static_cast<size_t>(kMaxSurfaceTiles)) std::abort();
    for (const SurfaceTile& t : tiles) {
        for (int k = 1; k < kCurvePoints; ++k) {
            if (t.friction_speed[k] != 0 && t.friction_speed[k] < t.friction_speed[k - 1]) std::abort();
            if (t.roll_speed[k] != 0 && t.roll_speed[k] < t.roll_speed[k - 1]) std::abort();
        }
        for (float v : {0.0f, 0.5f, 3.0f, 17.0f, 1e6f}) {
            if (!std::isfinite(surface_friction(t, v))) std::abort();
            RollResist r = surface_roll_resist(t, v);
            if (!std::isfinite(r.a) || !std::isfinite(r.b)) std::abort();
        }
    }
    return 0;
}

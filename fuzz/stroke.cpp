// Rut stroke packets come from the network: whatever their bytes, decoding gives at
// most 64 finite points, and applying them writes only inside the height field (the
// address sanitizer watches every height write) and keeps every height finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "track/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fresh 32-foot field per input (most points fall outside it); the queue's
    // storage is kept, its contents emptied.
    Terrain t;
    if (!terrain_create_flat(t, 4, 1.0f, 5.0f)) std::abort();
    static Erosion e;
    if (e.queue.entries.empty()) erode_reset_queue(e);
    e.queue.head = e.queue.fill = 0;
    e.queue.has_deadline = false;
    e.level = 4096;
    const int n = size > 4096 ? 4096 : static_cast<int>(size);
    ErodePoint points[kStrokePoints];
    const int k = erode_decode_stroke(data, n, t.size, points);
    if (k < 0 || k > kStrokePoints) std::abort();
    for (int i = 0; i < k; ++i) {
        const ErodePoint& p = points[i];
        if (!std::isfinite(p.x) || !std::isfinite(p.z) || !(p.dx >= -1 && p.dx <= 1) || !(p.dz >= -1 && p.dz <= 1) ||
            p.count < 1 || p.count > 16)
            std::abort();
    }
    erode_receive(e, t, data, n);
    for (int step = 0; step < 4; ++step) erode_apply(e, t, nullptr, step);
    for (float h : t.heights)
        if (!std::isfinite(h)) std::abort();
    return 0;
}

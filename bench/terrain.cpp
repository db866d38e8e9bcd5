// The ground of the stock track: height queries at random points, rut strokes worked
// off through the erosion queue, and the whole terrain load.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "resources/resources.h"
#include "track/track.h"

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double best_of(int runs, auto&& body) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        double t0 = now();
        body();
        best = std::fmin(best, now() - t0);
    }
    return best;
}

}  // namespace

int main() {
    setenv("DV_HOME", DRAVEK_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/tmp/dravek-bench-terrain-home", 1);
    Resources res;
    Terrain t;
    TerrainLoadOptions options;
    if (!terrain_load(t, res, "@rabbithill", options)) {
        std::fprintf(stderr, "no rabbithill terrain in %s\n", DRAVEK_DATA_DIR);
        return 1;
    }
    const double load = best_of(5, [&] {
        Terrain fresh;
        if (!terrain_load(fresh, res, "@rabbithill", options)) std::abort();
    });
    std::printf("rabbithill_terrain_load: %.4f s\n", load);

    // Random points all over the field, made up front so only the query is timed.
    const int n = 1 << 20;
    std::vector<float> xs(n), zs(n);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> pos(0.0f, t.size);
    for (int i = 0; i < n; ++i) xs[static_cast<size_t>(i)] = pos(rng), zs[static_cast<size_t>(i)] = pos(rng);
    volatile float sink = 0;
    const int rounds = 8;
    const double q = best_of(3, [&] {
        float sum = 0;
        for (int r = 0; r < rounds; ++r)
            for (int i = 0; i < n; ++i) sum += terrain_height(t, xs[static_cast<size_t>(i)], zs[static_cast<size_t>(i)]);
        sink = sum;
    });
    std::printf("terrain_height_random: %.1f million queries/s\n", rounds * static_cast<double>(n) / q / 1e6);
    // The same on a 64-foot field that stays in the first-level cache: the difference
    // is the cost of fetching heights from the big field.
    Terrain small;
    if (!terrain_create_flat(small, 5, 1.0f, 0.0f)) std::abort();
    for (size_t i = 0; i < small.heights.size(); ++i) small.heights[i] = static_cast<float>(i % 7);
    const float shrink = small.size / t.size;
    const double qs = best_of(3, [&] {
        float sum = 0;
        for (int r = 0; r < rounds; ++r)
            for (int i = 0; i < n; ++i)
                sum += terrain_height(small, xs[static_cast<size_t>(i)] * shrink, zs[static_cast<size_t>(i)] * shrink);
        sink = sum;
    });
    std::printf("terrain_height_random_cached: %.1f million queries/s\n", rounds * static_cast<double>(n) / qs / 1e6);
    // The wheel contact asks along a path, mostly in cells it has just touched.
    const double walk = best_of(3, [&] {
        float sum = 0, x = 100, z = 100;
        for (int i = 0; i < rounds * n; ++i) {
            sum += terrain_height(t, x, z);
            x += 0.07f, z += 0.031f;
            if (x > 900) x -= 800;
            if (z > 900) z -= 800;
        }
        sink = sum;
    });
    std::printf("terrain_height_along_path: %.1f million queries/s\n", rounds * static_cast<double>(n) / walk / 1e6);

    // Rut strokes: 64-point strokes along random lines, decoded and applied in full.
    Erosion e;
    erode_reset_queue(e);
    e.level = 1024;
    std::vector<std::vector<uint8_t>> packets;
    std::uniform_real_distribution<float> dir(-1.0f, 1.0f);
    for (int k = 0; k < 1000; ++k) {
        ErodeStroke s;
        float x = pos(rng) * 0.8f + 0.1f * t.size, z = pos(rng) * 0.8f + 0.1f * t.size;
        float hx = dir(rng), hz = dir(rng), len = std::sqrt(hx * hx + hz * hz) + 1e-3f;
        hx = hx / len * 0.5f, hz = hz / len * 0.5f;
        for (int p = 0; p < kStrokePoints; ++p) s.points[p] = {x + hx * p, z + hz * p, hx * 1.6f, hz * 1.6f, 1 + p % 16};
        s.point_count = kStrokePoints;
        s.delta_min[0] = s.delta_max[0] = hx;
        s.delta_min[1] = s.delta_max[1] = hz;
        uint8_t buf[kStrokePacketMax];
        int len_bytes = erode_encode_stroke(s, t.size, buf);
        packets.emplace_back(buf, buf + len_bytes);
    }
    int step = 0;
    const double ruts = best_of(3, [&] {
        for (const auto& p : packets) erode_receive(e, t, p.data(), static_cast<int>(p.size()));
        while (e.queue.fill) erode_apply(e, t, nullptr, step++);
    });
    std::printf("rut_strokes_applied: %.0f strokes/s\n", packets.size() / ruts);
    std::printf("rut_points_applied: %.0f points/s\n", packets.size() * kStrokePoints / ruts);
    const double relight = best_of(1, [&] { terrain_refresh_dirty(t); });
    std::printf("relight_after_ruts: %.4f s\n", relight);
    (void)sink;
    return 0;
}

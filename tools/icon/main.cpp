// dravek_icon <out.png> <size>: the desktop icon, drawn here rather than shipped: a
// rider in the air over a dirt jump on the title screen's blue, in a rounded square.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/base.h"
#include "resources/resources.h"

namespace {

struct Rgba {
    double r, g, b, a;
};

double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// The ground's height at x (0 at the top, 1 at the bottom): a jump's face rising to its
// lip, its back falling away, and the flat beyond.
double ground(double x) {
    if (x < 0.04 || x > 0.46) return 0.84;
    if (x < 0.30) {
        const double t = (x - 0.04) / 0.26;
        return 0.84 - 0.24 * t * t;
    }
    return 0.60 + 0.24 * (x - 0.30) / 0.16;
}

// The colour at a point of the unit square (y down); alpha 0 outside the icon.
Rgba shade(double x, double y) {
    // The rounded square.
    const double r = 0.18, cx = std::clamp(x, r, 1 - r), cy = std::clamp(y, r, 1 - r);
    if (std::hypot(x - cx, y - cy) > r) return {0, 0, 0, 0};
    Rgba c{0.196 + 0.25 * (1 - y), 0.6 + 0.2 * (1 - y), 0.8 + 0.15 * (1 - y), 1};  // sky
    if (y > ground(x)) c = {0.55 - 0.15 * (y - 0.6), 0.37 - 0.1 * (y - 0.6), 0.2, 1};  // dirt
    const Rgba dark{0.1, 0.1, 0.12, 1};
    const Rgba orange{0.95, 0.45, 0.1, 1};
    // Two wheels, a frame, a fork, the rider's legs, body and arms, the helmet.
    const double rear[2] = {0.55, 0.44}, front[2] = {0.83, 0.36}, wheel = 0.095;
    for (const double* w : {rear, front})
        if (std::fabs(std::hypot(x - w[0], y - w[1]) - wheel) < 0.028) c = dark;
    if (std::hypot(x - 0.69, y - 0.38) < 0.05) c = dark;  // the engine
    const double lines[][5] = {
        {rear[0], rear[1], 0.66, 0.33, 0.03},  {0.66, 0.33, 0.78, 0.30, 0.03},   // swingarm, frame
        {0.78, 0.30, front[0], front[1], 0.022}, {0.77, 0.27, 0.80, 0.22, 0.02},  // fork, bars
        {0.66, 0.33, 0.63, 0.22, 0.035},       {0.63, 0.22, 0.70, 0.13, 0.04},     // leg, body
        {0.70, 0.14, 0.79, 0.21, 0.025},      {0.74, 0.27, 0.86, 0.24, 0.02},     // arm, front fender
    };
    for (const auto& l : lines)
        if (segment_distance(x, y, l[0], l[1], l[2], l[3]) < l[4]) c = l[4] >= 0.035 ? orange : dark;
    if (std::hypot(x - 0.71, y - 0.085) < 0.05) c = orange;
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc == 3 ? std::atoi(argv[2]) : 0;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "usage: dravek_icon <out.png> <size 16..1024>\n");
        return 2;
    }
    constexpr int kSamples = 4;  // per side: the edges are smoothed over 16 samples
    std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4);
    for (int py = 0; py < size; ++py)
        for (int px = 0; px < size; ++px) {
            double sum[4] = {};
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    const Rgba c = shade((px + (sx + 0.5) / kSamples) / size, (py + (sy + 0.5) / kSamples) / size);
                    sum[0] += c.r * c.a;
                    sum[1] += c.g * c.a;
                    sum[2] += c.b * c.a;
                    sum[3] += c.a;
                }
            uint8_t* out = &rgba[(size_t(py) * size_t(size) + size_t(px)) * 4];
            const double a = sum[3] / (kSamples * kSamples);
            for (int k = 0; k < 3; ++k) out[k] = uint8_t(std::lround(255 * std::clamp(sum[3] > 0 ? sum[k] / sum[3] : 0, 0.0, 1.0)));
            out[3] = uint8_t(std::lround(255 * a));
        }
    uint8_t* png = nullptr;
    size_t n = 0;
    if (!png_encode_rgba(rgba.data(), size, size, &png, &n)) {
        std::fprintf(stderr, "dravek_icon: cannot encode the icon\n");
        return 1;
    }
    FILE* f = std::fopen(argv[1], "wb");
    const bool ok = f && std::fwrite(png, 1, n, f) == n;
    if (f && std::fclose(f) != 0) return 1;
    dv_free(png);
    if (!ok) std::fprintf(stderr, "dravek_icon: cannot write %s\n", argv[1]);
    return ok ? 0 : 1;
}

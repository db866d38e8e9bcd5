// Procedural ground textures: tiling value noise in a few octaves, coloured per
// surface, with pebbles in the dirt and blades in the grass. Roost particles are soft
// blobs with alpha in the program's own "K7" raw format.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"
#include "datagen/terrain_texture.h"
#include "resources/resources.h"

namespace {

// Every ground texture is kSize x kSize RGB; write_png always encodes at this size, so whatever it
// is handed must come from ground_texture.
constexpr int kSize = 128;

// Value noise on a lattice that wraps every `period` cells across the texture.
struct TilingNoise {
    int period;
    std::vector<float> lattice;
    // Fills the p*p lattice with values from 0 to 0.9999 in steps of 0.0001, drawing p*p numbers
    // from rng, so the order in which lattices are built changes every later draw from that
    // generator.
    TilingNoise(int p, std::mt19937& rng) : period(p), lattice(static_cast<size_t>(p * p)) {
        for (float& v : lattice) v = static_cast<float>(rng() % 10000) / 10000.0f;
    }
    float at(float u, float v) const {  // u, v in [0, 1)
        // Example with period 4 and u = 0.9: x = 3.6, x0 = 3, fx = 0.6, which the smoothstep turns
        // into 0.648; neighbour x0 + 1 = 4 wraps to column 0, so u near 1 blends back into u = 0.
        float x = u * period, y = v * period;
        int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        float fx = x - x0, fy = y - y0;
        // The 3f² - 2f³ fade has zero slope at each lattice point, so cell borders show no
        // creases.
        fx = fx * fx * (3 - 2 * fx), fy = fy * fy * (3 - 2 * fy);
        auto L = [&](int i, int j) {
            // The double modulo maps negative indices and index period back into 0..period-1
            // before the row-major lookup.
            return lattice[static_cast<size_t>(((j % period) + period) % period * period + ((i % period) + period) % period)];
        };
        float a = L(x0, y0) + (L(x0 + 1, y0) - L(x0, y0)) * fx;
        float b = L(x0, y0 + 1) + (L(x0 + 1, y0 + 1) - L(x0, y0 + 1)) * fx;
        return a + (b - a) * fy;
    }
};

struct Palette {
    float base[3];
    float dark[3];
    float speck[3];
    float speck_rate;  // share of pixels with a pebble or blade
    bool blades;
};

std::vector<uint8_t> ground_texture(const Palette& p, uint32_t seed) {
    std::mt19937 rng(seed);
    // Periods 4, 8, 16 and 32 all wrap at u = 1, so their sum tiles; building them before any
    // speck draw ties each seed to one texture.
    TilingNoise n1(4, rng), n2(8, rng), n3(16, rng), n4(32, rng);
    std::vector<uint8_t> px(static_cast<size_t>(kSize) * kSize * 3);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            float u = static_cast<float>(x) / kSize, v = static_cast<float>(y) / kSize;
            // The weights sum to 1, so n stays in [0, 1).
            float n = 0.45f * n1.at(u, v) + 0.3f * n2.at(u, v) + 0.17f * n3.at(u, v) + 0.08f * n4.at(u, v);
            float c[3];
            // n*1.6 - 0.3 reaches 0 at n = 0.1875 and 1 at n = 0.8125, so noise outside that band
            // gives flat dark or flat base patches; n = 0.5 gives the midpoint colour.
            for (int k = 0; k < 3; ++k) c[k] = p.dark[k] + (p.base[k] - p.dark[k]) * std::clamp(n * 1.6f - 0.3f, 0.0f, 1.0f);
            for (int k = 0; k < 3; ++k) px[(static_cast<size_t>(y) * kSize + x) * 3 + k] = static_cast<uint8_t>(std::clamp(c[k], 0.0f, 255.0f));
        }
    }
    // Pebbles (round specks) or blades (short vertical strokes), wrapping at the edges.
    int count = static_cast<int>(p.speck_rate * kSize * kSize);
    for (int i = 0; i < count; ++i) {
        // Example: a speck_rate of 0.02 gives 327 specks on 16384 pixels; each speck takes its
        // position, shade and length from rng in that order.
        int x = static_cast<int>(rng() % kSize), y = static_cast<int>(rng() % kSize);
        // shade runs from 0.75 to 1.24, so a speck can be brighter than its colour; the clamp
        // stops it at 255.
        float shade = 0.75f + static_cast<float>(rng() % 50) / 100.0f;
        // Blades are 2 to 5 pixels tall; any other speck is a single pixel.
        int len = p.blades ? 2 + static_cast<int>(rng() % 4) : 1;
        for (int k = 0; k < len; ++k) {
            // Strokes run down in y and wrap to the top row, keeping the tile seamless; x never
            // changes within a speck.
            size_t at = (static_cast<size_t>((y + k) % kSize) * kSize + static_cast<size_t>(x)) * 3;
            for (int ch = 0; ch < 3; ++ch) px[at + ch] = static_cast<uint8_t>(std::clamp(p.speck[ch] * shade, 0.0f, 255.0f));
        }
    }
    return px;
}

// "K7": RGBA, each byte the difference from the left/above prediction.
Bytes k7(const std::vector<uint8_t>& rgba, int w, int h) {
    // The header gives width and height, followed by w*h*4 bytes in row-major RGBA order; rgba
    // must hold that many bytes.
    std::string head = "K7\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    Bytes out(head.begin(), head.end());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 4; ++c) {
                auto at = [&](int xx, int yy) { return static_cast<int>(rgba[(static_cast<size_t>(yy) * w + xx) * 4 + c]); };
                int pred;
                if (x == 0 && y == 0)
                    pred = 0;
                else if (y == 0)
                    pred = at(x - 1, y);
                else if (x == 0)
                    pred = at(x, y - 1);
                else
                    pred = std::clamp(at(x - 1, y) + at(x, y - 1) - at(x - 1, y - 1), 0, 255);
                // The difference wraps modulo 256; adding pred back modulo 256 restores the byte.
                // Example: value 10 with pred 250 gives -240, stored as 16, and 250 + 16 = 266
                // wraps to 10.
                out.push_back(static_cast<uint8_t>(at(x, y) - pred));
            }
        }
    }
    return out;
}

Bytes roost_blob(const uint8_t colour[3], uint32_t seed) {
    const int n = 32;
    std::mt19937 rng(seed);
    TilingNoise grain(8, rng);
    std::vector<uint8_t> rgba(static_cast<size_t>(n) * n * 4);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // r is 0 at the centre and 1 at the midpoints of the edges, so the corners (r near
            // 1.4) get zero alpha.
            float dx = (x + 0.5f) / n - 0.5f, dy = (y + 0.5f) / n - 0.5f;
            float r = std::sqrt(dx * dx + dy * dy) * 2;
            float g = grain.at(static_cast<float>(x) / n, static_cast<float>(y) / n);
            // The alpha is fully opaque out to about r = 0.29, fades to zero at r = 1, and the
            // grain scales it by 0.6 to 1; grain also scales the colour by 0.8 to 1.2.
            float a = std::clamp((1 - r) * 1.4f, 0.0f, 1.0f) * (0.6f + 0.4f * g);
            size_t at = (static_cast<size_t>(y) * n + x) * 4;
            for (int c = 0; c < 3; ++c) rgba[at + c] = static_cast<uint8_t>(std::clamp(colour[c] * (0.8f + 0.4f * g), 0.0f, 255.0f));
            rgba[at + 3] = static_cast<uint8_t>(a * 255);
        }
    }
    return k7(rgba, n, n);
}

void write_png(DataGen& gen, const std::string& rel, const std::vector<uint8_t>& rgb) {
    uint8_t* data = nullptr;
    size_t n = 0;
    // On a failed encode the texture is skipped and gen.ok is cleared, while later textures are
    // still written; the encoder's buffer is copied into Bytes before dv_free.
    if (!png_encode_rgb(rgb.data(), kSize, kSize, false, &data, &n)) {
        gen.ok = false;
        return;
    }
    gen_write(gen, rel, Bytes(data, data + n));
    dv_free(data);
}

}  // namespace

Bytes gen_k7(const std::vector<uint8_t>& rgba, int w, int h) { return k7(rgba, w, h); }

Bytes gen_ppm(const std::vector<uint8_t>& rgb, int w, int h) {
    std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    Bytes out(head.begin(), head.end());
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

Bytes gen_png(const std::vector<uint8_t>& rgb, int w, int h) {
    uint8_t* data = nullptr;
    size_t n = 0;
    // Failure gives empty Bytes and leaves any DataGen unflagged, unlike write_png.
    if (!png_encode_rgb(rgb.data(), w, h, false, &data, &n)) return {};
    Bytes out(data, data + n);
    dv_free(data);
    return out;
}

void gen_sand_textures(DataGen& gen, const std::string& folder) {
    const Palette sand{{214, 190, 140}, {170, 146, 100}, {235, 222, 190}, 0.04f, false};
    const Palette packed{{176, 150, 108}, {128, 104, 72}, {200, 182, 150}, 0.02f, false};
    const Palette scrub{{128, 140, 84}, {84, 96, 52}, {170, 170, 110}, 0.1f, true};
    // Fixed seeds make each run write identical files.
    write_png(gen, folder + "/sand.png", ground_texture(sand, 31));
    write_png(gen, folder + "/packed.png", ground_texture(packed, 32));
    write_png(gen, folder + "/scrub.png", ground_texture(scrub, 33));
    const uint8_t sand_c[3] = {210, 185, 135}, dust_c[3] = {225, 210, 175};
    gen_write(gen, folder + "/roost-sand.k7", roost_blob(sand_c, 41));
    gen_write(gen, folder + "/roost-dust.k7", roost_blob(dust_c, 42));
}

void gen_terrain_textures(DataGen& gen) {
    const Palette dirt{{150, 108, 72}, {96, 66, 44}, {178, 150, 120}, 0.02f, false};
    const Palette hardpack{{178, 146, 104}, {132, 104, 74}, {205, 190, 165}, 0.015f, false};
    const Palette grass{{92, 140, 58}, {52, 92, 34}, {130, 170, 80}, 0.12f, true};
    const Palette loose{{122, 84, 54}, {70, 46, 30}, {150, 118, 90}, 0.03f, false};
    write_png(gen, "rabbithill/dirt.png", ground_texture(dirt, 11));
    write_png(gen, "rabbithill/hardpack.png", ground_texture(hardpack, 12));
    write_png(gen, "rabbithill/grass.png", ground_texture(grass, 13));
    write_png(gen, "rabbithill/loose.png", ground_texture(loose, 14));
    const uint8_t dirt_c[3] = {140, 100, 66}, dust_c[3] = {190, 170, 140}, grass_c[3] = {90, 125, 60};
    gen_write(gen, "rabbithill/roost-dirt.k7", roost_blob(dirt_c, 21));
    gen_write(gen, "rabbithill/roost-dust.k7", roost_blob(dust_c, 22));
    gen_write(gen, "rabbithill/roost-grass.k7", roost_blob(grass_c, 23));
}

// The objects of the stock tracks, written from the same layout as their ground:
// starting gates and timing lines, hay bales, tuff blocks and lamp posts (statues),
// banners and trees (billboards), flaggers, the sky, lighting and fog, track cameras,
// the map and the description. Also the statue models of the data root.
#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "datagen/datagen.h"
#include "datagen/models_mesh.h"
#include "datagen/terrain_design.h"
#include "datagen/terrain_texture.h"
#include "base/base.h"
#include "track/track.h"

namespace {


std::string f6(const char* f, double a, double b = 0, double c = 0, double d = 0, double e = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, a, b, c, d, e);
    std::string s = buf;
    for (size_t i = 0; (i = s.find("-0.000000", i)) != std::string::npos;) s.erase(i, 1);  // no signed zeros
    return s;
}

struct World {
    double x, z, hx, hz;
};
World world(const Layout& L, int seg, double u) {
    const Sample& p = sample_at(L, seg, u);
    return {p.x + L.design->origin_x, p.z + L.design->origin_z, p.hx, p.hz};
}

// ---- Images ---------------------------------------------------------------------------------

using Rgba = std::vector<uint8_t>;
void put(Rgba& im, int w, int x, int y, int r, int g, int b) {
    size_t at = (static_cast<size_t>(y) * w + x) * 4;
    im[at] = static_cast<uint8_t>(r), im[at + 1] = static_cast<uint8_t>(g), im[at + 2] = static_cast<uint8_t>(b), im[at + 3] = 255;
}
void rect(Rgba& im, int w, int h, int x0, int y0, int x1, int y1, int r, int g, int b) {
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(w, x1); ++x) put(im, w, x, y, r, g, b);
}

// A flagger seen from the front, 32 x 64: legs, body, head, and what the flagger
// holds. board: 0 none, 1 board held up, 2 board sideways, 3 board down, 4 flag waved.
Bytes flagger(int board, int br, int bg, int bb, bool checker) {
    const int w = 32, h = 64;
    Rgba im(static_cast<size_t>(w) * h * 4, 0);
    rect(im, w, h, 11, 40, 15, 64, 40, 40, 60);   // legs
    rect(im, w, h, 17, 40, 21, 64, 40, 40, 60);
    rect(im, w, h, 10, 18, 22, 42, 230, 120, 20);  // vest
    rect(im, w, h, 12, 8, 20, 18, 220, 180, 150);  // head
    rect(im, w, h, 12, 6, 20, 9, 30, 30, 30);      // cap
    auto panel = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                bool dark = checker && (((x - x0) / 4 + (y - y0) / 4) % 2 == 1);
                put(im, w, x, y, dark ? 20 : br, dark ? 20 : bg, dark ? 20 : bb);
            }
    };
    if (board == 1) panel(4, 0, 28, 12);
    if (board == 2) panel(22, 2, 26, 20);
    if (board == 3) panel(6, 42, 26, 54);
    if (board == 4) panel(20, 0, 32, 10);
    return gen_k7(im, w, h);
}

Bytes tree(uint32_t seed) {
    const int w = 64, h = 128;
    std::mt19937 rng(seed);
    Rgba im(static_cast<size_t>(w) * h * 4, 0);
    rect(im, w, h, 29, 100, 35, 128, 90, 60, 35);
    for (int y = 4; y < 108; ++y) {
        int half = (y - 4) * 28 / 104 + 2;
        for (int x = 32 - half; x < 32 + half; ++x) {
            int n = static_cast<int>(rng() % 30);
            put(im, w, x, y, 30 + n, 80 + n, 35 + n / 2);
        }
    }
    return gen_k7(im, w, h);
}

// A banner, 128 x 32: a field in one colour with bands in another.
Bytes banner(int r, int g, int b, int r2, int g2, int b2) {
    const int w = 128, h = 32;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool band = (y > 5 && y < 9) || (y > 22 && y < 26) || ((x / 16) % 2 == 0 && y > 12 && y < 19);
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(band ? r2 : r), p[1] = static_cast<uint8_t>(band ? g2 : g), p[2] = static_cast<uint8_t>(band ? b2 : b);
        }
    return gen_png(px, w, h);
}

Bytes glow() {
    const int n = 32;
    Rgba im(static_cast<size_t>(n) * n * 4);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            double d = std::hypot(x - 15.5, y - 15.5) / 16;
            double a = std::clamp(1 - d, 0.0, 1.0);
            size_t at = (static_cast<size_t>(y) * n + x) * 4;
            im[at] = 255, im[at + 1] = 245, im[at + 2] = 220, im[at + 3] = static_cast<uint8_t>(a * a * 255);
        }
    return gen_k7(im, n, n);
}

// A sky face, 64 x 64: pale at the horizon (bottom rows) to deep blue overhead, with
// soft clouds; the up face is the overhead colour with clouds.
Bytes sky(bool up, bool hazy, uint32_t seed) {
    const int n = 64;
    std::mt19937 rng(seed);
    std::vector<double> cloud(static_cast<size_t>(n) * n);
    for (double& c : cloud) c = static_cast<double>(rng() % 1000) / 1000;
    for (int pass = 0; pass < 3; ++pass) {  // blur the noise into puffs, wrapping
        std::vector<double> next(cloud.size());
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                double s = 0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) s += cloud[static_cast<size_t>((y + dy + n) % n) * n + (x + dx + n) % n];
                next[static_cast<size_t>(y) * n + x] = s / 25;
            }
        cloud = next;
    }
    std::vector<uint8_t> px(static_cast<size_t>(n) * n * 3);
    const double top[3] = {60, 110, 200}, horizon[3] = {hazy ? 225.0 : 190.0, hazy ? 215.0 : 215.0, hazy ? 195.0 : 235.0};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            double t = up ? 0 : static_cast<double>(y) / (n - 1);  // 0 overhead .. 1 horizon
            double c = std::clamp((cloud[static_cast<size_t>(y) * n + x] - 0.52) * 8, 0.0, 0.7) * (1 - t * 0.5);
            for (int k = 0; k < 3; ++k) {
                double v = top[k] + (horizon[k] - top[k]) * t * t;
                px[(static_cast<size_t>(y) * n + x) * 3 + k] = static_cast<uint8_t>(v + (245 - v) * c);
            }
        }
    return gen_ppm(px, n, n);
}

// The map: a top view, 256 x 256, track and pad in their colours on the infield, shaded by height.
Bytes map_image(const Layout& L, const Terrain& t) {
    const int n = 256;
    std::vector<uint8_t> px(static_cast<size_t>(n) * n * 3);
    const bool sand = L.design->sand;
    const int colours[4][3] = {{sand ? 210 : 150, sand ? 185 : 108, sand ? 135 : 72},
                               {sand ? 176 : 178, sand ? 150 : 146, sand ? 108 : 104},
                               {sand ? 128 : 92, sand ? 140 : 140, sand ? 84 : 58},
                               {122, 84, 54}};
    const auto [lo_it, hi_it] = std::minmax_element(t.heights.begin(), t.heights.end());
    const double low = *lo_it, span = *hi_it - *lo_it;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double wx = (x + 0.5) * L.size / n, wz = (y + 0.5) * L.size / n;
            GroundPoint g = ground_at(L, wx, wz);
            const double lift = 0.75 + 0.35 * (g.height - low) / (span > 0 ? span : 1);
            for (int k = 0; k < 3; ++k)
                px[(static_cast<size_t>(y) * n + x) * 3 + k] = static_cast<uint8_t>(std::clamp(colours[g.tile & 3][k] * lift, 0.0, 255.0));
        }
    return gen_png(px, n, n);
}

// ---- Statue models ---------------------------------------------------------------------------

std::string shape(const std::vector<std::array<double, 4>>& spheres, double friction) {
    std::string out = std::to_string(spheres.size()) + "\n";
    for (const auto& s : spheres) out += f6("%.4f %.4f %.4f %.4f", s[0], s[1], s[2], s[3]) + f6(" %.2f 20000 2000\n", friction);
    for (size_t i = 0; (i = out.find("-0.0000", i)) != std::string::npos;) out.erase(i, 1);
    return out;
}

Bytes solid_texture(int r, int g, int b, int r2, int g2, int b2, uint32_t seed) {
    const int n = 64;
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(static_cast<size_t>(n) * n * 3);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // Top half the main colour with streaks, bottom half the second colour.
            bool second = y >= n / 2;
            int noise = static_cast<int>(rng() % 17) - 8 + (second ? 0 : ((x * 7 + y * 3) % 11 == 0 ? -25 : 0));
            uint8_t* p = &px[(static_cast<size_t>(y) * n + x) * 3];
            p[0] = static_cast<uint8_t>(std::clamp((second ? r2 : r) + noise, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp((second ? g2 : g) + noise, 0, 255));
            p[2] = static_cast<uint8_t>(std::clamp((second ? b2 : b) + noise, 0, 255));
        }
    return gen_ppm(px, n, n);
}

constexpr km::UvRect kTop{0.02, 0.02, 0.98, 0.48}, kBottom{0.02, 0.52, 0.98, 0.98};

}  // namespace

void gen_track_models(DataGen& gen) {
    // Start gate: two posts and the plate between them, standing on the ground; the
    // plate (3.2 feet wide, 1.7 high) lies across x and falls towards +z about its foot.
    {
        km::Mesh plate, posts;
        plate.shininess = 24, posts.shininess = 48;
        km::box(plate, {0, 0.95, 0}, {1.6, 0.8, 0.06}, 0, kTop);
        km::box(posts, {1.7, 0.9, 0}, {0.08, 0.9, 0.08}, 0, kBottom);
        km::box(posts, {-1.7, 0.9, 0}, {0.08, 0.9, 0.08}, 0, kBottom);
        km::box(posts, {0, 0.08, 0}, {1.75, 0.08, 0.15}, 0, kBottom);
        gen_write_text(gen, "startgate.km", km::write_km({plate, posts}));
        std::vector<std::array<double, 4>> s;
        for (double x = -1.4; x <= 1.41; x += 0.7) s.push_back({x, 0.6, 0, 0.35}), s.push_back({x, 1.35, 0, 0.35});
        gen_write_text(gen, "startgate.shp", shape(s, 0.4));
        gen_write(gen, "startgate.ppm", solid_texture(230, 230, 225, 90, 90, 95, 101));
    }
    // Hay bale: 4 x 1.5 x 2 feet, straw.
    {
        km::Mesh m;
        m.shininess = 4;
        km::box(m, {0, 0.75, 0}, {2, 0.75, 1}, 0, kTop);
        gen_write_text(gen, "haybale.km", km::write_km({m}));
        gen_write_text(gen, "haybale.shp", shape({{-1.25, 0.75, 0, 0.8}, {0, 0.75, 0, 0.8}, {1.25, 0.75, 0, 0.8}}, 0.7));
        gen_write(gen, "haybale.ppm", solid_texture(215, 185, 95, 190, 160, 80, 102));
    }
    // Tuff block: a 3-foot foam block lining the inside of turns.
    {
        km::Mesh m;
        m.shininess = 8;
        km::box(m, {0, 0.6, 0}, {1.5, 0.6, 0.6}, 0, kTop);
        gen_write_text(gen, "tuffblock.km", km::write_km({m}));
        gen_write_text(gen, "tuffblock.shp", shape({{-0.9, 0.6, 0, 0.6}, {0, 0.6, 0, 0.6}, {0.9, 0.6, 0, 0.6}}, 0.6));
        gen_write(gen, "tuffblock.ppm", solid_texture(30, 90, 200, 240, 240, 240, 103));
    }
    // Lamp post: a 16-foot pole with a lamp head.
    {
        km::Mesh pole, head;
        pole.shininess = 48, head.shininess = 64;
        km::tube(pole, {0, 0, 0}, {0, 16, 0}, 0.25, 0.15, 8, 2, kBottom, true);
        km::box(head, {0, 16.2, 0.6}, {0.5, 0.25, 0.9}, 0, kTop);
        gen_write_text(gen, "lamppost.km", km::write_km({pole, head}));
        gen_write_text(gen, "lamppost.shp", shape({{0, 1, 0, 0.35}, {0, 3, 0, 0.3}, {0, 5, 0, 0.3}}, 0.4));
        gen_write(gen, "lamppost.ppm", solid_texture(250, 245, 210, 110, 110, 115, 104));
    }
}

void gen_track_objects(DataGen& gen, const Layout& L, const Terrain& t, const double sun[3]) {
    const Design& d = *L.design;
    const std::string dir = std::string(d.name) + "/", at = "@" + dir;

    // ---- timing_gates: the gates across the pad, the checkpoints, the lap lists.
    std::string tg = "startinggate:\n";
    for (int g = 0; g < d.gates; ++g)
        tg += f6("[%f %f %f] %f\n", d.origin_x - d.gate_spacing * (d.gates - 1) / 2 + d.gate_spacing * g, 0,
                 d.origin_z + d.gate_z, kPi);
    tg += "checkpoints:\n";
    // Wide of the track by a few feet: a rider running wide on the track's edge still counts.
    constexpr double kLineBeyond = 6;
    const double radius = d.half_width + kLineBeyond;
    auto checkpoint = [&](double r, double x, double z, double hx, double hz) {
        tg += f6("%f ", r) + f6("[%f %f %f]", x, 0, z) + " " + f6("[%f %f %f]\n", hx, 0, hz);
    };
    // 0: the holeshot line on the spur, crossed only on the way from the gates.
    const double hole_z = d.narrow_end - 20;
    checkpoint(spur_half_width(d, hole_z) + kLineBeyond, d.origin_x, d.origin_z + hole_z, 0, 1);
    // A normal lap runs from the finish round to it: the marks after the finish, then
    // those from the lap's start; the first lap comes from the spur onto the lap's start.
    std::vector<World> lines;
    for (const Mark& m : L.lap_marks) lines.push_back(world(L, m.segment, m.u));
    lines.push_back(world(L, d.finish.segment, d.finish.u));
    for (const World& w : lines) checkpoint(radius, w.x, w.z, std::round(w.hx * 1e6) / 1e6, std::round(w.hz * 1e6) / 1e6);
    const int count = static_cast<int>(lines.size());  // lap checkpoints 1..count, the last the finish
    tg += "firstlap:\n0 ";
    for (int k = 1 + static_cast<int>(d.after_finish.size()); k <= count; ++k) tg += std::to_string(k) + " ";
    tg += "\nnormallap:\n";
    for (int k = 1; k <= count; ++k) tg += std::to_string(k) + " ";
    tg += "\n";
    gen_write_text(gen, dir + "timing_gates", tg);

    // ---- statues: hay bales outside the bermed turns, tuff blocks inside the others,
    // lamp posts beside the pad.
    std::string st;
    auto statue = [&](double x, double z, double angle, const char* what) {
        st += f6("[%f %f %f] %f ", x, 0, z, angle) + "@" + what + ".km @" + what + ".ppm @" + what + ".shp\n";
    };
    auto along_turns = [&](const std::vector<int>& segs, bool outside, double every, const char* what) {
        for (int seg : segs) {
            const Segment& g = L.segs[static_cast<size_t>(seg)];
            for (double u = 0; u < g.length; u += every) {
                World w = world(L, seg, u);
                double side = (g.turn > 0) == outside ? 1 : -1;  // +1: towards +(hz, -hx), the rider's left
                double off = d.half_width + 5;  // a robot cutting a turn on its inside lane still clears it
                statue(w.x + side * off * w.hz, w.z - side * off * w.hx, std::atan2(w.hx, w.hz), what);
            }
        }
    };
    along_turns(d.bale_segs, true, 15, "haybale");
    along_turns(d.tuff_segs, false, 10, "tuffblock");
    for (double side : {-1.0, 1.0})
        for (double z : {d.gate_z - 15, d.gate_z + 30}) statue(d.origin_x + side * (d.pad_half + 6), d.origin_z + z, 0, "lamppost");
    gen_write_text(gen, dir + "statues", st);

    // ---- billboards: banners along the straights, trees around the field.
    gen_write(gen, dir + "banner-red.png", banner(200, 30, 40, 250, 250, 250));
    gen_write(gen, dir + "banner-blue.png", banner(30, 60, 180, 250, 220, 40));
    gen_write(gen, dir + "tree.k7", tree(d.sand ? 72 : 71));
    std::string bb;
    int k = 0;
    for (int seg = 0; seg < static_cast<int>(L.segs.size()); ++seg) {
        const Segment& g = L.segs[static_cast<size_t>(seg)];
        if (g.radius > 0 || g.length < 100) continue;
        for (double u = 40; u < g.length - 30; u += 60, ++k) {
            World w = world(L, seg, u);
            double off = d.half_width + 8;
            bb += f6("[%f %f %f] %f %f ", w.x + off * w.hz, 2.2, w.z - off * w.hx, 3, 4) + at +
                  (k % 2 ? "banner-blue.png\n" : "banner-red.png\n");
        }
    }
    std::mt19937 rng(d.sand ? 502 : 501);
    for (int placed = 0, tries = 0; placed < (d.sand ? 30 : 80) && tries < 5000; ++tries) {
        double x = static_cast<double>(rng() % 10000) / 10000 * L.size, z = static_cast<double>(rng() % 10000) / 10000 * L.size;
        bool clear = true;  // far from the lap and the pad
        for (size_t i = 0; i < L.samples.size() && clear; i += 8)
            clear = std::hypot(L.samples[i].x + d.origin_x - x, L.samples[i].z + d.origin_z - z) > d.half_width + 30;
        if (std::fabs(x - d.origin_x) < d.pad_half + 30 && z - d.origin_z > d.spur_start - 30 && z - d.origin_z < 10) clear = false;
        if (!clear) continue;
        double size = 14 + static_cast<double>(rng() % 100) / 10;
        bb += f6("[%f %f %f] %f %f ", x, size / 2 - 0.5, z, size, 0.5) + at + "tree.k7\n";
        ++placed;
    }
    gen_write_text(gen, dir + "billboards", bb);

    // ---- flaggers: the starter beside the gates, the lap board at the finish, a
    // section flagger at each checkpoint of the lap.
    const char* names[] = {"starter-30", "starter-side", "starter-down", "starter-walk", "starter-away",
                           "lapboard", "lapboard-half", "lapboard-last", "lapboard-finish", "flagger-calm", "flagger-alert"};
    const Bytes images[] = {flagger(1, 40, 160, 60, false),  flagger(2, 40, 160, 60, false), flagger(3, 40, 160, 60, false),
                            flagger(3, 40, 160, 60, false),  flagger(0, 0, 0, 0, false),     flagger(1, 230, 230, 230, false),
                            flagger(1, 240, 240, 240, true), flagger(4, 250, 250, 250, false), flagger(4, 250, 250, 250, true),
                            flagger(0, 0, 0, 0, false),      flagger(4, 250, 220, 30, false)};
    for (size_t i = 0; i < std::size(names); ++i) gen_write(gen, dir + names[i] + ".k7", images[i]);
    std::string fl;
    const double sx = d.origin_x + d.pad_half * 0.3, sz = d.origin_z + d.gate_z + 12;
    fl += f6("[%f %f %f] ", sx, 3, sz) + f6("[%f %f %f] ", sx + d.pad_half * 0.7 + 4, 3, sz) + f6("%f %f %f\n", 6, 0.5, 1.5);
    for (int i = 0; i < 5; ++i) fl += at + names[i] + ".k7\n";
    World fin = lines.back();
    const double fo = d.half_width + 4;
    fl += f6("[%f %f %f] %f %f\n", fin.x - fo * fin.hz, 3, fin.z + fo * fin.hx, 6, 0.5);
    for (int i = 5; i < 9; ++i) fl += at + names[i] + ".k7\n";
    for (int c = 0; c + 1 < count; ++c) {
        const World& w = lines[static_cast<size_t>(c)];
        // Checkpoint c + 1 and the one before it: the flagger watches the section leading up to it.
        fl += f6("[%f %f %f] %f %f ", w.x - fo * w.hz, 3, w.z + fo * w.hx, 6, 0.5) + std::to_string(c + 1) + " " +
              std::to_string(c) + " -1 -1 " + at + names[9] + ".k7 " + at + names[10] + ".k7\n";
    }
    gen_write_text(gen, dir + "flaggers", fl);

    // ---- sky, lighting and fog.
    const char* faces[] = {"n", "e", "s", "w", "u", "env"};
    for (int i = 0; i < 6; ++i) gen_write(gen, dir + "sky-" + faces[i] + ".ppm", sky(i == 4, d.sand, static_cast<uint32_t>(200 + i + (d.sand ? 10 : 0))));
    gen_write(gen, dir + "flare.k7", glow());
    std::string li = f6("sun_vector [ %.6f %.6f %.6f ]\n", sun[0], sun[1], sun[2]);
    li += d.sand ? "sun_color [ 1 0.97 0.9 ]\nambient [ 0.56 0.57 0.6 ]\n" : "sun_color [ 1 0.96 0.88 ]\nambient [ 0.52 0.55 0.62 ]\n";
    li += "global_ambient [ 0.2 0.2 0.22 ]\nnear_plane 0.25\nfar_plane 5000\n";
    for (int i = 0; i < 6; ++i) li += std::string("sky_") + faces[i] + " " + at + "sky-" + faces[i] + ".ppm\n";
    li += d.sand ? "fog [ 0.88 0.84 0.76 ] 0.0016\n" : "fog [ 0.78 0.84 0.9 ] 0.0009\n";
    li += "flare_element [ 0 1 ] [ 1 0.95 0.8 ] 0.6 " + at + "flare.k7\n";
    li += "flare_element [ 0.5 0.5 ] [ 0.6 0.7 1 ] 0.15 " + at + "flare.k7\n";
    li += f6("flare_vector [ %.6f %.6f %.6f ]\n", sun[0], sun[1], sun[2]);
    gen_write_text(gen, dir + "lighting", li);

    // ---- cameras: one above the gates, one watching each lap checkpoint.
    std::string cam = "fov 70\ngate 0\naddcamera " + f6("%f %f %f\n", d.origin_x + d.pad_half + 10, 12, d.origin_z + d.gate_z + 40);
    for (int c = 0; c < count; ++c) {
        const World& w = lines[static_cast<size_t>(c)];
        const double off = d.half_width + 25;
        cam += "fov 60\nautofovsize 12\ngate " + std::to_string(c + 1) + "\naddcamera " +
               f6("%f %f %f\n", w.x + off * w.hz + 20 * w.hx, 10, w.z - off * w.hx + 20 * w.hz);
    }
    gen_write_text(gen, dir + "cameras", cam);

    gen_write(gen, dir + "map.png", map_image(L, t));

    std::string desc = std::string(d.title) + "\n";
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s. A %d ft clockwise lap on a %d ft square field, %d gates on a %d ft start pad.\n", d.sand ?
                  "The stock sand track: tight turns, rhythm lanes and sand whoops on soft, deep-rutting sand" :
                  "The stock motocross track: bermed turns, tabletops, doubles, rhythm and whoops",
                  static_cast<int>(L.samples.size() / 2), static_cast<int>(L.size), d.gates, static_cast<int>(2 * d.pad_half));
    desc += line;
    for (const JumpPlace& j : L.jumps) {
        std::snprintf(line, sizeof line, "%s: %s of %.1f ft, leaving the lip at %.0f mph\n", L.segs[static_cast<size_t>(j.segment)].name,
                      j.ramp_from == j.size ? "tabletop" : "double", j.ramp_from == j.size ? j.size : j.size, j.lip_speed / (5280.0 / 3600));
        desc += line;
    }
    gen_write_text(gen, dir + "desc", desc);
}

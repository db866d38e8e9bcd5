// Frames per second of the world drawing on the stock track at 1280 x 720: one bike, then
// 40 bikes in view just after the gate drop (roost flying), with the split of the frame
// time between terrain, models, particles and flares. Needs a display (run under Xvfb
// for Mesa's llvmpipe: the figure then measures the drawing's own work).
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "race/race.h"
#include "render/render.h"
#include "resources/images.h"
#include "resources/resources.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The processor time of the whole process, the GL's drawing threads included: on shared,
// loaded cores it tells the drawing's work apart from the time others took.
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A camera behind and above the riders' centre, looking at it.
Camera camera_over(const Race& race, int riders) {
    double c[3] = {0, 0, 0}, heading = 0;
    int n = 0;
    for (int i = 0; i < kRiderSlots && n < riders; ++i)
        if (const Bike* b = race.slots[i].bike) {
            const double* p = bike_frame_position(b);
            for (int k = 0; k < 3; ++k) c[k] += p[k];
            heading = race.slots[i].start[2];
            ++n;
        }
    for (double& v : c) v /= n > 0 ? n : 1;
    Camera cam;
    camera_frustum(90, kWidth, kHeight, &cam.half_x, &cam.half_y);
    const double back = riders > 1 ? 45 : 10, up = riders > 1 ? 18 : 5;
    cam.position[0] = c[0] + std::sin(heading) * back;
    cam.position[2] = c[2] + std::cos(heading) * back;
    cam.position[1] = c[1] + up;
    const double target[3] = {c[0] - std::sin(heading) * 10, c[1], c[2] - std::cos(heading) * 10};
    camera_look_at(cam, target);
    return cam;
}

// The frame last drawn as a PNG, written whole or not at all, to look at what a change
// to the drawing did to the picture.
bool write_shot(const std::string& path) {
    std::vector<uint8_t> px(size_t(kWidth * kHeight * 3));
    render_read_rgb(kWidth, kHeight, px.data());
    uint8_t* png = nullptr;
    size_t n = 0;
    if (!png_encode_rgb(px.data(), kWidth, kHeight, true, &png, &n)) return false;
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    bool ok = f && std::fwrite(png, 1, n, f) == n && std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    if (f && std::fclose(f) != 0) ok = false;
    dv_free(png);
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) std::remove(tmp.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("DV_HOME", DRAVEK_DATA_DIR, 1);
    setenv("XDG_DATA_HOME", "/tmp/dravek-bench-render-home", 1);
    if (!plat_has_display()) {
        std::printf("render: no display (run under xvfb-run)\n");
        return 0;
    }
    Platform* p = plat_open_sdl();
    if (!plat_open_window(p, WindowRequest{"Dravek render bench", kWidth, kHeight, false, 24, 24})) return 1;
    int w = 0, h = 0;
    plat_begin_frame(p, &w, &h);
    Resources res;
    // "--fixed-function": the same frames without the shader programs; "--terrain-method
    // N": the configuration's choice (3 and 4 light the ground at each pixel);
    // "--reflections": chrome shows the sky, as the configuration's default asks;
    // "--cpu-skinning": the riders skinned on the CPU as without programs; "--shot PREFIX":
    // the frames also written to PREFIX_1.png and PREFIX_40.png.
    RenderOptions options;
    std::string shot;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--fixed-function") {
            options.use_shaders = false;
        } else if (a == "--cpu-skinning") {
            options.cpu_skinning = true;
        } else if (a == "--reflections") {
            options.reflections = true;
        } else if (a == "--terrain-method" && i + 1 < argc) {
            options.terrain_method = std::atoi(argv[++i]);
        } else if (a == "--shot" && i + 1 < argc) {
            shot = argv[++i];
        } else {
            std::fprintf(stderr, "bench_render: unknown argument '%s' (--fixed-function, --cpu-skinning, --reflections, --terrain-method N, --shot PREFIX)\n", a.c_str());
            return 2;
        }
    }
    RenderState* rs = render_create(res, options);
    std::printf("render_gl: %s\n", render_caps(*rs).renderer);
    std::printf("render_shaders: %d\n", render_shaders_on(*rs) ? 1 : 0);
    for (int riders : {1, 40}) {
        RaceDef def;
        def.track = "rabbithill";
        def.drop_step = 64;
        Race* race = race_create(def, res);
        if (!race) return 1;
        std::vector<int> kinds(size_t(kRiderSlots), kKindDemo);
        for (int i = 0; i < riders; ++i) kinds[size_t(i)] = kKindRobot;
        race_line_up(*race, kinds.data(), LineupPlayer{});
        for (int i = 0; i < 64 + 192; ++i) race_step(*race, nullptr);  // off the line, roost flying
        WorldView v;
        v.race = race;
        v.camera = camera_over(*race, riders);
        v.width = kWidth, v.height = kHeight;
        v.local_slot = -1;
        v.compose_all = true;
        for (int i = 0; i < 3; ++i) render_world(*rs, v);  // textures and buffers made
        v.compose_all = false;
        if (!shot.empty()) {
            const std::string path = shot + "_" + std::to_string(riders) + ".png";
            if (!write_shot(path)) std::fprintf(stderr, "bench_render: could not write %s\n", path.c_str());
        }
        plat_present(p);
        // Whole frames, presented, as the game draws them.
        const int frames = 40;
        const double t0 = now(), c0 = cpu_now();
        for (int i = 0; i < frames; ++i) {
            plat_begin_frame(p, &w, &h);
            render_world(*rs, v);
            plat_present(p);
        }
        const double per = (now() - t0) / frames, cpu_per = (cpu_now() - c0) / frames;
        // The split, with the GL waited for between the parts.
        RenderTimes sum;
        int bikes = 0, particles = 0, triangles = 0, chunks = 0, model_triangles = 0;
        for (int i = 0; i < frames / 2; ++i) {
            v.timed = true;
            render_world(*rs, v);
            const RenderStats& s = render_stats(*rs);
            sum.sky += s.times.sky, sum.terrain += s.times.terrain, sum.models += s.times.models;
            sum.particles += s.times.particles, sum.flares += s.times.flares;
            bikes = s.models_drawn, particles = s.billboards_drawn, triangles = s.terrain_triangles;
            chunks = s.terrain_chunks, model_triangles = s.model_triangles;
        }
        v.timed = false;
        const double n = frames / 2;
        std::printf("render_%d_bikes_fps: %.1f fps\n", riders, 1 / per);
        std::printf("render_%d_bikes_frame: %.2f ms\n", riders, per * 1e3);
        std::printf("render_%d_bikes_cpu: %.2f ms\n", riders, cpu_per * 1e3);
        std::printf("render_%d_bikes_sky: %.2f ms\n", riders, sum.sky / n * 1e3);
        std::printf("render_%d_bikes_terrain: %.2f ms\n", riders, sum.terrain / n * 1e3);
        std::printf("render_%d_bikes_models: %.2f ms\n", riders, sum.models / n * 1e3);
        std::printf("render_%d_bikes_particles: %.2f ms\n", riders, sum.particles / n * 1e3);
        std::printf("render_%d_bikes_flares: %.2f ms\n", riders, sum.flares / n * 1e3);
        std::printf("render_%d_bikes_models_drawn: %d\n", riders, bikes);
        std::printf("render_%d_bikes_model_triangles: %d\n", riders, model_triangles);
        std::printf("render_%d_bikes_billboards_drawn: %d\n", riders, particles);
        std::printf("render_%d_bikes_terrain_triangles: %d\n", riders, triangles);
        std::printf("render_%d_bikes_terrain_chunks: %d\n", riders, chunks);
        race_free(race);
    }
    render_free(rs);
    plat_close(p);
    return 0;
}

// The input event path: how many events a second go from the platform's queue (and from
// SDL's) to the control inputs, how long after it happened the step that applies an
// event is due (with and without the message thread), and how far the pacing sleep
// oversleeps. Without a display SDL draws offscreen.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "core/app.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A scripted clock: the loop's frames without real time passing.
struct FakeTime {
    double t = 1000;
};
double fake_now(void* u) { return static_cast<FakeTime*>(u)->t; }
void fake_sleep(void* u, double s) { static_cast<FakeTime*>(u)->t += s; }

// Events from the queue to the control inputs: 16 steps a frame, an event every
// sixteenth of a step, the throttle pressed and let go.
double queue_throughput(Platform* p) {
    App app;
    app.platform = p;
    FakeTime ft;
    app.time = TimeSource{fake_now, fake_sleep, &ft};
    app.clock.last_frame = ft.t;
    app.binding_code[bind_throttle] = plat_key_code(p, "x");
    constexpr int kFrames = 20000, kPerFrame = 256;
    double spent = 0;
    long taken = 0;
    for (int f = 0; f < kFrames; ++f) {
        for (int i = 0; i < kPerFrame; ++i)
            plat_push_event(p, InputEvent{ft.t + (i + 1) * kDt / 16, app.binding_code[bind_throttle], i % 2 == 0});
        ft.t += 16 * kDt;
        app.clock.measured_this_pass = false;
        app.clock.target_clock += measure_frame(app);
        const auto t0 = Clock::now();
        run_step_loop(app);
        spent += seconds_since(t0);
        taken += kPerFrame;
    }
    app.platform = nullptr;
    return double(taken) / spent;
}

// The same through SDL: events pushed into SDL's queue, pumped, taken and applied.
double sdl_throughput(Platform* p) {
    App app;
    app.platform = p;
    app.start.headless = app.start.fast = true;  // frames advance without sleeping
    app.binding_code[bind_throttle] = plat_key_code(p, "x");
    app.clock.last_frame = app_now(app);
    SDL_Event e{};
    e.key.keysym.scancode = SDL_SCANCODE_X;
    constexpr int kFrames = 2000, kPerFrame = 200;
    double spent = 0;
    for (int f = 0; f < kFrames; ++f) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kPerFrame; ++i) {
            e.type = i % 2 ? SDL_KEYUP : SDL_KEYDOWN;
            SDL_PushEvent(&e);
        }
        app.clock.measured_this_pass = false;
        app.clock.target_clock += measure_frame(app);
        run_step_loop(app);
        spent += seconds_since(t0);
    }
    app.platform = nullptr;
    return double(kFrames) * kPerFrame / spent;
}

struct Delays {
    std::vector<double> ms;  // from the event's stamp to its step's due time
    int late = 0;            // applied in a later step than the one it belongs to
};

// The real loop for `seconds`, the throttle pressed and let go by another thread at
// random moments; each change of the control input is matched with its event.
Delays delays(Platform* p, double seconds) {
    App app;
    app.platform = p;
    app.binding_code[bind_throttle] = plat_key_code(p, "x");
    struct Watch {
        std::vector<double> due;    // of the step at each change of the throttle
        std::vector<double> stamp;  // of the event that changed it
        std::vector<double> prev;   // the due time of the step before
        float last = 0;
        double prev_due = 0;
    } watch;
    app.step_observer = [](const App& a, void* u) {
        auto* w = static_cast<Watch*>(u);
        if (a.controls[1] != w->last) {
            w->due.push_back(a.step_due);
            w->stamp.push_back(a.last_event_time);
            w->prev.push_back(w->prev_due);
            w->last = a.controls[1];
        }
        w->prev_due = a.step_due;
    };
    app.step_observer_user = &watch;
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        std::mt19937 rng(7);
        // More than a step apart, so each change of the throttle is one event.
        std::uniform_int_distribution<int> gap_us(10000, 30000);
        SDL_Event e{};
        e.key.keysym.scancode = SDL_SCANCODE_X;
        bool down = false;
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::microseconds(gap_us(rng)));
            down = !down;
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            SDL_PushEvent(&e);
        }
    });
    app.clock.last_frame = app_now(app);
    const double until = app_now(app) + seconds;
    while (app_now(app) < until) {
        window_frame(app);
        app.clock.measured_this_pass = false;
        const double advance = measure_frame(app);
        app.clock.target_clock += advance;
        app.clock.race_clock += advance;
        run_step_loop(app);
    }
    stop = true;
    pusher.join();
    Delays d;
    for (size_t i = 0; i < watch.due.size(); ++i) {
        d.ms.push_back((watch.due[i] - watch.stamp[i]) * 1000);
        // An event belongs to the first step due after it.
        if (watch.prev[i] > watch.stamp[i]) ++d.late;
    }
    app.platform = nullptr;
    return d;
}

void print_delays(const char* name, Delays d) {
    if (d.ms.empty()) return;
    std::sort(d.ms.begin(), d.ms.end());
    double sum = 0;
    for (double v : d.ms) sum += v;
    std::printf("%s_events: %zu events\n", name, d.ms.size());
    std::printf("%s_mean: %.2f ms\n", name, sum / double(d.ms.size()));
    std::printf("%s_p99: %.2f ms\n", name, d.ms[d.ms.size() * 99 / 100]);
    std::printf("%s_max: %.2f ms\n", name, d.ms.back());
    std::printf("%s_max_steps: %.2f steps\n", name, d.ms.back() / (kDt * 1000));
    std::printf("%s_late: %d events\n", name, d.late);
}

Platform* open_window() {
    Platform* p = plat_open_sdl();
    if (!plat_open_window(p, WindowRequest{"Dravek bench", 320, 240, false, 24, 16})) {
        plat_close(p);
        return nullptr;
    }
    return p;
}

}  // namespace

int main() {
    plat_log("KIVO_LOGFILE=/dev/null");
    if (!plat_has_display()) setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);

    Platform* headless = plat_open_headless();
    std::printf("event_queue_to_controls: %.1f million events/s\n", queue_throughput(headless) / 1e6);
    plat_close(headless);

    // The pacing sleep: how late it wakes.
    std::vector<double> late;
    for (int i = 0; i < 200; ++i) {
        const double t0 = plat_clock_seconds();
        plat_sleep(0.005);
        late.push_back((plat_clock_seconds() - t0 - 0.005) * 1e6);
    }
    std::sort(late.begin(), late.end());
    std::printf("sleep_overshoot_median: %.1f us\n", late[late.size() / 2]);
    std::printf("sleep_overshoot_max: %.1f us\n", late.back());

    Platform* p = open_window();
    if (!p) {
        std::printf("# no window could be opened: the SDL figures are left out\n");
        return 0;
    }
    std::printf("event_sdl_to_controls: %.2f million events/s\n", sdl_throughput(p) / 1e6);
    print_delays("event_delay", delays(p, 3.0));
    plat_close(p);

    setenv("KIVO_OPTIONS", "[threaded:yes]", 1);
    plat_options_reset_for_tests();
    p = open_window();
    if (p) {
        print_delays("event_delay_threaded", delays(p, 3.0));
        plat_close(p);
    }
    return 0;
}

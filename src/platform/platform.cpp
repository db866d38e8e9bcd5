#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/base.h"
#include "platform/backend.h"

Platform* platform_open(BackendKind kind, const BackendOps* ops) {
    void* mem = dv_alloc_zeroed_or_die(1, sizeof(Platform));
    auto* p = new (mem) Platform{};
    p->kind = kind;
    p->ops = ops;
    // The fixed aliases: the names the configuration may use for the pointer, the mouse
    // and the first two controllers.
    static const char* const kFixed[][2] = {
        {"cursor-left", "Mouse Left"},       {"cursor-middle", "Mouse Middle"}, {"cursor-right", "Mouse Right"},
        {"cursor-x", "cursor.axis[0]"},      {"cursor-y", "cursor.axis[1]"},    {"mouse-x", "Mouse.axis[0]"},
        {"mouse-y", "Mouse.axis[1]"},        {"mouse-left", "Mouse.key[0]"},    {"mouse-right", "Mouse.key[1]"},
        {"mouse-middle", "Mouse.key[2]"},    {"joystick-a-x", "Joystick1.axis[0]"},
        {"joystick-a-y", "Joystick1.axis[1]"}, {"joystick-a-1", "Joystick1.key[0]"},
        {"joystick-a-2", "Joystick1.key[1]"}, {"joystick-b-x", "Joystick2.axis[0]"},
        {"joystick-b-y", "Joystick2.axis[1]"}, {"joystick-b-1", "Joystick2.key[0]"},
        {"joystick-b-2", "Joystick2.key[1]"},
    };
    for (const auto& a : kFixed) plat_alias(p, a[0], a[1]);
    std::lock_guard<std::mutex> lock(p->input_mutex);
    InputDevice* cursor = platform_add_device_locked(p, DeviceKind::cursor, "cursor");
    cursor->connected = true;
    cursor->axis_count = 2;
    return p;
}

void plat_close(Platform* p) {
    if (!p) return;
    p->ops->close_window(p);
    p->ops->shutdown(p);
    p->~Platform();
    dv_free(p);
}

BackendKind plat_kind(const Platform* p) { return p->kind; }

bool plat_has_display() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

int plat_display_modes(Platform* p, DisplayMode* out, int max) { return p->ops->display_modes(p, out, max); }

bool plat_choose_mode(const DisplayMode* modes, int count, int width, int height, DisplayMode* out) {
    const DisplayMode* best = nullptr;
    long best_excess = 0;
    for (int i = 0; i < count; ++i) {
        const DisplayMode& m = modes[i];
        if (m.width < width || m.height < height) continue;
        const long excess = long(m.width) + m.height - width - height;
        if (!best || excess < best_excess) {
            best = &m;
            best_excess = excess;
        }
    }
    if (best) *out = *best;
    return best != nullptr;
}

bool plat_open_window(Platform* p, const WindowRequest& req) { return p->ops->open_window(p, req); }
void plat_close_window(Platform* p) { p->ops->close_window(p); }
bool plat_window_ready(Platform* p) { return p->ops->window_ready(p); }
bool plat_gl_available(const Platform* p) { return p->gl; }

void plat_pixel_format(const Platform* p, int* colour_bits, int* depth_bits) {
    *colour_bits = p->gl ? p->colour_bits : 0;
    *depth_bits = p->gl ? p->depth_bits : 0;
}

bool plat_switch_mode(Platform* p, int width, int height, bool fullscreen) {
    p->busy = true;
    const bool ok = p->ops->switch_mode(p, width, height, fullscreen);
    p->busy = false;
    return ok;
}

bool plat_begin_frame(Platform* p, int* width, int* height) {
    if (p->busy || p->closing || !p->ops->window_ready(p)) return false;
    p->window_mutex.lock();
    // A size change or a minimise may have come in while waiting for the lock.
    if (p->minimised || p->width <= 0 || p->height <= 0) {
        p->window_mutex.unlock();
        return false;
    }
    p->frame_locked = true;
    *width = p->width;
    *height = p->height;
    return true;
}

bool plat_present(Platform* p) {
    const bool ok = p->ops->present(p);
    if (p->frame_locked) {
        p->frame_locked = false;
        p->window_mutex.unlock();
    }
    return ok;
}

void plat_window_size(const Platform* p, int* width, int* height) {
    *width = p->width;
    *height = p->height;
}

void platform_queue_event_locked(Platform* p, const InputEvent& ev) {
    if (p->queue_count == kEventQueueSize) return;
    // Most events come in order: the search from the back stops at once.
    int at = p->queue_count;
    while (at > 0 && p->queue[at - 1].time > ev.time) {
        p->queue[at] = p->queue[at - 1];
        --at;
    }
    p->queue[at] = ev;
    ++p->queue_count;
}

void platform_queue_event(Platform* p, const InputEvent& ev) {
    std::lock_guard<std::mutex> lock(p->input_mutex);
    platform_queue_event_locked(p, ev);
}

bool plat_next_event(Platform* p, double before, InputEvent* ev) {
    p->ops->pump_events(p);
    std::lock_guard<std::mutex> lock(p->input_mutex);
    if (p->queue_count == 0) return false;
    const InputEvent& oldest = p->queue[0];
    if (before >= 0 && !(oldest.time < before)) return false;
    *ev = oldest;
    --p->queue_count;
    std::memmove(p->queue, p->queue + 1, sizeof(InputEvent) * size_t(p->queue_count));
    return true;
}

void plat_push_event(Platform* p, const InputEvent& ev) { platform_queue_event(p, ev); }

void plat_wait(Platform* p, double seconds) {
    if (p) p->ops->wait(p, seconds);
    else plat_sleep(seconds);
}

void plat_message_box(Platform* p, const char* title, const char* text) {
    p->ops->message_box(p, title, text);
}

void platform_notice_locked(Platform* p, const char* text) {
    plat_log("%s\n", text);
    if (p->notice_count == kNoticesMax) {
        std::memmove(p->notices[0], p->notices[1], sizeof p->notices[0] * (kNoticesMax - 1));
        --p->notice_count;
    }
    std::snprintf(p->notices[p->notice_count++], kNoticeChars, "%s", text);
}

bool plat_take_notice(Platform* p, char* buf, int size) {
    std::lock_guard<std::mutex> lock(p->input_mutex);
    if (p->notice_count == 0) return false;
    std::snprintf(buf, size_t(size), "%s", p->notices[0]);
    --p->notice_count;
    std::memmove(p->notices[0], p->notices[1], sizeof p->notices[0] * size_t(p->notice_count));
    return true;
}

int plat_input_generation(const Platform* p) { return p->input_generation; }

void plat_rumble(Platform* p, double low, double high, int ms) { p->ops->rumble(p, low, high, ms); }

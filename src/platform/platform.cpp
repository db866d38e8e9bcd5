#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base.h"
#include "platform/backend.h"

Platform* platform_open(BackendKind kind, const BackendOps* ops) {
    auto* p = static_cast<Platform*>(dv_alloc_zeroed_or_die(1, sizeof(Platform)));
    p->kind = kind;
    p->ops = ops;
    return p;
}

void plat_close(Platform* p) {
    if (!p) return;
    p->ops->close_window(p);
    p->ops->shutdown(p);
    dv_free(p);
}

BackendKind plat_kind(const Platform* p) { return p->kind; }

bool plat_has_display() {
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

bool plat_open_window(Platform* p, const WindowRequest& req) { return p->ops->open_window(p, req); }
void plat_close_window(Platform* p) { p->ops->close_window(p); }
bool plat_window_ready(Platform* p) { return p->ops->window_ready(p); }
bool plat_gl_available(const Platform* p) { return p->gl; }
bool plat_present(Platform* p) { return p->ops->present(p); }

void plat_window_size(const Platform* p, int* width, int* height) {
    *width = p->width;
    *height = p->height;
}

void platform_queue_event(Platform* p, const InputEvent& ev) {
    if (p->queue_count == kEventQueueSize) {
        p->queue_head = (p->queue_head + 1) % kEventQueueSize;
        --p->queue_count;
    }
    p->queue[(p->queue_head + p->queue_count) % kEventQueueSize] = ev;
    ++p->queue_count;
}

bool plat_next_event(Platform* p, double before, InputEvent* ev) {
    p->ops->pump_events(p);
    if (p->queue_count == 0) return false;
    const InputEvent& oldest = p->queue[p->queue_head];
    if (before >= 0 && !(oldest.time < before)) return false;
    *ev = oldest;
    p->queue_head = (p->queue_head + 1) % kEventQueueSize;
    --p->queue_count;
    return true;
}

void plat_push_event(Platform* p, const InputEvent& ev) { platform_queue_event(p, ev); }

void plat_message_box(Platform* p, const char* title, const char* text) {
    p->ops->message_box(p, title, text);
}

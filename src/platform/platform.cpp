/*
 * Holds the part of a Platform that every backend shares: allocation, the calls forwarded through
 * the backend's ops table, a fixed ring queue of input events, and the rule for building
 * display-mode lists. Events enter the ring through platform_queue_event (plat_push_event uses it
 * too) and leave oldest first through plat_next_event, which pumps the system's events before
 * looking. The ops table must stay valid from platform_open until plat_close, which closes the
 * window before shutting the backend down.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/base.h"
#include "platform/backend.h"

Platform* platform_open(BackendKind kind, const BackendOps* ops) {
    // The zeroed allocation starts the event queue empty (head and count 0), gl false and the size
    // 0x0 until the backend fills them in.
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
    // A full queue drops its oldest event. With head h and a full ring, head moves to h+1 and the
    // new event lands in slot (h+1 + size-1) mod size = h, the slot just freed.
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
    // Only the oldest event is compared against `before`. When it is not strictly earlier, nothing
    // is returned, even if a later entry is.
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

int plat_display_modes(Platform* p, DisplayMode* out, int max) {
    // With max of 0 or less the backend is never asked.
    return max > 0 ? p->ops->display_modes(p, out, max) : 0;
}

namespace {

bool listed_depth(int bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

bool already_listed(const DisplayMode& m, const DisplayMode* list, int n) {
    for (int i = 0; i < n; ++i)
        if (list[i].width == m.width && list[i].height == m.height && list[i].bits == m.bits) return true;
    return false;
}

}  // namespace

int plat_build_mode_list(const DisplayMode& current, const DisplayMode* found, int found_count, DisplayMode* out,
                         int max) {
    int n = 0;
    // The current mode goes first and is not checked for duplicates. A depth outside the list or a
    // zero size leaves it out but still logs it.
    const bool take_current = listed_depth(current.bits) && current.width > 0 && current.height > 0;
    plat_log("Registry mode is %dx%dx%d@%dhz%s\n", current.width, current.height, current.bits, current.refresh,
             take_current ? "" : " (ignored)");
    if (take_current && n < max) out[n++] = current;
    for (int i = 0; i < found_count; ++i) {
        const DisplayMode& m = found[i];
        // The n < max test sits inside `take`, so modes past capacity are still logged, as
        // ignored. Duplicates match on width, height and bits only: 1024x768x32 at 60 Hz and then
        // at 75 Hz keeps only the first.
        const bool take = listed_depth(m.bits) && m.width > 0 && m.height > 0 && !already_listed(m, out, n) && n < max;
        plat_log("Found mode %dx%dx%d@%dhz%s\n", m.width, m.height, m.bits, m.refresh, take ? "" : " (ignored)");
        if (take) out[n++] = m;
    }
    return n;
}

// A window manager of the least kind for a display that has none (Xvfb): it honours
// the requests a minimise and a restore make (iconify, map, configure), so a window is
// minimised the way a desktop would do it.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <thread>

class MiniWm {
public:
    // False when the display cannot be opened or another manager runs.
    bool start() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return false;
        refused_ = false;
        XErrorHandler old = XSetErrorHandler(on_error);
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(display_, False);
        XSetErrorHandler(old);
        if (refused_) {
            XCloseDisplay(display_);
            display_ = nullptr;
            return false;
        }
        change_state_ = XInternAtom(display_, "WM_CHANGE_STATE", False);
        net_state_ = XInternAtom(display_, "_NET_WM_STATE", False);
        hidden_ = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
        thread_ = std::thread([this] { run(); });
        return true;
    }
    ~MiniWm() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_) XCloseDisplay(display_);
    }

private:
    static int on_error(Display*, XErrorEvent* e) {
        if (e->error_code == BadAccess) refused_ = true;
        return 0;
    }
    void run() {
        while (!stop_) {
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                handle(e);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void handle(const XEvent& e) {
        // The state property tells the window what became of it, as a desktop's does.
        if (e.type == MapRequest) {
            XChangeProperty(display_, e.xmaprequest.window, net_state_, XA_ATOM, 32, PropModeReplace, nullptr, 0);
            XMapWindow(display_, e.xmaprequest.window);
        } else if (e.type == ConfigureRequest) {
            const XConfigureRequestEvent& r = e.xconfigurerequest;
            XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
            XConfigureWindow(display_, r.window, unsigned(r.value_mask), &c);
        } else if (e.type == ClientMessage && e.xclient.message_type == change_state_ &&
                   e.xclient.data.l[0] == IconicState) {
            XChangeProperty(display_, e.xclient.window, net_state_, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&hidden_), 1);
            XUnmapWindow(display_, e.xclient.window);
        }
        XFlush(display_);
    }
    Display* display_ = nullptr;
    Atom change_state_ = 0, net_state_ = 0, hidden_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    static inline std::atomic<bool> refused_{false};
};

// SDL's events as ours: keys, characters, the pointer and the mouse, the window's size
// and state, and game controllers through SDL's game-controller API (a joystick that no
// mapping describes is read as a plain joystick), which come and go while the game runs.
#include <cstdio>
#include <cstring>

#include "platform/backend_sdl.h"

namespace {

constexpr int kMouseUnitsPerPixel = 64;  // 512 pixels of travel span an axis
constexpr int kWheelUnitsPerNotch = 4096;
constexpr int kAxisMax = 32767;

// Limits values to ±32767, so SDL's -32768 comes out as -32767.
int clamp_axis(long v) { return v < -kAxisMax ? -kAxisMax : (v > kAxisMax ? kAxisMax : int(v)); }

InputDevice* device_of_kind(Platform* p, DeviceKind kind) {
    // The first used device of that kind, connected or not.
    for (InputDevice& d : p->devices)
        if (d.used && d.kind == kind) return &d;
    return nullptr;
}

InputDevice* device_by_instance(Platform* p, SDL_JoystickID instance) {
    // Only connected controllers and joysticks match an instance id.
    for (InputDevice& d : p->devices)
        if (d.used && d.connected && (d.kind == DeviceKind::controller || d.kind == DeviceKind::joystick) &&
            d.instance == instance)
            return &d;
    return nullptr;
}

SDL_Joystick* joystick_of(const InputDevice& d) {
    // A controller's handle is an SDL_GameController and a joystick's is an SDL_Joystick; this
    // returns the joystick in both cases.
    return d.kind == DeviceKind::controller ? SDL_GameControllerGetJoystick(static_cast<SDL_GameController*>(d.handle))
                                            : static_cast<SDL_Joystick*>(d.handle);
}

// The mouse as a device of its own: its travel and wheel as axes, five buttons.
InputDevice* mouse_device_locked(Platform* p) {
    // The mouse device is made on first need, with axes x, y and wheel.
    InputDevice* m = device_of_kind(p, DeviceKind::mouse);
    if (m) return m;
    m = platform_add_device_locked(p, DeviceKind::mouse, "Mouse");
    if (!m) return nullptr;
    m->connected = true;
    m->axis_count = 3;
    m->button_count = 5;
    return m;
}

// ---- Controllers coming and going --------------------------------------------------------

void controller_added(Platform* p, int index) {
    SdlState* s = sdl_state(p);
    // With the controller option off, added devices are ignored.
    if (!s->controllers) return;
    const bool mapped = SDL_IsGameController(index);
    // A device that SDL has a mapping for is opened as a game controller; any other is opened as a
    // raw joystick.
    SDL_GameController* pad = mapped ? SDL_GameControllerOpen(index) : nullptr;
    SDL_Joystick* stick = pad ? SDL_GameControllerGetJoystick(pad) : SDL_JoystickOpen(index);
    if (!stick) {
        plat_log("Can't open \"%s\" (%s)\n", SDL_JoystickNameForIndex(index), SDL_GetError());
        return;
    }
    // Later events name the device by this instance id; the index is valid only while the add
    // event is handled.
    const SDL_JoystickID instance = SDL_JoystickInstanceID(stick);
    // The lock is taken only after SDL has opened the device.
    std::lock_guard<std::mutex> lock(p->input_mutex);
    // When the same device is reported a second time, its extra handle is closed.
    if (device_by_instance(p, instance)) {  // told twice
        if (pad) SDL_GameControllerClose(pad);
        else SDL_JoystickClose(stick);
        return;
    }
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(stick), guid, sizeof guid);
    const char* product = pad ? SDL_GameControllerName(pad) : SDL_JoystickName(stick);
    int axes = pad ? SDL_CONTROLLER_AXIS_MAX : SDL_JoystickNumAxes(stick);
    // A raw joystick's hats count as four buttons each; 10 buttons and 1 hat make 14.
    int buttons = pad ? SDL_CONTROLLER_BUTTON_MAX : SDL_JoystickNumButtons(stick) + 4 * SDL_JoystickNumHats(stick);
    if (axes <= 0 && buttons <= 0) {
        plat_log("%s: Ignoring Dunsel device\n", product ? product : "?");
        if (pad) SDL_GameControllerClose(pad);
        else SDL_JoystickClose(stick);
        return;
    }
    // A controller plugged back in takes the name it had, so its bindings work again;
    // a new one takes the place of one that is gone before it takes a new name.
    InputDevice* d = nullptr;
    // Takes the first disconnected device with the same GUID, skipping the cursor.
    for (InputDevice& x : p->devices)
        if (x.used && !x.connected && x.kind != DeviceKind::cursor && std::strcmp(x.guid, guid) == 0) d = d ? d : &x;
    // Failing that, it takes any disconnected controller or joystick slot.
    for (InputDevice& x : p->devices)
        if (!d && x.used && !x.connected && (x.kind == DeviceKind::controller || x.kind == DeviceKind::joystick)) d = &x;
    if (!d) {
        int joysticks = 0;
        for (const InputDevice& x : p->devices)
            joysticks += x.used && (x.kind == DeviceKind::controller || x.kind == DeviceKind::joystick);
        char name[32];
        // The name counts every controller and joystick slot, so with two already known the new
        // one is "Joystick3".
        std::snprintf(name, sizeof name, "Joystick%d", joysticks + 1);
        d = platform_add_device_locked(p, pad ? DeviceKind::controller : DeviceKind::joystick, name);
    }
    if (!d) {
        plat_log("Too many input devices: \"%s\" ignored\n", product ? product : "?");
        if (pad) SDL_GameControllerClose(pad);
        else SDL_JoystickClose(stick);
        return;
    }
    // Axes and buttons beyond the device limits are dropped, with a log line.
    if (axes > kDeviceAxesMax) {
        plat_log("Wow! This thing has a lot of axes!\nThe first ignored axis is number %d\n", kDeviceAxesMax);
        axes = kDeviceAxesMax;
    }
    if (buttons > kDeviceButtonsTaken) {
        plat_log("Wow! This thing has a lot of buttons!\nThe first ignored button is number %d\n", kDeviceButtonsTaken);
        buttons = kDeviceButtonsTaken;
    }
    // A reused slot may change its kind between controller and joystick.
    d->kind = pad ? DeviceKind::controller : DeviceKind::joystick;
    d->connected = true;
    d->handle = pad ? static_cast<void*>(pad) : static_cast<void*>(stick);
    d->instance = instance;
    d->axis_count = axes;
    d->button_count = buttons;
    std::snprintf(d->guid, sizeof d->guid, "%s", guid);
    std::snprintf(d->product, sizeof d->product, "%s", product ? product : "");
    d->rumble = pad ? SDL_GameControllerHasRumble(pad) : SDL_JoystickHasRumble(stick);
    // Clears any held buttons carried over from an earlier device in this slot.
    std::memset(d->button_down, 0, sizeof d->button_down);
    // Counting the generation up tells readers that the set of devices has changed.
    ++p->input_generation;
    plat_log("%s (%s)\n", d->name, d->product);
    plat_log("%d axes, %d keys%s%s\n", axes, buttons, pad ? "" : " (no controller mapping: read as a joystick)",
             d->rumble ? ", rumble" : "");
    char notice[kNoticeChars];
    // The name and product are cut so that the notice fits kNoticeChars.
    std::snprintf(notice, sizeof notice, "%.40s (%.60s) connected", d->name, d->product);
    platform_notice_locked(p, notice);
}

void controller_removed(Platform* p, SDL_JoystickID instance, double time) {
    std::lock_guard<std::mutex> lock(p->input_mutex);
    // An unknown or already removed instance is ignored.
    InputDevice* d = device_by_instance(p, instance);
    if (!d) return;
    // Whatever was held is let go: a throttle button must not stay open.
    platform_device_release_all_locked(p, d, time);
    // Closes the handle as the type it was opened as.
    if (d->kind == DeviceKind::controller) SDL_GameControllerClose(static_cast<SDL_GameController*>(d->handle));
    else SDL_JoystickClose(static_cast<SDL_Joystick*>(d->handle));
    d->handle = nullptr;
    // The slot stays used but disconnected, so the same device can reclaim it by its GUID.
    d->connected = false;
    ++p->input_generation;
    char notice[kNoticeChars];
    std::snprintf(notice, sizeof notice, "%.40s (%.40s) unplugged: its bindings wait for it", d->name, d->product);
    platform_notice_locked(p, notice);
}

void device_button(Platform* p, SDL_JoystickID instance, DeviceKind kind, int button, bool down, double time) {
    std::lock_guard<std::mutex> lock(p->input_mutex);
    InputDevice* d = device_by_instance(p, instance);
    // A mapped controller's joystick reports its raw buttons too: only one of them counts.
    if (d && d->kind == kind && button < d->button_count) platform_device_button_locked(p, d, button, down, time);
}

void hat_moved(Platform* p, const SDL_JoyHatEvent& e, double time) {
    std::lock_guard<std::mutex> lock(p->input_mutex);
    InputDevice* d = device_by_instance(p, e.which);
    // Hats are read only on raw joysticks.
    if (!d || d->kind != DeviceKind::joystick) return;
    // Each hat is four buttons after the stick's own: up, right, down, left.
    const int base = SDL_JoystickNumButtons(static_cast<SDL_Joystick*>(d->handle)) + 4 * e.hat;
    const Uint8 dirs[4] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT};
    for (int k = 0; k < 4; ++k)
        if (base + k < d->button_count) platform_device_button_locked(p, d, base + k, (e.value & dirs[k]) != 0, time);
}

// ---- The window's own events -------------------------------------------------------------

void window_event(Platform* p, const SDL_WindowEvent& e) {
    switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // The size is written under the window mutex; the GL drawable size is preferred when the
        // window can be found.
        std::lock_guard<std::mutex> lock(p->window_mutex);
        int w = e.data1, h = e.data2;
        if (SDL_Window* win = SDL_GetWindowFromID(e.windowID)) SDL_GL_GetDrawableSize(win, &w, &h);
        p->width = w;
        p->height = h;
        plat_log("Window size %dx%d\n", w, h);
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_HIDDEN:
        // A hidden window counts as minimised.
        p->minimised = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
        p->minimised = false;
        break;
    default:
        break;
    }
}

void mouse_button(Platform* p, const SDL_MouseButtonEvent& e, double time) {
    // Clicks that SDL makes from touches are ignored.
    if (e.which == SDL_TOUCH_MOUSEID) return;
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    // The window's buttons go left, middle, right (as SDL counts them); the mouse as a
    // device counts left, right, middle, then the side buttons.
    int window_code = -1, device_button = -1;
    switch (e.button) {
    case SDL_BUTTON_LEFT: window_code = kKeyMouseLeft, device_button = 0; break;
    case SDL_BUTTON_RIGHT: window_code = kKeyMouseRight, device_button = 1; break;
    case SDL_BUTTON_MIDDLE: window_code = kKeyMouseMiddle, device_button = 2; break;
    case SDL_BUTTON_X1: device_button = 3; break;
    case SDL_BUTTON_X2: device_button = 4; break;
    default: return;
    }
    std::lock_guard<std::mutex> lock(p->input_mutex);
    // Only left, middle and right become window key events; the side buttons exist only as mouse
    // device buttons.
    if (window_code >= 0) platform_queue_event_locked(p, InputEvent{time, window_code, down});
    if (InputDevice* m = mouse_device_locked(p)) platform_device_button_locked(p, m, device_button, down, time);
}

void mouse_moved(Platform* p, const SDL_MouseMotionEvent& e) {
    if (e.which == SDL_TOUCH_MOUSEID) return;
    std::lock_guard<std::mutex> lock(p->input_mutex);
    // The cursor device takes the absolute position in pixels.
    if (InputDevice* c = device_of_kind(p, DeviceKind::cursor)) {
        c->axis_value[0] = e.x;
        c->axis_value[1] = e.y;
    }
    if (InputDevice* m = mouse_device_locked(p)) {
        // The mouse device adds up relative movement at 64 units per pixel and clamps the total; 5
        // pixels add 320.
        m->axis_value[0] = clamp_axis(long(m->axis_value[0]) + long(e.xrel) * kMouseUnitsPerPixel);
        m->axis_value[1] = clamp_axis(long(m->axis_value[1]) + long(e.yrel) * kMouseUnitsPerPixel);
    }
}

void wheel_moved(Platform* p, const SDL_MouseWheelEvent& e) {
    std::lock_guard<std::mutex> lock(p->input_mutex);
    // One notch adds 4096, so eight notches in one direction reach the limit.
    if (InputDevice* m = mouse_device_locked(p))
        m->axis_value[2] = clamp_axis(long(m->axis_value[2]) + long(e.y) * kWheelUnitsPerNotch);
}

void take_event(Platform* p, const SDL_Event& e) {
    // Every event is stamped on our clock before it is handled.
    const double t = sdl_event_time(e.common.timestamp);
    switch (e.type) {
    case SDL_QUIT:
        platform_queue_event(p, InputEvent{t, kKeyClose, true});
        break;
    case SDL_WINDOWEVENT:
        window_event(p, e.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const bool down = e.type == SDL_KEYDOWN;
        // Scancodes are offset by kKeyScancodeBase; repeats are dropped as key events.
        if (!e.key.repeat)
            platform_queue_event(p, InputEvent{t, kKeyScancodeBase + int(e.key.keysym.scancode), down});
        // Editing characters arrive as characters too, on press and auto-repeat.
        const SDL_Keycode sym = e.key.keysym.sym;
        // Escape is also queued as a character here.
        if (down && (sym == SDLK_TAB || sym == SDLK_BACKSPACE || sym == SDLK_RETURN || sym == SDLK_ESCAPE))
            platform_queue_event(p, InputEvent{t, kKeyCharBase + (sym == SDLK_RETURN ? '\r' : int(sym)), true});
        break;
    }
    case SDL_TEXTINPUT: {
        // One event per character; characters beyond Latin-1 have no code of ours.
        for (const char* c = e.text.text; *c; ++c) {
            // UTF-8 bytes are all 128 or above, so any multi-byte character is skipped byte by
            // byte.
            const unsigned char u = static_cast<unsigned char>(*c);
            if (u >= 32 && u < 127) platform_queue_event(p, InputEvent{t, kKeyCharBase + u, true});
        }
        break;
    }
    case SDL_MOUSEMOTION:
        mouse_moved(p, e.motion);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        mouse_button(p, e.button, t);
        break;
    case SDL_MOUSEWHEEL:
        wheel_moved(p, e.wheel);
        break;
    case SDL_JOYDEVICEADDED:
        // For an added device SDL gives the device index.
        controller_added(p, e.jdevice.which);
        break;
    case SDL_JOYDEVICEREMOVED:
        // For a removed device SDL gives the instance id, which matches d->instance.
        controller_removed(p, e.jdevice.which, t);
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        device_button(p, e.cbutton.which, DeviceKind::controller, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN, t);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        device_button(p, e.jbutton.which, DeviceKind::joystick, e.jbutton.button, e.type == SDL_JOYBUTTONDOWN, t);
        break;
    case SDL_JOYHATMOTION:
        hat_moved(p, e.jhat, t);
        break;
    default:
        break;
    }
}

}  // namespace

void sdl_add_mouse(Platform* p) {
    std::lock_guard<std::mutex> lock(p->input_mutex);
    mouse_device_locked(p);
}

// Takes only event types in [first, last], so the message thread and the main thread can each take
// their own range.
void sdl_take_events(Platform* p, Uint32 first, Uint32 last) {
    SDL_Event batch[64];
    for (;;) {
        const int n = SDL_PeepEvents(batch, 64, SDL_GETEVENT, first, last);
        for (int i = 0; i < n; ++i) take_event(p, batch[i]);
        // A batch of fewer than 64 means the range is empty for now.
        if (n < 64) return;
    }
}

// The device index is used as given. A disconnected device reads 0.
int sdl_read_axis(Platform* p, int device, int axis) {
    const InputDevice& d = p->devices[device];
    if (!d.connected || !d.handle) return 0;
    const int raw = d.kind == DeviceKind::controller
                        ? SDL_GameControllerGetAxis(static_cast<SDL_GameController*>(d.handle), SDL_GameControllerAxis(axis))
                        : SDL_JoystickGetAxis(static_cast<SDL_Joystick*>(d.handle), axis);
    return clamp_axis(raw);
}

const char* sdl_scancode_name(int scancode) { return SDL_GetScancodeName(SDL_Scancode(scancode)); }

bool sdl_add_mapping(Platform* p, const char* line) {
    // SDL's video and events must be running before a mapping is added.
    if (!sdl_start_video(p)) return false;
    return SDL_GameControllerAddMapping(line) >= 0;
}

void sdl_rumble(Platform* p, double low, double high, int ms) {
    // Strength is clamped to 0..1 and scaled, so 0.5 gives 32767; a negative duration is sent as
    // 0.
    auto strength = [](double v) { return Uint16(v <= 0 ? 0 : (v >= 1 ? 65535 : v * 65535)); };
    std::lock_guard<std::mutex> lock(p->input_mutex);
    for (const InputDevice& d : p->devices) {
        // Rumble goes to every connected device that reported rumble support.
        if (!d.used || !d.connected || !d.rumble || !d.handle) continue;
        SDL_JoystickRumble(joystick_of(d), strength(low), strength(high), Uint32(ms > 0 ? ms : 0));
    }
}

void sdl_close_devices(Platform* p) {
    std::lock_guard<std::mutex> lock(p->input_mutex);
    for (InputDevice& d : p->devices) {
        // Only devices with an open handle are closed.
        if (!d.used || !d.handle) continue;
        if (d.kind == DeviceKind::controller) SDL_GameControllerClose(static_cast<SDL_GameController*>(d.handle));
        else if (d.kind == DeviceKind::joystick) SDL_JoystickClose(static_cast<SDL_Joystick*>(d.handle));
        d.handle = nullptr;
        // The slot stays used, with its name and GUID, but counts as disconnected.
        d.connected = false;
    }
}

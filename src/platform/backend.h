// What each backend provides; platform.cpp dispatches to the one chosen at start-up, so
// the rest of the program never asks which backend it runs on.
#pragma once
#include <atomic>
#include <mutex>

#include "platform/platform.h"

struct BackendOps {
    bool (*open_window)(Platform* p, const WindowRequest& req);
    void (*close_window)(Platform* p);
    bool (*window_ready)(Platform* p);
    bool (*present)(Platform* p);
    void (*pump_events)(Platform* p);  // moves the system's events into the queue
    void (*message_box)(Platform* p, const char* title, const char* text);
    void (*shutdown)(Platform* p);
    AudioDevice* (*open_audio)(Platform* p);  // the system's sound output, or null
    int (*display_modes)(Platform* p, DisplayMode* out, int max);
    bool (*switch_mode)(Platform* p, int width, int height, bool fullscreen);
    void (*wait)(Platform* p, double seconds);
    // A controller's axis (the platform's own devices, the cursor and the mouse, are read
    // without the backend).
    int (*read_axis)(Platform* p, int device, int axis);
    const char* (*scancode_name)(int scancode);  // the system's key name, or null
    bool (*add_mapping)(Platform* p, const char* line);
    void (*rumble)(Platform* p, double low, double high, int ms);
};

// ---- Input devices ------------------------------------------------------------------
constexpr int kDevicesMax = 16;
constexpr int kDeviceNameMax = 63;
constexpr int kDeviceAxesMax = 100;
constexpr int kDeviceButtonsTaken = 500;  // counted; only the first 256 have key codes
constexpr int kAliasesMax = 64;
constexpr int kAliasTextMax = 63;
constexpr int kNoticesMax = 8;
constexpr int kNoticeChars = 128;

enum class DeviceKind { cursor, mouse, controller, joystick };

struct InputDevice {
    bool used;        // the slot holds a device (connected or waiting to come back)
    bool connected;
    DeviceKind kind;
    char name[kDeviceNameMax + 1];  // unique: "cursor", "Mouse", "Joystick1", ...
    char product[kDeviceNameMax + 1];
    char guid[33];
    int id;           // 1..32767: the high bits of its buttons' key codes
    int axis_count;
    int button_count;
    int users;        // open axis handles
    bool rumble;      // it can shake
    int instance;     // the system's identifier while connected
    void* handle;     // the system's device
    // The cursor's position and the mouse's travel, kept from their events.
    int axis_value[3];
    bool button_down[kDeviceButtonsMax];
};

struct Alias {
    char alias[kAliasTextMax + 1];
    char name[kAliasTextMax + 1];
};

struct Platform {
    BackendKind kind;
    const BackendOps* ops;
    // The event queue, in time order, oldest at queue[0]; guarded by input_mutex, as are
    // the devices, aliases and notices (a message thread fills them).
    mutable std::mutex input_mutex;
    InputEvent queue[kEventQueueSize];
    int queue_count;
    InputDevice devices[kDevicesMax];
    std::atomic<int> input_generation;
    Alias aliases[kAliasesMax];
    int alias_count;
    char notices[kNoticesMax][kNoticeChars];
    int notice_count;
    // The window: its client size (set under window_mutex), held from the start of a
    // frame to its presentation.
    std::mutex window_mutex;
    bool frame_locked;
    std::atomic<int> width;
    std::atomic<int> height;
    std::atomic<bool> busy;      // a mode switch is under way
    std::atomic<bool> minimised;
    std::atomic<bool> closing;
    bool fullscreen;
    bool gl;
    int colour_bits;  // of the pixel format got
    int depth_bits;
    void* backend;     // the backend's own state
    bool audio_open;   // the system's sound output is open (one at a time)
};

// A platform running on `ops` (plat_open_headless, plat_open_sdl), with the cursor
// device and the fixed aliases.
Platform* platform_open(BackendKind kind, const BackendOps* ops);

// Inserts an event in time order (after every event stamped at or before it); a full
// queue drops it. Takes the input mutex.
void platform_queue_event(Platform* p, const InputEvent& ev);
// The same with the input mutex already held.
void platform_queue_event_locked(Platform* p, const InputEvent& ev);
void platform_notice_locked(Platform* p, const char* text);

// Devices (input.cpp), all with the input mutex held. A free slot named `name` (made
// unique with "#2", "#3", ...), its identifier hashed from the name; null when full.
InputDevice* platform_add_device_locked(Platform* p, DeviceKind kind, const char* name);
int platform_device_index(const Platform* p, const InputDevice* d);
// A button of a device went down or up: queued as its key code; a release is queued only
// for a button that was down.
void platform_device_button_locked(Platform* p, InputDevice* d, int button, bool down, double time);
// Every held button of the device released (it was unplugged).
void platform_device_release_all_locked(Platform* p, InputDevice* d, double time);

// The SDL2 sound outputs (backend_sdl_audio.cpp).
AudioDevice* sdl_audio_open(Platform* p);

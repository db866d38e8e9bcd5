// Input devices as the bindings see them: named devices with numbered axes and buttons,
// aliases for the common names, axis handles, and the game-controller database lines.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/backend.h"

namespace {

// Digits to the end of the text, at most six of them (no index is that large).
bool read_index(const char* s, int* index) {
    // Every digit is consumed but only the first six are added into n, so a long run cannot
    // overflow; the count check then refuses it. Example: "12" gives 12, "12a" fails on the
    // trailing letter, and "" fails with no digits.
    int n = 0, digits = 0;
    for (; *s >= '0' && *s <= '9'; ++s, ++digits)
        if (digits < 6) n = n * 10 + (*s - '0');
    if (digits == 0 || digits > 6 || *s) return false;
    *index = n;
    return true;
}

// "name.axis[3]" / "name axis 3" (or "key" / "button"): the device name and index.
bool split_device_name(const char* text, const char* dotted, const char* spaced, char* device, int* index) {
    // The dotted form is tried first, and on any mismatch the spaced form is tried on the same
    // text. Example: "Joystick1.key[3]" splits at the first dot into "Joystick1" and index 3.
    // Because the first dot is used, a device name that contains a dot cannot be written this way.
    const char* dot = std::strchr(text, '.');
    const size_t dotted_len = std::strlen(dotted);
    // The test dot > text keeps the name non-empty, and the length limit keeps it within the
    // kDeviceNameMax + 1 bytes written into device.
    if (dot && dot > text && dot - text <= kDeviceNameMax && std::strncmp(dot + 1, dotted, dotted_len) == 0 &&
        dot[1 + dotted_len] == '[') {
        std::string inner(dot + 2 + dotted_len);
        if (!inner.empty() && inner.back() == ']') {
            inner.pop_back();
            if (read_index(inner.c_str(), index)) {
                std::snprintf(device, kDeviceNameMax + 1, "%.*s", int(dot - text), text);
                return true;
            }
        }
    }
    // The spaced form splits at the first space, so "Joystick1 button 3" gives "Joystick1" and 3.
    // A device name that contains a space never matches here, and the keyword must be followed by
    // exactly one space before the digits.
    const char* space = std::strchr(text, ' ');
    const size_t spaced_len = std::strlen(spaced);
    if (!space || space == text || space - text > kDeviceNameMax) return false;
    if (std::strncmp(space + 1, spaced, spaced_len) != 0 || space[1 + spaced_len] != ' ') return false;
    if (!read_index(space + 2 + spaced_len, index)) return false;
    std::snprintf(device, kDeviceNameMax + 1, "%.*s", int(space - text), text);
    return true;
}

InputDevice* device_by_name(Platform* p, const char* name) {
    // Returns the first used slot with this exact name. platform_add_device_locked relies on this
    // first-match order to spot duplicate names.
    for (InputDevice& d : p->devices)
        if (d.used && std::strcmp(d.name, name) == 0) return &d;
    return nullptr;
}

bool id_taken(const Platform* p, int id) {
    for (const InputDevice& d : p->devices)
        if (d.used && d.id == id) return true;
    return false;
}

// Returns the target of the first matching alias, or else the name itself. The result may
// therefore point into p->aliases rather than at the argument.
const char* apply_alias_locked(const Platform* p, const char* name) {
    for (int i = 0; i < p->alias_count; ++i)
        if (std::strcmp(p->aliases[i].alias, name) == 0) return p->aliases[i].name;
    return name;
}

}  // namespace

// ---- Devices --------------------------------------------------------------------------

InputDevice* platform_add_device_locked(Platform* p, DeviceKind kind, const char* name) {
    // Takes the first unused slot. With every slot in use it returns null and changes nothing. It
    // takes no lock itself.
    InputDevice* slot = nullptr;
    for (InputDevice& d : p->devices)
        if (!d.used) {
            slot = &d;
            break;
        }
    if (!slot) return nullptr;
    *slot = InputDevice{};
    slot->used = true;
    slot->kind = kind;
    std::snprintf(slot->name, sizeof slot->name, "%s", name);
    // The slot is already marked used, so device_by_name returns it only when no earlier slot has
    // the same name. Example: a second "Pad" becomes "Pad#2", and if that name is taken too,
    // "Pad#3". The base name is cut to 50 characters to leave room for the suffix.
    for (int n = 2; device_by_name(p, slot->name) != slot; ++n) {
        // Found an earlier device of the same name: number this one.
        std::snprintf(slot->name, sizeof slot->name, "%.50s#%d", name, n % 1000);
    }
    // The identifier is a hash of the name, so a device's buttons keep their codes from
    // run to run; a clash moves it on (0 would be the keyboard's codes).
    int even = 0, odd = 0;
    // Characters at even positions sum into even and those at odd positions into odd. Example: for
    // "ab", even = 'a' = 97 and odd = 'b' = 98, so id = (97 + 256*98) % 32768 = 25185. The loop
    // below keeps the id within 1..32767.
    for (int i = 0; slot->name[i]; ++i) (i % 2 ? odd : even) += static_cast<unsigned char>(slot->name[i]);
    int id = (even + 256 * odd) % 32768;
    while (id == 0 || id_taken(p, id)) id = (id + 1) % 32768;
    slot->id = id;
    ++p->input_generation;
    return slot;
}

// The index of d within p->devices; d must point into that array.
int platform_device_index(const Platform* p, const InputDevice* d) { return int(d - p->devices); }

void platform_device_button_locked(Platform* p, InputDevice* d, int button, bool down, double time) {
    // Buttons outside 0..kDeviceButtonsMax-1 are dropped. A release of a button that is not held
    // queues nothing, so repeated releases yield one event. A press is queued even when the button
    // is already down.
    if (button < 0 || button >= kDeviceButtonsMax) return;
    if (!down && !d->button_down[button]) return;
    d->button_down[button] = down;
    // The code packs the device id above kKeyDeviceShift and the button below it. For id 5 and
    // button 3 it is (5 << kKeyDeviceShift) + 3, which platform_device_button_name splits again.
    platform_queue_event_locked(p, InputEvent{time, (d->id << kKeyDeviceShift) + button, down});
}

void platform_device_release_all_locked(Platform* p, InputDevice* d, double time) {
    // Queues a release stamped with time for each held button, so no button is left marked down.
    for (int b = 0; b < kDeviceButtonsMax; ++b)
        if (d->button_down[b]) platform_device_button_locked(p, d, b, false, time);
}

// ---- Aliases ----------------------------------------------------------------------------

bool plat_alias(Platform* p, const char* alias, const char* name) {
    std::lock_guard<std::mutex> lock(p->input_mutex);
    // The first alias for a name stays; a later one is logged and refused.
    for (int i = 0; i < p->alias_count; ++i)
        if (std::strcmp(p->aliases[i].alias, alias) == 0) {
            plat_log("Second alias for '%s' ('%s') ignored\n", alias, name);
            return false;
        }
    // A full table is refused here, and so is an alias or a target longer than kAliasTextMax, all
    // with the same message.
    if (p->alias_count == kAliasesMax || std::strlen(alias) > kAliasTextMax || std::strlen(name) > kAliasTextMax) {
        plat_log("Can't alias %s to %s -- the alias table is full\n", alias, name);
        return false;
    }
    Alias& a = p->aliases[p->alias_count++];
    std::snprintf(a.alias, sizeof a.alias, "%s", alias);
    std::snprintf(a.name, sizeof a.name, "%s", name);
    return true;
}

// ---- Names of device buttons (keys.cpp asks) --------------------------------------------

// The code of a device button by name ("Joystick1.key[3]", "Joystick1 button 3"), or 0.
int platform_device_button_code(const Platform* p, const char* name) {
    char device[64];
    int index = -1;
    // Only the "name.key[n]" and "name button n" forms are read. Anything else returns 0, which
    // also means no key.
    if (!split_device_name(name, "key", "button", device, &index)) return 0;
    for (const InputDevice& d : p->devices)
        if (d.used && std::strcmp(d.name, device) == 0) {
            // The index must be below both the device's own button_count and kDeviceButtonsMax, so
            // a code never names a button the device lacks.
            if (index < 0 || index >= d.button_count || index >= kDeviceButtonsMax) return 0;
            return (d.id << kKeyDeviceShift) + index;
        }
    return 0;
}

bool platform_device_button_name(const Platform* p, int code, char* buf, int size) {
    // Undoes the packing done in platform_device_button_locked. The mask yields the button only
    // while kDeviceButtonsMax is a power of two no larger than 1 << kKeyDeviceShift. The text
    // written is the spaced form that split_device_name reads back. When no device matches, buf is
    // left untouched.
    const int id = code >> kKeyDeviceShift;
    for (const InputDevice& d : p->devices)
        if (d.used && d.id == id) {
            std::snprintf(buf, size_t(size), "%.1000s button %d", d.name, code & (kDeviceButtonsMax - 1));
            return true;
        }
    return false;
}

// Takes no lock; plat_key_code holds input_mutex around the call and copies the result.
const char* platform_apply_alias(const Platform* p, const char* name) { return apply_alias_locked(p, name); }

// ---- Axes -------------------------------------------------------------------------------

bool plat_axis_open(Platform* p, const char* name, AxisHandle* out) {
    *out = AxisHandle{};
    // out is cleared before any check, so every failure leaves a default handle.
    if (!name || !*name) return false;
    std::lock_guard<std::mutex> lock(p->input_mutex);
    char device[64];
    int index = -1;
    // Aliases are applied before splitting. Both forms use the word "axis": "Pad.axis[1]" or "Pad
    // axis 1".
    if (!split_device_name(apply_alias_locked(p, name), "axis", "axis", device, &index)) return false;
    InputDevice* d = device_by_name(p, device);
    // Only a connected device that has this axis opens. users rises by one for each open and falls
    // in plat_axis_close.
    if (!d || !d->connected || index < 0 || index >= d->axis_count) return false;
    ++d->users;
    // The handle keeps the slot index rather than a pointer, so plat_axis_read can bounds-check
    // it.
    out->device = platform_device_index(p, d);
    out->axis = index;
    return true;
}

int plat_axis_read(Platform* p, AxisHandle h) {
    // A handle out of range, or a slot that is no longer used, connected or wide enough, reads 0.
    // Cursor and mouse axes are values held in the device and are read under input_mutex. Every
    // other kind is read through the backend's read_axis.
    if (h.device < 0 || h.device >= kDevicesMax) return 0;
    InputDevice& d = p->devices[h.device];
    if (!d.used || !d.connected || h.axis < 0 || h.axis >= d.axis_count) return 0;
    if (d.kind == DeviceKind::cursor || d.kind == DeviceKind::mouse) {
        std::lock_guard<std::mutex> lock(p->input_mutex);
        return d.axis_value[h.axis];
    }
    return p->ops->read_axis(p, h.device, h.axis);
}

void plat_axis_close(Platform* p, AxisHandle* h) {
    if (h->device >= 0 && h->device < kDevicesMax) {
        std::lock_guard<std::mutex> lock(p->input_mutex);
        InputDevice& d = p->devices[h->device];
        // users never goes below zero, and the handle is reset to its default in every case.
        if (d.users > 0) --d.users;
    }
    *h = AxisHandle{};
}

void plat_axis_names(Platform* p, void (*each)(const char* name, void* user), void* user) {
    // Names are gathered under the lock and handed out after it: `each` may open axes.
    std::string names;
    {
        // Writes one line for each axis of each connected device, in the "name axis n" form that
        // plat_axis_open accepts. The device name is cut to 200 characters.
        std::lock_guard<std::mutex> lock(p->input_mutex);
        for (const InputDevice& d : p->devices) {
            if (!d.used || !d.connected) continue;
            for (int a = 0; a < d.axis_count; ++a) {
                char line[256];
                std::snprintf(line, sizeof line, "%.200s axis %d", d.name, a);
                names += line;
                names += '\n';
            }
        }
    }
    // Every line ends in '\n', so find always succeeds. Each name string lives only for the
    // duration of its call.
    size_t at = 0;
    while (at < names.size()) {
        const size_t end = names.find('\n', at);
        each(names.substr(at, end - at).c_str(), user);
        at = end + 1;
    }
}

// ---- Game-controller database lines -----------------------------------------------------

bool plat_controller_mapping_valid(const char* line) {
    // GUID: 32 hexadecimal digits.
    int i = 0;
    // isxdigit fails on the terminating NUL, so a line shorter than 32 characters is refused
    // before anything past its end is read.
    for (; i < 32; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(line[i]))) return false;
    if (line[i] != ',') return false;
    // line[32] is the comma, so the name starts at 33. The name must be non-empty and followed by
    // a comma.
    const char* name = line + 33;
    const char* comma = std::strchr(name, ',');
    if (!comma || comma == name) return false;
    // Then "element:binding" fields, at least one of them a binding.
    int bindings = 0;
    const char* field = comma + 1;
    while (*field) {
        const char* end = std::strchr(field, ',');
        const size_t len = end ? size_t(end - field) : std::strlen(field);
        // Empty fields, from ",," or a trailing comma, are skipped. Any other field needs a colon
        // that is neither its first nor its last character, and only printable ASCII. "platform:"
        // fields do not count as bindings. Example: GUID,Pad,a:b0,platform:Linux has one binding
        // and passes.
        if (len > 0) {
            const char* colon = static_cast<const char*>(std::memchr(field, ':', len));
            if (!colon || colon == field || colon == field + len - 1) return false;
            for (const char* c = field; c < field + len; ++c)
                if (static_cast<unsigned char>(*c) < 32 || static_cast<unsigned char>(*c) > 126) return false;
            if (std::strncmp(field, "platform:", 9) != 0) ++bindings;
        }
        if (!end) break;
        field = end + 1;
    }
    return bindings > 0;
}

int plat_controller_mappings(Platform* p, const char* text, size_t size, const char* origin) {
    constexpr size_t kLineMax = 4095;
    constexpr int kReportedMax = 5;
    int added = 0, malformed = 0, number = 0;
    size_t at = 0;
    std::string line;
    // Splits on '\n', and the last line may lack one. number counts every line, blank and comment
    // lines included, so the logged numbers match the file.
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\n') ++end;
        line.assign(text + at, end - at);
        at = end + 1;
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        // Trailing CR, spaces and tabs were trimmed above; leading ones are removed here, after
        // blank lines and '#' lines are skipped.
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        line.erase(0, start);
        // A NUL inside the line would cut c_str short, so such a line counts as malformed and its
        // text is not logged. Only the first five bad lines are logged, but all of them are
        // counted.
        const bool nul = line.find('\0') != std::string::npos;
        if (nul || line.size() > kLineMax || !plat_controller_mapping_valid(line.c_str())) {
            if (++malformed <= kReportedMax)
                plat_log("%s line %d: not a controller mapping ('%.60s')\n", origin, number, nul ? "" : line.c_str());
            continue;
        }
        // Lines of another system name controllers by that system's identifiers.
        const size_t platform = line.find(",platform:");
        // A line with a platform field is kept only when the field reads exactly "Linux", followed
        // by a comma or by the end of the line. Other lines are skipped without counting as
        // malformed. Lines with no platform field are kept.
        if (platform != std::string::npos && line.compare(platform + 10, 6, "Linux,") != 0 &&
            line.compare(platform + 10, std::string::npos, "Linux") != 0)
            continue;
        // A mapping the backend refuses also counts as malformed.
        if (p->ops->add_mapping(p, line.c_str())) {
            ++added;
        } else if (++malformed <= kReportedMax) {
            plat_log("%s line %d: mapping refused\n", origin, number);
        }
    }
    if (malformed) {
        // The player hears of it too: a pad that does not work may be why.
        char notice[kNoticeChars * 2];
        const size_t n = std::strlen(origin);
        // Example: an origin of 70 characters is shown as "..." followed by its last 50
        // characters.
        std::snprintf(notice, sizeof notice, "%s%.50s: %d controller mappings, %d malformed lines passed over",
                      n > 50 ? "..." : "", n > 50 ? origin + n - 50 : origin, added, malformed);
        std::lock_guard<std::mutex> lock(p->input_mutex);
        platform_notice_locked(p, notice);
    } else {
        plat_log("%s: %d controller mappings\n", origin, added);
    }
    return added;
}

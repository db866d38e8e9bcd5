// Key names as bindings and configuration files spell them. Codes are SDL scancodes
// shifted past the reserved codes, so every backend speaks the same numbers; the names
// come from our own table, the system's (SDL's) names, and a fallback table of PC scan
// codes, matched exactly first and then loosely (case, spaces and underscores aside).
#include <SDL2/SDL_scancode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/backend.h"

// Device buttons (input.cpp).
int platform_device_button_code(const Platform* p, const char* name);
// Both lookups walk p->devices and take no lock; the calls below hold input_mutex around them.
bool platform_device_button_name(const Platform* p, int code, char* buf, int size);
const char* platform_apply_alias(const Platform* p, const char* name);

namespace {

// A name paired with the SDL scancode it stands for.
struct KeyName {
    const char* name;
    SDL_Scancode scancode;
};

// The names the configuration writes, where they differ from SDL's own.
constexpr KeyName kKeyNames[] = {
    {"esc", SDL_SCANCODE_ESCAPE},
    {"enter", SDL_SCANCODE_RETURN},
    {"keypad enter", SDL_SCANCODE_KP_ENTER},
    {"page up", SDL_SCANCODE_PAGEUP},
    {"page down", SDL_SCANCODE_PAGEDOWN},
    {"left ctrl", SDL_SCANCODE_LCTRL},
    {"right ctrl", SDL_SCANCODE_RCTRL},
    {"left shift", SDL_SCANCODE_LSHIFT},
    {"right shift", SDL_SCANCODE_RSHIFT},
    {"left alt", SDL_SCANCODE_LALT},
    {"right alt", SDL_SCANCODE_RALT},
    {"pause", SDL_SCANCODE_PAUSE},
    {"space", SDL_SCANCODE_SPACE},
    {"tab", SDL_SCANCODE_TAB},
    {"backspace", SDL_SCANCODE_BACKSPACE},
    {"up", SDL_SCANCODE_UP},
    {"down", SDL_SCANCODE_DOWN},
    {"left", SDL_SCANCODE_LEFT},
    {"right", SDL_SCANCODE_RIGHT},
    {"\\", SDL_SCANCODE_BACKSLASH},
    {"/", SDL_SCANCODE_SLASH},
    {".", SDL_SCANCODE_PERIOD},
    {",", SDL_SCANCODE_COMMA},
    {"[", SDL_SCANCODE_LEFTBRACKET},
    {"]", SDL_SCANCODE_RIGHTBRACKET},
    {";", SDL_SCANCODE_SEMICOLON},
    {"'", SDL_SCANCODE_APOSTROPHE},
    {"`", SDL_SCANCODE_GRAVE},
    {"-", SDL_SCANCODE_MINUS},
    {"=", SDL_SCANCODE_EQUALS},
};

// The fallback names by PC scan code (set 1, 0x100 marking the extended keys), for the
// names a system may lack and for "0x1d"-style codes in old configurations.
struct PcKey {
    // The PC scan code; only the "0x.." form in plat_key_code looks it up.
    int pc;
    const char* name;
    SDL_Scancode scancode;
};
// A scancode may appear more than once: space is listed both as "Space" and as " ". Name lookup
// accepts either, and the code-to-name search takes the first entry.
constexpr PcKey kPcKeys[] = {
    {0x01, "Esc", SDL_SCANCODE_ESCAPE},
    {0x02, "1", SDL_SCANCODE_1}, {0x03, "2", SDL_SCANCODE_2}, {0x04, "3", SDL_SCANCODE_3},
    {0x05, "4", SDL_SCANCODE_4}, {0x06, "5", SDL_SCANCODE_5}, {0x07, "6", SDL_SCANCODE_6},
    {0x08, "7", SDL_SCANCODE_7}, {0x09, "8", SDL_SCANCODE_8}, {0x0A, "9", SDL_SCANCODE_9},
    {0x0B, "0", SDL_SCANCODE_0},
    {0x10, "Q", SDL_SCANCODE_Q}, {0x11, "W", SDL_SCANCODE_W}, {0x12, "E", SDL_SCANCODE_E},
    {0x13, "R", SDL_SCANCODE_R}, {0x14, "T", SDL_SCANCODE_T}, {0x15, "Y", SDL_SCANCODE_Y},
    {0x16, "U", SDL_SCANCODE_U}, {0x17, "I", SDL_SCANCODE_I}, {0x18, "O", SDL_SCANCODE_O},
    {0x19, "P", SDL_SCANCODE_P},
    {0x1E, "A", SDL_SCANCODE_A}, {0x1F, "S", SDL_SCANCODE_S}, {0x20, "D", SDL_SCANCODE_D},
    {0x21, "F", SDL_SCANCODE_F}, {0x22, "G", SDL_SCANCODE_G}, {0x23, "H", SDL_SCANCODE_H},
    {0x24, "J", SDL_SCANCODE_J}, {0x25, "K", SDL_SCANCODE_K}, {0x26, "L", SDL_SCANCODE_L},
    {0x2C, "Z", SDL_SCANCODE_Z}, {0x2D, "X", SDL_SCANCODE_X}, {0x2E, "C", SDL_SCANCODE_C},
    {0x2F, "V", SDL_SCANCODE_V}, {0x30, "B", SDL_SCANCODE_B}, {0x31, "N", SDL_SCANCODE_N},
    {0x32, "M", SDL_SCANCODE_M},
    {0x0C, "-", SDL_SCANCODE_MINUS}, {0x0D, "=", SDL_SCANCODE_EQUALS},
    {0x1A, "[", SDL_SCANCODE_LEFTBRACKET}, {0x1B, "]", SDL_SCANCODE_RIGHTBRACKET},
    {0x27, ";", SDL_SCANCODE_SEMICOLON}, {0x28, "'", SDL_SCANCODE_APOSTROPHE},
    {0x29, "`", SDL_SCANCODE_GRAVE}, {0x2B, "\\", SDL_SCANCODE_BACKSLASH},
    {0x33, ",", SDL_SCANCODE_COMMA}, {0x34, ".", SDL_SCANCODE_PERIOD}, {0x35, "/", SDL_SCANCODE_SLASH},
    {0x0E, "Backspace", SDL_SCANCODE_BACKSPACE}, {0x0F, "Tab", SDL_SCANCODE_TAB},
    {0x1C, "Enter", SDL_SCANCODE_RETURN},
    {0x1D, "Left Ctrl", SDL_SCANCODE_LCTRL}, {0x2A, "Left Shift", SDL_SCANCODE_LSHIFT},
    {0x36, "Right Shift", SDL_SCANCODE_RSHIFT}, {0x38, "Left Alt", SDL_SCANCODE_LALT},
    {0x39, "Space", SDL_SCANCODE_SPACE}, {0x39, " ", SDL_SCANCODE_SPACE},
    {0x3A, "Caps Lock", SDL_SCANCODE_CAPSLOCK},
    {0x11D, "Right Ctrl", SDL_SCANCODE_RCTRL}, {0x138, "Right Alt", SDL_SCANCODE_RALT},
    {0x152, "Insert", SDL_SCANCODE_INSERT}, {0x153, "Delete", SDL_SCANCODE_DELETE},
    {0x147, "Home", SDL_SCANCODE_HOME}, {0x14F, "End", SDL_SCANCODE_END},
    {0x149, "Page Up", SDL_SCANCODE_PAGEUP}, {0x151, "Page Down", SDL_SCANCODE_PAGEDOWN},
    {0x148, "Up", SDL_SCANCODE_UP}, {0x150, "Down", SDL_SCANCODE_DOWN},
    {0x14B, "Left", SDL_SCANCODE_LEFT}, {0x14D, "Right", SDL_SCANCODE_RIGHT},
    {0x3B, "F1", SDL_SCANCODE_F1}, {0x3C, "F2", SDL_SCANCODE_F2}, {0x3D, "F3", SDL_SCANCODE_F3},
    {0x3E, "F4", SDL_SCANCODE_F4}, {0x3F, "F5", SDL_SCANCODE_F5}, {0x40, "F6", SDL_SCANCODE_F6},
    {0x41, "F7", SDL_SCANCODE_F7}, {0x42, "F8", SDL_SCANCODE_F8}, {0x43, "F9", SDL_SCANCODE_F9},
    {0x44, "F10", SDL_SCANCODE_F10}, {0x57, "F11", SDL_SCANCODE_F11}, {0x58, "F12", SDL_SCANCODE_F12},
    {0x45, "Pause", SDL_SCANCODE_PAUSE}, {0x145, "Num Lock", SDL_SCANCODE_NUMLOCKCLEAR},
    {0x135, "Keypad /", SDL_SCANCODE_KP_DIVIDE}, {0x37, "Keypad *", SDL_SCANCODE_KP_MULTIPLY},
    {0x4A, "Keypad -", SDL_SCANCODE_KP_MINUS}, {0x4E, "Keypad +", SDL_SCANCODE_KP_PLUS},
    {0x47, "Keypad 7", SDL_SCANCODE_KP_7}, {0x48, "Keypad 8", SDL_SCANCODE_KP_8},
    {0x49, "Keypad 9", SDL_SCANCODE_KP_9}, {0x4B, "Keypad 4", SDL_SCANCODE_KP_4},
    {0x4C, "Keypad 5", SDL_SCANCODE_KP_5}, {0x4D, "Keypad 6", SDL_SCANCODE_KP_6},
    {0x4F, "Keypad 1", SDL_SCANCODE_KP_1}, {0x50, "Keypad 2", SDL_SCANCODE_KP_2},
    {0x51, "Keypad 3", SDL_SCANCODE_KP_3}, {0x52, "Keypad 0", SDL_SCANCODE_KP_0},
    {0x53, "Keypad .", SDL_SCANCODE_KP_PERIOD}, {0x11C, "Keypad Enter", SDL_SCANCODE_KP_ENTER},
};

// Codes that are not scancodes; both lookup directions check these before any table.
constexpr struct {
    const char* name;
    int code;
} kSpecialKeys[] = {{"close", kKeyClose},
                    {"Mouse Left", kKeyMouseLeft},
                    {"Mouse Middle", kKeyMouseMiddle},
                    {"Mouse Right", kKeyMouseRight}};

// Case ignored; white space and underscores all one space.
std::string loose(const char* s) {
    // Each underscore, tab, CR or LF becomes one space and runs are not merged, so "Left_Ctrl"
    // gives "left ctrl" but "Left__Ctrl" keeps two spaces. Only ASCII letters change case.
    std::string out;
    for (; *s; ++s) {
        char c = *s;
        if (c == '_' || c == '\t' || c == '\n' || c == '\r') c = ' ';
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        out.push_back(c);
    }
    return out;
}

// Codes sit kKeyScancodeBase above SDL scancodes; plat_key_name subtracts the base again.
int from_scancode(int sc) { return kKeyScancodeBase + sc; }

// The system's name of a scan code, or null.
const char* system_name(const Platform* p, int sc) {
    // With no platform, no scancode_name op or an empty name, this gives null, which callers treat
    // as no system name.
    const char* n = p && p->ops->scancode_name ? p->ops->scancode_name(sc) : nullptr;
    return n && *n ? n : nullptr;
}

// One pass over every table with one way of comparing; 0 when nothing matches.
template <typename Same>
int match_name(const Platform* p, const char* name, Same same) {
    // The order sets priority: special keys, then our names, then system names for scancodes 1 to
    // kKeyScancodeCount - 1, then the PC table, and the first match wins. With no platform the
    // system names are skipped.
    for (const auto& k : kSpecialKeys)
        if (same(k.name, name)) return k.code;
    for (const auto& k : kKeyNames)
        if (same(k.name, name)) return from_scancode(k.scancode);
    if (p && p->ops->scancode_name)
        for (int sc = 1; sc < kKeyScancodeCount; ++sc)
            if (const char* n = system_name(p, sc); n && same(n, name)) return from_scancode(sc);
    for (const auto& k : kPcKeys)
        if (same(k.name, name)) return from_scancode(k.scancode);
    return 0;
}

// Letters, digits and function keys without a platform: the same names SDL gives them.
int plain_key(const char* name) {
    // A single letter of either case counts from SDL_SCANCODE_A. This relies on SDL keeping A..Z,
    // and likewise F1..F12, consecutive.
    if (name[0] && name[1] == '\0') {
        char c = name[0];
        if (c >= 'a' && c <= 'z') return from_scancode(SDL_SCANCODE_A + (c - 'a'));
        if (c >= 'A' && c <= 'Z') return from_scancode(SDL_SCANCODE_A + (c - 'A'));
    }
    // Example: "F11" gives n = 1, and the next character is '1' with the end after it, so n = 11
    // and the code is F1 + 10. "f13" and "f20" fail that test and return 0 on the extra character.
    if ((name[0] == 'f' || name[0] == 'F') && name[1] >= '1' && name[1] <= '9') {
        int n = name[1] - '0';
        if (name[2] >= '0' && name[2] <= '2' && name[3] == '\0' && n == 1) n = 10 + (name[2] - '0');
        else if (name[2] != '\0') return 0;
        if (n >= 1 && n <= 12) return from_scancode(SDL_SCANCODE_F1 + (n - 1));
    }
    return 0;
}

}  // namespace

int plat_key_code(const Platform* p, const char* name) {
    if (!name || !*name) return 0;
    // The alias is resolved under input_mutex and copied, since the result may point into the
    // alias table.
    std::string resolved;
    if (p) {
        std::lock_guard<std::mutex> lock(p->input_mutex);
        resolved = platform_apply_alias(p, name);
    } else {
        resolved = name;
    }
    const char* n = resolved.c_str();
    // The exact match across every table runs first, then the loose pass. The loose comparer
    // ignores its second argument and compares against wanted, which is computed once.
    if (int code = match_name(p, n, [](const char* a, const char* b) { return std::strcmp(a, b) == 0; })) return code;
    const std::string wanted = loose(n);
    if (int code = match_name(p, n, [&](const char* a, const char*) { return loose(a) == wanted; })) return code;
    if (int code = plain_key(n)) return code;
    // "0x1d": a PC scan code, as older configurations stored keys.
    if (n[0] == '0' && (n[1] == 'x' || n[1] == 'X') && n[2]) {
        char* end = nullptr;
        const long pc = std::strtol(n + 2, &end, 16);
        // The rest of the text must be entirely hex. Example: "0x1d" gives 0x1D and finds Left
        // Ctrl. Any other "0x" text returns 0 without trying device buttons.
        if (*end == '\0' && pc >= 0 && pc < kKeyScancodeCount)
            for (const auto& k : kPcKeys)
                if (k.pc == pc) return from_scancode(k.scancode);
        return 0;
    }
    // "scancode 70": a key that has no name anywhere.
    if (std::strncmp(n, "scancode ", 9) == 0) {
        char* end = nullptr;
        const long sc = std::strtol(n + 9, &end, 10);
        // Needs at least one digit and nothing after the digits. "scancode 70" gives scancode 70,
        // while "scancode x" and "scancode 0" give 0. plat_key_name writes this form for keys that
        // have no name.
        return end != n + 9 && *end == '\0' && sc > 0 && sc < kKeyScancodeCount ? from_scancode(int(sc)) : 0;
    }
    // Device buttons are tried last and need a platform; platform_device_button_code is called
    // while holding input_mutex.
    if (!p) return 0;
    std::lock_guard<std::mutex> lock(p->input_mutex);
    return platform_device_button_code(p, n);
}

const char* plat_key_name(const Platform* p, int code, char* buf, int size) {
    // With no room, buf is returned untouched. Otherwise it starts empty, and an unknown code
    // leaves it empty.
    if (size <= 0) return buf;
    buf[0] = '\0';
    for (const auto& k : kSpecialKeys)
        if (k.code == code) {
            std::snprintf(buf, size_t(size), "%s", k.name);
            return buf;
        }
    // A character code prints as that character in quotes, so kKeyCharBase + 'a' gives 'a' with
    // the quotes.
    if (code >= kKeyCharBase && code < kKeyCharBase + 256) {
        std::snprintf(buf, size_t(size), "'%c'", code - kKeyCharBase);
        return buf;
    }
    // Any bits above kKeyDeviceShift mean a device button. Without a platform the name stays
    // empty.
    if (code >> kKeyDeviceShift) {
        if (p) {
            std::lock_guard<std::mutex> lock(p->input_mutex);
            platform_device_button_name(p, code, buf, size);
        }
        return buf;
    }
    const int sc = code - kKeyScancodeBase;
    // Codes outside the scancode range return the empty buf.
    if (sc < 0 || sc >= kKeyScancodeCount) return buf;
    // Our names win over SDL's, so the Return key is written "enter".
    for (const auto& k : kKeyNames)
        if (k.scancode == sc) {
            std::snprintf(buf, size_t(size), "%s", k.name);
            return buf;
        }
    // Letters, digits and function keys by the names the bindings write.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
        // Lowercase letters and "f1" to "f12" are the forms plain_key reads back.
        std::snprintf(buf, size_t(size), "%c", 'a' + (sc - SDL_SCANCODE_A));
    } else if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) {
        // SDL orders the digits 1..9 and then 0, so 0 is the top of the range and is handled
        // separately.
        std::snprintf(buf, size_t(size), "%c", sc == SDL_SCANCODE_0 ? '0' : '1' + (sc - SDL_SCANCODE_1));
    } else if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) {
        std::snprintf(buf, size_t(size), "f%d", 1 + (sc - SDL_SCANCODE_F1));
    } else if (const char* n = system_name(p, sc)) {
        std::snprintf(buf, size_t(size), "%s", n);
    } else {
        for (const auto& k : kPcKeys)
            if (k.scancode == sc) {
                std::snprintf(buf, size_t(size), "%s", k.name);
                return buf;
            }
        // Reached only when neither the tables nor the system give the scancode a name.
        std::snprintf(buf, size_t(size), "scancode %d", sc);
    }
    return buf;
}

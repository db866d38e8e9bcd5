// Key names as bindings and configuration files spell them. Codes are SDL scancodes
// shifted past the reserved codes, so every backend speaks the same numbers.
#include <SDL2/SDL_scancode.h>
#include <strings.h>

#include "platform/platform.h"

namespace {

constexpr int kScancodeBase = 16;  // codes below are reserved ("close", ...)

struct KeyName {
    const char* name;
    SDL_Scancode scancode;
};

// Names that differ from SDL's own (lower-cased) scancode names.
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

constexpr struct {
    const char* name;
    int code;
} kSpecialKeys[] = {{"close", kKeyClose}};

}  // namespace

int plat_key_code(const char* name) {
    if (!name || !*name) return 0;
    for (const auto& k : kSpecialKeys)
        if (strcasecmp(k.name, name) == 0) return k.code;
    for (const auto& k : kKeyNames)
        if (strcasecmp(k.name, name) == 0) return kScancodeBase + k.scancode;
    // Letters, digits and function keys: SDL's names ("X", "7", "F1") match ours.
    if (name[1] == '\0') {
        char c = name[0];
        if (c >= 'a' && c <= 'z') return kScancodeBase + SDL_SCANCODE_A + (c - 'a');
        if (c >= 'A' && c <= 'Z') return kScancodeBase + SDL_SCANCODE_A + (c - 'A');
        if (c >= '1' && c <= '9') return kScancodeBase + SDL_SCANCODE_1 + (c - '1');
        if (c == '0') return kScancodeBase + SDL_SCANCODE_0;
    }
    if ((name[0] == 'f' || name[0] == 'F') && name[1] >= '1' && name[1] <= '9') {
        int n = name[1] - '0';
        if (name[2] >= '0' && name[2] <= '2' && name[3] == '\0' && n == 1) n = 10 + (name[2] - '0');
        else if (name[2] != '\0') return 0;
        if (n >= 1 && n <= 12) return kScancodeBase + SDL_SCANCODE_F1 + (n - 1);
    }
    return 0;
}

const char* plat_key_name(int code) {
    for (const auto& k : kSpecialKeys)
        if (k.code == code) return k.name;
    int sc = code - kScancodeBase;
    for (const auto& k : kKeyNames)
        if (k.scancode == sc) return k.name;
    static const char* const kLetters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                           "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
    static const char* const kDigits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    static const char* const kFunction[] = {"f1", "f2", "f3", "f4",  "f5",  "f6",
                                            "f7", "f8", "f9", "f10", "f11", "f12"};
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return kLetters[sc - SDL_SCANCODE_A];
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return kDigits[sc - SDL_SCANCODE_1];
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return kFunction[sc - SDL_SCANCODE_F1];
    return "";
}

int plat_key_code_from_scancode(int scancode) { return kScancodeBase + scancode; }

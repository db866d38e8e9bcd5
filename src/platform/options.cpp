// Platform options: "[name:value]" items anywhere in the KIVO_OPTIONS environment
// variable, fetched once.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace {

struct OptionsState {
    std::mutex mutex;
    bool fetched = false;
    std::string text;
};

OptionsState& options_state() {
    static OptionsState state;
    return state;
}

// The text right after "[name:" in the options, or null when the option is absent.
// The returned pointer stays valid: the text is fetched once and never changes.
const char* option_value(const char* name) {
    OptionsState& s = options_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.fetched) {
        const char* env = std::getenv("KIVO_OPTIONS");
        s.text = env ? env : "";
        s.fetched = true;
    }
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "[%.60s:", name ? name : "");
    const char* at = std::strstr(s.text.c_str(), pattern);
    return at ? at + std::strlen(pattern) : nullptr;
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

bool plat_option_switch(const char* name, bool default_value) {
    const char* value = option_value(name);
    if (!value) return default_value;
    if (starts_with(value, "yes]") || starts_with(value, "on]")) return true;
    if (starts_with(value, "no]") || starts_with(value, "off]")) return false;
    plat_log("unrecognized setting for %s\n", name);
    return default_value;
}

int plat_option_number(const char* name, int default_value) {
    const char* value = option_value(name);
    if (!value) return default_value;
    long long n = 0;
    const char* p = value;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + (*p - '0');
        // A number too large for an int is as unusable as no number at all.
        if (n > INT_MAX) break;
        ++p;
    }
    if (p == value || n > INT_MAX) {
        plat_log("unrecognized setting for %s\n", name);
        return default_value;
    }
    return static_cast<int>(n);
}

void plat_options_reset_for_tests() {
    OptionsState& s = options_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fetched = false;
    s.text.clear();
}

// Engine sound definitions: a preset by engine class, changed line by line by a ".braap"
// file found from the bike's name or, failing that, the class default.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/sound_internal.h"

namespace {

constexpr size_t kDefinitionFileMax = size_t(1) << 20;
constexpr size_t kLineMax = 1023;  // longer lines go on as the next line

bool ends_with_f(const char* s) {
    const size_t n = std::strlen(s);
    return n > 0 && s[n - 1] == 'f';
}

const char* class_default(const char* engine_class) {
    static constexpr struct {
        const char* cls;
        const char* file;
    } kDefaults[] = {{"50", "@default50.braap"},
                     {"125", "@default125.braap"},
                     {"250f", "@default250f.braap"},
                     {"250", "@default250.braap"},
                     {"450f", "@default450f.braap"}};
    if (!engine_class) return nullptr;
    for (const auto& d : kDefaults)
        if (std::strcmp(engine_class, d.cls) == 0) return d.file;
    return nullptr;
}

// Reals after the line's first word into `values`, until one does not parse or the list
// is full. False when a value read is not finite.
bool read_list(TextScanner& in, float* values, int& count) {
    count = 0;
    float v = 0;
    while (count < kTuneValues && in.read_float(v)) {
        if (!std::isfinite(v)) return false;
        values[count++] = v;
    }
    return true;
}

// A finite number into `out`; false (and `out` kept) when there is none.
bool read_finite(TextScanner& in, float& out) {
    float v = 0;
    if (!in.read_float(v) || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Applies one line; false when the line is one the definition knows but its values are
// not usable (a value missing or not finite, a table that cannot be read).
bool apply_line(EngineSoundParams& p, SoundLibrary& lib, Resources& res, std::string line) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    TextScanner in{line};
    std::string word;
    if (!in.read_word(word, kLineMax)) return true;
    if (word == "pipe") {
        PipeArgs a;
        const bool good = engine_pipe_args(line.c_str() + in.at, a);
        if (good) engine_pipe(p, a.length, a.second_length, a.gain, a.first_tap, a.last_tap);
        return good;
    }
    if (word == "minrpm") return read_finite(in, p.min_rpm);
    if (word == "lowtorque") return read_finite(in, p.low_torque);
    if (word == "hightorque") return read_finite(in, p.high_torque);
    if (word == "bias") return read_list(in, p.bias, p.bias_count);
    if (word == "scale") return read_list(in, p.scale, p.scale_count);
    if (word == "soundtable") {
        std::string name = line.substr(in.at);
        const size_t first = name.find_first_not_of(" \t\r\n\v\f");
        const size_t last = name.find_last_not_of(" \t\r\n\v\f");
        name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
        if (name.empty()) return false;
        // A table that cannot be read has said so; the one before stays.
        const SoundTable* t = sound_table_get(lib, res, name.c_str());
        if (t) p.table = t;
        return t != nullptr;
    }
    return true;  // anything else is not the definition's
}

void sound_log(const SoundLibrary& lib, const std::string& line) {
    if (lib.out.log) lib.out.log(lib.out.user, line.c_str());
}

}  // namespace

EnginePreset engine_preset_for_class(const char* engine_class) {
    if (!engine_class) return EnginePreset::four_stroke;
    if (std::strcmp(engine_class, "50") == 0) return EnginePreset::fifty;
    return ends_with_f(engine_class) ? EnginePreset::four_stroke : EnginePreset::two_stroke;
}

EngineSoundParams engine_preset(SoundLibrary& lib, EnginePreset preset) {
    EngineSoundParams p;
    const bool four = preset == EnginePreset::four_stroke;
    p.table = sound_builtin_table(lib, four ? kBuiltinFourStroke : kBuiltinTwoStroke);
    p.firings_per_rev = four ? 0.5f : 1.0f;
    p.low_torque = four ? -2.5f : -3.5f;
    p.high_torque = four ? 2.5f : preset == EnginePreset::two_stroke ? 3.5f : 1.5f;
    p.min_rpm = 1000;
    p.closed_throttle_gain = four ? 0.5f : 0.75f;
    if (four) engine_pipe(p, 5, 0.9182072f, -0.85f, 0, 15);
    else engine_pipe(p, 1.75f, 0.3f, -0.75f, 0, 15);
    return p;
}

void engine_pipe(EngineSoundParams& p, float length, float second_length, float gain, int first_tap, int last_tap) {
    const int first = std::clamp(first_tap, 0, kPipeTaps - 1);
    const int last = std::clamp(last_tap, first, kPipeTaps - 1);
    const int n = last - first + 1;
    const double m = std::min(length, second_length);
    for (int i = first; i <= last; ++i) {
        const double d = i - first;
        // The taps spread from the pipe's length towards the shorter one, closer together
        // near the far end, as the echoes of a tapering pipe do.
        const double spread = n > 1 ? d / (n - 1) : 0;
        const double l = n == 1 ? length : length - (d + spread * spread) * m / n;
        const double delay = 2 * l / double(kSpeedOfSound) * kSoundRate;
        p.pipe_gain[i] = std::isfinite(gain) ? gain / float(n) : 0.0f;
        p.pipe_delay[i] = std::isfinite(delay) ? int(std::clamp(delay, 0.0, double(kVoiceRing - 1))) : 0;
    }
}

bool engine_pipe_args(const char* text, PipeArgs& args) {
    TextScanner in{text ? text : ""};
    float* reals[] = {&args.length, &args.second_length, &args.gain};
    for (float* r : reals) {
        float v = 0;
        if (!in.read_float(v)) return !in.skip_space();
        if (!std::isfinite(v)) return false;
        *r = v;
    }
    int* ints[] = {&args.first_tap, &args.last_tap};
    for (int* i : ints) {
        int v = 0;
        if (!in.read_int(v)) return !in.skip_space();
        *i = v;
    }
    return true;
}

bool engine_definition_apply(EngineSoundParams& p, SoundLibrary& lib, Resources& res, const char* text, size_t size) {
    std::fill(std::begin(p.pipe_gain), std::end(p.pipe_gain), 0.0f);
    bool good = true;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\n' && end - at < kLineMax) ++end;
        good &= apply_line(p, lib, res, std::string(text + at, end - at));
        at = end < size && text[end] == '\n' ? end + 1 : end;
    }
    if (p.scale_count == 0) {
        p.scale[0] = 1;
        p.scale_count = 1;
    }
    if (p.bias_count == 0) {
        p.bias[0] = 0;
        p.bias_count = 1;
    }
    return good;
}

std::vector<std::string> engine_definition_candidates(const char* name, const char* engine_class) {
    std::vector<std::string> out;
    if (name && *name) {
        const std::string n = sound_data_name(name);
        const size_t slash = n.rfind('/');
        const size_t from = slash == std::string::npos ? 0 : slash + 1;
        const size_t dot = n.rfind('.');
        const size_t hyphen = n.rfind('-');
        if (dot != std::string::npos && dot >= from) out.push_back(n.substr(0, dot) + ".braap");
        if (hyphen != std::string::npos && hyphen >= from) {
            std::string h = n.substr(0, hyphen) + ".braap";
            if (out.empty() || out.back() != h) out.push_back(h);
        }
    }
    if (const char* d = class_default(engine_class)) out.emplace_back(d);
    return out;
}

EngineSoundParams engine_sound_params(SoundLibrary& lib, Resources& res, const char* engine_class,
                                      const char* definition) {
    const EngineSoundParams preset = engine_preset(lib, engine_preset_for_class(engine_class));
    const char* fallback = class_default(engine_class);
    std::vector<uint8_t> bytes;
    bool falling_back = false;
    for (const std::string& name : engine_definition_candidates(definition, engine_class)) {
        // After a bad definition only the class default is tried.
        if (falling_back && (!fallback || name != fallback)) continue;
        if (!sound_read_file(res, name.c_str(), kDefinitionFileMax, bytes)) continue;
        EngineSoundParams p = preset;
        if (engine_definition_apply(p, lib, res, reinterpret_cast<const char*>(bytes.data()), bytes.size())) {
            sound_log(lib, "Engine sound '" + name + "'\n");
            return p;
        }
        const bool is_default = fallback && name == fallback;
        const std::string instead = is_default || !fallback ? "the built-in sound" : "'" + std::string(fallback) + "'";
        sound_log(lib, "Engine sound '" + name + "' has bad lines: " + instead + " plays instead\n");
        if (is_default || !fallback) break;
        falling_back = true;
    }
    return preset;
}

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

// Reals after the line's first word into `values`, until one does not parse (or is
// not finite) or the list is full.
int read_list(TextScanner& in, float* values) {
    int n = 0;
    float v = 0;
    while (n < kTuneValues && in.read_float(v) && std::isfinite(v)) values[n++] = v;
    return n;
}

bool read_finite(TextScanner& in, float& out) {
    float v = 0;
    if (!in.read_float(v) || !std::isfinite(v)) return false;
    out = v;
    return true;
}

void apply_line(EngineSoundParams& p, SoundLibrary& lib, Resources& res, std::string line) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    TextScanner in{line};
    std::string word;
    if (!in.read_word(word, kLineMax)) return;
    if (word == "pipe") {
        const PipeArgs a = [&] {
            PipeArgs args;
            engine_pipe_args(line.c_str() + in.at, args);
            return args;
        }();
        engine_pipe(p, a.length, a.second_length, a.gain, a.first_tap, a.last_tap);
    } else if (word == "minrpm") {
        read_finite(in, p.min_rpm);
    } else if (word == "lowtorque") {
        read_finite(in, p.low_torque);
    } else if (word == "hightorque") {
        read_finite(in, p.high_torque);
    } else if (word == "bias") {
        p.bias_count = read_list(in, p.bias);
    } else if (word == "scale") {
        p.scale_count = read_list(in, p.scale);
    } else if (word == "soundtable") {
        std::string name = line.substr(in.at);
        const size_t first = name.find_first_not_of(" \t\r\n\v\f");
        const size_t last = name.find_last_not_of(" \t\r\n\v\f");
        name = first == std::string::npos ? "" : name.substr(first, last - first + 1);
        // A table that cannot be read has said so; the one before stays.
        if (!name.empty())
            if (const SoundTable* t = sound_table_get(lib, res, name.c_str())) p.table = t;
    }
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
        if (std::isfinite(v)) *r = v;
    }
    int* ints[] = {&args.first_tap, &args.last_tap};
    for (int* i : ints) {
        int v = 0;
        if (!in.read_int(v)) return !in.skip_space();
        *i = v;
    }
    return true;
}

void engine_definition_apply(EngineSoundParams& p, SoundLibrary& lib, Resources& res, const char* text, size_t size) {
    std::fill(std::begin(p.pipe_gain), std::end(p.pipe_gain), 0.0f);
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\n' && end - at < kLineMax) ++end;
        apply_line(p, lib, res, std::string(text + at, end - at));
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
    EngineSoundParams p = engine_preset(lib, engine_preset_for_class(engine_class));
    std::vector<uint8_t> bytes;
    for (const std::string& name : engine_definition_candidates(definition, engine_class)) {
        if (!sound_read_file(res, name.c_str(), kDefinitionFileMax, bytes)) continue;
        engine_definition_apply(p, lib, res, reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (lib.out.log) {
            std::string line = "Engine sound '" + name + "'\n";
            lib.out.log(lib.out.user, line.c_str());
        }
        break;
    }
    return p;
}

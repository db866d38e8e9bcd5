// Reading and writing the configuration and bike setup files. Values come from a file
// the player (or anything else) may have edited, so every value is checked: a bad one
// is logged and leaves the setting as it was; nothing in a file can make the program
// crash or take a non-finite number.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/config.h"
#include "platform/platform.h"
#include "resources/resources.h"

namespace {

// A hostile file could hold millions of bad lines; the log gets the first few.
constexpr int kMaxWarningsPerFile = 32;

// Per-file reading state: the name used in messages, the line number that read_pairs advances
// before each line, and a count of warnings so far so the log can be capped. A null Reader stands
// for single lines given outside a file, which log without a line number and with no cap.
struct Reader {
    const char* file;  // for messages
    int line = 0;
    int warnings = 0;
};

// Key and value are cut to 64 characters in the message. With a Reader, the 33rd warning logs one
// "further warnings not shown" line. Later ones are still counted but logged no more.
void warn(Reader* r, const char* what, const char* key, const char* value) {
    if (!r) {
        plat_log("config: %s \"%.64s\" = \"%.64s\"\n", what, key, value);
        return;
    }
    r->warnings++;
    if (r->warnings <= kMaxWarningsPerFile)
        plat_log("%s line %d: %s \"%.64s\" = \"%.64s\"\n", r->file, r->line, what, key, value);
    else if (r->warnings == kMaxWarningsPerFile + 1)
        plat_log("%s: further warnings not shown\n", r->file);
}

// Dereferences r, so only file reading (read_pairs) may call it, never the null-Reader path.
void warn_line(Reader* r, const char* what) {
    r->warnings++;
    if (r->warnings <= kMaxWarningsPerFile)
        plat_log("%s line %d: %s\n", r->file, r->line, what);
    else if (r->warnings == kMaxWarningsPerFile + 1)
        plat_log("%s: further warnings not shown\n", r->file);
}

// A fixed set of the six C-locale white-space characters, so the result depends neither on the
// locale nor on whether char is signed.
bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f'; }

const char* skip_space(const char* s) {
    while (is_space(*s)) s++;
    return s;
}

// A whole value that is one finite number (surrounding white space allowed).
bool parse_number(const char* value, double* out) {
    // strtod also takes "inf" and "nan", and it overflows to infinity; the isfinite check turns
    // all of these down. For example, "  1.5 " gives 1.5, while "1.5x", "" and "1e999" return
    // false and leave *out alone.
    const char* s = skip_space(value);
    char* end = nullptr;
    errno = 0;
    double v = strtod(s, &end);
    if (end == s) return false;
    if (*skip_space(end) != '\0') return false;
    if (!std::isfinite(v)) return false;
    *out = v;
    return true;
}

// ERANGE catches overflow of long. The INT_MIN/INT_MAX test catches values that fit a 64-bit long
// but not an int, e.g. "3000000000".
bool parse_int(const char* value, int* out) {
    const char* s = skip_space(value);
    char* end = nullptr;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (end == s || errno == ERANGE) return false;
    if (*skip_space(end) != '\0') return false;
    if (v < INT_MIN || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

// Copies at most capacity bytes, never splitting a UTF-8 sequence.
void copy_text(char* dst, int capacity, const char* src) {
    // capacity counts bytes without the terminator, so dst must hold capacity + 1; callers pass
    // sizeof - 1. On truncation src[n] is the first byte dropped; while it is a continuation byte
    // the cut moves left, taking the lead byte along. For example, capacity 3 and "ab\xc3\xa9"
    // gives n = 2 and "ab".
    size_t n = strlen(src);
    if (n > static_cast<size_t>(capacity)) {
        n = static_cast<size_t>(capacity);
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xc0) == 0x80) n--;
    }
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// The names a choice or listed text row may take. Rebuilding a bike's graphics list
// needs the bike; everything else comes from the context.
struct Lists {
    // A null pointer means no installed list is known, and list_count then falls back (see there).
    const std::vector<std::string>* video_modes = nullptr;
    TextureLists* textures = nullptr;
};

// A video-mode row with no list uses its fixed choices. A texture row with no list counts 0, which
// apply_value reads as "take any name".
int list_count(const SettingDesc& d, const Lists& l) {
    switch (d.source) {
        case ChoiceSource::fixed: return d.choice_count;
        case ChoiceSource::video_modes: return l.video_modes ? static_cast<int>(l.video_modes->size()) : d.choice_count;
        case ChoiceSource::bikes: return std::max(bike_model_count(), 0);
        case ChoiceSource::rider_textures: return l.textures ? static_cast<int>(l.textures->rider.size()) : 0;
        case ChoiceSource::head_textures: return l.textures ? static_cast<int>(l.textures->head.size()) : 0;
        case ChoiceSource::bike_textures: return l.textures ? static_cast<int>(l.textures->bike.size()) : 0;
        case ChoiceSource::wheel_textures: return l.textures ? static_cast<int>(l.textures->wheel.size()) : 0;
    }
    return 0;
}

// The range check comes first, so the vector indexing below is in bounds. The texture cases may
// dereference l.textures unchecked because a null list counts 0 and rejects every i.
const char* list_name(const SettingDesc& d, const Lists& l, int i) {
    if (i < 0 || i >= list_count(d, l)) return nullptr;
    size_t u = static_cast<size_t>(i);
    switch (d.source) {
        case ChoiceSource::fixed: return d.choices[i];
        case ChoiceSource::video_modes: return l.video_modes ? (*l.video_modes)[u].c_str() : d.choices[i];
        case ChoiceSource::bikes: return bike_model_name(i);
        case ChoiceSource::rider_textures: return l.textures->rider[u].c_str();
        case ChoiceSource::head_textures: return l.textures->head[u].c_str();
        case ChoiceSource::bike_textures: return l.textures->bike[u].c_str();
        case ChoiceSource::wheel_textures: return l.textures->wheel[u].c_str();
    }
    return nullptr;
}

// Linear, case-sensitive, exact match; the first equal name wins. Gives -1 for an empty list too.
int list_find(const SettingDesc& d, const Lists& l, const char* name) {
    int n = list_count(d, l);
    for (int i = 0; i < n; i++) {
        const char* s = list_name(d, l, i);
        if (s && strcmp(s, name) == 0) return i;
    }
    return -1;
}

// Sets one row's field from its text. False when the value is malformed, unknown or
// too long for a row that ignores long values; the field is then untouched.
bool apply_value(const SettingDesc& d, void* field, const char* value, const Lists& l) {
    // Out-of-range numbers are clamped, not refused: "150" on a row with max 100 stores 100 and
    // returns true. The integer clamp runs in double, so int extremes compare without overflow. A
    // text row without reject_too_long is truncated by copy_text instead.
    switch (d.kind) {
        case SettingKind::number: {
            double v;
            if (!parse_number(value, &v)) return false;
            *static_cast<double*>(field) = std::clamp(v, d.min, d.max);
            return true;
        }
        case SettingKind::integer: {
            int v;
            if (!parse_int(value, &v)) return false;
            *static_cast<int*>(field) = static_cast<int>(std::clamp<double>(v, d.min, d.max));
            return true;
        }
        case SettingKind::choice: {
            int i = list_find(d, l, value);
            if (i < 0) return false;
            *static_cast<int*>(field) = i;
            return true;
        }
        case SettingKind::text: {
            if (d.reject_too_long && strlen(value) > static_cast<size_t>(d.capacity)) return false;
            // Once a list of installed names exists, only its names are taken.
            if (d.source != ChoiceSource::fixed && list_count(d, l) > 0 && list_find(d, l, value) < 0) return false;
            copy_text(static_cast<char*>(field), d.capacity, value);
            return true;
        }
    }
    return false;
}

// "<width>x<height>": two whole numbers from 1 to 65535, nothing else.
bool parse_mode_size(const char* s, int* w, int* h) {
    // Each digit is checked against 65535 as it is added, so v never overflows. The first number
    // must end at 'x' and the second at the string's end. For example, "800x600" passes, while
    // "0x600", "1024x", "800x600 " and "+8x6" fail.
    int v[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        int digits = 0;
        for (; *s >= '0' && *s <= '9'; ++s, ++digits) {
            v[k] = v[k] * 10 + (*s - '0');
            if (v[k] > 65535) return false;
        }
        if (digits == 0 || v[k] == 0 || *s != (k == 0 ? 'x' : '\0')) return false;
        ++s;
    }
    *w = v[0];
    *h = v[1];
    return true;
}

// Index of the family member named by key, or -1.
int match_key(const SettingDesc& d, const char* key) {
    // A single row matches its key exactly. A family's key holds "%02d", and a name must repeat
    // the prefix, then exactly two digits, then the same suffix. With pattern "x%02dy" and count
    // 12, "x07y" gives 7, while "x12y" and "x7y" give -1.
    if (d.count <= 1) return strcmp(d.key, key) == 0 ? 0 : -1;
    const char* pat = strstr(d.key, "%02d");
    if (!pat) return -1;
    size_t prefix = static_cast<size_t>(pat - d.key);
    if (strncmp(key, d.key, prefix) != 0) return -1;
    const char* digits = key + prefix;
    if (digits[0] < '0' || digits[0] > '9' || digits[1] < '0' || digits[1] > '9') return -1;
    if (strcmp(digits + 2, pat + 4) != 0) return -1;
    int index = (digits[0] - '0') * 10 + (digits[1] - '0');
    return index < d.count ? index : -1;
}

// A choice's default index is d.def truncated to int; lists are not consulted.
void set_default(const SettingDesc& d, void* field) {
    switch (d.kind) {
        case SettingKind::number: *static_cast<double*>(field) = d.def; break;
        case SettingKind::integer:
        case SettingKind::choice: *static_cast<int*>(field) = static_cast<int>(d.def); break;
        case SettingKind::text: copy_text(static_cast<char*>(field), d.capacity, d.text_default); break;
    }
}

// "%f" always writes six decimals, e.g. 0.5 becomes "0.500000". Only values whose text passes 63
// characters take the second, heap-sized pass.
std::string format_double(double v) {
    char buf[64];
    int n = snprintf(buf, sizeof buf, "%f", v);
    if (n >= 0 && static_cast<size_t>(n) < sizeof buf) return buf;
    std::string s(static_cast<size_t>(n) + 1, '\0');  // only for huge values set outside the files
    snprintf(s.data(), s.size(), "%f", v);
    s.resize(static_cast<size_t>(n));
    return s;
}

// A text value must stay on its line.
std::string one_line(const char* s) {
    std::string out = s;
    for (char& ch : out)
        if (ch == '\n' || ch == '\r') ch = ' ';
    return out;
}

// A choice whose stored index no longer exists in its list (say the list shrank) is written as the
// default's name, or as empty if that is missing too.
std::string format_value(const SettingDesc& d, const void* field, const Lists& l) {
    switch (d.kind) {
        case SettingKind::number: return format_double(*static_cast<const double*>(field));
        case SettingKind::integer: {
            char buf[16];
            snprintf(buf, sizeof buf, "%d", *static_cast<const int*>(field));
            return buf;
        }
        case SettingKind::choice: {
            const char* name = list_name(d, l, *static_cast<const int*>(field));
            if (!name) name = list_name(d, l, static_cast<int>(d.def));
            return name ? name : "";
        }
        case SettingKind::text: return one_line(static_cast<const char*>(field));
    }
    return {};
}

// One key=value line per family member; setting_key builds member i's name, as "%02d" patterns are
// expanded.
void append_row(std::string& out, const SettingDesc& d, void* owner, const Lists& l) {
    char key[64];
    for (int i = 0; i < d.count; i++) {
        out += setting_key(d, i, key, sizeof key);
        out += '=';
        out += format_value(d, d.field(owner, i), l);
        out += '\n';
    }
}

// Lets apply_config_line keep a "WxH" mode that the current mode list does not hold.
bool is_mode_name(const char* s) {
    int w = 0, h = 0;
    return parse_mode_size(s, &w, &h);
}

// The old short bike names that earlier files may hold.
const char* map_old_bike_name(const char* name) {
    // Unknown names, including the current long names, pass through unchanged.
    static constexpr const char* kOld[][2] = {
        {"crf250", "crf250(2008)"},
        {"kx250f", "kx250f(2008)"},
        {"rmz250", "rmz250(2008)"},
        {"yz250f", "yz250f(2008)"},
    };
    for (const auto& m : kOld)
        if (strcmp(name, m[0]) == 0) return m[1];
    return name;
}

// Returns true for any setup key, even when its value is refused, so config_read does not go on to
// report it as unknown. It returns false only for keys that are not setup keys. Setup keys match
// exactly, with no families, and r may be null.
bool apply_setup_line(BikeSetup& s, const char* key, const char* value, TextureLists* lists, Reader* r) {
    for (const SettingDesc& d : setup_settings()) {
        if (strcmp(d.key, key) != 0) continue;
        // The bike goes through setup_choose_bike, which also rebuilds the bike graphics list and
        // resets bike_texture. A bike_texture line before the bike line is therefore overwritten.
        if (strcmp(key, "bike") == 0) {
            if (!setup_choose_bike(s, value, lists)) warn(r, "unknown bike", key, value);
            return true;
        }
        Lists l;
        l.textures = lists;
        if (!apply_value(d, d.field(&s, 0), value, l)) {
            warn(r, "bad value for", key, value);
            return true;
        }
        // The stability preset sets the assists after it; later lines may still
        // override single assists.
        if (strcmp(key, kSetupStability.key) == 0) setup_apply_stability_preset(s, s.stability);
        return true;
    }
    return false;
}

// Tried in order: described settings, then bindings, then retired keys. A video mode not in the
// list but shaped "WxH" leaves the field as it is and is kept in video_mode_wanted, which
// config_format writes back. A listed mode clears that wish.
bool apply_config_line(Config& c, const char* key, const char* value, Reader* r) {
    Lists l;
    l.video_modes = &c.video_modes;
    l.textures = &c.textures;
    for (const SettingDesc& d : config_settings()) {
        int index = match_key(d, key);
        if (index < 0) continue;
        if (apply_value(d, setting_field(d, c, index), value, l)) {
            if (d.source == ChoiceSource::video_modes) c.video_mode_wanted.clear();
        } else if (d.source == ChoiceSource::video_modes && is_mode_name(value)) {
            c.video_mode_wanted = value;
        } else {
            warn(r, "bad value for", key, value);
        }
        return true;
    }
    for (int i = 0; i < kBindingCount; i++) {
        if (strcmp(binding_settings()[static_cast<size_t>(i)].key, key) != 0) continue;
        if (!binding_parse(c.bindings[i], value)) warn(r, "bad binding", key, value);
        return true;
    }
    // Older files: the frame-buffer switch picked between the two hardware methods.
    if (strcmp(key, "use_fbo") == 0) {
        if (strcmp(value, "Yes") == 0)
            c.render_texture = render_hardware_direct;
        else if (strcmp(value, "No") == 0)
            c.render_texture = render_hardware_copy;
        else
            warn(r, "bad value for", key, value);
        return true;
    }
    // A retired key, taken silently so that old files raise no "unknown key" warning.
    if (strcmp(key, "ground_texture_distance") == 0) return true;
    return false;
}

// Trims the console's name and refuses names that would leave the setups folder.
bool setup_path(const char* name, std::string* path) {
    // For example, " race/a " gives "@setups/race/a", while "a//b", "../x", "a/./b", "/a" and "a/"
    // are refused. Once the last part is taken, start becomes n.size() + 1 and the loop ends; that
    // last part is never empty, because a trailing '/' was already refused.
    if (!name) return false;
    const char* b = skip_space(name);
    const char* e = b + strlen(b);
    while (e > b && is_space(e[-1])) e--;
    std::string n(b, e);
    if (n.empty() || n[0] == '/' || n.back() == '/') return false;
    for (char ch : n)
        if (ch == '\\' || static_cast<unsigned char>(ch) < 0x20) return false;
    size_t start = 0;
    while (start <= n.size()) {
        size_t slash = n.find('/', start);
        if (slash == std::string::npos) slash = n.size();
        std::string part = n.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = slash + 1;
    }
    *path = "@setups/" + n;
    return true;
}

}  // namespace

// ---- Line syntax ----------------------------------------------------------------------

int config_read_line(DvFile* f, std::string& line) {
    // Returns 0 at end of file with nothing read, -1 for a refused line and 1 otherwise. A final
    // line without a line feed still counts, and "\n" alone gives an empty line. A refused line is
    // still read up to its line feed, so the next call starts on the next line. At most
    // kConfigLineMax + 2 characters are kept, so two trailing CRs fit after a full line and a
    // third makes length exceed size.
    line.clear();
    bool any = false;
    bool bad = false;
    size_t length = 0;  // characters before the line feed, kept or not
    for (;;) {
        int ch = file_getc(f);
        if (ch < 0) break;
        any = true;
        if (ch == '\n') break;
        if (ch == 0) bad = true;
        length++;
        if (line.size() <= static_cast<size_t>(kConfigLineMax) + 1) line += static_cast<char>(ch);
    }
    if (!any) return 0;
    // Trailing carriage returns do not count towards the length.
    size_t content = line.size();
    while (content > 0 && line[content - 1] == '\r') content--;
    if (length > line.size() || content > static_cast<size_t>(kConfigLineMax) || bad) {
        line.clear();
        return -1;
    }
    return 1;
}

bool config_split_line(std::string& line, const char** key, const char** value) {
    // The split is at the first '=', so a value may hold more '=' signs. Only CR and LF are
    // stripped from the end, which keeps eq in range. The key is not trimmed. Both pointers aim
    // into line and are valid only until it changes.
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    line[eq] = '\0';
    *key = line.c_str();
    *value = line.c_str() + eq + 1;
    return true;
}

namespace {

// The key=value lines of a configuration or setup file, each handed to `apply`; lines
// too long or not text are skipped with a warning, and so, when `warn_no_equals`, are
// lines that hold something other than a pair.
template <class Apply>
void read_pairs(DvFile* f, Reader& r, bool warn_no_equals, Apply apply) {
    // Refused and skipped lines are counted too, so messages give 1-based file line numbers. Blank
    // or white-space-only lines without '=' are skipped silently even when warn_no_equals is set.
    std::string line;
    int got;
    while ((got = config_read_line(f, line)) != 0) {
        r.line++;
        if (got < 0) {
            warn_line(&r, "line too long or not text, skipped");
            continue;
        }
        const char* key;
        const char* value;
        if (!config_split_line(line, &key, &value)) {
            if (warn_no_equals && *skip_space(line.c_str())) warn_line(&r, "no '=', skipped");
            continue;
        }
        apply(key, value);
    }
}

}  // namespace

// For example, "(-1,1)X" sets min -1, max 1, deadzone 0, sensitivity 1 and axis "X". The axis name
// is whatever follows ')', with spaces kept. A bracket form with fewer than two numbers or no
// closing ')' right after them falls back to a key name holding the whole text. Non-finite
// numbers, or min equal to max, return false and leave b untouched. Equal limits would make
// binding_axis_value divide by zero.
bool binding_parse(Binding& b, const char* value) {
    const char* v = skip_space(value);
    if (v[0] == '(' && strchr(v, ')')) {
        // "(min,max)axis" or "(min,max,deadzone,sensitivity)axis"
        double n[4] = {0, 1, 0, 1};
        int count = 0;
        const char* at = v + 1;
        for (; count < 4; ++count) {
            char* end = nullptr;
            n[count] = strtod(at, &end);
            if (end == at) break;
            at = skip_space(end);
            if (*at != ',') {
                ++count;
                break;
            }
            ++at;
        }
        if (count >= 2 && *at == ')') {
            for (int i = 0; i < count; ++i)
                if (!std::isfinite(n[i])) return false;
            if (n[0] == n[1]) return false;
            b = Binding{};
            b.min = n[0];
            b.max = n[1];
            b.deadzone = std::clamp(n[2], 0.0, kDeadzoneMax);
            b.sensitivity = std::clamp(n[3], kSensitivityMin, kSensitivityMax);
            copy_text(b.axis_name, kBindingNameMax, at + 1);
            return true;
        }
    }
    b = Binding{};
    // "(k)" is the prefix config_format writes for keys. An empty value leaves key_name empty, the
    // cleared state that config_format writes as "key=".
    if (strncmp(v, "(k)", 3) == 0) v += 3;
    copy_text(b.key_name, kBindingNameMax, v);
    return true;
}

// raw is taken as a signed 16-bit reading. With min -1, max 1 and raw 16384, v = (0.5 + 1) / 2 =
// 0.75. A deadzone of 0.1 then gives (0.75 - 0.1) / 0.9 ≈ 0.722, and sensitivity 2 gives its
// square root, about 0.85. Setting min above max inverts the axis.
double binding_axis_value(const Binding& b, int raw) {
    double v = std::clamp((raw / 32768.0 - b.min) / (b.max - b.min), 0.0, 1.0);
    if (v <= b.deadzone) return 0;
    v = (v - b.deadzone) / (1 - b.deadzone);
    return b.sensitivity == 1 ? v : std::pow(v, 1 / b.sensitivity);
}

// ---- Setting helpers --------------------------------------------------------------------

int setting_choice_count(const SettingDesc& d, const Config& c) {
    Lists l;
    l.video_modes = &c.video_modes;
    // Lists holds a non-const pointer; list_count and list_name only read through it.
    l.textures = const_cast<TextureLists*>(&c.textures);
    return list_count(d, l);
}

const char* setting_choice_name(const SettingDesc& d, const Config& c, int i) {
    Lists l;
    l.video_modes = &c.video_modes;
    l.textures = const_cast<TextureLists*>(&c.textures);
    return list_name(d, l, i);
}

// setting_field may give null for an index with no field, and that formats as an empty string.
std::string setting_format(const SettingDesc& d, const Config& c, int index) {
    Lists l;
    l.video_modes = &c.video_modes;
    l.textures = const_cast<TextureLists*>(&c.textures);
    const void* field = setting_field(d, const_cast<Config&>(c), index);
    return field ? format_value(d, field, l) : std::string();
}

// ---- Bike setup -------------------------------------------------------------------------

void setup_set_defaults(BikeSetup& s) {
    for (const SettingDesc& d : setup_settings()) set_default(d, d.field(&s, 0));
}

// Row 0 of setup_settings is the bike row. An unknown name returns false with the setup untouched.
// Once a name is accepted, the graphics callback lists that bike's graphics, the first (or "")
// becomes bike_texture, and the list replaces lists->bike, so later bike_texture lines are checked
// against the new bike.
bool setup_choose_bike(BikeSetup& s, const char* name, TextureLists* lists) {
    const SettingDesc& d = setup_settings()[0];
    name = map_old_bike_name(name);
    if (!apply_value(d, s.bike, name, Lists{})) return false;
    std::vector<std::string> graphics;
    if (lists && lists->bike_graphics) lists->bike_graphics(s.bike, &graphics, lists->user);
    copy_text(s.bike_texture, sizeof s.bike_texture - 1, graphics.empty() ? "" : graphics[0].c_str());
    if (lists) lists->bike = std::move(graphics);
    return true;
}

// Without a Reader, warnings are logged with no line number and no cap.
bool setup_apply_line(BikeSetup& s, const char* key, const char* value, TextureLists* lists) {
    return apply_setup_line(s, key, value, lists, nullptr);
}

// Given empty Lists, a video-mode choice row falls back to its fixed names; texture rows are text
// and are written as stored.
void setup_format_block(const BikeSetup& s, std::string& out) {
    Lists l;
    for (const SettingDesc& d : setup_settings()) append_row(out, d, const_cast<BikeSetup*>(&s), l);
}

bool setup_write_block(const BikeSetup& s, DvFile* f) {
    std::string text;
    setup_format_block(s, text);
    return file_write(text.data(), text.size(), f) == text.size();
}

// setup_changed is set even when the name is refused or the file will not open. Lines without '='
// and unknown keys are skipped without a word. r holds path's characters, so it must not outlive
// path.
const char* setup_read_file(Config& c, Resources& res, const char* name) {
    c.setup_changed = true;
    std::string path;
    DvFile* f = setup_path(name, &path) ? file_open(res, path.c_str(), "r") : nullptr;
    if (!f) return "Error reading setup";
    Reader r{path.c_str()};
    read_pairs(f, r, false, [&](const char* key, const char* value) {
        apply_setup_line(c.setup, key, value, &c.textures, &r);
    });
    file_close(f);
    return "Setup updated";
}

// Refuses the same names as reading, through setup_path.
const char* setup_write_file(const Config& c, Resources& res, const char* name) {
    std::string path;
    if (!setup_path(name, &path)) return "Error writing setup";
    std::string text;
    setup_format_block(c.setup, text);
    if (!file_write_atomic(res, path.c_str(), text.data(), text.size())) return "Error writing setup";
    return "Setup written";
}

// ---- Configuration ----------------------------------------------------------------------

void config_set_defaults(Config& c) {
    // The setup defaults are set first, then the bike is replaced by kStartupBike and the bike
    // graphics list emptied. Bindings get their default keys. config_derive comes last so the
    // derived values match the defaults.
    c.video_modes.assign({"Default Fullscreen", "Windowed"});
    c.video_mode_wanted.clear();
    for (const SettingDesc& d : config_settings())
        for (int i = 0; i < d.count; i++) set_default(d, setting_field(d, c, i));
    setup_set_defaults(c.setup);
    copy_text(c.setup.bike, sizeof c.setup.bike - 1, kStartupBike);
    c.textures.bike.clear();
    for (int i = 0; i < kBindingCount; i++) {
        c.bindings[i] = Binding{};
        copy_text(c.bindings[i].key_name, kBindingNameMax, binding_settings()[static_cast<size_t>(i)].default_key);
    }
    c.setup_changed = false;
    config_derive(c);
}

// Each setup texture becomes the first name of its list, or "" for an empty list. The bike list is
// rebuilt for the current bike before its first entry is taken.
void config_choose_first_textures(Config& c) {
    auto first = [](const std::vector<std::string>& list) { return list.empty() ? "" : list[0].c_str(); };
    copy_text(c.setup.rider_texture, sizeof c.setup.rider_texture - 1, first(c.textures.rider));
    copy_text(c.setup.head_texture, sizeof c.setup.head_texture - 1, first(c.textures.head));
    copy_text(c.setup.wheel_texture, sizeof c.setup.wheel_texture - 1, first(c.textures.wheel));
    c.textures.bike.clear();
    if (c.textures.bike_graphics) c.textures.bike_graphics(c.setup.bike, &c.textures.bike, c.textures.user);
    copy_text(c.setup.bike_texture, sizeof c.setup.bike_texture - 1, first(c.textures.bike));
}

// Unlike config_read, this does not try setup keys; those go through setup_apply_line.
bool config_apply_line(Config& c, const char* key, const char* value) {
    return apply_config_line(c, key, value, nullptr);
}

// Returns false only when the file will not open. Defaults are not reset first, so keys absent
// from the file keep their values. Setup keys are tried before config keys. config_derive is not
// called here.
bool config_read(Config& c, Resources& res) {
    DvFile* f = file_open(res, "@config", "r");
    if (!f) return false;
    Reader r{"config"};
    read_pairs(f, r, true, [&](const char* key, const char* value) {
        if (apply_setup_line(c.setup, key, value, &c.textures, &r)) return;
        if (!apply_config_line(c, key, value, &r)) warn(&r, "unknown key", key, value);
    });
    file_close(f);
    return true;
}

// Rows follow config_settings order, with the setup block after the row flagged
// setup_block_follows. A wanted "WxH" mode is written in place of the video-mode row's value.
std::string config_format(const Config& c) {
    Lists l;
    l.video_modes = &c.video_modes;
    l.textures = const_cast<TextureLists*>(&c.textures);
    Config& owner = const_cast<Config&>(c);  // the field accessors are shared with the reader
    std::string out;
    out.reserve(8192);
    for (const SettingDesc& d : config_settings()) {
        if (d.source == ChoiceSource::video_modes && !c.video_mode_wanted.empty()) {
            out += d.key;
            out += '=' + one_line(c.video_mode_wanted.c_str()) + '\n';
            continue;
        }
        append_row(out, d, &owner, l);
        if (d.setup_block_follows) setup_format_block(c.setup, out);
    }
    for (int i = 0; i < kBindingCount; i++) {
        const Binding& b = c.bindings[i];
        const char* key = binding_settings()[static_cast<size_t>(i)].key;
        // When both names are set, the key is written and the axis is dropped.
        if (b.key_name[0]) {
            out += key;
            out += "=(k)";
            out += one_line(b.key_name);
            out += '\n';
        } else if (b.axis_name[0]) {
            out += key;
            out += "=(";
            out += format_double(b.min);
            out += ',';
            out += format_double(b.max);
            // The two-number form stays for an axis without them, as older readers take it.
            if (b.deadzone != 0 || b.sensitivity != 1) {
                out += ',';
                out += format_double(b.deadzone);
                out += ',';
                out += format_double(b.sensitivity);
            }
            out += ')';
            out += one_line(b.axis_name);
            out += '\n';
        } else {
            // Left out, the next start would bring the default key back: a control the
            // player cleared stays cleared.
            out += key;
            out += "=\n";
        }
    }
    return out;
}

bool config_write(const Config& c, Resources& res) {
    std::string text = config_format(c);
    if (!file_write_atomic(res, "@config", text.data(), text.size())) {
        plat_log("config: could not write the configuration file\n");
        return false;
    }
    return true;
}

// Examples: a ground_texture_detail of 7.5 gives level 2, since the cast truncates. A
// ground_texture_dim of 2 gives 32 << 2 = 128, within 32 to 1024. A model_detail of 25 gives scale
// 1.5 cubed, 3.375, and bias 25. A detail of 75 gives scale 0.5, left uncubed, and bias 0. A
// ground_detail of 1 gives a factor of 0.125, and 0.2 gives 0.25.
void config_derive(Config& c) {
    ConfigDerived& d = c.derived;
    d.ground_texture_level = static_cast<int>(std::clamp(10 - c.ground_texture_detail, 0.0, 10.0));
    d.ground_texture_size = 32 << std::clamp(c.ground_texture_dim, 0, 5);
    d.texture_detail_level = static_cast<int>(std::lround(std::clamp(10 - c.model_texture_detail, 0.0, 10.0)));
    d.roost_frequency = static_cast<int>(std::lround(std::clamp(c.roost_density, 0.0, 1000.0)));
    // A ground detail of 0 would make the factor infinite; below 0.5 it stays at the
    // coarsest finite factor.
    d.terrain_detail_factor = 0.125 / std::max(c.ground_detail, 0.5);
    double scale = (100 - std::clamp(c.model_detail, 0.0, 100.0)) * 0.02;
    d.lod_scale = scale > 1 ? scale * scale * scale : scale;
    // Below the default detail of 50 the bias skips every finer level whose distance is
    // within (50 - detail) feet, so low settings drop the finest models altogether;
    // from 50 up only the scale acts.
    d.lod_bias = std::clamp(50 - c.model_detail, 0.0, 50.0);
}

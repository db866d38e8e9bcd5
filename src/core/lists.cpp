// The track, demo and series lists built at start-up from the merged file list.
#include <strings.h>

#include <cstring>

#include "core/app.h"
#include "resources/resources.h"

namespace {

bool ends_with(const char* s, const char* suffix) {
    size_t n = std::strlen(s), m = std::strlen(suffix);
    return n >= m && std::strcmp(s + n - m, suffix) == 0;
}

// The first line of "<dir>/desc", or the folder name when there is none.
std::string read_description(Resources& res, const std::string& dir) {
    std::string name = "@" + dir + "/desc";
    DvFile* f = file_open(res, name.c_str(), "rb");
    if (!f) return dir;
    std::string line;
    for (int c; (c = file_getc(f)) != -1 && c != '\r' && c != '\n';) line += static_cast<char>(c);
    file_close(f);
    return line.empty() ? dir : line;
}

}  // namespace

void build_track_list(App& app) {
    app.tracks.clear();
    static const char* const kHeightFiles[] = {"/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram",
                                               "/terrain.hf.gz.scram"};
    for (const char* const* n = file_names(*app.resources); n && *n; ++n) {
        for (const char* suffix : kHeightFiles) {
            if (!ends_with(*n, suffix)) continue;
            const char* slash = std::strrchr(*n, '/');
            std::string dir(*n, static_cast<size_t>(slash - *n));
            bool seen = false;
            for (const Track& t : app.tracks) seen = seen || strcasecmp(t.dir.c_str(), dir.c_str()) == 0;
            if (!seen) app.tracks.push_back(Track{dir, {}});
            break;
        }
    }
    for (Track& t : app.tracks) t.desc = read_description(*app.resources, t.dir);
    // An exchange sort by description, ignoring case, so "alpine" sorts among the
    // capitals by its letter; the folder moves with its description.
    for (size_t i = 0; i < app.tracks.size(); ++i)
        for (size_t j = i + 1; j < app.tracks.size(); ++j)
            if (strcasecmp(app.tracks[j].desc.c_str(), app.tracks[i].desc.c_str()) < 0)
                std::swap(app.tracks[i], app.tracks[j]);
    if (app.start.debug_level >= 1)
        for (const Track& t : app.tracks) plat_log("%s -> %s\n", t.dir.c_str(), t.desc.c_str());
}

int find_track(const App& app, const std::string& dir) {
    for (size_t i = 0; i < app.tracks.size(); ++i)
        if (strcasecmp(app.tracks[i].dir.c_str(), dir.c_str()) == 0) return static_cast<int>(i);
    return -1;
}

void build_demo_list(App& app) {
    app.demos.clear();
    for (const char* const* n = file_names(*app.resources); n && *n; ++n)
        if (strncasecmp(*n, "demos/", 6) == 0 && ends_with(*n, ".dvdemo")) app.demos.emplace_back(*n);
}

namespace {

constexpr int kTokenMax = 1023;

// A series token: a double-quoted text or a single word, each at most 1023 characters.
bool read_token(DvFile* f, std::string& out) {
    out.clear();
    int c;
    do c = file_getc(f);
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n');
    if (c == -1) return false;
    if (c == '"') {
        while ((c = file_getc(f)) != -1 && c != '"') {
            if (out.size() >= kTokenMax) return false;
            out += static_cast<char>(c);
        }
        return c == '"';
    }
    while (c != -1 && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        if (out.size() >= kTokenMax) return false;
        out += static_cast<char>(c);
        c = file_getc(f);
    }
    return true;
}

bool parse_int(const std::string& s, int* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    if (*end || n > 2147483647L || n < -2147483647L) return false;
    *v = static_cast<int>(n);
    return true;
}

bool read_int_token(DvFile* f, int* v) {
    std::string t;
    return read_token(f, t) && parse_int(t, v);
}

// Up to 40 integers, ended by the first token that is not one; that token is handed
// back in `pending` for the caller to use as its next token.
void read_int_list(DvFile* f, std::vector<int>& out, std::string& pending, bool& have_pending) {
    std::string t;
    while (out.size() < 40) {
        if (!read_token(f, t)) {
            have_pending = false;
            return;
        }
        int v;
        if (!parse_int(t, &v)) {
            pending = t;
            have_pending = true;
            return;
        }
        out.push_back(v);
    }
    have_pending = false;
}

bool read_series(const App& app, const char* file, Series& s) {
    std::string name = std::string("@") + file;
    DvFile* f = file_open(*app.resources, name.c_str(), "rb");
    if (!f) return false;
    s.file = file;
    std::string t, klass, pending;
    bool have_pending = false;
    bool ok = read_token(f, s.title) && read_int_token(f, &s.places) && s.places >= 0 && s.places < kRiderSlots &&
              read_token(f, klass);
    if (ok) {
        s.klass = klass == "Novice" ? 0 : klass == "Amateur" ? 1 : 2;
        s.points.resize(static_cast<size_t>(s.places));
        for (int& p : s.points) ok = ok && read_int_token(f, &p);
    }
    int events = 0;
    ok = ok && read_int_token(f, &events) && events >= 0 && events <= 1000;
    for (int e = 0; ok && e < events; ++e) {
        SeriesEvent ev;
        if (have_pending) {
            ev.title = pending;
            have_pending = false;
        } else {
            ok = read_token(f, ev.title);
        }
        ok = ok && read_token(f, ev.track) && find_track(app, ev.track) >= 0 && read_int_token(f, &ev.a) &&
             read_int_token(f, &ev.b);
        if (!ok) break;
        read_int_list(f, ev.list1, pending, have_pending);
        if (have_pending) {
            // The word that ended the first list cannot start the second: lists hold
            // integers only, so an empty second list follows and the word is the next title.
        } else {
            read_int_list(f, ev.list2, pending, have_pending);
        }
        s.events.push_back(std::move(ev));
    }
    file_close(f);
    return ok;
}

void read_standings(Resources& res, Series& s) {
    std::string name = "@" + s.file + "_standings";
    DvFile* f = file_open(res, name.c_str(), "rb");
    if (!f) return;
    for (size_t e = 0; e < s.events.size(); ++e) {
        std::vector<int> row;
        for (int i = 0; i <= s.places; ++i) {
            int v;
            if (file_scanf(f, "%d", &v) != 1) break;
            row.push_back(v + 1);  // stored less one
        }
        if (static_cast<int>(row.size()) != s.places + 1) break;
        s.standings.push_back(std::move(row));
    }
    file_close(f);
}

}  // namespace

void read_series_files(App& app) {
    app.series.clear();
    for (const char* const* n = file_names(*app.resources); n && *n; ++n) {
        if (!ends_with(*n, ".series")) continue;
        Series s;
        if (!read_series(app, *n, s)) continue;
        if (app.start.debug_level >= 1) {
            plat_log("series %s (%s)\n", s.file.c_str(), s.title.c_str());
            for (const SeriesEvent& ev : s.events) plat_log("  event %s (%s)\n", ev.track.c_str(), ev.title.c_str());
        }
        read_standings(*app.resources, s);
        app.series.push_back(std::move(s));
    }
}

// The lists built at start-up: tracks, demos, series and the riders' graphics from the
// merged file list, and the video modes from the display.
#include <strings.h>

#include <cstring>

#include "core/app.h"
#include "resources/resources.h"

namespace {

bool ends_with(const char* s, const char* suffix) {
    size_t n = std::strlen(s), m = std::strlen(suffix);
    return n >= m && std::strcmp(s + n - m, suffix) == 0;
}

// File names are found in any letter case, so their variants are too.
bool ends_with_any_case(const std::string& s, const char* suffix) {
    size_t m = std::strlen(suffix);
    return s.size() >= m && strcasecmp(s.c_str() + s.size() - m, suffix) == 0;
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

// The textures installed under a file-name prefix ("rider_body-"), by the "@" names that
// load them: top-level files only, a ".gz" or ".scram" variant by its plain name, image
// option files (".info") left out, each once, in the file list's order. Names too long
// for the setup's text are left out, since the setup could not hold them.
std::vector<std::string> textures_with_prefix(Resources& res, const std::string& prefix) {
    std::vector<std::string> out;
    const size_t capacity = sizeof(BikeSetup::rider_texture) - 1;
    for (const char* const* n = file_names(res); n && *n; ++n) {
        std::string name = *n;
        if (strncasecmp(name.c_str(), prefix.c_str(), prefix.size()) != 0 || name.find('/') != std::string::npos)
            continue;
        for (const char* variant : {".scram", ".gz"})
            if (ends_with_any_case(name, variant)) name.resize(name.size() - std::strlen(variant));
        if (name.size() <= prefix.size() || ends_with_any_case(name, ".info")) continue;
        name = "@" + name;
        if (name.size() > capacity) continue;
        bool seen = false;
        for (const std::string& s : out) seen = seen || strcasecmp(s.c_str(), name.c_str()) == 0;
        if (!seen) out.push_back(name);
    }
    return out;
}

void bike_graphics(const char* bike, std::vector<std::string>* out, void* user) {
    *out = textures_with_prefix(*static_cast<Resources*>(user), std::string(bike) + "-");
}

}  // namespace

void build_texture_lists(App& app) {
    TextureLists& t = app.config.textures;
    t.rider = textures_with_prefix(*app.resources, "rider_body-");
    t.head = textures_with_prefix(*app.resources, "rider_head-");
    t.wheel = textures_with_prefix(*app.resources, "wheels-");
    t.bike_graphics = bike_graphics;
    t.user = app.resources;
    config_choose_first_textures(app.config);
}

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

void log_line(void*, const char* text) { plat_log("%s", text); }

}  // namespace

// A series whose file cannot be used is left out of the list; why goes to the log only,
// so a stray file never interrupts start-up.
void read_series_files(App& app) {
    app.series.clear();
    std::vector<std::string> dirs;
    for (const Track& t : app.tracks) dirs.push_back(t.dir);
    for (const char* const* n = file_names(*app.resources); n && *n; ++n) {
        if (!ends_with(*n, ".series")) continue;
        Series s;
        std::string why;
        if (!series_read(*app.resources, *n, dirs, s, &why)) {
            plat_log("series %s left out: %s\n", *n, why.c_str());
            continue;
        }
        if (app.start.debug_level >= 1) {
            plat_log("series %s (%s)\n", s.file.c_str(), s.title.c_str());
            for (const SeriesEvent& ev : s.events) plat_log("  event %s (%s)\n", ev.track.c_str(), ev.title.c_str());
        }
        series_read_standings(*app.resources, s, log_line, nullptr);
        app.series.push_back(std::move(s));
    }
}

// The track's object files: the first byte picks the reader ("billboards", "statues",
// "flaggers", "lighting", "cameras" or the name check), the rest is the file. Whatever
// the text, the tables stay within their limits and every number kept is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "track/track.h"

namespace {
void quiet(void*, const char*) {}
void check(bool ok) {
    if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no selector byte; returning here keeps data[0] from being read past the
    // end.
    if (size < 1) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t n = size - 1;
    TrackReport report{quiet, nullptr};
    // The remainder picks the reader: byte 7 gives 7 % 6 = 1, statues, and 5, 11, 17 and the like
    // reach the name check.
    switch (data[0] % 6) {
    case 0: {
        std::vector<BillboardEntry> out;
        // The limit passed in, 1000, is the one the size check below holds the parser to.
        track_parse_billboards(text, n, out, 1000, report);
        check(out.size() <= 1000);
        for (const BillboardEntry& e : out)
            check(std::isfinite(e.x) && std::isfinite(e.size) && std::isfinite(e.aspect) && e.name.size() < 1024);
        break;
    }
    case 1: {
        std::vector<StatueEntry> out;
        track_parse_statues(text, n, out, 1000, report);
        check(out.size() <= 1000);
        for (const StatueEntry& e : out) check(std::isfinite(e.angle) && e.shape != "null");
        break;
    }
    case 2: {
        FlaggersFile f;
        // With 5 passed here, every checkpoint a section keeps must lie in -1..4.
        track_parse_flaggers(text, n, f, 5, report);
        check(f.sections.size() <= static_cast<size_t>(kTrackMaxSectionFlaggers));
        for (const FlaggersFile::Section& s : f.sections)
            for (int c : s.checkpoints) check(c >= -1 && c <= 4);
        break;
    }
    case 3: {
        TrackLighting l;
        std::vector<LensFlare> flares;
        track_parse_lighting(text, n, l, flares, report);
        check(l.near_plane >= 1.0f / 1024.0f && l.near_plane <= 0.875f);
        check(l.far_plane >= l.near_plane && l.far_plane <= 1048576.0f);
        check(std::isfinite(l.sun_vector.x) && std::isfinite(l.fog_density));
        check(flares.size() <= static_cast<size_t>(kTrackMaxFlares));
        for (const LensFlare& f : flares) check(f.element_count >= 0 && f.element_count <= kFlareMaxElements);
        for (const std::string& s : l.sky_names) check(!s.empty());
        break;
    }
    case 4: {
        std::vector<TrackCamera> cams;
        int gates[kTrackGateCameras];
        // Preset to -1 so a gate the file never sets still passes; a set gate may be anything up
        // to cams.size().
        for (int& g : gates) g = -1;
        track_parse_cameras(text, n, cams, gates, report);
        check(cams.size() <= static_cast<size_t>(kTrackMaxCameras));
        for (int g : gates) check(g >= -1 && g <= static_cast<int>(cams.size()));
        for (const TrackCamera& c : cams) check(std::isfinite(c.x) && c.fov >= 0);
        break;
    }
    default: {
        // An allowed name never climbs out: no ".." component, nothing absolute.
        std::string name(text, n);
        const char* why;
        // A name with an embedded NUL is skipped, since c_str() would cut it short before
        // track_name_allowed saw all of it.
        if (name.find('\0') == std::string::npos && track_name_allowed(name.c_str(), &why)) {
            // Drops the one-character prefix, or two characters after '!': "!@a/b" leaves "a/b".
            std::string rest = name.substr(name[0] == '!' ? 2 : 1);
            // Backslashes become slashes so both separators are held to the same checks.
            for (char& c : rest)
                if (c == '\\') c = '/';
            check(!rest.empty() && rest[0] != '/');
            // The added slashes let a ".." at either end match too: "a/.." becomes "/a/../".
            check(("/" + rest + "/").find("/../") == std::string::npos);
        }
        break;
    }
    }
    return 0;
}

// ".series" files and their standings: whatever the text, a series is refused with a
// reason or comes out within its limits, and standings hold only places the series
// has, for events it has, and write back as they read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "race/race.h"

namespace {

void quiet(void*, const char*) {}

const std::vector<std::string> kTracks = {"rabbithill", "dunes"};

void check_standings(const Series& s) {
    if (s.standings.size() > s.events.size()) std::abort();
    for (const std::vector<int>& row : s.standings) {
        if (row.size() != static_cast<size_t>(s.places + 1)) std::abort();
        for (int v : row)
            if (v < -1 || v > s.places) std::abort();
    }
    std::string text = series_standings_text(s);
    Series again = s;
    series_parse_standings(text.data(), text.size(), again, quiet, nullptr);
    if (again.standings != s.standings) std::abort();
    for (const SeriesTotal& t : series_totals(s))
        if (t.points < 0 || t.entrant < 0 || t.entrant > s.places) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t n = size - 1;
    Series s;
    std::string why;
    if (data[0] & 1) {
        // Standings against a fixed series of 3 places and 2 events.
        static const char kCup[] = "Cup 3 Expert 25 20 16 2 A rabbithill 3 0 1 2 B dunes 2 5";
        if (!series_parse(kCup, std::strlen(kCup), "cup.series", kTracks, s, &why)) std::abort();
        series_parse_standings(text, n, s, quiet, nullptr);
        check_standings(s);
        return 0;
    }
    if (!series_parse(text, n, "fuzz.series", kTracks, s, &why)) {
        if (why.empty() || !s.events.empty()) std::abort();
        return 0;
    }
    if (s.places < 0 || s.places >= kRiderSlots || s.points.size() != static_cast<size_t>(s.places)) std::abort();
    if (s.events.empty() || s.events.size() > static_cast<size_t>(kSeriesMaxEvents)) std::abort();
    for (int p : s.points)
        if (p < 0 || p > kSeriesMaxPoints) std::abort();
    for (const SeriesEvent& ev : s.events) {
        if (ev.track != "rabbithill" && ev.track != "dunes") std::abort();
        if (ev.robots.size() > static_cast<size_t>(kSeriesMaxRobots)) std::abort();
        if (ev.robot_skills.size() > static_cast<size_t>(kSeriesMaxRobots)) std::abort();
        if (ev.laps < 0 || ev.minutes < 0) std::abort();
    }
    // Standings made of the series' own text, to reach the reader with a varied series.
    series_parse_standings(text, n, s, quiet, nullptr);
    check_standings(s);
    return 0;
}

// The points series: ".series" files, their standings files and the bookkeeping of an
// event when its race is over.
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "race/results.h"
#include "resources/resources.h"

namespace {

constexpr size_t kTokenMax = 1023;

// Whitespace-separated tokens over a text held in memory; a token is a double-quoted
// text or a single word, each at most 1023 characters.
struct Tokens {
    // The cursor and the end of the text; the text need not end in a zero byte.
    const char* p;
    const char* end;
    std::string error;  // set when a token is malformed

    static bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

    // False at the end of the text or on a malformed token (then `error` says which).
    bool next(std::string& out) {
        out.clear();
        while (p < end && space(*p)) ++p;
        if (p >= end) return false;
        // A quoted text runs to the next quote, with no escapes, so it may hold spaces, and ""
        // gives an empty token.
        if (*p == '"') {
            const char* start = ++p;
            while (p < end && *p != '"') ++p;
            if (p >= end) {
                error = "a quoted text has no closing quote";
                return false;
            }
            out.assign(start, p);
            ++p;
        } else {
            const char* start = p;
            while (p < end && !space(*p)) ++p;
            out.assign(start, p);
        }
        // The length is checked after the whole token is read, so `p` has already moved past it.
        if (out.size() > kTokenMax) {
            error = "a text is longer than 1023 characters";
            return false;
        }
        // Tokens later go through c_str() (parse_int, strcasecmp), where a zero byte would cut
        // them short.
        if (out.find('\0') != std::string::npos) {
            error = "a text holds a zero byte";
            return false;
        }
        return true;
    }
};

enum class IntToken { ok, not_int, out_of_range };

// Accepts an optional sign followed only by decimal digits. "+7" and "-12" pass; "-", "1.5" and
// "12a" are not_int; "3000000000" is out_of_range. `v` is written only on ok.
IntToken parse_int(const std::string& s, int* v) {
    if (s.empty()) return IntToken::not_int;
    const char* c = s.c_str();
    // A lone sign leaves `c` at the terminator, which fails the digit test.
    if (*c == '+' || *c == '-') ++c;
    if (*c < '0' || *c > '9') return IntToken::not_int;
    for (; *c; ++c)
        if (*c < '0' || *c > '9') return IntToken::not_int;
    errno = 0;
    long long n = std::strtoll(s.c_str(), nullptr, 10);
    // strtoll reports ERANGE beyond long long, and these bounds then narrow the value to
    // -2147483648..2147483647.
    if (errno == ERANGE || n > 2147483647LL || n < -2147483647LL - 1) return IntToken::out_of_range;
    *v = static_cast<int>(n);
    return IntToken::ok;
}

// Wraps the tokens so that the first failure's reason is kept in `why`; later failures do not
// overwrite it.
struct Reader {
    Tokens tokens;
    std::string why;

    bool fail(const std::string& what) {
        // A malformed token's own error wins over the caller's message, which would otherwise call
        // that token missing.
        if (why.empty()) why = tokens.error.empty() ? what : tokens.error;
        return false;
    }
    bool text(std::string& out, const char* what) { return tokens.next(out) || fail(std::string("missing ") + what); }
    bool number(int& v, const char* what, int lo, int hi) {
        std::string t;
        if (!tokens.next(t)) return fail(std::string("missing ") + what);
        switch (parse_int(t, &v)) {
            case IntToken::not_int: return fail(std::string("bad ") + what + " '" + t + "'");
            case IntToken::out_of_range: return fail(std::string(what) + " " + t + " is out of range");
            case IntToken::ok: break;
        }
        if (v < lo || v > hi)
            return fail(std::string(what) + " " + t + " is not within " + std::to_string(lo) + ".." +
                        std::to_string(hi));
        return true;
    }
    // Up to 40 integers, ended by the first token that is not one; that token is handed
    // back in `pending` for the next item. False on a bad token or a number out of range.
    bool list(std::vector<int>& out, std::string& pending, bool& have_pending) {
        std::string t;
        while (out.size() < static_cast<size_t>(kSeriesMaxRobots)) {
            // The end of the text ends the list normally. A malformed token fails instead, and its
            // error fills `why` through fail.
            if (!tokens.next(t)) return tokens.error.empty() || fail("");
            int v;
            switch (parse_int(t, &v)) {
                case IntToken::not_int:
                    // The word is handed back rather than lost, and the caller must use it before
                    // reading on.
                    pending = t;
                    have_pending = true;
                    return true;
                case IntToken::out_of_range: return fail("robot list entry " + t + " is out of range");
                case IntToken::ok: break;
            }
            if (v < 0 || v > 9999) return fail("robot list entry " + t + " is not within 0..9999");
            out.push_back(v);
        }
        // At the cap, the list ends without reading the next token, which is then read as the next
        // item.
        return true;
    }
};

// A case-insensitive lookup that returns the installed spelling, so the event uses that spelling.
const std::string* installed(const std::vector<std::string>& tracks, const std::string& name) {
    for (const std::string& t : tracks)
        if (strcasecmp(t.c_str(), name.c_str()) == 0) return &t;
    return nullptr;
}

}  // namespace

// Reads the title, the place count, the class, one points value per place and the event count.
// Then, for each event, it reads the title, track, laps, minutes, robot list and robot skill list.
// On failure only the events are cleared, so the fields read before the failure stay in `out`.
bool series_parse(const char* text, size_t n, const char* file, const std::vector<std::string>& tracks, Series& out,
                  std::string* why) {
    out = Series{};
    out.file = file ? file : "";
    Reader r{{text, text + n, {}}, {}};
    std::string klass, pending;
    bool have_pending = false;
    int events = 0;
    bool ok = r.text(out.title, "title") && r.number(out.places, "place count", 0, kRiderSlots - 1) &&
              r.text(klass, "class");
    if (ok) {
        // Any class other than Novice (0) or Amateur (1) is taken as 2.
        out.klass = klass == "Novice" ? 0 : klass == "Amateur" ? 1 : 2;
        out.points.resize(static_cast<size_t>(out.places));
        // The `ok &&` stops reading at the first failure, which leaves the remaining points at 0.
        for (int& p : out.points) ok = ok && r.number(p, "points", 0, kSeriesMaxPoints);
    }
    ok = ok && r.number(events, "event count", 1, kSeriesMaxEvents);
    for (int e = 0; ok && e < events; ++e) {
        SeriesEvent ev;
        // A word that ended the previous event's list becomes this event's title.
        if (have_pending) {
            ev.title = pending;
            have_pending = false;
        } else {
            ok = r.text(ev.title, "event title");
        }
        ok = ok && r.text(ev.track, "event track");
        if (ok) {
            const std::string* dir = installed(tracks, ev.track);
            // The track is matched against the installed ones and replaced by its installed
            // spelling.
            if (!dir) ok = r.fail("event '" + ev.title + "' is on track '" + ev.track + "', which is not installed");
            else ev.track = *dir;
        }
        ok = ok && r.number(ev.laps, "event laps", 0, kSeriesMaxLaps) &&
             r.number(ev.minutes, "event minutes", 0, kSeriesMaxLaps) && r.list(ev.robots, pending, have_pending);
        // A word that ended the first list begins the next event, so the second list
        // is then empty.
        if (ok && !have_pending) ok = r.list(ev.robot_skills, pending, have_pending);
        if (ok) out.events.push_back(std::move(ev));
    }
    // A word still pending after the last event is extra text, and the whole series fails.
    if (ok && have_pending) ok = r.fail("unexpected '" + pending + "' after the last event");
    if (!ok) {
        if (why) *why = r.why;
        out.events.clear();
        return false;
    }
    return true;
}

bool series_read(Resources& res, const char* file, const std::vector<std::string>& tracks, Series& out,
                 std::string* why) {
    std::string text;
    // Reads the whole file under its "@" name, at most kSeriesMaxFile bytes, before parsing it.
    if (!results_read_file(res, std::string("@") + file, text, why)) return false;
    return series_parse(text.data(), text.size(), file, tracks, out, why);
}

// Fills `standings` with one row per run event, each of places + 1 integers; the last entrant is
// the player (see series_record_event). Reading stops at a token that is not an integer (logged),
// at a short row (dropped without a log), or once there are as many rows as events. Anything after
// that point is ignored.
void series_parse_standings(const char* text, size_t n, Series& s, RaceText log, void* user) {
    s.standings.clear();
    Tokens tokens{text, text + n, {}};
    std::string t;
    const int entrants = s.places + 1;
    while (s.standings.size() < s.events.size()) {
        std::vector<int> row;
        while (static_cast<int>(row.size()) < entrants && tokens.next(t)) {
            int v;
            if (parse_int(t, &v) != IntToken::ok) {
                if (log) {
                    std::string msg = s.file + "_standings: '" + t.substr(0, 40) + "' is not a place; event " +
                                      std::to_string(s.standings.size() + 1) + " and later are not counted\n";
                    log(user, msg.c_str());
                }
                break;
            }
            // Stored as place + 1, with 0 for "not placed".
            if (v < 0 || v > entrants) {
                if (log) {
                    std::string msg = s.file + "_standings: event " + std::to_string(s.standings.size() + 1) +
                                      " has place " + t + " outside 0.." + std::to_string(entrants) +
                                      "; taken as not placed\n";
                    log(user, msg.c_str());
                }
                v = 0;
            }
            // A 1 in the file becomes place 0 (first), and a 0 becomes -1 (not placed).
            row.push_back(v - 1);
        }
        if (static_cast<int>(row.size()) != entrants) break;
        s.standings.push_back(std::move(row));
    }
}

void series_read_standings(Resources& res, Series& s, RaceText log, void* user) {
    s.standings.clear();
    std::string text, why;
    if (!results_read_file(res, "@" + s.file + "_standings", text, &why)) {
        // No file is the usual case: no event run yet. Only a file we cannot use is news.
        if (log && why.rfind("can't open", 0) != 0) log(user, (why + "\n").c_str());
        return;
    }
    series_parse_standings(text.data(), text.size(), s, log, user);
}

// Produces the file form that series_parse_standings reads back: each value plus one, a space
// after each value, and one line per event.
std::string series_standings_text(const Series& s) {
    std::string out;
    for (const std::vector<int>& row : s.standings) {
        for (int v : row) out += std::to_string(v + 1) + " ";
        out += "\n";
    }
    return out;
}

bool series_write_standings(Resources& res, const Series& s) {
    std::string text = series_standings_text(s);
    std::string name = "@" + s.file + "_standings";
    return file_write_atomic(res, name.c_str(), text.data(), text.size());
}

int series_entrant_number(int entrant) { return entrant + 1; }

bool series_complete(const Series& s) { return s.standings.size() >= s.events.size(); }

// Sums each entrant's points over the events. Only places below s.places score, so with 4 entrants
// and points {10, 6, 3}, a fourth place earns nothing, and places 0 and 2 give 13.
std::vector<SeriesTotal> series_totals(const Series& s) {
    const int entrants = s.places + 1;
    std::vector<SeriesTotal> totals(static_cast<size_t>(entrants));
    for (int i = 0; i < entrants; ++i) totals[static_cast<size_t>(i)].entrant = i;
    for (const std::vector<int>& row : s.standings)
        for (int i = 0; i < entrants && i < static_cast<int>(row.size()); ++i) {
            int place = row[static_cast<size_t>(i)];
            if (place >= 0 && place < s.places) totals[static_cast<size_t>(i)].points += s.points[static_cast<size_t>(place)];
        }
    // Place in the latest event, not placed last.
    auto latest = [&](int entrant) {
        if (s.standings.empty()) return entrants;
        const std::vector<int>& row = s.standings.back();
        int p = entrant < static_cast<int>(row.size()) ? row[static_cast<size_t>(entrant)] : -1;
        return p < 0 ? entrants : p;
    };
    // Most points come first. Ties go to the better place in the latest event, and stable_sort
    // keeps entrant order where that ties as well.
    std::stable_sort(totals.begin(), totals.end(), [&](const SeriesTotal& a, const SeriesTotal& b) {
        if (a.points != b.points) return a.points > b.points;
        return latest(a.entrant) < latest(b.entrant);
    });
    return totals;
}

// The next event is the one after the last recorded row. `*event` points into `all` and stays
// valid while that series' events are unchanged.
bool series_enter_next_event(const std::vector<Series>& all, int index, SeriesProgress& progress,
                             const SeriesEvent** event) {
    if (index < 0 || index >= static_cast<int>(all.size())) return false;
    const Series& s = all[static_cast<size_t>(index)];
    if (series_complete(s)) return false;
    progress.series = index;
    progress.event = static_cast<int>(s.standings.size());
    if (event) *event = &s.events[s.standings.size()];
    return true;
}

bool series_reset_points(Resources& res, Series& s, int index, SeriesProgress& progress) {
    // Progress aimed at this series is dropped even if the write below fails.
    if (progress.series == index) progress = SeriesProgress{};
    // The cleared standings are written first, so the series in memory is cleared only when the
    // file write succeeds.
    Series cleared = s;
    cleared.standings.clear();
    if (!series_write_standings(res, cleared)) return false;
    s.standings.clear();
    return true;
}

SeriesRecord series_record_event(Resources& res, std::vector<Series>& all, SeriesProgress& progress,
                                 const std::vector<ResultRow>& order, bool final_results) {
    // The pending event is taken out of `progress` first, so it is consumed whether or not it gets
    // recorded.
    SeriesProgress pending = progress;
    progress = SeriesProgress{};
    if (pending.series < 0 || pending.series >= static_cast<int>(all.size())) return SeriesRecord::nothing_pending;
    Series& s = all[static_cast<size_t>(pending.series)];
    // A row is recorded only when the pending event is still the series' next one.
    if (series_complete(s) || pending.event != static_cast<int>(s.standings.size()))
        return SeriesRecord::nothing_pending;

    // Every rider takes at most one place and every entrant at most one: the player's
    // own place, or the first rider carrying an entrant's number. Entrants that did not
    // ride stay unplaced and score nothing.
    const int entrants = s.places + 1;
    std::vector<int> row(static_cast<size_t>(entrants), -1);
    // Places count only the riders who take one, so skipped riders leave no gaps. For example, the
    // order robot "2", an unfinished player, robot "1" gives entrant 1 place 0 and entrant 0 place
    // 1. When the results are not final, it gives the player -1.
    int next_place = 0;
    for (const ResultRow& rider : order) {
        if (rider.local) {
            // The player scores at index s.places. Unless these are final results, that happens
            // only when the player finished and is clean.
            if (row[static_cast<size_t>(s.places)] < 0 && (final_results || (rider.finished && rider.clean)))
                row[static_cast<size_t>(s.places)] = next_place++;
            continue;
        }
        for (int i = 0; i < s.places; ++i) {
            if (row[static_cast<size_t>(i)] >= 0 || rider.number != std::to_string(series_entrant_number(i))) continue;
            row[static_cast<size_t>(i)] = next_place++;
            break;
        }
    }
    s.standings.push_back(std::move(row));
    // The new row stays in memory even when the write fails.
    return series_write_standings(res, s) ? SeriesRecord::recorded : SeriesRecord::write_failed;
}

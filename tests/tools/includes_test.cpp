// Subsystem boundaries, read from the sources: a file in src/X/ includes of another
// subsystem Y only its interface "Y/Y.h" (which covers "base/base.h"), and nothing
// outside src/physics/ sees ODE, neither by including <ode/...> itself nor through the
// src headers it includes; physics' own interface header must not show ODE either.
// The same rule as the shared check-includes script, in C++ so that CI needs nothing
// more than the tests.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Crossings known today, all in files this change was not to touch: physics reaches
// into resources and track, the application's state header into physics, and physics'
// interface header shows ODE. They are being removed; each one that goes must leave
// this list too (StaleAllowances fails otherwise), until the list is empty.
const std::set<std::pair<std::string, std::string>> kAllowedIncludes = {
    {"src/core/app.h", "physics/script.h"},
    {"src/physics/bike.cpp", "resources/model.h"},
    {"src/physics/bike.cpp", "resources/shape.h"},
    {"src/physics/bike.cpp", "resources/texture.h"},
    {"src/physics/ride_contact.cpp", "resources/shape.h"},
    {"src/physics/ride_contact.cpp", "track/terrain.h"},
    {"src/physics/ride_step.cpp", "track/terrain.h"},
};
// Files whose view of ODE is known; a file that sees ODE only through one of them is
// not reported while it is listed here.
const std::set<std::string> kAllowedOdeViews = {
    "physics/physics.h",
};

struct Include {
    int line;
    std::string name;
};

const fs::path& src_root() {
    static const fs::path root = fs::path(DRAVEK_SOURCE_DIR) / "src";
    return root;
}

std::vector<Include> includes_of(const fs::path& file) {
    static const std::regex directive(R"(^\s*#\s*include\s+[<"]([^>"]+)[>"])");
    std::vector<Include> out;
    std::ifstream in(file);
    std::string text;
    for (int n = 1; std::getline(in, text); ++n) {
        std::smatch m;
        if (std::regex_search(text, m, directive)) out.push_back({n, m[1].str()});
    }
    return out;
}

bool is_subsystem(const std::string& name) { return !name.empty() && fs::is_directory(src_root() / name); }

// Every source file under src/, as "X/file" relative to src/, sorted.
std::vector<std::string> source_files() {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(src_root())) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".h" || ext == ".cpp"))
            files.push_back(fs::relative(e.path(), src_root()).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string subsystem_of(const std::string& rel) {
    const size_t slash = rel.find('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Whether `rel` (a path under src/) shows ODE, directly or through the src headers it
// includes. Known crossings and known ODE views are not followed: they are reported on
// their own.
bool sees_ode(const std::string& rel, std::set<std::string>& seen) {
    if (!seen.insert(rel).second || !fs::exists(src_root() / rel)) return false;
    for (const Include& inc : includes_of(src_root() / rel)) {
        if (starts_with(inc.name, "ode/")) return true;
        if (kAllowedIncludes.count({"src/" + rel, inc.name}) || kAllowedOdeViews.count(inc.name)) continue;
        if (sees_ode(inc.name, seen)) return true;
    }
    return false;
}

struct Findings {
    std::vector<std::string> problems;                         // "src/X/f.cpp:12 includes Y/z.h"
    std::set<std::pair<std::string, std::string>> allowed;     // known crossings met
    std::set<std::string> ode_views;                           // known ODE views met
};

Findings check_sources() {
    Findings f;
    for (const std::string& rel : source_files()) {
        const std::string own = subsystem_of(rel);
        const std::string path = "src/" + rel;
        for (const Include& inc : includes_of(src_root() / rel)) {
            const std::string where = path + ":" + std::to_string(inc.line) + " includes " + inc.name;
            if (starts_with(inc.name, "ode/") && own != "physics") f.problems.push_back(where);
            const std::string other = subsystem_of(inc.name);
            if (!is_subsystem(other) || other == own || inc.name == other + "/" + other + ".h") continue;
            if (kAllowedIncludes.count({path, inc.name}))
                f.allowed.insert({path, inc.name});
            else
                f.problems.push_back(where);
        }
        const bool interface_of_physics = rel == "physics/physics.h";
        if (own == "physics" && !interface_of_physics) continue;
        std::set<std::string> seen;
        if (kAllowedOdeViews.count(rel)) {
            if (sees_ode(rel, seen)) f.ode_views.insert(rel);
            continue;
        }
        if (sees_ode(rel, seen)) f.problems.push_back(path + " sees ODE through its includes");
    }
    return f;
}

TEST(Includes, SubsystemsMeetOnlyThroughTheirInterfaces) {
    const Findings f = check_sources();
    ASSERT_FALSE(source_files().empty()) << "no sources under " << src_root();
    for (const std::string& p : f.problems) ADD_FAILURE() << p;
    EXPECT_TRUE(f.problems.empty()) << f.problems.size() << " cross-subsystem includes of internals";
}

TEST(Includes, StaleAllowancesAreRemoved) {
    const Findings f = check_sources();
    for (const auto& [file, include] : kAllowedIncludes)
        EXPECT_TRUE(f.allowed.count({file, include})) << file << " no longer includes " << include
                                                       << ": take it off the allow-list";
    for (const std::string& file : kAllowedOdeViews)
        EXPECT_TRUE(f.ode_views.count(file)) << "src/" << file << " no longer shows ODE: take it off the allow-list";
}

}  // namespace

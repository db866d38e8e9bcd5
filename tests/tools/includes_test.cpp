// Subsystem boundaries, read from the sources: a file in src/X/ includes of another
// subsystem Y only its interface "Y/Y.h" (which covers "base/base.h"); nothing outside
// src/physics/ sees ODE, neither by including <ode/...> itself nor through the src
// headers it includes, and physics' own interface header does not show it either;
// nothing but the entry point includes the application core, which stands on top.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

struct Include {
    int line;
    std::string name;
};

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

// Every source file under `root`, as "X/file" relative to it, sorted.
std::vector<std::string> source_files(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".h" || ext == ".cpp"))
            files.push_back(fs::relative(e.path(), root).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string subsystem_of(const std::string& rel) {
    const size_t slash = rel.find('/');
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Whether `rel` (a path under root) shows ODE, directly or through the headers it includes.
bool sees_ode(const fs::path& root, const std::string& rel, std::set<std::string>& seen) {
    if (!seen.insert(rel).second || !fs::exists(root / rel)) return false;
    for (const Include& inc : includes_of(root / rel)) {
        if (starts_with(inc.name, "ode/")) return true;
        if (sees_ode(root, inc.name, seen)) return true;
    }
    return false;
}

// The crossings under `root`, one line each ("src/X/f.cpp:12 includes Y/z.h").
std::vector<std::string> check_sources(const fs::path& root) {
    std::vector<std::string> problems;
    for (const std::string& rel : source_files(root)) {
        const std::string own = subsystem_of(rel);
        const std::string path = "src/" + rel;
        for (const Include& inc : includes_of(root / rel)) {
            const std::string where = path + ":" + std::to_string(inc.line) + " includes " + inc.name;
            if (starts_with(inc.name, "ode/") && own != "physics") problems.push_back(where);
            const std::string other = subsystem_of(inc.name);
            if (other.empty() || !fs::is_directory(root / other) || other == own) continue;
            if (other == "core" && !own.empty())
                problems.push_back(where + " (the application core is on top)");
            else if (inc.name != other + "/" + other + ".h")
                problems.push_back(where);
        }
        if (own == "physics" && rel != "physics/physics.h") continue;
        std::set<std::string> seen;
        if (sees_ode(root, rel, seen)) problems.push_back(path + " sees ODE through its includes");
    }
    return problems;
}

TEST(Includes, SubsystemsMeetOnlyThroughTheirInterfaces) {
    const fs::path root = fs::path(DRAVEK_SOURCE_DIR) / "src";
    ASSERT_FALSE(source_files(root).empty()) << "no sources under " << root;
    const std::vector<std::string> problems = check_sources(root);
    for (const std::string& p : problems) ADD_FAILURE() << p;
}

// The check itself, on a small tree with one crossing of each kind.
TEST(Includes, TheCheckFindsEachKindOfCrossing) {
    const std::string dir = make_temp_dir("includes");
    const fs::path root = fs::path(dir) / "src";
    write_file((root / "base/base.h").string(), "#pragma once\n");
    write_file((root / "physics/physics.h").string(), "#include \"base/base.h\"\n");
    write_file((root / "physics/bike.h").string(), "#include <ode/ode.h>\n");
    write_file((root / "race/race.h").string(), "#include \"physics/physics.h\"\n#include \"base/base.h\"\n");
    write_file((root / "race/step.cpp").string(), "#include \"race/race.h\"\n#include \"physics/bike.h\"\n");
    write_file((root / "track/track.h").string(), "#include <ode/ode.h>\n");
    write_file((root / "core/core.h").string(), "#include \"race/race.h\"\n");
    write_file((root / "render/render.h").string(), "#include \"core/core.h\"\n");
    write_file((root / "main.cpp").string(), "#include \"core/core.h\"\n");
    const std::vector<std::string> problems = check_sources(root);
    const std::set<std::string> got(problems.begin(), problems.end());
    const std::set<std::string> want = {
        "src/race/step.cpp:2 includes physics/bike.h",
        "src/race/step.cpp sees ODE through its includes",
        "src/track/track.h:1 includes ode/ode.h",
        "src/track/track.h sees ODE through its includes",
        "src/render/render.h:1 includes core/core.h (the application core is on top)",
    };
    EXPECT_EQ(got, want);
    remove_tree(dir);
}

}  // namespace

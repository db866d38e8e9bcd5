/*
 * Gives each test a private temporary tree: SetUp makes "xdg" and "data" folders inside it, points
 * XDG_DATA_HOME and DV_HOME at them, clears the log and option variables, then builds fresh
 * resources. TearDown drops the resources before deleting the tree. use_stock_data repoints
 * DV_HOME at the stock data and rebuilds, so it must follow SetUp. The file helpers read and write
 * whole files as raw bytes.
 */
#include "testkit/testkit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "resources/resources.h"

namespace fs = std::filesystem;

std::string make_temp_dir(const char* tag) {
    std::string pattern = (fs::temp_directory_path() / (std::string("dravek-") + tag + "-XXXXXX")).string();
    // mkdtemp fills in the trailing XXXXXX in place, so the pattern becomes the made path; failure
    // returns an empty string.
    char* made = mkdtemp(pattern.data());
    if (!made) return {};
    return pattern;
}

void remove_tree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    // Parent folders are made first so a name with subfolders under data() can be written.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) { return fs::exists(path); }

void TempHome::SetUp() {
    root = make_temp_dir("test");
    ASSERT_FALSE(root.empty());
    fs::create_directories(root + "/xdg");
    fs::create_directories(root + "/data");
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    setenv("DV_HOME", (root + "/data").c_str(), 1);
    unsetenv("KIVO_LOGFILE");
    unsetenv("KIVO_LOGFILE_FLAGS");
    unsetenv("KIVO_OPTIONS");
    // Resources are built only after the environment is set, so they see the temporary folders.
    rebuild_resources();
    plat_log_reset_for_tests();
    plat_options_reset_for_tests();
}

void TempHome::TearDown() {
    plat_log(nullptr);
    resources_.reset();
    plat_log_reset_for_tests();
    remove_tree(root);
}

Resources& TempHome::rebuild_resources() {
    resources_.reset();
    resources_ = std::make_unique<Resources>();
    return *resources_;
}

void TempHome::use_stock_data() {
    setenv("DV_HOME", DRAVEK_DATA_DIR, 1);
    rebuild_resources();
}

std::string TempHome::home() const { return root + "/xdg/dravek/"; }

std::string TempHome::data() const {
    const char* d = std::getenv("DV_HOME");
    // data() reads DV_HOME on each call, so it follows use_stock_data's change.
    return std::string(d ? d : "") + "/";
}

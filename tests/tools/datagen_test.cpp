// The stock data generator writes the same bytes on every run, and what the build
// generated is what the generator writes now.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

// Maps every regular file under root, keyed by its path relative to root, to its bytes; folders
// are skipped and std::map keeps the names sorted.
std::map<std::string, std::string> read_tree(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_file(e.path().string());
    return files;
}

TEST(Datagen, TwoRunsWriteIdenticalTrees) {
    std::string tmp = make_temp_dir("datagen");
    ASSERT_FALSE(tmp.empty());
    std::string tool = std::string(DRAVEK_BINARY_DIR) + "/tools/dravek_datagen";
    ASSERT_EQ(std::system((tool + " " + tmp + "/a").c_str()), 0);
    ASSERT_EQ(std::system((tool + " " + tmp + "/b").c_str()), 0);
    auto a = read_tree(tmp + "/a");
    auto b = read_tree(tmp + "/b");
    auto built = read_tree(DRAVEK_DATA_DIR);
    // All three trees are already in memory, so the folder is removed before any assertion can
    // stop the test.
    remove_tree(tmp);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a.count("zzzz.saf"));
    EXPECT_TRUE(a.count("rabbithill/terrain.hf"));
    // Equal sizes plus each of a's names being found in b mean both runs wrote the same set of
    // names; the build's data may hold extra files, since only a's names are looked up there.
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        EXPECT_TRUE(bytes == b[name]) << name << " differs between runs";
        ASSERT_TRUE(built.count(name)) << name << " missing from the build's data";
        EXPECT_TRUE(bytes == built[name]) << name << " differs from the build's data";
    }
}

}  // namespace

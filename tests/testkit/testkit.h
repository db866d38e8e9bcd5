// Small shared helpers for the tests: a private home and data folder per test with its
// own resources, and file helpers for fixtures.
#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "resources/resources.h"

// Points the home folder (XDG_DATA_HOME) and the data folder (DV_HOME) at fresh
// temporary folders and builds the test's own Resources from them. By default the data
// folder is empty; use_stock_data() points it at the generated stock set.
class TempHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void use_stock_data();
    // The test's resources, built from the environment at set-up.
    Resources& res() { return *resources_; }
    // A fresh Resources from the environment as it is now (after a test changed it);
    // the old one and everything it cached is freed.
    Resources& rebuild_resources();
    std::string home() const;  // ".../dravek/" (the home folder, "/"-terminated)
    std::string data() const;  // the data folder, "/"-terminated
    std::string root;          // temporary root, removed at tear-down

private:
    std::unique_ptr<Resources> resources_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);  // creates folders
bool file_exists(const std::string& path);
std::string make_temp_dir(const char* tag);
void remove_tree(const std::string& path);

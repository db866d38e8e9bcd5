// Small shared helpers for the tests: a private home and data folder per test, and
// file helpers for fixtures.
#pragma once
#include <string>

#include <gtest/gtest.h>

// Points the home folder (XDG_DATA_HOME) and the data folder (DV_HOME) at fresh
// temporary folders and forgets the file layer's cached folders and list. By default
// the data folder is empty; use_stock_data() points it at the generated stock set.
class TempHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void use_stock_data();
    std::string home() const;  // ".../dravek/" (the home folder, "/"-terminated)
    std::string data() const;  // the data folder, "/"-terminated
    std::string root;          // temporary root, removed at tear-down
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);  // creates folders
bool file_exists(const std::string& path);
std::string make_temp_dir(const char* tag);
void remove_tree(const std::string& path);

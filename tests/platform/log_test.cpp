// The log file: where it goes, how entries look, and what is never written.
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "testkit/testkit.h"

namespace {

// Each test gets its own root folder; path() is the log file inside it.
class Log : public TempHome {
protected:
    std::string path() const { return root + "/log.txt"; }
    // The entries with their time stamps checked and removed.
    std::vector<std::string> entries(const std::string& file) {
        // Hours may have any number of digits; minutes and seconds run 00 to 59, followed by
        // hundredths.
        static const std::regex stamp(R"(^\[\d+:[0-5]\d:[0-5]\d\.\d\d\] )");
        std::vector<std::string> out;
        std::istringstream in(read_file(file));
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            // A line without a stamp fails the test and is left out of the result.
            if (!std::regex_search(line, m, stamp)) {
                ADD_FAILURE() << "no time stamp: " << line;
                continue;
            }
            out.push_back(line.substr(static_cast<size_t>(m.length(0))));
        }
        return out;
    }
};

using Lines = std::vector<std::string>;

TEST_F(Log, TheFirstMessageNamesTheFile) {
    // A message of the KIVO_LOGFILE=path form names the file rather than being logged; the file
    // then starts with the opened line and a version line.
    plat_log("KIVO_LOGFILE=%s", path().c_str());
    plat_log("hello %d\n", 5);
    // A message starting with the 0x13 byte is expected to leave no entry.
    plat_log("\x13" "hidden\n");
    // An error is both remembered for plat_last_error and written with an Error: prefix.
    plat_log_error("disk on fire");
    EXPECT_STREQ(plat_last_error(), "disk on fire");
    plat_log(nullptr);
    // After plat_log(nullptr) closes the file, messages are dropped.
    plat_log("after closing\n");
    EXPECT_EQ(entries(path()), (Lines{"Logfile \"" + path() + "\" opened", "KIVO 0.31", "hello 5",
                                      "Error: disk on fire"}));
}

TEST_F(Log, EnvironmentWinsAndModesFollowTheName) {
    std::string other = root + "/other.txt";
    write_file(path(), "[0:00:00.00] old entry\n");
    // The variable is set before the first message, and its >> prefix appends, so the old entry
    // stays first; the opened line shows the path without the prefix.
    setenv("KIVO_LOGFILE", (">>" + path()).c_str(), 1);
    plat_log("KIVO_LOGFILE=%s", other.c_str());  // does not move the log
    plat_log("appended\n");
    plat_log(nullptr);
    EXPECT_FALSE(file_exists(other));
    EXPECT_EQ(entries(path()), (Lines{"old entry", "Logfile \"" + path() + "\" opened", "KIVO 0.31", "appended"}));

    // Resetting makes the next message read the environment again.
    plat_log_reset_for_tests();
    setenv("KIVO_LOGFILE", (">" + path()).c_str(), 1);  // one ">" still writes afresh
    plat_log("fresh\n");
    plat_log(nullptr);
    EXPECT_EQ(entries(path()), (Lines{"Logfile \"" + path() + "\" opened", "KIVO 0.31", "fresh"}));

    plat_log_reset_for_tests();
    setenv("KIVO_LOGFILE", path().c_str(), 1);
    setenv("KIVO_LOGFILE_FLAGS", "a", 1);  // the flags replace the mode
    plat_log("more\n");
    plat_log(nullptr);
    EXPECT_EQ(entries(path()).back(), "more");
    // The three entries from the second part, then the opened line, the version line and "more".
    EXPECT_EQ(entries(path()).size(), 6u);
}

TEST_F(Log, WithoutAFileEverythingIsDiscarded) {
    // Before any error is logged, the last error reads Unknown.
    EXPECT_STREQ(plat_last_error(), "Unknown");
    plat_log("no file named\n");
    plat_log_error("still remembered");
    EXPECT_STREQ(plat_last_error(), "still remembered");
    plat_log_reset_for_tests();
    setenv("KIVO_LOGFILE", (root + "/missing/folder/log.txt").c_str(), 1);
    plat_log("nowhere to go\n");
    // A folder that does not exist is not created for the log.
    EXPECT_FALSE(file_exists(root + "/missing"));
}

TEST_F(Log, AFileNamedLaterStillReceivesTheRest) {
    plat_log("before the home folder is known\n");
    plat_log("KIVO_LOGFILE=%s", path().c_str());
    plat_log("after\n");
    plat_log(nullptr);
    // The message sent before the file was named does not appear.
    EXPECT_EQ(entries(path()), (Lines{"Logfile \"" + path() + "\" opened", "KIVO 0.31", "after"}));
}

TEST_F(Log, LongMessagesAndManyThreadsKeepEntriesWhole) {
    setenv("KIVO_LOGFILE", path().c_str(), 1);
    std::string long_text(5000, 'L');
    plat_log("%s\n", long_text.c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            // Four threads of 200 entries each write to the log at once.
            for (int i = 0; i < 200; ++i) plat_log("thread %d entry %03d with some text\n", t, i);
        });
    for (std::thread& t : threads) t.join();
    plat_log(nullptr);
    Lines got = entries(path());
    // The opened line, the version line and the long entry, then 4 x 200 = 800 thread entries;
    // each must match whole, so no two messages may be mixed in one line.
    ASSERT_EQ(got.size(), 3u + 800u);
    EXPECT_EQ(got[2], long_text);
    static const std::regex entry(R"(thread [0-3] entry \d{3} with some text)");
    for (size_t i = 3; i < got.size(); ++i) EXPECT_TRUE(std::regex_match(got[i], entry)) << got[i];
}

}  // namespace

// Platform options from KIVO_OPTIONS.
#include "platform/platform.h"
#include "testkit/testkit.h"

namespace {

class Options : public TempHome {
protected:
    std::string log_path() const { return root + "/log.txt"; }
    // Sets the option text and the log file, then resets so the next lookup reads KIVO_OPTIONS
    // again; otherwise the text is read once.
    void use(const char* options) {
        setenv("KIVO_OPTIONS", options, 1);
        setenv("KIVO_LOGFILE", log_path().c_str(), 1);
        plat_options_reset_for_tests();
    }
    std::string log() {
        // Closes the log so its entries are in the file before reading.
        plat_log(nullptr);
        return read_file(log_path());
    }
};

TEST_F(Options, Numbers) {
    // Each option is a [name:value] pair.
    use("[dsnd:off][sound-rate:44100][sound-mixahead:250ms][sound-channels:x8][too-big:99999999999]");
    EXPECT_EQ(plat_option_number("sound-rate", 22050), 44100);
    EXPECT_EQ(plat_option_number("sound-mixahead", 125), 250);  // digits, then anything
    // x8 starts with no digit, so the default stays and an unrecognized line is logged;
    // 99999999999 does not fit and is handled the same way.
    EXPECT_EQ(plat_option_number("sound-channels", 16), 16);
    EXPECT_EQ(plat_option_number("too-big", 7), 7);
    EXPECT_EQ(plat_option_number("absent", 3), 3);
    EXPECT_EQ(plat_option_number("sound", 3), 3);  // a prefix of a name is not the name
    std::string text = log();
    EXPECT_NE(text.find("unrecognized setting for sound-channels\n"), std::string::npos);
    EXPECT_NE(text.find("unrecognized setting for too-big\n"), std::string::npos);
    // A value that parses and a name that is absent both log nothing.
    EXPECT_EQ(text.find("unrecognized setting for sound-rate"), std::string::npos);
    EXPECT_EQ(text.find("absent"), std::string::npos);
}

TEST_F(Options, NumberWithoutDigitsKeepsTheDefault) {
    use("[sound-rate:fast]");
    EXPECT_EQ(plat_option_number("sound-rate", 22050), 22050);
    EXPECT_NE(log().find("unrecognized setting for sound-rate\n"), std::string::npos);
}

TEST_F(Options, Switches) {
    // Text outside brackets is ignored; yes and on turn a switch on, no and off turn it off.
    use("junk [threaded:yes] [dinput:no][fullscreen:on][waveout:off][dsnd:maybe][sound-rate:]");
    EXPECT_TRUE(plat_option_switch("threaded", false));
    EXPECT_FALSE(plat_option_switch("dinput", true));
    EXPECT_TRUE(plat_option_switch("fullscreen", false));
    EXPECT_FALSE(plat_option_switch("waveout", true));
    // maybe is not a switch word, so each call gets back the default it passes.
    EXPECT_TRUE(plat_option_switch("dsnd", true));
    EXPECT_FALSE(plat_option_switch("dsnd", false));
    // dinput is set, but the longer name dinputsticksonly is not, so its default stands.
    EXPECT_TRUE(plat_option_switch("dinputsticksonly", true));
    std::string text = log();
    EXPECT_NE(text.find("unrecognized setting for dsnd\n"), std::string::npos);
    EXPECT_EQ(text.find("unrecognized setting for threaded"), std::string::npos);
}

TEST_F(Options, OtherWordsLeaveTheSwitchAtItsDefault) {
    use("[threaded:yesplease]");
    EXPECT_FALSE(plat_option_switch("threaded", false));
    EXPECT_NE(log().find("unrecognized setting for threaded\n"), std::string::npos);
}

TEST_F(Options, TheTextIsReadOnceAndNamesAreCutTo60) {
    std::string long_name(70, 'n');
    // The text holds only the first 60 characters of the 70-character name, and a lookup of the
    // full name still finds it.
    std::string text = "[" + long_name.substr(0, 60) + ":5]";
    use(text.c_str());
    EXPECT_EQ(plat_option_number(long_name.c_str(), 1), 5);
    // Changing the variable without a reset has no effect until plat_options_reset_for_tests.
    setenv("KIVO_OPTIONS", "[threaded:on]", 1);
    EXPECT_FALSE(plat_option_switch("threaded", false));  // still the first text
    plat_options_reset_for_tests();
    EXPECT_TRUE(plat_option_switch("threaded", false));
}

}  // namespace

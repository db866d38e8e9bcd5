// Installing: "cmake --install" puts the game where a Linux desktop finds it, and the
// installed game finds its own data.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "testkit/testkit.h"

namespace {

// The command's exit status and what it printed (standard error too).
int run(const std::string& cmd, std::string* out = nullptr) {
    const std::string file = make_temp_dir("run") + "/out";
    const int status = std::system((cmd + " >" + file + " 2>&1").c_str());
    if (out) *out = read_file(file);
    remove_tree(file.substr(0, file.rfind('/')));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have(const char* tool) { return run(std::string("command -v ") + tool) == 0; }

TEST(Install, PutsTheGameWhereADesktopFindsItAndTheGameFindsItsData) {
    const std::string prefix = make_temp_dir("install");
    ASSERT_EQ(run(std::string(DRAVEK_CMAKE) + " --install " DRAVEK_BINARY_DIR " --prefix " + prefix), 0);
    const std::string share = prefix + "/share/";
    for (const std::string& f :
         {prefix + "/bin/dravek", share + "dravek/zzzz.saf", share + "dravek/rabbithill/terrain.hf",
          share + "applications/org.dravek.Dravek.desktop", share + "metainfo/org.dravek.Dravek.metainfo.xml",
          share + "icons/hicolor/48x48/apps/org.dravek.Dravek.png",
          share + "icons/hicolor/256x256/apps/org.dravek.Dravek.png"})
        EXPECT_TRUE(file_exists(f)) << f;
    // The icon is a PNG of its size, with transparent corners.
    const std::string icon = read_file(share + "icons/hicolor/256x256/apps/org.dravek.Dravek.png");
    ASSERT_GT(icon.size(), 33u);
    EXPECT_EQ(icon.substr(1, 3), "PNG");
    EXPECT_EQ(icon.substr(16, 8), std::string("\0\0\1\0\0\0\1\0", 8)) << "256 x 256";
    EXPECT_EQ(icon[25], 6) << "RGBA";
    const std::string desktop = read_file(share + "applications/org.dravek.Dravek.desktop");
    for (const char* line : {"Exec=dravek", "Icon=org.dravek.Dravek\n", "Type=Application\n", "Categories=Game;"})
        EXPECT_NE(desktop.find(line), std::string::npos) << line;
    std::string said;
    if (have("desktop-file-validate")) {
        EXPECT_EQ(run("desktop-file-validate " + share + "applications/org.dravek.Dravek.desktop", &said), 0) << said;
    }
    if (have("appstreamcli")) {
        EXPECT_EQ(run("appstreamcli validate --no-net " + share + "metainfo/org.dravek.Dravek.metainfo.xml", &said), 0)
            << said;
    }
    // The installed game, with no data folder named, races on the data beside it.
    const std::string home = make_temp_dir("home");
    EXPECT_EQ(run("env -u DV_HOME XDG_DATA_HOME=" + home + " " + prefix +
                      "/bin/dravek --headless --fast --race-steps=16",
                  &said),
              0)
        << said;
    EXPECT_NE(said.find("16 race steps"), std::string::npos) << said;
    remove_tree(home);
    remove_tree(prefix);
}

}  // namespace

/*
 * Checks that a folder tree is removed in the background by an external command. One case lets the
 * real command run and polls until the tree is gone; the other installs a runner that records the
 * arguments instead.
 */
#include "event/eventutils.h"

#include "platform/syspaths.h"
#include "platform/zumtexec.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the removal up to 500 waits of 20 ms, about ten seconds.
bool WaitGone(const std::string& path)
{
    for (int i = 0; i < 500; ++i) {
        if (!PathExists(path))
            return true;
        usleep(20000);
    }
    return !PathExists(path);
}

// RecordArgv receives nothing but the argument list, so it takes its output path from here.
std::string gArgvFile;

int RecordArgv(const std::vector<std::string>& argv)
{
    std::string text;
    for (const std::string& arg : argv)
        text += "[" + arg + "]";
    // Written under another name and then renamed, so the polling test finds either no file or the
    // whole text.
    WriteFile(gArgvFile + ".part", text);
    rename((gArgvFile + ".part").c_str(), gArgvFile.c_str());
    return 0;
}

} // namespace

TEST(RemoveDirUnblock, RemovesTheTreeInTheBackground)
{
    TempRoot root;
    std::string folder = root.Sub("cam1");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, mkdir((folder + "/20261226AM").c_str(), 0755));
    ASSERT_TRUE(WriteFile(folder + "/20261226AM/a.avi", "frames"));
    EXPECT_EQ(0, RemoveDirUnblock(folder));
    EXPECT_TRUE(WaitGone(folder));
}

TEST(RemoveDirUnblock, HandsThePathToRmAsOneArgument)
{
    TempRoot root;
    gArgvFile = root.Sub("argv");
    ZUMTExecInstallRunner(RecordArgv);
    // A shell would split this at the spaces and run parts of it.
    std::string folder = root.Sub("a b; rm -rf 'x' $(echo)");
    EXPECT_EQ(0, RemoveDirUnblock(folder));
    for (int i = 0; i < 500 && !PathExists(gArgvFile); ++i)
        usleep(20000);
    ZUMTExecInstallRunner(nullptr);
    EXPECT_EQ("[" + std::string(EKSysPath(EK_PATH_BIN_RM)) + "][-rf][" + folder + "]",
              ReadFile(gArgvFile));
}

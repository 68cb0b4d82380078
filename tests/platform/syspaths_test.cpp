#include "platform/syspaths.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

TEST(SysPaths, DefaultsAreTheSystemsOwnPaths)
{
    EKSysPathSetRoot("");
    EXPECT_STREQ("/tmp/progress-", EKSysPath(EK_PATH_PROGRESS_PREFIX));
    EXPECT_STREQ("/usr/kyvo/etc.defaults/camera_support.conf",
                 EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF));
    EXPECT_STREQ("/var/run/eventdeleteall.pid", EKSysPath(EK_PATH_EVENT_DELETE_ALL_PID));
    EXPECT_STREQ("", EKSysPath(EK_PATH_COUNT));
}

TEST(SysPaths, RootMovesEveryPathAndMakesTheirFolders)
{
    std::string root;
    {
        TempRoot temp;
        root = temp.Path();
        ASSERT_FALSE(root.empty());
        EXPECT_EQ(root + "/tmp/ek_snapshot_id_", EKSysPath(EK_PATH_SNAPSHOT_PREFIX));
        EXPECT_EQ(root + "/etc.defaults/VERSION", EKSysPath(EK_PATH_VERSION_FILE));
        // Programs keep their place; tests swap the runner instead.
        EXPECT_STREQ("/bin/rm", EKSysPath(EK_PATH_BIN_RM));
        struct stat st;
        EXPECT_EQ(0, stat((root + "/usr/kyvo/etc.defaults").c_str(), &st));
        EXPECT_EQ(0, stat((root + "/var/run").c_str(), &st));
        EXPECT_EQ(0, stat((root + "/volume1").c_str(), &st));
        EXPECT_STREQ("/tmp/progress-", EKSysPathDefault(EK_PATH_PROGRESS_PREFIX));
    }
    EXPECT_STREQ("/tmp/progress-", EKSysPath(EK_PATH_PROGRESS_PREFIX));
    EXPECT_TRUE(EKSysPathRoot().empty());
    EXPECT_FALSE(PathExists(root));
}

TEST(SysPaths, RelativeRootIsRefused)
{
    EXPECT_EQ(-1, EKSysPathSetRoot("relative/root"));
}

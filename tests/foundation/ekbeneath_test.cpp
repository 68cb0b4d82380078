#include "foundation/ekbeneath.h"

#include "support/temproot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

TEST(EKSplitRelative, OnlyPathsThatStayBelowAndEndInAName)
{
    struct Case {
        const char* relative;
        bool ok;
        const char* folder;
        const char* name;
    } cases[] = {
        {"a.avi", true, "", "a.avi"},
        {"20260101AM/a.avi", true, "20260101AM", "a.avi"},
        {"x//./y/a.avi", true, "x/y", "a.avi"},
        {"", false, "", ""},
        {"/etc/passwd", false, "", ""},
        {"../a.avi", false, "", ""},
        {"p/../../a.avi", false, "", ""},
        {"p/", false, "", ""},
        {"p/.", false, "", ""},
        {"..", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        std::string folder = "junk";
        std::string name = "junk";
        EXPECT_EQ(c.ok, EKSplitRelative(c.relative, folder, name));
        if (c.ok) {
            EXPECT_EQ(c.folder, folder);
            EXPECT_EQ(c.name, name);
        }
    }
}

TEST(EKRemoveBeneath, ALinkOnTheWayIsNeverFollowedALinkAtTheEndIsRemovedItself)
{
    TempRoot root;
    std::string base = root.Sub("cam");
    std::string outside = root.Sub("outside");
    ASSERT_EQ(0, mkdir(base.c_str(), 0755));
    ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
    ASSERT_TRUE(WriteFile(outside + "/a.avi", "theirs"));
    ASSERT_EQ(0, symlink(outside.c_str(), (base + "/20260101AM").c_str()));
    EXPECT_EQ(-1, EKRemoveBeneath(base, "20260101AM/a.avi"));
    EXPECT_EQ("theirs", ReadFile(outside + "/a.avi"));

    ASSERT_EQ(0, mkdir((base + "/p").c_str(), 0755));
    ASSERT_EQ(0, symlink((outside + "/a.avi").c_str(), (base + "/p/l.avi").c_str()));
    EXPECT_EQ(0, EKRemoveBeneath(base, "p/l.avi"));
    EXPECT_EQ("theirs", ReadFile(outside + "/a.avi"));
    struct stat st;
    EXPECT_NE(0, lstat((base + "/p/l.avi").c_str(), &st));

    ASSERT_TRUE(WriteFile(base + "/p/own.avi", "ours"));
    EXPECT_EQ(0, EKRemoveBeneath(base, "p/own.avi"));
    EXPECT_FALSE(PathExists(base + "/p/own.avi"));
    EXPECT_EQ(-1, EKRemoveBeneath(base, "p/own.avi"));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(-1, EKRemoveBeneath(base, "../outside/a.avi"));
    EXPECT_EQ(-1, EKRemoveBeneath(base, "p"));
    EXPECT_TRUE(PathExists(base + "/p"));
}

TEST(EKRenameNoReplace, TheNewNameMustBeFreeWhateverHoldsIt)
{
    TempRoot root;
    std::string folder = root.Sub("img");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, mkdir(root.Sub("elsewhere").c_str(), 0755));
    ASSERT_TRUE(WriteFile(folder + "/a.jpg", "a"));
    ASSERT_TRUE(WriteFile(folder + "/b.jpg", "b"));
    ASSERT_EQ(0, symlink(root.Sub("elsewhere").c_str(), (folder + "/dir").c_str()));
    ASSERT_EQ(0, mkdir((folder + "/sub").c_str(), 0755));
    for (const char* taken : {"b.jpg", "dir", "sub"}) {
        SCOPED_TRACE(taken);
        EXPECT_EQ(-1, EKRenameNoReplace(folder, "a.jpg", taken));
        EXPECT_EQ(EEXIST, errno);
        EXPECT_EQ("a", ReadFile(folder + "/a.jpg"));
    }
    EXPECT_EQ("b", ReadFile(folder + "/b.jpg"));
    EXPECT_FALSE(PathExists(root.Sub("elsewhere/a.jpg")));
    EXPECT_EQ(-1, EKRenameNoReplace(folder, "a.jpg", "sub/a.jpg"));
    EXPECT_EQ(-1, EKRenameNoReplace(folder, "a.jpg", ".."));
    EXPECT_EQ(0, EKRenameNoReplace(folder, "a.jpg", "c.jpg"));
    EXPECT_EQ("a", ReadFile(folder + "/c.jpg"));
    EXPECT_FALSE(PathExists(folder + "/a.jpg"));
}

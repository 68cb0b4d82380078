/*
 * Checks path helpers that keep file work inside a given folder, using a temporary tree with real
 * links, files and folders. One splits a relative path into folder and name, one opens a folder
 * below a base without passing through links, and one renames within a folder only when the new
 * name is free.
 */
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
        // The preset text shows that success overwrites both results, even with an empty folder
        // for a bare name. Empty and "." parts drop out, so "x//./y/a.avi" gives "x/y".
        std::string folder = "junk";
        std::string name = "junk";
        EXPECT_EQ(c.ok, EKSplitRelative(c.relative, folder, name));
        if (c.ok) {
            EXPECT_EQ(c.folder, folder);
            EXPECT_EQ(c.name, name);
        }
    }
}

TEST(EKOpenFolderBeneath, ALinkOrFileOnTheWayIsNeverFollowed)
{
    TempRoot root;
    std::string base = root.Sub("cam");
    ASSERT_EQ(0, mkdir(base.c_str(), 0755));
    ASSERT_EQ(0, mkdir((base + "/p").c_str(), 0755));
    ASSERT_EQ(0, mkdir((base + "/p/q").c_str(), 0755));
    // The link leads to the parent of the base, so "up/cam" would reach a real folder if links
    // were followed. Its refusal therefore comes from the link and not from a missing target.
    ASSERT_EQ(0, symlink(root.Path().c_str(), (base + "/up").c_str()));
    ASSERT_TRUE(WriteFile(base + "/file", "x"));
    // The folder itself may be named through a link: the caller names it.
    ASSERT_EQ(0, symlink(base.c_str(), root.Sub("camlink").c_str()));
    struct Case {
        const char* relative;
        bool opens;
    } cases[] = {
        {"", true}, {"p", true}, {"p//q/.", true}, {"up", false}, {"up/cam", false},
        {"file", false}, {"..", false}, {"p/../p", false}, {"missing", false},
    };
    // Both spellings of the base must give the same results: only the part below the base is held
    // to the no-link rule. "p/../p" is refused although it would end inside the base.
    for (const std::string& folder : {base, root.Sub("camlink")}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(folder + " " + c.relative);
            int fd = EKOpenFolderBeneath(folder, c.relative);
            EXPECT_EQ(c.opens, fd >= 0);
            if (fd >= 0)
                close(fd);
        }
    }
    EXPECT_EQ(-1, EKOpenFolderBeneath("", ""));
}

TEST(EKRenameNoReplace, TheNewNameMustBeFreeWhateverHoldsIt)
{
    TempRoot root;
    std::string folder = root.Sub("img");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, mkdir(root.Sub("elsewhere").c_str(), 0755));
    ASSERT_TRUE(WriteFile(folder + "/a.jpg", "a"));
    ASSERT_TRUE(WriteFile(folder + "/b.jpg", "b"));
    // A rename that treated a folder as a destination would move the file into "elsewhere" through
    // this link. The name has to count as taken instead, with EEXIST, as it does for a plain file
    // and a real folder.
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
    // The new name must be a single name in the same folder, so a path into the existing "sub"
    // fails too.
    EXPECT_EQ(-1, EKRenameNoReplace(folder, "a.jpg", "sub/a.jpg"));
    EXPECT_EQ(-1, EKRenameNoReplace(folder, "a.jpg", ".."));
    EXPECT_EQ(0, EKRenameNoReplace(folder, "a.jpg", "c.jpg"));
    EXPECT_EQ("a", ReadFile(folder + "/c.jpg"));
    EXPECT_FALSE(PathExists(folder + "/a.jpg"));
}

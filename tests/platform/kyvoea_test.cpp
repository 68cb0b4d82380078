/*
 * Checks on disk how the named streams of a file are kept: each is a plain file in an @eaDir
 * folder beside it, named after the file, an @ and the stream. KYVOEAOpen makes them, KYVOEARemove
 * and KYVOEARemoveAt take them away, and the tests look at the resulting paths directly. The cases
 * cover lifetime, refused names, symbolic links and permission bits, each in a temporary root of
 * its own.
 */
#include "platform/kyvoea.h"

#include "support/otheruser.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(KYVOEA, StreamsAreSidecarsThatGoWithTheirFile)
{
    TempRoot root;
    std::string file = root.Sub("clip.avi");
    ASSERT_TRUE(WriteFile(file, "video"));
    ASSERT_TRUE(WriteFile(root.Sub("other.avi"), "video"));
    int fd = KYVOEAOpen(file.c_str(), "KYVOEK:MOTION.log", O_WRONLY | O_CREAT);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(3, write(fd, "abc", 3));
    close(fd);
    // Not truncated on a second open for writing.
    fd = KYVOEAOpen(file.c_str(), "KYVOEK:MOTION.log", O_WRONLY | O_CREAT);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ("abc", ReadFile(root.Sub("@eaDir/clip.avi@KYVOEK:MOTION.log")));
    fd = KYVOEAOpen(root.Sub("other.avi").c_str(), "KYVOEK:IO.log", O_WRONLY | O_CREAT);
    ASSERT_GE(fd, 0);
    close(fd);

    EXPECT_EQ(0, KYVOEARemove(file.c_str()));
    EXPECT_FALSE(PathExists(root.Sub("@eaDir/clip.avi@KYVOEK:MOTION.log")));
    EXPECT_TRUE(PathExists(root.Sub("@eaDir/other.avi@KYVOEK:IO.log")));
    // The last sidecar goes here, and the emptied @eaDir folder has to go with it.
    EXPECT_EQ(0, KYVOEARemove(root.Sub("other.avi").c_str()));
    EXPECT_FALSE(PathExists(root.Sub("@eaDir")));
    // With nothing left to remove the call still succeeds, so it can be repeated.
    EXPECT_EQ(0, KYVOEARemove(file.c_str()));
}

TEST(KYVOEA, RefusesMissingFilesLinksAndReadsOfMissingStreams)
{
    TempRoot root;
    std::string file = root.Sub("clip.avi");
    // O_CREAT may make the sidecar but not the file it belongs to; clip.avi does not exist yet, so
    // the open fails.
    EXPECT_LT(KYVOEAOpen(file.c_str(), "KYVOEK:MOTION.log", O_WRONLY | O_CREAT), 0);
    ASSERT_TRUE(WriteFile(file, "video"));
    EXPECT_LT(KYVOEAOpen(file.c_str(), "KYVOEK:MOTION.log", O_RDONLY), 0);
    // A slash in the stream name would lead into another folder, so it is refused even with
    // O_CREAT.
    EXPECT_LT(KYVOEAOpen(file.c_str(), "a/b", O_WRONLY | O_CREAT), 0);
    // A sidecar planted as a link is never written through.
    ASSERT_EQ(0, mkdir(root.Sub("@eaDir").c_str(), 0755));
    ASSERT_TRUE(WriteFile(root.Sub("victim"), "keep"));
    ASSERT_EQ(0, symlink(root.Sub("victim").c_str(),
                         root.Sub("@eaDir/clip.avi@KYVOEK:IO.log").c_str()));
    EXPECT_LT(KYVOEAOpen(file.c_str(), "KYVOEK:IO.log", O_WRONLY | O_CREAT), 0);
    EXPECT_EQ(0, KYVOEARemove(file.c_str()));
    EXPECT_EQ("keep", ReadFile(root.Sub("victim")));
}

TEST(KYVOEA, ALinkPlantedAsTheStreamFolderIsNeverFollowedOnRemoval)
{
    TempRoot root;
    std::string folder = root.Sub("cam");
    std::string outside = root.Sub("outside");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
    ASSERT_TRUE(WriteFile(folder + "/clip.avi", "video"));
    ASSERT_TRUE(WriteFile(outside + "/clip.avi@KYVOEK:MOTION.log", "theirs"));
    ASSERT_EQ(0, symlink(outside.c_str(), (folder + "/@eaDir").c_str()));
    // The file in outside has just the name a sidecar of clip.avi would have, so following the
    // link would delete it.
    EXPECT_EQ(-1, KYVOEARemove((folder + "/clip.avi").c_str()));
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    EXPECT_EQ(-1, KYVOEARemoveAt(dir, "clip.avi"));
    // A name that leaves the folder gives 0 here, unlike the -1 for the linked stream folder.
    EXPECT_EQ(0, KYVOEARemoveAt(dir, "../x"));
    close(dir);
    EXPECT_EQ("theirs", ReadFile(outside + "/clip.avi@KYVOEK:MOTION.log"));
    EXPECT_TRUE(PathExists(outside));
}

TEST(KYVOEA, UnderUmaskZeroALevelLogIsWritableByUsAlone)
{
    TempRoot root;
    // A mask of 0 strips no write bits, so the modes checked below must come from the code itself.
    ScopedUmask noMask(0);
    std::string file = root.Sub("clip.avi");
    ASSERT_TRUE(WriteFile(file, "video"));
    int fd = KYVOEAOpen(file.c_str(), "KYVOEK:MOTION.log", O_WRONLY | O_CREAT);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(0755u, PermissionsOf(root.Sub("@eaDir")));
    EXPECT_EQ(0644u, PermissionsOf(root.Sub("@eaDir/clip.avi@KYVOEK:MOTION.log")));
    EXPECT_EQ(0, KYVOEARemove(file.c_str()));
}

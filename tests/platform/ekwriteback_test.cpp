/*
 * Checks what EKStartWriteback returns for a file and for a pipe, and that EKWritebackInstall puts
 * another function in its place until nullptr is installed. The second test uses a pipe because
 * the kernel refuses one, so a 0 there can only come from SeeStart.
 */
#include "platform/ekwriteback.h"

#include "support/temproot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

int gSeen = 0;

int SeeStart(int, uint64_t, uint64_t)
{
    ++gSeen;
    return 0;
}

} // namespace

TEST(EKWriteback, AFileTakesTheStartAndAPipeIsRefused)
{
    TempRoot root;
    const std::string path = root.Sub("pages");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(1 << 20, 'p');
    ASSERT_EQ(static_cast<ssize_t>(block.size()), write(fd, block.data(), block.size()));
    EXPECT_EQ(0, EKStartWriteback(fd, 0, block.size()));
    // Past 4 GiB, which a 32-bit off_t could not name.
    EXPECT_EQ(0, EKStartWriteback(fd, 5ull << 30, 1 << 20));
    close(fd);

    int pipeFds[2];
    ASSERT_EQ(0, pipe2(pipeFds, O_CLOEXEC));
    // Cleared first, so the ESPIPE checked below comes from this call and not an earlier one.
    errno = 0;
    EXPECT_EQ(-1, EKStartWriteback(pipeFds[1], 0, 4096));
    EXPECT_EQ(ESPIPE, errno);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST(EKWriteback, AnInstalledStarterSeesTheStartsUntilItIsRemoved)
{
    int pipeFds[2];
    ASSERT_EQ(0, pipe2(pipeFds, O_CLOEXEC));
    gSeen = 0;
    EKWritebackInstall(SeeStart);
    EXPECT_EQ(0, EKStartWriteback(pipeFds[1], 0, 4096));
    // The installed function outlasts the test unless removed, and later calls would still reach
    // SeeStart.
    EKWritebackInstall(nullptr);
    EXPECT_EQ(1, gSeen);
    EXPECT_EQ(-1, EKStartWriteback(pipeFds[1], 0, 4096)) << "the kernel again";
    close(pipeFds[0]);
    close(pipeFds[1]);
}

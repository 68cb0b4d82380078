/*
 * Checks that a pid file gives its number only when it is a regular file holding one positive
 * number that fits an int, blanks around it allowed, and that everything else tried here gives -1.
 */
#include "platform/zumtpid.h"

#include "support/temproot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(ZUMTReadPidFile, ReadsOnlyAPlainNumberInARegularFile)
{
    TempRoot root;
    struct Row {
        const char* name;
        const char* content;
        int expected;
    };
    const Row rows[] = {
        {"plain", "1234\n", 1234},
        {"blanks around", "  77 \n", 77},
        {"no line end", "5", 5},
        {"empty", "", -1},
        {"zero", "0\n", -1},
        {"negative", "-5\n", -1},
        {"trailing text", "12abc\n", -1},
        {"two numbers", "12 13\n", -1},
        {"too large", "99999999999\n", -1},
        {"words", "pid\n", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = root.Sub("x.pid");
        ASSERT_TRUE(WriteFile(path, row.content));
        EXPECT_EQ(row.expected, ZUMTReadPidFile(path.c_str()));
    }
    EXPECT_EQ(-1, ZUMTReadPidFile(root.Sub("missing.pid").c_str()));
    EXPECT_EQ(-1, ZUMTReadPidFile(nullptr));
    EXPECT_EQ(-1, ZUMTReadPidFile(""));

    // The target holds a valid 42, so -1 can only come from the link itself.
    ASSERT_TRUE(WriteFile(root.Sub("real.pid"), "42\n"));
    ASSERT_EQ(0, symlink(root.Sub("real.pid").c_str(), root.Sub("link.pid").c_str()));
    EXPECT_EQ(-1, ZUMTReadPidFile(root.Sub("link.pid").c_str())) << "a link is not followed";
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test here.
    ASSERT_EQ(0, mkfifo(root.Sub("fifo.pid").c_str(), 0600));
    EXPECT_EQ(-1, ZUMTReadPidFile(root.Sub("fifo.pid").c_str())) << "a FIFO does not block";
}

} // namespace

#include "foundation/ekfile.h"

#include "support/temproot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

long ReadFileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

} // namespace

TEST(EKOpenRegular, OnlyRegularFilesNeverLinksFifosOrSecondHardLinks)
{
    TempRoot root;
    std::string file = root.Sub("file");
    ASSERT_TRUE(WriteFile(file, "a\nbc\n\nlast"));
    int fd = EKOpenRegular(file, O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, fcntl(fd, F_GETFL) & O_NONBLOCK);
    close(fd);

    std::string fifo = root.Sub("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ(-1, EKOpenRegular(fifo, O_RDONLY));
    EXPECT_EQ(-1, EKOpenRegular(fifo, O_WRONLY | O_CREAT));
    EXPECT_EQ(nullptr, EKOpenRegularRead(fifo));
    std::string link = root.Sub("link");
    ASSERT_EQ(0, symlink(file.c_str(), link.c_str()));
    EXPECT_EQ(-1, EKOpenRegular(link, O_RDONLY));
    EXPECT_EQ(-1, EKOpenRegular(root.Sub("."), O_RDONLY));
    std::string hard = root.Sub("hard");
    ASSERT_EQ(0, ::link(file.c_str(), hard.c_str()));
    EXPECT_EQ(-1, EKOpenRegular(hard, O_WRONLY));
    EXPECT_EQ(-1, EKOpenRegular(hard, O_WRONLY | O_TRUNC));
    EXPECT_EQ(10, ReadFileSize(file)) << "a refused file was emptied";
    fd = EKOpenRegular(hard, O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);

    FILE* in = EKOpenRegularRead(file);
    ASSERT_NE(nullptr, in);
    std::vector<std::string> lines;
    std::string line;
    while (EKReadLine(in, line))
        lines.push_back(line);
    fclose(in);
    EXPECT_EQ((std::vector<std::string>{"a", "bc", "", "last"}), lines);
}

TEST(EKOpenRegular, TruncatesAndWritesAPlainFile)
{
    TempRoot root;
    std::string file = root.Sub("file");
    ASSERT_TRUE(WriteFile(file, "old contents"));
    int fd = EKOpenRegular(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, ReadFileSize(file));
    EXPECT_TRUE(EKWriteAll(fd, "new"));
    close(fd);
    EXPECT_EQ(3, ReadFileSize(file));
}

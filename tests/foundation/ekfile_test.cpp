/*
 * Checks the calls that open files under strict conditions, by building real files, links, FIFOs
 * and folders in a temporary folder and then looking at the returned descriptor, errno and what is
 * left on disk. The first group covers EKOpenRegular, its FILE* form and the helpers that read
 * lines and write whole buffers. The second covers EKOpenOwned, which also looks at the owner and
 * the write bits: a table of makers plants something unsuitable at a path, and one loop runs the
 * same read, write and create calls against it. Contents are compared after refusals, since a
 * refusal must leave the data alone.
 */
#include "foundation/ekfile.h"

#include "platform/syslogsink.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <cerrno>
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
    // The parts are 2, 3, 1 and 4 bytes long, which gives the size of 10 checked below. They also
    // hold an empty line and a last line without a line end for EKReadLine.
    ASSERT_TRUE(WriteFile(file, "a\nbc\n\nlast"));
    int fd = EKOpenRegular(file, O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, fcntl(fd, F_GETFL) & O_NONBLOCK);
    close(fd);

    std::string fifo = root.Sub("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // A plain blocking open of a FIFO waits for the other end, so these calls must return at all
    // as well as return -1.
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
    // O_TRUNC empties a file during the open itself, so the link count has to be checked before
    // any truncation. The size of 10 below proves that order.
    EXPECT_EQ(-1, EKOpenRegular(hard, O_WRONLY | O_TRUNC));
    EXPECT_EQ(10, ReadFileSize(file)) << "a refused file was emptied";
    // A second name bars writing but not reading.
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

namespace {

struct Planted {
    const char* name;
    // Set where the maker gives the file to another uid, which an ordinary user may not do; the
    // loop then skips the row.
    bool needsRoot;
    // Makes something at path; false on failure.
    bool (*make)(const std::string& path, const std::string& other);
};

bool OfNobody(const std::string& path, const std::string&)
{
    return WriteFile(path, "id=planted:1000:1000\n") && chown(path.c_str(), 65534, 65534) == 0 &&
           chmod(path.c_str(), 0666) == 0;
}

bool OursButWritableByOthers(const std::string& path, const std::string&)
{
    return WriteFile(path, "id=planted:1000:1000\n") && chmod(path.c_str(), 0666) == 0;
}

bool OursButGroupWritable(const std::string& path, const std::string&)
{
    // Mode 0620 has no write bit for others, so the group bit alone must cause the refusal.
    return WriteFile(path, "id=planted:1000:1000\n") && chmod(path.c_str(), 0620) == 0;
}

bool LinkToOther(const std::string& path, const std::string& other)
{
    return symlink(other.c_str(), path.c_str()) == 0;
}

bool SecondNameOfOther(const std::string& path, const std::string& other)
{
    return link(other.c_str(), path.c_str()) == 0;
}

bool Fifo(const std::string& path, const std::string&)
{
    return mkfifo(path.c_str(), 0666) == 0;
}

const Planted kPlanted[] = {
    {"a file of uid 65534, mode 0666", true, OfNobody},
    {"our file, writable by others", false, OursButWritableByOthers},
    {"our file, writable by the group", false, OursButGroupWritable},
    {"a link to another file", false, LinkToOther},
    {"a second name of another file", false, SecondNameOfOther},
    {"a FIFO", false, Fifo},
};

std::string Text(int fd)
{
    std::string text;
    char chunk[256];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof(chunk))) > 0)
        text.append(chunk, static_cast<size_t>(got));
    return text;
}

} // namespace

TEST(EKOpenOwned, APlantedFileIsNeverReadAndIsReplacedWhereTheFileIsMade)
{
    for (const Planted& p : kPlanted) {
        SCOPED_TRACE(p.name);
        if (p.needsRoot && geteuid() != 0)
            continue;
        TempRoot root;
        std::string path = root.Sub("fixed");
        // Two of the makers point path at this file, so its text shows at the end whether a call
        // wrote through the link or second name.
        std::string other = root.Sub("other");
        ASSERT_TRUE(WriteFile(other, "someone else's\n"));
        ASSERT_TRUE(p.make(path, other));

        EKPlatformSyslogClear();
        EXPECT_EQ(-1, EKOpenOwned(path, O_RDONLY));
        EXPECT_EQ(EPERM, errno);
        EXPECT_EQ(nullptr, EKOpenOwnedRead(path));
        EXPECT_TRUE(EKPlatformSyslogContains("Refused " + path));
        // Opening for writing without making the file refuses too.
        EXPECT_EQ(-1, EKOpenOwned(path, O_WRONLY | O_TRUNC));

        // Made afresh: empty, ours, 0600, and the other file untouched.
        int fd = EKOpenOwned(path, O_RDWR | O_CREAT | O_TRUNC, 0666);
        ASSERT_GE(fd, 0);
        EXPECT_EQ("", Text(fd));
        struct stat st;
        ASSERT_EQ(0, fstat(fd, &st));
        EXPECT_EQ(geteuid(), st.st_uid);
        EXPECT_EQ(1u, st.st_nlink);
        EXPECT_EQ(0u, st.st_mode & (S_IWGRP | S_IWOTH));
        EXPECT_EQ(0, fcntl(fd, F_GETFL) & O_NONBLOCK);
        close(fd);
        EXPECT_EQ("someone else's\n", ReadFile(other));
        struct stat lst;
        // lstat does not follow links, so a symlink left at path would show up here, where fstat
        // on the descriptor could not tell.
        ASSERT_EQ(0, lstat(path.c_str(), &lst));
        EXPECT_TRUE(S_ISREG(lst.st_mode));
    }
}

TEST(EKOpenOwned, OurOwnFileIsOpenedAndTruncatedOnlyWhenAsked)
{
    TempRoot root;
    std::string path = root.Sub("fixed");
    errno = 0;
    EXPECT_EQ(-1, EKOpenOwned(path, O_RDONLY));
    EXPECT_EQ(ENOENT, errno);
    ASSERT_TRUE(WriteFile(path, "kept\n"));
    // Mode 0644 leaves writing to the owner, so this file passes where the 0666 and 0620 ones are
    // refused.
    ASSERT_EQ(0, chmod(path.c_str(), 0644));
    FILE* in = EKOpenOwnedRead(path);
    ASSERT_NE(nullptr, in);
    char line[16] = {};
    ASSERT_NE(nullptr, fgets(line, sizeof(line), in));
    EXPECT_STREQ("kept\n", line);
    fclose(in);
    // O_CREAT without O_TRUNC must neither replace nor empty a file that is already acceptable.
    int fd = EKOpenOwned(path, O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ("kept\n", ReadFile(path));
    fd = EKOpenOwned(path, O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ("", ReadFile(path));
}

TEST(EKOpenOwned, AFolderAtTheNameCannotBeReplacedSoTheCallFails)
{
    TempRoot root;
    std::string path = root.Sub("fixed");
    ASSERT_EQ(0, mkdir(path.c_str(), 0777));
    // The entry inside keeps the folder from being removed by a plain rmdir, and shows afterwards
    // that nothing was cleared to make room.
    ASSERT_TRUE(WriteFile(path + "/inside", "x"));
    EXPECT_EQ(-1, EKOpenOwned(path, O_WRONLY | O_CREAT));
    EXPECT_EQ(-1, EKOpenOwned(path, O_RDONLY));
    EXPECT_EQ("x", ReadFile(path + "/inside"));
}

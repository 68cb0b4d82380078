/*
 * Runs the functions behind the settings file at EK_PATH_EKV_CONF against files written under a
 * temporary root. The port range comes back whole or as zeroes; the telnet password is read or, if
 * the key is absent, made and stored in the same file. The last test lets a second process under
 * another uid watch the folder during the rewriting, and the two processes talk through shared
 * memory.
 */
#include "platform/kyvoekvconf.h"

#include "platform/syspaths.h"

#include "support/childprocess.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

TEST(KYVOConfEkvPortGet, GivesTheRangeOrZeroes)
{
    struct Row {
        const char* name;
        const char* content;   // null: no file
        int rc, first, last;
    };
    const Row rows[] = {
        {"range", "port_first=40000\nport_last=40010\n", 0, 40000, 40010},
        {"one port", "port_first=40000\nport_last=40000\n", 0, 40000, 40000},
        {"no file", nullptr, -1, 0, 0},
        {"last missing", "port_first=40000\n", -1, 0, 0},
        {"reversed", "port_first=40010\nport_last=40000\n", -1, 0, 0},
        {"not a number", "port_first=4x\nport_last=40000\n", -1, 0, 0},
        {"port too large", "port_first=40000\nport_last=70000\n", -1, 0, 0},
        {"port zero", "port_first=0\nport_last=10\n", -1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new root for each row, so the row without a file cannot find the one written for the
        // row before.
        TempRoot root;
        if (row.content) {
            ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_EKV_CONF), row.content));
        }
        // 7 is no expected answer in the table, so a failing call that leaves its outputs
        // untouched is caught.
        int first = 7;
        int last = 7;
        EXPECT_EQ(row.rc, KYVOConfEkvPortGet(&first, &last));
        EXPECT_EQ(row.first, first);
        EXPECT_EQ(row.last, last);
    }
}

TEST(KYVOConfVlcTelnetPasswordGet, KeepsASetPasswordAndMakesAPrivateOneOtherwise)
{
    TempRoot root;
    std::string path = EKSysPath(EK_PATH_EKV_CONF);
    // The space in the value shows that the password is not cut at its first word.
    ASSERT_TRUE(WriteFile(path, "port_first=1\nport_last=2\nvlc_telnet_password=s3cr et\n"));
    std::string password;
    EXPECT_EQ(0, KYVOConfVlcTelnetPasswordGet(password));
    EXPECT_EQ("s3cr et", password);

    ASSERT_TRUE(WriteFile(path, "port_first=1\nport_last=2\n"));
    ASSERT_EQ(0, KYVOConfVlcTelnetPasswordGet(password));
    // The string still held the 7 characters of the earlier password, so a length of 20 shows it
    // was replaced.
    EXPECT_EQ(20u, password.size());
    std::string again;
    ASSERT_EQ(0, KYVOConfVlcTelnetPasswordGet(again));
    EXPECT_EQ(password, again) << "the made password is kept";
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    int first = 0, last = 0;
    EXPECT_EQ(0, KYVOConfEkvPortGet(&first, &last)) << "the other keys stay";
}

// uid 65534 opens every file of the settings folder over and over while
// the password is made again and again: not one open may see it.
TEST(KYVOConfVlcTelnetPasswordGet, SecretNeverInAFileAnotherUserMayOpen)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as uid 65534";
    TempRoot root;
    std::string path = EKSysPath(EK_PATH_EKV_CONF);
    std::string folder = path.substr(0, path.rfind('/'));
    // Lets uid 65534 pass through each folder from the settings folder up to the root. Otherwise a
    // folder's mode could stop the watcher, and the test would pass without having looked at one
    // file.
    for (std::string at = folder; at.size() >= root.Path().size(); at = at.substr(0, at.rfind('/')))
        chmod(at.c_str(), 0755);
    // seen[0] counts the opens that read the password, and seen[1] tells the watcher to stop.
    SharedBlock shared(sizeof(std::atomic<int>) * 2);
    std::atomic<int>* seen = new (shared.Data()) std::atomic<int>[2]{};
    ChildProcess watcher(
        [folder, seen]() {
            // The group is changed first, because after setuid the process no longer has the right
            // to change it.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                return 2;
            while (seen[1].load() == 0) {
                DIR* dir = opendir(folder.c_str());
                if (!dir)
                    continue;
                while (dirent* entry = readdir(dir)) {
                    // O_NONBLOCK keeps the open from hanging on a FIFO. The entries for the folder
                    // itself and its parent may open too, but reading a directory fails, so they
                    // do not count.
                    int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NONBLOCK);
                    if (fd < 0)
                        continue;
                    char text[512] = {};
                    // One byte less than the buffer is read, so the text keeps its ending zero for
                    // strstr.
                    if (read(fd, text, sizeof(text) - 1) > 0 &&
                        strstr(text, "vlc_telnet_password="))
                        seen[0].fetch_add(1);
                    close(fd);
                }
                closedir(dir);
            }
            return 0;
        },
        60);
    ASSERT_TRUE(watcher.Started());
    for (int start = 0; start < 300; ++start) {
        ASSERT_TRUE(WriteFile(path, "port_first=1\nport_last=2\n"));
        // The file starts out readable by everyone, so a password written into it in place, with
        // the mode tightened afterwards, could be seen.
        chmod(path.c_str(), 0644);
        std::string password;
        ASSERT_EQ(0, KYVOConfVlcTelnetPasswordGet(password));
    }
    seen[1].store(1);
    int status = -1;
    ASSERT_TRUE(watcher.Wait(10000, &status));
    // The watcher exits with 2 when it cannot change user; only with status 0 does a count of 0
    // mean something.
    EXPECT_EQ(0, status);
    EXPECT_EQ(0, seen[0].load()) << "opens that read the password";
}

} // namespace

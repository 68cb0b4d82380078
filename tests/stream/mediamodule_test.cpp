// The FFmpeg and GStreamer parts of the library, and libcurl, load on first
// use: a host program that only records and uses the database maps none of
// them, its first video-file, RTSP, camera POST and mail calls still work,
// and without the module (or libcurl) every such call fails with its error
// code and a log line.
#include "support/mailpeers.h"
#include "support/temproot.h"
#include "support/testdb.h"
#include "platform/zumtexec.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Runs the host program; its exit status, with its output in output.
int RunHost(const TempRoot& root, const std::vector<std::string>& arguments, std::string& output)
{
    const std::string log = root.Sub("host.out");
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return -1;
    std::vector<std::string> argv{EKVANE_MEDIAHOST_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int status = ZUMTExecvIO(argv, -1, fd);
    close(fd);
    output = ReadFile(log);
    return status;
}

TEST(MediaModule, RecordsAndDatabaseMapNoMediaLibraryNorLibcurlAndFirstCallsLoadThem)
{
    ASSERT_TRUE(UseTestDatabase());
    SmtpSink sink;
    ASSERT_TRUE(sink.Started());
    TempRoot root;
    std::string output;
    EXPECT_EQ(0, RunHost(root,
                         {"records", TestDatabaseHost(), TestDatabaseName(), root.Path(),
                          std::to_string(sink.Port())},
                         output))
        << output;
    EXPECT_EQ(std::string::npos, output.find("FAILED")) << output;
    ASSERT_TRUE(sink.WaitForCount(1, 10000));
    EXPECT_NE(std::string::npos, sink.Message(0).data.find("sent by the host's first mail call"));
}

TEST(MediaModule, WithoutLibcurlACameraPostAndAMailFailAndSayWhy)
{
    TempRoot root;
    std::string output;
    EXPECT_EQ(0, RunHost(root, {"nocurl", root.Sub("libcurl-missing.so.4")}, output)) << output;
}

TEST(MediaModule, WithoutALoadableModuleEveryMediaCallFailsAndSaysWhy)
{
    struct Case {
        const char* name;
        const char* content; // of the module file; null: no file
    };
    const Case cases[] = {
        {"no module file", nullptr},
        {"a file that is no library", "not a shared object\n"},
    };
    for (const Case& c : cases) {
        TempRoot root;
        const std::string folder = root.Sub("lib");
        ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
        if (c.content) {
            ASSERT_TRUE(WriteFile(folder + "/libekvane-media.so", c.content));
        }
        std::string output;
        EXPECT_EQ(0, RunHost(root, {"missing", folder}, output)) << c.name << "\n" << output;
    }
}

// A daemon running across an upgrade meets the new module with the old
// library: one member more in a client would be written past the object.
TEST(MediaModule, ModuleOfAnotherBuildIsNotUsedAndTheLogSaysSo)
{
    TempRoot root;
    const std::string folder = root.Sub("lib");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    ASSERT_EQ(0, symlink(EKVANE_OTHERBUILD_MODULE, (folder + "/libekvane-media.so").c_str()));
    std::string output;
    EXPECT_EQ(0, RunHost(root, {"otherbuild", folder}, output)) << output;
}

} // namespace

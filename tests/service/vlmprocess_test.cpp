#include "service/vlmmgr.h"

#include "foundation/ekutils.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"

#include "support/childprocess.h"
#include "support/fakedaemon.h"
#include "support/servicefixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

typedef std::vector<std::string> Args;

class VlmProcessTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        ASSERT_GT(listener_.Port(), 0);
        SetPortRange(listener_.Port(), listener_.Port() + 3);
        char cwd[4096];
        ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
        hostCwd_ = cwd;
    }
    std::string Vlc() const { return std::string(EKSysPath(EK_PATH_VLC_DIR)) + "/vlc"; }
    // The fake media server, answering on the listener when serve is set.
    bool InstallVlc(bool serve, const std::string& more = "")
    {
        return InstallFakeDaemon(Vlc(), (serve ? "listen_fd=" + itos(listener_.Fd()) + "\n" : "") + more);
    }
    Args StartedArgs()
    {
        auto lines = FakeDaemonLines(Vlc(), "argv");
        return lines.empty() ? Args() : lines.back();
    }
    std::string Port() const { return itos(listener_.Port()); }
    std::string HostCwd()
    {
        char cwd[4096];
        return getcwd(cwd, sizeof(cwd)) ? cwd : "";
    }

    InheritedListener listener_;
    std::string hostCwd_;
};

TEST_F(VlmProcessTest, StartRunsTheServerFromItsFolderOnTheLoopback)
{
    ASSERT_TRUE(InstallVlc(true));
    ASSERT_TRUE(WriteFile(MarkerPath(listener_.Port() + 1), ""));
    ASSERT_TRUE(WriteFile(MarkerPath(9), ""));
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    ASSERT_EQ(0, vlm.VlmStart());
    ASSERT_TRUE(WaitForFakeDaemonLine(Vlc(), "argv", "", 5000));
    EXPECT_EQ((Args{"./vlc", "--plugin-path=./modules", "--no-stats", "-I", "telnet",
                    "--telnet-host=127.0.0.1", "--telnet-port=" + Port(), "--telnet-password=pw"}),
              StartedArgs());
    ASSERT_TRUE(WaitForFakeDaemonLine(Vlc(), "cwd", "", 5000));
    EXPECT_EQ(EKSysPath(EK_PATH_VLC_DIR), FakeDaemonLines(Vlc(), "cwd")[0][0]);
    EXPECT_EQ(hostCwd_, HostCwd()) << "the host's working folder stays";
    EXPECT_FALSE(PathExists(MarkerPath(listener_.Port() + 1)));
    EXPECT_FALSE(PathExists(MarkerPath(9))) << "markers outside the range go too";
    EXPECT_FALSE(PathExists(EKSysPath(EK_PATH_VLC_LOG)));
    auto pids = FakeDaemonLines(Vlc(), "pid");
    ASSERT_EQ(1u, pids.size());
    EXPECT_EQ(pids[0][0] + "\n", ReadFile(EKSysPath(EK_PATH_VLC_PID)));
    EXPECT_EQ(0, clock_->TotalSleptMicros()) << "answering at the first probe";
}

TEST_F(VlmProcessTest, DebugFileFormsAndTheFilesThatDoNotCount)
{
    struct Row {
        const char* name;
        std::function<void(const std::string& path)> make;
        Args debugArgs;   // empty: the plain form
    };
    const Row rows[] = {
        {"empty file", [](const std::string& p) { WriteFile(p, ""); }, {"-vvv"}},
        {"options on the first line",
         [](const std::string& p) { WriteFile(p, "--extra-a  --x=$(id);rm\r\nsecond line\n"); },
         {"--extra-a", "--x=$(id);rm"}},
        {"no file", [](const std::string&) {}, {}},
        {"a link", [this](const std::string& p) {
             WriteFile(root_->Sub("real"), "-vvv\n");
             symlink(root_->Sub("real").c_str(), p.c_str());
         },
         {}},
        {"group-writable", [](const std::string& p) {
             WriteFile(p, "-vvv\n");
             chmod(p.c_str(), 0664);
         },
         {}},
        {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = EKSysPath(EK_PATH_VLC_DEBUG);
        unlink(path.c_str());
        unlink(EKSysPath(EK_PATH_VLC_LOG));
        row.make(path);
        KillDaemons();
        ASSERT_TRUE(InstallVlc(true));
        VlmMgr vlm(VLM_INTERFACE_TELNET);
        ASSERT_EQ(0, vlm.VlmStart());
        ASSERT_TRUE(WaitForFakeDaemonLine(Vlc(), "argv", "", 5000));
        Args expected{"./vlc", "--plugin-path=./modules"};
        expected.insert(expected.end(), row.debugArgs.begin(), row.debugArgs.end());
        bool debug = !row.debugArgs.empty();
        expected.insert(expected.end(),
                        {"--no-stats", "-I", "telnet",
                         std::string("--telnet-host=") + (debug ? "0.0.0.0" : "127.0.0.1"),
                         "--telnet-port=" + Port(), "--telnet-password=pw"});
        EXPECT_EQ(expected, StartedArgs());
        if (debug) {
            EXPECT_TRUE(WaitUntil([] { return ReadFile(EKSysPath(EK_PATH_VLC_LOG)) == "fake vlc started\n"; },
                                  5000));
        } else {
            EXPECT_FALSE(PathExists(EKSysPath(EK_PATH_VLC_LOG)));
        }
    }
}

TEST_F(VlmProcessTest, DebugLogIsNeverWrittenThroughALink)
{
    WriteFile(EKSysPath(EK_PATH_VLC_DEBUG), "");
    std::string victim = root_->Sub("victim");
    ASSERT_TRUE(WriteFile(victim, "keep"));
    ASSERT_EQ(0, symlink(victim.c_str(), EKSysPath(EK_PATH_VLC_LOG)));
    ASSERT_TRUE(InstallVlc(true));
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    ASSERT_EQ(0, vlm.VlmStart());
    ASSERT_TRUE(WaitForFakeDaemonLine(Vlc(), "argv", "", 5000));
    EXPECT_EQ("keep", ReadFile(victim));
}

TEST_F(VlmProcessTest, DebugLogFolderPlantedAsALinkIsNotUsed)
{
    WriteFile(EKSysPath(EK_PATH_VLC_DEBUG), "");
    std::string folder = std::string(EKSysPath(EK_PATH_VLC_LOG));
    folder = folder.substr(0, folder.rfind('/'));
    RemoveTree(folder);
    std::string elsewhere = root_->Sub("elsewhere");
    ASSERT_EQ(0, mkdir(elsewhere.c_str(), 0755));
    ASSERT_EQ(0, symlink(elsewhere.c_str(), folder.c_str()));
    ASSERT_TRUE(InstallVlc(true));
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    ASSERT_EQ(0, vlm.VlmStart());
    ASSERT_TRUE(WaitForFakeDaemonLine(Vlc(), "argv", "", 5000));
    EXPECT_FALSE(PathExists(elsewhere + "/vlc-log"));
}

TEST_F(VlmProcessTest, HttpFormIgnoresTheDebugFile)
{
    WriteFile(EKSysPath(EK_PATH_VLC_DEBUG), "");
    ASSERT_TRUE(InstallVlc(false));
    // Nothing answers: every probe is refused at once.
    InheritedListener refused(false);
    SetPortRange(refused.Port(), refused.Port() + 1);
    VlmMgr vlm(VLM_INTERFACE_HTTP);
    EXPECT_EQ(1, vlm.VlmStart()) << "a server that never answers is no start";
    ASSERT_TRUE(WaitForFakeDaemonLine(Vlc(), "argv", "", 5000));
    // Host, port and password as the stock server's HTTP interface takes them.
    EXPECT_EQ((Args{"./vlc", "--plugin-path=./modules", "--no-stats", "-I", "http",
                    "--http-host=127.0.0.1", "--http-port=" + itos(refused.Port()),
                    "--http-password=pw"}),
              StartedArgs());
    EXPECT_EQ(10 * 1000000LL, clock_->TotalSleptMicros()) << "ten probes, none answered";
    EXPECT_TRUE(EKPlatformSyslogContains("never answered"));
    EXPECT_TRUE(WaitUntil([this] { return FakeDaemonSignals(Vlc()) == std::vector<int>{SIGTERM}; },
                          5000))
        << "the server it started is stopped";
    EXPECT_FALSE(PathExists(EKSysPath(EK_PATH_VLC_PID)));
}

TEST_F(VlmProcessTest, StartWithoutTheProgramFails)
{
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    EXPECT_EQ(1, vlm.VlmStart());
    EXPECT_TRUE(EKPlatformSyslogContains("VlmStar() failed!"));
    EXPECT_EQ(hostCwd_, HostCwd());
}

TEST_F(VlmProcessTest, StopEndsOurServerPolitelyOrByForce)
{
    struct Row {
        const char* name;
        const char* script;
        long long slept;
    };
    for (const Row& row : {Row{"polite", "", -1}, Row{"ignores SIGTERM", "sigterm=ignore\n", 10}}) {
        SCOPED_TRACE(row.name);
        InheritedListener listener;
        SetPortRange(listener.Port(), listener.Port() + 3);
        KillDaemons();
        ASSERT_TRUE(InstallFakeDaemon(Vlc(), "listen_fd=" + itos(listener.Fd()) + "\n" + row.script));
        VlmMgr vlm(VLM_INTERFACE_TELNET);
        ASSERT_EQ(0, vlm.VlmStart());
        ASSERT_TRUE(WaitForFakeDaemonLine(Vlc(), "pid", "", 5000));
        listener.Close();
        ASSERT_EQ(1, vlm.IsVlmEnabled());
        ASSERT_TRUE(WriteFile(MarkerPath(listener.Port() + 1), ""));
        clock_->ClearRecord();
        EXPECT_EQ(0, vlm.VlmStop());
        int pid = std::stoi(FakeDaemonLines(Vlc(), "pid")[0][0]);
        // Its port closes a moment before the process has quite gone.
        EXPECT_TRUE(WaitUntil([pid] { return !IsProcessAlive(pid); }, 5000));
        EXPECT_EQ((std::vector<int>{SIGTERM}), FakeDaemonSignals(Vlc()));
        EXPECT_FALSE(PathExists(EKSysPath(EK_PATH_VLC_PID)));
        EXPECT_FALSE(PathExists(MarkerPath(listener.Port() + 1)));
        if (row.slept > 0) {
            EXPECT_GE(clock_->TotalSleptMicros(), row.slept * 1000000LL);
        }
    }
}

TEST_F(VlmProcessTest, StopSignalsOnlyTheServerWeStarted)
{
    // No server: done at the first probe.
    InheritedListener refused(false);
    SetPortRange(refused.Port(), refused.Port() + 1);
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    EXPECT_EQ(0, vlm.VlmStop());
    EXPECT_EQ(0, clock_->TotalSleptMicros());

    // A server that is not ours (this test's listener), and a pid file naming
    // a process that does not run our server (this test program): neither is
    // signalled.
    SetPortRange(listener_.Port(), listener_.Port() + 1);
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_VLC_PID), itos(getpid()) + "\n"));
    VlmMgr other(VLM_INTERFACE_TELNET);
    EXPECT_EQ(0, other.VlmStop());
    EXPECT_EQ(10 * 1000000LL, clock_->TotalSleptMicros()) << "ten probes found it answering";
    EXPECT_EQ(1, other.IsVlmEnabled()) << "left running";
    EXPECT_TRUE(EKPlatformSyslogContains("No media server of ours to stop"));
}

} // namespace

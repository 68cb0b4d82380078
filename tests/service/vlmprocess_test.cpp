/*
 * Starts and stops a real child process, a scripted fake media server, through VlmMgr and checks
 * what that process saw and what was left on disk. The test program itself opens the listening
 * socket and the fake server inherits the descriptor, so the port is known before the start. The
 * fake server records its arguments, settings, folder, pid and signals, and the tests read those
 * records back after waiting for them, since the child runs on its own time. Sleeps in the manager
 * go to a recorded clock, so waits of many seconds are checked as sums and not sat through.
 */
#include "service/vlmmgr.h"

#include "foundation/ekutils.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"

#include "support/childprocess.h"
#include "support/fakedaemon.h"
#include "support/servicefixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

typedef std::vector<std::string> Args;

// Joins the service fixture with one listening socket and readers for the fake server's records. A
// test installs the fake program, calls VlmStart and waits for a record before it reads one. The
// readers take the newest record, so a test that starts the server several times sees its last
// start.
class VlmProcessTest : public ServiceTest {
protected:
    // The base set-up comes first because the port range is written into the environment it
    // prepares. The range begins at the listener's port and ends three above it: for port 5000
    // that is 5000 to 5003. The working folder is noted before any start, so that a later change
    // can be noticed.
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
        // The script is built from lines. With descriptor 5 and nothing more it is
        // "listen_fd=5\n"; without serve only the extra lines remain and the fake server listens
        // nowhere. The number is valid in the child only because the descriptor is inherited
        // across the start.
        return InstallFakeDaemon(Vlc(), (serve ? "listen_fd=" + itos(listener_.Fd()) + "\n" : "") + more);
    }
    // Gives an empty list when no start was recorded, so a caller checks the size before it uses
    // back(). It does not wait: the caller first waits for the "argv" record.
    Args StartedArgs()
    {
        auto lines = FakeDaemonLines(Vlc(), "argv");
        return lines.empty() ? Args() : lines.back();
    }
    std::string Port() const { return itos(listener_.Port()); }
    // The lines of the settings file the last start handed the server.
    Args Settings()
    {
        // The result of the wait is not needed. If no record comes within five seconds, the list
        // below stays empty and the caller's comparison fails with that empty list shown.
        WaitForFakeDaemonLine(Vlc(), "config", "", 5000);
        auto lines = FakeDaemonLines(Vlc(), "config");
        return lines.empty() ? Args() : lines.back();
    }
    // A failed getcwd gives an empty string, which cannot equal hostCwd_, since SetUp insists on a
    // real folder. A failure therefore shows up as a mismatch.
    std::string HostCwd()
    {
        char cwd[4096];
        return getcwd(cwd, sizeof(cwd)) ? cwd : "";
    }

    // Held open by the test for its whole run. Connections are accepted by the kernel even before
    // the child is ready, which is why a start can succeed at the first probe without sleeping.
    InheritedListener listener_;
    std::string hostCwd_;
};

TEST_F(VlmProcessTest, StartRunsTheServerFromItsFolderOnTheLoopback)
{
    ASSERT_TRUE(InstallVlc(true));
    // One marker lies inside the configured range, the other, port 9, far outside it. Both must be
    // gone after the start, which shows that the clearing does not go by the range.
    ASSERT_TRUE(WriteFile(MarkerPath(listener_.Port() + 1), ""));
    ASSERT_TRUE(WriteFile(MarkerPath(9), ""));
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    ASSERT_EQ(0, vlm.VlmStart());
    ASSERT_TRUE(WaitForFakeDaemonLine(Vlc(), "argv", "", 5000));
    Args args = StartedArgs();
    // Seven arguments are known in full. The eighth ends in a descriptor number that may differ
    // from run to run, so it is left out of the exact comparison and checked by its beginning
    // alone.
    ASSERT_EQ(8u, args.size());
    EXPECT_EQ((Args{"./vlc", "--plugin-path=./modules", "--no-stats", "-I", "telnet",
                    "--telnet-host=127.0.0.1", "--telnet-port=" + Port()}),
              Args(args.begin(), args.end() - 1));
    // A search with rfind from position 0 can only match at the very start, so a result of 0 means
    // "begins with" and anything else gives npos.
    EXPECT_EQ(0u, args.back().rfind("--config=/proc/self/fd/", 0)) << args.back();
    EXPECT_EQ((Args{"[lua]", "telnet-password=pw",
                    "lua-config=telnet={host=\"127.0.0.1:" + Port() + "\",password=\"pw\"}"}),
              Settings())
        << "the password only on the descriptor, the host in the table the server honours";
    ASSERT_TRUE(WaitForFakeDaemonLine(Vlc(), "cwd", "", 5000));
    EXPECT_EQ(EKSysPath(EK_PATH_VLC_DIR), FakeDaemonLines(Vlc(), "cwd")[0][0]);
    EXPECT_EQ(hostCwd_, HostCwd()) << "the host's working folder stays";
    EXPECT_FALSE(PathExists(MarkerPath(listener_.Port() + 1)));
    EXPECT_FALSE(PathExists(MarkerPath(9))) << "markers outside the range go too";
    EXPECT_FALSE(PathExists(EKSysPath(EK_PATH_VLC_LOG)));
    auto pids = FakeDaemonLines(Vlc(), "pid");
    ASSERT_EQ(1u, pids.size());
    // The pid file holds the decimal pid and one newline, as "1234\n" for pid 1234. The pid is the
    // one the server reported itself, so a file naming some process in between would not pass.
    EXPECT_EQ(pids[0][0] + "\n", ReadFile(EKSysPath(EK_PATH_VLC_PID)));
    EXPECT_EQ(0, clock_->TotalSleptMicros()) << "answering at the first probe";
}

// Runs one start for each state of the debug file and compares the full command line, the settings
// and the log. A plain file that only its owner can write turns the debug form on; a link, a
// group-writable file, a FIFO or no file leaves the normal form in place, and the start still
// succeeds.
TEST_F(VlmProcessTest, DebugFileFormsAndTheFilesThatDoNotCount)
{
    struct Row {
        const char* name;
        std::function<void(const std::string& path)> make;
        Args debugArgs;   // empty: the plain form
    };
    // In the second row the words are split at blanks, the double blank makes no empty argument,
    // and the carriage return and second line are dropped. The text "--x=$(id);rm" must arrive
    // unchanged as one argument, which shows that no shell reads it. The FIFO row would hang a
    // start that opened the file and waited for a writer.
    const Row rows[] = {
        {"empty file", [](const std::string& p) { WriteFile(p, ""); }, {"-vvv"}},
        {"options on the first line",
         [](const std::string& p) { WriteFile(p, "--extra-a  --x=$(id);rm\r\nsecond line\n"); },
         {"--extra-a", "--x=$(id);rm"}},
        {"no file", [](const std::string&) {}, {}},
        {"a link", [this](const std::string& p) {
             // The target holds good debug options and could be read, so it is the link alone that
             // rules the file out.
             WriteFile(root_->Sub("real"), "-vvv\n");
             symlink(root_->Sub("real").c_str(), p.c_str());
         },
         {}},
        {"group-writable", [](const std::string& p) {
             WriteFile(p, "-vvv\n");
             // Set by chmod after the write, because the umask could take the group-write bit away
             // from a mode given at creation.
             chmod(p.c_str(), 0664);
         },
         {}},
        {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0600); }, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = EKSysPath(EK_PATH_VLC_DEBUG);
        // Each row needs a free path: symlink and mkfifo fail when the name exists. For the link
        // row, unlink removes the link and leaves its target. The log goes as well, because the
        // normal form is checked by the log's absence.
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
                         "--telnet-port=" + Port()});
        Args args = StartedArgs();
        ASSERT_FALSE(args.empty());
        EXPECT_EQ(0u, args.back().rfind("--config=/proc/self/fd/", 0));
        args.pop_back();
        EXPECT_EQ(expected, args);
        // The debug form listens on every address: no host in the table.
        Args settings{"[lua]", "telnet-password=pw"};
        if (!debug)
            settings.push_back("lua-config=telnet={host=\"127.0.0.1:" + Port() +
                               "\",password=\"pw\"}");
        EXPECT_EQ(settings, Settings());
        if (debug) {
            // The child writes its line at its own pace, so the content is polled for. Comparing
            // the whole file also shows that nothing else was put into the log.
            EXPECT_TRUE(WaitUntil([] { return ReadFile(EKSysPath(EK_PATH_VLC_LOG)) == "fake vlc started\n"; },
                                  5000));
        } else {
            EXPECT_FALSE(PathExists(EKSysPath(EK_PATH_VLC_LOG)));
        }
    }
}

// The log path is a link to a file with known text while the debug form is on. The start must
// still return 0, and the linked file must keep its text: a log that cannot be used does not stop
// the server.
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

// Here it is the folder above the log that is a link. Cutting the path at its last slash gives
// that folder, and the real one has to be removed first because symlink does not replace an
// existing name. The server must start and leave no log file in the linked folder.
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
    Args args = StartedArgs();
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(0u, args.back().rfind("--config=/proc/self/fd/", 0));
    args.pop_back();
    EXPECT_EQ((Args{"./vlc", "--plugin-path=./modules", "--no-stats", "-I", "http",
                    "--http-host=127.0.0.1", "--http-port=" + itos(refused.Port())}),
              args);
    EXPECT_EQ((Args{"[lua]", "http-password=pw"}), Settings());
    // Ten probes, none answered; then the wait for the server to end.
    EXPECT_LE(10 * 1000000LL, clock_->TotalSleptMicros());
    EXPECT_GT(11 * 1000000LL, clock_->TotalSleptMicros());
    EXPECT_TRUE(EKPlatformSyslogContains("never answered"));
    // The list must be exactly one SIGTERM: the server ends at the polite request and gets no
    // second signal. It is polled because the child writes the record.
    EXPECT_TRUE(WaitUntil([this] { return FakeDaemonSignals(Vlc()) == std::vector<int>{SIGTERM}; },
                          5000))
        << "the server it started is stopped";
    EXPECT_FALSE(PathExists(EKSysPath(EK_PATH_VLC_PID)));
}

// No fake program is installed, so there is nothing to run. The failure has to be returned and
// logged, and the host's working folder must be the same as before even on this path.
TEST_F(VlmProcessTest, StartWithoutTheProgramFails)
{
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    EXPECT_EQ(1, vlm.VlmStart());
    EXPECT_TRUE(EKPlatformSyslogContains("VlmStar() failed!"));
    EXPECT_EQ(hostCwd_, HostCwd());
}

// Covers both ways a server can end. The first row's server ends at SIGTERM; the second ignores it
// and must still be gone afterwards. A slept value of -1 means the waiting time is not checked,
// while 10 asks for at least ten seconds on the recorded clock.
TEST_F(VlmProcessTest, StopEndsOurServerPolitelyOrByForce)
{
    struct Row {
        const char* name;
        const char* script;
        long long slept;
    };
    for (const Row& row : {Row{"polite", "", -1}, Row{"ignores SIGTERM", "sigterm=ignore\n", 10}}) {
        SCOPED_TRACE(row.name);
        // A new listener for each row, since the row closes it further down and the fixture's
        // listener could not be used again.
        InheritedListener listener;
        SetPortRange(listener.Port(), listener.Port() + 3);
        KillDaemons();
        ASSERT_TRUE(InstallFakeDaemon(Vlc(), "listen_fd=" + itos(listener.Fd()) + "\n" + row.script));
        VlmMgr vlm(VLM_INTERFACE_TELNET);
        ASSERT_EQ(0, vlm.VlmStart());
        ASSERT_TRUE(WaitForFakeDaemonLine(Vlc(), "pid", "", 5000));
        // After the child reported its pid it holds its own copy of the socket. The test's copy
        // must go, or the port would stay open after the server's death and the stop would go on
        // finding it answered. The next check shows that the server's copy alone keeps the port
        // alive.
        listener.Close();
        ASSERT_EQ(1, vlm.IsVlmEnabled());
        ASSERT_TRUE(WriteFile(MarkerPath(listener.Port() + 1), ""));
        // Drops the sleeps of the start, so that the total below belongs to the stop.
        clock_->ClearRecord();
        EXPECT_EQ(0, vlm.VlmStop());
        int pid = std::stoi(FakeDaemonLines(Vlc(), "pid")[0][0]);
        // Its port closes a moment before the process has quite gone.
        EXPECT_TRUE(WaitUntil([pid] { return !IsProcessAlive(pid); }, 5000));
        // The same list holds for both rows. A process cannot catch SIGKILL and so cannot record
        // it; for the stubborn server the forced end shows only in its being gone and in the time
        // slept.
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
    // If the stop went by the pid file alone it would signal this very test program, so getting
    // past VlmStop is itself part of the check. The result is still 0 although the other server
    // keeps running.
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_VLC_PID), itos(getpid()) + "\n"));
    VlmMgr other(VLM_INTERFACE_TELNET);
    EXPECT_EQ(0, other.VlmStop());
    EXPECT_EQ(10 * 1000000LL, clock_->TotalSleptMicros()) << "ten probes found it answering";
    EXPECT_EQ(1, other.IsVlmEnabled()) << "left running";
    EXPECT_TRUE(EKPlatformSyslogContains("No media server of ours to stop"));
}

// Two managers stand for two hosts, one after the other. The second start must find the first
// server through what was left on disk, end it, and replace the pid file, so that a later stop
// reaches the server that is running.
TEST_F(VlmProcessTest, AStartStopsTheServerAHostBeforeLeftRunning)
{
    ASSERT_TRUE(InstallVlc(true));
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    ASSERT_EQ(0, vlm.VlmStart());
    ASSERT_TRUE(WaitForFakeDaemonLine(Vlc(), "pid", "", 5000));
    int first = std::stoi(FakeDaemonLines(Vlc(), "pid")[0][0]);
    // The host ends without a stop; the next one starts the server again.
    VlmMgr next(VLM_INTERFACE_TELNET);
    ASSERT_EQ(0, next.VlmStart());
    EXPECT_TRUE(WaitUntil([first] { return !IsProcessAlive(first); }, 5000))
        << "the server left running is stopped";
    // Records of both starts are kept in order: entry 0 is the first server, entry 1 the second.
    // Waiting for a count of two keeps the next line from reading an entry that is not there yet.
    ASSERT_TRUE(WaitUntil([this] { return FakeDaemonLines(Vlc(), "pid").size() == 2; }, 5000));
    std::string second = FakeDaemonLines(Vlc(), "pid")[1][0];
    EXPECT_EQ(second + "\n", ReadFile(EKSysPath(EK_PATH_VLC_PID))) << "the pid file names the one that runs";
    EXPECT_EQ(0, next.VlmStop());
    int pid = std::stoi(second);
    EXPECT_TRUE(WaitUntil([pid] { return !IsProcessAlive(pid); }, 5000)) << "no server left";
}

TEST_F(VlmProcessTest, AServerListeningBeyondTheLoopbackIsStoppedAndTheStartFails)
{
    // The address is any interface and the port is left at 0, so the kernel picks a free one and
    // getsockname tells which. The child uses the socket as given, whatever host the command line
    // names, so the start meets a server that answers but listens too widely.
    int wide = socket(AF_INET, SOCK_STREAM, 0);   // inherited by the server
    ASSERT_GE(wide, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof(address);
    ASSERT_EQ(0, bind(wide, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, listen(wide, 4));
    ASSERT_EQ(0, getsockname(wide, reinterpret_cast<sockaddr*>(&address), &length));
    int port = ntohs(address.sin_port);
    SetPortRange(port, port + 1);
    ASSERT_TRUE(InstallFakeDaemon(Vlc(), "listen_fd=" + itos(wide) + "\n"));
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    EXPECT_EQ(1, vlm.VlmStart());
    // With the test's copy closed, a server still running would be the only holder of the socket.
    close(wide);
    EXPECT_TRUE(EKPlatformSyslogContains("does not listen on the loopback alone"));
    // The stop may come before the server has set up its own signal
    // handling: what counts is that no server runs on the port.
    std::string argument = "--telnet-port=" + itos(port);
    // Looks for the port argument in the command line of each process. The arguments there end in
    // zero bytes, which become blanks, so the search can ask for a blank after the number:
    // "--telnet-port=4730 " is not found in "--telnet-port=47301 ".
    auto serverRuns = [&argument] {
        DIR* proc = opendir("/proc");
        bool found = false;
        while (dirent* entry = proc ? readdir(proc) : nullptr) {
            std::string args = ReadFile(std::string("/proc/") + entry->d_name + "/cmdline");
            std::replace(args.begin(), args.end(), '\0', ' ');
            found = found || args.find(argument + " ") != std::string::npos;
        }
        if (proc)
            closedir(proc);
        return found;
    };
    EXPECT_TRUE(WaitUntil([&] { return !serverRuns(); }, 5000));
    EXPECT_FALSE(PathExists(EKSysPath(EK_PATH_VLC_PID)));
}

TEST_F(VlmProcessTest, AStrangerOnTheControlPortGetsNoPassword)
{
    // uid 65534 takes the port while our server is down and asks for the
    // password, as the server would.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as uid 65534";
    // The stranger is a separate process, so ordinary variables it changes would not be seen here.
    // The counters live in shared memory and are updated and read atomically.
    SharedBlock shared(sizeof(int) * 3);
    int* seen = shared.As<int>();   // port, connections, bytes received
    BytePipe ready;
    ChildProcess stranger(
        [seen, &ready]() {
            // The group is changed first, because after setuid the process no longer has the right
            // to change it.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                return 2;
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof(address);
            if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
                listen(fd, 8) != 0 ||
                getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
                return 3;
            seen[0] = ntohs(address.sin_port);
            // Sent only after the port number is stored, so the parent, which waits for this byte,
            // reads a finished value.
            ready.Send('r');
            for (;;) {
                int client = accept(fd, nullptr, nullptr);
                if (client < 0)
                    continue;
                __atomic_add_fetch(&seen[1], 1, __ATOMIC_SEQ_CST);
                (void)!write(client, "Password: ", 10);
                pollfd entry = {client, POLLIN, 0};
                char buffer[4096];
                // Collects whatever a caller sends until it closes or stays silent for 300 ms, so
                // that a password sent a little late would be counted too.
                while (poll(&entry, 1, 300) > 0) {
                    ssize_t n = read(client, buffer, sizeof(buffer));
                    if (n <= 0)
                        break;
                    __atomic_add_fetch(&seen[2], static_cast<int>(n), __ATOMIC_SEQ_CST);
                }
                close(client);
            }
        },
        30);
    char byte = 0;
    ASSERT_TRUE(ready.Receive(&byte, 5000));
    SetPortRange(seen[0], seen[0] + 1);
    // The pid file names the process that really holds the port, yet that process does not run the
    // media server. A matching pid is therefore not enough for the manager to talk to it.
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_VLC_PID), itos(stranger.Pid()) + "\n"));
    {
        // The inner block destroys both managers before the counters are read, so anything sent by
        // a destructor would be counted as well. The results differ by interface: the telnet
        // log-in gives 0 and its operation 5, while the HTTP operation gives 1.
        VlmMgr telnet(VLM_INTERFACE_TELNET);
        EXPECT_EQ(0, telnet.IntfTelnet_ConnectToVlm());
        EXPECT_EQ(5, telnet.VlmPlayElement("cam1"));
        VlmMgr http(VLM_INTERFACE_HTTP);
        EXPECT_EQ(1, http.VlmPlayElement("cam1"));
        EXPECT_EQ(0, http.IsVlmEnabled());
    }
    EXPECT_TRUE(EKPlatformSyslogContains("not our media server"));
    EXPECT_EQ(0, __atomic_load_n(&seen[2], __ATOMIC_SEQ_CST)) << "bytes the stranger received";
    // No connection at all is a stronger result than no bytes: the owner of the port is judged
    // before connecting.
    EXPECT_EQ(0, __atomic_load_n(&seen[1], __ATOMIC_SEQ_CST)) << "connections it saw";
    unlink(EKSysPath(EK_PATH_VLC_PID));
}

// An earlier log with camera credentials lies there readable by others. After the start its old
// text must be gone, shown by comparing the whole content, and the mode must be 0600. The mask
// 07777 strips the file type from st_mode and keeps the permission and special bits.
TEST_F(VlmProcessTest, ADebugLogLeftOpenToOthersIsMadePrivate)
{
    WriteFile(EKSysPath(EK_PATH_VLC_DEBUG), "");
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_VLC_LOG), "creating access: rtsp://admin:pw@cam\n"));
    chmod(EKSysPath(EK_PATH_VLC_LOG), 0644);
    ASSERT_TRUE(InstallVlc(true));
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    ASSERT_EQ(0, vlm.VlmStart());
    EXPECT_TRUE(WaitUntil([] { return ReadFile(EKSysPath(EK_PATH_VLC_LOG)) == "fake vlc started\n"; },
                          5000));
    struct stat st;
    ASSERT_EQ(0, stat(EKSysPath(EK_PATH_VLC_LOG), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
}

} // namespace

/*
 * Starts and stops the recording services through EKCtrl, and the two daemon controllers
 * PqCtrldCtrl and Mp4LivedCtrl on their own, with fake programs installed in place of the real
 * daemons. The fakes record their arguments, pids and signals, and the tests compare those records
 * with the camera status rows, pid files, log lines and port markers. A listening socket held by
 * the test plays the media server; its port is the first of the configured range, so cameras get
 * theirs from the next one on. The fixture's clock counts sleeps, which shows how often something
 * was retried.
 */
#include "service/services.h"
#include "service/vlmmgr.h"

#include "foundation/ekutils.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"

#include "support/childprocess.h"
#include "support/fakedaemon.h"
#include "support/ownsignal.h"
#include "support/servicefixture.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class EKCtrlTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        ASSERT_GT(server_.Port(), 0);
        // The media server's control port is the range's first port.
        SetPortRange(server_.Port(), server_.Port() + 4);
    }
    std::string Mp4() const { return EKSysPath(EK_PATH_MPEG4LIVED_PROGRAM); }
    std::string Pq() const { return EKSysPath(EK_PATH_PQCTRLD_PROGRAM); }
    std::string Vlc() const { return std::string(EKSysPath(EK_PATH_VLC_DIR)) + "/vlc"; }
    // The pidfile line makes the fake write its pid where the controller looks for it. The
    // argument adds further settings, each a line of its own such as "sigint=ignore\n".
    bool InstallMp4(const std::string& more = "")
    {
        return InstallFakeDaemon(Mp4(), std::string("pidfile=") +
                                            EKSysPath(EK_PATH_MPEG4LIVEVIEWD_PID) + "\n" + more);
    }
    bool InstallPq(const std::string& more = "")
    {
        return InstallFakeDaemon(Pq(), std::string("pidfile=") + EKSysPath(EK_PATH_PQCTRLD_PID) +
                                           "\n" + more);
    }
    // Only runpelqua changes between the two states; ek_pq stays yes in both.
    void SetPqFunction(bool on)
    {
        WriteFile(EKSysPath(EK_PATH_KYVOINFO_DEFAULTS_CONF), "ek_pq=yes\n");
        WriteFile(EKSysPath(EK_PATH_KYVOINFO_CONF), on ? "runpelqua=yes\n" : "runpelqua=no\n");
    }
    std::vector<std::string> EkdCameras()
    {
        std::vector<std::string> ids;
        // The camera id is the third argument of the daemon. A start with any other number of
        // arguments is listed as "?", so that it spoils the comparison instead of being skipped.
        for (const auto& argv : FakeDaemonLines(EkdPath(), "argv"))
            ids.push_back(argv.size() == 3 ? argv[2] : "?");
        // The daemons run side by side and may record themselves in any order.
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::string Status(int id)
    {
        auto rows = TestQuery("SELECT status FROM camerastatus WHERE cameraid = " + itos(id));
        return rows.empty() ? "none" : rows[0];
    }
    // Counts the recorded starts, not the running processes, so a needless second start shows even
    // if that process has ended.
    size_t Starts(const std::string& program) { return FakeDaemonLines(program, "argv").size(); }

    // Listens by default, so connections to the control port succeed. Tests that need a silent
    // port make their own listener with false.
    InheritedListener server_;
};

TEST_F(EKCtrlTest, RunAndKillWithTheMediaServerAnswering)
{
    ASSERT_TRUE(AddCamera(1, true) && AddCamera(2, true) && AddCamera(3, false));
    ASSERT_TRUE(InstallEkd("status=2\n"));
    ASSERT_TRUE(InstallMp4());
    ASSERT_TRUE(InstallPq());
    SetPqFunction(true);
    EKCtrl ctrl;
    EXPECT_EQ(0, ctrl.Run());
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), EkdCameras()) << "enabled cameras only";
    EXPECT_EQ("2", Status(1));
    EXPECT_EQ("2", Status(2));
    EXPECT_EQ(1u, Starts(Mp4()));
    EXPECT_EQ(1u, Starts(Pq()));
    EXPECT_FALSE(PathExists(Vlc())) << "no media server start was needed";
    // The control port itself is no camera's, so the two enabled cameras hold the next two ports.
    EXPECT_TRUE(PathExists(MarkerPath(server_.Port() + 1)));
    EXPECT_TRUE(PathExists(MarkerPath(server_.Port() + 2)));

    EXPECT_EQ(0, ctrl.Run()) << "everything runs already";
    // The counts include the first Run, so unchanged numbers mean that the second one started
    // nothing.
    EXPECT_EQ(2u, EkdCameras().size());
    EXPECT_EQ(1u, Starts(Mp4()));
    EXPECT_TRUE(EKPlatformSyslogContains("pqctrld is already running."));

    EXPECT_EQ(0, ctrl.Kill());
    EXPECT_EQ("4", Status(1));
    EXPECT_EQ("4", Status(2));
    EXPECT_EQ((std::vector<int>{SIGINT}), FakeDaemonSignals(Mp4()));
    EXPECT_EQ((std::vector<int>{SIGINT}), FakeDaemonSignals(Pq()));
    EXPECT_FALSE(PathExists(EKSysPath(EK_PATH_PQCTRLD_PID)));
    EXPECT_TRUE(PathExists(EKSysPath(EK_PATH_MPEG4LIVEVIEWD_PID))) << "its pid file is left";
    EXPECT_FALSE(PathExists(MarkerPath(server_.Port() + 1)));
}

TEST_F(EKCtrlTest, KillKeepsThePortOfADaemonThatDidNotStop)
{
    ASSERT_TRUE(AddCamera(1, true) && AddCamera(2, true));
    // The daemon of camera 2 ignores SIGINT while camera 1's stops as usual.
    ASSERT_TRUE(InstallEkd("status=2\nsigint.2=ignore\n"));
    ASSERT_TRUE(InstallMp4());
    EKCtrl ctrl;
    ASSERT_EQ(0, ctrl.Run());
    // Reads the port that the start stored for the camera, so the test does not depend on which
    // camera was served first.
    auto portOf = [](int id) {
        auto rows = TestQuery("SELECT stmout_port FROM camera WHERE id = " + itos(id));
        return rows.empty() ? 0 : std::stoi(rows[0]);
    };
    int stopping = portOf(1);
    int running = portOf(2);
    ASSERT_TRUE(PathExists(MarkerPath(stopping)) && PathExists(MarkerPath(running)));
    // One daemon that stays makes the whole result -1, but the others are still stopped: camera 1
    // goes to 4 while camera 2 keeps its 2.
    EXPECT_EQ(-1, ctrl.StopAllEkd());
    EXPECT_EQ("4", Status(1));
    EXPECT_EQ("2", Status(2));
    EXPECT_EQ(-1, ctrl.Kill());
    EXPECT_FALSE(PathExists(MarkerPath(stopping)));
    EXPECT_TRUE(PathExists(MarkerPath(running))) << "its daemon still serves that port";
    // The next start does not hand that port to another camera.
    VlmMgr vlm(VLM_INTERFACE_TELNET);
    int next = vlm.VlmObtainPort();
    EXPECT_NE(running, next);
    EXPECT_NE(0, next);
}

TEST_F(EKCtrlTest, StartCommandsThatNeverReturnFailAfterThePollingTime)
{
    struct Row {
        const char* name;
        std::string program;
        std::function<int()> start;
    } rows[] = {
        {"pqctrld", Pq(), [] { return PqCtrldCtrl().Run(); }},
        {"mpeg4lived", Mp4(), [] { return Mp4LivedCtrl().Run(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(InstallFakeDaemon(row.program, "stuck=1\n"));
        EKPlatformSyslogClear();
        int pid = -1;
        EXPECT_EQ(-1, RunWithStuckStartCommand(row.start, row.program, &pid));
        // A pid of -1 would make the checks below meaningless, so the test ends here if none was
        // recorded.
        ASSERT_GT(pid, 0) << "the daemon did not start";
        EXPECT_TRUE(EKPlatformSyslogContains("did not return within 30 s; left running."));
        EXPECT_TRUE(IsProcessAlive(pid));
        // The controller leaves the stuck program running, so the test has to end it before the
        // next row.
        EXPECT_TRUE(SignalOwnProcess(pid, SIGTERM));
        EXPECT_TRUE(WaitUntil([pid] { return !IsProcessAlive(pid); }, 5000));
    }
}

TEST_F(EKCtrlTest, DecoderDaemonOnlyWithTheFunctionOn)
{
    ASSERT_TRUE(InstallMp4());
    // The program is installed although it must not run, so the count of 0 starts below cannot
    // come from a file that is not there.
    ASSERT_TRUE(InstallPq());
    SetPqFunction(false);
    EKCtrl ctrl;
    EXPECT_EQ(0, ctrl.Run()) << "no enabled camera: no thread, 0";
    EXPECT_EQ(0u, Starts(Pq()));
    EXPECT_EQ(1u, Starts(Mp4()));
    EXPECT_EQ(0u, Starts(EkdPath()));
}

TEST_F(EKCtrlTest, CamerasThatFailDoNotFailTheStart)
{
    ASSERT_TRUE(AddCamera(1, true) && AddCamera(2, true));
    ASSERT_TRUE(InstallEkd("status=4\n"));
    ASSERT_TRUE(InstallMp4());
    // Both daemons report status 4, the value a stopped camera has elsewhere in these tests. The
    // start still returns 0; the failures appear only in the log.
    EXPECT_EQ(0, EKCtrl().Run());
    EXPECT_TRUE(EKPlatformSyslogContains("Camera[1]: Failed to run"));
    EXPECT_TRUE(EKPlatformSyslogContains("Camera[2]: Failed to run"));
}

TEST_F(EKCtrlTest, MediaServerAbsentFailsTheStartAfterElevenTries)
{
    // Held bound, so that nothing else takes the port meanwhile.
    InheritedListener refused(false);
    SetPortRange(refused.Port(), refused.Port() + 4);
    ASSERT_TRUE(AddCamera(1, true));
    ASSERT_TRUE(InstallEkd("status=2\n"));
    ASSERT_TRUE(InstallMp4());
    EXPECT_EQ(-1, EKCtrl().Run());
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to start vlm."));
    int failures = 0;
    // Adds 1 for each line that contains the text, since find gives npos only when it is absent.
    for (const EKSyslogLine& line : EKPlatformSyslogRecent())
        failures += line.text.find("VlmStar() failed!") != std::string::npos;
    EXPECT_EQ(11, failures);
    // Eleven tries have ten pauses of one second between them and none after the last.
    EXPECT_EQ(10 * 1000000LL, clock_->TotalSleptMicros());
    // The media server comes first in the start: without it neither the camera daemons nor
    // mpeg4lived may be launched.
    EXPECT_EQ(0u, Starts(EkdPath()));
    EXPECT_EQ(0u, Starts(Mp4()));
}

TEST_F(EKCtrlTest, MediaServerThatNeverAnswersFailsTheStart)
{
    // Held bound, so that nothing else takes the port meanwhile.
    InheritedListener refused(false);
    SetPortRange(refused.Port(), refused.Port() + 4);
    ASSERT_TRUE(AddCamera(1, true));
    ASSERT_TRUE(InstallEkd("status=2\n"));
    ASSERT_TRUE(InstallMp4());
    // The program starts but is given no socket to listen on, so the control port goes on
    // refusing.
    ASSERT_TRUE(InstallFakeDaemon(Vlc(), ""));
    EXPECT_EQ(-1, EKCtrl().Run());
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to start vlm."));
    EXPECT_TRUE(WaitForFakeDaemonLine(Vlc(), "argv", "", 5000));
    // Each start that never answered was stopped before the next try.
    EXPECT_EQ(11u, Starts(Vlc()));
    // The signals are recorded by separate processes and may arrive after Run has returned, hence
    // the wait. Eleven signals for eleven starts is one each.
    EXPECT_TRUE(WaitUntil([this] { return FakeDaemonSignals(Vlc()).size() == 11u; }, 5000));
    // Ten probes each, a second between tries, and the wait for each server
    // to end.
    EXPECT_LE(11 * 10 * 1000000LL + 10 * 1000000LL, clock_->TotalSleptMicros());
    // In numbers: 110 s of probes and 10 s between the tries give at least 120 s, and the total
    // must stay below 131 s, so waiting for a server to end takes less than a second on average.
    EXPECT_GT(11 * 10 * 1000000LL + 10 * 1000000LL + 11 * 1000000LL, clock_->TotalSleptMicros());
    EXPECT_EQ(0u, Starts(EkdPath()));
}

TEST_F(EKCtrlTest, MediaServerStartedWhenSilent)
{
    // Bound, not listening: refused until the fake media server listens on it.
    InheritedListener port(false);
    SetPortRange(port.Port(), port.Port() + 2);
    ASSERT_TRUE(InstallMp4());
    // The fake inherits the bound socket and listens on it, so the port goes from refusing to
    // answering without ever being free for another program.
    ASSERT_TRUE(InstallFakeDaemon(Vlc(), "listen_fd=" + itos(port.Fd()) + "\n"));
    // Stands for a marker left from an earlier run. A media server that has just started serves no
    // port yet, so the marker must not block one.
    ASSERT_TRUE(WriteFile(MarkerPath(port.Port() + 1), ""));
    EXPECT_EQ(0, EKCtrl().Run());
    EXPECT_EQ(1u, Starts(Vlc()));
    EXPECT_FALSE(PathExists(MarkerPath(port.Port() + 1))) << "the start released the markers";
}

TEST_F(EKCtrlTest, Mp4DaemonIgnoringSigintIsKilledAloneByForce)
{
    ASSERT_TRUE(InstallMp4("sigint=ignore\n"));
    // A process of the same name of another user.
    std::string otherFolder = root_->Sub("other");
    // The same file name in another folder: a forced stop that went by the name alone would hit
    // this process too.
    std::string other = otherFolder + "/mpeg4lived";
    // Copied: the build tree may lie where that user cannot enter.
    ASSERT_TRUE(InstallFakeDaemonCopy(other, ""));
    chmod(root_->Path().c_str(), 0755);
    chmod(otherFolder.c_str(), 0777);
    ChildProcess starter([other] {
        // Group before user, since the right to change the group is lost with setuid.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 3;
        execl(other.c_str(), other.c_str(), static_cast<char*>(nullptr));
        return 4;
    });
    int status = -1;
    ASSERT_TRUE(starter.Wait(5000, &status));
    // 3 and 4 are the child's own failures. The 0 comes from the fake, whose starting process ends
    // while the daemon lives on under the pid read below.
    ASSERT_EQ(0, status);
    ASSERT_TRUE(WaitForFakeDaemonLine(other, "pid", "", 5000));
    int otherPid = std::stoi(FakeDaemonLines(other, "pid")[0][0]);

    Mp4LivedCtrl mp4;
    ASSERT_EQ(0, mp4.Run());
    ASSERT_EQ(1, mp4.IsRunning());
    // Forgets the sleeps of Run, so that the list below holds only those of Kill.
    clock_->ClearRecord();
    EXPECT_EQ(0, mp4.Kill());
    EXPECT_EQ((std::vector<long long>{1000000, 1000000, 1000000, 1000000, 1000000, 1000000}),
              clock_->Sleeps())
        << "five pauses between six checks, one after the forced stop";
    EXPECT_TRUE(WaitUntil([&mp4] { return mp4.IsRunning() == 0; }, 5000));
    EXPECT_TRUE(IsProcessAlive(otherPid)) << "another user's process of that name survives";
    EXPECT_TRUE(SignalOwnProcess(otherPid, SIGKILL));
}

TEST_F(EKCtrlTest, SignalsNeedAPidFile)
{
    Mp4LivedCtrl mp4;
    EXPECT_EQ(-1, mp4.StartLive());
    EXPECT_EQ(-1, mp4.StopLive());
    EXPECT_EQ(-1, mp4.KeepAlive());
    // With no pid file a signal has nowhere to go and gives -1, but Kill gives 0 because the
    // daemon being stopped is already the wanted state.
    EXPECT_EQ(0, mp4.Kill());
    PqCtrldCtrl pq;
    EXPECT_EQ(0, pq.Kill());
    EXPECT_TRUE(EKPlatformSyslogContains("pqctrld is not running."));

    ASSERT_TRUE(InstallMp4());
    ASSERT_EQ(0, mp4.Run());
    // One at a time: signals pending together arrive in number order.
    std::vector<int> sent;
    for (auto send : {&Mp4LivedCtrl::StartLive, &Mp4LivedCtrl::StopLive, &Mp4LivedCtrl::KeepAlive}) {
        EXPECT_EQ(0, (mp4.*send)());
        // Waiting for one more recorded signal than before keeps two from being pending together.
        size_t want = sent.size() + 1;
        EXPECT_TRUE(WaitUntil([&] { return FakeDaemonSignals(Mp4()).size() == want; }, 5000));
        sent = FakeDaemonSignals(Mp4());
    }
    // StartLive sends SIGUSR2 and StopLive SIGUSR1, not the other way round; KeepAlive sends
    // SIGHUP.
    EXPECT_EQ((std::vector<int>{SIGUSR2, SIGUSR1, SIGHUP}), sent);

    ASSERT_TRUE(InstallPq("exit=3\n"));
    // The start command itself ends with 3, which has to be reported as a failure and named in the
    // log.
    EXPECT_EQ(-1, pq.Run());
    EXPECT_TRUE(EKPlatformSyslogContains("Returned abnormal status [3]"));
}

TEST_F(EKCtrlTest, UnknownCommands)
{
    EKCtrl ctrl;
    // 1 is kept for a command that Action does not know, apart from the 0 and -1 that Run and Kill
    // return.
    EXPECT_EQ(1, ctrl.Action(static_cast<EKCTL_CMD>(0)));
    EXPECT_EQ(1, ctrl.Action(static_cast<EKCTL_CMD>(4)));
}

} // namespace

TEST_F(EKCtrlTest, AStalePidFileNamingABystanderSignalsNothing)
{
    ASSERT_TRUE(InstallPq());
    ASSERT_TRUE(InstallMp4());
    ChildProcess bystander([] {
        pause();
        return 0;
    });
    ASSERT_TRUE(bystander.Started());
    // The pid belongs to a living process, but not to the daemon. Checking only whether the pid
    // exists would take the bystander for it.
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_PQCTRLD_PID), itos(bystander.Pid()) + "\n"));
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_MPEG4LIVEVIEWD_PID), itos(bystander.Pid()) + "\n"));
    PqCtrldCtrl pq;
    Mp4LivedCtrl mp4;
    EXPECT_EQ(0, pq.IsRunning());
    EXPECT_EQ(0, mp4.IsRunning());
    EXPECT_EQ(0, pq.Kill());
    EXPECT_EQ(-1, mp4.KeepAlive());
    EXPECT_EQ(0, mp4.Kill());
    int status = 0;
    // The bystander sleeps in pause() with no handler of its own, so SIGINT, SIGHUP or SIGTERM
    // would have ended it. Wait running out after 100 ms shows that it is still there.
    EXPECT_FALSE(bystander.Wait(100, &status));
}

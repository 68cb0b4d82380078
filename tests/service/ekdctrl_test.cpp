/*
 * Drives EkdCtrl against a scripted fake daemon and a test database, and checks what a start, stop
 * or restart leaves behind. Three pieces of state have to agree: the camerastatus row with pid and
 * status, the stmout_port in the camera record, and a marker file for a reserved port. A test
 * plants these, installs the daemon's script with InstallEkd, calls Run, Kill, Restart or Action,
 * then reads rows, markers, log and the fake daemon's own notes. Status 2 means running, 4 stopped
 * and 5 retrying; a call returns 0 on success and -1 on failure.
 */
#include "service/services.h"

#include "foundation/ekutils.h"
#include "platform/ekclock.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"

#include "support/childprocess.h"
#include "support/fakedaemon.h"
#include "support/ownsignal.h"
#include "support/pgtools.h"
#include "support/servicefixture.h"
#include "support/testdb.h"
#include "support/writerprocess.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The number is also written out as text in the expected log lines ("Camera[3]") and in the
// daemon's arguments ("-c", "3"), and some tests add a second camera as 4, so a change here has to
// reach those places too.
const int kCam = 3;

// Adds one enabled camera to the base fixture. The helpers read and write the tables with plain
// SQL instead of going through EkdCtrl, so a wrong reading in the controller can't hide behind the
// same wrong reading in the test.
class EkdCtrlTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs without
        // its camera.
        ASSERT_TRUE(AddCamera(kCam, true));
    }
    // Gives the camera's status field as text, or "none" when there is no row, which tells a
    // deleted row from a stored value. The column name goes into the statement as it stands, so
    // pass a literal name.
    std::string StatusColumn(const char* column)
    {
        auto rows = TestQuery(std::string("SELECT ") + column +
                              " FROM camerastatus WHERE cameraid = " + itos(kCam));
        return rows.empty() ? "none" : rows[0];
    }
    // Text, to be compared with itos(port). An empty result means the camera has no record, while
    // a record without a port reads "0".
    std::string StreamOutPort()
    {
        auto rows = TestQuery("SELECT stmout_port FROM camera WHERE id = " + itos(kCam));
        return rows.empty() ? "" : rows[0];
    }
    // Replaces the row instead of adding to it, so StatusColumn, which looks at the first row
    // alone, can't pick up an older one. If the delete fails, the insert is not tried and the
    // caller's ASSERT_TRUE stops the test.
    bool SetRow(int pid, int status)
    {
        return TestSql("DELETE FROM camerastatus WHERE cameraid = " + itos(kCam)) &&
               TestSql("INSERT INTO camerastatus (cameraid, pid, status, updatetime) VALUES (" +
                       itos(kCam) + ", " + itos(pid) + ", " + itos(status) + ", 1)");
    }
    // Counts the argument lists the fake daemon noted, one for a start. A run followed by a
    // restart therefore gives 2, even though the table holds just the latest daemon.
    int Starts() { return static_cast<int>(FakeDaemonLines(EkdPath(), "argv").size()); }
    // The pid of a process that is gone.
    int DeadPid()
    {
        // The child leaves through _exit so that it doesn't run the test program's exit handlers
        // or flush its copied output buffers a second time.
        pid_t pid = fork();
        if (pid == 0)
            _exit(0);
        // Reaping is what makes the pid dead: until then the child stays as a zombie, and a probe
        // with signal 0 would still find it.
        waitpid(pid, nullptr, 0);
        return pid;
    }
};

TEST_F(EkdCtrlTest, RunStartsTheDaemonWithItsPortAndWaitsForRunning)
{
    // A leftover row of a stopped daemon is in place first, so the wait for status 2 can't be met
    // by it, and the pid comparison below shows that the row now belongs to the new daemon.
    ASSERT_TRUE(SetRow(DeadPid(), 4));
    ASSERT_TRUE(InstallEkd("status=2\n"));
    EkdCtrl ctrl(kCam);
    EXPECT_EQ(0, ctrl.Run());
    auto argv = FakeDaemonLines(EkdPath(), "argv");
    ASSERT_EQ(1u, argv.size());
    EXPECT_EQ((std::vector<std::string>{EkdPath(), "-c", "3"}), argv[0]);
    // Ports are handed out from kFirstPort + 1 upwards, not from kFirstPort itself; a range of
    // just kFirstPort has nothing to give, as RunWithoutAFreePortStartsNothing shows.
    EXPECT_TRUE(PathExists(MarkerPath(kFirstPort + 1)));
    EXPECT_EQ(itos(kFirstPort + 1), StreamOutPort());
    auto pids = FakeDaemonLines(EkdPath(), "pid");
    ASSERT_EQ(1u, pids.size());
    EXPECT_EQ(pids[0][0], StatusColumn("pid")) << "the old row was replaced";
    EXPECT_TRUE(EKPlatformSyslogContains("Camera[3]: Run ekd done."));
    EXPECT_EQ(2, ctrl.GetStatus());

    // The refusal has to come from the living daemon's row, as the same controller object is used
    // again. The start count staying at 1 shows that the -1 was not a second start that failed.
    EXPECT_EQ(-1, ctrl.Run()) << "a running daemon is not started twice";
    EXPECT_EQ(1, Starts());

    // Clears the lines of the two runs, so the message looked for below has to come from Kill.
    EKPlatformSyslogClear();
    EXPECT_EQ(0, ctrl.Kill());
    // One SIGINT is the whole stop. Afterwards the row stays with status 4 and the marker file is
    // gone, which frees the port for another camera.
    EXPECT_EQ((std::vector<int>{SIGINT}), FakeDaemonSignals(EkdPath()));
    EXPECT_EQ("4", StatusColumn("status"));
    EXPECT_FALSE(PathExists(MarkerPath(kFirstPort + 1)));
    EXPECT_TRUE(EKPlatformSyslogContains("Camera[3]: Kill ekd done"));
}

// Both states have to be refused before a port is reserved: a marker made by a refused start would
// be missed by the daemon that is already there and has its own port.
TEST_F(EkdCtrlTest, RunRefusesARunningOrRetryingDaemon)
{
    ASSERT_TRUE(InstallEkd("status=2\n"));
    struct Row {
        const char* name;
        int status;
    };
    for (const Row& row : {Row{"running, living pid", 2}, Row{"retrying", 5}}) {
        SCOPED_TRACE(row.name);
        // The test's own pid is certain to be alive, so the row can't be read as one of a dead
        // process, which would count as stopped and allow the start.
        ASSERT_TRUE(SetRow(getpid(), row.status));
        EkdCtrl ctrl(kCam);
        EXPECT_EQ(-1, ctrl.Run());
        EXPECT_FALSE(PathExists(MarkerPath(kFirstPort + 1))) << "no port taken";
        EXPECT_EQ(0, Starts());
    }
}

TEST_F(EkdCtrlTest, RunReadsARowOfADeadProcessAsStopped)
{
    int dead = DeadPid();
    ASSERT_TRUE(SetRow(dead, 2));
    EkdCtrl ctrl(kCam);
    // A stored 2 is checked against the process. Since that pid is gone the answer is 4, but the
    // correction stays in the return value and the table keeps its 2. Run relies on the same
    // reading, so a crashed daemon doesn't block the next start.
    EXPECT_EQ(4, ctrl.GetStatus());
    EXPECT_TRUE(EKPlatformSyslogContains("Indeed, the process[" + itos(dead) + "] isn't existed."));
    EXPECT_EQ("2", StatusColumn("status")) << "the row is left as it is";
    ASSERT_TRUE(InstallEkd("status=2\n"));
    EXPECT_EQ(0, ctrl.Run());
}

// Four ways for a start to fail, all of which return -1 and leave both the marker and the recorded
// port in place. The next start can then take the same port again instead of using up another one.
TEST_F(EkdCtrlTest, RunFailuresKeepThePort)
{
    struct Row {
        const char* name;
        const char* script;
        const char* message;
        int sleeps;   // one-second pauses of the wait
    };
    // A sleeps value of -1 leaves the waiting time unchecked. A silent daemon uses up the full
    // wait, 30 pauses of 1,000,000 microseconds, while a start command that exits with 1 fails
    // before the first pause, so its total is 0.
    const Row rows[] = {
        {"retry", "status=5\n", "Camera[3]: Retry ekd.", -1},
        {"stopped", "status=4\n", "Camera[3]: Run ekd failed.", -1},
        {"no row ever", "status=silent\n", "Camera[3]: Run ekd timeout.", 30},
        {"start fails", "status=exit1\n", "Returned abnormal status [1].", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The daemon of the previous case goes first, so it can't disturb the row and the marker
        // that are set up next.
        KillDaemons();
        ASSERT_TRUE(TestSql("DELETE FROM camerastatus"));
        ASSERT_TRUE(SetRow(DeadPid(), 4));
        // The marker goes but the camera record keeps its port. From the second case on, the run
        // therefore takes the camera's own recorded port again and has to make the marker anew.
        unlink(MarkerPath(kFirstPort + 1).c_str());
        ASSERT_TRUE(InstallEkd(row.script));
        EKPlatformSyslogClear();
        // Sleep adds up over the whole test; without this the silent case would include the pauses
        // of the cases before it.
        clock_->ClearRecord();
        EkdCtrl ctrl(kCam);
        EXPECT_EQ(-1, ctrl.Run());
        EXPECT_TRUE(EKPlatformSyslogContains(row.message));
        EXPECT_TRUE(PathExists(MarkerPath(kFirstPort + 1)));
        EXPECT_EQ(itos(kFirstPort + 1), StreamOutPort());
        if (row.sleeps >= 0) {
            EXPECT_EQ(row.sleeps * 1000000LL, clock_->TotalSleptMicros());
        }
        // The planted row had status 4 and the silent daemon wrote none, so "none" proves that Run
        // removed the old row before it waited. Left there, the 4 would have looked like a daemon
        // that had stopped.
        if (row.sleeps == 30) {
            EXPECT_EQ("none", StatusColumn("status")) << "the old row was deleted";
        }
    }
}

// Checks that a camera holds on to one port however its earlier starts ended. Every start uses a
// new EkdCtrl, so nothing is remembered in the object: the port is found again through the camera
// record.
TEST_F(EkdCtrlTest, FailedStartsAndHostsThatDiedLeaveOnePortPerCamera)
{
    const int kOther = 4;
    ASSERT_TRUE(AddCamera(kOther, true));
    auto portOf = [](int camera) {
        auto rows = TestQuery("SELECT stmout_port FROM camera WHERE id = " + itos(camera));
        return rows.empty() ? 0 : atoi(rows[0].c_str());
    };
    // Counts reserved ports over the part of the range that can be handed out, which leaves out
    // kFirstPort. One marker for a camera is the expected total; more would mean leaked ports.
    auto markers = [this] {
        int count = 0;
        for (int port = kFirstPort + 1; port <= kLastPort; ++port)
            count += PathExists(MarkerPath(port)) ? 1 : 0;
        return count;
    };
    // More failed starts of one camera than the range has ports.
    ASSERT_TRUE(InstallEkd("status=exit1\n"));
    // If a failed start took a fresh port, these six would empty the range, the marker count would
    // rise above 1 and the second camera would find nothing left.
    for (int start = 0; start < 6; ++start)
        EXPECT_EQ(-1, EkdCtrl(kCam).Run());
    EXPECT_EQ(1, markers());
    EXPECT_EQ(kFirstPort + 1, portOf(kCam));
    EXPECT_EQ(-1, EkdCtrl(kOther).Run());
    EXPECT_EQ(kFirstPort + 2, portOf(kOther));
    EXPECT_FALSE(EKPlatformSyslogContains("Failed to get available port."));

    // Three lives of a host that died with the media server running on: no
    // release between them.
    for (int life = 0; life < 3; ++life) {
        SCOPED_TRACE(life);
        // Ends the daemons without Kill, so the markers and the recorded ports stay behind just as
        // they do after a crash of the host.
        KillDaemons();
        ASSERT_TRUE(InstallEkd(""));
        EXPECT_EQ(0, EkdCtrl(kCam).Run());
        EXPECT_EQ(0, EkdCtrl(kOther).Run());
        EXPECT_EQ(2, markers());
        EXPECT_EQ(kFirstPort + 1, portOf(kCam));
        EXPECT_EQ(kFirstPort + 2, portOf(kOther));
    }
    KillDaemons();

    // A port that another camera's record names too is not taken again, nor
    // one whose marker another user made.
    ASSERT_TRUE(TestSql("UPDATE camera SET stmout_port = " + itos(kFirstPort + 1) +
                        " WHERE id = " + itos(kOther)));
    ASSERT_TRUE(InstallEkd("status=exit1\n"));
    EXPECT_EQ(-1, EkdCtrl(kOther).Run());
    EXPECT_EQ(kFirstPort + 3, portOf(kOther));
    // Giving a file to another user needs root, so this part is left out for an ordinary user.
    if (geteuid() == 0) {
        unlink(MarkerPath(kFirstPort + 1).c_str());
        ASSERT_TRUE(WriteFile(MarkerPath(kFirstPort + 1), ""));
        ASSERT_EQ(0, chown(MarkerPath(kFirstPort + 1).c_str(), 65534, 65534));
        // With this marker gone, kFirstPort + 2 is free as well. Getting + 1 back is then a real
        // choice of the camera's own port and not the last one left.
        unlink(MarkerPath(kFirstPort + 2).c_str());
        EXPECT_EQ(-1, EkdCtrl(kCam).Run());
        EXPECT_EQ(kFirstPort + 1, portOf(kCam)) << "the lowest port again, its marker taken back";
        struct stat st;
        // lstat looks at the marker itself and doesn't follow a link. Owner 0 shows that the
        // foreign file was replaced or taken over and not merely accepted as it was.
        ASSERT_EQ(0, lstat(MarkerPath(kFirstPort + 1).c_str(), &st));
        EXPECT_EQ(0u, st.st_uid);
    }
}

// A start that could not save the port it reserved took it for good: no
// record named it, so neither a stop nor the next start released it.
TEST_F(EkdCtrlTest, RunThatCannotSaveItsPortReleasesOnlyThePortItReserved)
{
    const int kOther = 4;
    ASSERT_TRUE(AddCamera(kOther, true));
    struct Row {
        const char* name;
        int ownPort;  // the camera's record and marker before, 0 for none
    };
    // In the first case + 1 is taken by the other camera, so the start reserves + 2 and must give
    // it back. In the second, + 2 was the camera's own before the start and must stay.
    const Row rows[] = {
        {"a fresh port reserved", 0},
        {"the camera's own port taken again", kFirstPort + 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int port = kFirstPort + 1; port <= kLastPort; ++port)
            unlink(MarkerPath(port).c_str());
        // Another camera's port, reserved before.
        ASSERT_TRUE(TestSql("UPDATE camera SET stmout_port = " + itos(kFirstPort + 1) +
                            " WHERE id = " + itos(kOther)));
        ASSERT_TRUE(WriteFile(MarkerPath(kFirstPort + 1), ""));
        ASSERT_TRUE(TestSql("UPDATE camera SET stmout_port = " + itos(row.ownPort) +
                            " WHERE id = " + itos(kCam)));
        if (row.ownPort != 0) {
            ASSERT_TRUE(WriteFile(MarkerPath(row.ownPort), ""));
        }
        ASSERT_TRUE(InstallEkd("status=2\n"));
        EKPlatformSyslogClear();
        {
            // The save waits on the camera's row, held by an edit, past the
            // lock bound; every read goes on.
            DatabaseBoundsSwap bounds(10, 500, 5000);
            // FOR UPDATE blocks other writers of the row but not plain reads. Action can therefore
            // still find the camera and choose a port, and fails at the save, which is the step
            // under test.
            HeldLock held("SELECT id FROM camera WHERE id = " + itos(kCam) + " FOR UPDATE");
            ASSERT_TRUE(held.Ok());
            EXPECT_EQ(-1, EkdCtrl(kCam).Action(EKD_CMD_RUN));
        }
        EXPECT_TRUE(EKPlatformSyslogContains("Unable to save port"));
        EXPECT_EQ(0, Starts());
        for (int port = kFirstPort + 1; port <= kLastPort; ++port) {
            // With ownPort 0 just kFirstPort + 1 is expected, since 0 equals no port of the loop;
            // with kFirstPort + 2 both it and + 1 are.
            bool held = port == kFirstPort + 1 || port == row.ownPort;
            EXPECT_EQ(held, PathExists(MarkerPath(port))) << port;
        }
        EXPECT_EQ(itos(row.ownPort), StreamOutPort());
    }
}

// When the records can't be read, a start can't tell which port is the camera's own. It has to
// fail without making a marker, or repeated tries during an outage would fill the range.
TEST_F(EkdCtrlTest, RunDuringADatabaseOutageReservesNoPort)
{
    // A separate server is halted, so the one the fixture uses keeps running. It is declared
    // before the two swaps because destruction runs backwards: the settings are restored before
    // this server goes away.
    OwnCluster cluster;
    ASSERT_TRUE(cluster.Started());
    DatabaseSettingsSwap settings(cluster.Socket().c_str(), "ekvane");
    DatabaseBoundsSwap bounds(2, 500, 5000);
    // Another camera's port, reserved before.
    ASSERT_TRUE(WriteFile(MarkerPath(kFirstPort + 1), ""));
    ASSERT_TRUE(InstallEkd("status=2\n"));
    ASSERT_TRUE(cluster.Halt());
    // Repeated, so that a leak would show as several markers from kFirstPort + 2 upwards. The
    // marker at + 1 has to stay, because a start without a database can't know whose it is.
    for (int start = 0; start < 3; ++start)
        EXPECT_EQ(-1, EkdCtrl(kCam).Run());
    EXPECT_EQ(0, Starts());
    EXPECT_TRUE(PathExists(MarkerPath(kFirstPort + 1)));
    for (int port = kFirstPort + 2; port <= kLastPort; ++port)
        EXPECT_FALSE(PathExists(MarkerPath(port))) << port;
}

TEST_F(EkdCtrlTest, RunForACameraWithoutARecordStartsNothing)
{
    ASSERT_TRUE(InstallEkd("status=2\n"));
    // Camera 12 was not added, so there is no record to save a port in. No marker may remain, as
    // there would be nothing to find it by later.
    EkdCtrl ctrl(12);
    EXPECT_EQ(-1, ctrl.Run());
    EXPECT_TRUE(EKPlatformSyslogContains("Camera[12] not found."));
    EXPECT_FALSE(PathExists(MarkerPath(kFirstPort + 1))) << "the port goes back";
    EXPECT_EQ(0, Starts());
}

TEST_F(EkdCtrlTest, RunWithoutAFreePortStartsNothing)
{
    // First and last port are the same, and handing out begins one above the first, so this range
    // is empty without planting a single marker.
    SetPortRange(kFirstPort, kFirstPort);
    ASSERT_TRUE(InstallEkd("status=2\n"));
    EkdCtrl ctrl(kCam);
    EXPECT_EQ(-1, ctrl.Run());
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to get available port."));
    EXPECT_EQ(0, Starts());
}

// A stop with nothing to end still succeeds and clears up the port, so a camera whose daemon went
// away by itself doesn't keep its reservation.
TEST_F(EkdCtrlTest, KillWithoutADaemonReleasesThePortAndSignalsNothing)
{
    struct Row {
        const char* name;
        // Whether a camerastatus row exists at all; if not, pid and status are ignored.
        bool row;
        int pid, status;
        bool released;
    };
    // The last two pids are the dangerous ones: kill with 0 signals the caller's process group and
    // with -1 every process the caller may signal. A Kill that passed them on would end this test
    // program too.
    const Row rows[] = {
        {"stopped row", true, 999999, 4, true},
        {"no row", false, 0, 0, true},
        {"retrying, no pid", true, 0, 5, true},
        {"retrying, negative pid", true, -1, 5, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(TestSql("DELETE FROM camerastatus"));
        if (row.row) {
            ASSERT_TRUE(SetRow(row.pid, row.status));
        }
        // No run has reserved a port here, so record and marker are planted by hand, and on + 2
        // instead of the port a fresh reservation would pick.
        ASSERT_TRUE(TestSql("UPDATE camera SET stmout_port = " + itos(kFirstPort + 2)));
        ASSERT_TRUE(WriteFile(MarkerPath(kFirstPort + 2), ""));
        EkdCtrl ctrl(kCam);
        EXPECT_EQ(0, ctrl.Kill());
        EXPECT_EQ(!row.released, PathExists(MarkerPath(kFirstPort + 2)));
    }
}

// When the start command hangs, Run gives up but doesn't end it: no signal is sent and the marker
// stays. Releasing the port could hand it to another camera while the late program still takes it.
TEST_F(EkdCtrlTest, StartCommandThatNeverReturnsFailsAfterThePollingTime)
{
    ASSERT_TRUE(InstallEkd("stuck=1\n"));
    EkdCtrl ctrl(kCam);
    int pid = -1;
    EXPECT_EQ(-1, RunWithStuckStartCommand([&ctrl] { return ctrl.Run(); }, EkdPath(), &pid));
    // Has to be fatal: the pid is signalled further down, and -1 or 0 would address more than one
    // process.
    ASSERT_GT(pid, 0) << "the daemon did not start";
    EXPECT_TRUE(EKPlatformSyslogContains("did not return within 30 s; left running."));
    EXPECT_TRUE(IsProcessAlive(pid)) << "the program is left alone";
    EXPECT_EQ((std::vector<int>{}), FakeDaemonSignals(EkdPath()));
    EXPECT_TRUE(PathExists(MarkerPath(kFirstPort + 1))) << "it may still take its port";
    EXPECT_TRUE(SignalOwnProcess(pid, SIGTERM));
    EXPECT_TRUE(WaitUntil([pid] { return !IsProcessAlive(pid); }, 5000)) << "reaped";
}

// A daemon that tells its pid only after the fixture stopped waiting for it
// (a loaded machine, an emulator) must not turn the pid left unread into
// kill(-1): as root that ends every process of the machine.
TEST_F(EkdCtrlTest, StuckStartWhoseDaemonStartsLateSignalsNothing)
{
    // Sleeps until a signal arrives. It stands in for any unrelated process: if something signals
    // the whole group or all processes, it ends and the Wait below notices.
    ChildProcess bystander([] {
        pause();
        return 0;
    });
    ASSERT_TRUE(bystander.Started());
    ASSERT_TRUE(InstallEkd("stuck=1\nstuck_delay_ms=300\n"));
    // The daemon holds back for 300 ms while the fixture waits 1 ms, so the pid is still unread
    // when the helper gives up.
    stuckPidWaitMs_ = 1;
    EkdCtrl ctrl(kCam);
    // Starts at 0 so that the -1 expected afterwards has to have been written by the helper.
    int pid = 0;
    int result = 0;
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter record(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        result = RunWithStuckStartCommand([&ctrl] { return ctrl.Run(); }, EkdPath(), &pid);
    }
    EXPECT_EQ(-1, result);
    // Fatal because the next line reads entry 0, and an index outside the array aborts the
    // program.
    ASSERT_GE(failures.size(), 1) << "a daemon that did not start fails the test";
    EXPECT_NE(std::string::npos, std::string(failures.GetTestPartResult(0).message()).find(EkdPath()));
    EXPECT_EQ(-1, pid);
    int status = 0;
    EXPECT_FALSE(bystander.Wait(100, &status)) << "a process of the test's group was signalled";
    // The daemon does start; it is ours to end.
    ASSERT_TRUE(WaitForFakeDaemonLine(EkdPath(), "pid", "", 5000));
    // The wait before this line makes sure that a pid was noted, so both indexes are valid.
    pid = atoi(FakeDaemonLines(EkdPath(), "pid")[0][0].c_str());
    EXPECT_EQ((std::vector<int>{}), FakeDaemonSignals(EkdPath())) << "nothing reached it";
    EXPECT_TRUE(SignalOwnProcess(pid, SIGTERM));
    EXPECT_TRUE(WaitUntil([pid] { return !IsProcessAlive(pid); }, 5000));
}

// Restart is a Kill followed by a Run, and the second half is left out when the first fails;
// otherwise two daemons would share one camera and port.
TEST_F(EkdCtrlTest, KillTimeOutKeepsThePortAndRestartStopsThere)
{
    ASSERT_TRUE(InstallEkd("status=2\nsigint=ignore\n"));
    EkdCtrl ctrl(kCam);
    ASSERT_EQ(0, ctrl.Run());
    // Removes any pauses of the Run above from the total, which then has to be the 30 one-second
    // waits of the stop alone.
    clock_->ClearRecord();
    EXPECT_EQ(-1, ctrl.Restart());
    EXPECT_TRUE(EKPlatformSyslogContains("Camera[3]: Kill ekd timeout"));
    EXPECT_EQ(30 * 1000000LL, clock_->TotalSleptMicros());
    EXPECT_TRUE(PathExists(MarkerPath(kFirstPort + 1)));
    EXPECT_EQ(1, Starts()) << "no start after a failed stop";
    // One signal in the whole 30 seconds: the stop neither repeats SIGINT nor goes on to a
    // stronger signal.
    EXPECT_EQ((std::vector<int>{SIGINT}), FakeDaemonSignals(EkdPath()));
}

// Action checks the command and the camera before it hands over to Run, Kill or Restart. An
// unknown command gives 1 and a camera that is disabled, missing or not positive gives -1, so
// callers can tell the two apart.
TEST_F(EkdCtrlTest, ActionOnlyForAnExistingEnabledCamera)
{
    ASSERT_TRUE(AddCamera(8, false));
    ASSERT_TRUE(InstallEkd("status=2\n"));
    // The values 4 and 0 lie just outside the commands; the camera is a valid one, so the 1 can't
    // come from the camera check.
    EXPECT_EQ(1, EkdCtrl(kCam).Action(static_cast<EKD_CMD>(4)));
    EXPECT_EQ(1, EkdCtrl(kCam).Action(static_cast<EKD_CMD>(0)));
    EXPECT_EQ(-1, EkdCtrl(8).Action(EKD_CMD_RUN)) << "disabled";
    EXPECT_EQ(-1, EkdCtrl(9).Action(EKD_CMD_RUN)) << "missing";
    EXPECT_EQ(-1, EkdCtrl(0).Action(EKD_CMD_RUN));
    EXPECT_EQ(-1, EkdCtrl(-2).Action(EKD_CMD_KILL));
    EXPECT_EQ(0, Starts());

    EXPECT_EQ(0, EkdCtrl(kCam).Action(EKD_CMD_RUN));
    EXPECT_EQ(0, EkdCtrl(kCam).Action(EKD_CMD_RESTART));
    // One start from the run and one from the restart. The refused calls above added none.
    EXPECT_EQ(2, Starts());
    EXPECT_EQ(0, EkdCtrl(kCam).Action(EKD_CMD_KILL));
    EXPECT_EQ("4", StatusColumn("status"));
}

TEST_F(EkdCtrlTest, ThreadBodiesRunAndStopTheCamera)
{
    ASSERT_TRUE(InstallEkd("status=2\n"));
    // The camera number travels in the pointer value itself, so there is nothing to allocate or
    // free; intptr_t widens it to pointer size first. Called directly, the body has finished when
    // it returns.
    EXPECT_EQ(nullptr, StartEkdThreadFunc(reinterpret_cast<void*>(static_cast<intptr_t>(kCam))));
    EXPECT_EQ("2", StatusColumn("status"));
    EXPECT_EQ(nullptr, StopEkdThreadFunc(reinterpret_cast<void*>(static_cast<intptr_t>(kCam))));
    EXPECT_EQ("4", StatusColumn("status"));
    // The thread body returns nullptr for a failure as well, so the log line is what shows it.
    EXPECT_EQ(nullptr, StartEkdThreadFunc(reinterpret_cast<void*>(static_cast<intptr_t>(77))));
    EXPECT_TRUE(EKPlatformSyslogContains("Camera[77]: Failed to run"));
}

TEST_F(EkdCtrlTest, LoadReadsTheRow)
{
    EkdCtrl ctrl(kCam);
    // Without a row Load fails and the status is 0, which differs from the 4 of a stopped daemon.
    EXPECT_EQ(-1, ctrl.Load());
    EXPECT_EQ(0, ctrl.GetStatus());
    // Uses a living pid, as a status of 2 with a dead one would be read as 4.
    ASSERT_TRUE(SetRow(getpid(), 2));
    EXPECT_EQ(0, ctrl.Load());
    EXPECT_EQ(2, ctrl.GetStatus());
    ASSERT_TRUE(SetRow(getpid(), 17));
    // No Load comes between the new row and this call, so GetStatus reads the table again by
    // itself. A value it doesn't know, such as 17, is passed on unchanged.
    EXPECT_EQ(17, ctrl.GetStatus()) << "the daemon's own values pass";
}

} // namespace

// After a crash the system may give a daemon's old pid to some other program. The row here says
// running and the pid is alive, but the process is not the daemon, so Kill has to fail and leave
// it alone.
TEST_F(EkdCtrlTest, KillNeverSignalsABystanderThatAStaleRowNames)
{
    ChildProcess bystander([] {
        pause();
        return 0;
    });
    ASSERT_TRUE(bystander.Started());
    ASSERT_TRUE(SetRow(bystander.Pid(), 2));
    EkdCtrl ctrl(kCam);
    EXPECT_EQ(-1, ctrl.Kill());
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to kill ekd. pid is " + itos(bystander.Pid())));
    int status = 0;
    EXPECT_FALSE(bystander.Wait(100, &status));
}

TEST_F(EkdCtrlTest, RunAgainstALockedStatusTableEndsWithinTheLockBound)
{
    ASSERT_TRUE(InstallEkd("status=2\n"));
    DatabaseBoundsSwap bounds(10, 1000, 5000);
    // This mode shuts out plain SELECTs too, unlike a row lock, so even reading the camera's
    // status has to wait.
    HeldLock held("LOCK TABLE camerastatus IN ACCESS EXCLUSIVE MODE");
    ASSERT_TRUE(held.Ok());
    EkdCtrl ctrl(kCam);
    // A monotonic clock measures the time that really passes, whatever happens to the wall time.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, ctrl.Run());
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Two statements wait on the table, each for the lock bound at most.
    EXPECT_LT(seconds, 5.0);
    EXPECT_TRUE(EKPlatformSyslogContains("past the lock bound"));
    EXPECT_EQ(0, Starts());
}

// Run also closes event rows that a killed writer left open, for its own camera and no other. Two
// cameras get the same leftovers, and the second one's row shows that the first one's start didn't
// reach it.
TEST_F(EkdCtrlTest, RunClosesOnlyWhatItsCamerasKilledWriterLeftRecording)
{
    const int other = kCam + 1;
    ASSERT_TRUE(AddCamera(other, true));
    std::vector<std::unique_ptr<WriterProcess>> writers;
    std::vector<std::string> rows;
    // Ten minutes back, so the row is not taken for a recording that has just begun and may still
    // get its file.
    long long start = static_cast<long long>(EKTimeNow()) - 600;
    for (int cam : {kCam, other}) {
        std::string folder = root_->Sub("rec" + itos(cam));
        ASSERT_TRUE(TestSql("UPDATE camera SET fps_2 = 5, recording_path = '" + folder +
                            "' WHERE id = " + itos(cam)));
        writers.emplace_back(new WriterProcess(folder + "/20261226AM/a.avi", 50, false));
        // The kill has to follow this wait, or the file could hold fewer than the 50 frames
        // expected below.
        ASSERT_TRUE(writers.back()->WaitWritten());
        writers.back()->Kill();
        // The writer's last write, whatever its camera's rate says.
        timespec times[2] = {{static_cast<time_t>(start + 10), 0},
                             {static_cast<time_t>(start + 10), 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, (folder + "/20261226AM/a.avi").c_str(), times, 0));
        auto id = TestQuery("INSERT INTO event (camera_id, start_time, stop_time, path, "
                            "recording) VALUES (" +
                            itos(cam) + ", " + std::to_string(start) + ", " +
                            std::to_string(start) + ", '20261226AM/a.avi', true) RETURNING id");
        ASSERT_EQ(1u, id.size());
        rows.push_back(id[0]);
    }
    ASSERT_TRUE(InstallEkd("status=2\n"));
    EkdCtrl ctrl(kCam);
    EXPECT_EQ(0, ctrl.Run());
    // The stop time is the file's last write, 10 s after the start. Joined with ||, a boolean
    // becomes "false", while the plain column in the next query comes back as "t".
    EXPECT_EQ((std::vector<std::string>{"false|50|" + std::to_string(start + 10)}),
              TestQuery("SELECT recording || '|' || framecount || '|' || stop_time FROM event "
                        "WHERE id = " + rows[0]));
    EXPECT_EQ((std::vector<std::string>{"t"}),
              TestQuery("SELECT recording FROM event WHERE id = " + rows[1]));
    EXPECT_EQ(0, ctrl.Kill());
    EXPECT_TRUE(TestSql("DELETE FROM event WHERE id IN (" + rows[0] + ", " + rows[1] + ")"));
}

/*
 * Sets up and takes down the surroundings of a recorder service test, and drives a start command
 * that hangs through its time limit on a fake clock. Paths come from the path table, so the
 * temporary root has to exist before any file is written and has to outlast the killing of the
 * daemons.
 */
#include "support/servicefixture.h"

#include "foundation/ekutils.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "platform/zumtexec.h"

#include "support/childprocess.h"
#include "support/fakedaemon.h"
#include "support/ownsignal.h"
#include "support/testdb.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

InheritedListener::InheritedListener(bool listening)
{
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Port 0 in the address lets the kernel pick a free one, which getsockname then reads back.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        (!listening || listen(fd_, 16) == 0) && getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
    ZUMTExecShareDescriptor(fd_, true);
}

void InheritedListener::Close()
{
    // Sharing is withdrawn while the number still belongs to this socket; once closed, it can be
    // given to another descriptor.
    ZUMTExecShareDescriptor(fd_, false);
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

void ServiceTest::SetUp()
{
    root_.reset(new TempRoot());
    ASSERT_TRUE(UseTestDatabase());
    ASSERT_TRUE(TestSql("DELETE FROM camerastatus") && TestSql("DELETE FROM camera"));
    SetPortRange(kFirstPort, kLastPort);
    clock_.reset(new InstalledFakeClock());
    clock_->SetRealPauseMicros(50000);
    EKPlatformSyslogClear();
}

void ServiceTest::TearDown()
{
    // Goes first because the daemons are looked up by paths that lie under root_.
    KillDaemons();
    clock_.reset();
    root_.reset();
}

void ServiceTest::SetPortRange(int first, int last)
{
    WriteFile(EKSysPath(EK_PATH_EKV_CONF), "port_first=" + itos(first) + "\nport_last=" +
                                               itos(last) + "\nvlc_telnet_password=pw\n");
}

bool ServiceTest::AddCamera(int id, bool enabled)
{
    return TestSql("INSERT INTO camera (id, enabled, name) VALUES (" + itos(id) + ", " +
                   (enabled ? "true" : "false") + ", 'cam" + itos(id) + "')");
}

bool ServiceTest::InstallEkd(const std::string& script)
{
    return InstallFakeDaemon(EkdPath(), FakeEkdDatabaseKeys() + script);
}

std::string ServiceTest::EkdPath() const
{
    return EKSysPath(EK_PATH_EKD_PROGRAM);
}

std::string ServiceTest::MarkerPath(int port) const
{
    return std::string(EKSysPath(EK_PATH_LIVEVIEW_PORT_PREFIX)) + itos(port);
}

void ServiceTest::KillDaemons()
{
    for (EK_SYS_PATH program : {EK_PATH_EKD_PROGRAM, EK_PATH_PQCTRLD_PROGRAM,
                                EK_PATH_MPEG4LIVED_PROGRAM})
        KillFakeDaemons(EKSysPath(program));
    // The path table gives a folder here, not the program, so the file name is added.
    KillFakeDaemons(std::string(EKSysPath(EK_PATH_VLC_DIR)) + "/vlc");
}

int ServiceTest::RunWithStuckStartCommand(const std::function<int()>& start,
                                          const std::string& program, int* pid)
{
    // Stands for "start has not returned yet", so start itself must not return 1000.
    const int kPending = 1000;
    std::atomic<int> result{kPending};
    std::thread run([&] { result = start(); });
    bool started = WaitForFakeDaemonLine(program, "pid", "", stuckPidWaitMs_);
    *pid = started ? atoi(FakeDaemonLines(program, "pid")[0][0].c_str()) : -1;
    // The two moves add up to 29,000,000 + 1,000,001 = 30,000,001 microseconds, one past the 30 s
    // bound. Between them start gets 300 ms of real time to show that it gave up too soon.
    clock_->Advance(29 * 1000000LL);
    bool early = WaitUntil([&] { return result != kPending; }, 300);
    clock_->Advance(1000001);
    // With no pid a short look is enough, as the loop below goes on waiting for up to 200 further
    // steps of one fake second.
    bool ended = WaitUntil([&] { return result != kPending; }, started ? 5000 : 50);
    // Without the daemon's pid those moves may have come before the start
    // began to wait: walk the clock on until it gives up, so that the thread
    // can be joined.
    for (int i = 0; !ended && !started && i < 200; ++i) {
        clock_->Advance(1000000);
        ended = WaitUntil([&] { return result != kPending; }, 50);
    }
    // Lets a start that overstays go; a daemon that never told its pid is
    // not signalled at all.
    if (!ended)
        SignalOwnProcess(*pid, SIGTERM);
    // The thread uses result and start by reference, so it must be joined before this function
    // returns. The expectations come afterwards and do not cut the function short.
    run.join();
    EXPECT_TRUE(started) << program;
    EXPECT_FALSE(early) << "ended before the bound: " << program;
    EXPECT_TRUE(ended) << "still waiting after the bound: " << program;
    return result;
}

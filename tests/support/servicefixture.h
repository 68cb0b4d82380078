// What the recorder service tests share: a temporary root with the port
// range setting, this program's database emptied, a fake clock whose every
// sleep also pauses for real (so the fake daemons' rows land), the syslog
// record cleared, and the fake daemons put at the path table's places.
#ifndef EKVANE_TESTS_SUPPORT_SERVICEFIXTURE_H
#define EKVANE_TESTS_SUPPORT_SERVICEFIXTURE_H

#include "support/fakeclock.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

// A listening socket on 127.0.0.1 shared with every program the library
// starts, so the fake media server can answer on a port no other test can
// take meanwhile.
class InheritedListener {
public:
    // listening false: bound only, so connects are refused until a program
    // that inherited it listens.
    explicit InheritedListener(bool listening = true);
    ~InheritedListener() { Close(); }
    int Fd() const { return fd_; }
    int Port() const { return port_; }
    void Close();

private:
    int fd_ = -1;
    int port_ = 0;
};

class ServiceTest : public ::testing::Test {
protected:
    // The live-view range is kFirstPort + 1 to kLastPort.
    static const int kFirstPort = 47100;
    static const int kLastPort = 47104;

    void SetUp() override;
    void TearDown() override;

    // Writes the port range setting (and keeps the password key).
    void SetPortRange(int first, int last);
    // A camera row of the live table.
    bool AddCamera(int id, bool enabled);
    // The fake ekd at the table's path, following the script lines given
    // (the database keys are added).
    bool InstallEkd(const std::string& script);
    std::string EkdPath() const;
    std::string MarkerPath(int port) const;
    // Kills every fake daemon the test started (by the pids they recorded).
    void KillDaemons();
    // Runs start on a thread while the fake daemon at program (script
    // stuck=1) never returns: moves the fake clock 29 s on, then past 30 s,
    // and gives start's result. The daemon's pid goes to *pid; it is left
    // running. A start that does not end by then fails the test and is let
    // go by stopping the daemon. A daemon that does not tell its pid within
    // stuckPidWaitMs_ fails the test and leaves *pid at -1: the caller stops
    // there (ASSERT_GT) and signals nothing.
    int RunWithStuckStartCommand(const std::function<int()>& start, const std::string& program,
                                 int* pid);
    int stuckPidWaitMs_ = 5000;

    std::unique_ptr<TempRoot> root_;
    std::unique_ptr<InstalledFakeClock> clock_;
};

#endif

// A program started through the platform's runner that a test inspects: which
// descriptors it holds once it runs. For checks that a started program
// inherits nothing of the host by accident.
#ifndef EKVANE_TESTS_SUPPORT_STARTEDPROGRAM_H
#define EKVANE_TESTS_SUPPORT_STARTEDPROGRAM_H

#include "support/scriptedserver.h"

#include <atomic>
#include <string>
#include <sys/types.h>
#include <vector>

// The first bytes of a small file such as one under /proc ("" when none).
std::string ReadSmall(const std::string& path);

// /bin/sleep for the given seconds, started with ZUMTSpawn (quiet); killed
// and reaped when the object goes. before: this process's inheritable
// descriptors (ZUMTInheritableDescriptors) taken before the test made any,
// the ones every child gets (this process inherited them itself).
class SleepingProgram {
public:
    SleepingProgram(int seconds, std::vector<int> before);
    ~SleepingProgram();
    SleepingProgram(const SleepingProgram&) = delete;
    SleepingProgram& operator=(const SleepingProgram&) = delete;

    pid_t Pid() const { return pid_; }
    // Waits up to timeoutMs for the exec, then lists what the program holds
    // above descriptor 2 beyond those of before: "fd -> target" each. One
    // line "not started" when the program never ran.
    std::vector<std::string> StrayDescriptors(int timeoutMs = 5000) const;

private:
    pid_t pid_ = -1;
    std::vector<int> before_;
};

// An HTTP peer on 127.0.0.1 that holds the first request it reads until
// Release, then answers 200 with a body of "ok" and keeps the connection
// open, as a camera does, and records whether the client's close arrives
// within closeMs of the answer.
class HoldingHttpServer {
public:
    explicit HoldingHttpServer(int closeMs = 3000);
    int Port() const { return server_.Port(); }
    // Waits up to timeoutMs for a request to be held.
    bool WaitHeld(int timeoutMs = 5000) const;
    void Release() { released_ = true; }
    // Waits up to timeoutMs for the answered connection's end: whether the
    // client's close came in time.
    bool CloseSeen(int timeoutMs = 10000) const;
    // Once a request is held (a transfer runs on another thread), starts a
    // SleepingProgram(8, before), lists its stray descriptors, then releases
    // the request and waits for the close while the program still runs. The
    // stray list; closeSeen as CloseSeen.
    std::vector<std::string> ProgramStartedWhileHeld(const std::vector<int>& before,
                                                     bool* closeSeen);

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> released_{false};
    std::atomic<int> close_{-1};   // -1 not yet known, 0 not seen, 1 seen
    ScriptedServer server_;
};

#endif

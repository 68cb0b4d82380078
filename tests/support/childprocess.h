// Forked helpers for tests of locks and signals shared between processes.
// Every child runs under its own alarm, and the parent never waits for it
// past a deadline, so a lock that never comes back fails a test instead of
// hanging it.
#ifndef EKVANE_TESTS_SUPPORT_CHILDPROCESS_H
#define EKVANE_TESTS_SUPPORT_CHILDPROCESS_H

#include <functional>
#include <sys/types.h>

class ChildProcess {
public:
    // Forks; the child runs body with an alarm of limitSeconds and exits with
    // its result (never returning into the test program).
    explicit ChildProcess(std::function<int()> body, unsigned limitSeconds = 10);
    // Kills and reaps the child when it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    // Waits up to timeoutMs for the child to end. True when it ended; status
    // is its exit code, or 128 plus the signal that ended it.
    bool Wait(int timeoutMs, int* status);
    // SIGKILL, then reaps.
    void Kill();

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Runs body in a forked child that is process 1 of a PID namespace of its
// own (sharing the IPC namespace, as two containers of one pod do), under
// an alarm of limitSeconds: body's result, 128 plus the signal that ended
// it, 126 when the namespace cannot be made, or -1 when it did not end in
// time.
int RunInNewPidNamespace(const std::function<int()>& body, unsigned limitSeconds = 10);

// A one-way byte channel from a child to its parent (or back).
class BytePipe {
public:
    BytePipe();
    ~BytePipe();
    BytePipe(const BytePipe&) = delete;
    BytePipe& operator=(const BytePipe&) = delete;

    bool Ok() const { return fds_[0] >= 0; }
    bool Send(char byte);
    // True with the next byte when one arrives within timeoutMs.
    bool Receive(char* byte, int timeoutMs);

private:
    int fds_[2] = {-1, -1};
};

// A forked child that runs setup and, when it succeeds, stays until it is
// killed (a live holder of something shared); Ready once setup succeeded.
class StayingChild {
public:
    explicit StayingChild(const std::function<bool()>& setup);
    bool Ready() const { return ready_; }
    void Kill() { child_.Kill(); }

private:
    BytePipe fromChild_;
    ChildProcess child_;
    bool ready_ = false;
};

// Asks a program the test started to end (SIGTERM), waits up to five
// seconds, then kills it; reaps it either way.
void TerminateAndReap(pid_t pid);

// Polls condition every millisecond for up to timeoutMs.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);

// A block of memory shared with forked children (anonymous, MAP_SHARED).
class SharedBlock {
public:
    explicit SharedBlock(size_t size);
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    void* Data() const { return data_; }
    template <class T> T* As() const { return static_cast<T*>(data_); }

private:
    void* data_ = nullptr;
    size_t size_ = 0;
};

#endif

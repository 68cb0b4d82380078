// A count of detached threads still at work, so that a host (or a test) can
// wait, with a bound, until the ones it started have ended.
#ifndef EKVANE_PLATFORM_EKTHREADCOUNT_H
#define EKVANE_PLATFORM_EKTHREADCOUNT_H

#include "platform/ekabi.h"

#include <condition_variable>
#include <mutex>

class EKThreadCount {
public:
    void Enter();
    void Leave();
    // Counts and starts a detached thread running body with arg; the body
    // calls Leave at its end. 0, or -1 when it could not start (not counted).
    int StartDetached(void* (*body)(void*), void* arg);
    // Whether none is at work, waiting up to timeoutMs for it.
    bool WaitIdle(int timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable idle_;
    int running_ = 0;
};

#endif

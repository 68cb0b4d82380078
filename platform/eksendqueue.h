// A queue of jobs for one worker thread at a time, taken in order: the
// notification senders hand it their messages, so a burst never opens
// more than one connection to the server, and the number of threads stays
// bounded whatever the callers do. Each process has a queue and a worker of
// its own: a forked child's copy holds the parent's jobs (never to be run
// twice) and may count a worker the child does not have.
#ifndef EKVANE_PLATFORM_EKSENDQUEUE_H
#define EKVANE_PLATFORM_EKSENDQUEUE_H

#include "platform/ekabi.h"

#include "platform/ekprocesslocal.h"
#include "platform/ekthreadcount.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

class EKSendQueue {
public:
    // At most limit jobs wait. onIdle, when given, runs on the worker each
    // time it finds the queue empty, before it ends.
    explicit EKSendQueue(size_t limit, std::function<void()> onIdle = nullptr)
        : limit_(limit), onIdle_(std::move(onIdle))
    {
    }
    EKSendQueue(const EKSendQueue&) = delete;
    EKSendQueue& operator=(const EKSendQueue&) = delete;

    // Queues job and starts the worker when none runs. false, with nothing
    // queued, when the queue is full or no worker could be started.
    bool Post(std::function<void()> job);
    // Whether this process's worker is idle, waiting up to timeoutMs.
    bool WaitIdle(int timeoutMs);

private:
    struct State {
        EKThreadCount threads;
        std::mutex mutex;
        std::deque<std::function<void()>> jobs;
        bool working = false;
    };
    static void* Work(void* self);

    size_t limit_;
    std::function<void()> onIdle_;
    EKProcessLocal<State> state_;
};

#endif

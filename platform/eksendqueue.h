// A queue of jobs for one worker thread at a time, taken in order: the
// notification senders hand it their messages, so a burst never opens
// more than one connection to the server, and the number of threads stays
// bounded whatever the callers do.
#ifndef EKVANE_PLATFORM_EKSENDQUEUE_H
#define EKVANE_PLATFORM_EKSENDQUEUE_H

#include "platform/ekabi.h"

#include "platform/ekthreadcount.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

class EKSendQueue {
public:
    // The worker is counted in threads; at most limit jobs wait. onIdle,
    // when given, runs on the worker each time it finds the queue empty,
    // before it ends.
    EKSendQueue(EKThreadCount& threads, size_t limit, std::function<void()> onIdle = nullptr)
        : threads_(threads), limit_(limit), onIdle_(std::move(onIdle))
    {
    }
    EKSendQueue(const EKSendQueue&) = delete;
    EKSendQueue& operator=(const EKSendQueue&) = delete;

    // Queues job and starts the worker when none runs. false, with nothing
    // queued, when the queue is full or no worker could be started.
    bool Post(std::function<void()> job);

private:
    static void* Work(void* self);

    EKThreadCount& threads_;
    size_t limit_;
    std::function<void()> onIdle_;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool working_ = false;
};

#endif

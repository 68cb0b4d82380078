/*
 * Counts detached threads under one mutex and wakes the waiters when the count falls to zero.
 */
#include "platform/ekthreadcount.h"

#include <chrono>
#include <pthread.h>

void EKThreadCount::Enter()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++running_;
}

void EKThreadCount::Leave()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (--running_ == 0)
        idle_.notify_all();
}

bool EKThreadCount::WaitIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                          [this] { return running_ == 0; });
}

int EKThreadCount::StartDetached(void* (*body)(void*), void* arg)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return -1;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // Counted before the thread exists: a quick body could otherwise call Leave first and take the
    // count to -1, and WaitIdle could miss a thread just started.
    Enter();
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, body, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        Leave();
        return -1;
    }
    return 0;
}

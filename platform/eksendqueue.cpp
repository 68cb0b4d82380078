/*
 * Runs posted jobs in order on a detached worker, which Post starts when none is working and which
 * ends once the queue is empty; one mutex guards both the queue and the working flag.
 */
#include "platform/eksendqueue.h"

#include <utility>

bool EKSendQueue::Post(std::function<void()> job)
{
    State& state = state_.Get();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.jobs.size() >= limit_)
        return false;
    state.jobs.push_back(std::move(job));
    if (state.working)
        return true;
    // The lock is still held, so the new worker cannot read the queue before working is set, and
    // on failure the last job is still this one.
    if (state.threads.StartDetached(Work, this) != 0) {
        state.jobs.pop_back();
        return false;
    }
    state.working = true;
    return true;
}

bool EKSendQueue::WaitIdle(int timeoutMs)
{
    return state_.Get().threads.WaitIdle(timeoutMs);
}

void* EKSendQueue::Work(void* self)
{
    EKSendQueue& queue = *static_cast<EKSendQueue*>(self);
    State& state = queue.state_.Get();
    for (bool idleDone = false;;) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            if (state.jobs.empty() && (idleDone || !queue.onIdle_)) {
                // Cleared under the lock that saw the queue empty, so a later Post starts a new
                // worker.
                state.working = false;
                break;
            }
            if (!state.jobs.empty()) {
                job = std::move(state.jobs.front());
                state.jobs.pop_front();
            }
        }
        // Jobs posted while the idle work runs are taken before the end.
        if (job) {
            job();
            idleDone = false;
        } else {
            queue.onIdle_();
            idleDone = true;
        }
    }
    state.threads.Leave();
    return nullptr;
}

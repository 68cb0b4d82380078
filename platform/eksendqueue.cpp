#include "platform/eksendqueue.h"

#include <utility>

bool EKSendQueue::Post(std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (jobs_.size() >= limit_)
        return false;
    jobs_.push_back(std::move(job));
    if (working_)
        return true;
    if (threads_.StartDetached(Work, this) != 0) {
        jobs_.pop_back();
        return false;
    }
    working_ = true;
    return true;
}

void* EKSendQueue::Work(void* self)
{
    EKSendQueue& queue = *static_cast<EKSendQueue*>(self);
    for (bool idleDone = false;;) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> lock(queue.mutex_);
            if (queue.jobs_.empty() && (idleDone || !queue.onIdle_)) {
                queue.working_ = false;
                break;
            }
            if (!queue.jobs_.empty()) {
                job = std::move(queue.jobs_.front());
                queue.jobs_.pop_front();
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
    queue.threads_.Leave();
    return nullptr;
}

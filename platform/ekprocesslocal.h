// State that lives from one call to the next (a connection cache and the
// mutex guarding it) and belongs to the process that made it. A forked
// child gets fresh state on its first use: the parent's is never used in the
// child, whose copy of a kept-open connection is the parent's session, and
// whose copy of a mutex another thread of the parent held stays locked. Nor
// is it cleaned up there (a clean-up would speak on the parent's
// connections): the child leaves its copy alone.
#ifndef EKVANE_PLATFORM_EKPROCESSLOCAL_H
#define EKVANE_PLATFORM_EKPROCESSLOCAL_H

#include "platform/ekabi.h"

#include <atomic>
#include <sys/types.h>
#include <unistd.h>

template <class T> class EKProcessLocal {
public:
    // The state of this process, made on its first use here. Never
    // destroyed: a detached thread may still use it while the process exits.
    T& Get()
    {
        pid_t self = getpid();
        Slot* slot = slot_.load(std::memory_order_acquire);
        if (slot && slot->maker == self)
            return slot->value;
        Slot* fresh = new Slot(self);
        // Another thread of this process may have made it meanwhile.
        if (slot_.compare_exchange_strong(slot, fresh, std::memory_order_acq_rel))
            return fresh->value;
        delete fresh;
        return slot->value;
    }

private:
    struct Slot {
        explicit Slot(pid_t pid) : maker(pid) {}
        pid_t maker;
        T value;
    };
    std::atomic<Slot*> slot_{nullptr};
};

#endif

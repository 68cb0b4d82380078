#include "foundation/worker.h"

#include "foundation/ekdiag.h"
#include "platform/ekclock.h"

#include <cerrno>
#include <ctime>

namespace {

// How long Destroy waits for woken waiters to leave the condition.
const long long kLeaveMicros = 1000 * 1000;

// Parties inside pthread_cond_wait on the condition, as glibc counts them
// (bits 3 and up of __wrefs). A party killed there is never taken off, and
// pthread_cond_destroy waits for the count to reach 0.
unsigned CondWaiters(pthread_cond_t& condition)
{
#if defined(__GLIBC__)
    return __atomic_load_n(&condition.__data.__wrefs, __ATOMIC_ACQUIRE) >> 3;
#else
    (void)condition;
    return 0;
#endif
}

} // namespace

int Worker::Init()
{
    started_ = 0;

    pthread_mutexattr_t mutexAttr;
    if (pthread_mutexattr_init(&mutexAttr) != 0) {
        EKLOGERR("pthread_mutexattr_init failed");
        return -1;
    }
    pthread_condattr_t condAttr;
    if (pthread_condattr_init(&condAttr) != 0) {
        EKLOGERR("pthread_condattr_init() failed");
        pthread_mutexattr_destroy(&mutexAttr);
        return -1;
    }

    int error = pthread_mutexattr_setpshared(&mutexAttr, PTHREAD_PROCESS_SHARED);
    if (error != 0) {
        EKLOGERR("pthread_mutexattr_setpshared() %d", error);
    }
    // A process killed between Lock and Unlock must not block the others.
    error = pthread_mutexattr_setrobust(&mutexAttr, PTHREAD_MUTEX_ROBUST);
    if (error != 0) {
        EKLOGERR("pthread_mutexattr_setrobust() %d", error);
    }
    error = pthread_condattr_setpshared(&condAttr, PTHREAD_PROCESS_SHARED);
    if (error != 0) {
        EKLOGERR("pthread_condattr_setpshared() %d", error);
    }

    int result = 0;
    if (pthread_mutex_init(&mutex_, &mutexAttr) != 0) {
        EKLOGERR("pthread_mutex_init()");
        result = -1;
    } else if (pthread_cond_init(&condition_, &condAttr) != 0) {
        pthread_mutex_destroy(&mutex_);
        EKLOGERR("pthread_cond_init()");
        result = -1;
    }
    pthread_condattr_destroy(&condAttr);
    pthread_mutexattr_destroy(&mutexAttr);
    return result;
}

namespace {

// The absolute clock the shared condition and mutex wait by; zero (a limit
// long past, so the wait ends at once) when it cannot be read.
timespec RealtimeNow()
{
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        EKLOGERR("Cannot read the clock: %m");
        now = timespec{};
    }
    return now;
}

} // namespace

int Worker::Destroy()
{
    // Live waiters leave on the broadcast; one killed while it waited never
    // does, and destroying the condition under it would block for ever.
    // Nor does a holder that never lets go block it.
    // Tried, not timed: a timed lock that takes over a dead holder's mutex
    // (EOWNERDEAD) is not seen as locked by ThreadSanitizer, which then
    // reports our unlock; and the bound is on the monotonic clock seam.
    long long lockUntil = EKMonotonicMicros() + kLeaveMicros;
    int locked;
    while ((locked = pthread_mutex_trylock(&mutex_)) == EBUSY &&
           EKMonotonicMicros() < lockUntil)
        EKSleepMicros(1000);
    if (locked == EOWNERDEAD) {
        locked = pthread_mutex_consistent(&mutex_);
    }
    if (locked != 0) {
        EKLOGERR("mutex not free: %d", locked);
        return EBUSY;
    }
    pthread_cond_broadcast(&condition_);
    Unlock();
    long long until = EKMonotonicMicros() + kLeaveMicros;
    unsigned waiters;
    while ((waiters = CondWaiters(condition_)) != 0) {
        if (EKMonotonicMicros() >= until) {
            EKLOGERR("%u waiters never left the condition (killed while waiting?)", waiters);
            return EBUSY;
        }
        EKSleepMicros(1000);
    }
    int result = pthread_mutex_destroy(&mutex_);
    if (result != 0) {
        return result;
    }
    return pthread_cond_destroy(&condition_);
}

int Worker::Lock()
{
    int result = pthread_mutex_lock(&mutex_);
    if (result == EOWNERDEAD) {
        // The count is a plain int, always consistent: take the mutex over.
        result = pthread_mutex_consistent(&mutex_);
    }
    return result;
}

int Worker::Unlock()
{
    return pthread_mutex_unlock(&mutex_);
}

// Every waiter tests the same count, so a change wakes them all: a signal
// would leave the others asleep (for ever with Wait(0)), or wake one killed
// while it waited and nobody else.
int Worker::Change(int step)
{
    int result = Lock();
    if (result != 0) {
        EKLOGERR("lock: %d", result);
        return result;
    }
    __atomic_store_n(&started_, started_ + step, __ATOMIC_RELAXED);
    pthread_cond_broadcast(&condition_);
    Unlock();
    return 0;
}

int Worker::Start()
{
    return Change(1);
}

int Worker::Stop()
{
    return Change(-1);
}

bool Worker::Started() const
{
    return __atomic_load_n(&started_, __ATOMIC_RELAXED) > 0;
}

int Worker::Wait(int seconds)
{
    timespec until = RealtimeNow();
    int result;
    if (seconds == 0) {
        result = pthread_cond_wait(&condition_, &mutex_);
    } else {
        until.tv_sec += seconds;
        result = pthread_cond_timedwait(&condition_, &mutex_, &until);
    }
    if (result == EOWNERDEAD) {
        // Woken holding a mutex whose last holder died: a wake like any other.
        result = pthread_mutex_consistent(&mutex_);
    }
    return result;
}

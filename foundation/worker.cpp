#include "foundation/worker.h"

#include "foundation/ekdiag.h"

#include <cerrno>
#include <ctime>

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

int Worker::Destroy()
{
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

int Worker::Start()
{
    Lock();
    __atomic_store_n(&started_, started_ + 1, __ATOMIC_RELAXED);
    pthread_cond_signal(&condition_);
    Unlock();
    return 0;
}

int Worker::Stop()
{
    Lock();
    __atomic_store_n(&started_, started_ - 1, __ATOMIC_RELAXED);
    pthread_cond_signal(&condition_);
    Unlock();
    return 0;
}

bool Worker::Started() const
{
    return __atomic_load_n(&started_, __ATOMIC_RELAXED) > 0;
}

int Worker::Wait(int seconds)
{
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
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

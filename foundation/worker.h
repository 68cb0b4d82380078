// A start and stop signal shared by processes (or threads): a count of start
// requests not yet matched by a stop, under a mutex, with a condition that a
// waiting party sleeps on until the count changes or its time runs out.
//
// The mutex and the condition are process-shared and the object holds no
// pointers, so it may live in memory that several processes map; it is never
// copied or moved once Init has run.
//
// Waiting side: Lock; while the state is not the wanted one, Wait; Unlock.
// Wait returns after one signal or time-out, so the caller tests again.
// Signalling side: Start or Stop, which lock by themselves.
#ifndef EKVANE_FOUNDATION_WORKER_H
#define EKVANE_FOUNDATION_WORKER_H

#include "platform/ekabi.h"

#include <pthread.h>
#include <type_traits>

class Worker {
public:
    // Count 0, mutex and condition process-shared. 0, or -1 (logged).
    int Init();
    // Takes the mutex (at most a second's wait), wakes every waiter and waits
    // up to a second for them to leave, then destroys the mutex and the
    // condition; the first failing result, or 0. EBUSY (logged, nothing
    // destroyed) when the mutex stays held or a waiter never left, as one
    // killed while it waited never does.
    int Destroy();

    // The pthread results. A holder that died with the mutex held does not
    // block the others: the next Lock takes the mutex over and gives 0.
    int Lock();
    int Unlock();

    // Count plus or minus one and every waiting party woken; 0, or the
    // error of Lock (logged, count unchanged).
    int Start();
    int Stop();

    // The count is above 0 (read without the mutex).
    bool Started() const;
    bool Stopped() const { return !Started(); }

    // With the mutex held: waits for a signal, without a limit when seconds
    // is 0, else until that many seconds of the wall clock have passed.
    // 0 when signalled, ETIMEDOUT when the time ran out, else the error.
    int Wait(int seconds);

private:
    int Change(int step);

    pthread_mutex_t mutex_;
    pthread_cond_t condition_;
    int started_;
};

static_assert(std::is_trivial<Worker>::value && std::is_standard_layout<Worker>::value,
              "Worker lives in shared memory");

#endif

// Carries out a guard on a worker thread of its own (wakes every 200 ms):
// from the slot of the current half-hour and the camera's motion and input
// status it starts and stops patrols in the low slot of a patrol executor,
// which must outlive it.
#ifndef EKVANE_PTZ_GUARDEXECUTOR_H
#define EKVANE_PTZ_GUARDEXECUTOR_H

#include "platform/ekabi.h"

#include "detect/eventstatusbuf.h"
#include "ptz/guard.h"
#include "ptz/patrolExecutor.h"

#include <atomic>
#include <pthread.h>

enum {
    GUARD_STATE_IDLE = 0,
    GUARD_STATE_PATROL = 1,
    GUARD_STATE_PAUSE = 2,
    GUARD_STATE_COOLDOWN = 3,
};

enum {
    GUARD_CMD_NONE = 0,
    GUARD_CMD_START = 1,
    GUARD_CMD_STOP = 2,
    GUARD_CMD_TERMINATE = 3,
};

class GuardExecutor {
public:
    explicit GuardExecutor(int id);
    // Ends a worker that still runs.
    ~GuardExecutor();
    GuardExecutor(const GuardExecutor&) = delete;
    GuardExecutor& operator=(const GuardExecutor&) = delete;

    // Starts the worker: 0; -2 for a null executor; -1 when called again.
    // A negative interval counts as 0.
    int Init(PatrolExecutor* executor, int cycle, int interval);
    void AnalyzeSchedule(EVENT_STATUS motion, EVENT_STATUS input, GuardScheduleInfo slot);
    // Ends and joins the worker; 0 (also with no worker).
    int Terminate();
    int ExcuteMain();
    static void* ThreadFuncExcute(void* executor);
    static int DestroyLock(pthread_mutex_t* mutex);

    int GetState() const { return state.load(); }

private:
    int id;
    int cycle;
    int interval;
    // Written by the worker, read by the analysis on the host's thread.
    std::atomic<int> curPatrolId;
    std::atomic<int> curType;
    int reqPatrolId;
    int reqType;
    std::atomic<int> state;
    int command;
    PatrolExecutor* patrolExecutor;
    pthread_t thread;
    bool threadStarted;
    bool initialised;
    pthread_mutex_t mutex;
};

#endif

// Runs patrols on a worker thread of its own. Two request slots: the low one
// (the guard executor's) and the high one, which takes the camera away from
// a running low-slot patrol. The worker wakes every 500 ms.
#ifndef EKVANE_PTZ_PATROLEXECUTOR_H
#define EKVANE_PTZ_PATROLEXECUTOR_H

#include "platform/ekabi.h"

#include "ptz/patrol.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <sys/time.h>

enum PATROL_EXEC_TYPE : int {
    PATROL_EXEC_LOW = 0,
    PATROL_EXEC_HIGH = 1,
    PATROL_EXEC_NONE = 2,
};

enum {
    PATROL_STATUS_IDLE = 0,
    PATROL_STATUS_LOADING = 1,
    PATROL_STATUS_RUNNING = 2,
};

// A stopwatch with a limit in microseconds, on the wall clock.
class TimeCount {
public:
    TimeCount();
    explicit TimeCount(uint64_t limit);

    void SetCountingTime(uint64_t limit) { countingTime = limit; }
    void BeginCountFromNow();
    // Starts the count when it never was; true once the limit has passed
    // (and when the clock went back).
    bool IsExceed();

private:
    uint64_t countingTime;
    timeval startTime;
};

class PatrolExecutor {
public:
    PatrolExecutor();
    // Ends the worker after the step in hand and joins it.
    ~PatrolExecutor();
    PatrolExecutor(const PatrolExecutor&) = delete;
    PatrolExecutor& operator=(const PatrolExecutor&) = delete;

    // 0; -2 for a slot other than low and high.
    int Execute(int patrolId, PATROL_EXEC_TYPE slot);
    int RemovePatrol(PATROL_EXEC_TYPE slot);
    int GetStatus() const { return status.load(); }

    // The worker's own steps.
    void ResetCommand();
    void GetExcutePatrolId(int& patrolId, PATROL_EXEC_TYPE& slot);
    void ClearPatrolData(int patrolId, PATROL_EXEC_TYPE slot);
    void ExecFinish(int patrolId);
    // 0 a patrol was loaded and starts from its first stop; 1 the patrol in
    // hand goes on; -1 nothing to run.
    int ChangeExcutePatrol(Patrol& patrol);
    void InitExecParam(bool& passDone, int& step, TimeCount& stay, int stayTime);
    // 0 moved; -1 the pass is complete or the step failed; -2 a bad index.
    int ExecPatrol(const Patrol& patrol, int& step, bool& passDone);
    int ExcuteMain();
    static void* ThreadFuncExcute(void* executor);
    static int DestroyLock(pthread_mutex_t* mutex);

private:
    // Pending work, taken by the worker in this order. No request replaces
    // another: each is a flag of its own, and the end is final.
    struct Pending {
        bool end = false;
        bool execute = false;
        bool removedHigh = false;
        bool removedLow = false;
        bool Any() const { return end || execute || removedHigh || removedLow; }
    };

    Pending TakePending();
    int Choose(Patrol& patrol, bool keepHighForLow);
    bool StartPatrol(const Patrol& patrol, int& step, bool& passDone, TimeCount& stay);

    int slotPatrolId[2];
    std::atomic<int> status;
    std::atomic<int> execType;
    Pending pending;
    pthread_t thread;
    bool threadStarted;
    pthread_mutex_t mutex;
};

#endif

/*
 * Plays one patrol at a time on a worker thread, moving the camera from stop to stop and staying
 * at each for the patrol's stay time. Other threads post through the two slots and the pending
 * flags, under the mutex, and do not wait for the camera. The worker collects the flags at each
 * wake; ChangeExcutePatrol picks and loads a patrol, StartPatrol makes its first move and
 * ExecPatrol the later ones. ExecFinish clears only the slot of the patrol that ended, so a low
 * request pushed aside by a high one is still there to start afterwards.
 */
#include "ptz/patrolExecutor.h"

#include "driver/camapifactory.h"
#include "foundation/delaytimer.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"
#include "platform/ekclock.h"
#include "ptz/ptzdriver.h"

namespace {

// In microseconds. A stay is checked only at a wake, so it can last up to about one period longer
// than asked.
const int kWorkerPeriod = 500000;

class Lock {
public:
    explicit Lock(pthread_mutex_t& mutex) : mutex_(mutex) { pthread_mutex_lock(&mutex_); }
    ~Lock() { pthread_mutex_unlock(&mutex_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    pthread_mutex_t& mutex_;
};

// PATROL_EXEC_NONE is 2, one past the end of slotPatrolId, so a slot is tested here before it
// serves as an index.
bool IsSlot(int slot)
{
    return slot == PATROL_EXEC_LOW || slot == PATROL_EXEC_HIGH;
}

} // namespace

TimeCount::TimeCount() : countingTime(0)
{
    startTime.tv_sec = 0;
    startTime.tv_usec = 0;
}

TimeCount::TimeCount(uint64_t limit) : TimeCount()
{
    countingTime = limit;
}

void TimeCount::BeginCountFromNow()
{
    EKGetTimeOfDay(&startTime);
}

bool TimeCount::IsExceed()
{
    if (startTime.tv_sec == 0)
        BeginCountFromNow();
    timeval now;
    EKGetTimeOfDay(&now);
    long long elapsed = TimevalDiffMicros(startTime, now);
    if (elapsed < 0)
        return true;
    return static_cast<uint64_t>(elapsed) >= countingTime;
}

PatrolExecutor::PatrolExecutor()
    : status(PATROL_STATUS_IDLE), execType(PATROL_EXEC_NONE), threadStarted(false)
{
    slotPatrolId[PATROL_EXEC_LOW] = 0;
    slotPatrolId[PATROL_EXEC_HIGH] = 0;
    pthread_mutex_init(&mutex, nullptr);
    threadStarted = pthread_create(&thread, nullptr, ThreadFuncExcute, this) == 0;
    if (!threadStarted)
        EKLOGERR("Failed to start the patrol worker");
}

PatrolExecutor::~PatrolExecutor()
{
    {
        // The lock is given up before the join: the worker needs it in TakePending to see the end
        // flag, and the join would wait forever otherwise.
        Lock lock(mutex);
        pending.end = true;
    }
    if (threadStarted)
        pthread_join(thread, nullptr);
    DestroyLock(&mutex);
}

int PatrolExecutor::Execute(int patrolId, PATROL_EXEC_TYPE slot)
{
    if (!IsSlot(slot))
        return -2;
    Lock lock(mutex);
    slotPatrolId[slot] = patrolId;
    pending.execute = true;
    return 0;
}

int PatrolExecutor::RemovePatrol(PATROL_EXEC_TYPE slot)
{
    if (!IsSlot(slot))
        return -2;
    Lock lock(mutex);
    slotPatrolId[slot] = 0;
    if (slot == PATROL_EXEC_HIGH)
        pending.removedHigh = true;
    else
        pending.removedLow = true;
    return 0;
}

void PatrolExecutor::ResetCommand()
{
    Lock lock(mutex);
    bool end = pending.end;
    pending = Pending();
    pending.end = end;
}

PatrolExecutor::Pending PatrolExecutor::TakePending()
{
    // Copying and clearing under one lock leaves a request posted later for the next wake instead
    // of wiping it.
    Lock lock(mutex);
    Pending taken = pending;
    bool end = pending.end;
    pending = Pending();
    pending.end = end;
    return taken;
}

void PatrolExecutor::GetExcutePatrolId(int& patrolId, PATROL_EXEC_TYPE& slot)
{
    Lock lock(mutex);
    if (slotPatrolId[PATROL_EXEC_HIGH] != 0) {
        patrolId = slotPatrolId[PATROL_EXEC_HIGH];
        slot = PATROL_EXEC_HIGH;
    } else if (slotPatrolId[PATROL_EXEC_LOW] != 0) {
        patrolId = slotPatrolId[PATROL_EXEC_LOW];
        slot = PATROL_EXEC_LOW;
    } else {
        patrolId = 0;
        slot = PATROL_EXEC_NONE;
    }
}

void PatrolExecutor::ClearPatrolData(int patrolId, PATROL_EXEC_TYPE slot)
{
    if (!IsSlot(slot))
        return;
    Lock lock(mutex);
    // A request posted meanwhile stays.
    if (slotPatrolId[slot] == patrolId)
        slotPatrolId[slot] = 0;
}

void PatrolExecutor::ExecFinish(int patrolId)
{
    status = PATROL_STATUS_IDLE;
    // Must run while execType still names the slot; once it is NONE, ClearPatrolData does nothing.
    ClearPatrolData(patrolId, static_cast<PATROL_EXEC_TYPE>(execType.load()));
    execType = PATROL_EXEC_NONE;
}

int PatrolExecutor::ChangeExcutePatrol(Patrol& patrol)
{
    return Choose(patrol, true);
}

int PatrolExecutor::Choose(Patrol& patrol, bool keepHighForLow)
{
    int heldId = patrol.GetId();
    int running = execType.load();
    int wantedId = 0;
    PATROL_EXEC_TYPE wanted = PATROL_EXEC_NONE;
    GetExcutePatrolId(wantedId, wanted);
    if (wantedId <= 0) {
        execType = PATROL_EXEC_NONE;
        status = PATROL_STATUS_IDLE;
        ClearPatrolData(wantedId, wanted);
        return -1;
    }
    // The low slot is wanted only if the high one read as 0 above, so this can hold for a running
    // high patrol only when its id was posted again between the two locks. The block ends the lock
    // because the calls below take the mutex themselves.
    bool highStillRequested = false;
    {
        Lock lock(mutex);
        highStillRequested = slotPatrolId[PATROL_EXEC_HIGH] == heldId;
    }
    if ((keepHighForLow && status == PATROL_STATUS_RUNNING && running == PATROL_EXEC_HIGH &&
         wanted == PATROL_EXEC_LOW && highStillRequested) ||
        (wanted == running && wantedId == heldId))
        return 1;

    status = PATROL_STATUS_LOADING;
    // Loaded aside, so the patrol in hand is whole if this one fails.
    Patrol loaded;
    if (loaded.Load(wantedId) != 0) {
        EKLOGERR("Load patrol %d failure.", wantedId);
        if (wanted == PATROL_EXEC_LOW) {
            execType = PATROL_EXEC_NONE;
            status = PATROL_STATUS_IDLE;
            ClearPatrolData(wantedId, PATROL_EXEC_LOW);
            return -1;
        }
        // With the failed request cleared, the second look finds the low slot or nothing. If low
        // patrol 3 is running and high patrol 12 cannot be loaded, the second look wants 3 again
        // and gives 1; the status goes from LOADING back to RUNNING and 3 goes on at its step.
        ClearPatrolData(wantedId, PATROL_EXEC_HIGH);
        int again = Choose(patrol, false);
        if (again == 1)
            status = PATROL_STATUS_RUNNING;
        return again;
    }
    patrol = loaded;
    if (patrol.GetPresetListNum() > 0) {
        status = PATROL_STATUS_RUNNING;
        execType = wanted;
        return 0;
    }
    // An empty patrol also gives 0. StartPatrol then fails on it, and for an execute request the
    // worker chooses once more and reaches the other slot.
    execType = PATROL_EXEC_NONE;
    status = PATROL_STATUS_IDLE;
    ClearPatrolData(wantedId, wanted);
    return 0;
}

void PatrolExecutor::InitExecParam(bool& passDone, int& step, TimeCount& stay, int stayTime)
{
    passDone = false;
    step = 0;
    // A negative value would become a huge unsigned one and the stay would never end. Seconds turn
    // into microseconds: 15 gives 15000000.
    if (stayTime < 0)
        stayTime = 0;
    stay.SetCountingTime(static_cast<uint64_t>(stayTime) * 1000000ULL);
}

// Moves to the stop at step, then advances. With three stops the calls move to 0, 1 and 2; the
// third sets passDone and puts step back to 0. The fourth moves to stop 0 again and returns -1, so
// a patrol runs one pass per request and leaves the camera at its first stop.
int PatrolExecutor::ExecPatrol(const Patrol& patrol, int& step, bool& passDone)
{
    int count = patrol.GetPresetListNum();
    if (count == 0) {
        EKLOGERR("No preset to execute.");
        return -1;
    }
    if (step < 0 || step >= count) {
        EKLOGERR("Parameter error.");
        return -2;
    }
    PRESET_INFO preset;
    if (patrol.GetPresetFromList(step, &preset) != 0) {
        EKLOGERR("Get preset information failure.");
        return -1;
    }
    CameraAPI* driver = PtzNewCameraDriver(patrol.GetCamId());
    if (!driver)
        return -1;
    // "kyvo" and the position: the name the system gives the presets it sets.
    std::string name = "kyvo" + itos(preset.position);
    int rc = driver->LensPreset(preset.position, name);
    releaseCameraAPI(driver);
    if (rc != 0) {
        EKLOGERR("Go to camera preset failed. Position=%d, Name=%s", preset.position,
                 name.c_str());
        return -1;
    }
    if (passDone)
        return -1;
    if (++step >= count) {
        passDone = true;
        step = 0;
    }
    return 0;
}

bool PatrolExecutor::StartPatrol(const Patrol& patrol, int& step, bool& passDone, TimeCount& stay)
{
    InitExecParam(passDone, step, stay, patrol.GetStayTime());
    if (ExecPatrol(patrol, step, passDone) == 0) {
        stay.BeginCountFromNow();
        return true;
    }
    ExecFinish(patrol.GetId());
    return false;
}

int PatrolExecutor::ExcuteMain()
{
    Patrol patrol;
    int step = 0;
    bool passDone = false;
    TimeCount stay;
    DelayTimer timer(kWorkerPeriod);
    timer.BeginTiming();
    for (;;) {
        Pending work = TakePending();
        if (work.end)
            return 0;
        if (!work.Any()) {
            if (status == PATROL_STATUS_RUNNING && stay.IsExceed()) {
                if (ExecPatrol(patrol, step, passDone) == 0) {
                    stay.BeginCountFromNow();
                } else {
                    // Reached after a finished pass and after a failed move alike. If high patrol
                    // 12 had displaced low patrol 3, the low slot still holds 3, which now starts
                    // over from its first stop.
                    ExecFinish(patrol.GetId());
                    if (ChangeExcutePatrol(patrol) == 0)
                        StartPatrol(patrol, step, passDone, stay);
                }
            }
        }
        if (work.execute) {
            // A failed start has already cleared its slot, so the second choice can fall to the
            // other one.
            if (ChangeExcutePatrol(patrol) == 0 && !StartPatrol(patrol, step, passDone, stay) &&
                ChangeExcutePatrol(patrol) == 0)
                StartPatrol(patrol, step, passDone, stay);
        }
        if (work.removedHigh && execType == PATROL_EXEC_HIGH) {
            ExecFinish(patrol.GetId());
            if (ChangeExcutePatrol(patrol) == 0)
                StartPatrol(patrol, step, passDone, stay);
        }
        if (work.removedLow && execType == PATROL_EXEC_LOW)
            ExecFinish(patrol.GetId());
        timer.Delay();
    }
}

void* PatrolExecutor::ThreadFuncExcute(void* executor)
{
    static_cast<PatrolExecutor*>(executor)->ExcuteMain();
    return nullptr;
}

int PatrolExecutor::DestroyLock(pthread_mutex_t* lock)
{
    if (!lock)
        return -1;
    // Taking the lock once waits for a holder to leave, as destroying a locked mutex is undefined.
    // Nobody may lock it afterwards.
    pthread_mutex_lock(lock);
    pthread_mutex_unlock(lock);
    pthread_mutex_destroy(lock);
    return 0;
}

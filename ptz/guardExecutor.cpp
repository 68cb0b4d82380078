/*
 * Runs planned patrols on a worker thread. AnalyzeSchedule compares the given slot and events with
 * what the worker is doing and leaves a command under the mutex. ExcuteMain picks it up each
 * period, drives the PatrolExecutor and alone moves state: from idle to patrol, then through pause
 * or cool-down back to idle. The analysis reads state, curPatrolId and curType without the mutex.
 * Init has to come before a patrol can run, and Terminate ends the worker for good.
 */
#include "ptz/guardExecutor.h"

#include "foundation/delaytimer.h"
#include "foundation/ekdiag.h"

namespace {

const int kWorkerPeriod = 200000;
const uint64_t kStartWait = 1000000;
const uint64_t kCoolDown = 5000000;
const int kFreshTrigger = 1000000;

// The flag alone is not enough: the event's time must also pass the check against kFreshTrigger,
// where 0 means that it did.
bool Counts(const EVENT_STATUS& status)
{
    return status.triggered && IsTimeStampValid(status.time, kFreshTrigger) == 0;
}

} // namespace

GuardExecutor::GuardExecutor(int guardId)
    : id(guardId), cycle(0), interval(0), curPatrolId(0), curType(0), reqPatrolId(0),
      reqType(0), state(GUARD_STATE_IDLE), command(GUARD_CMD_NONE), patrolExecutor(nullptr),
      threadStarted(false), initialised(false)
{
    // Made here rather than in Init, so an analysis or Terminate before Init
    // never meets an uninitialised mutex.
    pthread_mutex_init(&mutex, nullptr);
}

GuardExecutor::~GuardExecutor()
{
    // The worker uses the mutex, so it has to be joined before the mutex is destroyed.
    Terminate();
    DestroyLock(&mutex);
}

int GuardExecutor::Init(PatrolExecutor* executor, int passes, int minutes)
{
    if (!executor)
        return -2;
    if (initialised)
        return -1;
    initialised = true;
    patrolExecutor = executor;
    cycle = passes;
    interval = minutes < 0 ? 0 : minutes;
    threadStarted = pthread_create(&thread, nullptr, ThreadFuncExcute, this) == 0;
    if (!threadStarted)
        EKLOGERR("Failed to start the guard worker");
    return 0;
}

void GuardExecutor::AnalyzeSchedule(EVENT_STATUS motion, EVENT_STATUS input,
                                    GuardScheduleInfo slot)
{
    bool motionCounts = Counts(motion);
    bool inputCounts = Counts(input);
    int now = state.load();
    bool busy = now == GUARD_STATE_PATROL || now == GUARD_STATE_PAUSE;
    bool idle = now == GUARD_STATE_IDLE;
    int decision = GUARD_CMD_NONE;
    // A running patrol is not switched directly: if the slot goes from patrol 3 to 5, this stops
    // 3, and 5 can start only once the cool-down has brought the state back to idle.
    if ((slot.patrolId != curPatrolId.load() || slot.type != curType.load()) && busy) {
        decision = GUARD_CMD_STOP;
    } else {
        switch (slot.type) {
        case RECORD_NONE:
            decision = busy ? GUARD_CMD_STOP : GUARD_CMD_NONE;
            break;
        case RECORD_CONTINUOUS:
            decision = idle ? GUARD_CMD_START : GUARD_CMD_NONE;
            break;
        case RECORD_MOTION:
            decision = idle && motionCounts ? GUARD_CMD_START : GUARD_CMD_NONE;
            break;
        case RECORD_IO:
            decision = idle && inputCounts ? GUARD_CMD_START : GUARD_CMD_NONE;
            break;
        case RECORD_MOTION_OR_IO:
            decision = idle && (motionCounts || inputCounts) ? GUARD_CMD_START : GUARD_CMD_NONE;
            break;
        default:
            break;
        }
    }
    pthread_mutex_lock(&mutex);
    // No later analysis may overwrite a terminate, or the join in Terminate could wait forever.
    // Otherwise the newest decision replaces one not yet picked up.
    if (command != GUARD_CMD_TERMINATE) {
        command = decision;
        reqPatrolId = slot.patrolId;
        reqType = slot.type;
    }
    pthread_mutex_unlock(&mutex);
}

int GuardExecutor::Terminate()
{
    pthread_mutex_lock(&mutex);
    command = GUARD_CMD_TERMINATE;
    pthread_mutex_unlock(&mutex);
    if (threadStarted) {
        pthread_join(thread, nullptr);
        threadStarted = false;
    }
    return 0;
}

int GuardExecutor::ExcuteMain()
{
    int passes = 0;
    TimeCount wait;
    DelayTimer timer(kWorkerPeriod);
    timer.BeginTiming();
    for (;;) {
        pthread_mutex_lock(&mutex);
        int cmd = command;
        int requestedId = reqPatrolId;
        int requestedType = reqType;
        pthread_mutex_unlock(&mutex);

        // A start or stop is acted on once: left standing, it would be
        // posted again every period until the next analysis, holding the
        // patrol's steps and the cool-down back.
        if (cmd == GUARD_CMD_START || cmd == GUARD_CMD_STOP) {
            pthread_mutex_lock(&mutex);
            // Cleared only if unchanged: the mutex was free in between, and a different request
            // posted meanwhile must survive for the next round.
            if (command == cmd && reqPatrolId == requestedId && reqType == requestedType)
                command = GUARD_CMD_NONE;
            pthread_mutex_unlock(&mutex);
        }

        switch (cmd) {
        case GUARD_CMD_TERMINATE:
            return 0;
        case GUARD_CMD_START:
            curPatrolId = requestedId;
            curType = requestedType;
            patrolExecutor->Execute(curPatrolId, PATROL_EXEC_LOW);
            passes = 1;
            // Until this runs out the status is not asked, so a patrol that has not got going yet
            // is not taken for a finished one.
            wait.SetCountingTime(kStartWait);
            wait.BeginCountFromNow();
            state = GUARD_STATE_PATROL;
            break;
        case GUARD_CMD_STOP:
            patrolExecutor->RemovePatrol(PATROL_EXEC_LOW);
            wait.SetCountingTime(kCoolDown);
            wait.BeginCountFromNow();
            state = GUARD_STATE_COOLDOWN;
            break;
        case GUARD_CMD_NONE:
            if (state == GUARD_STATE_IDLE || !wait.IsExceed())
                break;
            if (state == GUARD_STATE_PATROL) {
                if (patrolExecutor->GetStatus() != PATROL_STATUS_IDLE)
                    break;
                // The start was pass 1, so cycle 3 runs the patrol again at 1 and at 2 and ends at
                // 3. With cycle 0 the count, already at 1, does not match and the patrol repeats
                // until a stop.
                if (passes != cycle) {
                    ++passes;
                    patrolExecutor->Execute(curPatrolId, PATROL_EXEC_LOW);
                    wait.SetCountingTime(kStartWait);
                    wait.BeginCountFromNow();
                } else if (curType == RECORD_CONTINUOUS) {
                    // The product needs 64 bits: 36 minutes already give 2160000000, more than a
                    // 32-bit int holds.
                    wait.SetCountingTime(static_cast<uint64_t>(interval) * 60000000ULL);
                    wait.BeginCountFromNow();
                    state = GUARD_STATE_PAUSE;
                } else if (curType >= RECORD_MOTION && curType <= RECORD_MOTION_OR_IO) {
                    wait.SetCountingTime(kCoolDown);
                    wait.BeginCountFromNow();
                    state = GUARD_STATE_COOLDOWN;
                }
            } else {
                // The pause or cool-down is over; from here the next analysis may start a patrol
                // again.
                state = GUARD_STATE_IDLE;
            }
            break;
        default:
            EKLOGERR("Error command: %d.", cmd);
            break;
        }
        timer.Delay();
    }
}

void* GuardExecutor::ThreadFuncExcute(void* executor)
{
    static_cast<GuardExecutor*>(executor)->ExcuteMain();
    return nullptr;
}

int GuardExecutor::DestroyLock(pthread_mutex_t* lock)
{
    return PatrolExecutor::DestroyLock(lock);
}

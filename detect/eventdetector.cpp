/*
 * Runs a detector's work on a thread of its own and passes its verdicts to a status buffer. Init
 * stores the buffer and the interval, Start checks both and makes the thread, whose body is the
 * derived EventDetecor, and Stop clears the running flag and joins. A polling body gives its cycle
 * to RunCycles, which turns the cycle's result into a Publish. Buffer, interval and flag are
 * shared between host and thread, so they are read through accessors that hold the mutex just for
 * the copy.
 */
#include "detect/eventdetector.h"

#include "foundation/delaytimer.h"
#include "platform/ekclock.h"

#include <climits>

DetectorBase::DetectorBase() : m_thread(), m_statusBuf(nullptr), m_running(false), m_interval(500)
{
    pthread_mutex_init(&m_mutex, nullptr);
}

DetectorBase::~DetectorBase()
{
    if (IsStarted())
        Stop();
    if (pthread_mutex_trylock(&m_mutex) != 0)
        pthread_mutex_lock(&m_mutex);
    pthread_mutex_unlock(&m_mutex);
    pthread_mutex_destroy(&m_mutex);
}

int DetectorBase::Init(EventStatusBuf* buf, int intervalMs)
{
    if (buf == nullptr || intervalMs < 1)
        return -1;
    pthread_mutex_lock(&m_mutex);
    m_statusBuf = buf;
    m_interval = intervalMs;
    pthread_mutex_unlock(&m_mutex);
    return 0;
}

int DetectorBase::Start()
{
    if (StatusBuf() == nullptr || Interval() < 1)
        return -1;
    if (IsStarted())
        return -2;
    pthread_mutex_lock(&m_mutex);
    m_running = true;
    // Made with the mutex held: a body that asks IsStarted at once waits until m_running and
    // m_thread are both settled.
    if (pthread_create(&m_thread, nullptr, &DetectorBase::DetThreadFunc, this) != 0) {
        m_running = false;
        pthread_mutex_unlock(&m_mutex);
        return -3;
    }
    pthread_mutex_unlock(&m_mutex);
    return 0;
}

int DetectorBase::Stop()
{
    if (!IsStarted())
        return -2;
    pthread_mutex_lock(&m_mutex);
    m_running = false;
    pthread_mutex_unlock(&m_mutex);
    // Joined with the mutex released, since the body needs it in IsStarted to see the cleared
    // flag; holding it here would deadlock.
    pthread_join(m_thread, nullptr);
    return 0;
}

bool DetectorBase::IsStarted()
{
    pthread_mutex_lock(&m_mutex);
    bool running = m_running;
    pthread_mutex_unlock(&m_mutex);
    return running;
}

void* DetectorBase::DetThreadFunc(void* arg)
{
    DetectorBase* self = static_cast<DetectorBase*>(arg);
    long result = self->EventDetecor();
    return reinterpret_cast<void*>(result);
}

EventStatusBuf* DetectorBase::StatusBuf()
{
    pthread_mutex_lock(&m_mutex);
    EventStatusBuf* buf = m_statusBuf;
    pthread_mutex_unlock(&m_mutex);
    return buf;
}

int DetectorBase::Interval()
{
    pthread_mutex_lock(&m_mutex);
    int interval = m_interval;
    pthread_mutex_unlock(&m_mutex);
    return interval;
}

int DetectorBase::IntervalMicros()
{
    // Widened before the multiplication: 3,000,000 ms gives 3,000,000,000, above INT_MAX, and is
    // returned as 2147483647.
    long long micros = static_cast<long long>(Interval()) * 1000;
    return micros > INT_MAX ? INT_MAX : static_cast<int>(micros);
}

void DetectorBase::FailureWait()
{
    for (int i = 0; i < 5; ++i) {
        // Asked before each one-second sleep, so a Stop waits about one second here instead of
        // five.
        if (!IsStarted())
            return;
        EKSleepSeconds(1);
    }
}

void DetectorBase::Publish(bool triggered, int value)
{
    EventStatusBuf* buf = StatusBuf();
    if (buf != nullptr)
        buf->SetStatus(triggered, value);
}

void DetectorBase::RunCycles(int periodMicros, const Cycle& cycle)
{
    DelayTimer timer(periodMicros);
    timer.BeginTiming();
    while (IsStarted()) {
        bool triggered = false;
        int value = 0;
        int result = cycle(triggered, value);
        if (result == 0)
            Publish(triggered, value);
        else if (result != kSkipStatus)
            Publish(false, 0);
        if (periodMicros > 0)
            timer.Delay();
    }
    // Replaces the last cycle's status, so that GetCurStatus reports no trigger after the loop;
    // latched triggers stay, as SetStatus fills the latches only when triggered.
    Publish(false, 0);
}

void DetectorBase::RunMotionCycles(int periodMicros, const MotionCycle& cycle)
{
    RunCycles(periodMicros, [&cycle](bool& triggered, int& value) {
        unsigned int level = 0;
        int result = cycle(triggered, level);
        value = static_cast<int>(level);
        return result;
    });
}

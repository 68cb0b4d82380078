/*
 * Keeps a detector's newest status and hands its triggers to two consumers independently.
 * SetStatus stamps and replaces the current record and copies a trigger into both latches;
 * GetCurStatus leaves the record in place, while each trigger getter empties its own latch through
 * TakeLatch. One mutex covers all records, so none is read half written.
 */
#include "detect/eventstatusbuf.h"

#include "platform/ekclock.h"

#include <cstring>

EventStatusBuf::EventStatusBuf()
{
    pthread_mutex_init(&m_mutex, nullptr);
    std::memset(&m_current, 0, sizeof(m_current));
    std::memset(&m_latch1, 0, sizeof(m_latch1));
    std::memset(&m_latch2, 0, sizeof(m_latch2));
}

EventStatusBuf::~EventStatusBuf()
{
    // A holder still inside an operation finishes before the mutex goes.
    if (pthread_mutex_trylock(&m_mutex) != 0)
        pthread_mutex_lock(&m_mutex);
    pthread_mutex_unlock(&m_mutex);
    pthread_mutex_destroy(&m_mutex);
}

int EventStatusBuf::SetStatus(bool triggered, int value)
{
    if (pthread_mutex_lock(&m_mutex) != 0)
        return -2;
    m_current.triggered = triggered;
    m_current.value = value;
    EKGetTimeOfDay(&m_current.time);
    // A later untriggered status leaves the latches alone, so a brief trigger survives until it is
    // taken or a newer one replaces it.
    if (triggered) {
        m_latch1 = m_current;
        m_latch2 = m_current;
    }
    if (pthread_mutex_unlock(&m_mutex) != 0)
        return -2;
    return 0;
}

int EventStatusBuf::GetCurStatus(EVENT_STATUS* out)
{
    if (out == nullptr)
        return -1;
    if (pthread_mutex_lock(&m_mutex) != 0)
        return -2;
    std::memset(out, 0, sizeof(*out));
    *out = m_current;
    if (pthread_mutex_unlock(&m_mutex) != 0)
        return -2;
    return 0;
}

int EventStatusBuf::TakeLatch(EVENT_STATUS& latch, EVENT_STATUS* out)
{
    if (out == nullptr)
        return -1;
    if (pthread_mutex_lock(&m_mutex) != 0)
        return -2;
    // An empty latch also returns 0, so the caller must look at out->triggered.
    std::memset(out, 0, sizeof(*out));
    if (latch.triggered) {
        *out = latch;
        std::memset(&latch, 0, sizeof(latch));
    }
    if (pthread_mutex_unlock(&m_mutex) != 0)
        return -2;
    return 0;
}

int EventStatusBuf::GetTriggerStatus(EVENT_STATUS* out)
{
    return TakeLatch(m_latch1, out);
}

int EventStatusBuf::GetTriggerStatus2(EVENT_STATUS* out)
{
    return TakeLatch(m_latch2, out);
}

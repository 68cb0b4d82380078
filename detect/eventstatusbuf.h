// The meeting point of one detector thread and the host: the detector writes
// its verdict once per cycle, the host reads the current verdict at will, and
// two independent consumers each take every trigger once (only the newest
// untaken trigger is kept for each).
#ifndef EKVANE_DETECT_EVENTSTATUSBUF_H
#define EKVANE_DETECT_EVENTSTATUSBUF_H

#include "platform/ekabi.h"

#include <pthread.h>
#include <sys/time.h>

// An all-zero record means "nothing".
typedef struct __tag_EVENT_STATUS {
    bool triggered;
    int value;      // motion level 0-100, an input state, or 0
    timeval time;   // wall clock when the record was set
} EVENT_STATUS;

class EventStatusBuf {
public:
    EventStatusBuf();
    ~EventStatusBuf();
    EventStatusBuf(const EventStatusBuf&) = delete;
    EventStatusBuf& operator=(const EventStatusBuf&) = delete;

    // Every operation: 0, -1 for a null output, -2 when the mutex failed.
    int SetStatus(bool triggered, int value);
    int GetCurStatus(EVENT_STATUS* out);
    // The first consumer's latch: the newest untaken trigger, then cleared.
    int GetTriggerStatus(EVENT_STATUS* out);
    // The second consumer's latch.
    int GetTriggerStatus2(EVENT_STATUS* out);

private:
    int TakeLatch(EVENT_STATUS& latch, EVENT_STATUS* out);

    pthread_mutex_t m_mutex;
    EVENT_STATUS m_current;
    EVENT_STATUS m_latch1;
    EVENT_STATUS m_latch2;
};

#endif

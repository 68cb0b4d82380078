// Level logs of a recorded file: one byte per frame (motion or alarm input
// level) in a named stream of the video file, behind a 28-byte header.
#ifndef EKVANE_EVENT_MDLOG_H
#define EKVANE_EVENT_MDLOG_H

#include "platform/ekabi.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

class Event;

// 0 the motion log; any other value the I/O log.
enum EVENT_LOG_TYPE : int {
    EVENT_LOG_MOTION = 0,
    EVENT_LOG_IO = 1,
};

// The stream header, shared with every reader: seven little-endian words.
struct EventLogHeader {
    uint32_t marker;        // 0xFFFFFFFF
    uint32_t version;       // 1
    int32_t firstTime;
    int32_t lastTime;
    int32_t valuesPerSample;
    int32_t threshold;
    int32_t valueCount;
};
static_assert(sizeof(EventLogHeader) == 28, "level log header is 28 bytes");
static_assert(offsetof(EventLogHeader, marker) == 0, "marker at 0");
static_assert(offsetof(EventLogHeader, version) == 4, "version at 4");
static_assert(offsetof(EventLogHeader, firstTime) == 8, "first time at 8");
static_assert(offsetof(EventLogHeader, lastTime) == 12, "last time at 12");
static_assert(offsetof(EventLogHeader, valuesPerSample) == 16, "values per sample at 16");
static_assert(offsetof(EventLogHeader, threshold) == 20, "threshold at 20");
static_assert(offsetof(EventLogHeader, valueCount) == 24, "value count at 24");

const uint32_t EVENT_LOG_MARKER = 0xFFFFFFFFu;
const int EVENT_LOG_BUFFER = 4096;

// The stream of the video file for the log type opened with the flags: a
// descriptor, or a negative value.
int OpenEventLogStream(EVENT_LOG_TYPE type, std::string& path, int flags);

class EventLog {
public:
    EventLog(EVENT_LOG_TYPE type, std::string path, int threshold, int valuesPerSample);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Appends one sample of exactly values-per-sample values: 0 or -1. The
    // header keeps 32-bit seconds: a time they cannot hold (past 2038) is
    // refused with a log line, never written wrapped.
    int WriteLevel(time_t time, int* values, int count);

private:
    bool WriteAll(const void* data, size_t size);

    EventLogHeader header_;
    time_t firstTime_;
    time_t lastTime_;
    unsigned char buffer_[EVENT_LOG_BUFFER];
    int fill_;
    int fd_;
    int valueCount_;
    int valuesPerSample_;
};

// Reads a log of exactly frames values into levels: the number read, or -1.
// The threshold is set as soon as the header has been read.
int FetchMotionLevel(unsigned char* levels, int frames, std::string path, int& threshold,
                     EVENT_LOG_TYPE type);
// Flags the slots of the event (of interval seconds each; 0 for one per
// frame) that hold a level at or above the threshold. The number of slots,
// or -1. Slots without a hit are left as they are.
int GetMotionLevel(Event& event, std::string folder, int interval, unsigned char* slots,
                   int length, EVENT_LOG_TYPE type);

#endif

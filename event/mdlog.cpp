/*
 * Writes and reads the per-frame level logs kept in a named stream beside a video file. EventLog
 * puts down a provisional header, gathers values in a buffer and completes the header in its
 * destructor, so a log has its final times and count only once the object is gone.
 * FetchMotionLevel checks that header against the expected frame count before it reads the values,
 * and GetMotionLevel condenses them into time slots. Both directions share the same byte encoding.
 */
#include "event/mdlog.h"

#include "event/event.h"
#include "foundation/ekdiag.h"
#include "platform/kyvoea.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

const char* StreamName(EVENT_LOG_TYPE type)
{
    return type == EVENT_LOG_MOTION ? "KYVOEK:MOTION.log" : "KYVOEK:IO.log";
}

// Lowest byte first: 0x00000102 is stored as 02 01 00 00.
void PutWord(unsigned char* at, uint32_t value)
{
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    at[2] = static_cast<unsigned char>(value >> 16);
    at[3] = static_cast<unsigned char>(value >> 24);
}

uint32_t GetWord(const unsigned char* at)
{
    // Each byte is widened to unsigned before the shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// The header in its byte form, little-endian whatever the host.
void EncodeHeader(const EventLogHeader& header, unsigned char out[28])
{
    PutWord(out, header.marker);
    PutWord(out + 4, header.version);
    PutWord(out + 8, static_cast<uint32_t>(header.firstTime));
    PutWord(out + 12, static_cast<uint32_t>(header.lastTime));
    PutWord(out + 16, static_cast<uint32_t>(header.valuesPerSample));
    PutWord(out + 20, static_cast<uint32_t>(header.threshold));
    PutWord(out + 24, static_cast<uint32_t>(header.valueCount));
}

EventLogHeader DecodeHeader(const unsigned char in[28])
{
    EventLogHeader header;
    header.marker = GetWord(in);
    header.version = GetWord(in + 4);
    header.firstTime = static_cast<int32_t>(GetWord(in + 8));
    header.lastTime = static_cast<int32_t>(GetWord(in + 12));
    header.valuesPerSample = static_cast<int32_t>(GetWord(in + 16));
    header.threshold = static_cast<int32_t>(GetWord(in + 20));
    header.valueCount = static_cast<int32_t>(GetWord(in + 24));
    return header;
}

// Reads exactly size bytes; false on a short stream.
bool ReadAll(int fd, void* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        // read may deliver less than asked for, so the rest is fetched in further rounds. An
        // interrupted call is repeated, while end of stream or an error ends in false.
        ssize_t got = read(fd, static_cast<char*>(data) + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

} // namespace

int OpenEventLogStream(EVENT_LOG_TYPE type, std::string& path, int flags)
{
    return KYVOEAOpen(path.c_str(), StreamName(type), flags);
}

EventLog::EventLog(EVENT_LOG_TYPE type, std::string path, int threshold, int valuesPerSample)
    : header_(), firstTime_(0), lastTime_(0), buffer_(), fill_(0), fd_(-1), valueCount_(0),
      valuesPerSample_(valuesPerSample)
{
    fd_ = OpenEventLogStream(type, path, O_WRONLY | O_CREAT);
    if (fd_ < 0) {
        // Any negative result becomes -1. The object stays usable in this state: WriteLevel
        // returns -1 and the destructor does nothing.
        fd_ = -1;
        return;
    }
    header_.marker = EVENT_LOG_MARKER;
    header_.version = 1;
    header_.firstTime = 0;
    header_.lastTime = 0;
    header_.valuesPerSample = valuesPerSample;
    header_.threshold = threshold;
    header_.valueCount = 0;
    unsigned char bytes[28];
    EncodeHeader(header_, bytes);
    // Takes up the first 28 bytes so that the values land behind them. Times and count are still 0
    // here and are filled in by the destructor.
    WriteAll(bytes, sizeof(bytes));
}

bool EventLog::WriteAll(const void* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t put = write(fd_, static_cast<const char*>(data) + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

int EventLog::WriteLevel(time_t time, int* values, int count)
{
    if (fd_ < 0)
        return -1;
    // A sample of another width would shift all later values against their samples, so it is
    // refused before anything is buffered.
    if (count != valuesPerSample_ || (count > 0 && !values))
        return -1;
    // The cast keeps the low 32 bits, so a time that does not fit comes back different: 2147483648
    // turns negative and is refused.
    if (static_cast<long long>(static_cast<int32_t>(time)) != static_cast<long long>(time)) {
        EKLOGERR("Level log time %lld does not fit its 32-bit header", static_cast<long long>(time));
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        // The buffer is flushed when the next value needs room, not when it becomes full, so up to
        // 4096 values can wait for the destructor.
        if (fill_ == EVENT_LOG_BUFFER) {
            if (!WriteAll(buffer_, EVENT_LOG_BUFFER)) {
                EKLOGERR("Write EA file failed.");
                return -1;
            }
            fill_ = 0;
        }
        // Only the low byte is kept: 300 is stored as 44.
        buffer_[fill_++] = static_cast<unsigned char>(values[i] & 0xFF);
    }
    // The first time is fixed once values have been counted; the last time moves with each
    // accepted sample.
    if (valueCount_ == 0)
        firstTime_ = time;
    lastTime_ = time;
    valueCount_ += count;
    return 0;
}

EventLog::~EventLog()
{
    if (fd_ < 0)
        return;
    header_.firstTime = static_cast<int32_t>(firstTime_);
    header_.lastTime = static_cast<int32_t>(lastTime_);
    header_.valueCount = valueCount_;
    // The waiting values must be written before the seek below, while the position is still at the
    // end of the data. Afterwards they would land on the header.
    if (fill_ > 0 && !WriteAll(buffer_, static_cast<size_t>(fill_)))
        EKLOGERR("Write EA file failed.");
    unsigned char bytes[28];
    EncodeHeader(header_, bytes);
    if (lseek(fd_, 0, SEEK_SET) == 0)
        WriteAll(bytes, sizeof(bytes));
    close(fd_);
}

int FetchMotionLevel(unsigned char* levels, int frames, std::string path, int& threshold,
                     EVENT_LOG_TYPE type)
{
    int fd = OpenEventLogStream(type, path, O_RDONLY);
    if (fd < 0)
        return -1;
    // Closes the descriptor on every return below, early ones included.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    unsigned char head[28];
    if (!ReadAll(fd, head, 4))
        return -1;
    // The first word tells the two layouts apart. With the marker, the other 24 bytes of the
    // header follow; without it, the four bytes already read are not used further.
    if (GetWord(head) == EVENT_LOG_MARKER) {
        if (!ReadAll(fd, head + 4, 24))
            return -1;
        EventLogHeader header = DecodeHeader(head);
        threshold = header.threshold;
        // Just logs of one value per frame with exactly the expected count are accepted. The
        // threshold has already been handed out by then, even if -1 follows.
        if (header.valuesPerSample != 1 || header.valueCount != frames || frames < 0)
            return -1;
        if (frames > 0 && (!levels || !ReadAll(fd, levels, static_cast<size_t>(frames))))
            return -1;
        return frames;
    }
    // A stream without the marker can answer only a request for no frames, which yields its
    // threshold and no levels.
    if (frames != 0) {
        EKLOGERR("Frames(%d) != Size (%d)!\n", frames, 0);
        return -1;
    }
    unsigned char stored = 0;
    if (!ReadAll(fd, &stored, 1))
        stored = 0;
    // The byte is turned round: a stored 30 gives a threshold of 70. A stored 0, or no byte at
    // all, gives 0.
    threshold = stored == 0 ? 0 : 100 - stored;
    return 0;
}

int GetMotionLevel(Event& event, std::string folder, int interval, unsigned char* slots,
                   int length, EVENT_LOG_TYPE type)
{
    if (length <= 0 || interval < 0 || !slots)
        return -1;
    long long frames = event.GetFrameCount();
    if (frames < 0)
        return -1;
    long long duration = static_cast<long long>(event.GetStopTime()) - event.GetStartTime();
    // An event that starts and stops in the same second counts as one second long, which also
    // keeps the divisions below from dividing by zero.
    if (duration == 0)
        duration = 1;
    if (duration < 0)
        return -1;
    long long count = 0;
    long long offset = 0;
    if (interval == 0) {
        count = frames;
    } else {
        // Slots lie on multiples of the interval, not on the event's start. Start 70, stop 170 and
        // interval 60 give offset 10: the first slot covers the remaining 50 seconds, the other 50
        // seconds need one more slot, so the count is 2.
        offset = static_cast<long long>(event.GetStartTime()) % interval;
        // The remainder takes the sign of the start time: -10 % 60 is -10, which becomes 50.
        if (offset < 0)
            offset += interval;
        long long rest = duration;
        if (offset > 0) {
            count = 1;
            rest = duration - (interval - offset);
        }
        if (rest > 0)
            count += (rest + interval - 1) / interval;
    }
    // Checked before the log is read, so a caller's array that is too short stays untouched.
    if (count > length)
        return -1;
    std::vector<unsigned char> levels;
    try {
        levels.assign(static_cast<size_t>(frames), 0);
    } catch (const std::bad_alloc&) {
        EKLOGERR("Out of memory!");
        return -1;
    }
    int threshold = 0;
    if (FetchMotionLevel(levels.data(), static_cast<int>(frames), folder + "/" + event.GetPath(),
                         threshold, type) < 0)
        return -1;
    // Levels are unsigned bytes, so a threshold of 0 makes every frame a hit.
    auto hit = [&](long long i) { return static_cast<int>(levels[i]) >= threshold; };
    if (interval == 0) {
        for (long long i = 0; i < count; ++i) {
            if (hit(i))
                slots[i] = 1;
        }
        return static_cast<int>(count);
    }
    // Frames are taken as evenly spread over the duration. With 1000 frames in the example of 100
    // seconds, a full slot has 600 frames and the first, shorter one ends at frame 500.
    long long perSlot = frames * interval / duration;
    long long end = frames * (interval - offset) / duration;
    long long begin = 0;
    for (long long k = 0; k < count; ++k) {
        // The last slot may reach past the recording, as 500 to 1100 does with 1000 frames, so the
        // frame count bounds the loop too. One hit settles a slot.
        for (long long i = begin; i < end && i < frames; ++i) {
            if (hit(i)) {
                slots[k] = 1;
                break;
            }
        }
        begin = end;
        end += perSlot;
    }
    return static_cast<int>(count);
}

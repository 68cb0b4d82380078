/*
 * Gives detector tests a driver that records its calls, a frame ring in a memory file and control
 * over a detector thread's virtual time. CycleClock watches the list of sleeps to tell that the
 * thread has finished a cycle, then moves time on to start the next. Its waits have limits in real
 * time, so a stuck detector makes a call fail and not hang.
 */
#include "support/detectrig.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <sys/mman.h>
#include <sys/sem.h>
#include <thread>
#include <unistd.h>

int TestDriver::SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("rec " + std::to_string(video) + " " + std::to_string(streaming));
    return 0;
}

int TestDriver::SetDetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("det " + std::to_string(video) + " " + std::to_string(streaming));
    return 0;
}

int TestDriver::GetPathPort(std::string& p, int& o)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("path");
    p = path;
    o = port;
    return result;
}

int TestDriver::GetDetPathPort(std::string& p, int& o)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("detpath");
    p = detPath;
    o = detPort;
    return detResult;
}

std::vector<std::string> TestDriver::Calls()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

namespace {
int FreshBufId()
{
    // Process 1234 with n = 1 gets 0x9D201: the low ten bits of the pid sit above the low eight of
    // the counter.
    static std::atomic<int> next{1};
    const unsigned pid = static_cast<unsigned>(getpid());
    for (;;) {
        int n = next++;
        int id = static_cast<int>(0x90000u | ((pid & 0x3FFu) << 8) | (static_cast<unsigned>(n) & 0xFFu));
        // With no flags semget only looks a set up, so an id whose semaphores exist already is
        // passed over.
        if (semget(IPCKeyFromBufId(id), 0, 0) < 0)
            return id;
    }
}
} // namespace

RingBlock::RingBlock(int size, int maxUnits) : size_(size)
{
    fd_ = memfd_create("ekvane-detect-ring", 0);
    if (fd_ < 0 || ftruncate(fd_, size) != 0)
        return;
    void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED)
        return;
    buffer_ = static_cast<StreamBuffer*>(p);
    ok_ = buffer_->Init(FreshBufId(), size, maxUnits) == 0;
}

RingBlock::~RingBlock()
{
    if (buffer_ != nullptr) {
        // Destroy undoes a successful Init only, and must precede munmap because the buffer object
        // lies inside the mapping.
        if (ok_)
            buffer_->Destroy();
        munmap(buffer_, static_cast<size_t>(size_));
    }
    if (fd_ >= 0)
        close(fd_);
}

bool RingBlock::Write(const std::vector<uint8_t>& frame)
{
    DataUnit* unit = buffer_->WriteAlloc(static_cast<int>(frame.size()));
    if (unit == nullptr)
        return false;
    std::memcpy(unit->GetData(), frame.data(), frame.size());
    buffer_->WriteFinish(unit);
    return true;
}

CycleClock::CycleClock()
{
    SetBlockingSleeps(true);
}

CycleClock::~CycleClock()
{
    SetBlockingSleeps(false);
}

bool CycleClock::Cycle(long long usec, int timeoutMs)
{
    // Counted before time moves, so the sleep that is running now is not taken for the next one.
    size_t before = Sleeps().size();
    Advance(usec);
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (Sleeps().size() > before && Sleepers() >= 1)
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

long long CycleClock::StopWithin(DetectorBase& detector)
{
    // Only this function moves time on, so a sleep that begins meanwhile
    // begins now; each is let go by advancing exactly its length.
    std::atomic<bool> done(false);
    long long begin = MonotonicMicros();
    size_t seen = Sleeps().size();
    // A thread already asleep still has its last sleep to run out. With five sleeps recorded, seen
    // becomes 4 and the loop below advances that fifth one too.
    if (Sleepers() >= 1 && seen > 0)
        --seen;
    std::thread stopper([&] {
        detector.Stop();
        done = true;
    });
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Time moves only once Stop has cleared the running flag.
    while (detector.IsStarted() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    while (!done && std::chrono::steady_clock::now() < giveUp) {
        std::vector<long long> sleeps = Sleeps();
        if (sleeps.size() > seen && Sleepers() >= 1) {
            // Noted before Advance, so each sleep is run out once and one that begins right after
            // still counts as new.
            seen = sleeps.size();
            Advance(sleeps.back());
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    if (!done) {
        // Sleeps must stop blocking before the join, or the stopper could wait forever on the
        // detector thread.
        SetBlockingSleeps(false);
        stopper.join();
        return -1;
    }
    stopper.join();
    return MonotonicMicros() - begin;
}

EVENT_STATUS CurStatus(EventStatusBuf& buf)
{
    EVENT_STATUS s;
    // Zeroed first, so a status that GetCurStatus leaves alone reads as time 0, which NeverWritten
    // looks for.
    std::memset(&s, 0, sizeof(s));
    buf.GetCurStatus(&s);
    return s;
}

bool NeverWritten(EventStatusBuf& buf)
{
    EVENT_STATUS s = CurStatus(buf);
    return s.time.tv_sec == 0 && s.time.tv_usec == 0;
}

#include "detect/eventdetector.h"

#include "support/fakeclock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// A body that counts its cycles and sleeps one interval on the clock seam.
class CountingDetector : public DetectorBase {
public:
    explicit CountingDetector(bool endEarly = false, std::atomic<bool>* endedOut = nullptr)
        : endEarly_(endEarly), endedOut_(endedOut)
    {
    }
    ~CountingDetector() override
    {
        if (IsStarted())
            Stop();
    }
    int EventDetecor() override
    {
        ++runs;
        if (endEarly_)
            return 0;
        while (IsStarted()) {
            ++cycles;
            EKSleepMicros(IntervalMicros());
        }
        ended = true;
        if (endedOut_ != nullptr)
            *endedOut_ = true;
        return 0;
    }
    int Micros() { return IntervalMicros(); }
    std::atomic<int> runs{0};
    std::atomic<int> cycles{0};
    std::atomic<bool> ended{false};

private:
    bool endEarly_;
    std::atomic<bool>* endedOut_;
};

bool WaitFor(const std::function<bool()>& done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}
} // namespace

TEST(DetectorBase, InitRefusesBadArgumentsAndStoresNothing)
{
    EventStatusBuf buf;
    CountingDetector d;
    EXPECT_EQ(-1, d.Init(nullptr, 100));
    EXPECT_EQ(-1, d.Init(&buf, 0));
    EXPECT_EQ(-1, d.Init(&buf, -5));
    EXPECT_EQ(-1, d.Start());       // still unbound
    EXPECT_EQ(500000, d.Micros());  // the default interval survived
    EXPECT_EQ(0, d.Init(&buf, 20));
    EXPECT_EQ(20000, d.Micros());
}

TEST(DetectorBase, StartStopAndTheirRefusals)
{
    InstalledFakeClock clock;
    clock.SetRealPauseMicros(200);
    EventStatusBuf buf;
    CountingDetector d;
    EXPECT_EQ(-2, d.Stop());
    ASSERT_EQ(0, d.Init(&buf, 10));
    ASSERT_EQ(0, d.Start());
    EXPECT_TRUE(d.IsStarted());
    EXPECT_EQ(-2, d.Start());
    ASSERT_TRUE(WaitFor([&] { return d.cycles > 2; }));
    EXPECT_EQ(0, d.Stop());
    EXPECT_TRUE(d.ended);
    EXPECT_FALSE(d.IsStarted());
    EXPECT_EQ(-2, d.Stop());
    // Start again after Stop runs the body anew.
    ASSERT_EQ(0, d.Start());
    ASSERT_TRUE(WaitFor([&] { return d.runs == 2; }));
    EXPECT_EQ(0, d.Stop());
    // The base writes no status of its own.
    EVENT_STATUS s;
    buf.GetCurStatus(&s);
    EXPECT_EQ(0, s.time.tv_sec);
}

TEST(DetectorBase, BodyThatEndsEarlyStaysStartedUntilStop)
{
    EventStatusBuf buf;
    CountingDetector d(true);
    d.Init(&buf, 10);
    ASSERT_EQ(0, d.Start());
    ASSERT_TRUE(WaitFor([&] { return d.runs == 1; }));
    EXPECT_TRUE(d.IsStarted());
    EXPECT_EQ(-2, d.Start());
    EXPECT_EQ(0, d.Stop());
    EXPECT_EQ(0, d.Start());
    EXPECT_EQ(0, d.Stop());
    EXPECT_EQ(2, d.runs);
}

TEST(DetectorBase, DestroyingARunningDetectorJoinsItsThread)
{
    InstalledFakeClock clock;
    clock.SetRealPauseMicros(200);
    EventStatusBuf buf;
    std::atomic<bool> ended(false);
    auto* d = new CountingDetector(false, &ended);
    d->Init(&buf, 10);
    ASSERT_EQ(0, d->Start());
    ASSERT_TRUE(WaitFor([&] { return d->cycles > 0; }));
    EXPECT_FALSE(ended);
    delete d;
    EXPECT_TRUE(ended);
}

TEST(DetectorBase, HugeIntervalIsCappedAtTheTimerRange)
{
    EventStatusBuf buf;
    CountingDetector d;
    d.Init(&buf, 2147483);
    EXPECT_EQ(2147483000, d.Micros());
    d.Init(&buf, 2147484);
    EXPECT_EQ(2147483647, d.Micros());
    d.Init(&buf, 2147483647);
    EXPECT_EQ(2147483647, d.Micros());
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(DetectorBase, ThreadThatCannotBeMadeLeavesTheDetectorStopped)
{
    // A child whose address space has no room for another thread stack.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        EventStatusBuf buf;
        CountingDetector d;
        d.Init(&buf, 10);
        long pages = 0, resident = 0;
        FILE* statm = fopen("/proc/self/statm", "r");
        if (statm == nullptr || fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            _exit(10);
        fclose(statm);
        rlimit limit;
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
        limit.rlim_max = RLIM_INFINITY;
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(11);
        if (d.Start() != -3)
            _exit(12);
        if (d.IsStarted() || d.Stop() != -2)
            _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}
#endif

/*
 * Tests the life cycle that the detectors inherit from DetectorBase: Init binds a status buffer
 * and an interval, Start runs the virtual EventDetecor on a thread, and Stop ends the loop and
 * joins it. A counting body makes those steps visible through atomics that the thread writes and
 * the test reads. The second half runs real detectors against peers that stall or trickle their
 * replies, and measures how long Stop takes. Refusals have their own codes: -1 for bad arguments
 * or a missing Init, -2 for the wrong state, -3 when no thread can be made.
 */
#include "detect/eventdetector.h"

#include "detect/actidetector.h"
#include "detect/axisdetector.h"
#include "detect/inputpollers.h"
#include "detect/levelonemd.h"
#include "detect/mobotixmd.h"
#include "detect/streampollers.h"
#include "support/actiserver.h"
#include "support/detectcamera.h"
#include "support/detectrig.h"
#include "support/fakeclock.h"
#include "support/fastclock.h"
#include "support/loopbackserver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <cstdio>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// A body that counts its cycles and sleeps one interval on the clock seam.
class CountingDetector : public DetectorBase {
public:
    // The flag behind endedOut belongs to the caller and must outlive the detector, since the
    // thread writes to it while the destructor is joining.
    explicit CountingDetector(bool endEarly = false, std::atomic<bool>* endedOut = nullptr)
        : endEarly_(endEarly), endedOut_(endedOut)
    {
    }
    // The join has to happen in this class. Once this destructor is done the atomics are gone and
    // the virtual body no longer resolves here, while the thread might still be using both.
    ~CountingDetector() override
    {
        if (IsStarted())
            Stop();
    }
    int EventDetecor() override
    {
        ++runs;
        // Returns without setting ended, as a detector does that finds nothing to poll.
        if (endEarly_)
            return 0;
        // IsStarted is the sole way out of the loop and is looked at once per sleep, so a stop
        // takes effect when the current interval is over.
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

// Spins on the real steady clock, which a fake clock does not hold up, and gives up after 5
// seconds so that a stuck thread fails the test instead of hanging it.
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

// A refused Init must leave both the missing buffer and the default interval of 500 ms as they
// were. The accepted one then turns 20 ms into 20000 microseconds.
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
    // More than two cycles shows that the body loops, not merely that it was entered.
    ASSERT_TRUE(WaitFor([&] { return d.cycles > 2; }));
    EXPECT_EQ(0, d.Stop());
    // Holds right after Stop returns only because Stop waits for the body to finish.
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
    // SetStatus stamps the time, so zero seconds means nothing was stored through two full runs.
    EXPECT_EQ(0, s.time.tv_sec);
}

// Being started is a matter of Start and Stop, not of the thread being alive. After the body has
// returned, Start still answers -2 until a Stop has cleared the state and joined the thread.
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
    // Exactly two: the refused Start ran nothing, and the last Stop joined a thread that had
    // already counted.
    EXPECT_EQ(2, d.runs);
}

TEST(DetectorBase, DestroyingARunningDetectorJoinsItsThread)
{
    InstalledFakeClock clock;
    clock.SetRealPauseMicros(200);
    EventStatusBuf buf;
    // Kept outside the detector because its own ended member cannot be read after the delete.
    std::atomic<bool> ended(false);
    auto* d = new CountingDetector(false, &ended);
    d->Init(&buf, 10);
    ASSERT_EQ(0, d->Start());
    ASSERT_TRUE(WaitFor([&] { return d->cycles > 0; }));
    EXPECT_FALSE(ended);
    delete d;
    EXPECT_TRUE(ended);
}

// Milliseconds become microseconds in an int: 2147483 gives 2147483000, which still fits, while
// 2147484 would give 2147484000 and is held at 2147483647.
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
// Runs in a forked child, because the lowered address space limit and the changed default stack
// size would spoil the tests that follow. The child reports through its exit code, with 0 for
// success and a different number for each step that failed.
TEST(DetectorBase, ThreadThatCannotBeMadeLeavesTheDetectorStopped)
{
    // A child whose address space has no room for another thread stack.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        EventStatusBuf buf;
        CountingDetector d;
        d.Init(&buf, 10);
        // The stacks of threads that earlier cases joined stay mapped for
        // reuse; a stack larger than any of them must be mapped anew.
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 512u << 20) != 0 ||
            pthread_setattr_default_np(&attr) != 0)
            _exit(14);
        pthread_attr_destroy(&attr);
        long pages = 0, resident = 0;
        FILE* statm = fopen("/proc/self/statm", "r");
        if (statm == nullptr || fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            _exit(10);
        fclose(statm);
        rlimit limit;
        // The first statm field is the mapped size in pages. Its value in bytes plus 1 MiB leaves
        // the child room for small allocations but none for a 512 MiB stack.
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (1 << 20);
        limit.rlim_max = RLIM_INFINITY;
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(11);
        if (d.Start() != -3)
            _exit(12);
        // A failed Start has to undo its state: the detector is not started, and Stop refuses as
        // if Start had never been called.
        if (d.IsStarted() || d.Stop() != -2)
            _exit(13);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // A child killed by a signal has no exit code to read, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}
#endif

namespace {

// Every detector that polls a camera over HTTP, made for a camera record and
// a driver whose detection stream path points at the same peer.
struct PollerCase {
    const char* name;
    // Hands over a new object that the caller must delete.
    std::function<DetectorBase*(Camera*, CameraAPI*)> make;
    const char* contentType;
};

// Only AxisMD looks at the driver; the other makers ignore it. The content type goes into the
// reply each detector is served.
const PollerCase kPollers[] = {
    {"AXISEID", [](Camera* c, CameraAPI*) -> DetectorBase* { return new AXISEID(c, 1); }, "text/plain"},
    {"AxisMD", [](Camera* c, CameraAPI* a) -> DetectorBase* { return new AxisMD(c, a); },
     "multipart/x-mixed-replace;boundary=myboundary"},
    {"MobotixMD", [](Camera* c, CameraAPI*) -> DetectorBase* { return new MobotixMD(c, EVENT_DET_MOTION); },
     "text/plain"},
    {"YCAMMD", [](Camera* c, CameraAPI*) -> DetectorBase* { return new YCAMMD(c); },
     "application/octet-stream"},
    {"ACTiEID", [](Camera* c, CameraAPI*) -> DetectorBase* { return new ACTiEID(c, 1); }, "text/plain"},
    {"ACTiMD", [](Camera* c, CameraAPI*) -> DetectorBase* { return new ACTiMD(c); }, "text/plain"},
    {"SONYEID", [](Camera* c, CameraAPI*) -> DetectorBase* { return new SONYEID(c, 1); },
     "multipart/x-mixed-replace;boundary=myboundary"},
    {"SONYMD", [](Camera* c, CameraAPI*) -> DetectorBase* { return new SONYMD(c); },
     "multipart/x-mixed-replace;boundary=myboundary"},
    {"JVCEID", [](Camera* c, CameraAPI*) -> DetectorBase* { return new JVCEID(c, 1); }, "text/plain"},
    {"VivotekEID",
     [](Camera* c, CameraAPI*) -> DetectorBase* { return new VivotekEID(c, VIVO_FUNC_GR0, 1); },
     "text/plain"},
};

// The clock runs this many times as fast: the 10 s request deadline is a
// quarter of a second, the one-second cycles 25 ms.
const int kScale = 40;

class PollerStop : public testing::TestWithParam<PollerCase> {};

} // namespace

TEST_P(PollerStop, EndsWithinTheDeadlineAndOneCycleWhateverThePeerSends)
{
    const PollerCase& poller = GetParam();
    // A reply whose head and body take 25 s to trickle at 0.5 s a byte.
    std::string body = "--myboundary\r\nContent-Type: text/plain\r\n\r\n" + std::string(20, 'x') + "\n";
    // Content-Length matches the body, so the reply itself is well formed and the trouble comes
    // from how a peer delivers it.
    std::string reply = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + poller.contentType +
                        "\r\nX-Padding: " + std::string(10, 'p') + "\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body;
    ScaledClock clock(kScale);
    for (const HostilePeer& peer : HostileHttpPeers(reply, kScale)) {
        SCOPED_TRACE(peer.name);
        LoopbackServer server;
        server.SetScript(peer.script);
        Camera camera = CameraOn(server.port());
        TestDriver driver;
        driver.detPath = "axis-cgi/motion/stream";
        driver.detPort = server.port();
        EventStatusBuf buf;
        // Declared last so that it is destroyed first: the detector holds pointers to the camera,
        // the driver and the buffer.
        std::unique_ptr<DetectorBase> detector(poller.make(&camera, &driver));
        ASSERT_EQ(0, detector->Init(&buf, 1000));
        ASSERT_EQ(0, detector->Start());
        // Waits until the request has reached the peer, so Stop is timed against an exchange under
        // way and not against a thread that has yet to ask.
        ASSERT_TRUE(server.WaitForRequests(1, 5000));
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(0, detector->Stop());
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // 0.25 s of deadline and 0.125 s of the longest pause, with a margin.
        EXPECT_LT(elapsed, 1.5);
    }
}

// The names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(EveryHttpPoller, PollerStop, testing::ValuesIn(kPollers),
                         [](const testing::TestParamInfo<PollerCase>& info) {
                             return std::string(info.param.name);
                         });

// Uses the real clock, unlike the tests above. The detector first learns the control port from the
// PORT_CONTROL line served over HTTP, then logs in there and starts to receive the message.
TEST(PollerStop, ACTiMotionMessageTrickledOnTheControlPortEndsAtStop)
{
    // A 300-byte message a byte every 50 ms: each read comes within the
    // connection's 1 s wait, the message would take 15 s.
    ActiServer control;
    ActiScript script;
    std::string message = ActiServer::Message(0x00010039, 300, std::string(300, 'b'));
    for (char byte : message)
        script.pieces.push_back(std::string(1, byte));
    script.pauseMs = 50;
    control.PushScript(script);
    FakeCamera http;
    http.Route("GET", "/cgi-bin/cmd/system",
               FakeReply::Ok("PORT_CONTROL='" + std::to_string(control.port()) + "'\n"));
    Camera camera = CameraOn(http.port(), "viewer", "");
    EventStatusBuf buf;
    ACTiMD md(&camera);
    ASSERT_EQ(0, md.Init(&buf, 100));
    ASSERT_EQ(0, md.Start());
    ASSERT_TRUE(control.WaitFor([](ActiServer& s) { return s.Logins().size() >= 1; }));
    // At 50 ms a byte this is time for about six bytes, so Stop arrives in the middle of the
    // message.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, md.Stop());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
}

/*
 * Drives the Mobotix motion detector against an in-process HTTP camera and checks when a changed
 * alarm counter becomes an event. Two tests queue one reply per polling cycle, start the detector
 * on a simulated clock and compare what each cycle left in the status buffer. The third skips the
 * clock and calls the request method directly, so the order of its calls matters: each count is
 * compared with the one before it.
 */
#include "detect/mobotixmd.h"

#include "support/detectcamera.h"
#include "support/detectrig.h"
#include "support/fakecamera.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>

namespace {
// A Mobotix camera whose answers are queued by the test.
class MobotixCamera {
public:
    MobotixCamera()
    {
        cam.Route("GET", "/control/event.jpg", [this](const FakeCameraRequest&) {
            // The handler and Push share the queue, so both take the mutex. Replies leave in the
            // order queued, one per request, and a request beyond the queued ones gets a 503.
            std::lock_guard<std::mutex> lock(mutex);
            if (replies.empty())
                return FakeReply::Status(503, "Service Unavailable");
            FakeReply r = replies.front();
            replies.pop_front();
            return r;
        });
    }
    void Count(int n) { Push(FakeReply::Ok("alarmcounter=" + std::to_string(n) + ";time=1\n", "image/jpeg")); }
    void Push(const FakeReply& r)
    {
        std::lock_guard<std::mutex> lock(mutex);
        replies.push_back(r);
    }
    FakeCamera cam;
    std::mutex mutex;
    std::deque<FakeReply> replies;
};

struct Seen {
    // Inferred from a changed timestamp, since a cycle that writes (false, 0) over (false, 0)
    // would otherwise look like no write.
    bool written;
    bool triggered;
    int value;
    bool operator==(const Seen& o) const
    {
        return written == o.written && triggered == o.triggered && value == o.value;
    }
};

// Runs the cycles whose replies are queued and records what each wrote.
std::vector<Seen> Cycles(MobotixCamera& camera, MobotixMD& md, CycleClock& clock, int cycles)
{
    EventStatusBuf buf;
    md.Init(&buf, 250);
    std::vector<Seen> seen;
    // Zero matches the stamp expected of an untouched buffer, so a first cycle that writes nothing
    // is recorded as unwritten.
    long long lastStamp = 0;
    auto record = [&] {
        EVENT_STATUS s = CurStatus(buf);
        long long stamp = s.time.tv_sec * 1000000LL + s.time.tv_usec;
        seen.push_back({stamp != lastStamp, s.triggered, s.value});
        lastStamp = stamp;
    };
    if (md.Start() != 0 || !clock.Sleeping())
        return {};
    // The first cycle runs on Start without any clock advance, which is why the loop begins at 1.
    record();
    for (int i = 1; i < cycles; ++i) {
        // The clock counts microseconds, so 250000 matches the 250 ms interval given to Init. An
        // empty result here makes the caller's comparison fail.
        if (!clock.Cycle(250000))
            return {};
        record();
    }
    clock.StopWithin(md);
    (void)camera;
    return seen;
}
} // namespace

TEST(MobotixMD, CountChangesAreEventsAndTheFirstCountIsTheReference)
{
    CycleClock clock;
    MobotixCamera mobotix;
    Camera camera = CameraOn(mobotix.cam.port());
    MobotixMD md(&camera, EVENT_DET_MOTION);
    // Declared last, so it is destroyed before the camera, detector and clock.
    DetectorStopper stopper(clock, md);
    for (int n : {7, 7, 8, 8, 0})
        mobotix.Count(n);
    // The first 7 only sets the reference and writes nothing; the second 7 writes no event. 8
    // triggers, its repeat clears, and the drop to 0 triggers too, because any difference counts,
    // not just an increase.
    EXPECT_EQ((std::vector<Seen>{{false, false, 0}, {true, false, 0}, {true, true, 100},
                                 {true, false, 0}, {true, true, 100}}),
              Cycles(mobotix, md, clock, 5));
    EXPECT_EQ("/control/event.jpg?output=alarmupdate&filter=VM", mobotix.cam.Requests()[0].target);
    EXPECT_EQ("Basic cm9vdDpwYXNz", mobotix.cam.Requests()[0].authorization);

    // Stop and Start with the count unchanged: nothing, then (false, 0).
    mobotix.Count(0);
    mobotix.Count(0);
    // The first cycle writes nothing although the count is still 0, so restarting must discard the
    // old reference and take a new one.
    EXPECT_EQ((std::vector<Seen>{{false, false, 0}, {true, false, 0}}), Cycles(mobotix, md, clock, 2));
}

TEST(MobotixMD, FailedCyclesWriteNothingTriggeredAndKeepTheReferenceUnread)
{
    CycleClock clock;
    MobotixCamera mobotix;
    Camera camera = CameraOn(mobotix.cam.port());
    MobotixMD md(&camera, EVENT_DET_SIGNAL);
    DetectorStopper stopper(clock, md);
    mobotix.Push(FakeReply::Status(401, "Unauthorized"));
    mobotix.Count(5);  // the reference, even after a failed cycle
    mobotix.Push(FakeReply::Ok("\nalarmcounter=9\n"));  // empty first line: failure
    mobotix.Push(FakeReply::Ok("nothing here\n"));       // no counter: no event
    mobotix.Count(6);
    std::vector<Seen> seen = Cycles(mobotix, md, clock, 5);
    ASSERT_EQ(5u, seen.size());
    EXPECT_EQ((Seen{true, false, 0}), seen[0]);
    EXPECT_FALSE(seen[1].written);
    EXPECT_EQ((Seen{true, false, 0}), seen[2]);
    EXPECT_EQ((Seen{true, false, 0}), seen[3]);
    // 6 is compared with 5, the last count actually read; the two replies in between left the
    // reference alone.
    EXPECT_EQ((Seen{true, true, 100}), seen[4]);
    // The filter follows the event type passed to the constructor: SI for signal, VM for motion.
    EXPECT_EQ("/control/event.jpg?output=alarmupdate&filter=SI", mobotix.cam.Requests()[0].target);
}

TEST(MobotixMD, CounterTextForms)
{
    FakeCamera cam;
    cam.RouteQuery("GET", "/a", "", FakeReply::Ok("x=1;alarmcounter=12;y=3\n"));
    cam.RouteQuery("GET", "/b", "", FakeReply::Ok("alarmcounter=  13 more\n"));
    cam.RouteQuery("GET", "/c", "", FakeReply::Ok("alarmcounter=abc\n"));
    cam.RouteQuery("GET", "/d", "", FakeReply::Ok("alarmcounter=99999999999999\n"));
    Camera camera = CameraOn(cam.port());
    MobotixMD md(&camera, EVENT_DET_MOTION);
    // Starts true so that the first call must clear it itself for the check to pass.
    bool t = true;
    ASSERT_EQ(0, md.SendReqAndGetResp(&camera, "/a", t));  // reference 12
    EXPECT_FALSE(t);
    ASSERT_EQ(0, md.SendReqAndGetResp(&camera, "/b", t));
    // Leading spaces and trailing text are ignored, giving 13 against the reference 12.
    EXPECT_TRUE(t);
    ASSERT_EQ(0, md.SendReqAndGetResp(&camera, "/b", t));
    EXPECT_FALSE(t);
    ASSERT_EQ(0, md.SendReqAndGetResp(&camera, "/c", t));  // no digits: 0
    EXPECT_TRUE(t);
    ASSERT_EQ(0, md.SendReqAndGetResp(&camera, "/d", t));  // clamped, still a change
    EXPECT_TRUE(t);
    ASSERT_EQ(0, md.SendReqAndGetResp(&camera, "/d", t));
    EXPECT_FALSE(t);
    // A null camera and a refused connection both return -1 rather than reporting an unchanged
    // count.
    EXPECT_EQ(-1, md.SendReqAndGetResp(nullptr, "/a", t));
    Camera gone = CameraOn(FakeCamera::ClosedPort());
    EXPECT_EQ(-1, md.SendReqAndGetResp(&gone, "/a", t));
}

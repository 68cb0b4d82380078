/*
 * Drives a patrol worker thread through a fake clock and checks which camera preset it moves to
 * and when. A test puts requests into a low or a high slot, Ticks wakes the worker period by
 * period, and the recording driver notes each move with its time since Start. Start must come
 * before requests and Ticks, and Stop must release the sleeping worker before the executor is
 * destroyed. Some tests replace the recording driver with the real ones, against a fake camera or
 * a model without presets. The TimeCount test covers elapsed-time limits by themselves.
 */
#include "ptz/patrolExecutor.h"

#include "driver/camapifactory.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/fakeaxispresets.h"
#include "support/fakecamera.h"
#include "support/fakeclock.h"
#include "support/loopbackserver.h"
#include "support/recordingdriver.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Times are in microseconds. The worker sleeps half a second between passes, so a request made
// right after Start is acted on at 0.5.
const long long kPeriod = 500000;
const long long kSecond = 1000000;

// Patrols of camera 4: 1 (stay 10 s: 1, 2, 3), 2 (stay 5 s: 7, 8), 3 (no
// stops), 4 (stay -5 s: 1, 2).
class ExecutorTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        ASSERT_TRUE(TestSql("INSERT INTO camera (id, name, hostname, port) VALUES "
                            "(4, 'ptz', '127.0.0.1', 8080)"));
        ASSERT_TRUE(TestSql("INSERT INTO patrol (id, camId, name, stayTime) VALUES "
                            "(1, 4, 'one', 10), (2, 4, 'two', 5), (3, 4, 'empty', 10), "
                            "(4, 4, 'negative', -5)"));
        ASSERT_TRUE(TestSql("INSERT INTO patrolPresetData (camId, patrolId, position, name, "
                            "sequence) VALUES (4, 1, 1, 'a', 0), (4, 1, 2, 'b', 1), "
                            "(4, 1, 3, 'c', 2), (4, 2, 7, 'x', 0), (4, 2, 8, 'y', 1), "
                            "(4, 4, 1, 'a', 0), (4, 4, 2, 'b', 1)"));
        EKPlatformSyslogClear();
        clock.SetBlockingSleeps(true);
    }

    // Runs even when an ASSERT ends a test early, so the worker thread does not outlive the test.
    void TearDown() override { Stop(); }

    void Start()
    {
        // Set again because Stop switches blocking off, and some tests call Start and Stop once
        // per case.
        clock.SetBlockingSleeps(true);
        executor.reset(new PatrolExecutor());
        // Waits until the worker is in its first sleep. Only then is the start time taken, so that
        // the first wake-up falls exactly one period later.
        ASSERT_TRUE(clock.WaitForIdle(1));
        start = clock.MonotonicMicros();
    }

    // Lets go every sleeper so the worker can end, then destroys the executor.
    void Stop()
    {
        // Has to come first: the destructor joins the worker, which would otherwise stay in a
        // sleep that nobody advances.
        clock.SetBlockingSleeps(false);
        executor.reset();
    }

    // n wake-ups of the worker.
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            // One period at a time, with a wait for the worker to sleep again, so each pass is
            // finished before the clock moves on. Ticks(21) therefore ends at 10.5 s.
            clock.Advance(kPeriod);
            ASSERT_TRUE(clock.WaitForIdle(1));
        }
    }

    // Camera 4 becomes an AXIS camera on the port, moved by the real driver.
    bool UseAxisCameraOn(int port)
    {
        // Takes away the recording maker so that the real factory reads the support file and the
        // camera row written below.
        CamApiInstallMaker(nullptr);
        return WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF),
                         "[Test*axis]\napi=axis\npreset=8\nchannel_list=1\nmjpeg=http\n") &&
               TestSql("UPDATE camera SET vendor = 'Test', model = 'axis', channel = '1', port = " +
                       std::to_string(port) + " WHERE id = 4");
    }

    // "position@seconds since Start" of every move.
    std::string Moves() const { return seam.MovesText(start); }

    TempRoot root;
    InstalledFakeClock clock;
    RecordingDriverSeam seam;
    // Declared after the clock and the driver seam, so it is destroyed before them; the worker
    // uses both.
    std::unique_ptr<PatrolExecutor> executor;
    long long start = 0;
};

// The id of the patrol object that the choice filled in; 0 means that nothing was loaded into it.
std::string Held(const Patrol& patrol)
{
    return std::to_string(patrol.GetId());
}

} // namespace

TEST(TimeCountTest, LimitsAndClockSteps)
{
    InstalledFakeClock clock;
    // A limit of zero is exceeded at the first question, without any time passing.
    TimeCount zero;
    EXPECT_TRUE(zero.IsExceed());

    TimeCount count(2 * kSecond);
    EXPECT_FALSE(count.IsExceed());   // starts here
    // The limit itself counts as exceeded: one microsecond short of 2 s is not, exactly 2 s is.
    clock.Advance(2 * kSecond - 1);
    EXPECT_FALSE(count.IsExceed());
    clock.Advance(1);
    EXPECT_TRUE(count.IsExceed());
    count.BeginCountFromNow();
    EXPECT_FALSE(count.IsExceed());
    // The count follows the wall clock. When that is set back behind the starting point, the limit
    // counts as exceeded, so a wait cannot be stretched by the size of the step.
    clock.SetWallMicros(clock.WallMicros() - kSecond);
    EXPECT_TRUE(count.IsExceed());
    // One hour is 3600000000 microseconds and the 59 minutes below are 3540000000. Both are above
    // 2147483647, so this fails if the limit or the elapsed time is kept in a signed 32-bit
    // number.
    count.SetCountingTime(60ULL * 60 * kSecond);
    count.BeginCountFromNow();
    clock.Advance(59LL * 60 * kSecond);
    EXPECT_FALSE(count.IsExceed());
}

TEST_F(ExecutorTest, ChooseThePatrolToRun)
{
    struct Step {
        char op;   // 'L'/'H' Execute in that slot, 'l'/'h' RemovePatrol, 'c' choose
        int id;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;   // the last 'c' is the one checked
        // The last choice: 0 when a patrol was newly loaded, 1 when the current one goes on, -1
        // when there is nothing to run.
        int result;
        int status;
        // The slot that runs after the last choice. It selects which check follows ExecFinish;
        // with PATROL_EXEC_NONE neither check applies.
        int execType;
        int held;
        const char* logged;
    } cases[] = {
        {"nothing requested", {{'c', 0}}, -1, 0, PATROL_EXEC_NONE, 0, nullptr},
        {"low request loads", {{'L', 1}, {'c', 0}}, 0, 2, PATROL_EXEC_LOW, 1, nullptr},
        {"same id same slot goes on", {{'L', 1}, {'c', 0}, {'L', 1}, {'c', 0}}, 1, 2,
         PATROL_EXEC_LOW, 1, nullptr},
        {"another id in the slot replaces", {{'L', 1}, {'c', 0}, {'L', 2}, {'c', 0}}, 0, 2,
         PATROL_EXEC_LOW, 2, nullptr},
        {"high takes over from low", {{'L', 1}, {'c', 0}, {'H', 2}, {'c', 0}}, 0, 2,
         PATROL_EXEC_HIGH, 2, nullptr},
        {"low never interrupts high", {{'H', 2}, {'c', 0}, {'L', 1}, {'c', 0}}, 1, 2,
         PATROL_EXEC_HIGH, 2, nullptr},
        {"a removed high patrol is not kept for low", {{'H', 2}, {'c', 0}, {'h', 0}, {'L', 1},
                                                       {'c', 0}},
         0, 2, PATROL_EXEC_LOW, 1, nullptr},
        {"unloadable high falls back to the running low", {{'L', 1}, {'c', 0}, {'H', 99},
                                                           {'c', 0}},
         1, 2, PATROL_EXEC_LOW, 1, "Load patrol 99 failure."},
        {"unloadable low", {{'L', 99}, {'c', 0}}, -1, 0, PATROL_EXEC_NONE, 0,
         "Load patrol 99 failure."},
        {"patrol without stops", {{'L', 3}, {'c', 0}}, 0, 0, PATROL_EXEC_NONE, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EKPlatformSyslogClear();
        // The clock is not advanced in this test, so the worker stays asleep and the choice is
        // made only by the direct calls below.
        Start();
        Patrol patrol;
        // No expected result is 99, so a case whose steps never reached a choice would fail.
        int result = 99;
        for (const Step& step : c.steps) {
            if (step.op == 'L')
                executor->Execute(step.id, PATROL_EXEC_LOW);
            else if (step.op == 'H')
                executor->Execute(step.id, PATROL_EXEC_HIGH);
            else if (step.op == 'l')
                executor->RemovePatrol(PATROL_EXEC_LOW);
            else if (step.op == 'h')
                executor->RemovePatrol(PATROL_EXEC_HIGH);
            else
                result = executor->ChangeExcutePatrol(patrol);
        }
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.status, executor->GetStatus());
        EXPECT_EQ(std::to_string(c.held), Held(patrol));
        int id = 0;
        PATROL_EXEC_TYPE slot = PATROL_EXEC_NONE;
        executor->GetExcutePatrolId(id, slot);
        if (c.logged) {
            EXPECT_TRUE(EKPlatformSyslogContains(c.logged));
            // A patrol that could not be loaded must leave its slot, or the next pass would try it
            // again.
            EXPECT_NE(99, id);
        }
        if (c.held == 3) {
            EXPECT_EQ(0, id);   // the slot of a patrol without stops is emptied
        }
        // ExecFinish empties the running slot, and only that one.
        executor->ExecFinish(patrol.GetId());
        executor->GetExcutePatrolId(id, slot);
        if (c.execType == PATROL_EXEC_HIGH) {
            // Only the high slot has to be empty. A low request may still wait in its own slot, as
            // in the case where low never interrupts high.
            EXPECT_NE(PATROL_EXEC_HIGH, slot);
        }
        if (c.execType == PATROL_EXEC_LOW) {
            EXPECT_EQ(PATROL_EXEC_NONE, slot);
        }
        Stop();
    }
}

TEST_F(ExecutorTest, OnePassMakesNPlusOneMovesAtTheirTimes)
{
    Start();
    ASSERT_EQ(0, executor->Execute(1, PATROL_EXEC_LOW));
    // The first wake-up takes the request and makes the first move at once, at 0.5.
    Ticks(1);
    EXPECT_EQ(2, executor->GetStatus());
    // Goes to 35.5 s. With a stay of 10 s the moves come at 0.5, 10.5, 20.5 and 30.5; the fourth
    // returns to the first stop and ends the patrol without another stay.
    Ticks(70);
    EXPECT_EQ("1@0.5,2@10.5,3@20.5,1@30.5", Moves());
    for (const RecordedMove& move : seam.Moves())
        EXPECT_EQ("kyvo" + std::to_string(move.position), move.name);
    EXPECT_EQ(0, executor->GetStatus());
    int id = -1;
    PATROL_EXEC_TYPE slot;
    executor->GetExcutePatrolId(id, slot);
    EXPECT_EQ(0, id);

    // The same id again while it runs does not restart it.
    ASSERT_EQ(0, executor->Execute(1, PATROL_EXEC_LOW));
    Ticks(2);
    ASSERT_EQ(0, executor->Execute(1, PATROL_EXEC_LOW));
    Ticks(2);
    // Four moves from the first pass and one from the second. A restart by the repeated request
    // would have added a sixth.
    EXPECT_EQ(5u, seam.Moves().size());
}

TEST_F(ExecutorTest, HighTakesOverAndLowStartsAgainFromItsFirstStop)
{
    Start();
    executor->Execute(1, PATROL_EXEC_LOW);
    Ticks(21);   // moves at 0.5 and 10.5
    executor->Execute(2, PATROL_EXEC_HIGH);
    Ticks(1);    // 11.0: patrol 2 starts
    Ticks(30);
    // Patrol 2 stays 5 s per stop: 11.0, 16.0 and back to its first stop at 21.0. Patrol 1 follows
    // in that same wake-up and begins with position 1, although it was interrupted after position
    // 2.
    EXPECT_EQ("1@0.5,2@10.5,7@11.0,8@16.0,7@21.0,1@21.0", Moves());
    EXPECT_EQ(2, executor->GetStatus());
}

// The worker sees both calls made within one period together, so the later one must not wipe out
// the earlier one. With two requests the high one goes first, whatever the order of the calls:
// patrol 2 starts with position 7 at 1.0.
TEST_F(ExecutorTest, RequestsInOnePeriodAreNotLost)
{
    struct Case {
        const char* name;
        std::function<void(PatrolExecutor&)> before;   // then one wake-up
        std::function<void(PatrolExecutor&)> within;   // in one period, then wake-ups
        const char* moves;
    } cases[] = {
        {"high request then low removal",
         [](PatrolExecutor& e) { e.Execute(1, PATROL_EXEC_LOW); },
         [](PatrolExecutor& e) {
             e.Execute(2, PATROL_EXEC_HIGH);
             e.RemovePatrol(PATROL_EXEC_LOW);
         },
         "1@0.5,7@1.0"},
        {"high removal then low request",
         [](PatrolExecutor& e) { e.Execute(2, PATROL_EXEC_HIGH); },
         [](PatrolExecutor& e) {
             e.RemovePatrol(PATROL_EXEC_HIGH);
             e.Execute(1, PATROL_EXEC_LOW);
         },
         "7@0.5,1@1.0"},
        {"two requests", [](PatrolExecutor&) {},
         [](PatrolExecutor& e) {
             e.Execute(1, PATROL_EXEC_LOW);
             e.Execute(2, PATROL_EXEC_HIGH);
         },
         "7@1.0"},
        {"low removal alone stops where it is",
         [](PatrolExecutor& e) { e.Execute(1, PATROL_EXEC_LOW); },
         [](PatrolExecutor& e) { e.RemovePatrol(PATROL_EXEC_LOW); }, "1@0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDriverSeam fresh;
        Start();
        c.before(*executor);
        Ticks(1);
        c.within(*executor);
        Ticks(2);
        EXPECT_EQ(c.moves, Moves());
        Stop();
    }
}

TEST_F(ExecutorTest, FailuresEndThePatrol)
{
    RecordingDriverScript refusing;
    refusing.lensResult = 2;
    seam.SetScript(refusing);
    Start();
    executor->Execute(1, PATROL_EXEC_LOW);
    // Reaches 15 s, past the 10.5 s at which the second stop would be due, so the single move
    // shows that the patrol was given up after the refusal.
    Ticks(30);
    EXPECT_EQ("1@0.5", Moves());
    EXPECT_TRUE(EKPlatformSyslogContains("Go to camera preset failed. Position=1, Name=kyvo1"));
    EXPECT_EQ(0, executor->GetStatus());

    executor->Execute(3, PATROL_EXEC_LOW);
    Ticks(1);
    EXPECT_TRUE(EKPlatformSyslogContains("No preset to execute."));
    int id = -1;
    PATROL_EXEC_TYPE slot;
    executor->GetExcutePatrolId(id, slot);
    EXPECT_EQ(0, id);
    EXPECT_EQ(PATROL_EXEC_NONE, slot);

    // A slot type that is neither low nor high is answered with -2, both for a request and for a
    // removal.
    EXPECT_EQ(-2, executor->Execute(1, PATROL_EXEC_NONE));
    EXPECT_EQ(-2, executor->RemovePatrol(PATROL_EXEC_NONE));
    EXPECT_EQ(-2, executor->Execute(1, static_cast<PATROL_EXEC_TYPE>(-1)));
}

TEST_F(ExecutorTest, NegativeStayCountsAsNone)
{
    Start();
    executor->Execute(4, PATROL_EXEC_LOW);
    // Without a stay the worker makes one move per wake-up: 0.5, 1.0 and 1.5. The third move is
    // the return to the first stop, so the fourth tick finds nothing to do.
    Ticks(4);
    EXPECT_EQ("1@0.5,2@1.0,1@1.5", Moves());
    EXPECT_EQ(0, executor->GetStatus());
}

TEST_F(ExecutorTest, DestructorEndsTheWorkerWithARequestPending)
{
    Start();
    executor->Execute(1, PATROL_EXEC_LOW);
    Ticks(1);
    // No tick follows, so the request is still waiting when the destructor asks the worker to end.
    executor->Execute(2, PATROL_EXEC_HIGH);
    Stop();   // joins: the end is never replaced by the pending request
    SUCCEED();
}

TEST_F(ExecutorTest, ADriverWithoutPresetSupportEndsThePatrolAfterOneAttempt)
{
    CamApiInstallMaker(nullptr);
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_MODEL_CONF),
                          "[camera*list]\nDemo*PT=pt\n\n[pt]\nvideo source=/v.mjpg\n"));
    // The support file is written without entries, so the camera is found only through the model
    // file.
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF), "\n"));
    ASSERT_TRUE(TestSql("UPDATE camera SET vendor = 'Demo', model = 'PT' WHERE id = 4"));
    Start();
    executor->Execute(1, PATROL_EXEC_LOW);
    // Ends at 1.5 s, well inside the 10 s stay of the first stop. The idle status below therefore
    // comes from the failure and not from a finished patrol.
    Ticks(3);
    EXPECT_TRUE(EKPlatformSyslogContains("Go to camera preset failed. Position=1, Name=kyvo1"));
    EXPECT_EQ(0, executor->GetStatus());
}

TEST_F(ExecutorTest, APatrolThroughARealAxisDriverMovesTheFakeCamera)
{
    FakeCamera camera;
    FakeServeAxisPresets(camera);
    ASSERT_TRUE(UseAxisCameraOn(camera.port()));
    Start();
    executor->Execute(1, PATROL_EXEC_LOW);
    Ticks(71);
    std::vector<std::string> moves;
    // Collects whatever the camera was asked for, not just moves, so an extra request would fail
    // the comparison too.
    for (const FakeCameraRequest& request : camera.Requests())
        moves.push_back(request.target);
    // Positions 1, 2, 3 and back to 1: the camera's presets are numbered from 1.
    std::vector<std::string> expected;
    for (int number : {2, 3, 4, 2})
        expected.push_back("/axis-cgi/com/ptz.cgi?gotoserverpresetno=" + std::to_string(number) +
                           "&speed=50");
    EXPECT_EQ(expected, moves);
    EXPECT_EQ(0, executor->GetStatus());
}

TEST_F(ExecutorTest, DestructorWaitsForAtMostOneBoundedMove)
{
    // A camera that answers the move a byte every 0.5 s: each byte within
    // the driver's 10 s wait, the reply in about half a minute. The move's
    // 10 s deadline runs on the test's clock, which the test moves on to
    // just past it while the destructor waits, and then holds: the
    // destructor ends without more of the test's time, and long before the
    // reply would.
    LoopbackServer camera;
    // The reply has 48 bytes, which takes about 24 s of real time at this pace. That leaves a
    // clear gap to the 10 s allowed at the end.
    camera.SetScript(LoopbackScript()
                         .ReadRequest()
                         .SendSplit("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nOK\n", 1, 500)
                         .Silence());
    ASSERT_TRUE(UseAxisCameraOn(camera.port()));
    Start();
    executor->Execute(1, PATROL_EXEC_LOW);
    // Not Ticks: the worker goes into the move and does not sleep again, so waiting for it to be
    // idle would fail.
    clock.Advance(kPeriod);
    ASSERT_TRUE(camera.WaitForRequests(1, 5000));
    std::atomic<bool> done{false};
    long long before = clock.MonotonicMicros();
    // The destructor runs in its own thread because it blocks in the join, while this thread has
    // to keep the clock moving.
    std::thread destroyer([&] {
        clock.SetBlockingSleeps(false);
        executor.reset();
        done = true;
    });
    auto began = std::chrono::steady_clock::now();
    while (!done && clock.MonotonicMicros() - before < 11 * kSecond) {
        clock.Advance(kSecond);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Waits in real time with the clock held. The 60 s only limit this loop; the join below still
    // waits for the destructor to return.
    while (!done && std::chrono::steady_clock::now() - began < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    destroyer.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

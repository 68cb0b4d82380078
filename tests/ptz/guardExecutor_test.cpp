/*
 * Drives a guard executor and the patrol executor beneath it on a fake clock, with camera moves
 * recorded instead of sent. SetUp starts the patrol worker and Begin the guard's; Run then
 * advances time in steps and plays the host, handing the current slot and triggers to
 * AnalyzeSchedule. The guard's worker acts on that and starts patrols, whose moves land in the
 * seam. Tests judge the outcome by those moves and by GetState. Time may only advance once the
 * workers are idle, or the moves would depend on thread timing.
 */
#include "ptz/guardExecutor.h"

#include "platform/syslogsink.h"
#include "support/fakeclock.h"
#include "support/recordingdriver.h"
#include "support/temproot.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Times are in microseconds throughout, as the clock gives them.
const long long kMs = 1000;
const long long kSecond = 1000000;
const long long kMinute = 60 * kSecond;

// Splits the time into seconds and the rest: 1500000 gives tv_sec 1 and tv_usec 500000.
EVENT_STATUS Status(bool triggered, long long wallMicros)
{
    EVENT_STATUS status;
    status.triggered = triggered;
    status.value = triggered ? 50 : 0;
    status.time.tv_sec = static_cast<time_t>(wallMicros / kSecond);
    status.time.tv_usec = static_cast<suseconds_t>(wallMicros % kSecond);
    return status;
}

// Patrols of camera 4, each one stop with a stay of 1 s (a pass: two moves,
// 1 s apart): 4 at position 4, 7 at position 7.
class GuardExecTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        ASSERT_TRUE(TruncateAllTables());
        ASSERT_TRUE(TestSql("INSERT INTO camera (id, name, hostname, port) VALUES "
                            "(4, 'ptz', '127.0.0.1', 8080)"));
        ASSERT_TRUE(TestSql("INSERT INTO patrol (id, camId, name, stayTime) VALUES "
                            "(4, 4, 'four', 1), (7, 4, 'seven', 1)"));
        ASSERT_TRUE(TestSql("INSERT INTO patrolPresetData (camId, patrolId, position, name, "
                            "sequence) VALUES (4, 4, 4, 'a', 0), (4, 7, 7, 'b', 0)"));
        EKPlatformSyslogClear();
        // Has to be on before the executor is made, so that its worker sleeps on the fake clock.
        // The start time is taken only once that worker is idle.
        clock.SetBlockingSleeps(true);
        patrols.reset(new PatrolExecutor());
        ASSERT_TRUE(clock.WaitForIdle(1));
        start = clock.MonotonicMicros();
    }

    void TearDown() override
    {
        // Sleeps must stop blocking first: nobody advances the clock any more, and Terminate would
        // wait for a worker that never wakes. The guard goes before the patrol executor, whose raw
        // pointer it was given.
        clock.SetBlockingSleeps(false);
        if (guard)
            guard->Terminate();
        guard.reset();
        patrols.reset();
    }

    // The interval is in minutes: 10 keeps the guard paused until about 600 s. Two workers have to
    // be idle from here on, the patrol executor's and the guard's.
    void Begin(int cycle, int interval)
    {
        guard.reset(new GuardExecutor(1));
        ASSERT_EQ(0, guard->Init(patrols.get(), cycle, interval));
        ASSERT_TRUE(clock.WaitForIdle(2));
    }

    // Time passes in steps; the host analyses every period (500 ms unless
    // set) with what slot() and the trigger give at that moment.
    void Run(long long duration, long long step = 100 * kMs)
    {
        for (long long passed = 0; passed < duration; passed += step) {
            clock.Advance(step);
            ASSERT_TRUE(clock.WaitForIdle(guard ? 2 : 1));
            long long now = clock.MonotonicMicros() - start;
            // True on the step that reaches or crosses a multiple of the period: with 100 ms steps
            // and a 500 ms period at 500, 1000 and so on. A step longer than the period, such as
            // 10 s, analyses once per step.
            if (guard && now % analysisPeriod < step)
                Analyze();
        }
    }

    void Analyze()
    {
        guard->AnalyzeSchedule(motion ? motion() : Status(false, 0),
                               input ? input() : Status(false, 0), slot);
    }

    // Moves as "position@second" since SetUp, to the tenth of a second.
    std::string Moves() const { return seam.MovesText(start); }

    // The range is half open, so a move at exactly 600 s counts for 600 to 700 and not for 0 to
    // 600.
    int MovesBetween(double from, double to) const
    {
        int n = 0;
        for (const RecordedMove& move : seam.Moves()) {
            double at = static_cast<double>(move.atMicros - start) / kSecond;
            if (at >= from && at < to)
                ++n;
        }
        return n;
    }

    // The clock and the seam are declared ahead of the executors and so are destroyed after them;
    // the workers use both until they end.
    TempRoot root;
    InstalledFakeClock clock;
    RecordingDriverSeam seam;
    std::unique_ptr<PatrolExecutor> patrols;
    std::unique_ptr<GuardExecutor> guard;
    long long start = 0;
    long long analysisPeriod = 500 * kMs;
    GuardScheduleInfo slot = {0, RECORD_NONE};
    std::function<EVENT_STATUS()> motion;
    std::function<EVENT_STATUS()> input;
};

} // namespace

TEST(GuardExecutorLife, InitAndTerminate)
{
    GuardExecutor unused(1);
    EXPECT_EQ(0, unused.Terminate());
    EXPECT_EQ(-2, unused.Init(nullptr, 1, 1));
    EXPECT_EQ(-1, GuardExecutor::DestroyLock(nullptr));
    InstalledFakeClock clock;
    PatrolExecutor patrols;
    {
        GuardExecutor guard(2);
        ASSERT_EQ(0, guard.Init(&patrols, 1, 1));
        // A second Init on a running guard is refused and leaves the first worker in place.
        EXPECT_EQ(-1, guard.Init(&patrols, 1, 1));
        // The destructor ends the running worker.
    }
    GuardExecutor once(3);
    ASSERT_EQ(0, once.Init(&patrols, 1, 1));
    EXPECT_EQ(0, once.Terminate());
    // An analysis that comes after Terminate must do no harm, and ending twice still gives 0.
    once.AnalyzeSchedule(Status(false, 0), Status(false, 0), {4, RECORD_CONTINUOUS});
    EXPECT_EQ(0, once.Terminate());
}

TEST_F(GuardExecTest, ByTimeSlotPassesThenPausesForTheInterval)
{
    Begin(2, 10);
    slot = {7, RECORD_CONTINUOUS};
    Run(30 * kSecond);
    // Two passes of two moves each make 4, and then the pause begins.
    EXPECT_EQ(4, MovesBetween(0, 30));
    EXPECT_EQ(GUARD_STATE_PAUSE, guard->GetState());
    // Ends at 570 s, still within the pause; the coarse steps only save time. The next run goes on
    // to 690 s and has to show the second round of 4 moves.
    Run(9 * kMinute, 10 * kSecond);
    EXPECT_EQ(4, MovesBetween(0, 600));
    Run(2 * kMinute, 100 * kMs);
    EXPECT_EQ(8, MovesBetween(0, 700));
    EXPECT_EQ(4, MovesBetween(600, 700));
}

TEST_F(GuardExecTest, TriggersCountOnlyWhenFreshAndOfTheSlotsKind)
{
    struct Case {
        const char* name;
        RECORD_TYPE type;
        long long motionAge;   // µs before the analysis; 0: no trigger
        long long inputAge;
        bool starts;
    } cases[] = {
        {"motion 0.5 s old", RECORD_MOTION, 500 * kMs, 0, true},
        {"motion 1.0 s old", RECORD_MOTION, 1000 * kMs, 0, true},
        {"motion 1.5 s old", RECORD_MOTION, 1500 * kMs, 0, false},
        {"motion in the future", RECORD_MOTION, -500 * kMs, 0, false},
        {"input alone on a motion slot", RECORD_MOTION, 0, 500 * kMs, false},
        {"input on an input slot", RECORD_IO, 0, 500 * kMs, true},
        {"input on an either slot", RECORD_MOTION_OR_IO, 0, 500 * kMs, true},
        {"motion on an input slot", RECORD_IO, 500 * kMs, 0, false},
        {"type above 4", static_cast<RECORD_TYPE>(5), 500 * kMs, 500 * kMs, false},
    };
    // Each case takes 0.5 + 5 + 5 = 10.5 s of fake time, a multiple of the 500 ms period, so the
    // next one starts on the host's beat again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDriverSeam fresh;
        Begin(1, 10);
        slot = {4, c.type};
        long long motionAge = c.motionAge;
        long long inputAge = c.inputAge;
        size_t before = fresh.Moves().size();
        // The time is worked out when the analysis asks for it, so the trigger has exactly the age
        // of the case at that moment. An age of 0 gives an untriggered status.
        motion = [&, motionAge] { return Status(motionAge != 0, clock.WallMicros() - motionAge); };
        input = [&, inputAge] { return Status(inputAge != 0, clock.WallMicros() - inputAge); };
        // The host's next analysis sees the trigger, once. An analysis off
        // the host's beat could meet the next one before the guard's worker
        // took its decision, which the next one then replaces.
        Run(analysisPeriod);
        motion = nullptr;
        input = nullptr;
        Run(5 * kSecond);
        // One pass is two moves. The moves counted before the case are taken off, which leaves 2
        // or 0.
        EXPECT_EQ(c.starts ? 2u : 0u, fresh.Moves().size() - before);
        // Same order as in TearDown: the worker must be able to wake before Terminate waits for
        // it. Afterwards only the patrol worker is left to become idle.
        clock.SetBlockingSleeps(false);
        guard->Terminate();
        guard.reset();
        clock.SetBlockingSleeps(true);
        ASSERT_TRUE(clock.WaitForIdle(1));
        Run(5 * kSecond);   // the patrol executor settles
    }
}

TEST_F(GuardExecTest, TriggersDuringPassesAndCoolDownAreNotKept)
{
    Begin(1, 10);
    slot = {4, RECORD_MOTION};
    motion = [&] { return Status(true, clock.WallMicros() - 100 * kMs); };
    Run(1 * kSecond);   // starts, and keeps seeing motion during the pass and the cool-down
    motion = nullptr;
    Run(10 * kSecond);
    // Motion was seen again after the pass had begun; had it been kept, a second pass would follow
    // the cool-down and give 4 moves.
    EXPECT_EQ(2, MovesBetween(0, 11));
    EXPECT_EQ(GUARD_STATE_IDLE, guard->GetState());
    motion = [&] { return Status(true, clock.WallMicros() - 100 * kMs); };
    Run(3 * kSecond);
    // Fresh motion starts a pass again, and just one, although the motion lasts the whole 3 s.
    EXPECT_EQ(4, MovesBetween(0, 14));
}

TEST_F(GuardExecTest, ASlotChangeStopsThroughTheCoolDown)
{
    Begin(0, 10);   // a cycle of 0 is never reached: passes go on
    slot = {4, RECORD_CONTINUOUS};
    Run(1500 * kMs);
    EXPECT_EQ(GUARD_STATE_PATROL, guard->GetState());
    // The change comes at 1.5 s and is seen by the analysis at 2.0 s. The checks then fall at 4.5
    // s, cooling down, at 7.0 s, still no new move, and at 10.0 s, when patrol 7 has begun.
    slot = {7, RECORD_CONTINUOUS};
    Run(3 * kSecond);
    EXPECT_EQ(GUARD_STATE_COOLDOWN, guard->GetState());
    size_t stopped = seam.Moves().size();
    Run(2500 * kMs);
    EXPECT_EQ(stopped, seam.Moves().size());
    Run(3 * kSecond);
    std::vector<RecordedMove> moves = seam.Moves();
    ASSERT_GT(moves.size(), stopped);
    // The index equals the count at the stop, so this is the first move after the cool-down.
    EXPECT_EQ(7, moves[stopped].position);
    EXPECT_GE(moves[stopped].atMicros - start, 6 * kSecond);

    // A slot of type 0 while passes run stops them; while idle it does nothing.
    slot = {0, RECORD_NONE};
    Run(1 * kSecond);
    EXPECT_EQ(GUARD_STATE_COOLDOWN, guard->GetState());
    Run(6 * kSecond);
    EXPECT_EQ(GUARD_STATE_IDLE, guard->GetState());
    size_t idle = seam.Moves().size();
    Run(3 * kSecond);
    EXPECT_EQ(idle, seam.Moves().size());
    EXPECT_EQ(GUARD_STATE_IDLE, guard->GetState());
}

TEST_F(GuardExecTest, AHighSlotPatrolDelaysTheCountOfTheGuardsPass)
{
    ASSERT_TRUE(TestSql("UPDATE patrol SET stayTime = 10 WHERE id = 7"));
    Begin(1, 10);
    slot = {4, RECORD_CONTINUOUS};
    // Analysing before any time passes lets the guard's pass begin at 0.5 s, ahead of the high
    // patrol asked for at 0.7 s.
    Analyze();
    Run(700 * kMs);
    patrols->Execute(7, PATROL_EXEC_HIGH);
    Run(5 * kSecond);
    // The high patrol took over; the guard's pass counts only once both ended.
    EXPECT_EQ(GUARD_STATE_PATROL, guard->GetState());
    Run(10 * kSecond);
    EXPECT_EQ(GUARD_STATE_PAUSE, guard->GetState());
    // The high patrol cuts in at 1.0 and makes its second move 10 s later. Patrol 4 then runs a
    // whole pass again, at 11.0 and 12.0, and only that one counts towards the cycle of 1.
    EXPECT_EQ("4@0.5,7@1.0,7@11.0,4@11.0,4@12.0", Moves());
}

TEST_F(GuardExecTest, StaysHoldWithAHostAnalysingOnceASecond)
{
    // Four stops without a stay: each move follows the last within a
    // worker period or two, whenever the host analyses.
    ASSERT_TRUE(TestSql("INSERT INTO patrol (id, camId, name, stayTime) VALUES (9, 4, 'nine', 0)"));
    ASSERT_TRUE(TestSql("INSERT INTO patrolPresetData (camId, patrolId, position, name, "
                        "sequence) VALUES (4, 9, 1, 'p1', 0), (4, 9, 2, 'p2', 1), "
                        "(4, 9, 3, 'p3', 2), (4, 9, 5, 'p5', 3)"));
    analysisPeriod = 1000 * kMs;
    Begin(0, 10);
    slot = {9, RECORD_CONTINUOUS};
    Run(6 * kSecond);
    std::vector<RecordedMove> moves = seam.Moves();
    // Eight moves take the check beyond the four stops, so the gap from one pass to the next is
    // measured too.
    ASSERT_GE(moves.size(), 8u) << Moves();
    // If the worker moved on only when the host analysed, the gaps would be 1000 ms and fail this
    // limit.
    for (size_t i = 1; i < moves.size(); ++i)
        EXPECT_LE(moves[i].atMicros - moves[i - 1].atMicros, 500 * kMs) << Moves();
}

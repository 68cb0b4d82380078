/*
 * Drives one worker signal, a count of starts and stops guarded by a mutex and a condition, from
 * several processes at once. The object lies in a shared block and is initialised before any child
 * is forked, so parent and children act on the same memory. Children report over a pipe when they
 * have reached a known point, which lets the parent order its steps without guessing at delays.
 * Calls that might block forever run in a child, whose exit status carries their result. The later
 * tests kill a child while it waits or holds the mutex and check what is left for the others.
 */
#include "foundation/worker.h"

#include "support/childprocess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <time.h>

namespace {

long long MonotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Multiplying by 1000LL keeps the sum 64 bits wide where time_t is 32. For example, 2 s and
    // 345678901 ns give 2345.
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// A worker signal in an anonymous block that forked children share.
class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, block_.Data());
        worker_ = block_.As<Worker>();
        ASSERT_EQ(0, worker_->Init());
    }
    // Destroy must return 0 here, so a test using this fixture has to end with the mutex free and
    // no process left in the wait.
    void TearDown() override { EXPECT_EQ(0, worker_->Destroy()); }

    SharedBlock block_{sizeof(Worker)};
    Worker* worker_ = nullptr;
};

// Locks, waits (without a limit) until the state is the wanted one, unlocks.
int WaitFor(Worker& worker, bool started, BytePipe& toParent)
{
    // Each failing step has its own code, which reaches the parent as the child's exit status: 10
    // for the lock, 11 for the wait, 12 for the unlock.
    if (worker.Lock() != 0)
        return 10;
    // Sent with the mutex held. Whoever reads the byte and then gets the mutex knows that this
    // process has let go of it, by sleeping in the wait or by finishing.
    toParent.Send('w');
    // Waking up proves nothing by itself, so the state is checked again each time; if it is
    // already the wanted one, there is no wait at all.
    while (worker.Started() != started) {
        if (worker.Wait(0) != 0)
            return 11;
    }
    return worker.Unlock() == 0 ? 0 : 12;
}

} // namespace

TEST_F(WorkerTest, StartsAndStopsAreCounted)
{
    EXPECT_TRUE(worker_->Stopped());
    EXPECT_EQ(0, worker_->Start());
    EXPECT_EQ(0, worker_->Start());
    EXPECT_EQ(0, worker_->Stop());
    EXPECT_TRUE(worker_->Started());
    EXPECT_EQ(0, worker_->Stop());
    EXPECT_FALSE(worker_->Started());
    EXPECT_TRUE(worker_->Stopped());
    // The count runs 1, 2, 1, 0 up to here; this stop takes it to -1, and the next start only
    // brings it back to 0, which is still stopped.
    EXPECT_EQ(0, worker_->Stop());
    EXPECT_TRUE(worker_->Stopped()) << "below zero is still stopped";
    EXPECT_EQ(0, worker_->Start());
    EXPECT_TRUE(worker_->Stopped()) << "and needs one start more";
}

TEST_F(WorkerTest, AWaitWithoutSignalTimesOut)
{
    ASSERT_EQ(0, worker_->Lock());
    long long before = MonotonicMs();
    EXPECT_EQ(ETIMEDOUT, worker_->Wait(1));
    long long waited = MonotonicMs() - before;
    // The wait is given in seconds. The lower bound leaves 100 ms of slack for rounding, the upper
    // one only catches a wait that hangs on.
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 5000);
    EXPECT_EQ(0, worker_->Unlock()) << "the caller holds the mutex after the wait";
}

TEST_F(WorkerTest, AnotherProcessWakesAWaiterWithoutLimit)
{
    BytePipe fromChild;
    ChildProcess waiter([&] { return WaitFor(*worker_, true, fromChild); });
    char byte = 0;
    ASSERT_TRUE(fromChild.Receive(&byte, 5000));
    int status = -1;
    EXPECT_FALSE(waiter.Wait(200, &status)) << "Wait(0) returns only after a signal";

    // The child holds the mutex until it waits, so this start cannot be lost.
    EXPECT_EQ(0, worker_->Start());
    ASSERT_TRUE(waiter.Wait(5000, &status));
    EXPECT_EQ(0, status);
    EXPECT_TRUE(worker_->Started());
}

TEST_F(WorkerTest, AWaiterWakesOnAnotherProcessStop)
{
    ASSERT_EQ(0, worker_->Start());
    ChildProcess stopper([&] {
        // Gives the parent 100 ms to get into its wait first. Should the stop come sooner, the
        // loop below finds the state changed and passes without waiting.
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        return worker_->Stop();
    });
    ASSERT_EQ(0, worker_->Lock());
    long long deadline = MonotonicMs() + 5000;
    int result = 0;
    while (worker_->Started() && MonotonicMs() < deadline) {
        result = worker_->Wait(5);
        if (result != 0)
            break;
    }
    EXPECT_EQ(0, result);
    EXPECT_TRUE(worker_->Stopped());
    EXPECT_EQ(0, worker_->Unlock());
    int status = -1;
    ASSERT_TRUE(stopper.Wait(5000, &status));
    EXPECT_EQ(0, status);
}

TEST_F(WorkerTest, AHolderKilledWithTheMutexDoesNotBlockTheOthers)
{
    BytePipe fromChild;
    ChildProcess holder([&] {
        worker_->Lock();
        // Sent after the lock, so the kill that follows this byte is sure to hit a process that
        // owns the mutex.
        fromChild.Send('l');
        for (;;)
            pause();
        return 0;
    });
    char byte = 0;
    ASSERT_TRUE(fromChild.Receive(&byte, 5000));
    holder.Kill();

    ChildProcess starter([&] { return worker_->Start(); }, 5);
    int status = -1;
    ASSERT_TRUE(starter.Wait(6000, &status)) << "Start stuck behind a dead holder";
    EXPECT_EQ(0, status);
    EXPECT_TRUE(worker_->Started());
    // The mutex must be fully usable again after the takeover, so a plain lock has to return 0 and
    // not an error left by the dead owner.
    EXPECT_EQ(0, worker_->Lock());
    EXPECT_EQ(0, worker_->Unlock());
}

TEST_F(WorkerTest, OneStartWakesEveryWaiter)
{
    BytePipe first;
    BytePipe second;
    ChildProcess a([&] { return WaitFor(*worker_, true, first); });
    ChildProcess b([&] { return WaitFor(*worker_, true, second); });
    char byte = 0;
    ASSERT_TRUE(first.Receive(&byte, 5000));
    ASSERT_TRUE(second.Receive(&byte, 5000));
    // Both hold the mutex until they wait: once it is free both are waiting.
    ASSERT_EQ(0, worker_->Lock());
    ASSERT_EQ(0, worker_->Unlock());

    // Both children wait without a limit, so a start that woke only one of them would leave the
    // other asleep and fail its wait below.
    EXPECT_EQ(0, worker_->Start());
    int status = -1;
    ASSERT_TRUE(a.Wait(5000, &status)) << "a waiter slept through the start";
    EXPECT_EQ(0, status);
    ASSERT_TRUE(b.Wait(5000, &status)) << "a waiter slept through the start";
    EXPECT_EQ(0, status);
}

// Not in the fixture: the dead waiter's trace stays in the condition, so the
// object cannot be destroyed cleanly.
TEST(WorkerKilledWaiter, DestroyEndsAndTheSignalStillWorks)
{
    SharedBlock block(sizeof(Worker));
    ASSERT_NE(nullptr, block.Data());
    Worker* worker = block.As<Worker>();
    ASSERT_EQ(0, worker->Init());

    BytePipe fromVictim;
    ChildProcess victim([&] { return WaitFor(*worker, true, fromVictim); });
    char byte = 0;
    ASSERT_TRUE(fromVictim.Receive(&byte, 5000));
    // Free once the victim sleeps in the wait.
    ASSERT_EQ(0, worker->Lock());
    ASSERT_EQ(0, worker->Unlock());
    victim.Kill();

    BytePipe fromWaiter;
    ChildProcess waiter([&] { return WaitFor(*worker, true, fromWaiter); });
    ASSERT_TRUE(fromWaiter.Receive(&byte, 5000));
    // The same handshake as for the victim: once this lock succeeds the live waiter is asleep too,
    // and the start has both a dead and a live one to reach.
    ASSERT_EQ(0, worker->Lock());
    ASSERT_EQ(0, worker->Unlock());
    EXPECT_EQ(0, worker->Start());
    int status = -1;
    ASSERT_TRUE(waiter.Wait(5000, &status)) << "the start went to the dead waiter";
    EXPECT_EQ(0, status);

    ChildProcess destroyer([&] { return worker->Destroy(); }, 5);
    ASSERT_TRUE(destroyer.Wait(6000, &status)) << "Destroy blocked on the dead waiter";
    // The dead waiter never left the condition, so Destroy has to give up with EBUSY rather than
    // wait for it.
    EXPECT_EQ(EBUSY, status);
}

TEST(WorkerKilledWaiter, AHolderKilledAfterItsWakeLeavesDestroyFree)
{
    SharedBlock block(sizeof(Worker));
    ASSERT_NE(nullptr, block.Data());
    Worker* worker = block.As<Worker>();
    ASSERT_EQ(0, worker->Init());
    BytePipe fromChild;
    ChildProcess holder([&] {
        worker->Lock();
        fromChild.Send('w');
        while (worker->Stopped())
            worker->Wait(0);
        // Unlike WaitFor, this child keeps the mutex after waking. The second byte tells the
        // parent that it has left the wait, so the kill leaves an owned mutex but no waiter, and
        // Destroy can return 0.
        fromChild.Send('h');  // woken, holding the mutex
        for (;;)
            pause();
        return 0;
    });
    char byte = 0;
    ASSERT_TRUE(fromChild.Receive(&byte, 5000));
    ASSERT_EQ(0, worker->Start());
    ASSERT_TRUE(fromChild.Receive(&byte, 5000));
    holder.Kill();

    ChildProcess destroyer([&] { return worker->Destroy(); }, 5);
    int status = -1;
    ASSERT_TRUE(destroyer.Wait(6000, &status));
    EXPECT_EQ(0, status);
}

TEST(WorkerKilledWaiter, DestroyDoesNotWaitForeverForAHolder)
{
    SharedBlock block(sizeof(Worker));
    ASSERT_NE(nullptr, block.Data());
    Worker* worker = block.As<Worker>();
    ASSERT_EQ(0, worker->Init());
    BytePipe fromChild;
    ChildProcess holder([&] {
        worker->Lock();
        fromChild.Send('l');
        for (;;)
            pause();
        return 0;
    });
    char byte = 0;
    ASSERT_TRUE(fromChild.Receive(&byte, 5000));
    ChildProcess destroyer([&] { return worker->Destroy(); }, 5);
    int status = -1;
    ASSERT_TRUE(destroyer.Wait(6000, &status)) << "Destroy blocked on the holder";
    // The holder is still alive here, so its mutex cannot be taken over. The refusal must leave
    // the object intact, because the same Destroy is expected to succeed once the holder is dead.
    EXPECT_EQ(EBUSY, status);
    holder.Kill();
    EXPECT_EQ(0, worker->Destroy()) << "the dead holder's mutex is taken over";
}

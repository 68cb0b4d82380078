#include "foundation/semmgr.h"

#include "platform/syslogsink.h"
#include "support/childprocess.h"
#include "support/otheruser.h"
#include "support/ownsignal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>
#include <vector>

namespace {

// A buffer id whose key no set uses now, derived from the pid so that test
// programs running side by side (and the ring buffer's tests) keep apart.
int FreshBufId()
{
    static int next = 0;
    for (int tries = 0; tries < 4096; ++tries) {
        int id = 0x40000 | (((getpid() & 0xFFF) << 6) + (next++ & 0x3F));
        if (semget(IPCKeyFromBufId(id), 0, 0) < 0 && errno == ENOENT)
            return id;
    }
    return -1;
}

// Removes a semaphore set at the end of a test, whatever happened.
struct SemSetGuard {
    int id = -1;
    ~SemSetGuard()
    {
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
    }
};

int SemValue(int semId, int index)
{
    return semctl(semId, index, GETVAL);
}

bool SetExists(int semId)
{
    semid_ds info;
    union {
        int val;
        semid_ds* buf;
    } arg;
    arg.buf = &info;
    return semctl(semId, 0, IPC_STAT, arg) == 0;
}

// The pool and one lock, in a block shared with forked children, as the
// frame ring buffer keeps them.
struct Shared {
    SemMgr pool;
    RWLock lock;
};

class RWLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(nullptr, block_.Data());
        shared_ = block_.As<Shared>();
        int bufId = FreshBufId();
        ASSERT_GE(bufId, 0);
        ASSERT_EQ(0, shared_->pool.Init(bufId, 8));
        guard_.id = shared_->pool.GetSemId();
        ASSERT_EQ(0, lock().Init(shared_->pool.GetSemId(), shared_->pool.GetCapacity()));
    }

    RWLock& lock() { return shared_->lock; }
    int SemId() const { return shared_->pool.GetSemId(); }
    int Base() const { return shared_->pool.GetCapacity(); }

    SharedBlock block_{sizeof(Shared)};
    Shared* shared_ = nullptr;
    SemSetGuard guard_;
};

// A child that takes the lock the given way, says 'L', then holds it until
// told to go ('g'), unlocks and says 'U'.
int HoldLock(RWLock& lock, bool write, BytePipe& toParent, BytePipe& toChild)
{
    if ((write ? lock.WriteLock() : lock.ReadLock()) != 0)
        return 10;
    toParent.Send('L');
    char go = 0;
    if (!toChild.Receive(&go, 8000))
        return 11;
    if ((write ? lock.WriteUnlock() : lock.ReadUnlock()) != 0)
        return 12;
    toParent.Send('U');
    return 0;
}

// Makes the ring of bufId in shared, holding a read lock when asked.
bool MakeRing(Shared* shared, int bufId, bool readLock)
{
    return shared->pool.Init(bufId, 8) == 0 &&
           shared->lock.Init(shared->pool.GetSemId(), shared->pool.GetCapacity()) == 0 &&
           (!readLock || shared->lock.ReadLock() == 0);
}

} // namespace

TEST(IPCKeyFromBufId, KeepsTheLowTwentyBitsUnderTheFixedPrefix)
{
    struct Case {
        const char* name;
        int bufId;
        int key;
    } cases[] = {
        {"small id", 5, 0x18100005},
        {"bit 20 is dropped", 0x100000, 0x18100000},
        {"high bits are dropped", 0x7FF00005, 0x18100005},
        {"low 20 bits all set", 0xFFFFF, 0x181FFFFF},
        {"negative id", -1, 0x181FFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, IPCKeyFromBufId(c.bufId)) << c.name;
    EXPECT_EQ(IPCKeyFromBufId(0x12345), IPCKeyFromBufId(0x3012345));
}

TEST(SemMgr, HandsOutGroupsInRingOrderAndKeepsTheLastFour)
{
    SemMgr pool;
    int bufId = FreshBufId();
    ASSERT_EQ(0, pool.Init(bufId, 12));
    SemSetGuard guard{pool.GetSemId()};
    EXPECT_EQ(8, pool.GetCapacity());
    EXPECT_EQ(bufId, pool.GetBufId());

    EXPECT_EQ(0, pool.Get());
    EXPECT_EQ(4, pool.Get());
    EXPECT_EQ(-1, pool.Get());
    EXPECT_EQ(8, pool.GetUsed());
    EXPECT_EQ(0, pool.Free(0));
    EXPECT_EQ(0, pool.Get()) << "the tail wraps to 0";
    EXPECT_EQ(-1, pool.Get());

    // The four semaphores past the pool exist for the buffer's own lock; the
    // last one is held by the set's maker.
    EXPECT_EQ(0, SemValue(pool.GetSemId(), 11));
    EXPECT_EQ(1, SemValue(pool.GetSemId(), 12));
    EXPECT_EQ(-1, SemValue(pool.GetSemId(), 13));
}

TEST(SemMgr, FreesOnlyTheOldestOrTheNewestGroup)
{
    SemMgr pool;
    int bufId = FreshBufId();
    ASSERT_EQ(0, pool.Init(bufId, 16));
    SemSetGuard guard{pool.GetSemId()};
    ASSERT_EQ(0, pool.Get());
    ASSERT_EQ(4, pool.Get());
    ASSERT_EQ(8, pool.Get());
    EKPlatformSyslogClear();

    EXPECT_EQ(-1, pool.Free(4));
    EXPECT_TRUE(EKPlatformSyslogContains("Neither head[0] nor tail[0], 4"));
    EXPECT_TRUE(EKPlatformSyslogContains("semmgr:"));
    EXPECT_EQ(12, pool.GetUsed()) << "a refused free changes nothing";

    EXPECT_EQ(0, pool.Free(8)) << "the newest";
    EXPECT_EQ(8, pool.GetTail());
    EXPECT_EQ(0, pool.Free(0)) << "the oldest";
    EXPECT_EQ(4, pool.GetHead());
    EXPECT_EQ(0, pool.Free(4)) << "the last one left";
    EXPECT_EQ(0, pool.GetUsed());
    EXPECT_EQ(-1, pool.Free(8)) << "nothing is in use";
    EXPECT_EQ(0, pool.GetUsed());
}

TEST(SemMgr, RefusesCountsThatAreNoGroupOfFourPlusTheBufferLock)
{
    for (int count : {0, 4, 10, -8}) {
        SemMgr pool;
        EKPlatformSyslogClear();
        EXPECT_EQ(-1, pool.Init(FreshBufId(), count)) << count;
        EXPECT_TRUE(EKPlatformSyslogContains("Bad semaphore count")) << count;
    }
}

TEST(SemMgr, InitRemovesALeftoverSetOfTheSameKey)
{
    int bufId = FreshBufId();
    SemSetGuard leftover{semget(IPCKeyFromBufId(bufId), 4, IPC_CREAT | IPC_EXCL | 0700)};
    ASSERT_GE(leftover.id, 0);

    SemMgr pool;
    ASSERT_EQ(0, pool.Init(bufId, 8));
    SemSetGuard guard{pool.GetSemId()};
    EXPECT_NE(leftover.id, pool.GetSemId());
    EXPECT_FALSE(SetExists(leftover.id));
    EXPECT_TRUE(SetExists(pool.GetSemId()));
    EXPECT_EQ(pool.GetSemId(), semget(IPCKeyFromBufId(bufId), 0, 0));

    int id = pool.GetSemId();
    EXPECT_EQ(0, pool.Destroy());
    EXPECT_FALSE(SetExists(id));
    EXPECT_EQ(-1, pool.Destroy());
}

TEST(SemMgr, InitLeavesTheSetOfALiveBufferWithTheSameKeyAlone)
{
    int bufId = FreshBufId();
    ASSERT_GE(bufId, 0);
    SemMgr first;
    ASSERT_EQ(0, first.Init(bufId, 8));
    SemSetGuard guard{first.GetSemId()};
    RWLock lock;
    ASSERT_EQ(0, lock.Init(first.GetSemId(), first.GetCapacity()));

    EKPlatformSyslogClear();
    SemMgr second{};
    EXPECT_EQ(-1, second.Init(bufId + 0x100000, 8)) << "same low 20 bits, same key";
    EXPECT_TRUE(EKPlatformSyslogContains("is in use"));
    EXPECT_TRUE(SetExists(first.GetSemId()));
    EXPECT_EQ(0, lock.WriteLock());
    EXPECT_EQ(0, lock.WriteUnlock());
}

// The set of a buffer made by another process: kept while that process
// lives, taken as a leftover once it was killed.
TEST(SemMgr, ASetIsALeftoverOnlyOnceItsUsersAreDead)
{
    int bufId = FreshBufId();
    ASSERT_GE(bufId, 0);
    SharedBlock block(sizeof(Shared));
    Shared* shared = block.As<Shared>();
    StayingChild maker([&] { return MakeRing(shared, bufId, true); });
    ASSERT_TRUE(maker.Ready());
    int made = shared->pool.GetSemId();
    SemSetGuard madeGuard{made};

    SemMgr pool{};
    EXPECT_EQ(-1, pool.Init(bufId, 8)) << "the maker lives";
    EXPECT_TRUE(SetExists(made));
    EXPECT_EQ(1, SemValue(made, shared->pool.GetCapacity() + RWLock::SEM_READERS))
        << "the maker's read lock is untouched";

    maker.Kill();
    ASSERT_EQ(0, pool.Init(bufId, 8));
    SemSetGuard guard{pool.GetSemId()};
    EXPECT_FALSE(SetExists(made));
    EXPECT_NE(made, pool.GetSemId());
}

// Two hosts of one IPC namespace in two PID namespaces (each its own pid 1,
// so one ring id) show each other no pid: the second is refused while the
// maker lives, and takes the key at once when the maker was killed.
TEST(SemMgr, AMakerOfAnotherPidNamespaceKeepsItsSetUntilItDies)
{
    int bufId = FreshBufId();
    ASSERT_GE(bufId, 0);
    SharedBlock block(sizeof(Shared));
    Shared* shared = block.As<Shared>();
    StayingChild maker([&] { return MakeRing(shared, bufId, false); });
    ASSERT_TRUE(maker.Ready());
    int made = shared->pool.GetSemId();
    SemSetGuard madeGuard{made};

    auto secondHost = [&](int expected, const char* line) {
        return RunInNewPidNamespace([&] {
            EKPlatformSyslogClear();
            SemMgr pool{};
            int result = pool.Init(bufId, 8);
            if (result == 0)
                semctl(pool.GetSemId(), 0, IPC_RMID);
            if (result != expected)
                return 1;
            return line && !EKPlatformSyslogContains(line) ? 2 : 0;
        });
    };
    EXPECT_EQ(0, secondHost(-1, "is in use: its maker lives"));
    EXPECT_TRUE(SetExists(made)) << "a live ring was taken from its maker";
    EXPECT_EQ(0, shared->lock.WriteLock());
    EXPECT_EQ(0, shared->lock.WriteUnlock());

    maker.Kill();
    EXPECT_EQ(0, secondHost(0, nullptr)) << "a dead maker's set stays";
    EXPECT_FALSE(SetExists(made));
}

// Anyone can compute the key of a camera's ring and hold a set under it.
TEST(SemMgr, ASetPlantedByAnotherUserNeverKeepsTheRingDown)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as other users needs root";
    int bufId = FreshBufId();
    ASSERT_GE(bufId, 0);
    key_t key = IPCKeyFromBufId(bufId);
    BytePipe planted;
    ChildProcess planter([&] {
        if (!BecomeOtherUser())
            return 3;
        int id = semget(key, 40, IPC_CREAT | 0666);
        union {
            int val;
            semid_ds* buf;
        } arg;
        arg.val = 1;
        if (id < 0 || semctl(id, 0, SETVAL, arg) != 0)
            return 4;
        planted.Send('p');
        for (;;)
            pause();
        return 0;
    });
    char byte = 0;
    ASSERT_TRUE(planted.Receive(&byte, 5000));
    SemSetGuard theirs{semget(key, 0, 0)};
    ASSERT_GE(theirs.id, 0);

    // A recorder of its own user cannot remove it: the line names the owner.
    ChildProcess recorder([bufId] {
        if (!BecomeUser(kRecorderUid))
            return 3;
        EKPlatformSyslogClear();
        SemMgr pool{};
        if (pool.Init(bufId, 8) != -1)
            return 4;
        return EKPlatformSyslogContains("belongs to user 65534") ? 0 : 5;
    });
    int status = -1;
    ASSERT_TRUE(recorder.Wait(10000, &status));
    EXPECT_EQ(0, status) << "5: the failure does not name the owner";
    EXPECT_TRUE(SetExists(theirs.id));

    // Root takes the key back while the planter still lives.
    EKPlatformSyslogClear();
    SemMgr pool{};
    ASSERT_EQ(0, pool.Init(bufId, 8)) << "the planted set keeps the ring at -1";
    SemSetGuard ours{pool.GetSemId()};
    EXPECT_FALSE(SetExists(theirs.id));
    EXPECT_EQ(pool.GetSemId(), semget(key, 0, 0));
    EXPECT_TRUE(EKPlatformSyslogContains("of user 65534"));
    planter.Kill();
}

TEST_F(RWLockTest, InitSetsTheFourSemaphores)
{
    EXPECT_EQ(1, SemValue(SemId(), Base() + RWLock::SEM_COUNTERS));
    EXPECT_EQ(1, SemValue(SemId(), Base() + RWLock::SEM_WRITE));
    EXPECT_EQ(0, SemValue(SemId(), Base() + RWLock::SEM_READERS));
    EXPECT_EQ(0, SemValue(SemId(), Base() + RWLock::SEM_WRITERS));
    EXPECT_EQ(0, lock().Destroy());

    RWLock other;
    EXPECT_EQ(-1, other.Init(SemId(), 100)) << "past the end of the set";
}

TEST_F(RWLockTest, ReadersShareAndAWriterIsAlone)
{
    EXPECT_EQ(0, lock().ReadLock());
    EXPECT_EQ(0, lock().TryReadLock());
    EXPECT_EQ(2, lock().GetReadersAdmitted());
    EXPECT_EQ(-1, lock().TryWriteLock());
    EXPECT_EQ(0, lock().ReadUnlock());
    EXPECT_EQ(0, lock().ReadUnlock());

    EXPECT_EQ(0, lock().TryWriteLock());
    EXPECT_EQ(1, lock().GetWriters());
    EXPECT_EQ(-1, lock().TryWriteLock());
    EXPECT_EQ(-1, lock().TryReadLock());
    EXPECT_EQ(0, lock().WriteUnlock());
    EXPECT_EQ(0, lock().WriteLock());
    EXPECT_EQ(0, lock().WriteUnlock());
    EXPECT_EQ(0, lock().GetWriters());
    EXPECT_EQ(0, lock().GetReaders());
}

TEST_F(RWLockTest, UnlockingALockNotHeldIsRefused)
{
    EKPlatformSyslogClear();
    EXPECT_EQ(-1, lock().ReadUnlock());
    EXPECT_EQ(-1, lock().WriteUnlock());
    EXPECT_TRUE(EKPlatformSyslogContains("is not held"));
    EXPECT_EQ(0, SemValue(SemId(), Base() + RWLock::SEM_READERS));
    EXPECT_EQ(1, SemValue(SemId(), Base() + RWLock::SEM_WRITE));
    EXPECT_EQ(0, lock().TryWriteLock());
    EXPECT_EQ(0, lock().WriteUnlock());
}

TEST_F(RWLockTest, ARemovedSetIsReportedNeverTakenForALock)
{
    ASSERT_EQ(0, shared_->pool.Destroy());
    EKPlatformSyslogClear();
    EXPECT_EQ(-1, lock().ReadLock());
    EXPECT_EQ(-1, lock().WriteLock());
    EXPECT_EQ(-1, lock().TryReadLock());
    EXPECT_EQ(-1, lock().TryWriteLock());
    EXPECT_TRUE(EKPlatformSyslogContains("semmgr:"));
    EXPECT_TRUE(EKPlatformSyslogContains("ReadLock: semop"));
    EXPECT_TRUE(EKPlatformSyslogContains("WriteLock: semop"));
}

// A reader holds; a writer blocks; a second reader is refused by TryReadLock
// and blocks in ReadLock; the writer goes first, then the reader.
TEST_F(RWLockTest, AWaitingWriterGoesBeforeNewReadersAcrossProcesses)
{
    ASSERT_EQ(0, lock().ReadLock());

    BytePipe fromWriter, toWriter;
    ChildProcess writer([&] { return HoldLock(lock(), true, fromWriter, toWriter); });
    ASSERT_TRUE(writer.Started());
    ASSERT_TRUE(WaitUntil([&] { return SemValue(SemId(), Base() + RWLock::SEM_WRITERS) == 1; },
                          5000));
    char byte = 0;
    EXPECT_FALSE(fromWriter.Receive(&byte, 200)) << "the writer must wait for the reader";

    BytePipe fromReader;
    ChildProcess reader([&] {
        fromReader.Send(lock().TryReadLock() == 0 ? 'y' : 'n');
        if (lock().ReadLock() != 0)
            return 10;
        fromReader.Send('R');
        return lock().ReadUnlock() == 0 ? 0 : 12;
    });
    ASSERT_TRUE(fromReader.Receive(&byte, 5000));
    EXPECT_EQ('n', byte) << "TryReadLock while a writer waits";
    EXPECT_FALSE(fromReader.Receive(&byte, 200)) << "ReadLock must wait behind the writer";
    EXPECT_EQ(-1, lock().TryWriteLock());

    ASSERT_EQ(0, lock().ReadUnlock());
    ASSERT_TRUE(fromWriter.Receive(&byte, 5000));
    EXPECT_EQ('L', byte);
    EXPECT_FALSE(fromReader.Receive(&byte, 200)) << "the reader waits while the writer holds";

    toWriter.Send('g');
    ASSERT_TRUE(fromReader.Receive(&byte, 5000));
    EXPECT_EQ('R', byte);
    int status = -1;
    ASSERT_TRUE(writer.Wait(5000, &status));
    EXPECT_EQ(0, status);
    ASSERT_TRUE(reader.Wait(5000, &status));
    EXPECT_EQ(0, status);
    EXPECT_EQ(0, lock().TryWriteLock());
    EXPECT_EQ(0, lock().WriteUnlock());
}

TEST_F(RWLockTest, TryWriteLockFailsWhileAnotherProcessReadsOrWrites)
{
    for (bool write : {false, true}) {
        BytePipe fromChild, toChild;
        ChildProcess holder([&] { return HoldLock(lock(), write, fromChild, toChild); });
        char byte = 0;
        ASSERT_TRUE(fromChild.Receive(&byte, 5000));
        EXPECT_EQ(-1, lock().TryWriteLock()) << (write ? "writer" : "reader") << " holds";
        EXPECT_EQ(write ? -1 : 0, lock().TryReadLock());
        if (!write) {
            EXPECT_EQ(0, lock().ReadUnlock());
        }
        toChild.Send('g');
        ASSERT_TRUE(fromChild.Receive(&byte, 5000));
        EXPECT_EQ('U', byte);
        int status = -1;
        ASSERT_TRUE(holder.Wait(5000, &status));
        EXPECT_EQ(0, status);
        EXPECT_EQ(0, lock().TryWriteLock());
        EXPECT_EQ(0, lock().WriteUnlock());
    }
}

// A holder that dies must not leave the others blocked: the kernel reverts
// its share of the lock (SEM_UNDO), and the next taker gets in at once.
TEST_F(RWLockTest, AKilledHolderLeavesTheLockFree)
{
    struct Case {
        const char* name;
        bool write;         // how the victim takes the lock
        bool parentReads;   // the parent holds a read lock first, so the victim waits
    } cases[] = {
        {"reader killed while holding", false, false},
        {"writer killed while holding", true, false},
        {"writer killed while waiting", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.parentReads) {
            ASSERT_EQ(0, lock().ReadLock());
        }
        BytePipe fromVictim, toVictim;
        ChildProcess victim([&] { return HoldLock(lock(), c.write, fromVictim, toVictim); });
        char byte = 0;
        if (c.parentReads) {
            ASSERT_TRUE(WaitUntil(
                [&] { return SemValue(SemId(), Base() + RWLock::SEM_WRITERS) == 1; }, 5000));
            EXPECT_EQ(-1, lock().TryReadLock()) << "readers wait behind the writer";
        } else {
            ASSERT_TRUE(fromVictim.Receive(&byte, 5000));
        }
        victim.Kill();
        if (c.parentReads) {
            ASSERT_EQ(0, lock().ReadUnlock());
        }

        // Both kinds of taker, in other processes, within a bounded time.
        for (bool write : {true, false}) {
            ChildProcess taker(
                [&] {
                    int got = write ? lock().WriteLock() : lock().ReadLock();
                    int put = write ? lock().WriteUnlock() : lock().ReadUnlock();
                    return got == 0 && put == 0 ? 0 : 1;
                },
                5);
            int status = -1;
            ASSERT_TRUE(taker.Wait(6000, &status)) << (write ? "writer" : "reader") << " stuck";
            EXPECT_EQ(0, status);
        }
        EXPECT_EQ(0, SemValue(SemId(), Base() + RWLock::SEM_READERS));
        EXPECT_EQ(0, SemValue(SemId(), Base() + RWLock::SEM_WRITERS));
        EXPECT_EQ(1, SemValue(SemId(), Base() + RWLock::SEM_WRITE));
        EXPECT_EQ(1, SemValue(SemId(), Base() + RWLock::SEM_COUNTERS));
    }
}

// Every change a process makes is taken back by itself, so its undo
// adjustments are 0 whenever it holds nothing, however its locks were
// contended: its death then changes nothing, and no adjustment can grow out
// of range over a long run.
TEST_F(RWLockTest, AProcessThatHoldsNothingLeavesNoUndoBehind)
{
    ASSERT_EQ(0, lock().ReadLock());
    BytePipe fromChild, toChild;
    ChildProcess user([&] {
        for (int i = 0; i < 3; ++i) {
            if (lock().TryReadLock() != 0 || lock().ReadUnlock() != 0)
                return 1;
        }
        fromChild.Send('w');
        if (lock().WriteLock() != 0 || lock().WriteUnlock() != 0)   // waits for the parent
            return 2;
        if (lock().ReadLock() != 0 || lock().ReadUnlock() != 0)
            return 3;
        fromChild.Send('d');
        char never = 0;
        toChild.Receive(&never, 8000);
        return 0;
    });
    char byte = 0;
    ASSERT_TRUE(fromChild.Receive(&byte, 5000));
    ASSERT_TRUE(WaitUntil([&] { return SemValue(SemId(), Base() + RWLock::SEM_WRITERS) == 1; },
                          5000));
    ASSERT_EQ(0, lock().ReadUnlock());
    ASSERT_TRUE(fromChild.Receive(&byte, 5000));
    ASSERT_EQ('d', byte);
    ASSERT_EQ(0, lock().ReadLock()) << "the parent holds again while the child dies";
    user.Kill();
    EXPECT_EQ(1, SemValue(SemId(), Base() + RWLock::SEM_READERS));
    EXPECT_EQ(0, SemValue(SemId(), Base() + RWLock::SEM_WRITERS));
    EXPECT_EQ(1, SemValue(SemId(), Base() + RWLock::SEM_WRITE));
    EXPECT_EQ(1, SemValue(SemId(), Base() + RWLock::SEM_COUNTERS));
    EXPECT_EQ(-1, lock().TryWriteLock()) << "the parent's read lock survives the child";
    ASSERT_EQ(0, lock().ReadUnlock());
}

namespace {
void OnSignal(int) {}
} // namespace

TEST_F(RWLockTest, ASignalDuringAWaitDoesNotEndIt)
{
    ASSERT_EQ(0, lock().WriteLock());
    BytePipe fromChild;
    ChildProcess reader([&] {
        struct sigaction action = {};
        action.sa_handler = OnSignal;   // no SA_RESTART: semop sees EINTR
        sigaction(SIGUSR1, &action, nullptr);
        fromChild.Send('s');
        int got = lock().ReadLock();
        fromChild.Send(got == 0 ? 'R' : 'x');
        return got == 0 && lock().ReadUnlock() == 0 ? 0 : 1;
    });
    char byte = 0;
    ASSERT_TRUE(fromChild.Receive(&byte, 5000));
    ASSERT_TRUE(WaitUntil([&] { return semctl(SemId(), Base() + RWLock::SEM_WRITERS, GETZCNT) == 1; },
                          5000));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(SignalOwnProcess(reader.Pid(), SIGUSR1));
        EXPECT_FALSE(fromChild.Receive(&byte, 100)) << "woken by a signal, not by the lock";
    }
    ASSERT_EQ(0, lock().WriteUnlock());
    ASSERT_TRUE(fromChild.Receive(&byte, 5000));
    EXPECT_EQ('R', byte);
    int status = -1;
    ASSERT_TRUE(reader.Wait(5000, &status));
    EXPECT_EQ(0, status);
}

TEST_F(RWLockTest, TheViewCountsHoldersAndWaiters)
{
    ASSERT_EQ(0, lock().ReadLock());
    EXPECT_EQ(1, lock().GetReaders());
    EXPECT_EQ(1, lock().GetReadersAdmitted());
    EXPECT_EQ(0, lock().GetWriters());

    BytePipe fromWriter, toWriter;
    ChildProcess writer([&] { return HoldLock(lock(), true, fromWriter, toWriter); });
    ASSERT_TRUE(WaitUntil([&] { return lock().GetWriters() == 1; }, 5000));
    EXPECT_EQ(0, lock().GetWritersAdmitted()) << "a reader is still in";
    ASSERT_EQ(0, lock().ReadUnlock());
    char byte = 0;
    ASSERT_TRUE(fromWriter.Receive(&byte, 5000));
    EXPECT_EQ(0, lock().GetReadersAdmitted());
    EXPECT_EQ(1, lock().GetWritersAdmitted());
    toWriter.Send('g');
    ASSERT_TRUE(fromWriter.Receive(&byte, 5000));
    EXPECT_EQ(0, lock().GetWriters());
}

namespace {

// The four values of the lock at base, in offset order.
std::vector<int> Values(int semId, int base)
{
    std::vector<int> values;
    for (int offset = 0; offset < RWLock::SEM_COUNT; ++offset)
        values.push_back(SemValue(semId, base + offset));
    return values;
}

const std::vector<int> kIdle = {1, 1, 0, 0};

} // namespace

TEST_F(RWLockTest, TryIdleTakesNothingAndSeesEveryHolder)
{
    EXPECT_EQ(0, lock().TryIdle());
    EXPECT_EQ(kIdle, Values(SemId(), Base()));
    ASSERT_EQ(0, lock().ReadLock());
    EXPECT_EQ(-1, lock().TryIdle()) << "a reader holds";
    ASSERT_EQ(0, lock().ReadUnlock());
    ASSERT_EQ(0, lock().WriteLock());
    EXPECT_EQ(-1, lock().TryIdle()) << "a writer holds";
    ASSERT_EQ(0, lock().WriteUnlock());
    EXPECT_EQ(0, lock().TryIdle());
    EXPECT_EQ(kIdle, Values(SemId(), Base()));
}

// Two locks of one set changed in one semop: what each step does, what it
// refuses without changing anything, and that a process that used them and
// died (holding or not) leaves both locks free.
TEST(RWLock, StepsOnTwoLocksOfTheSetAreAtomicAndUndone)
{
    // Groups at 0 and 4, the header lock at 8. Forked children get copies of
    // the lock objects; the state is in the semaphores.
    SemMgr pool;
    ASSERT_EQ(0, pool.Init(FreshBufId(), 12));
    SemSetGuard guard{pool.GetSemId()};
    const int semId = pool.GetSemId();
    const int base = 8;
    RWLock header;
    RWLock unit;
    ASSERT_EQ(0, header.Init(semId, base));
    ASSERT_EQ(0, unit.Init(semId, 0));

    // Read lock handed over from the header.
    ASSERT_EQ(0, header.WriteLock());
    EXPECT_EQ(0, unit.TryReadLockWriteUnlock(header));
    EXPECT_EQ(kIdle, Values(semId, base)) << "the header is released";
    EXPECT_EQ(1, SemValue(semId, RWLock::SEM_READERS));
    EXPECT_EQ(0, unit.ReadUnlock());

    // A write-locked unit is refused and the header stays held.
    ASSERT_EQ(0, header.WriteLock());
    ASSERT_EQ(0, unit.TryWriteLock());
    EXPECT_EQ(1, unit.TryReadLockWriteUnlock(header));
    EXPECT_EQ(0, SemValue(semId, base + RWLock::SEM_WRITE));
    EXPECT_EQ(0, SemValue(semId, RWLock::SEM_READERS));
    // Both write locks released together.
    EXPECT_EQ(0, unit.WriteUnlockWith(header));
    EXPECT_EQ(kIdle, Values(semId, base));
    EXPECT_EQ(kIdle, Values(semId, 0));

    // Releasing with a lock that is not held changes nothing.
    ASSERT_EQ(0, header.WriteLock());
    EKPlatformSyslogClear();
    EXPECT_EQ(-1, unit.WriteUnlockWith(header));
    EXPECT_TRUE(EKPlatformSyslogContains("is not held"));
    EXPECT_EQ(0, SemValue(semId, base + RWLock::SEM_WRITE));

    // Set-up of a lock: refused on semaphores that are not idle (a new set
    // holds zeros), done with the write lock taken when they are.
    RWLock fresh;
    EXPECT_EQ(1, fresh.TryInitWriteLocked(semId, 4, header));
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), Values(semId, 4));
    EXPECT_EQ(0, SemValue(semId, base + RWLock::SEM_WRITE)) << "the header stays held";
    ASSERT_EQ(0, fresh.Init(semId, 4));
    EXPECT_EQ(0, fresh.TryInitWriteLocked(semId, 4, header));
    EXPECT_EQ(4, fresh.GetSemBase());
    EXPECT_EQ(kIdle, Values(semId, base));
    EXPECT_EQ((std::vector<int>{1, 0, 0, 1}), Values(semId, 4));
    EXPECT_EQ(-1, fresh.TryReadLock());
    EXPECT_EQ(0, fresh.WriteUnlock());
    EXPECT_EQ(kIdle, Values(semId, 4));

    // Locks of different sets are refused.
    SemMgr otherPool;
    ASSERT_EQ(0, otherPool.Init(FreshBufId(), 8));
    SemSetGuard otherGuard{otherPool.GetSemId()};
    RWLock other;
    ASSERT_EQ(0, other.Init(otherPool.GetSemId(), 4));
    ASSERT_EQ(0, other.WriteLock());
    EXPECT_EQ(-1, unit.TryReadLockWriteUnlock(other));
    EXPECT_EQ(-1, unit.WriteUnlockWith(other));
    EXPECT_EQ(-1, fresh.TryInitWriteLocked(semId, 4, other));
    EXPECT_EQ(0, other.WriteUnlock());

    for (bool dieHolding : {false, true}) {
        SCOPED_TRACE(dieHolding ? "dies holding the unit" : "dies holding nothing");
        BytePipe fromChild, toChild;
        ChildProcess user([&] {
            for (int i = 0; i < 3; ++i) {
                if (header.WriteLock() != 0 || unit.TryReadLockWriteUnlock(header) != 0 ||
                    unit.ReadUnlock() != 0)
                    return 1;
                if (header.WriteLock() != 0 || unit.TryInitWriteLocked(semId, 0, header) != 0 ||
                    header.WriteLock() != 0 || unit.WriteUnlockWith(header) != 0)
                    return 2;
            }
            if (dieHolding && (header.WriteLock() != 0 || unit.TryReadLockWriteUnlock(header) != 0))
                return 3;
            fromChild.Send('d');
            char never = 0;
            toChild.Receive(&never, 8000);
            return 0;
        });
        char byte = 0;
        ASSERT_TRUE(fromChild.Receive(&byte, 5000));
        ASSERT_EQ('d', byte);
        EXPECT_EQ(dieHolding ? 1 : 0, SemValue(semId, RWLock::SEM_READERS));
        user.Kill();
        EXPECT_EQ(kIdle, Values(semId, base));
        EXPECT_EQ(kIdle, Values(semId, 0));
    }
}

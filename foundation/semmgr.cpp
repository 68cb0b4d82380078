#include "foundation/semmgr.h"

#include "foundation/ekdiag.h"
#include "foundation/ekpeer.h"

#include <cerrno>
#include <csignal>
#include <sys/ipc.h>
#include <sys/sem.h>

namespace {

// Linux leaves this union to the caller.
union SemArg {
    int val;
    semid_ds* buf;
    unsigned short* array;
};

// The process that last operated on a semaphore of the set (a setting of
// its value counts) and still lives; 0 when there is none, -1 when the set
// cannot be read. Buffer ids that agree in their low 20 bits share a key, so
// a set under our key may be another live buffer's, not a leftover. A
// process of another PID namespace reads as pid 0: it is never found here.
pid_t LiveUser(int semId, unsigned long count)
{
    for (unsigned long i = 0; i < count; ++i) {
        int pid = semctl(semId, static_cast<int>(i), GETPID);
        if (pid < 0) {
            return -1;
        }
        if (pid > 0 && (kill(pid, 0) == 0 || errno == EPERM)) {
            return pid;
        }
    }
    return 0;
}

// Whether the maker of a set holds its last semaphore: it takes it with
// SEM_UNDO once it made the set, and the kernel gives it back when the
// maker dies, in whatever PID namespace it ran. Sets of a size that is a
// multiple of four were made without it.
bool MakerHolds(int semId, unsigned long count)
{
    return count % 4 == 1 && semctl(semId, static_cast<int>(count - 1), GETVAL) > 0;
}

} // namespace

namespace {

// One atomic semop with absolute indexes, retried on EINTR. 0; 1 when a
// non-blocking operation would block; -1 on failure (logged with what).
int RunSemOp(int semId, int base, sembuf* ops, unsigned count, const char* what)
{
    for (;;) {
        if (semop(semId, ops, count) == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN && (ops[0].sem_flg & IPC_NOWAIT)) {
            return 1;
        }
        EKLOGERR("%s: semop on set %d at %d failed: %m", what, semId, base);
        return -1;
    }
}

sembuf Op(int index, int change, int flags)
{
    sembuf op;
    op.sem_num = static_cast<unsigned short>(index);
    op.sem_op = static_cast<short>(change);
    op.sem_flg = static_cast<short>(flags);
    return op;
}

} // namespace

int IPCKeyFromBufId(int bufId)
{
    return (bufId & 0xFFFFF) | 0x18100000;
}

int SemMgr::Init(int bufId, int count)
{
    if (count < 8 || count % 4 != 0) {
        EKLOGERR("[%x] Bad semaphore count %d", bufId, count);
        return -1;
    }
    key_t key = IPCKeyFromBufId(bufId);

    // Another user who made a set under the key after it was removed takes
    // the key again: a few rounds, then the failure says so.
    for (int round = 0; round < 3; ++round) {
        int found = semget(key, 0, 0);
        // This block's own set (a buffer set up again) is no other buffer's.
        bool own = found >= 0 && semId_ == found && bufId_ == bufId;
        if (found >= 0 && !own && TakeBack(bufId, key, found) != 0) {
            return -1;
        }
        if (found >= 0 && own) {
            semctl(found, 0, IPC_RMID);
        }
        int id = semget(key, count + 1, IPC_CREAT | IPC_EXCL | 0700);
        if (id < 0 && errno == EEXIST) {
            continue;
        }
        if (id < 0) {
            EKLOGERR("[%x] Failed to create semaphore set: %m", bufId);
            return -1;
        }
        sembuf hold = Op(count, 1, SEM_UNDO);
        if (RunSemOp(id, count, &hold, 1, "hold the set") != 0) {
            semctl(id, 0, IPC_RMID);
            return -1;
        }
        semId_ = id;
        capacity_ = count - 4;
        bufId_ = bufId;
        used_ = 0;
        head_ = 0;
        tail_ = 0;
        return 0;
    }
    EKLOGERR("[%x] Failed to create semaphore set of key %x: it is made again as soon as it "
             "is removed", bufId, static_cast<unsigned>(key));
    return -1;
}

int SemMgr::TakeBack(int bufId, int key, int semId)
{
    semid_ds info;
    SemArg arg;
    arg.buf = &info;
    if (semctl(semId, 0, IPC_STAT, arg) != 0) {
        // Every set of ours we may read: one we may not is another user's.
        EKLOGERR("[%x] Semaphore set %d of key %x is not ours (%m)", bufId, semId,
                 static_cast<unsigned>(key));
        return -1;
    }
    uid_t owner = info.sem_perm.uid;
    uid_t maker = info.sem_perm.cuid;
    if (!EKIsRootOrSelf(owner) || !EKIsRootOrSelf(maker)) {
        // Any user can compute the key and hold a set under it for as long
        // as it likes: such a set is never ours to wait for.
        if (semctl(semId, 0, IPC_RMID) != 0) {
            EKLOGERR("[%x] Semaphore set %d of key %x belongs to user %u (made by user %u) "
                     "and cannot be removed: %m", bufId, semId, static_cast<unsigned>(key),
                     static_cast<unsigned>(owner), static_cast<unsigned>(maker));
            return -1;
        }
        EKLOGERR("[%x] Removed semaphore set %d of key %x of user %u (made by user %u)", bufId,
                 semId, static_cast<unsigned>(key), static_cast<unsigned>(owner),
                 static_cast<unsigned>(maker));
        return 0;
    }
    // A set of ours that no living process has used is a leftover of an
    // earlier run; one in use is never taken away from its users, even
    // when they run in another PID namespace and show no pid.
    if (MakerHolds(semId, info.sem_nsems)) {
        EKLOGERR("[%x] Semaphore set %d of key %x is in use: its maker lives, maybe in "
                 "another PID namespace", bufId, semId, static_cast<unsigned>(key));
        return -1;
    }
    pid_t user = LiveUser(semId, info.sem_nsems);
    if (user != 0) {
        EKLOGERR("[%x] Semaphore set %d of key %x is in use (process %d)", bufId, semId,
                 static_cast<unsigned>(key), static_cast<int>(user));
        return -1;
    }
    semctl(semId, 0, IPC_RMID);
    return 0;
}

int SemMgr::Get()
{
    if (capacity_ - used_ < 4) {
        return -1;
    }
    int index = tail_;
    tail_ = (tail_ + 4) % capacity_;
    used_ += 4;
    return index;
}

int SemMgr::Free(int index)
{
    // With nothing in use the head is no group at all.
    if (used_ > 0 && index == head_) {
        head_ = (index + 4) % capacity_;
    } else if (used_ > 0 && (index + 4) % capacity_ == tail_) {
        tail_ = tail_ == 0 ? capacity_ - 4 : tail_ - 4;
    } else {
        EKLOGERR("[%x] Neither head[%d] nor tail[%d], %d", bufId_, head_, tail_, index);
        return -1;
    }
    used_ -= 4;
    return 0;
}

int SemMgr::Destroy()
{
    if (semctl(semId_, 0, IPC_RMID) < 0) {
        EKLOGERR("[%x] Failed to remove semaphore set %d: %m", bufId_, semId_);
        return -1;
    }
    semId_ = -1;
    return 0;
}

// The lock's state lives in its semaphores:
//   SEM_WRITE    1 free, 0 while a writer holds the lock;
//   SEM_READERS  readers holding the lock;
//   SEM_WRITERS  writers holding the lock or waiting for it.
// A reader enters only when SEM_WRITERS is 0, which gives writers the
// preference; a writer registers in SEM_WRITERS first, then waits for
// SEM_READERS to reach 0 and takes SEM_WRITE in the same atomic semop. Every
// change a holder makes carries SEM_UNDO and is reversed by the same process
// on unlock, so a dead holder's share is reverted by the kernel and every
// process's undo adjustment returns to 0 after each unlock.

int RWLock::Init(int semId, int semBase)
{
    semId_ = semId;
    semBase_ = semBase;
    readers_ = 0;
    readersAdmitted_ = 0;
    writers_ = 0;
    writersAdmitted_ = 0;

    static const int kInitial[SEM_COUNT] = {1, 1, 0, 0};
    for (int offset = 0; offset < SEM_COUNT; ++offset) {
        SemArg arg;
        arg.val = kInitial[offset];
        int result = semctl(semId_, semBase_ + offset, SETVAL, arg);
        if (result != 0) {
            EKLOGERR("Failed to set semaphore %d of set %d: %m", semBase_ + offset, semId_);
            return result;
        }
    }
    return 0;
}

int RWLock::TryInitWriteLocked(int semId, int semBase, RWLock& held)
{
    if (held.semId_ != semId) {
        EKLOGERR("Locks of sets %d and %d cannot change together", semId, held.semId_);
        return -1;
    }
    // "-1, 0, +1" tests for exactly 1 within the one atomic operation.
    sembuf ops[] = {Op(semBase + SEM_COUNTERS, -1, IPC_NOWAIT),
                    Op(semBase + SEM_COUNTERS, 0, IPC_NOWAIT),
                    Op(semBase + SEM_COUNTERS, 1, IPC_NOWAIT),
                    Op(semBase + SEM_READERS, 0, IPC_NOWAIT),
                    Op(semBase + SEM_WRITERS, 0, IPC_NOWAIT),
                    Op(semBase + SEM_WRITERS, 1, SEM_UNDO | IPC_NOWAIT),
                    Op(semBase + SEM_WRITE, -1, SEM_UNDO | IPC_NOWAIT),
                    Op(semBase + SEM_WRITE, 0, IPC_NOWAIT),
                    Op(held.semBase_ + SEM_WRITE, 0, IPC_NOWAIT),
                    Op(held.semBase_ + SEM_WRITE, 1, SEM_UNDO | IPC_NOWAIT),
                    Op(held.semBase_ + SEM_WRITERS, -1, SEM_UNDO | IPC_NOWAIT)};
    int result = RunSemOp(semId, semBase, ops, sizeof(ops) / sizeof(ops[0]), "TryInitWriteLocked");
    if (result == 0) {
        semId_ = semId;
        semBase_ = semBase;
        readers_ = 0;
        readersAdmitted_ = 0;
        writers_ = 0;
        writersAdmitted_ = 0;
    }
    return result;
}

int RWLock::Destroy()
{
    return 0;
}

int RWLock::SemOp(sembuf* ops, unsigned count, const char* what)
{
    for (unsigned i = 0; i < count; ++i) {
        ops[i].sem_num = static_cast<unsigned short>(semBase_ + ops[i].sem_num);
    }
    return RunSemOp(semId_, semBase_, ops, count, what);
}

// The view is only for looking at the lock, so it costs nothing until it is
// looked at: the lock operations never touch it.
void RWLock::RefreshView()
{
    sembuf lock[] = {{SEM_COUNTERS, -1, SEM_UNDO}};
    if (SemOp(lock, 1, "RefreshView") != 0) {
        return;
    }
    int holding = semctl(semId_, semBase_ + SEM_READERS, GETVAL);
    int writers = semctl(semId_, semBase_ + SEM_WRITERS, GETVAL);
    // Readers blocked on "no writer" wait for SEM_WRITERS to become zero.
    int waiting = semctl(semId_, semBase_ + SEM_WRITERS, GETZCNT);
    if (holding >= 0 && writers >= 0 && waiting >= 0) {
        readers_ = holding + waiting;
        readersAdmitted_ = holding;
        writers_ = writers;
        writersAdmitted_ = holding == 0 ? writers : 0;
    }
    sembuf unlock[] = {{SEM_COUNTERS, 1, SEM_UNDO}};
    SemOp(unlock, 1, "RefreshView");
}

int RWLock::GetReaders()
{
    RefreshView();
    return readers_;
}

int RWLock::GetReadersAdmitted()
{
    RefreshView();
    return readersAdmitted_;
}

int RWLock::GetWriters()
{
    RefreshView();
    return writers_;
}

int RWLock::GetWritersAdmitted()
{
    RefreshView();
    return writersAdmitted_;
}

int RWLock::ReadLock()
{
    sembuf ops[] = {{SEM_WRITERS, 0, 0}, {SEM_READERS, 1, SEM_UNDO}};
    return SemOp(ops, 2, "ReadLock") == 0 ? 0 : -1;
}

int RWLock::TryReadLock()
{
    sembuf ops[] = {{SEM_WRITERS, 0, IPC_NOWAIT}, {SEM_READERS, 1, SEM_UNDO | IPC_NOWAIT}};
    return SemOp(ops, 2, "TryReadLock") == 0 ? 0 : -1;
}

int RWLock::ReadUnlock()
{
    sembuf ops[] = {{SEM_READERS, -1, SEM_UNDO | IPC_NOWAIT}};
    int result = SemOp(ops, 1, "ReadUnlock");
    if (result == 1) {
        EKLOGERR("Read lock of set %d at %d is not held", semId_, semBase_);
    }
    return result == 0 ? 0 : -1;
}

int RWLock::WriteLock()
{
    // Registering first is what keeps new readers out while we wait.
    sembuf announce[] = {{SEM_WRITERS, 1, SEM_UNDO}};
    if (SemOp(announce, 1, "WriteLock") != 0) {
        return -1;
    }
    sembuf enter[] = {{SEM_READERS, 0, 0}, {SEM_WRITE, -1, SEM_UNDO}};
    if (SemOp(enter, 2, "WriteLock") != 0) {
        sembuf withdraw[] = {{SEM_WRITERS, -1, SEM_UNDO | IPC_NOWAIT}};
        SemOp(withdraw, 1, "WriteLock");
        return -1;
    }
    return 0;
}

int RWLock::TryWriteLock()
{
    sembuf ops[] = {{SEM_READERS, 0, IPC_NOWAIT},
                    {SEM_WRITERS, 0, IPC_NOWAIT},
                    {SEM_WRITERS, 1, SEM_UNDO | IPC_NOWAIT},
                    {SEM_WRITE, -1, SEM_UNDO | IPC_NOWAIT}};
    return SemOp(ops, 4, "TryWriteLock") == 0 ? 0 : -1;
}

int RWLock::WriteUnlock()
{
    sembuf ops[] = {{SEM_WRITE, 0, IPC_NOWAIT},
                    {SEM_WRITE, 1, SEM_UNDO | IPC_NOWAIT},
                    {SEM_WRITERS, -1, SEM_UNDO | IPC_NOWAIT}};
    int result = SemOp(ops, 3, "WriteUnlock");
    if (result == 1) {
        EKLOGERR("Write lock of set %d at %d is not held", semId_, semBase_);
    }
    return result == 0 ? 0 : -1;
}

int RWLock::TryIdle()
{
    // Nothing is taken: the write mutex is tested by taking and giving it
    // back within the same atomic operation, so no undo is needed either.
    sembuf ops[] = {{SEM_READERS, 0, IPC_NOWAIT},
                    {SEM_WRITERS, 0, IPC_NOWAIT},
                    {SEM_WRITE, -1, IPC_NOWAIT},
                    {SEM_WRITE, 1, IPC_NOWAIT}};
    return SemOp(ops, 4, "TryIdle") == 0 ? 0 : -1;
}

int RWLock::TryReadLockWriteUnlock(RWLock& held)
{
    if (held.semId_ != semId_) {
        EKLOGERR("Locks of sets %d and %d cannot change together", semId_, held.semId_);
        return -1;
    }
    sembuf ops[] = {Op(semBase_ + SEM_WRITERS, 0, IPC_NOWAIT),
                    Op(semBase_ + SEM_READERS, 1, SEM_UNDO | IPC_NOWAIT),
                    Op(held.semBase_ + SEM_WRITE, 0, IPC_NOWAIT),
                    Op(held.semBase_ + SEM_WRITE, 1, SEM_UNDO | IPC_NOWAIT),
                    Op(held.semBase_ + SEM_WRITERS, -1, SEM_UNDO | IPC_NOWAIT)};
    return RunSemOp(semId_, semBase_, ops, 5, "TryReadLockWriteUnlock");
}

int RWLock::WriteUnlockWith(RWLock& other)
{
    if (other.semId_ != semId_) {
        EKLOGERR("Locks of sets %d and %d cannot change together", semId_, other.semId_);
        return -1;
    }
    sembuf ops[] = {Op(semBase_ + SEM_WRITE, 0, IPC_NOWAIT),
                    Op(semBase_ + SEM_WRITE, 1, SEM_UNDO | IPC_NOWAIT),
                    Op(semBase_ + SEM_WRITERS, -1, SEM_UNDO | IPC_NOWAIT),
                    Op(other.semBase_ + SEM_WRITE, 0, IPC_NOWAIT),
                    Op(other.semBase_ + SEM_WRITE, 1, SEM_UNDO | IPC_NOWAIT),
                    Op(other.semBase_ + SEM_WRITERS, -1, SEM_UNDO | IPC_NOWAIT)};
    int result = RunSemOp(semId_, semBase_, ops, 6, "WriteUnlockWith");
    if (result == 1) {
        EKLOGERR("Write lock of set %d at %d or %d is not held", semId_, semBase_,
                 other.semBase_);
    }
    return result == 0 ? 0 : -1;
}

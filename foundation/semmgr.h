// Locks that work across processes, on System V semaphores: the key of a
// buffer's semaphore set, the pool that hands the set out in groups of four,
// and a writer-preferring reader/writer lock on one group.
//
// SemMgr and RWLock live inside a memory block that several processes map at
// different addresses (the frame ring buffer's block). They hold no pointers,
// only 32-bit fields, and their layout (six fields, 24 bytes each) is part of
// that block's byte layout.
#ifndef EKVANE_FOUNDATION_SEMMGR_H
#define EKVANE_FOUNDATION_SEMMGR_H

#include "platform/ekabi.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct sembuf;

// (id & 0xFFFFF) | 0x18100000: ids that agree in their low 20 bits share a key.
int IPCKeyFromBufId(int bufId);

// The semaphore set of one buffer, handed out in groups of four in ring order
// (a group goes back only as the oldest or the newest one in use). The last
// four semaphores of the set are never handed out: the buffer's own lock uses
// them. Not locked: callers use Get and Free under the buffer's write lock.
class SemMgr {
public:
    // Removes a leftover set of the same key (this object's own earlier set,
    // one of our user or root whose maker died and that no living process
    // operated on, or one of any other user), then creates a set of count
    // semaphores (a multiple of 4, at least 8) and one more that this
    // process holds while it lives. 0, or -1 (logged) when it cannot: the
    // set under the key is in use (another buffer whose id agrees in the low
    // 20 bits, whatever PID namespace its processes run in), or another
    // user's set cannot be removed (the line names its owner).
    int Init(int bufId, int count);
    // First index of a free group, or -1 when the ring is full.
    int Get();
    // Returns the oldest or the newest group in use; 0, or -1 (logged) for
    // any other index.
    int Free(int index);
    // Removes the set. 0, or -1.
    int Destroy();

    int GetSemId() const { return semId_; }
    // Semaphores handed out by the ring: the set's size minus 4.
    int GetCapacity() const { return capacity_; }
    int GetHead() const { return head_; }
    int GetTail() const { return tail_; }
    int GetUsed() const { return used_; }
    int GetBufId() const { return bufId_; }

    // The byte layout shared with other processes (checked below).
    static constexpr bool LayoutIsFixed();

private:
    // Decides on the set found under the key: 0 once it is removed, -1
    // (logged) when it stays.
    int TakeBack(int bufId, int key, int semId);

    int32_t semId_;
    int32_t capacity_;
    int32_t head_;   // first index of the oldest group in use
    int32_t tail_;   // first index of the next group to hand out
    int32_t used_;   // semaphores in use, a multiple of 4
    int32_t bufId_;  // shown in messages
};

// A writer-preferring reader/writer lock for threads of any process that maps
// the block holding it. A new reader gets in only while no writer holds or
// waits; when the last writer leaves, all waiting readers get in together;
// writers cannot starve.
//
// The lock's state is kept in the values of its semaphores, not in the
// object: a holder changes the values only with SEM_UNDO and every change it
// makes is taken back by itself, so when a holder (or a waiting writer) dies
// the kernel reverts exactly its share and nobody stays blocked. For the same
// reason no process accumulates undo adjustments over time. Each lock and
// unlock is one semop (a blocking WriteLock two: it registers before it
// waits). The four counters in the object are a view of that state, refreshed
// under the counters mutex by the getters that read them, never by the lock
// operations; nothing decides on them.
//
// The blocking operations give 0, or -1 (logged) when a semaphore operation
// fails for another reason than a signal (which is retried), for example when
// the set was removed; -1 never means the lock was taken. Unlocking a lock
// that is not held gives -1 instead of corrupting the state.
//
// Locks on the same set can be changed together in one semop (the frame ring
// buffer hands a unit over under its header lock that way).
class RWLock {
public:
    // Offsets from the base of the lock's four semaphores.
    enum SEMOFFSET {
        SEM_COUNTERS = 0,   // guards the view counters; initial 1
        SEM_WRITE = 1,      // write mutex, 0 while a writer holds; initial 1
        SEM_READERS = 2,    // readers holding the lock; initial 0
        SEM_WRITERS = 3,    // writers holding or waiting; initial 0
        SEM_COUNT = 4
    };

    // Stores the set id and base, zeroes the counters and sets the four
    // semaphores to 1, 1, 0, 0. 0, or the first failing semctl result.
    int Init(int semId, int semBase);
    // Init, TryWriteLock and the release of held (a write lock of the same
    // set) in one semop, for semaphores that hold their initial values
    // already (a group given back idle): 0. 1 when they do not, or held is
    // not write-locked; nothing is changed then and the caller goes the long
    // way (WriteUnlock, Init, TryWriteLock). -1 on a failure (logged).
    int TryInitWriteLocked(int semId, int semBase, RWLock& held);
    // The semaphores belong to the set; 0.
    int Destroy();

    int ReadLock();
    // 0 when the caller now holds a read lock, -1 otherwise; never blocks.
    int TryReadLock();
    int ReadUnlock();
    int WriteLock();
    // 0 when the caller now holds the write lock, -1 otherwise; never blocks.
    int TryWriteLock();
    int WriteUnlock();

    // 0 when nobody holds or waits for the lock, -1 otherwise (also on a
    // failure, logged): TryWriteLock and WriteUnlock in one step, taking
    // nothing. Callers that keep every new taker out (the ring buffer under
    // its header lock) may then reuse the lock's semaphores.
    int TryIdle();
    // In one atomic step: a read lock on this lock without waiting, and the
    // release of the write lock held, another lock of the same set. 0 when
    // both are done; 1 when this lock is not free for reading or held is not
    // write-locked (nothing is changed then); -1 on a failure (logged) or when
    // the two locks are not on the same set.
    int TryReadLockWriteUnlock(RWLock& held);
    // Releases the write locks of this lock and of other (same set) in one
    // step. 0; -1 (nothing changed) when either is not write-locked or on a
    // failure (logged), or when the two locks are not on the same set.
    int WriteUnlockWith(RWLock& other);

    int GetSemId() const { return semId_; }
    int GetSemBase() const { return semBase_; }
    // The view, refreshed by each call (two semops and three semctls):
    // readers holding or waiting, readers holding, writers holding or
    // waiting, writers let past the readers (holding or waiting for the write
    // mutex). Unchanged when the refresh fails.
    int GetReaders();
    int GetReadersAdmitted();
    int GetWriters();
    int GetWritersAdmitted();

    // The byte layout shared with other processes (checked below).
    static constexpr bool LayoutIsFixed();

private:

    // One atomic semop on the lock's semaphores (offsets in sem_num), retried
    // on EINTR. 0; 1 when a non-blocking operation would block; -1 on failure
    // (logged with what).
    int SemOp(sembuf* ops, unsigned count, const char* what);
    void RefreshView();

    int32_t semId_;
    int32_t semBase_;
    int32_t readers_;
    int32_t readersAdmitted_;
    int32_t writers_;
    int32_t writersAdmitted_;
};

constexpr bool SemMgr::LayoutIsFixed()
{
    return sizeof(SemMgr) == 24 && offsetof(SemMgr, semId_) == 0 &&
           offsetof(SemMgr, capacity_) == 4 && offsetof(SemMgr, head_) == 8 &&
           offsetof(SemMgr, tail_) == 12 && offsetof(SemMgr, used_) == 16 &&
           offsetof(SemMgr, bufId_) == 20;
}

constexpr bool RWLock::LayoutIsFixed()
{
    return sizeof(RWLock) == 24 && offsetof(RWLock, semId_) == 0 &&
           offsetof(RWLock, semBase_) == 4 && offsetof(RWLock, readers_) == 8 &&
           offsetof(RWLock, readersAdmitted_) == 12 && offsetof(RWLock, writers_) == 16 &&
           offsetof(RWLock, writersAdmitted_) == 20;
}

static_assert(SemMgr::LayoutIsFixed(), "SemMgr: six 32-bit fields, 24 bytes");
static_assert(RWLock::LayoutIsFixed(), "RWLock: six 32-bit fields, 24 bytes");
static_assert(std::is_trivial<SemMgr>::value && std::is_standard_layout<SemMgr>::value,
              "SemMgr lives in shared memory");
static_assert(std::is_trivial<RWLock>::value && std::is_standard_layout<RWLock>::value,
              "RWLock lives in shared memory");

#endif

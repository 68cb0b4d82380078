// The frame ring buffer: frames (DataUnits) kept in one memory block that
// the host supplies, normally shared memory that several processes map at
// different addresses. The StreamBuffer object is the block itself: its
// fields are the block's first 84 bytes and everything in it is addressed by
// offsets, never by pointers. One writer puts each frame straight into the
// block; readers in any thread or process take the newest frame or walk all
// held frames. Locks are System V semaphores (RWLock, SemMgr) whose state
// and set id live in the block too.
//
// The layout is shared between processes: 32-bit fields in host byte order,
// checked by the static_asserts in streambuffer.cpp.
//
// ReadLatest returns at once, without a semaphore operation, when nothing new
// was finished since the caller's previous unit, so readers may poll.
// Uncontended, a frame costs the writer five semaphore operations (WriteAlloc
// three, WriteFinish two) and each reader three (ReadLatest two, ReadFinish
// one): a unit lock changes in the same semop as the header lock.
//
// Every offset and size read from the block is checked, on every call,
// against the size this process mapped (and the capacity when smaller)
// before it is used, so a damaged block gives NULL and a log line instead of
// a touch outside the mapping. A process that maps a block it did not Init
// must call Validate with the size of its mapping once; until then every
// call on the block fails.
#ifndef EKVANE_STREAM_STREAMBUFFER_H
#define EKVANE_STREAM_STREAMBUFFER_H

#include "platform/ekabi.h"

#include <cstddef>
#include <cstdint>
#include <sys/time.h>

#include "foundation/semmgr.h"

// One frame in the ring: an 80-byte header, then the payload.
class DataUnit {
public:
    static const int32_t HEADER_SIZE = 80;
    static const int32_t ATTRIBUTE_SIZE = 32;

    // The unit of a payload pointer.
    static DataUnit* FromDataAddr(void* payload);
    // Bytes the unit takes in the ring: header and payload, rounded up to 4.
    int32_t UnitSize() const;
    // Stores the size and the semaphore group, zeroes the reserved words and
    // the attribute area and sets up the unit lock. The lock's result.
    int Init(int32_t size, int setId, int semIndex);

    int32_t GetSize() const { return size_; }
    unsigned char* GetData() { return reinterpret_cast<unsigned char*>(this) + HEADER_SIZE; }
    const unsigned char* GetData() const
    {
        return reinterpret_cast<const unsigned char*>(this) + HEADER_SIZE;
    }
    // 32 bytes that belong to the writer (zeroed at allocation).
    unsigned char* GetAttribute() { return attribute_; }
    int GetSemIndex() const { return semIndex_; }
    // Wall clock at WriteFinish.
    timeval GetFinishTime() const;
    RWLock& GetLock() { return lock_; }

    static constexpr bool LayoutIsFixed();

private:
    friend class StreamBuffer;

    // Init without the lock.
    void SetFields(int32_t size, int semIndex);

    int32_t size_;
    int32_t reserved1_;
    int32_t reserved2_;
    int32_t semIndex_;
    unsigned char attribute_[ATTRIBUTE_SIZE];
    RWLock lock_;
    int32_t finishSec_;
    int32_t finishUsec_;
};

class StreamBuffer {
public:
    static const int32_t HEADER_SIZE = 84;

    // Creator: the first call on the block. maxUnits frames at most; the
    // data area is blockSize - 84 bytes. 0, or -1.
    int Init(int bufId, int blockSize, int maxUnits);
    // Removes the semaphore set; the block stays the caller's. 0, or -1.
    int Destroy();

    // Writer (one thread of one process), strictly alternating: a unit,
    // write-locked, with room for size payload bytes, or NULL when no room
    // can be made (readers hold the oldest units); the writer then drops the
    // frame. WriteFinish publishes the unit as the newest; DiscardAlloc gives
    // it back.
    DataUnit* WriteAlloc(int size);
    void WriteFinish(DataUnit* unit);
    void DiscardAlloc(DataUnit* unit);

    // Readers: the newest finished unit, read-locked, or NULL when there is
    // none or it is previous (the unit read last time). ReadFinish releases
    // it; -1 for NULL.
    DataUnit* ReadLatest(DataUnit* previous);
    int ReadFinish(DataUnit* unit);

    // A walk over all held units, oldest first, with the writer shut out for
    // the whole walk: DumpNext(NULL) gives the oldest, DumpNext(unit) the
    // following one, NULL at the end. Release each unit with DumpFinish(unit)
    // and end the walk with DumpFinish(NULL), also when DumpNext(NULL) gave
    // NULL.
    DataUnit* DumpNext(DataUnit* previous);
    int DumpFinish(DataUnit* unit);
    // The step of the walk; the caller holds the header lock.
    DataUnit* ReadMemNext(DataUnit* previous);

    DataUnit* GetDU(int32_t offset);
    int32_t GetOffset(const DataUnit* unit) const;

    // Whether the header is sound for a block of blockSize bytes: capacity,
    // offsets, counts and the semaphore pool in range. 0, or -1 (logged).
    int Validate(size_t blockSize) const;

    int GetBufId() const { return bufId_; }
    int32_t GetCapacity() const { return capacity_; }
    int32_t GetWriteOffset() const { return writeOffset_; }
    int32_t GetOldestOffset() const { return oldestOffset_; }
    int32_t GetLatestOffset() const { return latestOffset_; }
    int32_t GetWrapEnd() const { return wrapEnd_; }
    int32_t GetMaxUnits() const { return maxUnits_; }
    int32_t GetUnitCount() const { return unitCount_; }
    uint8_t GetFlag() const { return flag_; }
    void SetFlag(uint8_t flag) { flag_ = flag; }
    int GetSemId() const { return semPool_.GetSemId(); }

    static constexpr bool LayoutIsFixed();

private:
    // Drops the oldest unit: 1 when it went, 0 when it is held by a reader
    // or is the only one.
    int FlushMemDU();
    // Takes the header lock, which is only ever taken exclusively.
    int LockHeader();
    // Read-locks a finished unit; the caller holds the header lock.
    int LockUnitForReading(DataUnit* unit);
    // Drops oldest units until more than need bytes are free.
    void BatchFlushMemDU(int32_t& freeSpace, int32_t& wrapAt, int32_t need);
    // Free space for a unit of need bytes by the placement rule; wrapAt is
    // the write offset when the unit has to go to offset 0, else -1.
    void FreeSpace(int32_t need, int32_t& freeSpace, int32_t& wrapAt) const;

    // Bounds checks of what is read from the block. The limit is the data
    // area as this process mapped it (Init or Validate), or the capacity when
    // smaller; -1 for a block this process has not set up or validated.
    int32_t DataLimit() const;
    bool OffsetInRange(int32_t offset) const;
    static bool OffsetInRange(int32_t offset, int32_t limit);
    // The unit at offset, when it lies wholly inside the data area.
    DataUnit* UnitAt(int32_t offset, const char* what);
    bool HeaderSound(const char* what) const;
    bool OwnsUnit(const DataUnit* unit) const;

    unsigned char* DataArea() { return reinterpret_cast<unsigned char*>(this) + HEADER_SIZE; }
    const unsigned char* DataArea() const
    {
        return reinterpret_cast<const unsigned char*>(this) + HEADER_SIZE;
    }

    int32_t bufId_;
    int32_t capacity_;
    int32_t writeOffset_;
    int32_t oldestOffset_;
    int32_t latestOffset_;
    int32_t wrapEnd_;
    int32_t maxUnits_;
    int32_t unitCount_;
    uint8_t flag_;
    uint8_t padding_[3];
    SemMgr semPool_;
    RWLock headerLock_;
};

constexpr bool DataUnit::LayoutIsFixed()
{
    return sizeof(DataUnit) == 80 && offsetof(DataUnit, size_) == 0 &&
           offsetof(DataUnit, reserved1_) == 4 && offsetof(DataUnit, reserved2_) == 8 &&
           offsetof(DataUnit, semIndex_) == 12 && offsetof(DataUnit, attribute_) == 16 &&
           offsetof(DataUnit, lock_) == 48 && offsetof(DataUnit, finishSec_) == 72 &&
           offsetof(DataUnit, finishUsec_) == 76;
}

constexpr bool StreamBuffer::LayoutIsFixed()
{
    return sizeof(StreamBuffer) == 84 && offsetof(StreamBuffer, bufId_) == 0 &&
           offsetof(StreamBuffer, capacity_) == 4 && offsetof(StreamBuffer, writeOffset_) == 8 &&
           offsetof(StreamBuffer, oldestOffset_) == 12 &&
           offsetof(StreamBuffer, latestOffset_) == 16 && offsetof(StreamBuffer, wrapEnd_) == 20 &&
           offsetof(StreamBuffer, maxUnits_) == 24 && offsetof(StreamBuffer, unitCount_) == 28 &&
           offsetof(StreamBuffer, flag_) == 32 && offsetof(StreamBuffer, semPool_) == 36 &&
           offsetof(StreamBuffer, headerLock_) == 60;
}

#endif

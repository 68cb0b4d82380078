#include "stream/streambuffer.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <unistd.h>

#include "foundation/ekdiag.h"
#include "platform/ekclock.h"

static_assert(DataUnit::LayoutIsFixed(), "DataUnit: 80-byte header shared between processes");
static_assert(StreamBuffer::LayoutIsFixed(), "StreamBuffer: 84-byte header shared between processes");
static_assert(std::is_standard_layout<DataUnit>::value && std::is_trivial<DataUnit>::value,
              "DataUnit lives in shared memory");
static_assert(std::is_standard_layout<StreamBuffer>::value && std::is_trivial<StreamBuffer>::value,
              "StreamBuffer lives in shared memory");

namespace {

// The write and latest offsets are also read without the header lock (the
// quick check of ReadLatest); they change only under it.
inline void Publish(int32_t& field, int32_t value)
{
    __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}

// 80 + size rounded up to 4, in 64 bits so that no size can overflow it.
int64_t UnitLength(int64_t size)
{
    return (DataUnit::HEADER_SIZE + size + 3) & ~int64_t(3);
}

// The size of each block as this process mapped it, set by Init and
// Validate: the capacity read from a block may be damaged after it was
// checked, so every offset is bounded by what this process knows it mapped.
// Slots are taken in order and never emptied (a block mapped again at the
// same address takes its old slot, and a destroyed block's slot goes to the
// next new address), so a lookup stops at the first empty one.
const int kMappedSlots = 1024;
const int64_t kSlotDestroyed = -1;
struct MappedSlot {
    std::atomic<const void*> block;
    std::atomic<int64_t> size;
};
MappedSlot gMapped[kMappedSlots];

std::mutex gMappedChange;   // lookups go without it

bool RememberMappedSize(const void* block, int64_t size)
{
    std::lock_guard<std::mutex> hold(gMappedChange);
    MappedSlot* free = nullptr;
    for (MappedSlot& slot : gMapped) {
        const void* held = slot.block.load(std::memory_order_relaxed);
        if (held == block) {
            slot.size.store(size, std::memory_order_release);
            return true;
        }
        if (free == nullptr &&
            (held == nullptr || slot.size.load(std::memory_order_relaxed) == kSlotDestroyed))
            free = &slot;
        if (held == nullptr)
            break;
    }
    if (free == nullptr)
        return false;
    // The size goes in first: whoever finds the address finds its size.
    free->size.store(size, std::memory_order_release);
    free->block.store(block, std::memory_order_release);
    return true;
}

void ForgetMappedSize(const void* block)
{
    std::lock_guard<std::mutex> hold(gMappedChange);
    for (MappedSlot& slot : gMapped) {
        const void* held = slot.block.load(std::memory_order_acquire);
        if (held == nullptr)
            return;
        if (held == block) {
            slot.size.store(kSlotDestroyed, std::memory_order_release);
            return;
        }
    }
}

// -1 when this process never set the block up or validated it.
int64_t MappedSize(const void* block)
{
    for (const MappedSlot& slot : gMapped) {
        const void* held = slot.block.load(std::memory_order_acquire);
        if (held == nullptr)
            return -1;
        if (held == block)
            return slot.size.load(std::memory_order_acquire);
    }
    return -1;
}

} // namespace

// ---- DataUnit

DataUnit* DataUnit::FromDataAddr(void* payload)
{
    return reinterpret_cast<DataUnit*>(static_cast<unsigned char*>(payload) - HEADER_SIZE);
}

int32_t DataUnit::UnitSize() const
{
    return static_cast<int32_t>(UnitLength(size_));
}

void DataUnit::SetFields(int32_t size, int semIndex)
{
    size_ = size;
    reserved1_ = 0;
    reserved2_ = 0;
    semIndex_ = semIndex;
    std::memset(attribute_, 0, sizeof(attribute_));
    finishSec_ = 0;
    finishUsec_ = 0;
}

int DataUnit::Init(int32_t size, int setId, int semIndex)
{
    SetFields(size, semIndex);
    return lock_.Init(setId, semIndex);
}

timeval DataUnit::GetFinishTime() const
{
    timeval tv;
    tv.tv_sec = finishSec_;
    tv.tv_usec = finishUsec_;
    return tv;
}

// ---- StreamBuffer: checks of what the block says

int32_t StreamBuffer::DataLimit() const
{
    int64_t mapped = MappedSize(this);
    if (mapped < HEADER_SIZE) {
        return -1;
    }
    int64_t limit = mapped - HEADER_SIZE;
    int32_t capacity = __atomic_load_n(&capacity_, __ATOMIC_RELAXED);
    if (capacity < limit) {
        limit = capacity;
    }
    return limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit);
}

bool StreamBuffer::OffsetInRange(int32_t offset) const
{
    return OffsetInRange(offset, DataLimit());
}

bool StreamBuffer::OffsetInRange(int32_t offset, int32_t limit)
{
    return offset >= 0 && offset <= limit && offset % 4 == 0;
}

bool StreamBuffer::HeaderSound(const char* what) const
{
    int32_t limit = DataLimit();
    if (limit < 0) {
        EKLOGERR("[%x] Damaged or unknown block (%s): not set up or validated in this process",
                 bufId_, what);
        return false;
    }
    if (capacity_ >= 0 && capacity_ <= limit && OffsetInRange(writeOffset_, limit) &&
        OffsetInRange(oldestOffset_, limit) && OffsetInRange(latestOffset_, limit) &&
        OffsetInRange(wrapEnd_, limit) && maxUnits_ >= 1 && unitCount_ >= 0 &&
        unitCount_ <= maxUnits_) {
        return true;
    }
    EKLOGERR("[%x] Damaged buffer header (%s): capacity=%d write=%d oldest=%d latest=%d wrap=%d "
             "units=%d/%d",
             bufId_, what, capacity_, writeOffset_, oldestOffset_, latestOffset_, wrapEnd_,
             unitCount_, maxUnits_);
    return false;
}

DataUnit* StreamBuffer::UnitAt(int32_t offset, const char* what)
{
    int32_t limit = DataLimit();
    if (OffsetInRange(offset, limit) && limit - offset >= DataUnit::HEADER_SIZE) {
        DataUnit* unit = GetDU(offset);
        int32_t size = __atomic_load_n(&unit->size_, __ATOMIC_RELAXED);
        if (size >= 0 && UnitLength(size) <= limit - offset) {
            return unit;
        }
        EKLOGERR("[%x] Damaged unit at %d (%s): size=%d", bufId_, offset, what, size);
        return nullptr;
    }
    EKLOGERR("[%x] Damaged unit offset %d (%s)", bufId_, offset, what);
    return nullptr;
}

bool StreamBuffer::OwnsUnit(const DataUnit* unit) const
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(unit);
    const unsigned char* area = DataArea();
    int32_t limit = DataLimit();
    if (p >= area && p - area <= limit - DataUnit::HEADER_SIZE && (p - area) % 4 == 0) {
        return true;
    }
    EKLOGERR("[%x] Unit %p is not in this buffer.", bufId_, static_cast<const void*>(unit));
    return false;
}

int StreamBuffer::Validate(size_t blockSize) const
{
    if (blockSize < static_cast<size_t>(HEADER_SIZE) || capacity_ < 0 ||
        static_cast<size_t>(capacity_) > blockSize - HEADER_SIZE) {
        EKLOGERR("[%x] Damaged buffer header: capacity %d for a block of %zu bytes", bufId_,
                 capacity_, blockSize);
        return -1;
    }
    // From here on this process bounds every offset by its own mapping.
    if (!RememberMappedSize(this, static_cast<int64_t>(blockSize))) {
        EKLOGERR("[%x] Too many blocks mapped", bufId_);
        return -1;
    }
    if (!HeaderSound("validate")) {
        return -1;
    }
    if (semPool_.GetCapacity() != 4 * maxUnits_ || headerLock_.GetSemBase() != 4 * maxUnits_ ||
        headerLock_.GetSemId() != semPool_.GetSemId()) {
        EKLOGERR("[%x] Damaged buffer header: semaphore pool %d, lock base %d for %d units",
                 bufId_, semPool_.GetCapacity(), headerLock_.GetSemBase(), maxUnits_);
        return -1;
    }
    return 0;
}

// ---- StreamBuffer: the header lock

namespace {

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// Tries again a few times, with growing pauses, before a blocking wait. The
// header lock is held for a few loads and one or two semaphore operations,
// so on more than one processor a short pause beats registering, sleeping in
// the kernel and being woken, which costs more than the whole hold. One
// processor: the holder cannot run while we pause.
int HeaderRetries()
{
    static const int retries = sysconf(_SC_NPROCESSORS_ONLN) > 1 ? 6 : 0;
    return retries;
}

} // namespace

// -1 (logged) when the lock cannot be had, the set being gone: the caller
// then changes nothing, as it would do so without exclusion.
int StreamBuffer::LockHeader()
{
    if (headerLock_.TryWriteLock() == 0) {
        return 0;
    }
    for (int retry = 0; retry < HeaderRetries(); ++retry) {
        for (int i = 16 << retry; i > 0; --i) {
            CpuRelax();
        }
        if (headerLock_.TryWriteLock() == 0) {
            return 0;
        }
    }
    if (headerLock_.WriteLock() != 0) {
        EKLOGERR("[%x] Failed to lock the header.", bufId_);
        return -1;
    }
    return 0;
}

// A finished unit is never write-locked (FlushMemDU only tests it), so the
// try form succeeds, without waiting while the header lock is held.
int StreamBuffer::LockUnitForReading(DataUnit* unit)
{
    if (unit->lock_.TryReadLock() == 0) {
        return 0;
    }
    return unit->lock_.ReadLock();
}

// ---- StreamBuffer: creator

DataUnit* StreamBuffer::GetDU(int32_t offset)
{
    return reinterpret_cast<DataUnit*>(DataArea() + offset);
}

int32_t StreamBuffer::GetOffset(const DataUnit* unit) const
{
    return static_cast<int32_t>(reinterpret_cast<const unsigned char*>(unit) - DataArea());
}

int StreamBuffer::Init(int bufId, int blockSize, int maxUnits)
{
    // The semaphore count below must not overflow, and the header must fit.
    if (maxUnits < 1 || maxUnits > (1 << 20) || blockSize < HEADER_SIZE) {
        EKLOGERR("[%x] Invalid parameters.", bufId);
        return -1;
    }
    int count = (maxUnits + 1) * 4;
    EKLOGERR("[%x] Total semaphore count %d.", bufId, count);
    if (semPool_.Init(bufId, count) != 0) {
        EKLOGERR("[%x] Failed to init semaphore set.", bufId);
        return -1;
    }
    if (headerLock_.Init(semPool_.GetSemId(), count - 4) != 0) {
        EKLOGERR("[%x] Failed to init rwlock.", bufId);
        return -1;
    }
    if (!RememberMappedSize(this, blockSize)) {
        EKLOGERR("[%x] Too many blocks mapped", bufId);
        return -1;
    }
    bufId_ = bufId;
    capacity_ = blockSize - HEADER_SIZE;
    maxUnits_ = maxUnits;
    flag_ = 0;
    std::memset(padding_, 0, sizeof(padding_));
    unitCount_ = 0;
    Publish(writeOffset_, 0);
    oldestOffset_ = 0;
    Publish(latestOffset_, 0);
    wrapEnd_ = 0;
    return 0;
}

int StreamBuffer::Destroy()
{
    ForgetMappedSize(this);
    headerLock_.Destroy();
    if (semPool_.Destroy() != 0) {
        EKLOGERR("[%x] Failed to del semaphore set.", bufId_);
        return -1;
    }
    return 0;
}

// ---- StreamBuffer: writer

void StreamBuffer::FreeSpace(int32_t need, int32_t& freeSpace, int32_t& wrapAt) const
{
    wrapAt = -1;
    if (writeOffset_ < oldestOffset_) {
        freeSpace = oldestOffset_ - writeOffset_;  // the held data wraps
    } else if (capacity_ - writeOffset_ > need) {
        freeSpace = capacity_ - writeOffset_ + oldestOffset_;
    } else {
        // A unit never runs into the end of the area: it goes to offset 0.
        freeSpace = oldestOffset_;
        wrapAt = writeOffset_;
    }
}

int StreamBuffer::FlushMemDU()
{
    if (oldestOffset_ == writeOffset_ && wrapEnd_ == 0) {
        return 0;
    }
    DataUnit* unit = UnitAt(oldestOffset_, "flush");
    if (unit == nullptr) {
        return 0;
    }
    int32_t size = unit->UnitSize();
    int32_t next = oldestOffset_ + size;
    if (next == wrapEnd_) {
        next = 0;
    }
    if (next == writeOffset_) {
        return 0;  // the only unit stays
    }
    // New readers take unit locks only under the header lock, which we
    // hold: a unit that nobody holds now stays free, so testing it (one
    // semop) does what taking and releasing its write lock would.
    if (unit->lock_.TryIdle() != 0) {
        return 0;  // a reader holds it
    }
    oldestOffset_ += size;
    if (oldestOffset_ == wrapEnd_) {
        oldestOffset_ = 0;
        wrapEnd_ = 0;
    }
    if (semPool_.Free(unit->semIndex_) != 0) {
        EKLOGERR("[%x] Free DU semaphore failed.", bufId_);
    }
    --unitCount_;
    if (unit->lock_.Destroy() != 0) {
        EKLOGERR("[%x] Destroy data unit failed.", bufId_);
    }
    return 1;
}

void StreamBuffer::BatchFlushMemDU(int32_t& freeSpace, int32_t& wrapAt, int32_t need)
{
    while (freeSpace <= need && FlushMemDU() == 1) {
        FreeSpace(need, freeSpace, wrapAt);
    }
}

DataUnit* StreamBuffer::WriteAlloc(int size)
{
    if (size < 0) {
        EKLOGERR("[%x] Invalid unit size %d.", bufId_, size);
        return nullptr;
    }
    if (LockHeader() != 0) {
        return nullptr;
    }
    if (!HeaderSound("alloc")) {
        headerLock_.WriteUnlock();
        return nullptr;
    }
    int64_t length = UnitLength(size);
    if (length >= capacity_) {
        EKLOGERR("[%x] Space exhausted! free=%d, totalwr=%lld", bufId_, capacity_,
                 static_cast<long long>(length));
        EKLOGERR("[%x] mem=%d", bufId_, unitCount_);
        headerLock_.WriteUnlock();
        return nullptr;
    }
    int32_t need = static_cast<int32_t>(length);
    while (unitCount_ >= maxUnits_) {
        if (FlushMemDU() == 0) {
            headerLock_.WriteUnlock();
            return nullptr;
        }
    }
    int32_t freeSpace = 0;
    int32_t wrapAt = -1;
    FreeSpace(need, freeSpace, wrapAt);
    if (freeSpace <= need) {
        BatchFlushMemDU(freeSpace, wrapAt, need);
        if (freeSpace <= need) {
            EKLOGERR("[%x] Space exhausted! free=%d, totalwr=%d", bufId_, freeSpace, need);
            EKLOGERR("[%x] mem=%d", bufId_, unitCount_);
            headerLock_.WriteUnlock();
            return nullptr;
        }
    }
    const int32_t savedWrite = writeOffset_;
    const int32_t savedWrapEnd = wrapEnd_;
    if (wrapAt >= 0) {
        wrapEnd_ = wrapAt;
        Publish(writeOffset_, 0);
    }
    int group = semPool_.Get();
    if (group < 0) {
        FlushMemDU();
        group = semPool_.Get();
    }
    if (group < 0) {
        Publish(writeOffset_, savedWrite);
        wrapEnd_ = savedWrapEnd;
        headerLock_.WriteUnlock();
        return nullptr;
    }
    DataUnit* unit = GetDU(writeOffset_);
    const int semId = semPool_.GetSemId();
    // A group given back by FlushMemDU or DiscardAlloc is idle, so setting up
    // and write-locking the unit lock and releasing the header lock is
    // usually one semop. The unit at the write offset is out of every
    // reader's reach (walks stop before it, the newest unit is elsewhere)
    // and only this writer moves the offsets, so the long way sets it up
    // after the header lock is released: the lock is held as briefly as it
    // can be.
    unit->SetFields(size, group);
    if (unit->lock_.TryInitWriteLocked(semId, group, headerLock_) == 0) {
        return unit;
    }
    headerLock_.WriteUnlock();
    // Nobody else reaches the unit, so its lock fails only with the set.
    if (unit->Init(size, semId, group) != 0 || unit->lock_.TryWriteLock() != 0) {
        EKLOGERR("[%x] Failed to initial DU.", bufId_);
        if (LockHeader() != 0) {
            return nullptr;
        }
        semPool_.Free(group);
        Publish(writeOffset_, savedWrite);
        wrapEnd_ = savedWrapEnd;
        headerLock_.WriteUnlock();
        return nullptr;
    }
    return unit;
}

void StreamBuffer::WriteFinish(DataUnit* unit)
{
    if (unit == nullptr) {
        return;
    }
    // Only this writer moves the write offset, so the unit can be checked,
    // stamped and unlocked before the header lock: it becomes visible only
    // when the offsets below are published.
    if (!OwnsUnit(unit) || GetOffset(unit) != __atomic_load_n(&writeOffset_, __ATOMIC_ACQUIRE)) {
        EKLOGERR("[%x] Unit to finish is not the one in progress.", bufId_);
        return;
    }
    timeval now;
    EKGetTimeOfDay(&now);
    unit->finishSec_ = static_cast<int32_t>(now.tv_sec);
    unit->finishUsec_ = static_cast<int32_t>(now.tv_usec);
    if (LockHeader() != 0) {
        return;  // not published
    }
    if (HeaderSound("finish") && UnitAt(writeOffset_, "finish") != nullptr) {
        DataUnit* latest = GetOffset(unit) != latestOffset_
                               ? UnitAt(latestOffset_, "finish latest")
                               : unit;
        if (latest != nullptr) {
            if (latest != unit) {
                int32_t next = latestOffset_ + latest->UnitSize();
                if (next == wrapEnd_) {
                    next = 0;
                }
                Publish(latestOffset_, next);
            }
            Publish(writeOffset_, writeOffset_ + unit->UnitSize());
            ++unitCount_;
        }
    }
    // Readers see the unit only under the header lock, so releasing both
    // locks at once (one semop) publishes it unlocked.
    if (unit->lock_.WriteUnlockWith(headerLock_) != 0) {
        if (unit->lock_.WriteUnlock() != 0) {
            EKLOGERR("Failed to write unlock DU.");
        }
        headerLock_.WriteUnlock();
    }
}

void StreamBuffer::DiscardAlloc(DataUnit* unit)
{
    if (unit == nullptr || LockHeader() != 0) {
        return;
    }
    if (HeaderSound("discard") && OwnsUnit(unit) && GetOffset(unit) == writeOffset_) {
        if (writeOffset_ == 0) {
            Publish(writeOffset_, wrapEnd_);  // undo a wrap
            wrapEnd_ = 0;
        }
        if (unit->lock_.WriteUnlock() != 0) {
            EKLOGERR("[%x] Failed to unlock DU write.", bufId_);
        }
        if (semPool_.Free(unit->semIndex_) != 0) {
            EKLOGERR("[%x] Failed to free DU semaphore.", bufId_);
        }
        if (unit->lock_.Destroy() != 0) {
            EKLOGERR("[%x] Failed to destroy DU.", bufId_);
        }
    }
    headerLock_.WriteUnlock();
}

// ---- StreamBuffer: readers

DataUnit* StreamBuffer::ReadLatest(DataUnit* previous)
{
    // Readers poll; when nothing new was finished they leave without a single
    // semaphore operation. The two offsets are read without the lock: a stale
    // pair only gives the NULL that a call a moment earlier would have given,
    // and the lock below decides on anything else.
    int32_t latest = __atomic_load_n(&latestOffset_, __ATOMIC_ACQUIRE);
    int32_t write = __atomic_load_n(&writeOffset_, __ATOMIC_ACQUIRE);
    if (write == latest ||
        (previous != nullptr && OffsetInRange(latest) && GetDU(latest) == previous)) {
        return nullptr;
    }
    if (LockHeader() != 0) {
        return nullptr;
    }
    DataUnit* unit = nullptr;
    if (HeaderSound("latest") && writeOffset_ != latestOffset_) {
        unit = UnitAt(latestOffset_, "latest");
        if (unit == previous) {
            unit = nullptr;
        } else if (unit != nullptr) {
            // Read-locking the unit and releasing the header in one semop.
            int handed = unit->lock_.TryReadLockWriteUnlock(headerLock_);
            if (handed == 0) {
                return unit;
            }
            if (handed != 1 || LockUnitForReading(unit) != 0) {
                EKLOGERR("[%x] Failed to lock DU.", bufId_);
                unit = nullptr;
            }
        }
    }
    headerLock_.WriteUnlock();
    return unit;
}

int StreamBuffer::ReadFinish(DataUnit* unit)
{
    if (unit == nullptr || !OwnsUnit(unit)) {
        return -1;
    }
    return unit->lock_.ReadUnlock() == 0 ? 0 : -1;
}

// Every NULL leaves the header lock held: the walker's DumpFinish(NULL)
// releases it, so that it is never released twice (which could release it
// under the writer).
DataUnit* StreamBuffer::ReadMemNext(DataUnit* previous)
{
    if (!HeaderSound("walk")) {
        return nullptr;
    }
    int32_t offset = oldestOffset_;
    if (previous != nullptr) {
        if (!OwnsUnit(previous)) {
            return nullptr;
        }
        int32_t at = GetOffset(previous);
        DataUnit* unit = UnitAt(at, "walk");
        if (unit == nullptr) {
            return nullptr;
        }
        offset = at + unit->UnitSize();
        // Each step must stay inside its stretch of held data (oldest to the
        // wrap end, or 0 to the write offset), so a damaged block cannot make
        // the walk go round.
        bool beforeWrap = wrapEnd_ != 0 && at >= oldestOffset_;
        int32_t limit = beforeWrap ? wrapEnd_ : writeOffset_;
        if (offset > limit) {
            EKLOGERR("[%x] Damaged unit chain at %d.", bufId_, at);
            return nullptr;
        }
        if (beforeWrap && offset == wrapEnd_) {
            offset = 0;
        }
    }
    if (offset == writeOffset_) {
        return nullptr;
    }
    DataUnit* unit = UnitAt(offset, "walk");
    if (unit == nullptr) {
        return nullptr;
    }
    if (LockUnitForReading(unit) != 0) {
        EKLOGERR("[%x] Failed to read lock DU.", bufId_);
        return nullptr;
    }
    return unit;
}

DataUnit* StreamBuffer::DumpNext(DataUnit* previous)
{
    if (previous == nullptr && LockHeader() != 0) {
        return nullptr;
    }
    return ReadMemNext(previous);
}

int StreamBuffer::DumpFinish(DataUnit* unit)
{
    if (unit == nullptr) {
        return headerLock_.WriteUnlock() == 0 ? 0 : -1;
    }
    if (!OwnsUnit(unit)) {
        return -1;
    }
    return unit->lock_.ReadUnlock() == 0 ? 0 : -1;
}

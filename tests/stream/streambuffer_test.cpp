/*
 * Exercises StreamBuffer, a ring of frames in one block of memory guarded by System V semaphores,
 * both within a process and between a parent and a forked child. A writer takes a unit with
 * WriteAlloc, fills it and either publishes it with WriteFinish or drops it with DiscardAlloc. A
 * reader holds the newest unit between ReadLatest and ReadFinish, while a walk with DumpNext and
 * DumpFinish shuts the writer out until it ends. Payloads carry their frame number, so a walk
 * shows which frames survived. Raw offsets count from the block's start: 84 bytes of block header,
 * then units with 80 bytes of header each.
 */
#include "stream/streambuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <cerrno>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/syslogsink.h"
#include "support/ownsignal.h"

namespace {

// A buffer id whose semaphore key no set uses now, apart from the keys of
// the semaphore tests, so that test programs running side by side never
// share (or remove) each other's sets.
int UniqueBufId(int n)
{
    // The id is bit 19, ten bits from the process id and n in the low eight. Process 5000 with n =
    // 3 gives 5000 & 0x3FF = 0x388, so 0xB8803. n must stay below 256 or it would run into the
    // process bits.
    const unsigned pid = static_cast<unsigned>(getpid());
    for (unsigned k = 0; k < 1024; ++k) {
        int id = static_cast<int>(0x80000u | (((pid + k) & 0x3FFu) << 8) |
                                  static_cast<unsigned>(n));
        // With no flags and a count of 0, semget only looks a key up. ENOENT alone means the key
        // is free; any other error, such as a set that belongs to someone else, moves on to the
        // next slot.
        if (semget(IPCKeyFromBufId(id), 0, 0) < 0 && errno == ENOENT) {
            return id;
        }
    }
    return 0x80000 | n;
}

int32_t RawField(const void* block, size_t offset)
{
    int32_t v;
    // memcpy reads the field at whatever alignment the offset gives, and without treating the
    // block as an array of int32_t.
    std::memcpy(&v, static_cast<const unsigned char*>(block) + offset, sizeof(v));
    return v;
}

void SetRawField(void* block, size_t offset, int32_t v)
{
    std::memcpy(static_cast<unsigned char*>(block) + offset, &v, sizeof(v));
}

// A payload that tells its frame number and lets a reader check every byte.
void FillFrame(unsigned char* p, int size, uint32_t number)
{
    for (int i = 0; i < size; ++i) {
        // Frame 2 has 2 * 31 + 5 = 67 at index 5. The first four bytes are then overwritten by the
        // number, so a payload shorter than 4 has none, and FrameIntact returns false for it.
        p[i] = static_cast<unsigned char>(number * 31 + static_cast<uint32_t>(i));
    }
    if (size >= 4) {
        std::memcpy(p, &number, 4);
    }
}

bool FrameIntact(const unsigned char* p, int size, uint32_t* number)
{
    if (size < 4) {
        return false;
    }
    std::memcpy(number, p, 4);
    for (int i = 4; i < size; ++i) {
        if (p[i] != static_cast<unsigned char>(*number * 31 + static_cast<uint32_t>(i))) {
            return false;
        }
    }
    return true;
}

// A block in this process's heap, of exactly its size so that AddressSanitizer
// sees any touch outside it.
class LocalBlock {
public:
    LocalBlock(int size, int maxUnits, int id)
        : size_(size), id_(UniqueBufId(id)), memory_(std::malloc(size))
    {
        // No constructor runs and malloc does not clear the memory, so Init must set up everything
        // it relies on.
        buffer_ = static_cast<StreamBuffer*>(memory_);
        initResult_ = buffer_->Init(id_, size, maxUnits);
    }
    ~LocalBlock()
    {
        // Destroy works on the block, so it has to come before free. After a failed Init it is
        // skipped, as there is nothing of this block's own to take down.
        if (initResult_ == 0) {
            buffer_->Destroy();
        }
        std::free(memory_);
    }
    StreamBuffer* operator->() { return buffer_; }
    StreamBuffer* Get() { return buffer_; }
    void* Raw() { return memory_; }
    int InitResult() const { return initResult_; }
    int Size() const { return size_; }
    int Id() const { return id_; }

private:
    int size_;
    int id_;
    void* memory_;
    StreamBuffer* buffer_;
    int initResult_;
};

bool WriteFrame(StreamBuffer* buffer, int size, uint32_t number)
{
    // A null unit is an expected answer, not an error: the ring may be full of units that cannot
    // be dropped. Callers decide whether to assert, retry or count it.
    DataUnit* unit = buffer->WriteAlloc(size);
    if (unit == nullptr) {
        return false;
    }
    FillFrame(unit->GetData(), size, number);
    buffer->WriteFinish(unit);
    return true;
}

// Frame numbers held, oldest first, by a full walk.
std::vector<uint32_t> Walk(StreamBuffer* buffer, bool checkPayload = true)
{
    std::vector<uint32_t> numbers;
    DataUnit* unit = buffer->DumpNext(nullptr);
    while (unit != nullptr) {
        uint32_t number = 0;
        bool intact = FrameIntact(unit->GetData(), unit->GetSize(), &number);
        // The damage tests turn the payload check off, because a falsified size makes the contents
        // mismatch even when the walk behaves.
        if (checkPayload) {
            EXPECT_TRUE(intact);
        }
        numbers.push_back(number);
        // The next unit is fetched while the current one is still held; finishing the current one
        // first would leave the walk without its place.
        DataUnit* next = buffer->DumpNext(unit);
        buffer->DumpFinish(unit);
        unit = next;
    }
    // Ends the walk and gives the header lock back. It is needed even when the walk found nothing,
    // or the next writer would wait.
    buffer->DumpFinish(nullptr);
    return numbers;
}

TEST(StreamBuffer, BlockLayoutIsByteExact)
{
    LocalBlock block(4096, 5, 0);
    ASSERT_EQ(0, block.InitResult());
    void* raw = block.Raw();
    EXPECT_EQ(block.Id(), RawField(raw, 0));
    // What remains after the 84-byte block header is the capacity for units, here 4012 bytes.
    EXPECT_EQ(4096 - 84, RawField(raw, 4));
    EXPECT_EQ(5, RawField(raw, 24));
    EXPECT_EQ(block->GetSemId(), RawField(raw, 36));  // pool: set id
    // Four semaphores for each of the 5 units make 20, numbered 0 to 19, so the header lock's own
    // group starts at 20.
    EXPECT_EQ(20, RawField(raw, 40));                  // pool size
    EXPECT_EQ(block->GetSemId(), RawField(raw, 60));  // header lock: set id
    EXPECT_EQ(20, RawField(raw, 64));                  // its first semaphore

    DataUnit* unit = block->WriteAlloc(1);
    ASSERT_NE(nullptr, unit);
    EXPECT_EQ(static_cast<void*>(static_cast<unsigned char*>(raw) + 84), static_cast<void*>(unit));
    // 80 bytes of unit header plus a payload of 1, rounded up to a multiple of 4, give 84.
    EXPECT_EQ(84, unit->UnitSize());
    EXPECT_EQ(unit, DataUnit::FromDataAddr(unit->GetData()));
    unit->GetData()[0] = 7;
    block->WriteFinish(unit);
    EXPECT_EQ(1, RawField(raw, 84 + 0));    // payload size
    EXPECT_EQ(0, RawField(raw, 84 + 12));   // first semaphore group
    EXPECT_EQ(84, RawField(raw, 8));        // write offset
    EXPECT_EQ(0, RawField(raw, 16));        // latest offset
    EXPECT_EQ(1, RawField(raw, 28));        // unit count
    EXPECT_NE(0, RawField(raw, 84 + 72));   // finish time, seconds
    EXPECT_EQ(7, static_cast<unsigned char*>(raw)[84 + 80]);

    DataUnit* second = block->WriteAlloc(0);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(80, second->UnitSize());
    // The second unit uses the second group of four semaphores, which starts at index 4.
    EXPECT_EQ(4, second->GetSemIndex());
    block->WriteFinish(second);
    EXPECT_EQ(84, RawField(raw, 16));
}

TEST(StreamBuffer, InitRefusesBadUnitCountsWithoutTouchingTheBlock)
{
    for (int maxUnits : {0, -3}) {
        // The block is filled with a pattern, so a single byte written before the refusal would
        // show in the comparison.
        std::vector<unsigned char> memory(1024, 0xAA);
        EKPlatformSyslogClear();
        EXPECT_EQ(-1, reinterpret_cast<StreamBuffer*>(memory.data())->Init(UniqueBufId(1), 1024,
                                                                            maxUnits));
        EXPECT_TRUE(EKPlatformSyslogContains("Invalid parameters."));
        EXPECT_EQ(std::vector<unsigned char>(1024, 0xAA), memory);
    }
}

TEST(StreamBuffer, NewestFrameAndWalk)
{
    LocalBlock block(8192, 8, 2);
    ASSERT_EQ(0, block.InitResult());
    EXPECT_EQ(nullptr, block->ReadLatest(nullptr));
    // A walk over an empty buffer still holds the header lock until the end.
    EXPECT_EQ(nullptr, block->DumpNext(nullptr));
    EXPECT_EQ(0, block->DumpFinish(nullptr));
    EXPECT_EQ(-1, block->ReadFinish(nullptr));

    for (uint32_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(WriteFrame(block.Get(), 100 + static_cast<int>(i), i));
    }
    DataUnit* latest = block->ReadLatest(nullptr);
    ASSERT_NE(nullptr, latest);
    uint32_t number = 0;
    EXPECT_TRUE(FrameIntact(latest->GetData(), latest->GetSize(), &number));
    EXPECT_EQ(3u, number);
    EXPECT_EQ(103, latest->GetSize());
    EXPECT_EQ(0, block->ReadFinish(latest));
    // The argument names the unit read last. While that is still the newest the answer is null, so
    // a polling reader does not get the same frame twice.
    EXPECT_EQ(nullptr, block->ReadLatest(latest));  // nothing new
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), Walk(block.Get()));

    // A unit in progress is not visible, and a discarded one leaves no trace.
    DataUnit* pending = block->WriteAlloc(50);
    ASSERT_NE(nullptr, pending);
    EXPECT_EQ(nullptr, block->ReadLatest(latest));
    block->DiscardAlloc(pending);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), Walk(block.Get()));
    ASSERT_TRUE(WriteFrame(block.Get(), 60, 4));
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), Walk(block.Get()));
}

TEST(StreamBuffer, RingKeepsTheNewestFramesInOrderThroughWraps)
{
    // A unit takes at most 780 bytes here, so sometimes the limit of 6 units drops old frames and
    // sometimes the 3000 bytes do. The fixed seed makes a failure repeatable.
    LocalBlock block(84 + 3000, 6, 3);
    ASSERT_EQ(0, block.InitResult());
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> sizes(4, 700);
    std::deque<uint32_t> written;
    int wraps = 0;
    for (uint32_t i = 1; i <= 400; ++i) {
        int32_t before = block->GetWriteOffset();
        ASSERT_TRUE(WriteFrame(block.Get(), sizes(random), i)) << "frame " << i;
        // Units are placed at rising offsets, so the write offset falls only when a unit went back
        // to the start of the area.
        if (block->GetWriteOffset() < before) {
            ++wraps;
        }
        written.push_back(i);
        std::vector<uint32_t> held = Walk(block.Get());
        ASSERT_FALSE(held.empty());
        ASSERT_LE(held.size(), 6u);
        ASSERT_EQ(static_cast<int32_t>(held.size()), block->GetUnitCount());
        // Held frames are the newest ones, consecutive, ending at this one.
        for (size_t k = 0; k < held.size(); ++k) {
            // With i = 10 and four frames held, the expected numbers are 7, 8, 9 and 10.
            ASSERT_EQ(i - (held.size() - 1) + k, held[k]) << "frame " << i;
        }
        ASSERT_LT(block->GetWriteOffset(), block->GetCapacity() + 1);
    }
    EXPECT_GT(wraps, 20);
}

TEST(StreamBuffer, UnitThatExactlyFillsTheRestGoesToOffsetZero)
{
    // Capacity 1000: units of 200 bytes (payload 120).
    LocalBlock block(84 + 1000, 10, 4);
    ASSERT_EQ(0, block.InitResult());
    for (uint32_t i = 1; i <= 4; ++i) {
        ASSERT_TRUE(WriteFrame(block.Get(), 120, i));
    }
    ASSERT_EQ(800, block->GetWriteOffset());
    // Rest 200 = need: not placed at 800. Before the oldest lie 0 bytes, so
    // old units are dropped first and the unit wraps.
    ASSERT_TRUE(WriteFrame(block.Get(), 120, 5));
    EXPECT_EQ(800, block->GetWrapEnd());
    EXPECT_EQ(200, block->GetWriteOffset());
    // Dropping frame 1 frees exactly 200 bytes before the oldest, which is again not more than the
    // need, so frame 2 goes too. The oldest unit is then at 400, and the write offset of 200 stays
    // clear of it.
    EXPECT_EQ(400, block->GetOldestOffset());
    EXPECT_EQ((std::vector<uint32_t>{3, 4, 5}), Walk(block.Get()));
}

TEST(StreamBuffer, DiscardOfAWrappedUnitUndoesTheWrap)
{
    LocalBlock block(84 + 1000, 10, 5);
    ASSERT_EQ(0, block.InitResult());
    for (uint32_t i = 1; i <= 4; ++i) {
        ASSERT_TRUE(WriteFrame(block.Get(), 120, i));
    }
    DataUnit* unit = block->WriteAlloc(120);
    ASSERT_NE(nullptr, unit);
    EXPECT_EQ(0, block->GetOffset(unit));
    // The wrap end remembers where the units at the upper end stop, so that a walk knows when to
    // go on at 0. Once the wrap is undone it is 0 again.
    EXPECT_EQ(800, block->GetWrapEnd());
    block->DiscardAlloc(unit);
    EXPECT_EQ(800, block->GetWriteOffset());
    EXPECT_EQ(0, block->GetWrapEnd());
    // A small unit now fits at the old end again.
    unit = block->WriteAlloc(16);
    ASSERT_NE(nullptr, unit);
    EXPECT_EQ(800, block->GetOffset(unit));
    block->DiscardAlloc(unit);
}

TEST(StreamBuffer, OneUnitBufferKeepsItsFirstFrame)
{
    LocalBlock block(4096, 1, 6);
    ASSERT_EQ(0, block.InitResult());
    ASSERT_TRUE(WriteFrame(block.Get(), 100, 1));
    // The only unit is also the newest, and the newest is not dropped to make room, so the writer
    // is refused each time although no reader holds it.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(nullptr, block->WriteAlloc(100));
    }
    EXPECT_EQ((std::vector<uint32_t>{1}), Walk(block.Get()));
}

TEST(StreamBuffer, FrameAsLargeAsTheAreaIsRefusedEveryTime)
{
    LocalBlock block(84 + 1000, 4, 7);
    ASSERT_EQ(0, block.InitResult());
    ASSERT_TRUE(WriteFrame(block.Get(), 100, 1));
    // 920 + 80 is exactly the capacity of 1000, and even that is too much. The last size would
    // overflow a 32-bit int once the header is added, so it must not slip through as a small or
    // negative need.
    for (int size : {920, 921, 5000, 0x7FFFFFF0}) {
        EKPlatformSyslogClear();
        EXPECT_EQ(nullptr, block->WriteAlloc(size)) << size;
        EXPECT_TRUE(EKPlatformSyslogContains("Space exhausted!")) << size;
    }
    // The header lock is free again.
    DataUnit* latest = block->ReadLatest(nullptr);
    ASSERT_NE(nullptr, latest);
    block->ReadFinish(latest);
    EXPECT_EQ(nullptr, block->WriteAlloc(-1));
}

TEST(StreamBuffer, HeldOldestUnitMakesTheWriterDropFramesUntilReleased)
{
    // Four units of 180 bytes use 720 of 2000, so it is the unit count that fills up here, not the
    // space.
    LocalBlock block(84 + 2000, 4, 8);
    ASSERT_EQ(0, block.InitResult());
    ASSERT_TRUE(WriteFrame(block.Get(), 100, 1));
    DataUnit* held = block->ReadLatest(nullptr);
    ASSERT_NE(nullptr, held);
    uint32_t i = 2;
    for (; i <= 4; ++i) {
        ASSERT_TRUE(WriteFrame(block.Get(), 100, i));
    }
    // Full: the oldest is held, so the writer gets NULL instead of waiting.
    EXPECT_EQ(nullptr, block->WriteAlloc(100));
    EXPECT_EQ(nullptr, block->WriteAlloc(100));
    // With the hold gone, the next write can drop frame 1, which leaves 2 to 5.
    EXPECT_EQ(0, block->ReadFinish(held));
    EXPECT_TRUE(WriteFrame(block.Get(), 100, 5));
    EXPECT_EQ((std::vector<uint32_t>{2, 3, 4, 5}), Walk(block.Get()));
}

// ---- Across processes: the block in a memory file that the child maps anew
// at another address.

class SharedBlock {
public:
    SharedBlock(int size, int maxUnits, int id) : size_(size)
    {
        fd_ = memfd_create("ekvane-ring", 0);
        if (fd_ < 0 || ftruncate(fd_, size) != 0) {
            // An early return leaves initResult_ at -1, which the tests assert on, and buffer_
            // null, so the destructor unmaps nothing.
            return;
        }
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) {
            return;
        }
        buffer_ = static_cast<StreamBuffer*>(p);
        initResult_ = buffer_->Init(UniqueBufId(id), size, maxUnits);
    }
    // Runs only in the parent: the children leave through _exit, which calls no destructors, so
    // they cannot remove the semaphore set while the parent still uses it.
    ~SharedBlock()
    {
        if (buffer_ != nullptr) {
            if (initResult_ == 0) {
                buffer_->Destroy();
            }
            munmap(buffer_, size_);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // In a child: a fresh mapping at another address, the inherited one gone.
    StreamBuffer* RemapInChild()
    {
        void* hole = mmap(nullptr, 1 << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        munmap(hole, 1 << 20);
        // The inherited mapping is still in place at this point, so the new one has to lie
        // elsewhere. The codes 90 and 91 keep a failed setup apart from the small codes the tests
        // use.
        if (p == MAP_FAILED || p == buffer_) {
            _exit(90);
        }
        // From here on a pointer into the parent's mapping would fault, so the block works only if
        // it stores offsets and no addresses.
        munmap(buffer_, size_);
        StreamBuffer* mine = static_cast<StreamBuffer*>(p);
        // A process must validate a mapping at its own address before it may read through it.
        if (mine->Validate(static_cast<size_t>(size_)) != 0) {
            _exit(91);
        }
        return mine;
    }
    StreamBuffer* operator->() { return buffer_; }
    StreamBuffer* Get() { return buffer_; }
    int InitResult() const { return initResult_; }

private:
    int size_;
    int fd_ = -1;
    StreamBuffer* buffer_ = nullptr;
    int initResult_ = -1;
};

// Turns the child's end into one number: its exit code, or 128 plus the signal. A child stopped by
// its alarm shows as 128 + 14 = 142, one that was killed as 137.
int WaitChild(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(StreamBuffer, ReaderProcessAtAnotherAddressSeesWholeFrames)
{
    SharedBlock block(84 + 200000, 8, 9);
    ASSERT_EQ(0, block.InitResult());
    const uint32_t frames = 3000;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // If the child hangs, SIGALRM ends it after 20 seconds, so the parent's wait comes to an
        // end as well.
        alarm(20);
        StreamBuffer* buffer = block.RemapInChild();
        DataUnit* previous = nullptr;
        uint32_t last = 0;
        int seen = 0;
        while (last < frames) {
            DataUnit* unit = buffer->ReadLatest(previous);
            if (unit == nullptr) {
                usleep(50);
                continue;
            }
            uint32_t number = 0;
            // The reader may skip frames, as it asks only for the newest, but the numbers must
            // never go back and the payload must never be half overwritten.
            if (!FrameIntact(unit->GetData(), unit->GetSize(), &number) || number < last) {
                _exit(2);
            }
            last = number;
            ++seen;
            buffer->ReadFinish(unit);
            // The unit is no longer held here; it only tells the next ReadLatest which frame was
            // already seen.
            previous = unit;
        }
        // More than ten frames seen shows that reader and writer really overlapped, not that the
        // reader caught just the end.
        _exit(seen > 10 ? 0 : 3);
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sizes(1000, 30000);
    int dropped = 0;
    for (uint32_t i = 1; i <= frames; ++i) {
        // The write fails while the reader's hold blocks the space. The same number is then tried
        // again, since the child stops only when it has seen frame 3000.
        if (!WriteFrame(block.Get(), sizes(random), i)) {
            ++dropped;
            // The newest frame must arrive; try again after the reader moved on.
            --i;
            usleep(100);
        }
        if (i % 64 == 0) {
            usleep(200);  // let the reader run
        }
    }
    EXPECT_EQ(0, WaitChild(pid));
    EXPECT_LT(dropped, static_cast<int>(frames));
}

// The unit locks change in the same semaphore operations as the header lock:
// at every step the header lock is free again and the unit lock is in the
// state the step promises, on groups used for the first time and reused.
TEST(StreamBuffer, UnitLocksAndTheHeaderLockAfterEachStep)
{
    const int maxUnits = 4;
    LocalBlock block(84 + 4000, maxUnits, 15);
    ASSERT_EQ(0, block.InitResult());
    const int semId = block->GetSemId();
    auto values = [&](int base) {
        std::vector<int> v;
        for (int offset = 0; offset < RWLock::SEM_COUNT; ++offset)
            v.push_back(semctl(semId, base + offset, GETVAL));
        return v;
    };
    // The four semaphore values of one lock. Writing takes the second to 0 and raises the fourth;
    // one reader raises the third and leaves the others as they were.
    const std::vector<int> idle = {1, 1, 0, 0};
    const std::vector<int> writing = {1, 0, 0, 1};
    const std::vector<int> reading = {1, 1, 1, 0};
    // The header lock's group follows the groups of the 4 units, so it starts at 16.
    const int header = 4 * maxUnits;
    DataUnit* previous = nullptr;
    // Twelve rounds for four units: the first four use fresh semaphore groups, the later ones take
    // over groups of dropped units.
    for (uint32_t i = 1; i <= 3 * maxUnits; ++i) {
        SCOPED_TRACE(i);
        DataUnit* unit = block->WriteAlloc(300);
        ASSERT_NE(nullptr, unit);
        const int group = unit->GetSemIndex();
        EXPECT_EQ(idle, values(header));
        EXPECT_EQ(writing, values(group)) << "write-locked from WriteAlloc";
        FillFrame(unit->GetData(), unit->GetSize(), i);
        block->WriteFinish(unit);
        EXPECT_EQ(idle, values(header));
        EXPECT_EQ(idle, values(group));

        DataUnit* latest = block->ReadLatest(previous);
        ASSERT_EQ(unit, latest);
        EXPECT_EQ(idle, values(header));
        EXPECT_EQ(reading, values(group));
        EXPECT_EQ(0, block->ReadFinish(latest));
        EXPECT_EQ(idle, values(group));
        previous = latest;
    }
    EXPECT_EQ(maxUnits, block->GetUnitCount());
    DataUnit* pending = block->WriteAlloc(300);
    ASSERT_NE(nullptr, pending);
    block->DiscardAlloc(pending);
    EXPECT_EQ(idle, values(header));
    EXPECT_EQ(idle, values(pending->GetSemIndex()));
}

TEST(StreamBuffer, WriterGoesOnAfterAReaderIsKilledHoldingAUnit)
{
    SharedBlock block(84 + 20000, 4, 10);
    ASSERT_EQ(0, block.InitResult());
    ASSERT_TRUE(WriteFrame(block.Get(), 1000, 1));
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(20);
        StreamBuffer* buffer = block.RemapInChild();
        DataUnit* unit = buffer->ReadLatest(nullptr);
        // The child reports only after ReadLatest, so the parent starts to fill the ring when the
        // unit is already held.
        char c = unit != nullptr ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) {
            _exit(4);
        }
        for (;;) {
            pause();  // holds the unit until killed
        }
    }
    // Without the parent's copy of the writing end, the read below returns 0 if the child dies
    // before reporting; with it, the read would block for good.
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    close(ready[0]);
    ASSERT_EQ('y', c);

    // While the reader lives, its unit stays: the writer drops frames.
    uint32_t i = 2;
    for (; i <= 4; ++i) {
        ASSERT_TRUE(WriteFrame(block.Get(), 1000, i));
    }
    EXPECT_EQ(nullptr, block->WriteAlloc(1000));

    // SIGKILL cannot be caught, so the child has no chance to call ReadFinish. Waiting for it
    // makes sure the process is gone before the writer goes on.
    ASSERT_TRUE(SignalOwnProcess(pid, SIGKILL));
    EXPECT_EQ(128 + SIGKILL, WaitChild(pid));
    // The kernel took the dead reader's hold back; the writer goes on.
    for (i = 5; i <= 40; ++i) {
        ASSERT_TRUE(WriteFrame(block.Get(), 1000, i)) << "frame " << i;
    }
    EXPECT_EQ((std::vector<uint32_t>{37, 38, 39, 40}), Walk(block.Get()));
}

TEST(StreamBuffer, ValidateChecksTheHeaderAgainstTheMapping)
{
    LocalBlock block(84 + 4000, 8, 12);
    ASSERT_EQ(0, block.InitResult());
    ASSERT_TRUE(WriteFrame(block.Get(), 100, 1));
    EXPECT_EQ(0, block->Validate(84 + 4000));
    EXPECT_EQ(0, block->Validate(84 + 8000));   // a larger mapping is fine
    EXPECT_EQ(-1, block->Validate(84 + 3999));  // the area would pass the mapping
    EXPECT_EQ(-1, block->Validate(10));
    // Eight units need 32 semaphores, so a pool size of 4 contradicts the unit count.
    SetRawField(block.Raw(), 40, 4);  // semaphore pool size
    EXPECT_EQ(-1, block->Validate(84 + 4000));
}

TEST(StreamBuffer, InitOnAUsedBlockStartsItEmpty)
{
    LocalBlock block(84 + 4000, 4, 13);
    ASSERT_EQ(0, block.InitResult());
    for (uint32_t i = 1; i <= 6; ++i) {
        ASSERT_TRUE(WriteFrame(block.Get(), 300, i));
    }
    // The same block with the same id may be set up again over its own semaphore set, whereas a
    // different block whose id leads to the same key is refused.
    ASSERT_EQ(0, block->Init(block.Id(), 84 + 4000, 4));
    EXPECT_EQ(nullptr, block->ReadLatest(nullptr));
    EXPECT_EQ(0, block->GetUnitCount());
    EXPECT_EQ(0, block->GetWriteOffset());
    ASSERT_TRUE(WriteFrame(block.Get(), 300, 7));
    EXPECT_EQ((std::vector<uint32_t>{7}), Walk(block.Get()));
}

TEST(StreamBuffer, WalkInAnotherProcessShutsTheWriterOut)
{
    SharedBlock block(84 + 20000, 8, 14);
    ASSERT_EQ(0, block.InitResult());
    for (uint32_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(WriteFrame(block.Get(), 500, i));
    }
    // The child's flags: walking, and the walk about to end.
    auto* flags = static_cast<std::atomic<int>*>(
        mmap(nullptr, 2 * sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
             MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, static_cast<void*>(flags));
    new (&flags[0]) std::atomic<int>(0);
    new (&flags[1]) std::atomic<int>(0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(20);
        StreamBuffer* buffer = block.RemapInChild();
        std::vector<uint32_t> seen;
        DataUnit* unit = buffer->DumpNext(nullptr);
        // Raised only after DumpNext has taken the header lock. The pause that follows gives the
        // parent time to arrive at WriteAlloc and wait there.
        flags[0] = 1;
        usleep(200 * 1000);
        while (unit != nullptr) {
            uint32_t number = 0;
            FrameIntact(unit->GetData(), unit->GetSize(), &number);
            seen.push_back(number);
            DataUnit* next = buffer->DumpNext(unit);
            buffer->DumpFinish(unit);
            unit = next;
        }
        // Must be set before the final DumpFinish. Set after it, the parent could already have the
        // lock and still read 0.
        flags[1] = 1;
        buffer->DumpFinish(nullptr);
        _exit(seen == std::vector<uint32_t>{1, 2, 3} ? 0 : 5);
    }
    while (flags[0] == 0) {
        usleep(1000);
    }
    DataUnit* unit = block->WriteAlloc(500);
    EXPECT_EQ(1, flags[1].load());  // only after the walk ended
    ASSERT_NE(nullptr, unit);
    block->WriteFinish(unit);
    EXPECT_EQ(0, WaitChild(pid));
    munmap(flags, 2 * sizeof(std::atomic<int>));
}

// ---- A damaged block: never a touch outside it.

struct Damage {
    const char* name;
    size_t offset;  // into the block
    int32_t value;
};

TEST(StreamBuffer, DamagedBlockGivesNullNeverATouchOutside)
{
    const int size = 84 + 4000;
    // The offsets 4 to 28 are fields of the block header; 84, 84 + 100 and 84 + 200 are the
    // payload sizes of the three units. A middle size of 3000 leads to 100 + 3080 = 3180, inside
    // the area but past the write offset of 300, so a check against the capacity alone would miss
    // it.
    const Damage cases[] = {
        {"write offset past the area", 8, 1 << 28},
        {"negative oldest offset", 12, -400},
        {"latest offset past the area", 16, 4000 + 64},
        {"latest offset not aligned", 16, 2},
        {"wrap end past the area", 20, 1 << 30},
        {"unit count above the maximum", 28, 99},
        {"latest unit size huge", 84 + 200 + 0, 0x7FFFFF00},
        {"latest unit size negative", 84 + 200 + 0, -5},
        {"oldest unit size past the area", 84 + 0, 3990},
        {"middle unit size sends the walk past the write offset", 84 + 100, 3000},
        {"capacity larger than the block", 4, 1 << 20},
    };
    for (const Damage& d : cases) {
        LocalBlock block(size, 8, 11);
        ASSERT_EQ(0, block.InitResult());
        // Three units of 100 bytes at 0, 100, 200.
        for (uint32_t i = 1; i <= 3; ++i) {
            ASSERT_TRUE(WriteFrame(block.Get(), 20, i));
        }
        ASSERT_EQ(0, block->Validate(size));
        SetRawField(block.Raw(), d.offset, d.value);
        EKPlatformSyslogClear();

        // Reading, walking and writing each run on the damaged block. A null and a usable unit are
        // both accepted, as the rule is only that no byte outside is touched.
        DataUnit* unit = block->ReadLatest(nullptr);
        if (unit != nullptr) {
            block->ReadFinish(unit);
        }
        Walk(block.Get(), false);
        unit = block->WriteAlloc(20);
        if (unit != nullptr) {
            block->DiscardAlloc(unit);
        }
        // A capacity that is too large leaves the offsets consistent with each other, so no
        // message is required here; comparing with the block's real size must find it.
        if (d.offset == 4) {
            EXPECT_EQ(-1, block->Validate(size)) << d.name;
        } else {
            EXPECT_TRUE(EKPlatformSyslogContains("Damaged")) << d.name;
        }
    }
}

// The capacity is damaged as well as an offset, after Validate passed: the
// reader bounds the offset by its own mapping, not by the capacity.
TEST(StreamBuffer, DamagedCapacityAndOffsetAfterValidateNeverLeadOutside)
{
    const int size = 84 + 4000;
    const Damage cases[] = {
        {"latest offset far past the block", 16, 1 << 28},
        {"oldest offset far past the block", 12, 1 << 28},
        {"latest offset just past the block", 16, 4000},
    };
    for (const Damage& d : cases) {
        LocalBlock block(size, 8, 15);
        ASSERT_EQ(0, block.InitResult());
        for (uint32_t i = 1; i <= 3; ++i) {
            ASSERT_TRUE(WriteFrame(block.Get(), 20, i));
        }
        ASSERT_EQ(0, block->Validate(size));
        // With a capacity of 1 << 30 an offset of 1 << 28 looks valid. Even 4000 is outside: the
        // unit would start at 84 + 4000, exactly the end of the block.
        SetRawField(block.Raw(), 4, 1 << 30);
        SetRawField(block.Raw(), d.offset, d.value);
        EKPlatformSyslogClear();
        EXPECT_EQ(nullptr, block->ReadLatest(nullptr)) << d.name;
        EXPECT_TRUE(Walk(block.Get(), false).empty()) << d.name;
        EXPECT_TRUE(EKPlatformSyslogContains("Damaged")) << d.name;
        // Put right again, the block reads as before.
        SetRawField(block.Raw(), 4, 4000);
        // The true values are 0 for the oldest unit and 200 for the third. That the three frames
        // come back shows that the refused calls changed nothing in the block.
        SetRawField(block.Raw(), d.offset, d.offset == 12 ? 0 : 200);
        EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), Walk(block.Get())) << d.name;
    }
}

TEST(StreamBuffer, BlockNeverSetUpOrValidatedHereIsNotRead)
{
    LocalBlock block(84 + 4000, 8, 16);
    ASSERT_EQ(0, block.InitResult());
    ASSERT_TRUE(WriteFrame(block.Get(), 20, 1));
    // A copy at another address, as a process would map it without Validate.
    std::vector<unsigned char> copy(84 + 4000);
    std::memcpy(copy.data(), block.Raw(), copy.size());
    StreamBuffer* other = reinterpret_cast<StreamBuffer*>(copy.data());
    EKPlatformSyslogClear();
    EXPECT_EQ(nullptr, other->ReadLatest(nullptr));
    EXPECT_TRUE(EKPlatformSyslogContains("not set up or validated"));
    // The copied header was sound all along; what it lacked was a check in this process at this
    // address.
    EXPECT_EQ(0, other->Validate(copy.size()));
}

} // namespace

// Buffer ids that agree in their low 20 bits share a semaphore key (the
// examples take the process id as the id).
TEST(StreamBuffer, ASecondBufferWithTheSameKeyIsRefusedAndTheFirstKeepsItsLocks)
{
    LocalBlock first(8192, 8, 3);
    ASSERT_EQ(0, first.InitResult());
    ASSERT_TRUE(WriteFrame(first.Get(), 100, 1));
    std::vector<unsigned char> memory(8192);
    auto* second = reinterpret_cast<StreamBuffer*>(memory.data());
    // Adding 0x100000 changes only bit 20: 0xB8803 becomes 0x1B8803, with the same low 20 bits and
    // so the same key. The failed Init must leave the existing set alone, which the writes below
    // prove.
    EXPECT_EQ(-1, second->Init(first.Id() + 0x100000, 8192, 8));

    ASSERT_TRUE(WriteFrame(first.Get(), 100, 2));
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), Walk(first.Get()));
    DataUnit* latest = first->ReadLatest(nullptr);
    ASSERT_NE(nullptr, latest);
    EXPECT_EQ(0, first->ReadFinish(latest));
}

// With its semaphore set gone the buffer has no exclusion left: every step
// that would change the header without it changes nothing.
TEST(StreamBuffer, AHeaderLockThatFailsChangesNothing)
{
    LocalBlock block(8192, 8, 4);
    ASSERT_EQ(0, block.InitResult());
    ASSERT_TRUE(WriteFrame(block.Get(), 100, 1));
    // Taken while the locks still work, so that WriteFinish and DiscardAlloc have a real unit to
    // be called with once the set is gone.
    DataUnit* pending = block->WriteAlloc(50);
    ASSERT_NE(nullptr, pending);
    ASSERT_EQ(0, semctl(block->GetSemId(), 0, IPC_RMID));

    const int32_t write = block->GetWriteOffset();
    const int32_t latest = block->GetLatestOffset();
    const int32_t count = block->GetUnitCount();
    EKPlatformSyslogClear();
    // Publishing means changing the count and the offsets in the header. If the lock cannot be
    // had, the frame is given up and the header stays as it was.
    block->WriteFinish(pending);
    EXPECT_EQ(count, block->GetUnitCount()) << "published without the lock";
    EXPECT_EQ(write, block->GetWriteOffset());
    EXPECT_EQ(latest, block->GetLatestOffset());
    block->DiscardAlloc(pending);
    EXPECT_EQ(write, block->GetWriteOffset());
    EXPECT_EQ(nullptr, block->WriteAlloc(50));
    EXPECT_EQ(write, block->GetWriteOffset());
    EXPECT_EQ(nullptr, block->ReadLatest(nullptr));
    EXPECT_EQ(nullptr, block->DumpNext(nullptr));
    // A walk that never got the lock has nothing to release, so its end reports -1, where a walk
    // over an empty but working buffer returns 0.
    EXPECT_EQ(-1, block->DumpFinish(nullptr));
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to lock the header"));
}

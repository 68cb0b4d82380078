// One writer and two reader processes, 100 KiB frames. Through the ring
// buffer each reader takes every newest frame and reads its payload in place;
// the peer sends the same frames to both readers over Unix stream sockets
// (the copy-based design a ring buffer exists to beat), each reader reading
// every frame. Time per frame from the first write until both readers have
// the last frame; rounds interleaved, best round of each kept.
// Prints "ring_buffer ratio=X" (ring over sockets, per frame written) and
// "ring_buffer_delivered ratio=X" (per frame a reader took: the ring's readers
// skip frames when they fall behind, while the sockets deliver every frame to
// both), and the System V semaphore operations and semctl calls per frame of
// the ring (its only cost besides the copy in).
#include "stream/streambuffer.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int kFrameSize = 100 * 1024;
const uint32_t kFrames = 3000;
const int kReaders = 2;
const int kRounds = 5;

struct Shared {
    std::atomic<long> semops;
    std::atomic<long> semctls;
    std::atomic<int> ready;
    std::atomic<int> done;
    std::atomic<long> framesRead[kReaders];
    std::atomic<unsigned long> checksum[kReaders];
};

Shared* gShared = nullptr;

double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads the payload as a detector would: every byte.
unsigned long Checksum(const unsigned char* p, int size)
{
    unsigned long sum = 0;
    const uint64_t* words = reinterpret_cast<const uint64_t*>(p);
    for (int i = 0; i < size / 8; ++i) {
        sum += words[i];
    }
    return sum;
}

void MakeFrame(std::vector<unsigned char>& frame, uint32_t number)
{
    std::memcpy(frame.data(), &number, sizeof(number));
}

uint32_t FrameNumber(const unsigned char* p)
{
    uint32_t number;
    std::memcpy(&number, p, sizeof(number));
    return number;
}

void WaitReaders(pid_t* pids)
{
    for (int r = 0; r < kReaders; ++r) {
        int status = 0;
        waitpid(pids[r], &status, 0);
    }
}

// Seconds per frame written; delivered gets the frames the readers took.
double RingRound(int bufId, char* report, size_t reportSize, long& delivered)
{
    const int units = 8;
    const int blockSize = StreamBuffer::HEADER_SIZE + units * (kFrameSize + DataUnit::HEADER_SIZE) + 4096;
    void* block = mmap(nullptr, blockSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    StreamBuffer* buffer = static_cast<StreamBuffer*>(block);
    if (block == MAP_FAILED || buffer->Init(bufId, blockSize, units) != 0) {
        std::fprintf(stderr, "ring buffer set-up failed\n");
        std::exit(1);
    }
    gShared->ready = 0;
    gShared->done = 0;
    pid_t pids[kReaders];
    for (int r = 0; r < kReaders; ++r) {
        pids[r] = fork();
        if (pids[r] == 0) {
            gShared->ready++;
            DataUnit* previous = nullptr;
            long seen = 0;
            unsigned long sum = 0;
            for (;;) {
                DataUnit* unit = buffer->ReadLatest(previous);
                if (unit == nullptr) {
                    sched_yield();
                    continue;
                }
                sum += Checksum(unit->GetData(), unit->GetSize());
                uint32_t number = FrameNumber(unit->GetData());
                buffer->ReadFinish(unit);
                previous = unit;
                ++seen;
                if (number >= kFrames) {
                    break;
                }
            }
            gShared->framesRead[r] = seen;
            gShared->checksum[r] = sum;
            gShared->done++;
            _exit(0);
        }
    }
    while (gShared->ready < kReaders) {
        sched_yield();
    }
    std::vector<unsigned char> frame(kFrameSize, 0x5A);
    long before = gShared->semops;
    long beforeCtl = gShared->semctls;
    double start = Seconds();
    auto put = [&](uint32_t number) {
        MakeFrame(frame, number);
        DataUnit* unit = nullptr;
        while ((unit = buffer->WriteAlloc(kFrameSize)) == nullptr) {
            sched_yield();
        }
        // The receiver writes the frame straight into the block.
        std::memcpy(unit->GetData(), frame.data(), kFrameSize);
        buffer->WriteFinish(unit);
    };
    for (uint32_t i = 1; i <= kFrames; ++i) {
        put(i);
    }
    // ReadLatest takes a new unit at the offset of the reader's previous one
    // for that one, so a reader that missed a whole turn of the ring would
    // never see the last frame: repeat it until both readers have it.
    while (gShared->done < kReaders) {
        for (int spin = 0; spin < 200 && gShared->done < kReaders; ++spin) {
            sched_yield();
        }
        if (gShared->done < kReaders) {
            put(kFrames);
        }
    }
    double elapsed = Seconds() - start;
    long semops = gShared->semops - before;
    long semctls = gShared->semctls - beforeCtl;
    WaitReaders(pids);
    delivered = gShared->framesRead[0].load() + gShared->framesRead[1].load();
    buffer->Destroy();
    munmap(block, blockSize);
    // What the round did: readers that got few frames (starved of a CPU on
    // a busy machine) make a round look faster than it is.
    std::snprintf(report, reportSize,
                  "ring_buffer frames=%u read=%ld,%ld semops_per_frame=%.1f "
                  "semctls_per_frame=%.1f",
                  kFrames, gShared->framesRead[0].load(), gShared->framesRead[1].load(),
                  static_cast<double>(semops) / kFrames, static_cast<double>(semctls) / kFrames);
    return elapsed / kFrames;
}

bool WriteAll(int fd, const unsigned char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0) {
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool ReadAll(int fd, unsigned char* p, size_t n)
{
    while (n > 0) {
        ssize_t r = read(fd, p, n);
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

double SocketRound()
{
    gShared->ready = 0;
    gShared->done = 0;
    int fds[kReaders][2];
    pid_t pids[kReaders];
    for (int r = 0; r < kReaders; ++r) {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds[r]) != 0) {
            std::perror("socketpair");
            std::exit(1);
        }
        pids[r] = fork();
        if (pids[r] == 0) {
            close(fds[r][0]);
            gShared->ready++;
            std::vector<unsigned char> frame(kFrameSize);
            long seen = 0;
            unsigned long sum = 0;
            while (ReadAll(fds[r][1], frame.data(), kFrameSize)) {
                sum += Checksum(frame.data(), kFrameSize);
                ++seen;
                if (FrameNumber(frame.data()) == kFrames) {
                    break;
                }
            }
            gShared->framesRead[r] = seen;
            gShared->checksum[r] = sum;
            gShared->done++;
            _exit(0);
        }
        close(fds[r][1]);
    }
    while (gShared->ready < kReaders) {
        sched_yield();
    }
    std::vector<unsigned char> frame(kFrameSize, 0x5A);
    double start = Seconds();
    for (uint32_t i = 1; i <= kFrames; ++i) {
        MakeFrame(frame, i);
        for (int r = 0; r < kReaders; ++r) {
            if (!WriteAll(fds[r][0], frame.data(), kFrameSize)) {
                std::perror("write");
                std::exit(1);
            }
        }
    }
    while (gShared->done < kReaders) {
        sched_yield();
    }
    double elapsed = Seconds() - start;
    for (int r = 0; r < kReaders; ++r) {
        close(fds[r][0]);
    }
    WaitReaders(pids);
    return elapsed / kFrames;
}

} // namespace

// Every semaphore operation of the library passes here, so the benchmark can
// count them across its processes.
extern "C" int semop(int semid, struct sembuf* sops, size_t nsops)
{
    if (gShared != nullptr) {
        gShared->semops++;
    }
    return static_cast<int>(syscall(SYS_semop, semid, sops, nsops));
}

// semctl too (the lock set-up and the view), passed on to the C library's.
extern "C" int semctl(int semid, int semnum, int cmd, ...)
{
    using Real = int (*)(int, int, int, ...);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "semctl"));
    va_list args;
    va_start(args, cmd);
    unsigned long arg = va_arg(args, unsigned long);  // the union semun, when given
    va_end(args);
    if (gShared != nullptr) {
        gShared->semctls++;
    }
    return real(semid, semnum, cmd, arg);
}

int main()
{
    void* shared = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                        -1, 0);
    if (shared == MAP_FAILED) {
        return 1;
    }
    gShared = new (shared) Shared();
    // Keys apart from those of the tests (below 0xC0000).
    const int bufId = 0xC0000 | (getpid() & 0xFFFF);
    double ring = 1e9;
    double sockets = 1e9;
    // Per frame that reached a reader; the sockets deliver every frame to
    // each reader.
    double ringDelivered = 1e9;
    double socketsDelivered = 1e9;
    char best[256] = "";
    for (int round = 0; round < kRounds; ++round) {
        char report[256];
        long delivered = 0;
        double r = RingRound(bufId, report, sizeof(report), delivered);
        double s = SocketRound();
        double rd = delivered > 0 ? r * kFrames / static_cast<double>(delivered) : 1e9;
        double sd = s / kReaders;
        std::printf("%s round_us_per_frame=%.2f sockets=%.2f us_per_delivered=%.2f sockets=%.2f\n",
                    report, r * 1e6, s * 1e6, rd * 1e6, sd * 1e6);
        if (r < ring) {
            ring = r;
            std::snprintf(best, sizeof(best), "%s", report);
        }
        sockets = s < sockets ? s : sockets;
        ringDelivered = rd < ringDelivered ? rd : ringDelivered;
        socketsDelivered = sd < socketsDelivered ? sd : socketsDelivered;
    }
    std::printf("%s (best round)\n", best);
    std::printf("ring_buffer us_per_frame=%.2f sockets_us_per_frame=%.2f\n", ring * 1e6,
                sockets * 1e6);
    std::printf("ring_buffer ratio=%.3f\n", ring / sockets);
    std::printf("ring_buffer_delivered us_per_delivered=%.2f sockets_us_per_delivered=%.2f\n",
                ringDelivered * 1e6, socketsDelivered * 1e6);
    std::printf("ring_buffer_delivered ratio=%.3f\n", ringDelivered / socketsDelivered);
    return 0;
}

#include "stream/avichunks.h"

#include <cerrno>
#include <cstring>
#include <endian.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first top-level chunks of any AVI file: "hdrl", perhaps "INFO" or
// "JUNK", then "movi". More than this before "movi" is no file of ours.
const int kTopChunks = 16;

struct ChunkHead {
    char id[4];
    uint32_t size;
};
static_assert(sizeof(ChunkHead) == 8, "a chunk head as it lies in the file");

bool ReadAt(int fd, uint64_t offset, void* out, size_t length)
{
    char* to = static_cast<char*>(out);
    while (length > 0) {
        ssize_t got = pread(fd, to, length, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        to += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

bool ReadHead(int fd, uint64_t offset, ChunkHead& head)
{
    if (!ReadAt(fd, offset, &head, sizeof(head)))
        return false;
    head.size = le32toh(head.size);
    return true;
}

bool Is(const char* id, const char* text)
{
    return std::memcmp(id, text, 4) == 0;
}

// A chunk's total length on disk: head, data and the pad byte of an odd size.
uint64_t Span(uint32_t size)
{
    return 8ull + size + (size & 1u);
}

// Where the "movi" list's head is, and its size as the header gives it.
bool FindMovi(int fd, uint64_t fileSize, uint64_t& list, uint32_t& size)
{
    char riff[12];
    if (fileSize < 12 || !ReadAt(fd, 0, riff, sizeof(riff)) || !Is(riff, "RIFF") ||
        !Is(riff + 8, "AVI "))
        return false;
    uint64_t at = 12;
    for (int i = 0; i < kTopChunks && at + 12 <= fileSize; ++i) {
        ChunkHead head;
        char type[4];
        if (!ReadHead(fd, at, head) || !ReadAt(fd, at + 8, type, sizeof(type)))
            return false;
        if (Is(head.id, "LIST") && Is(type, "movi")) {
            list = at;
            size = head.size;
            return true;
        }
        at += Span(head.size);
    }
    return false;
}

// Chunk heads read through one block: a run of small chunks costs one read
// per block, a frame one read of its head's block.
class HeadReader {
public:
    HeadReader(int fd, uint64_t fileSize) : fd_(fd), fileSize_(fileSize) {}

    bool Read(uint64_t offset, ChunkHead& head)
    {
        if (offset < start_ || offset + sizeof(head) > start_ + length_) {
            uint64_t left = fileSize_ > offset ? fileSize_ - offset : 0;
            size_t want = left < sizeof(block_) ? static_cast<size_t>(left) : sizeof(block_);
            if (want < sizeof(head) || !ReadAt(fd_, offset, block_, want))
                return false;
            start_ = offset;
            length_ = want;
        }
        std::memcpy(&head, block_ + (offset - start_), sizeof(head));
        head.size = le32toh(head.size);
        return true;
    }

private:
    int fd_;
    uint64_t fileSize_;
    uint64_t start_ = 0;
    size_t length_ = 0;
    char block_[4096];
};

uint64_t FileSize(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool IsFrameOf(const char* id, int stream)
{
    return stream >= 0 && stream < 100 && id[0] == '0' + stream / 10 &&
           id[1] == '0' + stream % 10 && id[2] == 'd' && (id[3] == 'b' || id[3] == 'c');
}

// What a writer puts in a chunk's identifier: letters, digits, blanks. A
// power cut can leave zeros where the data never reached the disk.
bool IsChunkId(const char* id)
{
    for (int i = 0; i < 4; ++i) {
        if (id[i] < 0x20 || id[i] > 0x7e)
            return false;
    }
    return true;
}

} // namespace

bool AviIndexWhole(int fd)
{
    uint64_t fileSize = FileSize(fd);
    uint64_t list = 0;
    uint32_t size = 0;
    if (!FindMovi(fd, fileSize, list, size))
        return false;
    uint64_t at = list + Span(size);
    ChunkHead index;
    return at + 8 <= fileSize && ReadHead(fd, at, index) && Is(index.id, "idx1") &&
           at + Span(index.size) <= fileSize;
}

bool AviWalkFrames(int fd, int stream, const std::function<bool(const AviFrameChunk&)>& visit,
                   uint64_t& end)
{
    end = 0;
    uint64_t fileSize = FileSize(fd);
    uint64_t list = 0;
    uint32_t size = 0;
    if (!FindMovi(fd, fileSize, list, size))
        return false;
    uint64_t at = list + 12;
    end = at;
    HeadReader reader(fd, fileSize);
    // Every step moves on by at least a chunk head, so the walk ends.
    while (at + 8 <= fileSize) {
        ChunkHead head;
        if (!reader.Read(at, head) || !IsChunkId(head.id) || Is(head.id, "idx1"))
            break;
        if (Is(head.id, "LIST")) {
            // A "rec " list groups chunks; its own are walked in place.
            at += 12;
            continue;
        }
        uint64_t next = at + Span(head.size);
        if (next > fileSize)
            break;  // cut short
        if (IsFrameOf(head.id, stream)) {
            if (!visit({at, head.size}))
                break;
            end = next;
        }
        at = next;
    }
    return true;
}

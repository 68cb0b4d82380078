#include "stream/mjpegaviwriter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <endian.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

#include "foundation/eklist.h"
#include "platform/ekwriteback.h"
#include "stream/avichunks.h"

namespace {

typedef char FourCC[4];

// The file's first 240 bytes: RIFF header, the "hdrl" list and the head of
// the "movi" list. Little-endian on disk; values go in through htole*.
struct AviFileHead {
    FourCC riff;
    uint32_t riffSize;
    FourCC avi;
    // The 216 bytes after "AVI ".
    FourCC hdrlList;
    uint32_t hdrlSize;
    FourCC hdrl;
    FourCC avih;
    uint32_t avihSize;
    uint32_t microSecPerFrame;
    uint32_t maxBytesPerSec;
    uint32_t paddingGranularity;
    uint32_t flags;
    uint32_t totalFrames;
    uint32_t initialFrames;
    uint32_t streams;
    uint32_t suggestedBufferSize;
    uint32_t width;
    uint32_t height;
    uint32_t reserved[4];
    FourCC strlList;
    uint32_t strlSize;
    FourCC strl;
    FourCC strh;
    uint32_t strhSize;
    FourCC fccType;
    FourCC fccHandler;
    uint32_t streamFlags;
    uint16_t priority;
    uint16_t language;
    uint32_t streamInitialFrames;
    uint32_t scale;
    uint32_t rate;
    uint32_t start;
    uint32_t length;
    uint32_t streamSuggestedBufferSize;
    uint32_t quality;
    uint32_t sampleSize;
    FourCC strf;
    uint32_t strfSize;
    uint32_t biSize;
    uint32_t biWidth;
    uint32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    FourCC biCompression;
    uint32_t biSizeImage;
    uint32_t biXPelsPerMeter;
    uint32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
    FourCC odmlList;
    uint32_t odmlSize;
    FourCC odml;
    FourCC dmlh;
    uint32_t dmlhSize;
    uint32_t dmlhTotalFrames;
    // Head of the "movi" list.
    FourCC moviList;
    uint32_t moviSize;
    FourCC movi;
};

static_assert(sizeof(AviFileHead) == 240, "AVI head is 240 bytes");
static_assert(offsetof(AviFileHead, hdrlList) == 12, "hdrl list");
static_assert(offsetof(AviFileHead, microSecPerFrame) == 32, "avih");
static_assert(offsetof(AviFileHead, width) == 64, "avih width");
static_assert(offsetof(AviFileHead, strlList) == 88, "strl list");
static_assert(offsetof(AviFileHead, priority) == 120, "strh priority");
static_assert(offsetof(AviFileHead, scale) == 128, "strh scale");
static_assert(offsetof(AviFileHead, length) == 140, "strh length");
static_assert(offsetof(AviFileHead, strf) == 156, "strf");
static_assert(offsetof(AviFileHead, biPlanes) == 176, "strf planes");
static_assert(offsetof(AviFileHead, biSizeImage) == 184, "strf image size");
static_assert(offsetof(AviFileHead, odmlList) == 204, "odml list");
static_assert(offsetof(AviFileHead, dmlhTotalFrames) == 224, "dmlh frames");
static_assert(offsetof(AviFileHead, moviList) == 228, "movi list");
static_assert(offsetof(AviFileHead, movi) == 236, "movi");

// A frame chunk's header and an "idx1" entry as they are on disk.
struct AviChunkHead {
    FourCC id;
    uint32_t size;
};
static_assert(sizeof(AviChunkHead) == 8, "chunk head is 8 bytes");

struct AviIndexEntry {
    FourCC id;
    uint32_t flags;
    uint32_t offset;
    uint32_t size;
};
static_assert(sizeof(AviIndexEntry) == 16, "index entry is 16 bytes");

const uint32_t kHeadSize = sizeof(AviFileHead);
// Key frame (0x10) with the "twocc" bit (0x02), as players expect of MJPEG.
const uint32_t kIndexFlags = 0x12;
const uint32_t kAvifHasIndex = 0x10;
const uint32_t kMicrosPerSecond = 1000000;
const size_t kIndexBlock = 4096;
// Disk space is reserved ahead of the frames in steps of this size (see
// ReserveAhead).
const uint64_t kReserveStep = 8ull << 20;
// Writeback of the frames is started once this much more is finished (see
// StartWriteback), for what lies this far behind the end of the file.
const uint64_t kWritebackStep = 2ull << 20;
const uint64_t kWritebackLag = 1ull << 20;

struct IndexEntry {
    uint32_t size;    // padded chunk size
    uint32_t offset;  // from the "movi" identifier
};

void SetFourCC(FourCC out, const char* text)
{
    std::memcpy(out, text, 4);
}

} // namespace

struct MJE_PRIV {
    char path[4096];
    uint16_t width;
    uint16_t height;
    uint16_t frameRate;
    uint32_t frameCount;
    list_node* index;
    list_node* lastNode;  // appends start here: a walk from the head per frame is quadratic
    uint64_t dataLength;
    uint64_t riffSize;
    int fd;
    AviFileHead head;
    IndexEntry* lastEntry;
    uint64_t reservedEnd;  // blocks are allocated up to here, past the end of the file
    bool reserved;         // some may be; MJE_FinishCompress gives back the rest
    bool reserveOff;       // the file system refused; frames are written without it
    uint64_t writtenBack;  // writeback was started up to here, a page boundary
    uint64_t pageSize;
};

namespace {

// The template header: values in brackets until MJE_FinishCompress.
void FillTemplateHead(AviFileHead* h)
{
    std::memset(h, 0, sizeof(*h));
    SetFourCC(h->riff, "RIFF");
    SetFourCC(h->avi, "AVI ");
    SetFourCC(h->hdrlList, "LIST");
    h->hdrlSize = htole32(208);
    SetFourCC(h->hdrl, "hdrl");
    SetFourCC(h->avih, "avih");
    h->avihSize = htole32(56);
    h->microSecPerFrame = htole32(1);
    h->maxBytesPerSec = htole32(kMicrosPerSecond);
    h->flags = htole32(kAvifHasIndex);
    h->totalFrames = htole32(1);
    h->streams = htole32(1);
    h->width = htole32(1);
    h->height = htole32(1);
    SetFourCC(h->strlList, "LIST");
    h->strlSize = htole32(132);
    SetFourCC(h->strl, "strl");
    SetFourCC(h->strh, "strh");
    h->strhSize = htole32(48);
    SetFourCC(h->fccType, "vids");
    SetFourCC(h->fccHandler, "MJPG");
    h->scale = htole32(1);
    h->rate = htole32(kMicrosPerSecond);
    h->length = htole32(1);
    SetFourCC(h->strf, "strf");
    h->strfSize = htole32(40);
    h->biSize = htole32(40);
    h->biWidth = htole32(1);
    h->biHeight = htole32(1);
    h->biPlanes = htole16(1);
    h->biBitCount = htole16(24);
    SetFourCC(h->biCompression, "MJPG");
    h->biSizeImage = htole32(3);
    SetFourCC(h->odmlList, "LIST");
    h->odmlSize = htole32(16);
    SetFourCC(h->odml, "odml");
    SetFourCC(h->dmlh, "dmlh");
    h->dmlhSize = htole32(4);
    h->dmlhTotalFrames = htole32(1);
    SetFourCC(h->moviList, "LIST");
    h->moviSize = htole32(4);
    SetFourCC(h->movi, "movi");
}

// Writes every byte of the vector, going on after short writes. A failed
// write or an empty request is a failure.
bool WriteAllv(int fd, iovec* iov, int count)
{
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        total += iov[i].iov_len;
    }
    if (total == 0) {
        return false;
    }
    while (count > 0) {
        ssize_t written = writev(fd, iov, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        size_t left = static_cast<size_t>(written);
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t length)
{
    iovec iov = {const_cast<void*>(data), length};
    return WriteAllv(fd, &iov, 1);
}

uint64_t FilePosition(const MJE_PRIV* priv)
{
    return kHeadSize + 8ull * priv->frameCount + priv->dataLength;
}

void FreeIndex(MJE_PRIV* priv)
{
    if (priv->index != nullptr) {
        list_rerased(priv->index);
        priv->index = nullptr;
    }
    priv->lastEntry = nullptr;
}

// Takes the newest entry out again after a failed frame write.
void DropLastEntry(MJE_PRIV* priv, IndexEntry* entry)
{
    if (priv->frameCount == 0) {
        priv->index->data = nullptr;
        std::free(entry);
        return;
    }
    list_node* before = priv->lastNode->prev;
    list_popd_back(priv->lastNode);
    priv->lastNode = before;
    priv->lastEntry = static_cast<IndexEntry*>(before->data);
}

bool WriteIndex(MJE_PRIV* priv)
{
    unsigned char block[kIndexBlock];
    size_t used = 0;
    AviChunkHead* chunk = reinterpret_cast<AviChunkHead*>(block);
    SetFourCC(chunk->id, "idx1");
    chunk->size = htole32(16u * priv->frameCount);
    used = sizeof(AviChunkHead);
    if (priv->frameCount > 0) {
        for (list_node* node = priv->index; node != nullptr; node = node->next) {
            const IndexEntry* entry = static_cast<const IndexEntry*>(node->data);
            if (entry == nullptr) {
                continue;
            }
            if (used + sizeof(AviIndexEntry) > sizeof(block)) {
                if (!WriteAll(priv->fd, block, used)) {
                    return false;
                }
                used = 0;
            }
            AviIndexEntry out;
            SetFourCC(out.id, "00db");
            out.flags = htole32(kIndexFlags);
            out.offset = htole32(entry->offset);
            out.size = htole32(entry->size);
            std::memcpy(block + used, &out, sizeof(out));
            used += sizeof(out);
        }
    }
    return WriteAll(priv->fd, block, used);
}

void FillFinalHead(MJE_PRIV* priv)
{
    AviFileHead* h = &priv->head;
    uint32_t microsPerFrame = kMicrosPerSecond / priv->frameRate;
    uint32_t n = priv->frameCount;
    h->riffSize = htole32(static_cast<uint32_t>(priv->riffSize));
    h->microSecPerFrame = htole32(microsPerFrame);
    if (n > 0 && microsPerFrame > 0) {
        uint64_t perSecond = (priv->dataLength / n) * kMicrosPerSecond / microsPerFrame;
        h->maxBytesPerSec = htole32(static_cast<uint32_t>(perSecond));
    }
    h->totalFrames = htole32(n);
    h->length = htole32(n);
    h->dmlhTotalFrames = htole32(n);
    h->width = htole32(priv->width);
    h->height = htole32(priv->height);
    h->biWidth = htole32(priv->width);
    h->biHeight = htole32(priv->height);
    h->scale = htole32(microsPerFrame);
    h->rate = htole32(kMicrosPerSecond);
    h->biSizeImage = htole32(static_cast<uint32_t>(uint64_t(priv->width) * priv->height * 3));
    h->moviSize = htole32(static_cast<uint32_t>(4 + 8ull * n + priv->dataLength));
}

// Allocates the file's blocks ahead of the frames, without changing its
// size. ext4 then writes the frames into allocated blocks instead of making
// a delayed allocation for every block of every frame, which costs about a
// fifth of the write time for 50 KiB frames. It is only a hint: a refusal
// (no space, no support) stops it for this file and the frames are written
// as before, each reporting its own result. MJE_FinishCompress gives back
// what was not used.
void ReserveAhead(MJE_PRIV* priv, uint64_t end)
{
    if (priv->reserveOff || end <= priv->reservedEnd) {
        return;
    }
    uint64_t from = priv->reservedEnd;
    uint64_t to = (end + kReserveStep - 1) / kReserveStep * kReserveStep;
    to = to > MJE_FILE_LIMIT + 1 ? MJE_FILE_LIMIT + 1 : to;
    // Some file systems (tmpfs) hold a reserve to the file size limit and
    // raise SIGXFSZ past it, where the frame alone would not.
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        to > limit.rlim_cur) {
        to = limit.rlim_cur;
    }
    if (to <= from) {
        return;  // the frame's own write reports whether it fits
    }
    priv->reserved = true;  // a refusal may still have allocated part of it
    if (fallocate(priv->fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                  static_cast<off_t>(to - from)) != 0) {
        priv->reserveOff = true;
        return;
    }
    priv->reservedEnd = to;
}

// Left to the kernel, frames stay in the page cache until they are 30 s
// old (its default expiry), and a power cut loses all of them. Writeback is
// started without waiting, so everything but the last step, the lag and a
// page is on its way to the disk; the file's size follows with the file
// system's next journal commit. Only whole pages behind the lag are given:
// no later frame writes into a page under writeback (which waits for the
// disk where pages must stay stable while written), and each call stays a
// small bounded piece of work in the frame writer's thread.
void StartWriteback(MJE_PRIV* priv, uint64_t end)
{
    if (end < priv->writtenBack + kWritebackLag + kWritebackStep) {
        return;
    }
    uint64_t finished = (end - kWritebackLag) / priv->pageSize * priv->pageSize;
    if (EKStartWriteback(priv->fd, priv->writtenBack, finished - priv->writtenBack) != 0) {
        // Only a hint, as the reserve is.
    }
    priv->writtenBack = finished;
}

// Frees the blocks reserved past the end of the file. ext4 ignores a hole
// punched past the end but frees them on a truncation to the same size;
// other file systems take the hole.
void ReleaseReserve(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return;
    }
    if (ftruncate(fd, st.st_size) != 0) {
        // Only the unused reserve stays allocated; the content is whole.
    }
    // Up to the largest reserve there can be, which also covers what a
    // refused or cut-back reserve may have left.
    const uint64_t top = MJE_FILE_LIMIT + 1;
    uint64_t block = st.st_blksize > 0 ? static_cast<uint64_t>(st.st_blksize) : 4096;
    uint64_t from = (static_cast<uint64_t>(st.st_size) + block - 1) / block * block;
    if (from < top &&
        fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                  static_cast<off_t>(top - from)) != 0) {
        // As above.
    }
}

// Takes the writers' lock without waiting: 0 or the errno of the refusal.
int TryLock(int fd)
{
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

// The writer's lock on its file, taken before the file is emptied: a file
// that nobody holds is one whose writer is gone (MJE_RecoverFile). One that
// another writer holds is refused. A file system without these locks is
// written without one; no recovery can lock it either.
bool LockFile(int fd)
{
    return TryLock(fd) != EWOULDBLOCK;
}

bool SizeInRange(int value)
{
    return value >= 1 && value <= 0xFFFF;
}

} // namespace

bool MJE_FrameFits(uint32_t frames, uint64_t dataLength, uint32_t length)
{
    uint64_t padded = (uint64_t(length) + 3) & ~uint64_t(3);
    // Finished file: head, chunks, "idx1" header, entries.
    uint64_t finished = kHeadSize + 8ull * (frames + 1ull) + dataLength + padded + 8 +
                        16ull * (frames + 1ull);
    return finished <= MJE_FILE_LIMIT;
}

int MJE_CreateCompress(MJE_PRIV** handle, const char* path, int width, int height,
                       uint16_t frameRate)
{
    // A path that does not fit would be cut, and the shorter path names some
    // other file, which the open below would truncate.
    if (handle == nullptr || path == nullptr || !SizeInRange(width) || !SizeInRange(height) ||
        frameRate == 0 || std::strlen(path) >= sizeof(MJE_PRIV::path)) {
        return MJE_ERR_ARGUMENT;
    }
    MJE_PRIV* priv = static_cast<MJE_PRIV*>(std::calloc(1, sizeof(MJE_PRIV)));
    if (priv == nullptr) {
        *handle = nullptr;
        return MJE_ERR_MEMORY;
    }
    std::strncpy(priv->path, path, sizeof(priv->path) - 1);
    priv->width = static_cast<uint16_t>(width);
    priv->height = static_cast<uint16_t>(height);
    priv->frameRate = frameRate;
    priv->fd = open(priv->path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    int result = MJE_OK;
    if (priv->fd < 0 || !LockFile(priv->fd) || ftruncate(priv->fd, 0) != 0) {
        result = MJE_ERR_OPEN;
    } else {
        FillTemplateHead(&priv->head);
        if (!WriteAll(priv->fd, &priv->head, sizeof(priv->head))) {
            result = MJE_ERR_WRITE;
        } else {
            priv->reservedEnd = kHeadSize;
            long page = sysconf(_SC_PAGESIZE);
            priv->pageSize = page > 0 ? static_cast<uint64_t>(page) : 4096;
            priv->index = list_create(nullptr);
            priv->lastNode = priv->index;
            if (priv->index == nullptr) {
                result = MJE_ERR_MEMORY;
            }
        }
    }
    if (result != MJE_OK) {
        if (priv->fd >= 0) {
            close(priv->fd);
        }
        std::free(priv);
        *handle = nullptr;
        return result;
    }
    *handle = priv;
    return MJE_OK;
}

int MJE_SetAttribute(MJE_PRIV** handle, int width, int height, uint16_t frameRate)
{
    if (handle == nullptr || *handle == nullptr || !SizeInRange(width) || !SizeInRange(height)) {
        return MJE_ERR_ARGUMENT;
    }
    MJE_PRIV* priv = *handle;
    priv->width = static_cast<uint16_t>(width);
    priv->height = static_cast<uint16_t>(height);
    priv->frameRate = frameRate == 0 ? 1 : frameRate;
    return MJE_OK;
}

int MJE_WriteFrame(MJE_PRIV** handle, const unsigned char* frame, uint32_t length)
{
    if (handle == nullptr || *handle == nullptr || frame == nullptr || length == 0) {
        return MJE_ERR_ARGUMENT;
    }
    MJE_PRIV* priv = *handle;
    if (priv->fd < 0 || priv->index == nullptr) {
        return MJE_ERR_ARGUMENT;
    }
    if (!MJE_FrameFits(priv->frameCount, priv->dataLength, length)) {
        return MJE_ERR_LIMIT;
    }
    uint32_t padding = (4 - (length % 4)) % 4;
    uint32_t chunkSize = length + padding;
    uint64_t position = FilePosition(priv);

    IndexEntry* entry = static_cast<IndexEntry*>(std::malloc(sizeof(IndexEntry)));
    if (entry == nullptr) {
        return MJE_ERR_MEMORY;
    }
    entry->size = chunkSize;
    entry->offset = priv->lastEntry == nullptr ? 4 : priv->lastEntry->offset + priv->lastEntry->size + 8;
    if (priv->frameCount == 0) {
        priv->index->data = entry;
    } else {
        list_push_back(priv->lastNode, entry);
        if (priv->lastNode->next == nullptr) {
            std::free(entry);  // no node for it; the list is as it was
            return MJE_ERR_MEMORY;
        }
        priv->lastNode = priv->lastNode->next;
    }

    AviChunkHead chunk;
    SetFourCC(chunk.id, "00db");
    chunk.size = htole32(chunkSize);
    // The padding repeats the frame's first bytes, never reading past its end.
    unsigned char pad[3];
    for (uint32_t i = 0; i < padding; ++i) {
        pad[i] = frame[i % length];
    }
    ReserveAhead(priv, position + sizeof(chunk) + chunkSize);
    iovec iov[3] = {{&chunk, sizeof(chunk)},
                    {const_cast<unsigned char*>(frame), length},
                    {pad, padding}};
    if (!WriteAllv(priv->fd, iov, padding > 0 ? 3 : 2)) {
        // Leave the file and the index as they were before the call.
        if (ftruncate(priv->fd, static_cast<off_t>(position)) != 0) {
            // The cut failed too; the seek below still puts the next chunk in place.
        }
        lseek(priv->fd, static_cast<off_t>(position), SEEK_SET);
        priv->reservedEnd = position;  // the cut freed the reserve too
        DropLastEntry(priv, entry);
        return MJE_ERR_WRITE;
    }
    priv->dataLength += chunkSize;
    priv->lastEntry = entry;
    ++priv->frameCount;
    StartWriteback(priv, FilePosition(priv));
    return MJE_OK;
}

int MJE_FinishCompress(MJE_PRIV** handle)
{
    if (handle == nullptr) {
        return MJE_ERR_ARGUMENT;
    }
    MJE_PRIV* priv = *handle;
    if (priv == nullptr) {
        return MJE_OK;
    }
    int result = MJE_OK;
    priv->riffSize = kHeadSize + 24ull * priv->frameCount + priv->dataLength;
    if (!WriteIndex(priv)) {
        result = MJE_ERR_WRITE;
    }
    FillFinalHead(priv);
    if (lseek(priv->fd, 0, SEEK_SET) != 0 || !WriteAll(priv->fd, &priv->head, sizeof(priv->head))) {
        result = MJE_ERR_WRITE;
    }
    if (priv->reserved) {
        ReleaseReserve(priv->fd);
    }
    close(priv->fd);
    FreeIndex(priv);
    std::free(priv);
    *handle = nullptr;
    return result;
}

int MJE_RecoverFile(int fd, uint32_t* frames, uint64_t* size)
{
    if (fd < 0 || frames == nullptr || size == nullptr) {
        return MJE_ERR_ARGUMENT;
    }
    if (TryLock(fd) != 0) {
        return MJE_ERR_OPEN;
    }
    int result = MJE_OK;
    // Only counted: a file can claim millions of chunks.
    uint32_t count = 0;
    auto tally = [&count](const AviFrameChunk&) {
        if (count == UINT32_MAX)
            return false;
        ++count;
        return true;
    };
    uint64_t end = 0;
    bool whole = AviIndexWhole(fd);
    if (AviWalkFrames(fd, 0, tally, end) && !whole && ftruncate(fd, static_cast<off_t>(end)) != 0) {
        result = MJE_ERR_WRITE;
    }
    ReleaseReserve(fd);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        result = MJE_ERR_WRITE;
    }
    *frames = count;
    *size = result == MJE_OK ? static_cast<uint64_t>(st.st_size) : 0;
    flock(fd, LOCK_UN);
    return result;
}

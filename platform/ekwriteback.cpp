#include "platform/ekwriteback.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>

namespace {

std::atomic<EKWritebackStarter> g_starter{nullptr};

} // namespace

int EKStartWriteback(int fd, uint64_t offset, uint64_t length)
{
    EKWritebackStarter starter = g_starter.load();
    if (starter != nullptr) {
        return starter(fd, offset, length);
    }
    // off64_t on a 32-bit system too: off_t has 64 bits in every build.
    if (sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length),
                        SYNC_FILE_RANGE_WRITE) != 0) {
        return -1;
    }
    return 0;
}

void EKWritebackInstall(EKWritebackStarter starter)
{
    g_starter.store(starter);
}

// The MJPEG AVI reader (and the video file query) on any file content.
#include "stream/mjpegavireader.h"
#include "stream/mmvideoinfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader opens a path; a memory file keeps the fuzzer off the disk.
    int fd = memfd_create("avi-fuzz", 0);
    if (fd < 0) {
        return 0;
    }
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);

    MMVideoInformation info;
    MMGetVideoInformation(path, &info);

    MJD_PRIV* handle = nullptr;
    if (MJD_CreateDecompress(&handle, path) == MJD_OK) {
        MJD_ATTRIBUTE attribute;
        MJD_GetAttribute(handle, &attribute);
        std::vector<unsigned char> buffer(64 * 1024);
        for (int i = 0; i < 32; ++i) {
            uint32_t length = static_cast<uint32_t>(buffer.size());
            if (MJD_ReadNextFrame(handle, buffer.data(), &length) == MJD_ERR_END) {
                break;
            }
        }
        if (attribute.frameCount > 0) {
            uint32_t length = 16;  // too small for most frames
            MJD_ReadRandomFrame(handle, attribute.frameCount - 1, buffer.data(), &length);
            length = static_cast<uint32_t>(buffer.size());
            MJD_ReadRandomFrame(handle, attribute.frameCount / 2, buffer.data(), &length);
        }
        MJD_FinishDecompress(handle);
    }
    close(fd);
    return 0;
}

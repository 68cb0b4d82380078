/*
 * Finds the first MJPEG stream of a file, counts its frames and copies their packets unchanged
 * into the caller's buffers. Creating a handle opens the file, settles the frame count and
 * allocates one packet that later reads reuse. Sequential and random reads share one path that
 * seeks by frame number and then reads on to the next packet of the chosen stream. They also share
 * the current position, so a random read moves where sequential reading goes on. Finishing
 * releases the libavformat state and the handle itself.
 */
#include "stream/mjpegavireader.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "stream/avichunks.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

struct MJD_PRIV {
    int32_t state;  // 1 while open
    uint8_t frameRate;
    // Index into the context's streams; -1 until an MJPEG stream is found.
    int16_t videoStream;
    uint16_t width;
    uint16_t height;
    uint32_t frameCount;
    // The frame the next sequential read returns, counted from 0.
    uint32_t currentFrame;
    AVFormatContext* context;
    AVPacket* packet;
};

namespace {

// Tries the average rate, then the stream's base rate, then the inverse of its time base, and
// drops the fraction: 30000/1001 gives 29. Returns 0 when none is positive, which also keeps the
// division from having a zero divisor.
uint8_t FrameRateOf(const AVStream* stream)
{
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) {
        rate = stream->r_frame_rate;
    }
    if (rate.num <= 0 || rate.den <= 0) {
        rate = av_inv_q(stream->time_base);
    }
    if (rate.den <= 0 || rate.num <= 0) {
        return 0;
    }
    return static_cast<uint8_t>(rate.num / rate.den);
}

// On failure, whatever was opened stays in priv for the caller to release through CloseFile.
int OpenFile(MJD_PRIV* priv, const char* path)
{
    if (avformat_open_input(&priv->context, path, nullptr, nullptr) < 0) {
        return MJD_ERR_FILE;
    }
    if (avformat_find_stream_info(priv->context, nullptr) < 0) {
        return MJD_ERR_FILE;
    }
    // The bound keeps the index within the 16-bit field that stores it.
    for (unsigned i = 0; i < priv->context->nb_streams && i <= INT16_MAX; ++i) {
        if (priv->context->streams[i]->codecpar->codec_id == AV_CODEC_ID_MJPEG) {
            priv->videoStream = static_cast<int16_t>(i);
            break;
        }
    }
    if (priv->videoStream < 0) {
        return MJD_ERR_FILE;
    }
    AVStream* stream = priv->context->streams[priv->videoStream];
    priv->width = static_cast<uint16_t>(stream->codecpar->width);
    priv->height = static_cast<uint16_t>(stream->codecpar->height);
    priv->frameRate = FrameRateOf(stream);
    // One seek index entry per frame for a file with a whole index. Without
    // one FFmpeg knows only the frames that probing read: the others are
    // found from their chunk heads and added to its index, so that a seek
    // reaches them too.
    int entries = avformat_index_get_entries_count(stream);
    priv->frameCount = entries > 0 ? static_cast<uint32_t>(entries) : 0;
    // A descriptor of its own, so walking the chunks does not move libavformat's read position. If
    // it cannot be opened, the count taken from the index stands.
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && !AviIndexWhole(fd)) {
        uint32_t count = 0;
        uint64_t end = 0;
        // Each frame's number serves as its timestamp in the index, which is what ReadFrame seeks
        // by. Returning false refuses a frame whose size would not fit the int passed on, or a
        // count that would wrap.
        auto add = [stream, &count](const AviFrameChunk& frame) {
            if (count == UINT32_MAX || frame.size > INT32_MAX ||
                av_add_index_entry(stream, static_cast<int64_t>(frame.offset), count,
                                   static_cast<int>(frame.size), 0, AVINDEX_KEYFRAME) < 0)
                return false;
            ++count;
            return true;
        };
        if (AviWalkFrames(fd, priv->videoStream, add, end))
            priv->frameCount = count;
    }
    if (fd >= 0)
        close(fd);
    priv->packet = av_packet_alloc();
    return priv->packet != nullptr ? MJD_OK : MJD_ERR_MEMORY;
}

// Works on a half-opened handle too, as both calls accept a null pointer and leave null behind.
void CloseFile(MJD_PRIV* priv)
{
    av_packet_free(&priv->packet);
    avformat_close_input(&priv->context);
}

// Seeks on every call, so sequential reads do not depend on where the last read left the file.
int ReadFrame(MJD_PRIV* priv, uint32_t frame, unsigned char* buffer, uint32_t* size)
{
    if (av_seek_frame(priv->context, priv->videoStream, frame, AVSEEK_FLAG_ANY) < 0) {
        return MJD_ERR_FILE;
    }
    // Other streams (audio) may interleave; take the next packet of ours.
    for (;;) {
        if (av_read_frame(priv->context, priv->packet) < 0) {
            return MJD_ERR_FILE;
        }
        if (priv->packet->stream_index == priv->videoStream) {
            break;
        }
        av_packet_unref(priv->packet);
    }
    int result = MJD_OK;
    uint32_t length = static_cast<uint32_t>(priv->packet->size);
    // The position stays put here, so a sequential read can be repeated for the same frame with a
    // larger buffer, once the caller has set the size again.
    if (priv->packet->size < 0 || length > *size) {
        *size = 0;
        result = MJD_ERR_BUFFER;
    } else {
        if (length > 0) {
            std::memcpy(buffer, priv->packet->data, length);
        }
        *size = length;
        // After random frame 10, the next sequential read returns frame 11.
        priv->currentFrame = frame + 1;
    }
    av_packet_unref(priv->packet);
    return result;
}

} // namespace

int MJD_CreateDecompress(MJD_PRIV** handle, const char* path)
{
    if (handle == nullptr || path == nullptr) {
        return MJD_ERR_ARGUMENT;
    }
    // Zeroed memory gives the null context that avformat_open_input needs to allocate its own, and
    // a first position of 0.
    MJD_PRIV* priv = static_cast<MJD_PRIV*>(av_mallocz(sizeof(MJD_PRIV)));
    if (priv == nullptr) {
        return MJD_ERR_MEMORY;
    }
    priv->videoStream = -1;
    int result = OpenFile(priv, path);
    if (result != MJD_OK) {
        CloseFile(priv);
        av_free(priv);
        return result == MJD_ERR_MEMORY ? MJD_ERR_MEMORY : MJD_ERR_FILE;
    }
    priv->state = 1;
    *handle = priv;
    return MJD_OK;
}

int MJD_GetAttribute(MJD_PRIV* handle, MJD_ATTRIBUTE* attribute)
{
    if (handle == nullptr || attribute == nullptr) {
        return MJD_ERR_ARGUMENT;
    }
    if (handle->state != 1) {
        return MJD_ERR_NOT_OPEN;
    }
    attribute->frameRate = handle->frameRate;
    attribute->width = handle->width;
    attribute->height = handle->height;
    attribute->frameCount = handle->frameCount;
    return MJD_OK;
}

int MJD_ReadNextFrame(MJD_PRIV* handle, unsigned char* buffer, uint32_t* size)
{
    if (handle == nullptr || buffer == nullptr || size == nullptr || *size == 0) {
        return MJD_ERR_ARGUMENT;
    }
    if (handle->state != 1) {
        return MJD_ERR_NOT_OPEN;
    }
    if (handle->currentFrame >= handle->frameCount) {
        return MJD_ERR_END;
    }
    return ReadFrame(handle, handle->currentFrame, buffer, size);
}

int MJD_ReadRandomFrame(MJD_PRIV* handle, uint32_t frame, unsigned char* buffer, uint32_t* size)
{
    if (handle == nullptr || buffer == nullptr || size == nullptr || *size == 0) {
        return MJD_ERR_ARGUMENT;
    }
    if (handle->state != 1) {
        return MJD_ERR_NOT_OPEN;
    }
    if (frame >= handle->frameCount) {
        return MJD_ERR_ARGUMENT;
    }
    return ReadFrame(handle, frame, buffer, size);
}

int MJD_FinishDecompress(MJD_PRIV* handle)
{
    if (handle == nullptr) {
        return MJD_ERR_ARGUMENT;
    }
    if (handle->state != 1) {
        return MJD_ERR_NOT_OPEN;
    }
    CloseFile(handle);
    handle->state = 0;
    av_free(handle);
    return MJD_OK;
}

/*
 * Opens a media file with libavformat, picks its first video stream and hands back that stream's
 * picture size and the duration of one frame.
 */
#include "stream/mmvideoinfo.h"

extern "C" {
#include <libavformat/avformat.h>
}

int MMGetVideoInformation(const char* path, MMVideoInformation* info)
{
    if (path == nullptr || info == nullptr) {
        return -1;
    }
    AVFormatContext* context = nullptr;
    // A failed open frees the context itself, so this exit needs no close, while each later one
    // does.
    if (avformat_open_input(&context, path, nullptr, nullptr) < 0) {
        return -2;
    }
    if (avformat_find_stream_info(context, nullptr) < 0) {
        avformat_close_input(&context);
        return -2;
    }
    const AVStream* video = nullptr;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            video = context->streams[i];
            break;
        }
    }
    if (video == nullptr) {
        avformat_close_input(&context);
        return -2;
    }
    // The codec's time base of one frame is the inverse of the frame rate;
    // streams without a known rate fall back to their own time base.
    AVRational frameTime = av_inv_q(video->avg_frame_rate);
    if (video->avg_frame_rate.num <= 0 || video->avg_frame_rate.den <= 0) {
        frameTime = video->r_frame_rate.num > 0 && video->r_frame_rate.den > 0
                        ? av_inv_q(video->r_frame_rate)
                        : video->time_base;
    }
    // The values are copied out before the close, which frees the stream they come from.
    info->width = video->codecpar->width;
    info->height = video->codecpar->height;
    // The rate arrives here inverted: 25/1 has become 1/25, so timeBaseDen is 25 and timeBaseNum
    // is 1.
    info->timeBaseDen = frameTime.den;
    info->timeBaseNum = frameTime.num;
    avformat_close_input(&context);
    return 0;
}

// 10,000 frames of 50 KiB written to an AVI file in a temporary folder:
// MJE_ against libavformat's AVI muxer copying the same frames (packets that
// point at the caller's bytes, no re-encoding). Rounds interleaved, which
// goes first rotating, best round of each kept. Prints "avi_write ratio=X",
// our time over libavformat's buffered muxer (whose write errors show up
// frames later), and "avi_write_flushed ratio=X" against libavformat with
// avio_flush after every frame, which like MJE_ hands each frame to the
// system before the call returns.
#include "stream/mjpegaviwriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// At 50 KiB a frame this comes to about 512 MB of frame bytes in each file, which is why every
// file is removed before the next one is written.
const int kFrames = 10000;
const size_t kFrameSize = 50 * 1024;
// A multiple of three, so in the rotation in main each writer runs first, second and third equally
// often, here twice each.
const int kRounds = 6;
const int kWidth = 640;
const int kHeight = 480;
const int kRate = 25;

// The steady clock is not moved by changes to the system time. Its zero point is arbitrary, so
// only the difference of two calls means anything.
double Seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A few distinct frames that look like JPEGs at both ends.
std::vector<std::vector<unsigned char>> MakeFrames()
{
    // Lengths run from 51200 bytes for frame 0 down to 51193 for frame 7. The odd ones need a pad
    // byte, since AVI chunks start on even offsets.
    std::vector<std::vector<unsigned char>> frames(8);
    for (size_t f = 0; f < frames.size(); ++f) {
        std::vector<unsigned char>& frame = frames[f];
        frame.resize(kFrameSize - f);  // lengths that need padding too
        for (size_t i = 0; i < frame.size(); ++i) {
            // The cast keeps the low eight bits: f = 1 and i = 20 give 261, stored as 5. Only the
            // ends are valid JPEG, so the frames suit a writer that copies bytes and not a
            // decoder.
            frame[i] = static_cast<unsigned char>(i * 13 + f);
        }
        // The start and end markers go in after the fill, which would otherwise overwrite them.
        frame[0] = 0xFF;
        frame[1] = 0xD8;
        frame[frame.size() - 2] = 0xFF;
        frame[frame.size() - 1] = 0xD9;
    }
    return frames;
}

// Creating and finishing the file are inside the timed span, as they are in WriteLibav, so both
// sides pay for opening, closing and whatever is written at the end.
double WriteMje(const std::string& path, const std::vector<std::vector<unsigned char>>& frames)
{
    double start = Seconds();
    MJE_PRIV* handle = nullptr;
    if (MJE_CreateCompress(&handle, path.c_str(), kWidth, kHeight, kRate) != MJE_OK) {
        std::fprintf(stderr, "MJE_CreateCompress failed\n");
        std::exit(1);
    }
    for (int i = 0; i < kFrames; ++i) {
        const std::vector<unsigned char>& frame = frames[i % frames.size()];
        if (MJE_WriteFrame(&handle, frame.data(), static_cast<uint32_t>(frame.size())) != MJE_OK) {
            std::fprintf(stderr, "MJE_WriteFrame failed\n");
            std::exit(1);
        }
    }
    if (MJE_FinishCompress(&handle) != MJE_OK) {
        std::fprintf(stderr, "MJE_FinishCompress failed\n");
        std::exit(1);
    }
    return Seconds() - start;
}

double WriteLibav(const std::string& path, const std::vector<std::vector<unsigned char>>& frames,
                  bool flushEachFrame)
{
    double start = Seconds();
    AVFormatContext* context = nullptr;
    // The format is given by name, so it does not depend on the file's extension. This call only
    // builds the context; avio_open below opens the file.
    if (avformat_alloc_output_context2(&context, nullptr, "avi", path.c_str()) < 0) {
        std::fprintf(stderr, "avformat_alloc_output_context2 failed\n");
        std::exit(1);
    }
    AVStream* stream = avformat_new_stream(context, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    stream->codecpar->codec_tag = MKTAG('M', 'J', 'P', 'G');
    stream->codecpar->width = kWidth;
    stream->codecpar->height = kHeight;
    // This is only a request: the muxer may choose another time base while writing the header, so
    // the timestamps below are rescaled to whatever the stream then holds.
    stream->time_base = AVRational{1, kRate};
    // The stream must be fully described and the output open before the header is written, because
    // the header is made from the one and goes to the other.
    if (avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(context, nullptr) < 0) {
        std::fprintf(stderr, "AVI header failed\n");
        std::exit(1);
    }
    AVPacket* packet = av_packet_alloc();
    for (int i = 0; i < kFrames; ++i) {
        const std::vector<unsigned char>& frame = frames[i % frames.size()];
        // The packet borrows the vector's bytes and has no reference-counted buffer, so the frames
        // must outlive the call. The cast is needed only because the field is not const.
        packet->data = const_cast<unsigned char*>(frame.data());
        packet->size = static_cast<int>(frame.size());
        packet->stream_index = stream->index;
        // Frame i is shown at i/25 seconds, so frame 50 falls at 2 s in any time base. There are
        // no reordered frames, so decode and display times are equal.
        packet->pts = packet->dts = av_rescale_q(i, AVRational{1, kRate}, stream->time_base);
        packet->duration = 1;
        packet->flags = AV_PKT_FLAG_KEY;
        if (av_write_frame(context, packet) < 0) {
            std::fprintf(stderr, "av_write_frame failed\n");
            std::exit(1);
        }
        if (flushEachFrame) {
            avio_flush(context->pb);
            // avio_flush returns nothing, so a failed write can be seen only in the context's
            // error field.
            if (context->pb->error < 0) {
                std::fprintf(stderr, "avio_flush failed\n");
                std::exit(1);
            }
        }
    }
    // The bytes belong to the caller's vectors, so the borrowed pointer is dropped before the
    // packet is freed.
    packet->data = nullptr;
    packet->size = 0;
    av_packet_free(&packet);
    // The trailer writes the index through the open output, so it must come before the close.
    // Closing then pushes out what is still buffered, and that too is inside the timed span.
    av_write_trailer(context);
    avio_closep(&context->pb);
    avformat_free_context(context);
    return Seconds() - start;
}

// Looks at every argument rather than at pairs. The bound keeps i + 1 valid, so a name that comes
// last has no value and gives the empty string, as an absent one does.
std::string ArgValue(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0) {
            return argv[i + 1];
        }
    }
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    std::string base = ArgValue(argc, argv, "--root");
    if (base.empty()) {
        base = "/tmp";
    }
    std::string folderTemplate = base + "/avi-bench-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable copy with a terminator,
    // which the string's iterator range does not include.
    std::vector<char> folder(folderTemplate.begin(), folderTemplate.end());
    folder.push_back('\0');
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir(folder.data());
    const std::string ours = dir + "/mje.avi";
    const std::string peer = dir + "/libav.avi";
    const auto frames = MakeFrames();

    double best = 1e9;
    double bestPeer = 1e9;
    double bestFlushed = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        double t = 0;
        double p = 0;
        double f = 0;
        // Each of the three goes first, second and third in turn.
        for (int slot = 0; slot < 3; ++slot) {
            // Round 0 runs ours, buffered, flushed; round 1 runs buffered, flushed, ours.
            switch ((slot + round) % 3) {
            case 0:
                t = WriteMje(ours, frames);
                // The removal happens after the writer has taken its time, so it is not measured.
                unlink(ours.c_str());
                break;
            case 1:
                p = WriteLibav(peer, frames, false);
                unlink(peer.c_str());
                break;
            default:
                f = WriteLibav(peer, frames, true);
                unlink(peer.c_str());
                break;
            }
        }
        best = t < best ? t : best;
        bestPeer = p < bestPeer ? p : bestPeer;
        bestFlushed = f < bestFlushed ? f : bestFlushed;
    }
    // rmdir removes only an empty folder, which holds because each slot unlinks its own file.
    rmdir(dir.c_str());
    std::printf("avi_write mje_s=%.3f libavformat_s=%.3f libavformat_flushed_s=%.3f\n", best,
                bestPeer, bestFlushed);
    std::printf("avi_write ratio=%.3f\n", best / bestPeer);
    std::printf("avi_write_flushed ratio=%.3f\n", best / bestFlushed);
    return 0;
}

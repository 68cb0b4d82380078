// The JPEG-header detector's DoED (decompressor made, the flag segment
// saved, the header read, the vendor reader run, the decompressor gone)
// against libjpeg doing the same with jpeg_read_header on the same frames.
// Prints "jpeg_header_detect ratio=X" (best of rounds).
#include "camera/camera.h"
#include "detect/jpgflagparsers.h"

#include "benchjpeg.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// Both sides go through the same two 640x480 pictures in turn, one whose comment segment has '1'
// at offset 233 and one with '0' there. Each round times 20000 calls of DoED and then 20000 of
// HeaderAlone. The shortest time of each side is kept on its own, so the two may come from
// different rounds.
const int kRounds = 9;
const int kFrames = 20000;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool HeaderAlone(const std::string& frame)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(frame.data()),
                 static_cast<unsigned long>(frame.size()));
    // This has to precede jpeg_read_header, since libjpeg otherwise skips comment segments and
    // marker_list stays null. The limit of 65535 keeps a segment whole.
    jpeg_save_markers(&cinfo, 0xFE, 65535);
    jpeg_read_header(&cinfo, TRUE);
    // The length test guards the index: offset 233 needs at least 234 bytes, and the comments made
    // in main have 240. The flag is taken before the destroy call, which frees the marker list.
    bool flag = cinfo.marker_list != nullptr && cinfo.marker_list->data_length > 233 &&
                cinfo.marker_list->data[233] == '1';
    jpeg_destroy_decompress(&cinfo);
    return flag;
}

} // namespace

int main(int argc, char** argv)
{
    if (!BenchArgsOk(argc, argv))
        return 2;
    std::string comment(240, '0');
    comment[233] = '1';
    std::string frames[2] = {BenchJpeg(640, 480, 1, {{0xFE, comment}}),
                             BenchJpeg(640, 480, 2, {{0xFE, std::string(240, '0')}})};
    Camera camera;
    JVCJpgMD jvc(&camera, nullptr, nullptr);
    double ours = 1e9, peer = 1e9;
    // Volatile, so the compiler can't drop the calls whose results are added to it.
    volatile int sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            unsigned level = 0;
            std::string& f = frames[i & 1];
            sink = sink + jvc.DoED(&f[0], static_cast<int>(f.size()), level);
        }
        // The minimum leaves out rounds slowed by other work on the machine.
        ours = std::min(ours, Seconds(start));
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i)
            sink = sink + HeaderAlone(frames[i & 1]);
        peer = std::min(peer, Seconds(start));
    }
    fprintf(stderr, "jpeg_header_detect: ours %.4f s, libjpeg %.4f s\n", ours, peer);
    printf("jpeg_header_detect ratio=%.3f\n", ours / peer);
    return 0;
}

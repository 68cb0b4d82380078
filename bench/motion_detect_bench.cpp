// The motion engine's comparison of successive frames against libjpeg
// decoding the same frames at the same scale (grayscale, 1/2) alone, with the
// same one-line reads. At 640x480 and 1280x720; prints
// "motion_detect ratio=X", the larger of the two (best of rounds each).
#include "detect/md.h"

#include "benchjpeg.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

const int kRounds = 7;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Ratio(int width, int height)
{
    std::vector<std::string> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(BenchJpeg(width, height, i));
    const int steps = width >= 1280 ? 120 : 300;
    double ours = 1e9, peer = 1e9;
    volatile int sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        {
            MD md;
            md.AddRect(0, 0, 10000, 10000);
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < steps; ++i) {
                int level = 0;
                const std::string& f = frames[i % frames.size()];
                sink = sink + MD_DetectMotionSeq(&md, reinterpret_cast<unsigned char*>(const_cast<char*>(f.data())),
                                                 static_cast<int>(f.size()), &level);
            }
            ours = std::min(ours, Seconds(start));
        }
        {
            jpeg_decompress_struct cinfo;
            jpeg_error_mgr err;
            cinfo.err = jpeg_std_error(&err);
            jpeg_create_decompress(&cinfo);
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < steps; ++i)
                sink = sink + PlainHalfGreyDecode(cinfo, frames[i % frames.size()]);
            peer = std::min(peer, Seconds(start));
            jpeg_destroy_decompress(&cinfo);
        }
    }
    double ratio = ours / peer;
    fprintf(stderr, "motion_detect %dx%d: ours %.4f s, libjpeg %.4f s, ratio %.3f\n", width, height,
            ours, peer, ratio);
    return ratio;
}

} // namespace

int main(int argc, char** argv)
{
    if (!BenchArgsOk(argc, argv))
        return 2;
    double small = Ratio(640, 480);
    double large = Ratio(1280, 720);
    printf("motion_detect ratio=%.3f\n", std::max(small, large));
    return 0;
}

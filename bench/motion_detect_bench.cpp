// The motion engine's comparison of successive frames as the class sets it up
// (fast mode: a grey decode at 1/8) against libjpeg decoding the same frames
// at half size in grey alone, one line per read, the decode the engine needs
// with fast mode off. At 640x480 and 1280x720; prints "motion_detect
// ratio=X", the larger of the two (best of rounds each). The engine with
// fast mode off and libjpeg's own decode at 1/8 are timed too and shown on
// standard error. Times are the
// thread's CPU seconds.
#include "detect/md.h"

#include "benchjpeg.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const int kRounds = 7;

// CPU seconds of this thread: a busy machine's other work is not counted.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

double Ratio(int width, int height)
{
    std::vector<std::string> frames;
    for (int i = 0; i < 8; ++i)
        frames.push_back(BenchJpeg(width, height, i));
    const int steps = width >= 1280 ? 120 : 300;
    double ours[2] = {1e9, 1e9}, peer = 1e9, eighth = 1e9;
    volatile int sink = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (int fast = 1; fast >= 0; --fast) {
            MD md;
            MD_EnableFastMD(&md, fast);
            md.AddRect(0, 0, 10000, 10000);
            double start = ThreadSeconds();
            for (int i = 0; i < steps; ++i) {
                int level = 0;
                const std::string& f = frames[i % frames.size()];
                sink = sink + MD_DetectMotionSeq(&md, reinterpret_cast<unsigned char*>(const_cast<char*>(f.data())),
                                                 static_cast<int>(f.size()), &level);
            }
            ours[1 - fast] = std::min(ours[1 - fast], ThreadSeconds() - start);
        }
        // libjpeg at half size and, for standard error, at 1/8.
        for (int denominator : {2, 8}) {
            jpeg_decompress_struct cinfo;
            jpeg_error_mgr err;
            cinfo.err = jpeg_std_error(&err);
            jpeg_create_decompress(&cinfo);
            double start = ThreadSeconds();
            for (int i = 0; i < steps; ++i)
                sink = sink + PlainGreyDecode(cinfo, frames[i % frames.size()], denominator);
            double& best = denominator == 2 ? peer : eighth;
            best = std::min(best, ThreadSeconds() - start);
            jpeg_destroy_decompress(&cinfo);
        }
    }
    double ratio = ours[0] / peer;
    fprintf(stderr,
            "motion_detect %dx%d: ours %.4f s (fast mode off %.4f s), libjpeg half size %.4f s "
            "(1/8 %.4f s), ratio %.3f (fast mode off %.3f, libjpeg at 1/8 %.3f)\n",
            width, height, ours[0], ours[1], peer, eighth, ratio, ours[1] / peer, eighth / peer);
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

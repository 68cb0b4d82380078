// libFuzzer target for the detectors' JPEG readers: the first byte chooses
// DoED with one of the three flag parsers, or the motion engine on a pair
// of frames (the input cut in two at a point the second byte sets), in
// fast mode or, for one value in three, on its half-size road.
#include "camera/camera.h"
#include "detect/jpgflagparsers.h"
#include "detect/md.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    Camera camera;
    unsigned level = 0;
    std::vector<char> frame(data + 2, data + size);
    int length = static_cast<int>(frame.size());
    switch (data[0] % 6) {
    case 0: {
        PanaJpgED pana(&camera, nullptr, static_cast<EVENT_DET_TYPE>(data[1] % 3),
                       static_cast<PANA_FUNC_GR>((data[1] / 3) % 3));
        pana.DoED(frame.data(), length, level);
        break;
    }
    case 1: {
        VivotekJpgMD vivotek(&camera, nullptr, nullptr, static_cast<VIVO_FUNC_GR>(data[1] % 4));
        vivotek.DoED(frame.data(), length, level);
        break;
    }
    case 2: {
        JVCJpgMD jvc(&camera, nullptr, nullptr);
        jvc.DoED(frame.data(), length, level);
        break;
    }
    default: {
        size_t cut = frame.empty() ? 0 : (data[1] * frame.size()) / 256;
        std::vector<unsigned char> first(frame.begin(), frame.begin() + static_cast<long>(cut));
        std::vector<unsigned char> second(frame.begin() + static_cast<long>(cut), frame.end());
        MD md;
        MD_EnableFastMD(&md, data[0] % 6 == 5 ? 0 : 1);
        md.AddRect(0, 0, 10000, 10000);
        md.AddRect(2500, 2500, 7500, 7500);
        int lvl = 0;
        if (!first.empty())
            MD_DetectMotionSeq(&md, first.data(), static_cast<int>(first.size()), &lvl);
        if (!second.empty())
            MD_DetectMotionSeq(&md, second.data(), static_cast<int>(second.size()), &lvl);
        // The first frame again, released meanwhile in a caller's hands.
        if (!first.empty()) {
            std::vector<unsigned char> again(first);
            MD_DetectMotionSeq(&md, again.data(), static_cast<int>(again.size()), &lvl);
        }
        MD_DetectMotionSeq(&md, nullptr, 0, nullptr);
        break;
    }
    }
    return 0;
}

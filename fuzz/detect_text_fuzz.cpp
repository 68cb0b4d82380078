// libFuzzer target for the detectors' readers of camera text and bytes that
// need no connection: the first byte chooses the reader, the rest is what
// the camera sent (a part, a line, an extension record, a settings line).
#include "camera/camera.h"
#include "detect/actidetector.h"
#include "detect/axisdetector.h"
#include "detect/eventpart.h"
#include "detect/levelonemd.h"
#include "detect/rtphdrdetector.h"
#include "detect/streampollers.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The last decimal digit of the first byte picks the reader, and for some readers the rest of that
// byte is a further argument. Results are dropped: what is tested is that the readers stay within
// their input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // An exact-size copy, so a read past the end is seen.
    std::vector<char> bytes(data + 1, data + size);
    // An input of one byte reaches the readers as a null pointer with length 0. Otherwise the
    // bytes have no NUL after them, so readers must go by length.
    char* text = bytes.empty() ? nullptr : bytes.data();
    int length = static_cast<int>(bytes.size());
    unsigned level = 0;
    switch (data[0] % 10) {
    case 0:
        AxisStyleMD::IsMotionDetected(text, length, level);
        break;
    case 1: {
        char line[128];
        // The position starts before the first byte. The loop ends only because ReadBufferLine
        // moves it on; with length 0 it is not entered.
        int position = -1;
        while (position < length - 1)
            ReadBufferLine(text, position, length, line, sizeof(line));
        break;
    }
    case 2:
        EdimaxTextDecides(text, length);
        IQeyeTriggerDecides(text, length, "motion");
        break;
    case 3:
        IQeyeLevelsDecide(text, length, level);
        break;
    case 4:
        // First bytes 4, 14 up to 254 give 0 to 25 here.
        SonySensorDecides(text, length, data[0] / 10);
        SonyWindowDecides(text, length);
        break;
    case 5: {
        Camera camera;
        VivotekMp4MD md(&camera, nullptr, VIVO_FUNC_GR0);
        md.IsEventDetected(text, static_cast<unsigned>(length), level);
        break;
    }
    case 6: {
        Camera camera;
        LevelOneGr2MD md(&camera);
        std::string copy(bytes.begin(), bytes.end());
        int current = -1;
        size_t start = 0;
        // The <= lets an empty last line through: "a\n" is parsed as "a" and then "". Each line is
        // a writable, terminated copy.
        while (start <= copy.size()) {
            size_t end = copy.find('\n', start);
            std::string line = copy.substr(start, end == std::string::npos ? std::string::npos : end - start);
            md.ParseWindowLine(&line[0], current);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        // Zeroed, so Decide has defined values even when the text yields no readings. It runs on
        // the same md that parsed the window lines.
        int readings[3] = {0, 0, 0};
        std::string last = copy;
        LevelOneGr2MD::ParseReadings(&last[0], readings);
        md.Decide(readings, level);
        break;
    }
    case 7:
        // Decide is given no length, so shorter input must be held back here.
        if (length >= 8)
            YCAMMD::Decide(reinterpret_cast<const unsigned char*>(text), level);
        break;
    case 8: {
        bool triggered = false;
        ACTiEID::DecideDIStatus(std::string(bytes.begin(), bytes.end()), data[0] / 10, triggered);
        break;
    }
    default: {
        // c_str() supplies the terminating NUL; a NUL within the input ends the line early.
        std::string line(bytes.begin(), bytes.end());
        char c = 0;
        int numbers[4] = {0, 0, 0, 0};
        ScanEventFields(line.c_str(), "group=%c;level=%d;threshold=%d;", &c, numbers);
        break;
    }
    }
    return 0;
}

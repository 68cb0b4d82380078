/*
 * Turns one marker segment's payload into a verdict and a level. Each constructor fixes the marker
 * the base class looks for, and the base loop calls IsEventDetected for frames that carry it. No
 * state is kept between frames. The destructors stop a running detector themselves, because the
 * loop's virtual call no longer reaches these classes once they are destroyed.
 */
#include "detect/jpgflagparsers.h"

#include <cstring>

namespace {
// Plain char may be signed, so without the cast a byte such as 0x80 could widen to a negative
// number.
unsigned char Byte(const char* segment, unsigned int i)
{
    return static_cast<unsigned char>(segment[i]);
}
} // namespace

PanaJpgED::PanaJpgED(Camera* camera, CameraAPI* api, EVENT_DET_TYPE type, PANA_FUNC_GR group)
    : JpgHdrDetector(camera, nullptr, api, 0xFE), m_type(type), m_group(group)
{
}

PanaJpgED::~PanaJpgED()
{
    if (IsStarted())
        Stop();
}

bool PanaJpgED::IsEventDetected(char* segment, unsigned int length, unsigned int& level)
{
    level = 0;
    if (segment == nullptr || length == 0)
        return false;
    if (m_type == EVENT_DET_MOTION) {
        if (length < 14)
            return false;
        unsigned int now = Byte(segment, 12), limit = Byte(segment, 13);
        // The level comes from byte 13 alone: 12 gives 60, and 20 or more gives 100. A zero there
        // can never trigger.
        level = limit * 5 > 100 ? 100 : limit * 5;
        return now < limit;
    }
    if (m_type == EVENT_DET_SIGNAL) {
        unsigned char flags = Byte(segment, 0);
        if (m_group == PANA_FUNC_GR0)
            return (flags & 0x80) != 0;
        // Either of the top two bits being clear triggers: 0x80 does, 0xC0 does not.
        if (m_group == PANA_FUNC_GR1)
            return (flags & 0xC0) != 0xC0;
    }
    return false;
}

VivotekJpgMD::VivotekJpgMD(Camera* camera, StreamBuffer* buffer, CameraAPI* api,
                           VIVO_FUNC_GR group)
    : JpgHdrDetector(camera, buffer, api, group == VIVO_FUNC_GR0 ? 0xE0 : 0xE2), m_group(group)
{
}

VivotekJpgMD::~VivotekJpgMD()
{
    if (IsStarted())
        Stop();
}

bool VivotekJpgMD::IsEventDetected(char* segment, unsigned int length, unsigned int& level)
{
    level = 0;
    if (segment == nullptr || length == 0)
        return false;
    if (m_group == VIVO_FUNC_GR0) {
        if (length < 8 || (Byte(segment, 6) & 0x01) == 0)
            return false;
        level = 6 * ((Byte(segment, 7) & 0x0F) + 1);
        return true;
    }
    if (length <= 4)
        return false;
    unsigned int i = 0;
    // The bound leaves room for the four letters and one byte after them.
    for (; i + 5 <= length; ++i) {
        if (std::memcmp(segment + i, "jpeg", 4) == 0)
            break;
    }
    if (i + 5 > length)
        return false;
    if (i + 17 >= length)
        return false;  // the count, the first bit-field byte and the level's low bit
    if (Byte(segment, i + 15) < 1 || (Byte(segment, i + 16) & 0x80) == 0)
        return false;
    unsigned char bits = Byte(segment, i + 16);
    // Seven bits across two bytes: 0xD9 then 0x80 gives 25 * 2 + 1 = 51.
    level = ((bits & 0x3F) * 2u) | (Byte(segment, i + 17) >> 7);
    return (bits & 0x40) != 0;
}

JVCJpgMD::JVCJpgMD(Camera* camera, StreamBuffer* buffer, CameraAPI* api)
    : JpgHdrDetector(camera, buffer, api, 0xFE)
{
}

JVCJpgMD::~JVCJpgMD()
{
    if (IsStarted())
        Stop();
}

bool JVCJpgMD::IsEventDetected(char* segment, unsigned int length, unsigned int& level)
{
    level = 0;
    if (segment == nullptr || length < 234)
        return false;
    if (segment[233] != '1')
        return false;
    level = 100;
    return true;
}

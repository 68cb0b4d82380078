/*
 * Runs a loop that pulls RTP header extensions from an RTSP stream and publishes the verdict read
 * out of them. Each pass opens the fetcher if there is none, asks for the length of the next
 * extension, copies its bytes and passes them through DoED to the subclass's IsEventDetected. The
 * local length carries the state between passes: zero means there is nothing to judge, and the
 * pass then publishes no event. A failed length query or copy drops the fetcher, so a later pass
 * opens a new one.
 */
#include "detect/rtphdrdetector.h"

#include "camera/camera.h"
#include "driver/cameraapi.h"
#include "foundation/delaytimer.h"
#include "platform/ekclock.h"
#include "stream/rtpfetch.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

RtpHdrDetector::RtpHdrDetector(Camera* camera, CameraAPI* api, const std::string& userAgent)
    : m_camera(camera), m_api(api), m_userAgent(userAgent)
{
}

RtpHdrDetector::~RtpHdrDetector()
{
    if (IsStarted())
        Stop();
}

int RtpHdrDetector::DoED(char* data, unsigned int length, unsigned int& level)
{
    return IsEventDetected(data, length, level);
}

int RtpHdrDetector::GetExtDataLen(RtpFetch* fetcher, unsigned int& length)
{
    if (fetcher == nullptr)
        return -1;
    return fetcher->NextHdrInfo(length) == 0 ? 0 : -1;
}

int RtpHdrDetector::FetchExtData(RtpFetch* fetcher, char* buffer, unsigned int size)
{
    if (fetcher == nullptr)
        return -1;
    // Without a usable buffer the announced data is dropped, and the result is still -1, so the
    // caller treats it as a failed read.
    if (buffer == nullptr || size == 0) {
        fetcher->DropData();
        return -1;
    }
    return fetcher->FetchExtData(reinterpret_cast<unsigned char*>(buffer), size) == 0 ? 0 : -1;
}

int RtpHdrDetector::EventDetecor()
{
    DelayTimer timer(16000);
    if (m_camera == nullptr || m_api == nullptr) {
        Publish(false, 0);
        return 0;
    }
    timer.BeginTiming();
    std::unique_ptr<RtpFetch> fetcher;
    std::vector<char> extension;
    unsigned int length = 0;
    while (IsStarted()) {
        unsigned int level = 0;
        if (!fetcher && m_camera->GetStmType() == STREAMING_TYPE_RTSP) {
            std::string path;
            int port = 80;
            // The detection stream type is set before the path and port are asked for. If that
            // query fails, the fetcher stays empty and the next pass tries again.
            m_api->SetDetVdoStmType(m_camera->GetVideoType(), STREAMING_TYPE_RTSP);
            if (m_api->GetDetPathPort(path, port) == 0)
                fetcher.reset(new RtpFetch(m_camera->GetHost(), port, path, m_camera->GetUsername(),
                                           m_camera->GetPassword(), m_userAgent));
        }
        if (fetcher) {
            long long asked = EKMonotonicMicros();
            int result = GetExtDataLen(fetcher.get(), length);
            // A wait that ran out brought no frame, though the fetcher gives
            // 0 with the old length.
            bool noFrame = result == 0 && EKMonotonicMicros() - asked >= RtpFetch::kFrameWaitMicros;
            if (result != 0 || noFrame) {
                // A lost stream drops the kept bytes: the camera's last
                // verdict is not repeated once it cannot be heard.
                if (result != 0)
                    fetcher.reset();
                length = 0;
            } else if (length == 0) {
                // A frame without an extension says nothing about motion, so this pass goes round
                // without Publish and the last published state stands.
                EKSleepSeconds(1);
                continue;
            } else {
                // The buffer only grows: after 40 bytes, an extension of 24 reuses it, and length,
                // not the vector's size, bounds what is read and parsed.
                if (extension.size() < length) {
                    try {
                        extension.assign(length, '\0');
                    } catch (const std::bad_alloc&) {
                        extension.clear();
                    }
                }
                // After a failed allocation the vector is empty, so this passes null and 0;
                // FetchExtData then drops the data and fails, which closes the stream.
                if (FetchExtData(fetcher.get(), extension.empty() ? nullptr : extension.data(),
                                 static_cast<unsigned int>(extension.size() < length ? 0 : length)) != 0) {
                    fetcher.reset();
                    length = 0;
                }
            }
        }
        int status = 0;
        if (!extension.empty() && length != 0) {
            status = DoED(extension.data(), length, level);
        } else {
            FailureWait();
            level = 0;
        }
        Publish(status != 0, static_cast<int>(level));
        timer.Delay();
    }
    // Clears the state when the run ends, so that no event stays published after a stop.
    Publish(false, 0);
    return 0;
}

VivotekMp4MD::VivotekMp4MD(Camera* camera, CameraAPI* api, VIVO_FUNC_GR group)
    : RtpHdrDetector(camera, api, "VUVUrOzizov"), m_group(group)
{
}

VivotekMp4MD::~VivotekMp4MD()
{
    // The run must end before the base destructor starts, because from then on IsEventDetected is
    // pure virtual again.
    if (IsStarted())
        Stop();
}

int VivotekMp4MD::IsEventDetected(char* data, unsigned int length, unsigned int& level)
{
    level = 0;
    if (data == nullptr || length < 5)
        return 0;
    unsigned int t = 0;
    for (; t + 5 <= length; ++t) {
        if (std::memcmp(data + t, "mp4v", 4) == 0)
            break;
    }
    if (t + 5 > length)
        return 0;
    // The record is read up to the byte at t + 17, so with the tag at 0 at least 18 bytes are
    // needed.
    if (t + 17 >= length)
        return 0;
    unsigned char flags = static_cast<unsigned char>(data[t + 15]);
    unsigned char b = static_cast<unsigned char>(data[t + 16]);
    if (flags == 0 || (b & 0x80) == 0)
        return 0;
    // Seven bits of level, 0 to 127, straddle two bytes: 0xE5 followed by 0x80 gives 37 * 2 + 1 =
    // 75. The unsigned cast keeps the shifted top bit at 0 or 1. Bit 0x40 alone decides the event,
    // so 0xA5 gives the same level with a result of 0.
    level = (b & 63u) * 2u + (static_cast<unsigned char>(data[t + 17]) >> 7);
    return (b & 0x40) ? 1 : 0;
}

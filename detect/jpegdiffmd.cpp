/*
 * Detects motion by feeding JPEG frames to an MD engine that it owns. The thread sets the engine
 * up from the camera, then takes at most one frame per turn, from the frame ring if there is one
 * and otherwise from a fetcher it makes on demand, and publishes verdict and level. Values given
 * to the setters go straight to the engine, but ConfigureEngine replaces them with the camera's at
 * the start of each run.
 */
#include "detect/jpegdiffmd.h"

#include "camera/camera.h"
#include "detect/frameread.h"
#include "detect/md.h"
#include "driver/cameraapi.h"
#include "foundation/delaytimer.h"
#include "foundation/ekdiag.h"
#include "stream/multipartfetch.h"
#include "stream/rtpfetch.h"
#include "stream/streambuffer.h"

#include <memory>
#include <string>
#include <vector>

JpegDiffMD::JpegDiffMD(Camera* camera, StreamBuffer* buffer, CameraAPI* api)
    : m_engine(new MD), m_camera(camera), m_buffer(buffer), m_api(api)
{
}

JpegDiffMD::~JpegDiffMD()
{
    // The thread uses m_engine until it is joined, so this must come before the delete.
    if (IsStarted())
        Stop();
    delete m_engine;
}

int JpegDiffMD::SetSensitivity(int value)
{
    return m_engine->SetSensitivity(value);
}

int JpegDiffMD::SetThreshold(int value)
{
    return m_engine->SetThreshold(value);
}

int JpegDiffMD::GetSensitivity()
{
    int value = 0;
    return m_engine->GetSensitivity(value) == 0 ? value : -1;
}

int JpegDiffMD::GetThreshold()
{
    int value = 0;
    return m_engine->GetThreshold(value) == 0 ? value : -1;
}

int JpegDiffMD::GetImageLen(FetcherBase* fetcher, int* length)
{
    return DetGetImageLen(fetcher, length);
}

int JpegDiffMD::FetchImage(FetcherBase* fetcher, char* buffer, int size)
{
    return DetFetchImage(fetcher, buffer, size);
}

void JpegDiffMD::ConfigureEngine()
{
    // A run never compares with a frame from before Stop, and a window
    // deleted meanwhile is no longer watched.
    MD_DetectMotionSeq(m_engine, nullptr, 0, nullptr);
    MD_ClearDetectRanges(m_engine);
    m_engine->SetSensitivity(m_camera->GetSensitivity());
    m_engine->SetThreshold(m_camera->GetThreshold());
    MotionDetection& windows = m_camera->GetMotionDet();
    int count = windows.RegionCount();
    for (int i = 0; i < count; ++i) {
        MotionRegion& r = windows.GetRegion(i);
        int result = m_engine->AddRect(r.Left(), r.Top(), r.Right(), r.Bottom());
        // A refused window is logged and passed over; the remaining ones are still added.
        if (result != MD_DONE)
            EKLOGERR("Motion window %d (%d,%d,%d,%d) not watched: %d", i, r.Left(), r.Top(),
                     r.Right(), r.Bottom(), result);
    }
    // Decided by the camera's number of windows, not by how many of them the engine accepted.
    if (count == 0)
        m_engine->AddRect(0, 0, 10000, 10000);
}

int JpegDiffMD::EventDetecor()
{
    // Fixes the pace for the whole run: an Init while the thread runs does not change it.
    DelayTimer timer(IntervalMicros());
    if (m_camera == nullptr) {
        EKLOGERR("Null camera object");
        return 0;
    }
    // One source is enough. The ring goes first, and the api is used only without it.
    if (m_buffer == nullptr && m_api == nullptr) {
        EKLOGERR("Null camera api");
        return 0;
    }
    ConfigureEngine();
    timer.BeginTiming();
    std::unique_ptr<FetcherBase> fetcher;
    DataUnit* previous = nullptr;
    std::vector<char> frame;
    // Kept across turns, so a turn without a frame publishes no trigger together with the level
    // left from before.
    int level = 0;
    bool told = false;
    while (IsStarted()) {
        bool triggered = false;
        if (m_buffer != nullptr) {
            // Null means no frame for this turn. The previous unit is only handed back as a
            // pointer; its data is not touched again after ReadFinish.
            DataUnit* unit = m_buffer->ReadLatest(previous);
            if (unit != nullptr) {
                int size = unit->GetSize();
                if (size > 0)
                    triggered = m_engine->Detect(reinterpret_cast<char*>(unit->GetData()), size,
                                                 level) == MD_MOTION;
                // Detect works on the unit's own data, so the unit is given back only afterwards,
                // and also when it was empty.
                m_buffer->ReadFinish(unit);
                previous = unit;
            }
        } else if (!fetcher) {
            // This turn only makes the fetcher; the next one reads the first frame. The types are
            // asked of the camera each time, so a changed setting takes effect when a new fetcher
            // is made.
            std::string path;
            int port = 80;
            VIDEO_TYPE video = m_camera->GetVideoType();
            STREAMING_TYPE type = m_camera->GetStmType();
            // The RTSP stream of an MPEG-4 or H.264 camera carries no JPEG
            // frames to compare: an unusable stream, said once per run.
            bool coded = type == STREAMING_TYPE_RTSP &&
                         (video == VIDEO_TYPE_MPEG4 || video == VIDEO_TYPE_H264);
            if (coded && !told) {
                EKLOGERR("Camera [%s]: its RTSP stream is %s, not JPEG: no motion detection "
                         "without its frame ring",
                         m_camera->GetName().c_str(), video == VIDEO_TYPE_H264 ? "H.264" : "MPEG-4");
                told = true;
            }
            if (!coded)
                m_api->SetVdoStmType(video, type);
            // A stream type other than RTSP or HTTP ends in the wait below, even if the api gave a
            // path.
            if (!coded && m_api->GetPathPort(path, port) == 0 &&
                (type == STREAMING_TYPE_RTSP || type == STREAMING_TYPE_HTTP)) {
                EKLOGERR("New mjpeg http fetcher for detection");
                if (type == STREAMING_TYPE_RTSP)
                    fetcher.reset(new RtpFetch(m_camera->GetHost(), port, path,
                                               m_camera->GetUsername(), m_camera->GetPassword(),
                                               ""));
                else
                    fetcher.reset(new MultipartFetch(m_camera->GetHost().c_str(), port,
                                                     path.c_str(),
                                                     m_camera->GetUsername().c_str(),
                                                     m_camera->GetPassword().c_str()));
            } else {
                // Spaces out the attempts while no fetcher can be made, and returns early once
                // stopped.
                FailureWait();
            }
        } else {
            int length = 0;
            if (DetReadFrame(fetcher.get(), frame, length) == 0) {
                if (length > 0)
                    triggered = m_engine->Detect(frame.data(), length, level) == MD_MOTION;
            } else {
                // A failed read gives up the connection. After the wait, the next turn asks for
                // path and port again and builds a new fetcher.
                fetcher.reset();
                FailureWait();
            }
        }
        Publish(triggered, level);
        timer.Delay();
    }
    fetcher.reset();
    // The turns publish the level even without a trigger, so the current status is set to zero
    // here when the run ends.
    Publish(false, 0);
    return 0;
}

/*
 * Runs the loop that takes JPEG frames, extracts one marker segment from each and publishes what
 * the derived class reads in it. With a ring buffer the frames are parsed in place; otherwise one
 * pass opens an MJPEG stream and later passes read from it. A failed read drops the stream, so the
 * next pass opens it again.
 */
#include "detect/jpghdrdetector.h"

#include "camera/camera.h"
#include "detect/frameread.h"
#include "driver/cameraapi.h"
#include "foundation/delaytimer.h"
#include "foundation/ekdiag.h"
#include "stream/jpegutils.h"
#include "stream/multipartfetch.h"
#include "stream/streambuffer.h"

#include <memory>
#include <string>
#include <vector>

JpgHdrDetector::JpgHdrDetector(Camera* camera, StreamBuffer* buffer, CameraAPI* api, int marker)
    : m_camera(camera), m_buffer(buffer), m_api(api), m_marker(marker)
{
}

JpgHdrDetector::~JpgHdrDetector()
{
    if (IsStarted())
        Stop();
}

int JpgHdrDetector::GetImageLen(FetcherBase* fetcher, int* length)
{
    return DetGetImageLen(fetcher, length);
}

int JpgHdrDetector::FetchImage(FetcherBase* fetcher, char* buffer, int size)
{
    return DetFetchImage(fetcher, buffer, size);
}

bool JpgHdrDetector::DoED(char* frame, int length, unsigned int& level)
{
    // The level is written only by IsEventDetected, so callers must preset it for the paths that
    // return early.
    if (frame == nullptr || length < 1)
        return false;
    jpeg_decompress_struct cinfo;
    JpegErrorMgr err;
    cinfo.err = SetJpegExit(&cinfo.err, &err);
    // libjpeg reports fatal errors by jumping back here, so this must be armed before the first
    // call that can fail.
    if (setjmp(err.setjmpBuffer)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    JpegMemSrc(&cinfo, reinterpret_cast<unsigned char*>(frame), length);
    // Saving must be requested before the header is read, or libjpeg discards the segment. The
    // limit exceeds the largest payload a 16-bit segment length allows, so nothing is cut off.
    jpeg_save_markers(&cinfo, m_marker, 65535);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_saved_marker_ptr segment = cinfo.marker_list;
    if (segment == nullptr || segment->marker != m_marker) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // The payload lives in libjpeg's own memory, so it must be read before the decompressor is
    // destroyed.
    bool detected = IsEventDetected(reinterpret_cast<char*>(segment->data), segment->data_length,
                                    level);
    jpeg_destroy_decompress(&cinfo);
    return detected;
}

int JpgHdrDetector::EventDetecor()
{
    DelayTimer timer(16000);
    if (m_camera == nullptr || (m_buffer == nullptr && m_api == nullptr)) {
        if (m_camera == nullptr)
            EKLOGERR("Null camera object");
        else
            EKLOGERR("Null camera api");
        Publish(false, 0);
        return 0;
    }
    timer.BeginTiming();
    std::unique_ptr<FetcherBase> fetcher;
    DataUnit* previous = nullptr;
    std::vector<char> frame;
    while (IsStarted()) {
        unsigned int level = 0;
        bool triggered = false;
        if (m_buffer != nullptr) {
            DataUnit* unit = m_buffer->ReadLatest(previous);
            if (unit != nullptr) {
                int size = unit->GetSize();
                if (size > 0)
                    triggered = DoED(reinterpret_cast<char*>(unit->GetData()), size, level);
                Publish(triggered, static_cast<int>(level));
                // The unit is handed back only after DoED has finished reading its data in place.
                // Afterwards the pointer is kept just as an argument for ReadLatest and is not
                // dereferenced here.
                m_buffer->ReadFinish(unit);
                previous = unit;
                timer.Delay();
                continue;
            }
        } else if (!fetcher) {
            // There is no buffer on this branch, so the check on entry guarantees that m_api is
            // set.
            std::string path;
            int port = 80;
            m_api->SetDetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
            if (m_api->GetDetPathPort(path, port) == 0)
                fetcher.reset(new MultipartFetch(m_camera->GetHost().c_str(), port, path.c_str(),
                                                 m_camera->GetUsername().c_str(),
                                                 m_camera->GetPassword().c_str()));
            else
                FailureWait();
        } else {
            int length = 0;
            if (DetReadFrame(fetcher.get(), frame, length) == 0) {
                if (length > 0)
                    triggered = DoED(frame.data(), length, level);
            } else {
                // Without a fetcher the next pass asks for path and port again and reconnects.
                fetcher.reset();
                FailureWait();
            }
        }
        Publish(triggered, static_cast<int>(level));
        timer.Delay();
    }
    // Clears the last verdict, so an event does not outlast the loop.
    Publish(false, 0);
    return 0;
}

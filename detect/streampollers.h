// Detectors that read what Edimax, IQeye and Sony cameras detect from a
// multipart stream the camera keeps sending, one part at a time: a header
// line of each part, or text lines in the part's body.
#ifndef EKVANE_DETECT_STREAMPOLLERS_H
#define EKVANE_DETECT_STREAMPOLLERS_H

#include "platform/ekabi.h"

#include "detect/eventdetector.h"

#include <string>

class Camera;
class CameraAPI;
class MultipartFetch;

// The shared thread body: one fetcher on the camera's HTTP port for the
// whole run; motion detectors take part after part, input pollers at most
// one a second.
class StreamPoller : public DetectorBase {
public:
    ~StreamPoller() override;
    int EventDetecor() override;

protected:
    StreamPoller(Camera* camera, bool inputPoller);
    // The stream's path, or false when there is none (the thread then ends).
    virtual bool StreamPath(std::string& path) = 0;
    // One part: 0 with the verdict (an input poller's level is not used),
    // -1 when no part was read.
    virtual int OnePart(MultipartFetch* fetcher, bool& triggered, unsigned& level) = 0;
    Camera* m_camera;

private:
    bool m_inputPoller;
};

class EDIMAXMD : public StreamPoller {
public:
    EDIMAXMD(Camera* camera, CameraAPI* api);
    ~EDIMAXMD() override;
    int DoMD(MultipartFetch* fetcher, bool& triggered, unsigned& level);

protected:
    bool StreamPath(std::string& path) override;
    int OnePart(MultipartFetch* fetcher, bool& triggered, unsigned& level) override;

private:
    CameraAPI* m_api;
};

class IQeyeV1MD : public StreamPoller {
public:
    explicit IQeyeV1MD(Camera* camera);
    ~IQeyeV1MD() override;
    int DoMD(MultipartFetch* fetcher, bool& triggered, unsigned& level);

protected:
    bool StreamPath(std::string& path) override;
    int OnePart(MultipartFetch* fetcher, bool& triggered, unsigned& level) override;
};

class IQeyeV2EID : public StreamPoller {
public:
    IQeyeV2EID(Camera* camera, int inputCount);
    ~IQeyeV2EID() override;
    int DoEID(MultipartFetch* fetcher, bool& triggered);

protected:
    bool StreamPath(std::string& path) override;
    int OnePart(MultipartFetch* fetcher, bool& triggered, unsigned& level) override;

private:
    int m_inputCount;
};

class IQeyeV2MD : public StreamPoller {
public:
    explicit IQeyeV2MD(Camera* camera);
    ~IQeyeV2MD() override;
    int DoMD(MultipartFetch* fetcher, bool& triggered, unsigned& level);

protected:
    bool StreamPath(std::string& path) override;
    int OnePart(MultipartFetch* fetcher, bool& triggered, unsigned& level) override;
};

class SONYEID : public StreamPoller {
public:
    SONYEID(Camera* camera, int inputCount);
    ~SONYEID() override;
    int DoEID(MultipartFetch* fetcher, bool& triggered);

protected:
    bool StreamPath(std::string& path) override;
    int OnePart(MultipartFetch* fetcher, bool& triggered, unsigned& level) override;

private:
    int m_inputCount;
};

class SONYMD : public StreamPoller {
public:
    explicit SONYMD(Camera* camera);
    ~SONYMD() override;
    int DoMD(MultipartFetch* fetcher, bool& triggered, unsigned& level);

protected:
    bool StreamPath(std::string& path) override;
    int OnePart(MultipartFetch* fetcher, bool& triggered, unsigned& level) override;
};

// The decisions over one part's text, for the detectors and the fuzz targets.
bool EdimaxTextDecides(const char* text, int length);
bool IQeyeTriggerDecides(const char* text, int length, const char* word);
bool IQeyeLevelsDecide(const char* text, int length, unsigned& level);
bool SonySensorDecides(const char* text, int length, int inputCount);
bool SonyWindowDecides(const char* text, int length);

#endif

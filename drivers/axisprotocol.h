// What the five AXIS drivers share: the parameter CGI ("param.cgi" lists a
// group, updates pairs), the quality table, the stream, motion-data and
// snapshot paths, the motion windows, audio, and the preset store
// ("ptzconfig.cgi") with the lens CGI ("ptz.cgi"). A driver derives from
// CameraAPI and from this class; its own file holds only where its model
// differs (which window, which paths, whether a request names the channel).
//
//   AXISAPI::AXISAPI(...) : CameraAPI(...), AxisProtocol(HttpSendFn(), channel, cap) {...}
//   int AXISAPI::SetAudio(AUDIO_TYPE audio) { return AxisSetAudio(audio); }
#ifndef EKVANE_DRIVERS_AXISPROTOCOL_H
#define EKVANE_DRIVERS_AXISPROTOCOL_H

#include "platform/ekabi.h"

#include "catalogue/cameracap.h"
#include "driver/camparamstyle.h"
#include "foundation/camapienums.h"

#include <cstddef>
#include <map>
#include <string>

// One stream path of a model: for the pair, head + channel + tail; settings
// says whether the stream words follow in the query, rtsp whether the port is
// the camera's RTSP port (read anew each time) rather than its HTTP port.
struct AxisStreamPath {
    int video;       // VIDEO_TYPE
    int streaming;   // STREAMING_TYPE
    const char* head;
    const char* tail;
    bool settings;
    bool rtsp;
};

// The stream paths of the first cameras (AXISAPI, AXISAPI_V3S), whose MPEG-4
// path takes no settings, and of the V5 cameras (AXISAPI_V5, AXISAPI_V5S),
// whose paths all carry the stored stream words; the camera is never told them.
extern const AxisStreamPath kAxisStreamPaths[2];
extern const AxisStreamPath kAxisV5StreamPaths[3];

// The stored words a stream path carries.
struct AxisStreamWords {
    const std::string& resolution;
    const std::string& frameRate;
    const std::string& quality;
};

class AxisProtocol {
public:
    // One list request of the key itself; 8 when the reply lacks it.
    int GetParam(const std::string& key, std::string& value);
    // One update request of key=value.
    int SetParam(const std::string& key, const std::string& value);
    // One list request of the group; the map's keys (full "root." names)
    // take their values in key order, 8 at the first missing one.
    int GetParams(const std::string& group, CamParamMap& params);
    // One update request of every pair in key order; an empty map still sends.
    int SetParams(const CamParamMap& params);
    // Quality grade "1" to "5" to the camera's compression; "" otherwise.
    std::string GetRealQualText(const std::string& quality) const;

protected:
    AxisProtocol(CamSendFn send, const std::string& channel, const CameraCap& cap);
    ~AxisProtocol() = default;
    AxisProtocol(const AxisProtocol&) = delete;
    AxisProtocol& operator=(const AxisProtocol&) = delete;

    // The image source of the channel: its leading number minus one.
    long long AxisImageSource() const;

    int AxisStreamPathPort(const AxisStreamPath* rows, size_t count, int video, int streaming,
                           const AxisStreamWords& words, int httpPort, std::string& path,
                           int& port);
    template <size_t N>
    int AxisStreamPathPort(const AxisStreamPath (&rows)[N], int video, int streaming,
                           const AxisStreamWords& words, int httpPort, std::string& path,
                           int& port)
    {
        return AxisStreamPathPort(rows, N, video, streaming, words, httpPort, path, port);
    }
    // The motion-data path, naming the channel's image source or none.
    int AxisDetPathPort(bool namesImageSource, int httpPort, std::string& path, int& port);
    // The snapshot path; resolution empty: none in the path.
    int AxisShotPathPort(const std::string& resolution, int httpPort, std::string& path, int& port,
                         SHOT_METHOD& method);

    // The stream setters. Words refused before anything is sent (3): an
    // unsafe word, a quality outside "1" to "5". toCamera: the group's three
    // image parameters are read, the differing ones changed, all three
    // written in one update and the camera given 2 s; the stored words change
    // only when that went well.
    int AxisSetStream(bool toCamera, const std::string& group, const std::string& resolution,
                      const std::string& frameRate, const std::string& quality,
                      std::string& storedResolution, std::string& storedFrameRate,
                      std::string& storedQuality);

    // The state of the recorder's window: 0 in place, 1 another window in
    // its slot, 2 unreadable. By name: window 0, its name alone decides. By
    // window: the "Motion" listing, name and image source of window w.
    int AxisWindowStateByName();
    int AxisWindowState(int window);
    // The add (state 2) or update (state 1) of window w as the recorder's
    // full-picture window over image source w; 0 without a request for 0.
    int AxisWriteWindow(int window, int state);
    // One window per entry of the model's channel list, from 0 up; the first
    // failed write ends it.
    int AxisSetWindows();
    // Sensitivity and object size of window w (percentage: the object size),
    // each at most 100 on reading; threshold and object size -1.
    int AxisGetMDParam(long long window, int& sensitivity, int& threshold, int& percentage,
                       int& objectSize);
    // Writes the non-negative values that differ from the camera's; the read
    // lists group (the window's own, or all of "Motion").
    int AxisSetMDParam(long long window, const std::string& group, int sensitivity, int percentage);

    int AxisSetAudio(AUDIO_TYPE audio);

    int AxisSetPreset(int number, const std::string& name);
    int AxisDelPreset(int number);
    int AxisGetPresets(std::map<int, std::string>& presets);
    // namesChannel: the request names the camera index first.
    int AxisLensPreset(int number, bool namesChannel);
    int AxisLensPTZ(PTZ_TYPE type, bool namesChannel);

private:
    int Send(CAM_METHOD method, const std::string& path, std::string* reply = nullptr);
    // 3 unless the channel may go into a request as it stands.
    int CheckChannel() const;

    CamSendFn send_;
    const std::string& channel_;
    const CameraCap& cap_;
};

#endif

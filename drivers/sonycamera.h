// The Sony cameras of the three generations: settings read by inquiry
// ("/command/inquiry.cgi?inq=camera", a group's keys as k=v pairs joined by
// "&") and written by command CGIs ("/command/camera.cgi?A=1&B=2", an error
// status other than 401 counting as written), presets by POST, lens moves
// by "/command/ptzf.cgi". One implementation serves every generation; a
// SonyGeneration holds what differs.
#ifndef EKVANE_DRIVERS_SONYCAMERA_H
#define EKVANE_DRIVERS_SONYCAMERA_H

#include "platform/ekabi.h"

#include "catalogue/cameracap.h"
#include "driver/camparamstyle.h"
#include "driver/camwords.h"
#include "foundation/camapienums.h"

#include <cstddef>
#include <map>
#include <string>

// Where a picture-setting key takes its target from.
enum SONY_SOURCE {
    SONY_FROM_RESOLUTION = 0,
    SONY_FROM_JPEG_QUALITY = 1,
    SONY_FROM_MP4_QUALITY = 2,
    SONY_FROM_H264_QUALITY = 3,
    SONY_FROM_FRAME_RATE = 4,
};

struct SonyStreamKey {
    const char* key;
    SONY_SOURCE source;
};

// One codec's keys and target values; a null key ends the list.
struct SonyCodec {
    int video;                           // VIDEO_TYPE
    const char* keys[3][2];
};

struct SonyGeneration {
    const CamWord* jpegQuality;          // 5 rows
    const CamWord* mp4Quality;           // null: no MPEG-4
    const CamWord* h264Quality;          // null: no H.264
    const SonyStreamKey* streamKeys;
    size_t streamKeyCount;
    const SonyCodec* codecs;
    size_t codecCount;
    bool widthOnly;                      // the image size is the width alone (else "W,0")
    bool areaSelect;                     // the codec read holds "AreaSelect" (generation 2)
    bool viewerAuthen;                   // the codec switch turns "ViewerAuthen" on
    bool lightFunnel;                    // "LightFunnel" goes with every resolution
    const char* rtspPath;                // "/media/video0" or "/media/video1"
    const char* callValue;               // the preset call's second value
    bool moveSixIsSuccess;               // a 6 answering a move or home counts as done
    bool presetList;                     // one "PresetName" list, not "PrePos<n>" keys
    bool presets;                        // presets and lens moves
    bool motion;                         // camera motion detection and audio
};

// The value of key in an inquiry reply: 0 with value set, or -1 (value
// untouched). A pair runs to the next "&" or the line's end; lines end at
// LF, CR LF or CR; the key counts only as a whole pair name. A line the
// 8192-byte limit may have cut never supplies a value.
int ParseSonyInquiry(const std::string& reply, const std::string& key, std::string& value,
                     const char* separator);

// The generation's operations, over one driver's requests and record.
class SonyCamera {
public:
    SonyCamera(const SonyGeneration& generation, CamSendFn send, const CameraCap& cap);

    int GetParam(const std::string& group, const std::string& key, std::string& value);
    int GetParams(const std::string& group, CamParamMap& params);
    int SetParam(const std::string& cgi, const std::string& key, const std::string& value);
    int SetParams(const std::string& cgi, const CamParamMap& params);

    std::string ResoText(const std::string& resolution) const;
    std::string JpegQualText(const std::string& quality) const;
    std::string Mp4QualText(const std::string& quality) const;
    std::string H264QualText(const std::string& quality) const;
    std::string VirtuelResoText(VIDEO_TYPE video, const std::string& text) const;

    // The codec switch; 0 when the pair may be recorded.
    int SelectCodec(int video);
    // The picture settings; 3 before any request for an unsafe or unknown word.
    int SetPicture(const std::string& resolution, const std::string& frameRate,
                   const std::string& quality);
    int PathPort(int video, int streaming, const std::string& frameRate, int httpPort,
                 std::string& path, int& port);

    int SetMotion();
    int GetMotion(int& sensitivity, int& threshold, int& percentage, int& objectSize);
    int SetMotionParams(int threshold, int percentage);
    int SetAudio(int audio);

    int SetPreset(int number, const std::string& name);
    int DelPreset(int number);
    int GetPresets(std::map<int, std::string>& presets);
    int LensPreset(int number);
    int LensPTZ(int type);

private:
    std::string Target(SONY_SOURCE source, const std::string& resolution,
                       const std::string& frameRate, const std::string& quality) const;
    int Post(const std::string& path);

    const SonyGeneration& gen_;
    CamSendFn send_;
    const CameraCap& cap_;
};

#endif

// The parameter-CGI protocol of the Vivotek cameras that the recorder
// configures (Vivotek7v1API, Vivotek7v2API, Vivotek2MPAPI), written once. A
// class is a VivotekKeys table: its parameter names, CGI paths and what its
// camera offers; VivotekConfig runs every operation over that table.
//
// Stream keys hold "#" where the stream number goes
// ("videoin_c0_s#_resolution"); a key without "#" names the one stream.
#ifndef EKVANE_DRIVERS_VIVOTEKCONFIG_H
#define EKVANE_DRIVERS_VIVOTEKCONFIG_H

#include "platform/ekabi.h"

#include "catalogue/cameracap.h"
#include "driver/camlens.h"
#include "driver/camparamstyle.h"
#include "foundation/camapienums.h"

#include <cstddef>
#include <map>
#include <string>

// Where the wanted value of a stream key comes from.
enum VIVOTEK_STREAM_WORD {
    VIVOTEK_RESOLUTION = 0,   // the resolution word, when given
    VIVOTEK_FRAME_RATE = 1,   // the frame-rate word, when given
    VIVOTEK_QUALITY_FIXED = 2, // the row's value, when a quality is given
    VIVOTEK_QUANT = 3,        // the quality's camera value, when a quality is given
    VIVOTEK_ALWAYS = 4,       // the row's value, always
    VIVOTEK_ROI_SIZE = 5,     // the model's last resolution for the recording codec
};

struct VivotekStreamKey {
    const char* key;
    VIVOTEK_STREAM_WORD word;
    const char* value;        // QUALITY_FIXED and ALWAYS
    bool h264Only;            // only for a model that lists H.264
};

struct VivotekKeys {
    // Stream settings: the common rows, then the class's own.
    const VivotekStreamKey* stream;
    size_t streamRows;
    const VivotekStreamKey* streamExtra;
    size_t streamExtraRows;

    // Codec and transport: null codecKey means the class keeps the default.
    const char* codecKey;           // "videoin_c0_s#_codectype"
    const char* authModeKey;
    bool h264Pair;                  // H.264 over RTSP is served
    const char* optionsKey;         // null: none
    bool detectionStream;           // stream 2, MJPEG at 5 frames and quant 1

    // Stream paths.
    const char* httpAccessKey;      // null: no MJPEG over HTTP
    const char* rtspAccessKey;
    const char* rtspPortKey;
    int detectionHttpStream;        // >= 0: detection always from this HTTP stream
    const char* shotPath;
    bool shotResolution;            // the snapshot path takes "?resolution="
    bool shotFixedModels;           // five models take no resolution

    // Motion.
    const char* motionEnable;
    const char* windowEnablePrefix;  // + window number
    const char* windowEnableSuffix;
    const char* windowName;
    const char* windowLeft;
    const char* windowTop;
    const char* windowWidth;
    const char* windowHeight;
    const char* windowSensitivity;
    const char* windowObjectSize;

    // Presets.
    const char* presetNamePrefix;   // + slot index
    const char* presetNameSuffix;
    const char* presetGroupRead;    // non-null: one group read, a missing slot is free
    const char* presetCgi;
    CAM_METHOD presetMethod;
    size_t presetNameBytes;         // 0: no limit
    bool presetReadsSlot;           // the slot's current name is deleted first
    int presetSetPause;
    int presetDelPause;

    // Lens.
    const CamLensMove* moves;
    size_t moveRows;
    const char* recallPath;
    CAM_METHOD recallMethod;

    // Audio.
    const char* audioKey;
    const char* audioAac;
    const char* audioAmr;
};

extern const VivotekKeys kVivotek7v1Keys;
extern const VivotekKeys kVivotek7v2Keys;
extern const VivotekKeys kVivotek2MPKeys;

// The operations over one class's table; made for each call from the
// driver's request functions and capability record.
class VivotekConfig {
public:
    VivotekConfig(const VivotekKeys& keys, CamGetFn get, CamSendFn send, const CameraCap& cap);

    int GetParams(CamParamMap& params);
    int SetParams(const CamParamMap& params);
    int GetParam(const std::string& key, std::string& value);
    int SetParam(const std::string& key, const std::string& value);
    static std::string GetRealQualText(const std::string& quality);

    // 0 when the pair may be stored.
    int SetVdoStmType(int video, int streaming);
    // stream 0 recording, 1 live; recordingVideo picks the region size.
    int SetStream(int stream, int recordingVideo, const std::string& resolution,
                  const std::string& frameRate, const std::string& quality);
    int SetDetStream();

    // stream 0 recording, 1 live; the pair decides the transport.
    int StreamPath(int stream, int video, int streaming, int httpPort, std::string& path,
                   int& port);
    int DetectionPath(int video, int streaming, int httpPort, std::string& path, int& port);
    int ShotPath(const std::string& resolution, int httpPort, std::string& path, int& port,
                 SHOT_METHOD& method);

    // Whether one of the three windows is on, read in order until one is (a
    // window the camera does not list ends it: off): 0 with on set, or the
    // failed read's result.
    int ChkMotionWin(bool& on);
    int SetMotion();
    int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize);
    int SetMDParam(int sensitivity, int objectSize);

    int GetPresets(std::map<int, std::string>& presets);
    int SetPreset(int position, const std::string& name);
    int DelPreset(int position, const std::string& name);

    int LensPTZ(int type);
    int LensPreset(int position, const std::string& name);

    int SetAudio(int type);

private:
    // Reads the set, merges wanted, writes the whole set when something
    // differs and then pauses.
    int Update(CamParamMap set, const CamParamMap& wanted, int pauseSeconds);
    int AccessPath(const std::string& accessKey, const char* portKey, int httpPort,
                   std::string& path, int& port);
    std::string PresetKey(int slot) const;

    const VivotekKeys& keys_;
    CamGetFn get_;
    CamSendFn send_;
    const CameraCap& cap_;
};

// The operations a configuring Vivotek class declares; the class's file
// defines them with VIVOTEK_CONFIGURING_DEFINE over its table.
#define VIVOTEK_CONFIGURING_DECLARE(Class)                                                       \
public:                                                                                          \
    Class(std::string host, int port, std::string user, std::string password,                   \
          std::string channel, CameraCap& record);                                               \
    ~Class() override;                                                                           \
    int SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming) override;                      \
    int SetStream(std::string resolution, std::string frameRate, std::string quality) override; \
    int SetLiveStream(std::string resolution, std::string frameRate,                             \
                      std::string quality) override;                                             \
    int SetDetStream() override;                                                                 \
    int SetPreset(int number, std::string name) override;                                        \
    int DelPreset(int number, std::string name) override;                                        \
    int GetPresets(std::map<int, std::string>& presets) override;                                \
    int SetMotion() override;                                                                    \
    int SetMDParam(int sensitivity, int threshold, int percentage, int objectSize) override;     \
    int SetAudio(AUDIO_TYPE audio) override;                                                     \
    int GetPathPort(std::string& path, int& port) override;                                      \
    int GetLivePathPort(std::string& path, int& port) override;                                  \
    int GetDetPathPort(std::string& path, int& port) override;                                   \
    int GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method) override;             \
    int GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize) override; \
    int LensPTZ(PTZ_TYPE type) override;                                                         \
    int LensPreset(int number, std::string name) override;                                       \
    int GetParams(CamParamMap& params);                                                          \
    int SetParams(CamParamMap& params);                                                          \
    int GetParam(std::string key, std::string& value);                                           \
    int SetParam(std::string key, std::string value);                                            \
    std::string GetRealQualText(std::string quality);                                            \
    int ChkMotionWin(bool& on);                                                                  \
                                                                                                 \
private:                                                                                         \
    VivotekConfig Config();

#define VIVOTEK_CONFIGURING_DEFINE(Class, table)                                                 \
    Class::Class(std::string host, int port, std::string user, std::string password,            \
                 std::string channel, CameraCap& record)                                         \
        : CameraAPI(host, port, user, password, channel)                                         \
    {                                                                                            \
        cap = record;                                                                            \
    }                                                                                            \
    Class::~Class() {}                                                                           \
    VivotekConfig Class::Config() { return VivotekConfig(table, HttpGetFn(), HttpSendFn(), cap); } \
    int Class::GetParams(CamParamMap& params) { return Config().GetParams(params); }            \
    int Class::SetParams(CamParamMap& params) { return Config().SetParams(params); }            \
    int Class::GetParam(std::string key, std::string& value)                                     \
    {                                                                                            \
        return Config().GetParam(key, value);                                                    \
    }                                                                                            \
    int Class::SetParam(std::string key, std::string value) { return Config().SetParam(key, value); } \
    std::string Class::GetRealQualText(std::string quality)                                      \
    {                                                                                            \
        return VivotekConfig::GetRealQualText(quality);                                          \
    }                                                                                            \
    int Class::ChkMotionWin(bool& on) { return Config().ChkMotionWin(on); }                      \
    int Class::SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming)                         \
    {                                                                                            \
        int result = Config().SetVdoStmType(video, streaming);                                   \
        return result != 0 ? result : CameraAPI::SetVdoStmType(video, streaming);               \
    }                                                                                            \
    int Class::SetStream(std::string resolution, std::string frameRate, std::string quality)    \
    {                                                                                            \
        int result = Config().SetStream(0, vdoType, resolution, frameRate, quality);             \
        return result != 0 ? result : CameraAPI::SetStream(resolution, frameRate, quality);      \
    }                                                                                            \
    int Class::SetLiveStream(std::string resolution, std::string frameRate, std::string quality) \
    {                                                                                            \
        int result = Config().SetStream(1, vdoType, resolution, frameRate, quality);             \
        return result != 0 ? result : CameraAPI::SetLiveStream(resolution, frameRate, quality);  \
    }                                                                                            \
    int Class::SetDetStream() { return Config().SetDetStream(); }                                \
    int Class::SetPreset(int number, std::string name) { return Config().SetPreset(number, name); } \
    int Class::DelPreset(int number, std::string name) { return Config().DelPreset(number, name); } \
    int Class::GetPresets(std::map<int, std::string>& presets) { return Config().GetPresets(presets); } \
    int Class::SetMotion() { return Config().SetMotion(); }                                      \
    int Class::SetMDParam(int sensitivity, int, int, int objectSize)                             \
    {                                                                                            \
        return Config().SetMDParam(sensitivity, objectSize);                                     \
    }                                                                                            \
    int Class::SetAudio(AUDIO_TYPE audio) { return Config().SetAudio(audio); }                   \
    int Class::GetPathPort(std::string& path, int& port)                                         \
    {                                                                                            \
        return Config().StreamPath(0, vdoType, stmType, this->port, path, port);                 \
    }                                                                                            \
    int Class::GetLivePathPort(std::string& path, int& port)                                     \
    {                                                                                            \
        return Config().StreamPath(1, vdoType, stmType, this->port, path, port);                 \
    }                                                                                            \
    int Class::GetDetPathPort(std::string& path, int& port)                                      \
    {                                                                                            \
        return Config().DetectionPath(detVdoType, detStmType, this->port, path, port);           \
    }                                                                                            \
    int Class::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)                \
    {                                                                                            \
        return Config().ShotPath(shotReso, this->port, path, port, method);                      \
    }                                                                                            \
    int Class::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)    \
    {                                                                                            \
        return Config().GetMDParam(sensitivity, threshold, percentage, objectSize);              \
    }                                                                                            \
    int Class::LensPTZ(PTZ_TYPE type) { return Config().LensPTZ(type); }                         \
    int Class::LensPreset(int number, std::string name) { return Config().LensPreset(number, name); }

#endif

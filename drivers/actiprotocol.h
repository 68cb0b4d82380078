// What the two ACTi drivers share: the "/cgi-bin/cmd/<group>" parameter
// requests (a read names its keys, a write its pairs; replies are K='v'
// lines), codec and stream selection with its 3-second settle, the motion
// record of "MOTION_CONFIG", audio, the preset slots and the lens moves. A
// driver derives from CameraAPI and from this class and gives its model as
// an ActiModel: which pairs it serves, how it writes the frame rate, how its
// preset list names a slot, its lens words.
#ifndef EKVANE_DRIVERS_ACTIPROTOCOL_H
#define EKVANE_DRIVERS_ACTIPROTOCOL_H

#include "platform/ekabi.h"

#include "catalogue/cameracap.h"
#include "driver/camlens.h"
#include "driver/campairs.h"
#include "driver/camparamstyle.h"
#include "foundation/camapienums.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// The motion set-up of "MOTION_CONFIG": eight numbers, or nine with a flag
// second. head, left, top, beforeThreshold and the flag pass through.
struct ACTiMoCfg {
    int32_t head = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t sensitivity = 0;
    int32_t threshold = 0;
    int32_t beforeThreshold = 0;
    bool hasFlag = false;
    bool flag = false;
};
typedef ACTiMoCfg ACTiTcmMoCfg;

// How a model's preset list names camera preset n.
enum ACTI_PRESET_LIST {
    // PTZ_PRESET_GET='n,...,name' lines, separator ","
    ACTI_PRESET_LIST_GET = 0,
    // PTZ_PRESET_0n (n < 10) or PTZ_PRESET_n lines, separator "="
    ACTI_PRESET_LIST_NUMBERED = 1,
};

struct ActiModel {
    const CamStreamPair* served;   // the RTSP pairs of its codecs
    size_t servedCount;
    bool singleStream;             // "VIDEO_STREAM" is kept at "SINGLE"
    bool frameRatio;               // the frame rate goes as "VIDEO_FPS_RATIO"
    bool h264Quality;              // "VIDEO_H264_QUALITY" too
    bool snapshotSize;             // the snapshot path names the resolution
    ACTI_PRESET_LIST presetList;
    const CamLensMove* moves;
    size_t moveCount;
};

class ActiProtocol {
public:
    int GetParam(const std::string& group, const std::string& key, std::string& value);
    int SetParam(const std::string& group, const std::string& key, const std::string& value);
    // One request names every key in key order; 8 at the first missing one.
    int GetParams(const std::string& group, CamParamMap& params);
    int SetParams(const std::string& group, const CamParamMap& params);

    std::string GetRealJpgQualText(const std::string& quality) const;
    std::string GetRealMp4QualText(const std::string& quality) const;

    // 0 with the record filled, 1 (record untouched) unless 8 or 9 numbers.
    int ParseMoCfg(std::string text, ACTiMoCfg& record);
    int GetMoCfgStr(ACTiMoCfg record, std::string& text);

protected:
    ActiProtocol(CamSendFn send, const CameraCap& cap, const ActiModel& model);
    ~ActiProtocol() = default;
    ActiProtocol(const ActiProtocol&) = delete;
    ActiProtocol& operator=(const ActiProtocol&) = delete;

    std::string ActiH264QualText(const std::string& quality) const;
    // The frame rate as a percentage of the last rate the model lists for
    // the codec at the resolution ("%.10lf"); "" when it lists none.
    std::string ActiFrameRatio(VIDEO_TYPE video, const std::string& frameRate,
                               const std::string& resolution) const;

    int ActiSetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming, VIDEO_TYPE& storedVideo,
                          STREAMING_TYPE& storedStreaming);
    int ActiSetStream(VIDEO_TYPE video, const std::string& resolution, const std::string& frameRate,
                      const std::string& quality, std::string& storedResolution,
                      std::string& storedFrameRate, std::string& storedQuality);
    int ActiPathPort(VIDEO_TYPE video, STREAMING_TYPE streaming, std::string& path, int& port);
    int ActiShotPathPort(const std::string& resolution, int httpPort, std::string& path, int& port,
                         SHOT_METHOD& method);

    int ActiSetMotion();
    int ActiSetMDParam(int sensitivity, int threshold);
    int ActiGetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize);
    int ActiSetAudio();

    int ActiSetPreset(int number, const std::string& name);
    int ActiDelPreset(int number);
    int ActiGetPresets(std::map<int, std::string>& presets);
    int ActiLensPreset(int number);
    int ActiLensPTZ(PTZ_TYPE type);

private:
    // The "MOTION_CONFIG" of the reply read into a record, or 1.
    int ReadMotion(CamParamMap& params, ACTiMoCfg& record);

    CamSendFn send_;
    const CameraCap& cap_;
    const ActiModel& model_;
};

#endif

/*
 * Talks to cameras whose settings are reached by "Get" and "Set" requests naming a function and a
 * kind, and builds their stream, snapshot and lens paths. ReadKind and WriteKind carry the setting
 * and preset-name traffic: plain settings use kind 1, preset names use the preset's number as the
 * kind. Functions that change several settings read them first, merge the wanted values in and
 * write only if something changed. Differences between models come in through PanaFwKind, and no
 * state is kept between calls.
 */
#include "drivers/panasonicfw.h"

#include "driver/camlens.h"
#include "driver/campresets.h"
#include "driver/camsettings.h"
#include "driver/camwords.h"
#include "foundation/camapienums.h"

#include <cstdint>
#include <vector>

namespace {

const char kDelivery[] = "VDelivery";
const char kMotion[] = "MotionDetect";

const CamWord kJpgQuality[] = {
    {"1", "Motion"}, {"2", "Motion"}, {"3", "Standard"}, {"4", "Standard"}, {"5", "Clarity"},
};
// The three bitrate tables have the same five words as kJpgQuality. PanaQualityKnown looks only in
// that one, so a word added or removed there must be changed in all four.
const CamWord k640Quality[] = {
    {"1", "256"}, {"2", "512"}, {"3", "1024"}, {"4", "1536"}, {"5", "2048"},
};
const CamWord k320Quality[] = {
    {"1", "128"}, {"2", "256"}, {"3", "512"}, {"4", "768"}, {"5", "1024"},
};
const CamWord k192Quality[] = {
    {"1", "64"}, {"2", "192"}, {"3", "256"}, {"4", "384"}, {"5", "512"},
};

// The second column is the value sent as Direction by PanaLensPTZ.
const CamLensMove kMoves[] = {
    {PTZ_PAN_LEFT, "PanLeft", ""},   {PTZ_PAN_RIGHT, "PanRight", ""}, {PTZ_TILT_UP, "TiltUp", ""},
    {PTZ_TILT_DOWN, "TiltDown", ""}, {PTZ_ZOOM_IN, "ZoomTele", ""},   {PTZ_ZOOM_OUT, "ZoomWide", ""},
    {PTZ_HOME, "HomePosition", ""},
};

const size_t kPresetNameBytes = 15;
const char kPresetForbidden[] = " '\"&<>";

CamReplyStyle Lines()
{
    CamReplyStyle style;
    style.separators = ":";
    return style;
}

// "Get?Func=F&Kind=K" or "Set?...": 3 for an unsafe function name.
int FunctionPath(const char* verb, const std::string& function, const std::string& kind,
                 std::string& path)
{
    // path is assigned only after both pairs were accepted, so a refused function name leaves it
    // unchanged.
    std::string query = verb;
    int result = CamQueryAddPair(query, "Func", function);
    if (result == RET_CAMAPI_SUCCESS)
        result = CamQueryAddPair(query, "Kind", kind);
    if (result == RET_CAMAPI_SUCCESS)
        path = query;
    return result;
}

int ReadKind(const CamGetFn& get, const std::string& function, const std::string& kind,
             CamParamMap& params)
{
    std::string path;
    int result = FunctionPath("Get", function, kind, path);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    CamReadStyle style;
    style.reply = Lines();
    return CamStyleRead(get, style, path, params);
}

int WriteKind(const CamSendFn& send, const std::string& function, const std::string& kind,
              const CamParamMap& params)
{
    std::string path;
    int result = FunctionPath("Set", function, kind, path);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    CamWriteStyle style;
    // An empty map sends nothing here, instead of a bare "Set" request without values.
    style.emptyMapSends = false;
    return CamStyleWrite(send, style, path, params);
}

CamGetFn GetOf(const CamSendFn& send)
{
    // send is captured by value, so the returned function does not depend on the reference passed
    // in.
    return [send](const std::string& path, std::string* reply) {
        return send(CAM_METHOD_GET, path, reply);
    };
}

// The preset's name on the camera set to the (encoded) text; "" clears it.
int WritePresetName(const CamSendFn& send, const PanaFwKind& kind, int position,
                    const std::string& text)
{
    // Positions count from 0 in the recorder and from 1 on the camera: position 0 is written as
    // kind 1.
    return WriteKind(send, kind.presetFunction, std::to_string(position + 1),
                     {{"Data", CamEncode(text)}});
}

// The recorder's motion value as the camera's, in 64 bits before the bound.
std::string MotionText(int value, int limit)
{
    // The recorder's scale is five times the camera's, and the division drops the remainder: 83
    // becomes 16 and reads back as 80. With a limit of 15 it becomes 15; a limit of 0 or less sets
    // no bound.
    int64_t camera = value / 5;
    if (limit > 0 && camera > limit)
        camera = limit;
    return std::to_string(camera);
}

int MotionValue(const std::string& text)
{
    // The product is formed in 64 bits because five times a large int would overflow. "16" gives
    // 80, and "25" gives 125, which is cut to 100. The lower bound keeps the cast to int within
    // range.
    int64_t value = static_cast<int64_t>(CamDecimal(text)) * 5;
    return value > 100 ? 100 : static_cast<int>(value < INT32_MIN ? INT32_MIN : value);
}

std::string OrDefault(const std::string& resolution)
{
    return resolution.empty() ? "320x240" : resolution;
}

} // namespace

int PanaGetParam(const CamGetFn& get, const std::string& function, const std::string& name,
                 std::string& value)
{
    CamParamMap params = {{name, value}};
    int result = PanaGetParams(get, function, params);
    if (result == RET_CAMAPI_SUCCESS)
        value = params[name];
    return result;
}

int PanaGetParams(const CamGetFn& get, const std::string& function, CamParamMap& params)
{
    // With nothing to ask for, no request is sent and the result is success.
    if (params.empty())
        return RET_CAMAPI_SUCCESS;
    return ReadKind(get, function, "1", params);
}

int PanaSetParam(const CamSendFn& send, const std::string& function, const std::string& name,
                 const std::string& value)
{
    return PanaSetParams(send, function, {{name, value}});
}

int PanaSetParams(const CamSendFn& send, const std::string& function, const CamParamMap& params)
{
    return WriteKind(send, function, "1", params);
}

std::string PanaJpgQualText(const std::string& quality)
{
    return CamWordFind(kJpgQuality, quality);
}

std::string Pana640QualText(const std::string& quality)
{
    return CamWordFind(k640Quality, quality);
}

std::string Pana320QualText(const std::string& quality)
{
    return CamWordFind(k320Quality, quality);
}

std::string Pana192QualText(const std::string& quality)
{
    return CamWordFind(k192Quality, quality);
}

bool PanaQualityKnown(const std::string& quality)
{
    return quality.empty() || CamWordKnown(kJpgQuality, quality);
}

int PanaSetPreset(const CamSendFn& send, const CameraCap& cap, const PanaFwKind& kind, int number,
                  const std::string& name)
{
    // Position and name are both checked before the first request, so a refused argument leaves
    // the camera as it was. Then the slot is cleared and the new name written. If the second write
    // fails, its result is returned with the slot already cleared.
    int result = CamPresetCheckPosition(cap, number);
    if (result == RET_CAMAPI_SUCCESS)
        result = CamPresetCheckName(name, number, kPresetNameBytes, kPresetForbidden);
    if (result == RET_CAMAPI_SUCCESS)
        result = WritePresetName(send, kind, number, "");
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return WritePresetName(send, kind, number, name);
}

int PanaDelPreset(const CamSendFn& send, const CameraCap& cap, const PanaFwKind& kind, int number)
{
    int result = CamPresetCheckPosition(cap, number);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return WritePresetName(send, kind, number, "");
}

int PanaGetPresets(const CamSendFn& send, const CameraCap& cap, const PanaFwKind& kind,
                   std::map<int, std::string>& presets)
{
    int count = 0;
    // count starts at 0, so a model that supplies no preset count ends in the refusal below.
    cap.GetPresetCnt(count);
    if (count < 1)
        return RET_CAMAPI_NOT_POSSIBLE;
    // A position whose reply has no "Data" is skipped (neither kept nor
    // cleared); only a camera where none has one gives 8.
    std::vector<std::string> names;
    bool answered = false;
    for (int position = 0; position < count; ++position) {
        CamParamMap data = {{"Data", ""}};
        // Each position costs one request. A missing "Data" is tolerated, but any other failure
        // ends the whole listing before presets is changed.
        int result = ReadKind(GetOf(send), kind.presetFunction, std::to_string(position + 1), data);
        if (result == RET_CAMAPI_KEY_MISSING)
            data["Data"].clear();
        else if (result != RET_CAMAPI_SUCCESS)
            return result;
        else
            answered = true;
        // An entry is added for a missing name too, as an empty text. The index in names must
        // equal the position, since CamPresetCollect looks names up by it.
        names.push_back(data["Data"]);
    }
    if (!answered)
        return RET_CAMAPI_KEY_MISSING;
    std::vector<CamForeignPreset> foreign;
    std::map<int, std::string> own;
    CamPresetCollect(count, [&names](int position) { return names[position]; }, own, foreign);
    // Listing presets can also write to the camera: each name that CamPresetCollect sorted out as
    // foreign is cleared. If clearing fails, the result is returned and presets stays as it was,
    // though earlier ones are already cleared.
    for (const CamForeignPreset& preset : foreign) {
        int result = WritePresetName(send, kind, preset.position, "");
        if (result != RET_CAMAPI_SUCCESS)
            return result;
    }
    // Found presets are added to the caller's map or replace entries of the same number. Other
    // entries already in it stay, so a caller who wants only this camera's presets must pass an
    // empty map.
    for (const auto& entry : own)
        presets[entry.first] = entry.second;
    return RET_CAMAPI_SUCCESS;
}

int PanaLensPreset(const CamSendFn& send, const CameraCap& cap, int number)
{
    int result = CamPresetCheckPosition(cap, number);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // The same shift as for the names: preset 0 moves the lens to Data=1.
    return send(CAM_METHOD_GET,
                "/nphControlCamera?Direction=Preset&PresetOperation=Move&Data=" +
                    std::to_string(number + 1),
                nullptr);
}

int PanaLensPTZ(const CamSendFn& send, const CameraCap& cap, int type)
{
    // A move is one GET with its Direction word. There is no stop request, so the stop function is
    // null and the mode is CAM_LENS_STOP_NEVER.
    return CamLensPTZ(
        cap, type, kMoves,
        [&send](const CamLensMove& move) {
            return send(CAM_METHOD_GET, std::string("/nphControlCamera?Direction=") + move.key,
                        nullptr);
        },
        nullptr, CAM_LENS_STOP_NEVER);
}

int PanaGetMotion(const CamGetFn& get, int& sensitivity, int& threshold, int& percentage,
                  int& objectSize)
{
    CamParamMap motion = {{"Sense", ""}, {"Thresh", ""}};
    int result = PanaGetParams(get, kMotion, motion);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    sensitivity = MotionValue(motion["Sense"]);
    threshold = MotionValue(motion["Thresh"]);
    // The camera's motion settings read here have no percentage or object size; -1 marks them as
    // not available.
    percentage = -1;
    objectSize = -1;
    return RET_CAMAPI_SUCCESS;
}

int PanaSetMotion(const CamSendFn& send, const PanaFwKind& kind, int sensitivity, int threshold)
{
    // Both values are read first so that the write can carry the pair even when only one changes.
    // With Sense 10 and Thresh 4 on the camera, sensitivity 80, threshold -1 and no limit, wanted
    // holds Sense 16 alone, and Sense 16 with Thresh 4 is written.
    CamParamMap motion = {{"Sense", ""}, {"Thresh", ""}};
    int result = PanaGetParams(GetOf(send), kMotion, motion);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    CamParamMap wanted;
    if (sensitivity >= 0)
        wanted["Sense"] = MotionText(sensitivity, kind.motionLimit);
    if (threshold >= 0)
        wanted["Thresh"] = MotionText(threshold, kind.motionLimit);
    // Values equal to those on the camera need no write, and the call still succeeds.
    if (!CamParamsMerge(motion, wanted))
        return RET_CAMAPI_SUCCESS;
    return PanaSetParams(send, kMotion, motion);
}

int PanaSetAudio(const CamSendFn& send, const CameraCap& cap)
{
    unsigned int mask = 0;
    cap.GetAudio(mask);
    // A model without audio has nothing to switch on, so this counts as success without a request.
    if (mask == 0)
        return RET_CAMAPI_SUCCESS;
    std::string input;
    int result = PanaGetParam(GetOf(send), "AudioSetup", "InputEnable", input);
    // This returns either the read's error or, with the input already enabled, the read's success,
    // which saves the write.
    if (result != RET_CAMAPI_SUCCESS || input == "1")
        return result;
    return PanaSetParam(send, "AudioSetup", "InputEnable", "1");
}

std::string PanaMjpegPath(const PanaFwKind& kind, const std::string& resolution,
                          const std::string& frameRate, const std::string& quality)
{
    // With frameRateInPath set, "640x480", "15" and "3" give
    // "/nphMotionJpeg?Resolution=640x480&Framerate=15&Quality=Standard". Empty frame rate and
    // quality words are left out, while an empty resolution becomes 320x240. Quality should have
    // passed PanaQualityKnown, since an unknown word leaves "&Quality=" without a value.
    std::string path = "/nphMotionJpeg?Resolution=" + OrDefault(resolution);
    if (kind.frameRateInPath && !frameRate.empty())
        path += "&Framerate=" + frameRate;
    if (!quality.empty())
        path += "&Quality=" + PanaJpgQualText(quality);
    return path;
}

int PanaMpeg4PathPort(const CamGetFn& get, const std::string& resolution, std::string& path,
                      int& port)
{
    // path is filled before the port is asked for, so it is set even when the call fails; go by
    // the result. The RTSP port comes from the camera's own setting, not from the caller.
    path = "/nphMpeg4/g726-" + OrDefault(resolution);
    std::string rtsp;
    int result = PanaGetParam(get, kDelivery, "RTSPPortNo", rtsp);
    if (result == RET_CAMAPI_SUCCESS)
        result = CamPortFromCamera(rtsp, port);
    return result;
}

std::string PanaDetPath()
{
    return "/cgi-bin/nphContinuousServerPush?Resolution=320x240&Quality=Standard&MDetect=Setting";
}

std::string PanaShotPath(const std::string& resolution)
{
    return "/SnapshotJPEG?Resolution=" + OrDefault(resolution) + "&Quality=Standard";
}

int PanaSetDelivery(const CamSendFn& send, const std::string& frameRate, const std::string& quality)
{
    static const char* const kSizes[] = {"640", "320", "192"};
    // Collects nine keys, three for each picture width, such as "640framerate" and "192bitrateH".
    // All are read so that all can be written back together.
    CamParamMap delivery;
    for (const char* size : kSizes) {
        for (const char* name : {"framerate", "bitrateL", "bitrateH"})
            delivery[std::string(size) + name] = "";
    }
    int result = PanaGetParams(GetOf(send), kDelivery, delivery);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // Setting all three of a group when one differs is merging the group.
    CamParamMap wanted;
    // An empty word adds nothing to wanted, so the values read for that group go back unchanged if
    // the other group causes a write.
    if (!frameRate.empty()) {
        for (const char* size : kSizes)
            wanted[std::string(size) + "framerate"] = frameRate;
    }
    if (!quality.empty()) {
        // The lower bitrates are fixed per width, and only the upper ones follow the quality word:
        // "3" gives 1024, 512 and 256 for widths 640, 320 and 192.
        wanted.insert({{"640bitrateL", "192"}, {"320bitrateL", "64"}, {"192bitrateL", "32"},
                       {"640bitrateH", Pana640QualText(quality)},
                       {"320bitrateH", Pana320QualText(quality)},
                       {"192bitrateH", Pana192QualText(quality)}});
    }
    if (!CamParamsMerge(delivery, wanted))
        return RET_CAMAPI_SUCCESS;
    return PanaSetParams(send, kDelivery, delivery);
}

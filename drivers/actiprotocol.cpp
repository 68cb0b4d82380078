/*
 * Turns stream, motion, audio, preset and lens calls into parameter requests under
 * "/cgi-bin/cmd/", sent through one stored send function. The codec and stream setters read the
 * camera's values, merge in the wanted ones, write only on a difference and then pause. The motion
 * methods share one read of "MOTION_CONFIG", change a few numbers of its record and write the
 * whole list back. The caller's stored settings change only after the camera's part has succeeded.
 * Where the two models differ, the flags and tables of the ActiModel decide.
 */
#include "drivers/actiprotocol.h"

#include "driver/campresets.h"
#include "driver/camsettings.h"
#include "driver/camwords.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <vector>

namespace {

const char kSystem[] = "system";
const char kEncoder[] = "encoder";
const int kSettleSeconds = 3;
const int kPresetListPause = 4;
const int kMaxPresetName = 31;

// ActiSetStream also uses this table as the list of valid grades, so a grade without a row here is
// refused even if kVideoQuality has one.
const CamWord kJpegQuality[] = {
    {"1", "20"}, {"2", "40"}, {"3", "60"}, {"4", "80"}, {"5", "100"},
};
// MPEG-4 and H.264 take the same three words.
const CamWord kVideoQuality[] = {
    {"1", "LOW"}, {"2", "LOW"}, {"3", "MIDDLE"}, {"4", "MIDDLE"}, {"5", "HIGH"},
};
// The keys are VIDEO_TYPE values in decimal, because ActiSetVdoStmType looks the word up by the
// number of the enum.
const CamWord kEncoderWords[] = {
    {"1", "MJPEG"}, {"2", "MPEG4"}, {"3", "H264"},
};

CamReadStyle NamesKeys()
{
    CamReadStyle style;
    style.namesKeys = true;
    return style;
}

std::string Path(const std::string& group) { return "/cgi-bin/cmd/" + group; }

// A group is one name under "/cgi-bin/cmd/": no query, no further path.
bool GroupIsSafe(const std::string& group)
{
    return !group.empty() && CamRecorderWordIsSafe(group, "_") && group.find("..") == std::string::npos;
}

// A strtol reading: blanks, a sign, the digits; 0 without any.
int32_t Number(const std::string& token)
{
    // Text after the digits is ignored, so "12ab" reads as 12 and "N5" as 0.
    return static_cast<int32_t>(std::strtol(token.c_str(), nullptr, 10));
}

} // namespace

// cap and model are held as references, not copies, so the derived driver must keep both alive as
// long as this object is used.
ActiProtocol::ActiProtocol(CamSendFn send, const CameraCap& cap, const ActiModel& model)
    : send_(std::move(send)), cap_(cap), model_(model)
{
}

// Reads one key through GetParams. The value is copied back only on success, so a failed read
// leaves the caller's string as it was.
int ActiProtocol::GetParam(const std::string& group, const std::string& key, std::string& value)
{
    CamParamMap params = {{key, value}};
    int result = GetParams(group, params);
    if (result == RET_CAMAPI_SUCCESS)
        value = params[key];
    return result;
}

int ActiProtocol::SetParam(const std::string& group, const std::string& key,
                           const std::string& value)
{
    return SetParams(group, {{key, value}});
}

int ActiProtocol::GetParams(const std::string& group, CamParamMap& params)
{
    // The group becomes part of the request path, so it is checked before anything is built or
    // sent.
    if (!GroupIsSafe(group))
        return RET_CAMAPI_BAD_ARGUMENT;
    // The read helper takes a function without a method argument, so send_ is wrapped with GET
    // fixed.
    CamGetFn get = [this](const std::string& request, std::string* reply) {
        return send_(CAM_METHOD_GET, request, reply);
    };
    return CamStyleRead(get, NamesKeys(), Path(group), params);
}

int ActiProtocol::SetParams(const std::string& group, const CamParamMap& params)
{
    if (!GroupIsSafe(group))
        return RET_CAMAPI_BAD_ARGUMENT;
    return CamStyleWrite(send_, CamWriteStyle(), Path(group), params);
}

std::string ActiProtocol::GetRealJpgQualText(const std::string& quality) const
{
    return CamWordFind(kJpegQuality, quality);
}

// Five grades fold into three words: "1" and "2" both give "LOW", so the grade cannot be recovered
// from what the camera stores.
std::string ActiProtocol::GetRealMp4QualText(const std::string& quality) const
{
    return CamWordFind(kVideoQuality, quality);
}

std::string ActiProtocol::ActiH264QualText(const std::string& quality) const
{
    return CamWordFind(kVideoQuality, quality);
}

// With 30 as the last listed rate, "15" gives 15 * 100 / 30, written as "50.0000000000".
std::string ActiProtocol::ActiFrameRatio(VIDEO_TYPE video, const std::string& frameRate,
                                         const std::string& resolution) const
{
    std::list<int> rates;
    cap_.GetFPSList(rates, video, resolution);
    // A last rate of 0 would be divided by below. The empty text makes ActiSetStream answer
    // RET_CAMAPI_NOT_POSSIBLE.
    if (rates.empty() || rates.back() == 0)
        return std::string();
    char text[64];
    snprintf(text, sizeof text, "%.10lf",
             std::strtod(frameRate.c_str(), nullptr) * 100.0 / rates.back());
    return text;
}

// Cuts the text at quotes, commas and equals signs, drops empty pieces and accepts exactly 8 or 9
// of them. The record is filled only once the count is known.
int ActiProtocol::ParseMoCfg(std::string text, ACTiMoCfg& record)
{
    text = text.substr(0, 256);
    std::vector<std::string> tokens;
    std::string token;
    bool ended = false;
    // The loop runs one step past the end and sees a comma there, so a last number without a
    // separator after it is still collected.
    for (size_t i = 0; i <= text.size() && !ended; ++i) {
        char c = i < text.size() ? text[i] : ',';
        if (c == '\'' || c == ',' || c == '=') {
            if (!token.empty()) {
                // A piece that starts with a line break belongs to the next reply line. In
                // "70'\nKEY=1" the quote closes 70, then the piece "\nKEY" ends the list before
                // the 1 can be counted.
                if (token[0] == '\n')
                    ended = true;
                else
                    tokens.push_back(token);
            }
            token.clear();
        } else {
            token += c;
        }
    }
    std::vector<int32_t> n;
    for (const std::string& t : tokens)
        n.push_back(Number(t));
    // With nine numbers the second is the flag. Taking it out gives both shapes the same indexes:
    // 1,0,0,0,639,479,70,10,20 becomes 1,0,0,639,479,70,10,20, so n[3] is right in either case.
    if (n.size() == 9) {
        record.head = n[0];
        record.flag = n[1] != 0;
        record.hasFlag = true;
        n.erase(n.begin() + 1);
    } else if (n.size() == 8) {
        record.head = n[0];
        record.hasFlag = false;
    } else {
        return 1;
    }
    record.left = n[1];
    record.top = n[2];
    record.right = n[3];
    record.bottom = n[4];
    record.sensitivity = n[5];
    // In the text beforeThreshold comes ahead of threshold, the reverse of their order in the
    // struct. GetMoCfgStr must keep the same order.
    record.beforeThreshold = n[6];
    record.threshold = n[7];
    return 0;
}

// The reverse of ParseMoCfg: the flag is written only if it was read, so a camera that sent eight
// numbers gets eight back. Any flag other than 0 comes back as 1.
int ActiProtocol::GetMoCfgStr(ACTiMoCfg record, std::string& text)
{
    text = std::to_string(record.head);
    if (record.hasFlag)
        text += record.flag ? ",1" : ",0";
    for (int32_t value : {record.left, record.top, record.right, record.bottom,
                          record.sensitivity, record.beforeThreshold, record.threshold})
        text += "," + std::to_string(value);
    return 0;
}

// Reads both groups, checks the pair, then sends the needed writes as one plan, system before
// encoder. As the reads come first, a failed read is reported even for a pair the model does not
// serve.
int ActiProtocol::ActiSetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming,
                                    VIDEO_TYPE& storedVideo, STREAMING_TYPE& storedStreaming)
{
    CamParamMap system = {{"V2_STREAMING_METHOD", ""}, {"RTSP_AUTHEN", ""}};
    int result = GetParams(kSystem, system);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    CamParamMap encoder = {{"VIDEO_ENCODER", ""}};
    // One missing key fails the whole read, so "VIDEO_STREAM" is asked only of models that are
    // kept at "SINGLE".
    if (model_.singleStream)
        encoder["VIDEO_STREAM"] = "";
    result = GetParams(kEncoder, encoder);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    if (CamCheckPair(model_.served, model_.servedCount, video, streaming) != 0)
        return RET_CAMAPI_NOT_POSSIBLE;

    CamWritePlan plan;
    bool written = false;
    CamParamMap wantedSystem = {{"V2_STREAMING_METHOD", "3"}, {"RTSP_AUTHEN", "1"}};
    // The merge tells whether a wanted value differed. The map written is the one that was read,
    // so both keys go out even if only one of them changed.
    if (CamParamsMerge(system, wantedSystem)) {
        plan.Add(CamWriteStyle(), Path(kSystem), system);
        written = true;
    }
    CamParamMap wantedEncoder = {
        {"VIDEO_ENCODER", CamWordFind(kEncoderWords, std::to_string(static_cast<int>(video)))}};
    if (model_.singleStream)
        wantedEncoder["VIDEO_STREAM"] = "SINGLE";
    if (CamParamsMerge(encoder, wantedEncoder)) {
        plan.Add(CamWriteStyle(), Path(kEncoder), encoder);
        written = true;
    }
    result = plan.Send(send_);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // A camera that already had the wanted values gets no write, and the caller is spared the
    // pause.
    if (written)
        CamSettle(kSettleSeconds);
    storedVideo = video;
    storedStreaming = streaming;
    return RET_CAMAPI_SUCCESS;
}

// An empty word means "leave this setting alone", both at the camera and in the stored values. The
// steps are check, read, merge, write, pause, store, and a failure at any of them returns before
// the stored values are touched.
int ActiProtocol::ActiSetStream(VIDEO_TYPE video, const std::string& resolution,
                                const std::string& frameRate, const std::string& quality,
                                std::string& storedResolution, std::string& storedFrameRate,
                                std::string& storedQuality)
{
    // An unknown grade is refused before any request, since its lookup would give an empty quality
    // word to write.
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0 ||
        (!quality.empty() && !CamWordKnown(kJpegQuality, quality)))
        return RET_CAMAPI_BAD_ARGUMENT;
    CamParamMap params = {{"VIDEO_RESOLUTION", ""},
                          {"VIDEO_FPS_NUM", ""},
                          {"VIDEO_MJPEG_QUALITY", ""},
                          {"VIDEO_MPEG4_QUALITY", ""}};
    if (model_.h264Quality)
        params["VIDEO_H264_QUALITY"] = "";
    // Only models that take the rate as a count are asked for the separate MJPEG rate, which is
    // set along with the general one below.
    if (!model_.frameRatio)
        params["VIDEO_MJPEG_FPS"] = "";
    int result = GetParams(kEncoder, params);
    if (result != RET_CAMAPI_SUCCESS)
        return result;

    CamParamMap wanted;
    if (!resolution.empty())
        wanted["VIDEO_RESOLUTION"] = resolution;
    bool changed = CamParamsMerge(params, wanted);
    // The rates are compared as text, so "15" and "15.0" count as different. If no ratio can be
    // formed the method leaves here, before anything has been written.
    if (!frameRate.empty() && model_.frameRatio && frameRate != params["VIDEO_FPS_NUM"]) {
        std::string ratio = ActiFrameRatio(video, frameRate, resolution);
        if (ratio.empty())
            return RET_CAMAPI_NOT_POSSIBLE;
        params["VIDEO_FPS_RATIO"] = ratio;
        changed = true;
    }
    // The merge stands on the right of |=, so it runs even when changed is already true. A
    // short-circuiting || would skip it and leave the new rate out of the write.
    if (!frameRate.empty() && !model_.frameRatio)
        changed |= CamParamsMerge(params, {{"VIDEO_FPS_NUM", frameRate}, {"VIDEO_MJPEG_FPS", frameRate}});
    if (!quality.empty()) {
        CamParamMap words = {{"VIDEO_MJPEG_QUALITY", GetRealJpgQualText(quality)},
                             {"VIDEO_MPEG4_QUALITY", GetRealMp4QualText(quality)}};
        if (model_.h264Quality)
            words["VIDEO_H264_QUALITY"] = ActiH264QualText(quality);
        changed |= CamParamsMerge(params, words);
    }
    if (changed) {
        // The ratio models take no frame count.
        if (model_.frameRatio)
            params.erase("VIDEO_FPS_NUM");
        result = SetParams(kEncoder, params);
        if (result != RET_CAMAPI_SUCCESS)
            return result;
        CamSettle(kSettleSeconds);
    }
    // The stored words follow the request even when no write was needed, because the camera then
    // already had these values.
    if (!resolution.empty())
        storedResolution = resolution;
    if (!frameRate.empty())
        storedFrameRate = frameRate;
    if (!quality.empty())
        storedQuality = quality;
    return RET_CAMAPI_SUCCESS;
}

// The pair is checked first, so one that is not served costs no request. The port comes from the
// camera's own "V2_PORT_RTSP", and path is cleared only after the port has been accepted.
int ActiProtocol::ActiPathPort(VIDEO_TYPE video, STREAMING_TYPE streaming, std::string& path,
                               int& port)
{
    if (CamCheckPair(model_.served, model_.servedCount, video, streaming) != 0)
        return RET_CAMAPI_NOT_POSSIBLE;
    std::string value;
    int result = GetParam(kSystem, "V2_PORT_RTSP", value);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    result = CamPortFromCamera(value, port);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // The RTSP stream is addressed by host and port alone.
    path.clear();
    return RET_CAMAPI_SUCCESS;
}

int ActiProtocol::ActiShotPathPort(const std::string& resolution, int httpPort, std::string& path,
                                   int& port, SHOT_METHOD& method)
{
    // Built in a local string, so a refused resolution leaves the outputs untouched. A model with
    // snapshotSize and "640x480" gives "/cgi-bin/cmd/encoder?SNAPSHOT=640x480"; the others get no
    // size.
    std::string built = "/cgi-bin/cmd/encoder?SNAPSHOT";
    if (model_.snapshotSize && !resolution.empty()) {
        if (CamCheckRecorderWords({resolution}) != 0)
            return RET_CAMAPI_BAD_ARGUMENT;
        built += "=" + resolution;
    }
    path = built;
    port = httpPort;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

// The caller's map must hold "MOTION_CONFIG"; any other key in it is fetched by the same request.
int ActiProtocol::ReadMotion(CamParamMap& params, ACTiMoCfg& record)
{
    int result = GetParams(kEncoder, params);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // A list of another shape would give a record of unset fields.
    return ParseMoCfg(params["MOTION_CONFIG"], record) == 0 ? 0 : RET_CAMAPI_FAIL;
}

// Stretches the right and bottom edges of the motion window to the current picture size and
// switches detection on. Left and top stay as the camera had them.
int ActiProtocol::ActiSetMotion()
{
    CamParamMap params = {{"MOTION_CONFIG", ""}, {"MOTION_ENABLED", ""}, {"VIDEO_RESOLUTION", ""}};
    ACTiMoCfg record;
    int result = ReadMotion(params, record);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // The camera's value may have one leading letter before the width
    // ("N640x480"); the driver's own stream write leaves none ("640x480").
    const std::string& size = params["VIDEO_RESOLUTION"];
    size_t x = size.find('x');
    // start is the index of the first width digit: 0 for "640x480", 1 for "N640x480". An empty
    // size gives 1 and is refused by the length test below.
    const size_t start = !size.empty() && std::isdigit(static_cast<unsigned char>(size[0])) ? 0 : 1;
    // x must lie beyond start, or there is no width to read: "x480" has start 1 and x 0 and fails.
    if (size.size() < start + 1 || x == std::string::npos || x <= start)
        return RET_CAMAPI_FAIL;
    long width = std::strtol(size.c_str() + start, nullptr, 10);
    long height = std::strtol(size.c_str() + x + 1, nullptr, 10);
    // A missing height reads as 0 and is refused. The upper limit matters where long is wider than
    // 32 bits, since the casts below would change the number.
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
        return RET_CAMAPI_FAIL;
    // Edges count from 0, so 640x480 gives right 639 and bottom 479.
    record.right = static_cast<int32_t>(width - 1);
    record.bottom = static_cast<int32_t>(height - 1);
    GetMoCfgStr(record, params["MOTION_CONFIG"]);
    params["MOTION_ENABLED"] = "0x01";
    return SetParams(kEncoder, params);
}

// Reads the record first so that the window, head and flag survive, replaces two numbers and
// writes the list back without comparing.
int ActiProtocol::ActiSetMDParam(int sensitivity, int threshold)
{
    CamParamMap params = {{"MOTION_CONFIG", ""}};
    ACTiMoCfg record;
    int result = ReadMotion(params, record);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    record.sensitivity = sensitivity;
    record.threshold = threshold;
    GetMoCfgStr(record, params["MOTION_CONFIG"]);
    return SetParams(kEncoder, params);
}

int ActiProtocol::ActiGetMDParam(int& sensitivity, int& threshold, int& percentage,
                                 int& objectSize)
{
    CamParamMap params = {{"MOTION_CONFIG", ""}};
    ACTiMoCfg record;
    int result = ReadMotion(params, record);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // Only the upper end is limited: 250 is reported as 100. The record has no percentage or
    // object size, so both are answered with -1.
    sensitivity = record.sensitivity > 100 ? 100 : record.sensitivity;
    threshold = record.threshold > 100 ? 100 : record.threshold;
    percentage = -1;
    objectSize = -1;
    return RET_CAMAPI_SUCCESS;
}

// A model without audio formats counts as done, with no request sent.
int ActiProtocol::ActiSetAudio()
{
    unsigned int formats = 0;
    cap_.GetAudio(formats);
    if (formats == 0)
        return RET_CAMAPI_SUCCESS;
    std::string enabled;
    int result = GetParam(kSystem, "V2_AUDIO_ENABLED", enabled);
    // One return serves two cases: a failed read gives its error, and audio that is already on
    // gives the read's success code.
    if (result != RET_CAMAPI_SUCCESS || enabled == "1")
        return result;
    // The input sensitivity goes out only together with switching on, so a camera whose audio is
    // already on keeps its own.
    return SetParams(kSystem, {{"AUDIO_IN_SENSITIVITY", "HIGH"}, {"V2_AUDIO_ENABLED", "1"}});
}

// Numbers count from 0 here and from 1 at the camera, so number 4 is slot "5". The comma is handed
// to the name check because ActiGetPresets takes the name as the text after the last comma.
int ActiProtocol::ActiSetPreset(int number, const std::string& name)
{
    int result = CamPresetCheckPosition(cap_, number);
    if (result == RET_CAMAPI_SUCCESS)
        result = CamPresetCheckName(name, number, kMaxPresetName, ",");
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // The lens position first: without it the slot is left as it was.
    std::string position;
    result = GetParam(kEncoder, "XYZ_POS_GET", position);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // Both built before the clear: a position that cannot go into the store
    // request leaves the slot as it was.
    const std::string slot = std::to_string(number + 1);
    CamWritePlan plan;
    plan.Add(CamWriteStyle(), Path(kEncoder), {{"PTZ_PRESET_SET", slot + ",0"}});
    plan.Add(CamWriteStyle(), Path(kEncoder),
             {{"PTZ_PRESET_SET", slot + ",1," + position + ",3,3,5,10," + CamEncode(name)}},
             kSettleSeconds);
    return plan.Send(send_);
}

// Writing "n,0" clears a slot, as in the first step of ActiSetPreset. The pause follows only a
// successful write.
int ActiProtocol::ActiDelPreset(int number)
{
    int result = CamPresetCheckPosition(cap_, number);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    result = SetParam(kEncoder, "PTZ_PRESET_SET", std::to_string(number + 1) + ",0");
    if (result == RET_CAMAPI_SUCCESS)
        CamSettle(kSettleSeconds);
    return result;
}

// Fetches the whole list in one reply. CamPresetScan then works through two callbacks: nameAt
// finds a slot's name in that reply, and remove clears a slot at the camera, so reading the list
// can also write.
int ActiProtocol::ActiGetPresets(std::map<int, std::string>& presets)
{
    int count = 0;
    cap_.GetPresetCnt(count);
    if (count < 1)
        return RET_CAMAPI_NOT_POSSIBLE;
    CamSettle(kPresetListPause);
    std::string reply;
    int result = CamPresetListRead(send_, "/cgi-bin/cmd/encoder?PTZ_PRESET_GET", reply);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    const bool numbered = model_.presetList == ACTI_PRESET_LIST_NUMBERED;
    CamReplyStyle lines;
    lines.separators = numbered ? "=" : ",";
    // A slot that the reply does not mention then reads as an empty name.
    lines.missingIsEmpty = true;
    auto nameAt = [&](int position) {
        const int n = position + 1;
        // Position 4 looks for "PTZ_PRESET_05" in the numbered list and position 11 for
        // "PTZ_PRESET_12". In the other list the key is "PTZ_PRESET_GET='5", which ends at the
        // comma set as separator above.
        std::string key = numbered ? (n < 10 ? "PTZ_PRESET_0" : "PTZ_PRESET_") + std::to_string(n)
                                   : "PTZ_PRESET_GET='" + std::to_string(n);
        std::string value;
        CamReplyFind(lines, reply, key, value);
        if (value.empty())
            return value;
        // The key of the unnumbered list has already taken the opening quote, so the closing one
        // is still in the value and is passed along as a second mark.
        return numbered ? CamTextAfterLast(value, ',') : CamTextAfterLast(value, ',', '\'');
    };
    auto remove = [this](int position) {
        return SetParam(kEncoder, "PTZ_PRESET_SET", std::to_string(position + 1) + ",0");
    };
    return CamPresetScan(count, nameAt, remove, presets);
}

int ActiProtocol::ActiLensPreset(int number)
{
    int result = CamPresetCheckPosition(cap_, number);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return SetParam(kEncoder, "PTZ_PRESET_GO", std::to_string(number + 1));
}

// The key and value of a move come from the model's own table, while the stop is the same "MOVE"
// pair for both models.
int ActiProtocol::ActiLensPTZ(PTZ_TYPE type)
{
    auto move = [this](const CamLensMove& row) { return SetParam(kEncoder, row.key, row.value); };
    auto stop = [this]() { return SetParam(kEncoder, "MOVE", "STOP"); };
    return CamLensPTZ(cap_, type, model_.moves, model_.moveCount, move, stop,
                      CAM_LENS_STOP_AFTER_SUCCESS);
}

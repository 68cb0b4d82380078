/*
 * Drives Vivotek cameras from key tables: one VivotekKeys per camera family names the parameters,
 * paths and pauses, and a single set of methods works from whichever table it is given. Stream,
 * codec and motion parameter changes follow one pattern: read the current values, merge the wanted
 * ones, write the set back only if the merge calls for it, then pause. Presets and recalls go
 * through send_ with the method the table names, while lens moves and single-key writes go through
 * get_. Arguments are largely checked before a request is sent, so a bad word seldom costs a round
 * trip.
 */
#include "drivers/vivotekconfig.h"

#include "driver/camapiutils.h"
#include "driver/campairs.h"
#include "driver/camparams.h"
#include "driver/campresets.h"
#include "driver/camsettings.h"
#include "driver/camwords.h"

#include <algorithm>
#include <list>
#include <utility>
#include <vector>

namespace {

const char kGetParam[] = "/cgi-bin/admin/getparam.cgi";
const char kSetParam[] = "/cgi-bin/admin/setparam.cgi";

// These keys hold no '#', so every stream number addresses the same settings. The fixed "1" for
// video_quality is written whenever a quality word is given; the word itself travels in
// video_quant.
const VivotekStreamKey k7v1Stream[] = {
    {"video_resolution", VIVOTEK_RESOLUTION, "", false},
    {"video_maxframe", VIVOTEK_FRAME_RATE, "", false},
    {"video_quality", VIVOTEK_QUALITY_FIXED, "1", false},
    {"video_quant", VIVOTEK_QUANT, "", false},
};

// ForStream puts the stream number in place of '#'. The MJPEG and MPEG-4 rows are written
// together, so frame rate and quant hold whichever of the two codecs the stream runs.
const VivotekStreamKey kIndexedStream[] = {
    {"videoin_c0_s#_resolution", VIVOTEK_RESOLUTION, "", false},
    {"videoin_c0_s#_mjpeg_maxframe", VIVOTEK_FRAME_RATE, "", false},
    {"videoin_c0_s#_mpeg4_maxframe", VIVOTEK_FRAME_RATE, "", false},
    {"videoin_c0_s#_mpeg4_ratecontrolmode", VIVOTEK_QUALITY_FIXED, "vbr", false},
    {"videoin_c0_s#_mpeg4_quant", VIVOTEK_QUANT, "", false},
    {"videoin_c0_s#_mjpeg_quant", VIVOTEK_QUANT, "", false},
};

// The region home is written even when the caller gives no words at all. The last three rows are
// marked for H.264 only and are skipped when the capability record does not list that codec.
const VivotekStreamKey kRegionAndH264[] = {
    {"roi_c0_s#_home", VIVOTEK_ALWAYS, "0,0", false},
    {"roi_c0_s#_size", VIVOTEK_ROI_SIZE, "", false},
    {"videoin_c0_s#_h264_maxframe", VIVOTEK_FRAME_RATE, "", true},
    {"videoin_c0_s#_h264_ratecontrolmode", VIVOTEK_QUALITY_FIXED, "vbr", true},
    {"videoin_c0_s#_h264_quant", VIVOTEK_QUANT, "", true},
};

const CamLensMove k7v1Moves[] = {
    {PTZ_PAN_LEFT, "/cgi-bin/camctrl.cgi?move=left", ""},
    {PTZ_PAN_RIGHT, "/cgi-bin/camctrl.cgi?move=right", ""},
    {PTZ_TILT_UP, "/cgi-bin/camctrl.cgi?move=up", ""},
    {PTZ_TILT_DOWN, "/cgi-bin/camctrl.cgi?move=down", ""},
    {PTZ_HOME, "/cgi-bin/camctrl.cgi?move=home", ""},
};

// A macro rather than a constant, because the rows below rely on the compiler joining adjacent
// string literals. It already opens the query, so each row continues with "&".
#define VIVOTEK_VIEWER_CAMCTRL "/cgi-bin/viewer/camctrl.cgi?channel=0&camid=1"
const CamLensMove kViewerMoves[] = {
    {PTZ_PAN_LEFT, VIVOTEK_VIEWER_CAMCTRL "&move=left", ""},
    {PTZ_PAN_RIGHT, VIVOTEK_VIEWER_CAMCTRL "&move=right", ""},
    {PTZ_TILT_UP, VIVOTEK_VIEWER_CAMCTRL "&move=up", ""},
    {PTZ_TILT_DOWN, VIVOTEK_VIEWER_CAMCTRL "&move=down", ""},
    {PTZ_ZOOM_IN, VIVOTEK_VIEWER_CAMCTRL "&zoom=tele", ""},
    {PTZ_ZOOM_OUT, VIVOTEK_VIEWER_CAMCTRL "&zoom=wide", ""},
    {PTZ_HOME, VIVOTEK_VIEWER_CAMCTRL "&move=home", ""},
};

// Each word maps to itself, so the table serves as the list of accepted quality words: SetStream
// refuses a non-empty word for which the lookup gives nothing.
const CamWord kQuality[] = {{"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}};

// The snapshot of these models takes no resolution.
const char* const kFixedShotModels[] = {"FD7141", "PZ7111", "PZ7112", "PZ7121", "PZ7122"};

// Replaces the first '#' only: "videoin_c0_s#_codectype" with stream 1 gives
// "videoin_c0_s1_codectype". A key without the mark comes back unchanged. The key must not be
// null, so optional keys are tested before they get here.
std::string ForStream(const char* key, int stream)
{
    std::string text = key;
    size_t mark = text.find('#');
    if (mark != std::string::npos)
        text.replace(mark, 1, std::to_string(stream));
    return text;
}

} // namespace

// The values are matched to the fields by position, so a field added to VivotekKeys must be placed
// at the same spot in all three tables. With no codec key, SetVdoStmType succeeds without a
// request; with no HTTP access key, StreamPath accepts only MPEG-4 over RTSP.
const VivotekKeys kVivotek7v1Keys = {
    k7v1Stream, sizeof k7v1Stream / sizeof k7v1Stream[0], nullptr, 0,
    nullptr, nullptr, false, nullptr, false,
    nullptr, "network.accessname", "network.rtspport", -1, "/cgi-bin/video.jpg", false, false,
    "motion.enabled", "motion.winenabled.", "", "motion.winname.0", "motion.winleft.0",
    "motion.wintop.0", "motion.winwidth.0", "motion.winheight.0", "motion.winsensitivity.0",
    "motion.winobjsize.0",
    "camctrl.presetname.", "", "/cgi-bin/admin/getparam.cgi?camctrl", "/cgi-bin/admin/preset.cgi",
    CAM_METHOD_POST, 30, true, 4, 2,
    k7v1Moves, sizeof k7v1Moves / sizeof k7v1Moves[0], "/cgi-bin/recall.cgi", CAM_METHOD_POST,
    "audio_type", "AAC4", "GAMR",
};

// The rows carry no H.264, and the detection stream number of -1 sends DetectionPath to stream 1
// with the caller's codec pair.
const VivotekKeys kVivotek7v2Keys = {
    kIndexedStream, sizeof kIndexedStream / sizeof kIndexedStream[0], nullptr, 0,
    "videoin_c0_s#_codectype", "network_rtsp_authmode", false, nullptr, false,
    "network_http_s#_accessname", "network_rtsp_s#_accessname", "network_rtsp_port", -1,
    "/cgi-bin/viewer/video.jpg", true, true,
    "motion_c0_enable", "motion_c0_win_i", "_enable", "motion_c0_win_i0_name",
    "motion_c0_win_i0_left", "motion_c0_win_i0_top", "motion_c0_win_i0_width",
    "motion_c0_win_i0_height", "motion_c0_win_i0_sensitivity", "motion_c0_win_i0_objsize",
    "camctrl_c0_preset_i", "_name", nullptr, "/cgi-bin/operator/preset.cgi", CAM_METHOD_POST, 30,
    true, 4, 2,
    kViewerMoves, sizeof kViewerMoves / sizeof kViewerMoves[0], "/cgi-bin/viewer/recall.cgi",
    CAM_METHOD_POST,
    "audioin_c0_s0_codectype", "aac4", "gamr",
};

// Detection has a stream of its own here, number 2, read over HTTP. Preset writes neither read the
// slot first nor pause afterwards.
const VivotekKeys kVivotek2MPKeys = {
    kIndexedStream, sizeof kIndexedStream / sizeof kIndexedStream[0], kRegionAndH264,
    sizeof kRegionAndH264 / sizeof kRegionAndH264[0],
    "videoin_c0_s#_codectype", "network_rtsp_authmode", true, "videoin_c0_options", true,
    "network_http_s#_accessname", "network_rtsp_s#_accessname", "network_rtsp_port", 2,
    "/cgi-bin/viewer/video.jpg", true, false,
    "motion_c0_enable", "motion_c0_win_i", "_enable", "motion_c0_win_i0_name",
    "motion_c0_win_i0_left", "motion_c0_win_i0_top", "motion_c0_win_i0_width",
    "motion_c0_win_i0_height", "motion_c0_win_i0_sensitivity", "motion_c0_win_i0_objsize",
    "camctrl_c0_preset_i", "_name", nullptr, "/cgi-bin/operator/preset.cgi", CAM_METHOD_GET, 0,
    false, 0, 0,
    kViewerMoves, sizeof kViewerMoves / sizeof kViewerMoves[0], "/cgi-bin/viewer/recall.cgi",
    CAM_METHOD_GET,
    "audioin_c0_s0_codectype", "aac4", "gamr",
};

VivotekConfig::VivotekConfig(const VivotekKeys& keys, CamGetFn get, CamSendFn send,
                             const CameraCap& cap)
    : keys_(keys), get_(std::move(get)), send_(std::move(send)), cap_(cap)
{
}

// The map goes in holding the wanted keys and comes back with the camera's values; Update and
// SetVdoStmType depend on that to compare before writing.
int VivotekConfig::GetParams(CamParamMap& params)
{
    CamReadStyle style;
    style.namesKeys = true;
    style.emptyMapSends = false;
    return CamStyleRead(get_, style, kGetParam, params);
}

int VivotekConfig::SetParams(const CamParamMap& params)
{
    CamWriteStyle style;
    style.emptyMapSends = false;
    return CamStyleWrite(send_, style, kSetParam, params);
}

// value changes only on success. A key that cannot be added to the query is refused before any
// request.
int VivotekConfig::GetParam(const std::string& key, std::string& value)
{
    std::string request = kGetParam;
    if (CamQueryAddKey(request, key) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    CamParamMap one = {{key, value}};
    int result = CamReadParams(get_, request, one, "=");
    if (result == 0)
        value = one[key];
    return result;
}

// The write is a GET whose reply must name the key again; a reply without it gives
// RET_CAMAPI_KEY_MISSING even though the request itself went through.
int VivotekConfig::SetParam(const std::string& key, const std::string& value)
{
    std::string request = kSetParam;
    if (CamQueryAddPair(request, key, value) != 0 || !CamRequestFits(CAM_METHOD_GET, request))
        return RET_CAMAPI_BAD_ARGUMENT;
    std::string reply;
    int result = get_(request, &reply);
    if (result != 0)
        return result;
    std::string echo;
    return FindKeyVal(reply, key, echo, "=") == 0 ? RET_CAMAPI_SUCCESS : RET_CAMAPI_KEY_MISSING;
}

std::string VivotekConfig::GetRealQualText(const std::string& quality)
{
    return CamWordFind(kQuality, quality);
}

// set is taken by value, so the caller's map stays as it was. It may name more keys than wanted
// does: those are read and written back with the camera's own values whenever a write takes place.
int VivotekConfig::Update(CamParamMap set, const CamParamMap& wanted, int pauseSeconds)
{
    // Indexing adds a missing key with an empty value and leaves an existing one alone, so every
    // wanted key is read before the merge.
    for (const auto& entry : wanted)
        set[entry.first];
    int result = GetParams(set);
    if (result != 0)
        return result;
    // When the merge reports nothing to write, the call succeeds at once, with neither a write nor
    // the pause.
    if (!CamParamsMerge(set, wanted))
        return RET_CAMAPI_SUCCESS;
    result = SetParams(set);
    if (result != 0)
        return result;
    CamSettle(pauseSeconds);
    return RET_CAMAPI_SUCCESS;
}

// Puts streams 0 and 1 on the same codec. The pair is judged after the read but before any write,
// so an unsupported pair returns RET_CAMAPI_NOT_POSSIBLE with the camera's settings unchanged. A
// table with a codec key must also have an authentication key, since both go into the same map.
int VivotekConfig::SetVdoStmType(int video, int streaming)
{
    if (keys_.codecKey == nullptr)
        return RET_CAMAPI_SUCCESS;
    const std::string codec0 = ForStream(keys_.codecKey, 0);
    const std::string codec1 = ForStream(keys_.codecKey, 1);
    CamParamMap set = {{keys_.authModeKey, ""}, {codec0, ""}, {codec1, ""}};
    if (keys_.optionsKey != nullptr) {
        set[keys_.optionsKey];
        set[ForStream(keys_.codecKey, 2)];
    }
    int result = GetParams(set);
    if (result != 0)
        return result;
    CamParamMap wanted;
    // Tables with an options key have a third stream, which is held on MJPEG whatever codec the
    // first two take.
    if (keys_.optionsKey != nullptr) {
        wanted[keys_.optionsKey] = "quality";
        wanted[ForStream(keys_.codecKey, 2)] = "mjpeg";
    }
    std::string codec;
    if (video == VIDEO_TYPE_MJPEG && streaming == STREAMING_TYPE_HTTP)
        codec = "mjpeg";
    else if (video == VIDEO_TYPE_MPEG4 && streaming == STREAMING_TYPE_RTSP)
        codec = "mpeg4";
    else if (keys_.h264Pair && video == VIDEO_TYPE_H264 && streaming == STREAMING_TYPE_RTSP)
        codec = "h264";
    else
        return RET_CAMAPI_NOT_POSSIBLE;
    wanted[codec0] = codec;
    wanted[codec1] = codec;
    // RTSP wants Basic, but a camera already on Digest stays there: the
    // fetcher answers Digest, and Basic would send the password in clear.
    if (streaming == STREAMING_TYPE_RTSP && set[keys_.authModeKey] != "digest")
        wanted[keys_.authModeKey] = "basic";
    // The merge must come after the authentication test above, which needs the mode as the camera
    // reported it.
    if (!CamParamsMerge(set, wanted))
        return RET_CAMAPI_SUCCESS;
    result = SetParams(set);
    if (result != 0)
        return result;
    CamSettle(3);
    return RET_CAMAPI_SUCCESS;
}

// Empty words mean "leave as is": their keys are still read, but get no target. recordingVideo
// only selects which resolution list supplies the region size.
int VivotekConfig::SetStream(int stream, int recordingVideo, const std::string& resolution,
                             const std::string& frameRate, const std::string& quality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    const std::string quant = GetRealQualText(quality);
    // An empty quality is allowed, so only a non-empty word without a translation is an error.
    // This is settled before the camera is contacted.
    if (!quality.empty() && quant.empty())
        return RET_CAMAPI_BAD_ARGUMENT;
    unsigned int codecs = 0;
    cap_.GetVideo(codecs);
    // Bit value 4 marks H.264 in the codec mask: a mask of 5 gives 5 & 4 = 4 and takes the H.264
    // rows, a mask of 3 gives 0 and skips them.
    const bool h264 = (codecs & 4) != 0;
    std::list<std::string> sizes;
    const bool hasSizes =
        cap_.GetResoList(sizes, static_cast<VIDEO_TYPE>(recordingVideo)) == 0 && !sizes.empty();

    CamParamMap set;
    CamParamMap wanted;
    auto take = [&](const VivotekStreamKey* rows, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const VivotekStreamKey& row = rows[i];
            if (row.h264Only && !h264)
                continue;
            const std::string key = ForStream(row.key, stream);
            // Registers the key for reading even when no case below sets a target for it.
            set[key];
            switch (row.word) {
            case VIVOTEK_RESOLUTION:
                if (!resolution.empty())
                    wanted[key] = resolution;
                break;
            case VIVOTEK_FRAME_RATE:
                if (!frameRate.empty())
                    wanted[key] = frameRate;
                break;
            case VIVOTEK_QUALITY_FIXED:
                if (!quality.empty())
                    wanted[key] = row.value;
                break;
            case VIVOTEK_QUANT:
                if (!quality.empty())
                    wanted[key] = quant;
                break;
            case VIVOTEK_ALWAYS:
                wanted[key] = row.value;
                break;
            case VIVOTEK_ROI_SIZE:
                // Without a resolution list the size stays as the camera has it.
                if (hasSizes)
                    wanted[key] = sizes.back();
                break;
            }
        }
    };
    // Both row lists feed the same two maps, so one read and at most one write cover them. A table
    // without extra rows passes null with a count of 0, and the loop never touches the pointer.
    take(keys_.stream, keys_.streamRows);
    take(keys_.streamExtra, keys_.streamExtraRows);
    return Update(set, wanted, 2);
}

// Sets stream 2, the one SetVdoStmType holds on MJPEG, to a frame rate of 5 and quality word "1".
// Starting from an empty map is enough, because Update adds the wanted keys itself.
int VivotekConfig::SetDetStream()
{
    if (!keys_.detectionStream)
        return RET_CAMAPI_SUCCESS;
    CamParamMap wanted = {{"videoin_c0_s2_mjpeg_maxframe", "5"},
                          {"videoin_c0_s2_mjpeg_quant", GetRealQualText("1")}};
    return Update(CamParamMap(), wanted, 2);
}

// The access name is configured on the camera, so it is asked for each time. A null portKey means
// HTTP and returns httpPort; otherwise the port is read from the camera as well. Since the name
// comes first, path may already be set when the port read fails, so use the outputs only on
// success.
int VivotekConfig::AccessPath(const std::string& accessKey, const char* portKey, int httpPort,
                              std::string& path, int& port)
{
    std::string name;
    int result = GetParam(accessKey, name);
    if (result == 0)
        result = CamPathFromCamera(name, path);
    if (result != 0)
        return result;
    if (portKey == nullptr) {
        port = httpPort;
        return RET_CAMAPI_SUCCESS;
    }
    std::string rtspPort;
    result = GetParam(portKey, rtspPort);
    if (result != 0)
        return result;
    return CamPortFromCamera(rtspPort, port);
}

int VivotekConfig::StreamPath(int stream, int video, int streaming, int httpPort,
                              std::string& path, int& port)
{
    if (keys_.httpAccessKey != nullptr && video == VIDEO_TYPE_MJPEG &&
        streaming == STREAMING_TYPE_HTTP)
        return AccessPath(ForStream(keys_.httpAccessKey, stream), nullptr, httpPort, path, port);
    // Without H.264 the second row repeats the MPEG-4 pair, which keeps the array at two rows
    // without accepting anything more.
    const CamStreamPair rtsp[] = {{VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP},
                                  {keys_.h264Pair ? VIDEO_TYPE_H264 : VIDEO_TYPE_MPEG4,
                                   STREAMING_TYPE_RTSP}};
    if (CamCheckPair(rtsp, video, streaming) != 0)
        return RET_CAMAPI_NOT_POSSIBLE;
    return AccessPath(ForStream(keys_.rtspAccessKey, stream), keys_.rtspPortKey, httpPort, path,
                      port);
}

// A stream number of 0 or more overrides the caller's codec pair with HTTP on that stream: 2 leads
// to the key "network_http_s2_accessname". Such a table must therefore have an HTTP access key.
int VivotekConfig::DetectionPath(int video, int streaming, int httpPort, std::string& path,
                                 int& port)
{
    if (keys_.detectionHttpStream >= 0)
        return AccessPath(ForStream(keys_.httpAccessKey, keys_.detectionHttpStream), nullptr,
                          httpPort, path, port);
    return StreamPath(1, video, streaming, httpPort, path, port);
}

int VivotekConfig::ShotPath(const std::string& resolution, int httpPort, std::string& path,
                            int& port, SHOT_METHOD& method)
{
    bool withResolution = keys_.shotResolution && !resolution.empty();
    // Dropping the resolution happens before the word check, so on these models an unusable word
    // does not fail the snapshot.
    if (withResolution && keys_.shotFixedModels) {
        const std::string model = cap_.GetModel();
        for (const char* fixed : kFixedShotModels) {
            if (model == fixed)
                withResolution = false;
        }
    }
    // The word is appended to the path unencoded, so it has to pass the check first. A word of
    // 640x480 then ends the path with "?resolution=640x480".
    if (withResolution && CamCheckRecorderWords({resolution}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    path = keys_.shotPath;
    if (withResolution)
        path += "?resolution=" + resolution;
    port = httpPort;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

// The window number goes between prefix and suffix: window 1 is "motion.winenabled.1" in one table
// and "motion_c0_win_i1_enable" in the others.
int VivotekConfig::ChkMotionWin(bool& on)
{
    return CamAnyWindowOn(
        0, 2,
        [this](int window, std::string& enabled) {
            return GetParam(std::string(keys_.windowEnablePrefix) + std::to_string(window) +
                                keys_.windowEnableSuffix,
                            enabled);
        },
        on);
}

int VivotekConfig::SetMotion()
{
    // A window that could not be read is not overwritten.
    bool on = false;
    int result = ChkMotionWin(on);
    // An enabled window is left as it stands and the call returns success, since result is 0 at
    // that point; only a camera with no window on gets the one below.
    if (result != 0 || on)
        return result;
    // Window 0 is switched on together with its name and area, 320 by 240 from the top left
    // corner, in one write.
    const CamParamMap window = {
        {keys_.motionEnable, "1"},
        {std::string(keys_.windowEnablePrefix) + "0" + keys_.windowEnableSuffix, "1"},
        {keys_.windowName, "Ekvane"},
        {keys_.windowLeft, "0"},
        {keys_.windowTop, "0"},
        {keys_.windowWidth, "320"},
        {keys_.windowHeight, "240"},
    };
    return SetParams(window);
}

// Both readings are capped at 100, so 120 comes back as 100. Threshold and percentage have no key
// in these tables and are reported as -1. On a failed read none of the four outputs changes.
int VivotekConfig::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    CamParamMap set = {{keys_.windowSensitivity, ""}, {keys_.windowObjectSize, ""}};
    int result = GetParams(set);
    if (result != 0)
        return result;
    sensitivity = std::min(CamDecimal(set[keys_.windowSensitivity]), 100);
    objectSize = std::min(CamDecimal(set[keys_.windowObjectSize]), 100);
    threshold = -1;
    percentage = -1;
    return RET_CAMAPI_SUCCESS;
}

// A negative argument means "keep": with 40 and -1 only the sensitivity gets a target, while the
// object size is read and goes back with the camera's value. There is no pause after the write.
int VivotekConfig::SetMDParam(int sensitivity, int objectSize)
{
    CamParamMap wanted;
    if (sensitivity >= 0)
        wanted[keys_.windowSensitivity] = std::to_string(sensitivity);
    if (objectSize >= 0)
        wanted[keys_.windowObjectSize] = std::to_string(objectSize);
    CamParamMap set = {{keys_.windowSensitivity, ""}, {keys_.windowObjectSize, ""}};
    return Update(set, wanted, 0);
}

// Slot 3 becomes "camctrl.presetname.3" or "camctrl_c0_preset_i3_name", depending on the table.
std::string VivotekConfig::PresetKey(int slot) const
{
    return keys_.presetNamePrefix + std::to_string(slot) + keys_.presetNameSuffix;
}

// More than a read: names collected as foreign are then removed from the camera. The result is
// that of the removal, so presets may be filled even when an error is returned.
int VivotekConfig::GetPresets(std::map<int, std::string>& presets)
{
    int count = 0;
    if (CamPresetCheckPosition(cap_, 0, &count) != 0)
        return RET_CAMAPI_NOT_POSSIBLE;
    CamParamMap names;
    // Slots count from 0, so a count of 20 asks for slots 0 to 19.
    for (int slot = 0; slot < count; ++slot)
        names[PresetKey(slot)];
    int result;
    if (keys_.presetGroupRead != nullptr) {
        CamReplyStyle free;
        // The group reply may lack keys for some slots; those then count as empty names instead of
        // failing the read.
        free.missingIsEmpty = true;
        std::string reply;
        result = CamPresetListRead(send_, keys_.presetGroupRead, reply);
        if (result == 0)
            result = CamParamsFromReplyAs(free, reply, names);
    } else {
        result = GetParams(names);
    }
    if (result != 0)
        return result;

    std::vector<CamForeignPreset> foreign;
    CamPresetCollect(
        count, [&](int slot) { return names[PresetKey(slot)]; }, presets, foreign);
    CamPresetRemoval how;
    how.method = keys_.presetMethod;
    how.path = keys_.presetCgi;
    // The CGI deletes by name, not by slot number, so the removal is built from the foreign name.
    how.item = "delpos";
    how.word = CamPresetNameWord;
    return CamPresetRemoveForeign(send_, how, foreign);
}

// Replaces a preset by deleting the old name and then adding the new one. Tables that read the
// slot delete the name found there; the others delete the new name itself before adding it again.
int VivotekConfig::SetPreset(int position, const std::string& name)
{
    int result = CamPresetCheckPosition(cap_, position);
    if (result != 0)
        return result;
    if (CamPresetCheckName(name, position, keys_.presetNameBytes, nullptr) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    std::string current = name;
    if (keys_.presetReadsSlot) {
        CamParamMap slot = {{PresetKey(position), ""}};
        result = GetParams(slot);
        if (result != 0)
            return result;
        current = slot.begin()->second;
    }
    std::string remove = keys_.presetCgi;
    CamQueryAddEncoded(remove, "delpos", current);
    std::string add = keys_.presetCgi;
    CamQueryAddEncoded(add, "addpos", name);
    // Both requests are measured before either is sent. Otherwise an add that is too long would be
    // noticed only after the old preset had been deleted.
    if (!CamRequestFits(keys_.presetMethod, remove) || !CamRequestFits(keys_.presetMethod, add))
        return RET_CAMAPI_BAD_ARGUMENT;
    result = send_(keys_.presetMethod, remove, nullptr);
    if (result != 0)
        return result;
    result = send_(keys_.presetMethod, add, nullptr);
    if (result != 0)
        return result;
    CamSettle(keys_.presetSetPause);
    return RET_CAMAPI_SUCCESS;
}

// The position is only checked against the camera's range; the name decides which preset goes.
int VivotekConfig::DelPreset(int position, const std::string& name)
{
    int result = CamPresetCheckPosition(cap_, position);
    if (result != 0)
        return result;
    std::string remove = keys_.presetCgi;
    CamQueryAddEncoded(remove, "delpos", name);
    if (!CamRequestFits(keys_.presetMethod, remove))
        return RET_CAMAPI_BAD_ARGUMENT;
    result = send_(keys_.presetMethod, remove, nullptr);
    if (result != 0)
        return result;
    CamSettle(keys_.presetDelPause);
    return RET_CAMAPI_SUCCESS;
}

// Each move is a single GET of the row's path, with no stop request after it, so the stop function
// merely returns 0.
int VivotekConfig::LensPTZ(int type)
{
    int result = CamLensPTZ(
        cap_, type, keys_.moves, keys_.moveRows,
        [this](const CamLensMove& move) { return get_(move.key, nullptr); }, [] { return 0; },
        CAM_LENS_STOP_NEVER);
    // A move the camera has no request for (zoom without a zoom CGI).
    return result == RET_CAMAPI_NOT_SUPPORT ? RET_CAMAPI_NOT_POSSIBLE : result;
}

// As with deletion, the position is only checked and the recall goes by name.
int VivotekConfig::LensPreset(int position, const std::string& name)
{
    int result = CamPresetCheckPosition(cap_, position);
    if (result != 0)
        return result;
    std::string recall = keys_.recallPath;
    CamQueryAddEncoded(recall, "recall", name);
    if (!CamRequestFits(keys_.recallMethod, recall))
        return RET_CAMAPI_BAD_ARGUMENT;
    return send_(keys_.recallMethod, recall, nullptr);
}

int VivotekConfig::SetAudio(int type)
{
    unsigned int codecs = 0;
    cap_.GetAudio(codecs);
    // A camera without audio codecs counts as done, and no request is made.
    if (codecs == 0)
        return RET_CAMAPI_SUCCESS;
    std::string current;
    int result = GetParam(keys_.audioKey, current);
    if (result != 0)
        return result;
    std::string wanted;
    if (type == AUDIO_TYPE_AAC)
        wanted = keys_.audioAac;
    else if (type == AUDIO_TYPE_AMR)
        wanted = keys_.audioAmr;
    else
        return RET_CAMAPI_BAD_ARGUMENT;
    // The comparison is exact, including case, which is why the tables spell the words differently
    // ("AAC4" against "aac4"). A match skips both the write and the pause.
    if (current == wanted)
        return RET_CAMAPI_SUCCESS;
    result = SetParam(keys_.audioKey, wanted);
    if (result != 0)
        return result;
    CamSettle(2);
    return RET_CAMAPI_SUCCESS;
}

/*
 * Drives a camera whose settings are dotted names below "root.", mostly by reading a group,
 * comparing it with the wanted values and writing only what differs. SetVdoStmType switches RTSP
 * on the camera to suit the stream type, and GetPathPort later chooses path and port setting by
 * that type. Stream changes go to the MJPEG and MPEG-4 encoders together, so recording and live
 * view share them. The size list decides the line standard for resolution words and for the
 * full-picture motion window. Presets are stored, recalled and removed by name; the number only
 * has to be valid.
 */
#include "drivers/camapi-levelone-gr2.h"

#include "driver/camapiutils.h"
#include "driver/camlens.h"
#include "driver/campairs.h"
#include "driver/camparamcgi.h"
#include "driver/campresets.h"
#include "driver/camsettings.h"
#include "driver/camwords.h"

#include <algorithm>

namespace {

const char kScript[] = "/cgi-bin/admin/param";
const char kShotPrepare[] = "/cgi-bin/jpg/image";
const char kShot[] = "/jpg/image.jpg";
const char kPtzSet[] = "/cgi-bin/operator/ptzset";
const char kPtzConfig[] = "/cgi-bin/operator/ptzconfig";

const char kRoot[] = "root.";
const char kRtspEnabled[] = "General.Network.RTSP.Enabled";
const char kResolutions[] = "Properties.Image.Resolution";
const char kEncoding[] = "Audio.AudioSource.A0.AudioEncoding";

const char kMjpegReso[] = "Image.I0.MJPEG.Resolution";
const char kMpeg4Reso[] = "Image.I0.MPEG4.Resolution";
const char kMjpegFps[] = "Image.I0.MJPEG.FPS";
const char kMpeg4Fps[] = "Image.I0.MPEG4.FPS";
const char kMjpegCompression[] = "Image.I0.MJPEG.Compression";
const char kRateMode[] = "Image.I0.MPEG4.RateControl.Mode";
const char kMinCompression[] = "Image.I0.MPEG4.RateControl.MinCompression";
const char kMaxCompression[] = "Image.I0.MPEG4.RateControl.MaxCompression";

const char kSensitivity[] = "Motion.M0.Sensitivity";
const char kThreshold[] = "Motion.M0.Threshold";

// The numbers fall as the recorder's quality rises, since they are compression values: quality "5"
// is "10" for MJPEG and "6" for MPEG-4.
const CamWord kJpgQuality[] = {{"1", "90"}, {"2", "75"}, {"3", "50"}, {"4", "25"}, {"5", "10"}};
const CamWord kMp4Quality[] = {{"1", "30"}, {"2", "24"}, {"3", "18"}, {"4", "12"}, {"5", "6"}};

// The size words by family: a 576-line camera, and every other.
const CamWord kSizes576[] = {{"D1", "704x576"}, {"CIF", "352x288"}, {"QCIF", "176x144"}};
// The same three words with fewer lines: "CIF" is "352x240" here and "352x288" in the table above.
const CamWord kSizes480[] = {{"D1", "704x480"}, {"CIF", "352x240"}, {"QCIF", "176x120"}};

const CamLensMove kMoves[] = {
    {PTZ_PAN_LEFT, "move=left", ""}, {PTZ_PAN_RIGHT, "move=right", ""},
    {PTZ_TILT_UP, "move=up", ""},    {PTZ_TILT_DOWN, "move=down", ""},
    {PTZ_ZOOM_IN, "zoom=1", ""},     {PTZ_ZOOM_OUT, "zoom=0", ""},
    {PTZ_HOME, "move=home", ""},
};

const CamStreamPair kMjpegPair[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};
const CamStreamPair kMpeg4Pair[] = {{VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP}};

const int kSettleSeconds = 3;
const int kShotSettleSeconds = 1;
const size_t kPresetNameBytes = 30;

// Names are kept without the prefix. Maps for reading use Full() keys, such as
// "root.Motion.M0.Threshold", while maps for SetParams use the bare names. Mixing the two makes
// look-ups miss.
std::string Full(const std::string& name)
{
    return kRoot + name;
}

bool Is576(const std::list<std::string>& resolutions)
{
    // Only the first entry decides the family, and an empty list belongs to none.
    if (resolutions.empty())
        return false;
    const std::string& first = resolutions.front();
    return first == "704x576" || first == "352x288" || first == "176x144";
}

bool Is480(const std::list<std::string>& resolutions)
{
    if (resolutions.empty())
        return false;
    // A list that starts with "640x480" is in neither family, which AddMaxMotionWin handles as a
    // case of its own.
    const std::string& first = resolutions.front();
    return first == "704x480" || first == "352x240" || first == "176x120";
}

// Puts every name with value into changes when one of the camera's differs.
void ChangeAll(const CamParamMap& camera, CamParamMap& changes,
               std::initializer_list<const char*> names, const std::string& value)
{
    // With the MJPEG rate at "15", the MPEG-4 rate at "10" and "15" wanted, both names go into
    // changes, so the pair is written as one.
    bool differs = false;
    // at() throws for a name that is not in the map, so the caller must put every name into the
    // camera map before reading.
    for (const char* name : names)
        differs |= camera.at(Full(name)) != value;
    if (differs) {
        for (const char* name : names)
            changes[name] = value;
    }
}

std::string Label(int position)
{
    // Slots count from 0, so the first is "root.PTZ.PresetPos.P0.Label". The prefix is included
    // because labels are only read.
    return "root.PTZ.PresetPos.P" + std::to_string(position) + ".Label";
}

int SixIsDone(int result)
{
    // The preset commands count RET_CAMAPI_HTTP_ERROR as done and pass every other failure on. In
    // SetPreset, such a reply to the removal therefore does not keep the new preset from being
    // stored.
    return result == RET_CAMAPI_HTTP_ERROR ? RET_CAMAPI_SUCCESS : result;
}

} // namespace

LevelOneGr2API::LevelOneGr2API(std::string host, int port, std::string user, std::string password,
                               std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

LevelOneGr2API::~LevelOneGr2API() {}

int LevelOneGr2API::GetParams(const std::string& group, CamParamMap& params)
{
    // The callers fill the map with the full names they want and give the group without "root.".
    return CamParamCgiRead(HttpGetFn(), kScript, group, params);
}

int LevelOneGr2API::SetParams(const CamParamMap& params)
{
    // Takes bare names; the prefix is handed over separately.
    return CamParamCgiUpdate(HttpSendFn(), kScript, params, kRoot);
}

int LevelOneGr2API::GetParam(const std::string& name, std::string& value)
{
    // One name is listed without "group=".
    CamReadStyle names;
    names.namesKeys = true;
    return CamReadOne(
        [this, &names](CamParamMap& params) {
            return ReadParamsAs(names, std::string(kScript) + "?action=list", params);
        },
        name, value);
}

int LevelOneGr2API::SetParam(const std::string& name, const std::string& value)
{
    return SetParams({{name, value}});
}

std::string LevelOneGr2API::GetRealJpgQualText(const std::string& quality)
{
    return CamWordFind(kJpgQuality, quality);
}

std::string LevelOneGr2API::GetRealMp4QualText(const std::string& quality)
{
    return CamWordFind(kMp4Quality, quality);
}

int LevelOneGr2API::GetCamResoList(std::list<std::string>& resolutions)
{
    // Cleared first, so a failed read leaves an empty list and not the caller's old entries.
    resolutions.clear();
    CamParamMap params = {{Full(kResolutions), ""}};
    int result = GetParams(kResolutions, params);
    if (result != 0)
        return result;
    const std::string& value = params[Full(kResolutions)];
    size_t start = 0;
    for (;;) {
        size_t end = value.find_first_of(",\r\n", start);
        if (end == std::string::npos)
            break;
        resolutions.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}

std::string LevelOneGr2API::GetRealResoText(const std::string& resolution)
{
    std::list<std::string> resolutions;
    // If the list cannot be read, the word is used as it came. A word outside the table, such as
    // "640x480", also passes unchanged, because it is given as the fallback.
    if (GetCamResoList(resolutions) != 0)
        return resolution;
    // An empty list counts as a 480-line camera.
    return Is576(resolutions) ? CamWordFind(kSizes576, resolution, resolution)
                              : CamWordFind(kSizes480, resolution, resolution);
}

int LevelOneGr2API::SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming)
{
    // The current switch is read before the pair is checked, so a failed read is reported ahead of
    // an unsupported pair.
    CamParamMap rtsp = {{Full(kRtspEnabled), ""}};
    int result = GetParams("General.Network.RTSP", rtsp);
    if (result != 0)
        return result;
    std::string target;
    if (CamCheckPair(kMjpegPair, video, streaming) == 0)
        target = "0";
    else if (CamCheckPair(kMpeg4Pair, video, streaming) == 0)
        target = "1";
    else
        return RET_CAMAPI_NOT_POSSIBLE;
    // RTSP is turned off for MJPEG and on for MPEG-4. A camera already set that way gets no write
    // and no pause.
    if (rtsp[Full(kRtspEnabled)] != target) {
        result = SetParams({{kRtspEnabled, target}});
        if (result != 0)
            return result;
        CamSettle(kSettleSeconds);
    }
    // Comes last, so a switch that failed is never passed on to the base class.
    return CameraAPI::SetVdoStmType(video, streaming);
}

int LevelOneGr2API::UpdateStream(bool live, const std::string& resolution,
                                 const std::string& frameRate, const std::string& quality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    // Checking one table is enough, as the MPEG-4 table lists the same five words. The resolution
    // is not checked against a table because GetRealResoText lets unknown words through.
    if (!quality.empty() && !CamWordKnown(kJpgQuality, quality))
        return RET_CAMAPI_BAD_ARGUMENT;

    // Every name that ChangeAll looks up below has to be created here; a new setting must be added
    // to this list as well.
    CamParamMap image;
    for (const char* name : {kMjpegReso, kMpeg4Reso, kMjpegFps, kMpeg4Fps, kMjpegCompression,
                             kRateMode, kMinCompression, kMaxCompression})
        image[Full(name)];
    int result = GetParams("Image.I0", image);
    if (result != 0)
        return result;
    CamParamMap changes;
    // GetRealResoText sends a request of its own to learn the camera's line standard, so a change
    // of resolution costs one more read.
    if (!resolution.empty())
        ChangeAll(image, changes, {kMjpegReso, kMpeg4Reso}, GetRealResoText(resolution));
    if (!frameRate.empty())
        ChangeAll(image, changes, {kMjpegFps, kMpeg4Fps}, frameRate);
    if (!quality.empty()) {
        // Quality "3" asks for MJPEG compression "50", mode "vbr", and "18" as both lower and
        // upper MPEG-4 bound. Equal bounds hold the compression at that one value.
        ChangeAll(image, changes, {kMjpegCompression}, GetRealJpgQualText(quality));
        ChangeAll(image, changes, {kRateMode}, "vbr");
        ChangeAll(image, changes, {kMinCompression, kMaxCompression}, GetRealMp4QualText(quality));
    }
    // All differences go out in a single write. When there are none, the camera is left alone and
    // the pause is saved.
    if (!changes.empty()) {
        result = SetParams(changes);
        if (result != 0)
            return result;
        CamSettle(kSettleSeconds);
    }
    // Reached with the camera already at the wanted values, either because they matched or because
    // the write succeeded.
    return live ? CameraAPI::SetLiveStream(resolution, frameRate, quality)
                : CameraAPI::SetStream(resolution, frameRate, quality);
}

int LevelOneGr2API::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    return UpdateStream(false, resolution, frameRate, quality);
}

int LevelOneGr2API::SetLiveStream(std::string resolution, std::string frameRate,
                                  std::string quality)
{
    return UpdateStream(true, resolution, frameRate, quality);
}

int LevelOneGr2API::GetPathPort(std::string& path, int& port)
{
    std::string group;
    // The pair settles both the path and the settings group that holds its port. Any other pair is
    // refused before a request is made.
    if (CamCheckPair(kMjpegPair, vdoType, stmType) == 0) {
        path = "/video.mjpg";
        group = "General.System";
    } else if (CamCheckPair(kMpeg4Pair, vdoType, stmType) == 0) {
        path = "/video.mp4";
        group = "General.Network.RTSP.R0";
    } else {
        return RET_CAMAPI_NOT_POSSIBLE;
    }
    // The video type alone can choose the name, since the pair was checked above. The result is
    // "root.General.System.HTTPViewerPort2" for MJPEG and "root.General.Network.RTSP.R0.Port" for
    // MPEG-4.
    const std::string name =
        Full(group + (vdoType == VIDEO_TYPE_MJPEG ? ".HTTPViewerPort2" : ".Port"));
    CamParamMap params = {{name, ""}};
    int result = GetParams(group, params);
    if (result != 0)
        return result;
    return CamPortFromCamera(params[name], port);
}

int LevelOneGr2API::GetLivePathPort(std::string& path, int& port)
{
    // There is one set of encoder settings, so live view takes the recording path and port.
    return GetPathPort(path, port);
}

int LevelOneGr2API::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    // The camera prepares the picture on this request first.
    int result = SendHttpGet(kShotPrepare);
    // A refused preparation leaves path, port and method as they were.
    if (result != 0)
        return result;
    // The path is given out only after this pause, so each call costs a request and a wait, unlike
    // a plain path look-up.
    CamSettle(kShotSettleSeconds);
    path = kShot;
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return 0;
}

int LevelOneGr2API::ChkMotionWin(bool& on)
{
    // The windows are read in one request, and a single "yes" among them counts as motion being
    // on.
    CamParamMap windows = {{"root.Motion.M0.Enabled", ""},
                           {"root.Motion.M1.Enabled", ""},
                           {"root.Motion.M2.Enabled", ""}};
    int result = GetParams("Motion", windows);
    if (result != 0)
        return result;
    // Set only after a successful read, so on failure the caller's flag keeps its value.
    on = false;
    for (const auto& window : windows)
        on |= window.second == "yes";
    return 0;
}

int LevelOneGr2API::AddMaxMotionWin()
{
    std::list<std::string> resolutions;
    int result = GetCamResoList(resolutions);
    if (result != 0)
        return result;
    // The default suits a camera of neither family. A 576-line camera gets 704 by 576, and a
    // 480-line camera changes only the width, giving 704 by 480.
    std::string right = "640";
    std::string bottom = "480";
    if (Is576(resolutions)) {
        right = "704";
        bottom = "576";
    } else if (Is480(resolutions)) {
        right = "704";
    }
    // Writes over the bounds of window M0. SetMotion comes here only when none of the windows is
    // on, so a window in use keeps its shape.
    return SetParams({{"Motion.M0.Enabled", "yes"},
                      {"Motion.M0.Left", "0"},
                      {"Motion.M0.Top", "0"},
                      {"Motion.M0.Right", right},
                      {"Motion.M0.Bottom", bottom}});
}

int LevelOneGr2API::SetMotion()
{
    bool on = false;
    int result = ChkMotionWin(on);
    // An unknown state ends the call, since adding a window could then overwrite one that is in
    // use.
    if (result != 0)
        return result;
    return on ? 0 : AddMaxMotionWin();
}

int LevelOneGr2API::SetMDParam(int sensitivity, int threshold, int, int)
{
    // Both values are read even if only one is to change; each is then compared on its own.
    CamParamMap motion = {{Full(kSensitivity), ""}, {Full(kThreshold), ""}};
    int result = GetParams("Motion.M0", motion);
    if (result != 0)
        return result;
    // The camera keeps 5 x the sensitivity and 10 x the threshold; products
    // in 64 bits so that no recorder value overflows before the bound.
    CamParamMap changes;
    // A negative value means no change. A sensitivity of 60 is sent as "300", while 150 would give
    // 750 and is held at "500".
    if (sensitivity >= 0) {
        const std::string target = std::to_string(std::min(5LL * sensitivity, 500LL));
        if (motion[Full(kSensitivity)] != target)
            changes[kSensitivity] = target;
    }
    // The same rule with a factor of ten: 25 is sent as "250", and anything above 100 as "1000".
    if (threshold >= 0) {
        const std::string target = std::to_string(std::min(10LL * threshold, 1000LL));
        if (motion[Full(kThreshold)] != target)
            changes[kThreshold] = target;
    }
    // Only the values that differ are sent, so a repeated call with the same settings makes no
    // write.
    if (changes.empty())
        return 0;
    return SetParams(changes);
}

int LevelOneGr2API::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    CamParamMap motion = {{Full(kSensitivity), ""}, {Full(kThreshold), ""}};
    int result = GetParams("Motion.M0", motion);
    if (result != 0)
        return result;
    // Undoes the scaling of SetMDParam: 300 reads back as 60. The division drops the remainder, so
    // a camera value of 304 also gives 60, and the cap keeps larger values on the recorder's
    // scale.
    sensitivity = std::min(CamDecimal(motion[Full(kSensitivity)]) / 5, 100);
    threshold = std::min(CamDecimal(motion[Full(kThreshold)]) / 10, 100);
    percentage = -1;
    objectSize = -1;
    return 0;
}

int LevelOneGr2API::PresetRequest(const std::string& path, const char* item,
                                  const std::string& name)
{
    // The item names the action and the encoded preset name is its value, so characters with a
    // meaning in a query do not break the request.
    std::string request = path;
    CamQueryAddEncoded(request, item, name);
    return SendHttpGet(request);
}

int LevelOneGr2API::SetPreset(int number, std::string name)
{
    // The number is checked but not sent. The camera sees just the name, which must therefore
    // carry the number.
    int result = CamPresetCheckPosition(cap, number);
    if (result != 0)
        return result;
    // The name is checked together with the number and the limit of 30 bytes, because GetPresets
    // later finds the number again from the label alone.
    if (CamPresetCheckName(name, number, kPresetNameBytes, nullptr) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    // The camera keeps one preset per name: the old one goes first.
    result = SixIsDone(PresetRequest(kPtzConfig, "removeserverpresetname", name));
    if (result != 0)
        return result;
    return SixIsDone(PresetRequest(kPtzConfig, "setserverpresetname", name));
}

int LevelOneGr2API::DelPreset(int number, std::string name)
{
    // As in SetPreset, the number is only checked; what is removed is decided by the name.
    int result = CamPresetCheckPosition(cap, number);
    if (result != 0)
        return result;
    return SixIsDone(PresetRequest(kPtzConfig, "removeserverpresetname", name));
}

int LevelOneGr2API::LensPreset(int number, std::string name)
{
    int result = CamPresetCheckPosition(cap, number);
    if (result != 0)
        return result;
    // Recall uses the operator path for moves, while storing and removing use the configuration
    // path.
    return SixIsDone(PresetRequest(kPtzSet, "gotoserverpresetname", name));
}

int LevelOneGr2API::GetPresets(std::map<int, std::string>& presets)
{
    int count = 0;
    // Position 0 is passed to obtain the number of presets, which bounds both the slots to read
    // and the numbers to accept.
    int result = CamPresetCheckPosition(cap, 0, &count);
    if (result != 0)
        return result;
    CamParamMap labels;
    // One key for each slot, so that a single request brings back the labels.
    for (int position = 0; position < count; ++position)
        labels[Label(position)];
    result = GetParams("PTZ.PresetPos", labels);
    if (result != 0)
        return result;
    // The camera files a named preset in a slot of its own choosing, and the
    // recorder moves and removes it by name: the recorder's number is the one
    // in the name. A label without it is someone else's and offers no stop.
    std::map<int, std::string> found;
    // The slot does not become the result's key. With eight presets, a label in slot 2 that
    // carries number 5 is filed under 5.
    for (int slot = 0; slot < count; ++slot) {
        const std::string& label = labels[Label(slot)];
        int number = -1;
        // Skips unused slots, labels without a number and numbers outside the model's range, so
        // that no entry is offered that the position check would refuse.
        if (label == "None" || !IsKyvoPreset(label, number) || number < 0 || number >= count)
            continue;
        // emplace keeps the first entry, so if two slots carry the same number the lower slot
        // wins.
        if (CamPresetIsOwn(label, number))
            found.emplace(number, label);
    }
    // The caller's map is changed only here, after a successful read. Found numbers replace their
    // entries, and other entries stay.
    for (const auto& preset : found)
        presets[preset.first] = preset.second;
    return 0;
}

int LevelOneGr2API::LensPTZ(PTZ_TYPE type)
{
    // The table's key is the entire query, so a pan to the left requests
    // "/cgi-bin/operator/ptzset?move=left". The second function sends nothing and returns 0.
    return CamLensPTZ(
        cap, type, kMoves,
        [this](const CamLensMove& move) {
            return SendHttpGet(std::string(kPtzSet) + "?" + move.key);
        },
        [] { return 0; }, CAM_LENS_STOP_NEVER);
}

int LevelOneGr2API::SetAudio(AUDIO_TYPE audio)
{
    unsigned int formats = 0;
    cap.GetAudio(formats);
    // A model without audio formats reports success without a request or a check of the type.
    if (formats == 0)
        return 0;
    CamParamMap source = {{Full(kEncoding), ""}};
    int result = GetParams("Audio.AudioSource", source);
    if (result != 0)
        return result;
    // The type is judged after the read, so a camera that fails to answer is reported first. G.711
    // and AAC are accepted.
    std::string target;
    if (audio == AUDIO_TYPE_G711)
        target = "g711";
    else if (audio == AUDIO_TYPE_AAC)
        target = "aac";
    else
        return RET_CAMAPI_BAD_ARGUMENT;
    // An encoding that already matches is not written again.
    if (source[Full(kEncoding)] == target)
        return 0;
    return SetParams({{kEncoding, target}});
}

/*
 * Drives cameras of several generations through inquiry and command CGIs, with the differences
 * held as data in gen_: codec keys, stream keys, quality tables and flags. Settings are mostly
 * changed by reading the current values, altering the wanted keys and writing the whole group
 * back, sometimes only when something differs. Requests go out through send_, and cap_ supplies
 * the model's resolutions, audio and preset count. Several writes are followed by a settling wait,
 * so that the next request meets a camera that has taken the change. Presets count from 0 here and
 * from 1 on the camera.
 */
#include "drivers/sonycamera.h"

#include "driver/camlens.h"
#include "driver/campresets.h"
#include "driver/camsettings.h"

#include <list>
#include <vector>

namespace {

const char kPresets[] = "/command/presetposition.cgi";
// The settle values are handed to CamSettle after a successful write; a codec or audio change gets
// twice the value of a picture or preset change.
const int kPictureSettle = 2;
const int kCodecSettle = 4;
const int kAudioSettle = 4;
const int kPresetSettle = 2;

// The third column is the word the later stop command needs: pan and tilt stop with "motor", zoom
// with "zoom". A wrong word here would address the stop to the other drive. Home has no stop word.
const CamLensMove kMoves[] = {
    {PTZ_PAN_LEFT, "/command/ptzf.cgi?Move=left,5", "motor"},
    {PTZ_PAN_RIGHT, "/command/ptzf.cgi?Move=right,5", "motor"},
    {PTZ_TILT_UP, "/command/ptzf.cgi?Move=up,5", "motor"},
    {PTZ_TILT_DOWN, "/command/ptzf.cgi?Move=down,5", "motor"},
    {PTZ_ZOOM_IN, "/command/ptzf.cgi?Move=tele,5", "zoom"},
    {PTZ_ZOOM_OUT, "/command/ptzf.cgi?Move=wide,5", "zoom"},
    {PTZ_HOME, "/command/presetposition.cgi?HomePos=ptz-recall", ""},
};

CamReadStyle Inquiry()
{
    CamReadStyle style;
    style.reply.form = CAM_REPLY_PAIRS;
    return style;
}

// Applies to writes made through SetParams. Preset and lens requests bypass this style and treat
// their results themselves.
CamWriteStyle Command()
{
    CamWriteStyle style;
    style.sixIsSuccess = true;
    return style;
}

std::string BeforeComma(const std::string& text)
{
    // Without a comma, find gives npos and substr returns the whole text: "640,480" gives "640",
    // and "640" stays "640".
    return text.substr(0, text.find(','));
}

std::string Find(const CamWord* table, const std::string& word)
{
    // A null table means the generation has no such quality setting. Other tables must hold five
    // entries, since that count is passed on unchecked.
    return table == nullptr ? std::string() : CamWordFind(table, 5, word);
}

// Only the HTTP error result is turned into success; other failures pass through.
int SixAsSuccess(int result)
{
    return result == RET_CAMAPI_HTTP_ERROR ? RET_CAMAPI_SUCCESS : result;
}

// The names of the generation 3 list "1,kyvo0,3,Door": position text to
// name, the first pair of a position winning.
std::map<std::string, std::string> SplitPresetList(const std::string& list)
{
    std::map<std::string, std::string> names;
    std::string rest = list;
    for (;;) {
        // For "1,kyvo0,3,Door" the first round takes "1" and "kyvo0" and leaves "3,Door"; the
        // second takes "3" and "Door" and ends, as no comma is left. A last position without a
        // name is dropped.
        size_t comma = rest.find(',');
        if (comma == std::string::npos)
            break;
        std::string position = rest.substr(0, comma);
        rest = rest.substr(comma + 1);
        comma = rest.find(',');
        std::string name = rest.substr(0, comma);
        names.insert({position, name});
        if (comma == std::string::npos)
            break;
        rest = rest.substr(comma + 1);
    }
    return names;
}

} // namespace

int ParseSonyInquiry(const std::string& reply, const std::string& key, std::string& value,
                     const char* separator)
{
    // A null separator is refused with -1 before the reply is looked at; otherwise the result is
    // CamReplyFind's, and the callers here take 0 as found.
    if (separator == nullptr)
        return -1;
    CamReplyStyle style;
    style.form = CAM_REPLY_PAIRS;
    style.separators = separator;
    return CamReplyFind(style, CamReplyWholeLines(reply), key, value);
}

SonyCamera::SonyCamera(const SonyGeneration& generation, CamSendFn send, const CameraCap& cap)
    : gen_(generation), send_(std::move(send)), cap_(cap)
{
}

int SonyCamera::GetParam(const std::string& group, const std::string& key, std::string& value)
{
    // Reads into a map of its own, so the caller's value stays as it was when the read fails.
    CamParamMap params = {{key, value}};
    int result = GetParams(group, params);
    if (result == RET_CAMAPI_SUCCESS)
        value = params[key];
    return result;
}

int SonyCamera::GetParams(const std::string& group, CamParamMap& params)
{
    std::string path = "/command/inquiry.cgi";
    int result = CamQueryAddPair(path, "inq", group);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // Adapts the general send function to the read-only form CamStyleRead expects, by fixing the
    // method to GET.
    CamGetFn get = [this](const std::string& p, std::string* reply) {
        return send_(CAM_METHOD_GET, p, reply);
    };
    return CamStyleRead(get, Inquiry(), path, params);
}

int SonyCamera::SetParam(const std::string& cgi, const std::string& key, const std::string& value)
{
    return SetParams(cgi, {{key, value}});
}

int SonyCamera::SetParams(const std::string& cgi, const CamParamMap& params)
{
    // The name becomes part of the request path, so it is checked before being joined to it.
    if (!CamWordIsSafe(cgi))
        return RET_CAMAPI_BAD_ARGUMENT;
    return CamStyleWrite(send_, Command(), "/command/" + cgi, params);
}

// "640x480" becomes "640" for a width-only generation and "640,0" for the others. Text without an
// "x" gives an empty string, which SetPicture takes as a bad argument.
std::string SonyCamera::ResoText(const std::string& resolution) const
{
    size_t x = resolution.find('x');
    if (x == std::string::npos)
        return std::string();
    std::string width = resolution.substr(0, x);
    return gen_.widthOnly ? width : width + ",0";
}

std::string SonyCamera::JpegQualText(const std::string& quality) const
{
    return Find(gen_.jpegQuality, quality);
}

std::string SonyCamera::Mp4QualText(const std::string& quality) const
{
    return Find(gen_.mp4Quality, quality);
}

std::string SonyCamera::H264QualText(const std::string& quality) const
{
    return Find(gen_.h264Quality, quality);
}

// Finds a model resolution by a part of its text: "640" can yield "640x480". The first entry
// containing the text wins, so the list's order matters. No match, or no list for that video type,
// gives an empty string.
std::string SonyCamera::VirtuelResoText(VIDEO_TYPE video, const std::string& text) const
{
    std::list<std::string> list;
    if (cap_.GetResoList(list, video) != 0)
        return std::string();
    for (const std::string& entry : list) {
        if (entry.find(text) != std::string::npos)
            return entry;
    }
    return std::string();
}

// Switches the camera to the codec by comparing its keys with the wanted values, and writes only
// on a difference. Afterwards it makes sure viewer authentication is on where the generation asks
// for it.
int SonyCamera::SelectCodec(int video)
{
    const SonyCodec* codec = nullptr;
    for (size_t i = 0; i < gen_.codecCount; ++i) {
        if (gen_.codecs[i].video == video)
            codec = &gen_.codecs[i];
    }
    if (codec == nullptr && !gen_.areaSelect)
        return RET_CAMAPI_NOT_POSSIBLE;
    CamParamMap camera;
    // With areaSelect, an unlisted codec still reads the first codec's keys, so a failed read is
    // reported ahead of RET_CAMAPI_NOT_POSSIBLE. The codec table must therefore not be empty for
    // such a generation.
    const SonyCodec& keys = codec != nullptr ? *codec : gen_.codecs[0];
    for (const auto& pair : keys.keys) {
        // Unused key slots are null and have to be skipped, here and in the comparison below.
        if (pair[0] != nullptr)
            camera[pair[0]] = "";
    }
    if (gen_.areaSelect)
        camera["AreaSelect"] = "";
    int result = GetParams("camera", camera);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // "AreaSelect" goes along with a change but makes none.
    if (gen_.areaSelect)
        camera["AreaSelect"] = "off";
    if (codec == nullptr)
        return RET_CAMAPI_NOT_POSSIBLE;
    bool changed = false;
    for (const auto& pair : codec->keys) {
        if (pair[0] != nullptr && camera[pair[0]] != pair[1]) {
            camera[pair[0]] = pair[1];
            changed = true;
        }
    }
    if (changed) {
        // Sends the whole map, including keys that already matched, so the camera gets the codec
        // settings as one set.
        result = SetParams("camera.cgi", camera);
        if (result != RET_CAMAPI_SUCCESS)
            return result;
        // Has to come before the authentication requests, which would otherwise follow a codec
        // change at once.
        CamSettle(kCodecSettle);
    }
    if (!gen_.viewerAuthen)
        return RET_CAMAPI_SUCCESS;
    std::string authen;
    result = GetParam("user", "ViewerAuthen", authen);
    // One return serves two cases: a failed read hands back its error, and a value already "on"
    // hands back success without a write.
    if (result != RET_CAMAPI_SUCCESS || authen == "on")
        return result;
    return SetParam("user.cgi", "ViewerAuthen", "on");
}

// Translates one stream key's source into the camera's text; the caller decides beforehand whether
// the key is wanted at all.
std::string SonyCamera::Target(SONY_SOURCE source, const std::string& resolution,
                               const std::string& frameRate, const std::string& quality) const
{
    switch (source) {
    case SONY_FROM_RESOLUTION: return ResoText(resolution);
    case SONY_FROM_JPEG_QUALITY: return JpegQualText(quality);
    case SONY_FROM_MP4_QUALITY: return Mp4QualText(quality);
    case SONY_FROM_H264_QUALITY: return H264QualText(quality);
    case SONY_FROM_FRAME_RATE: return frameRate;
    }
    return std::string();
}

// An empty argument means leave that setting alone. A resolution or quality that is given must
// translate, or the call ends before any request.
int SonyCamera::SetPicture(const std::string& resolution, const std::string& frameRate,
                           const std::string& quality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0 ||
        (!resolution.empty() && ResoText(resolution).empty()) ||
        (!quality.empty() && JpegQualText(quality).empty()))
        return RET_CAMAPI_BAD_ARGUMENT;
    CamParamMap camera;
    for (size_t i = 0; i < gen_.streamKeyCount; ++i)
        camera[gen_.streamKeys[i].key] = "";
    int result = GetParams("camera", camera);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    CamParamMap wanted;
    for (size_t i = 0; i < gen_.streamKeyCount; ++i) {
        const SonyStreamKey& key = gen_.streamKeys[i];
        // Picks the recorder's word behind this key, to see whether it was given. Every quality
        // source falls to the last branch, so one quality word can set several keys.
        const std::string& given = key.source == SONY_FROM_RESOLUTION   ? resolution
                                   : key.source == SONY_FROM_FRAME_RATE ? frameRate
                                                                        : quality;
        if (!given.empty())
            wanted[key.key] = Target(key.source, resolution, frameRate, quality);
    }
    bool changed = CamParamsMerge(camera, wanted);
    // With a width-only text, "640x480" compares 640 and switches it on, while "1280x960" compares
    // 1280 and switches it off. Setting changed forces the write even if the stream keys all
    // match.
    if (gen_.lightFunnel && !resolution.empty()) {
        // Written with every resolution, never compared.
        camera["LightFunnel"] = CamDecimal(ResoText(resolution)) <= 640 ? "on" : "off";
        changed = true;
    }
    if (!changed)
        return RET_CAMAPI_SUCCESS;
    result = SetParams("camera.cgi", camera);
    // The wait is spent only after a write that succeeded; unchanged settings return earlier
    // without one.
    if (result == RET_CAMAPI_SUCCESS)
        CamSettle(kPictureSettle);
    return result;
}

int SonyCamera::PathPort(int video, int streaming, const std::string& frameRate, int httpPort,
                         std::string& path, int& port)
{
    if (video == VIDEO_TYPE_MJPEG && streaming == STREAMING_TYPE_HTTP) {
        // MJPEG needs no request to the camera: frame rate "15" gives "/mjpeg?speed=15", and an
        // empty one leaves the speed out.
        path = frameRate.empty() ? "/mjpeg" : "/mjpeg?speed=" + frameRate;
        port = httpPort;
        return RET_CAMAPI_SUCCESS;
    }
    // A generation serves MPEG-4 or H.264 over RTSP only if it has that codec's quality table.
    bool rtsp = streaming == STREAMING_TYPE_RTSP &&
                ((video == VIDEO_TYPE_MPEG4 && gen_.mp4Quality != nullptr) ||
                 (video == VIDEO_TYPE_H264 && gen_.h264Quality != nullptr));
    if (!rtsp)
        return RET_CAMAPI_NOT_POSSIBLE;
    std::string value;
    int result = GetParam("camera", "RTSPPort", value);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    result = CamPortFromCamera(value, port);
    // The path is filled only once the port text was accepted, so a failure leaves the caller's
    // path alone.
    if (result == RET_CAMAPI_SUCCESS)
        path = gen_.rtspPath;
    return result;
}

// Prepares detection over the full picture. The camera tells its image width, the model's MJPEG
// list gives the matching height, and both form the window: "640,480" with an entry "640x480" ends
// as area "1,1,640,480".
int SonyCamera::SetMotion()
{
    std::string alarm;
    int result = GetParam("system", "AlarmData", alarm);
    // Written only when not already "on"; a failure here skips the size request below.
    if (result == RET_CAMAPI_SUCCESS && alarm != "on")
        result = SetParam("system.cgi", "AlarmData", "on");
    std::string size;
    if (result == RET_CAMAPI_SUCCESS)
        result = GetParam("camera", "JpImageSize", size);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // The model's MJPEG resolution of the camera's width.
    std::string width = BeforeComma(size);
    std::list<std::string> list;
    std::string height;
    bool found = false;
    if (!width.empty() && cap_.GetResoList(list, VIDEO_TYPE_MJPEG) == 0) {
        for (const std::string& entry : list) {
            size_t x = entry.find('x');
            if (x != std::string::npos && entry.substr(0, x) == width) {
                height = entry.substr(x + 1);
                found = true;
                break;
            }
        }
    }
    // Without a height there is no window to write, so the motion settings stay untouched, though
    // the alarm data may have been switched on by then.
    if (!found)
        return RET_CAMAPI_NOT_POSSIBLE;
    return SetParams("motiondetection.cgi", {{"PositionMode", "current"},
                                              {"Od99Mode", "mod"},
                                              {"Od99Win1", "on"},
                                              {"Od99Win1Area", "1,1," + width + "," + height},
                                              {"Od99Win1Mode", "det"}});
}

int SonyCamera::GetMotion(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    CamParamMap motion = {{"Od99ThresholdR", ""}, {"Od99ThresholdG", ""}, {"Od99ThresholdB", ""},
                          {"Od99MinObjectSize", ""}};
    int result = GetParams("motiondetection", motion);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    int size = CamDecimal(BeforeComma(motion["Od99MinObjectSize"]));
    // Red stands for all three colours, as SetMotionParams writes one threshold to each.
    threshold = CamDecimal(motion["Od99ThresholdR"]);
    // Maps the object size back to a percentage: "8,8" gives 30, "32,32" gives 60 and "64,64"
    // gives 90. A percentage of 50 written by SetMotionParams therefore reads back as 60.
    percentage = size < 32 ? 30 : size < 64 ? 60 : 90;
    // Neither value is read from this camera; -1 stands in both outputs.
    sensitivity = -1;
    objectSize = -1;
    return RET_CAMAPI_SUCCESS;
}

// A negative argument keeps the camera's value, which was read first and goes back with the rest.
// The write takes place even if nothing differs.
int SonyCamera::SetMotionParams(int threshold, int percentage)
{
    CamParamMap motion = {{"Od99ThresholdR", ""}, {"Od99ThresholdG", ""}, {"Od99ThresholdB", ""},
                          {"Od99MinObjectSize", ""}};
    int result = GetParams("motiondetection", motion);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    if (threshold >= 0) {
        for (const char* key : {"Od99ThresholdR", "Od99ThresholdG", "Od99ThresholdB"})
            motion[key] = std::to_string(threshold);
    }
    // Three size steps: up to 34 gives "8,8", 35 to 69 gives "32,32", and 70 or more gives
    // "64,64".
    if (percentage >= 0)
        motion["Od99MinObjectSize"] = percentage <= 34 ? "8,8" : percentage <= 69 ? "32,32" : "64,64";
    return SetParams("motiondetection.cgi", motion);
}

int SonyCamera::SetAudio(int audio)
{
    // Starts at zero, so a mask that is not filled counts as no audio. Such a model reports
    // success without a request, whatever type was asked for.
    unsigned int mask = 0;
    cap_.GetAudio(mask);
    if (mask == 0)
        return RET_CAMAPI_SUCCESS;
    CamParamMap camera = {{"AudInCodec", ""}, {"AudioInVolume", ""}, {"AudioIn", ""}};
    int result = GetParams("camera", camera);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // The volume is set only when the input is being switched on; an input already on keeps its
    // own volume.
    if (camera["AudioIn"] != "on") {
        camera["AudioIn"] = "on";
        camera["AudioInVolume"] = "10";
    }
    // An unknown type is refused after the read but before the write, so the camera keeps its
    // settings.
    if (audio == AUDIO_TYPE_G726)
        camera["AudInCodec"] = "g726_32";
    else if (audio == AUDIO_TYPE_G711)
        camera["AudInCodec"] = "g711_64";
    else
        return RET_CAMAPI_BAD_ARGUMENT;
    result = SetParams("camera.cgi", camera);
    if (result == RET_CAMAPI_SUCCESS)
        CamSettle(kAudioSettle);
    return result;
}

int SonyCamera::Post(const std::string& path)
{
    // Passes no place for a reply and returns the result as it is, without the leniency of
    // SixAsSuccess.
    return send_(CAM_METHOD_POST, path, nullptr);
}

int SonyCamera::SetPreset(int number, const std::string& name)
{
    int result = CamPresetCheckPosition(cap_, number);
    if (result == RET_CAMAPI_SUCCESS)
        result = CamPresetCheckName(name, number, 31, ",%&+=");
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    std::string position = std::to_string(number + 1);
    // The position is cleared before it is set, so number 0 sends "PresetClear=1" and then
    // "PresetSet=1," with the encoded name. A failed clear stops the set.
    result = Post(std::string(kPresets) + "?PresetClear=" + position);
    if (result == RET_CAMAPI_SUCCESS)
        result = Post(std::string(kPresets) + "?PresetSet=" + position + "," + CamEncode(name));
    if (result == RET_CAMAPI_SUCCESS)
        CamSettle(kPresetSettle);
    return result;
}

int SonyCamera::DelPreset(int number)
{
    int result = CamPresetCheckPosition(cap_, number);
    // An invalid position ends here without a request, and only a successful clear is followed by
    // the wait.
    if (result == RET_CAMAPI_SUCCESS)
        result = Post(std::string(kPresets) + "?PresetClear=" + std::to_string(number + 1));
    if (result == RET_CAMAPI_SUCCESS)
        CamSettle(kPresetSettle);
    return result;
}

// Reads the names by position, keeps the recorder's own and clears the others on the camera, so
// this read also changes the camera.
int SonyCamera::GetPresets(std::map<int, std::string>& presets)
{
    int count = 0;
    cap_.GetPresetCnt(count);
    if (count < 1)
        return RET_CAMAPI_NOT_POSSIBLE;
    std::string reply;
    int result = CamPresetListRead(send_, "/command/inquiry.cgi?inq=presetposition", reply);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // One slot for each position of the model; positions the reply does not mention stay empty.
    std::vector<std::string> names(count);
    if (gen_.presetList) {
        std::string list;
        if (ParseSonyInquiry(reply, "PresetName", list, "=") != 0)
            return RET_CAMAPI_KEY_MISSING;
        std::map<std::string, std::string> byPosition = SplitPresetList(list);
        for (int position = 0; position < count; ++position) {
            // The camera's positions start at 1, so slot 0 looks up "1". Listed positions beyond
            // the model's count are ignored.
            auto found = byPosition.find(std::to_string(position + 1));
            if (found != byPosition.end())
                names[position] = found->second;
        }
    } else {
        bool any = false;
        for (int position = 0; position < count; ++position) {
            std::string value;
            if (ParseSonyInquiry(reply, "PrePos" + std::to_string(position + 1), value, "=") == 0) {
                names[position] = BeforeComma(value);
                any = true;
            }
        }
        // A reply without a single position is an error rather than an empty list, and nothing has
        // been cleared by then.
        if (!any)
            return RET_CAMAPI_KEY_MISSING;
    }
    std::map<int, std::string> own;
    std::vector<CamForeignPreset> foreign;
    CamPresetCollect(count, [&names](int position) { return names[position]; }, own, foreign);
    // Copied before the removal, so the caller has the names even if clearing fails and its error
    // is returned. Other entries already in the map stay.
    for (const auto& entry : own)
        presets[entry.first] = entry.second;
    CamPresetRemoval how;
    how.method = CAM_METHOD_POST;
    how.path = kPresets;
    how.item = "PresetClear";
    how.form = CAM_LIST_COMMA;
    how.word = CamPresetNumberWord;
    return CamPresetRemoveForeign(send_, how, foreign);
}

int SonyCamera::LensPreset(int number)
{
    int result = CamPresetCheckPosition(cap_, number);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // Number 2 sends "PresetCall=3," and the generation's call value. An HTTP error from the
    // recall counts as success.
    return SixAsSuccess(send_(CAM_METHOD_GET,
                              std::string(kPresets) + "?PresetCall=" +
                                  std::to_string(number + 1) + "," + gen_.callValue,
                              nullptr));
}

int SonyCamera::LensPTZ(int type)
{
    // Carries the stop word from the move callback to the stop callback: after "Move=left,5" it
    // holds "motor", and the stop sends "Move=stop,motor". Both capture this local by reference,
    // so they must not be kept beyond this call.
    const char* stopWord = "";
    return CamLensPTZ(
        cap_, type, kMoves,
        [this, &stopWord](const CamLensMove& move) {
            stopWord = move.value;
            int result = send_(CAM_METHOD_GET, move.key, nullptr);
            // The generation decides whether an HTTP error after a move is success; CamLensPTZ
            // judges the move by this result. The stop below is lenient for all generations.
            return gen_.moveSixIsSuccess ? SixAsSuccess(result) : result;
        },
        [this, &stopWord]() {
            return SixAsSuccess(
                send_(CAM_METHOD_GET, std::string("/command/ptzf.cgi?Move=stop,") + stopWord, nullptr));
        },
        CAM_LENS_STOP_AFTER_SUCCESS);
}

/*
 * Drives a camera through plain HTTP GET requests, reading the current setting first where a write
 * may prove needless. The stream setters store the recorder's words and send only the JPEG
 * quality; size and frame rate reach the camera later, inside the path that StreamPath builds
 * around a newly requested UID. Motion sensitivity passes through word bands in both directions,
 * so a number read back can differ from the one set. Preset calls share a range check against the
 * capability record taken in by the constructor, and lens moves come from a table of queries.
 */
#include "drivers/camapi-panasonic-gr2.h"

#include "driver/camlens.h"
#include "driver/campairs.h"
#include "driver/campresets.h"
#include "driver/camstreamwords.h"
#include "driver/camwords.h"
#include "foundation/ekdiag.h"

namespace {

const char kSettings[] = "/cgi-bin/getdata";
// The rectangle and its enable flag travel together, so a sensitivity change in SetMDParam also
// sends the area again and switches it on, just as SetMotion does.
const char kArea[] = "/cgi-bin/set_vmdarea?area1_ulx=0&area1_uly=56&area1_brx=638&area1_bry=438"
                     "&area1_state=enable";

// The catalogue lists the sizes as width x height; the camera takes the width.
const CamWord kResolution[] = {
    {"QVGA", "320"}, {"VGA", "640"}, {"320x240", "320"}, {"640x480", "640"}, {"1280x1024", "1280"},
};
// The camera's numbers fall as the recorder's rise: "1" becomes "9" and "5" becomes "0".
const CamWord kQuality[] = {{"1", "9"}, {"2", "6"}, {"3", "4"}, {"4", "2"}, {"5", "0"}};

// The camera's sensitivity words, in the order of their bands.
struct SenseBand {
    int top;            // the band's highest number
    const char* word;
    int value;          // the number the word reads as
};
// Rows must stay in rising order of top, because SenIntToStrText takes the first band that reaches
// the number: 16 is past 15 and lands in "mid".
const SenseBand kSense[] = {
    {15, "low", 15}, {30, "mid", 30}, {45, "high", 45}, {60, "high3", 60}, {75, "high2", 75},
};
// Takes the numbers above 75; its top is not read.
const SenseBand kSenseTop = {0, "high1", 100};

const CamStreamPair kServed[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};

// The second field is the query that LensPTZ appends to camctrl. Home goes out as preset 0, a
// number that CheckPresetNumber refuses, so LensPreset cannot reach it.
const CamLensMove kMoves[] = {
    {PTZ_PAN_LEFT, "pan=-2&tilt=0", ""}, {PTZ_PAN_RIGHT, "pan=2&tilt=0", ""},
    {PTZ_TILT_UP, "pan=0&tilt=-2", ""},  {PTZ_TILT_DOWN, "pan=0&tilt=2", ""},
    {PTZ_ZOOM_IN, "zoom=3", ""},         {PTZ_ZOOM_OUT, "zoom=-3", ""},
    {PTZ_HOME, "preset=0", ""},
};

// Drops control bytes and DEL so that a rejected name cannot break up its log line. The loop
// variable is unsigned so that bytes from 0x80 up, as in UTF-8 text, compare as large numbers and
// are kept.
std::string Printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7F)
            out += static_cast<char>(c);
    }
    return out;
}

} // namespace

PanasonicGr2API::PanasonicGr2API(std::string host, int port, std::string user,
                                 std::string password, std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    // CheckPresetNumber and LensPTZ consult this record, so it has to be in place before any
    // preset or lens call.
    cap = record;
}

PanasonicGr2API::~PanasonicGr2API() {}

int PanasonicGr2API::GetParam(const std::string& key, std::string& value)
{
    CamReadStyle style;
    style.reply.separators = ",";
    CamParamMap params = {{key, ""}};
    int result = ReadParamsAs(style, kSettings, params);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    const std::string& found = params[key];
    // The empty case is split off because substr(1) throws on an empty string; a value of one
    // character gives "". On a failed read the caller's value stays untouched.
    value = found.empty() ? std::string() : found.substr(1);
    return RET_CAMAPI_SUCCESS;
}

// Knows codec names for MJPEG and MPEG-4 only; another video type is refused before a request goes
// out. The caller's uid is written only on success.
int PanasonicGr2API::GetUid(VIDEO_TYPE video, std::string& uid)
{
    const char* codec = video == VIDEO_TYPE_MJPEG ? "jpeg" : video == VIDEO_TYPE_MPEG4 ? "mpeg4" : nullptr;
    if (codec == nullptr)
        return RET_CAMAPI_NOT_POSSIBLE;
    std::string path = std::string("/cgi-bin/getuid?FILE=2&vcodec=") + codec;
    int result = CamQueryAddPair(path, "ch", channel);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    CamParamMap params = {{"UID", ""}};
    // This reply is read with the default style, not with the comma separator that the settings
    // list needs.
    result = ReadParamsAs(CamReadStyle(), path, params);
    if (result == RET_CAMAPI_SUCCESS)
        uid = params["UID"];
    return result;
}

// Several recorder words may share one width: "VGA" and "640x480" both give "640".
std::string PanasonicGr2API::GetRealResoText(const std::string& resolution)
{
    return CamWordFind(kResolution, resolution);
}

std::string PanasonicGr2API::GetRealQualText(const std::string& quality)
{
    return CamWordFind(kQuality, quality);
}

// Negative numbers give an empty word, 0 to 15 give "low", and there is no upper limit: 76 and 500
// both give "high1".
std::string PanasonicGr2API::SenIntToStrText(int sensitivity)
{
    if (sensitivity < 0)
        return std::string();
    for (const SenseBand& band : kSense) {
        if (sensitivity <= band.top)
            return band.word;
    }
    return kSenseTop.word;
}

// Returns the number of the word's band, not the one once set: 40 is sent as "high" and comes back
// as 45. A word outside the table gives 0.
int PanasonicGr2API::SenStrToIntText(const std::string& word)
{
    for (const SenseBand& band : kSense) {
        if (word == band.word)
            return band.value;
    }
    return word == kSenseTop.word ? kSenseTop.value : 0;
}

// Serves both streams, which differ only in the members that the last three arguments refer to.
// The camera holds one JPEG quality for both, so the later call decides it.
int PanasonicGr2API::SetStreamOf(const std::string& resolution, const std::string& frameRate,
                                 const std::string& quality, std::string& storedResolution,
                                 std::string& storedFrameRate, std::string& storedQuality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0 ||
        (!resolution.empty() && !CamWordKnown(kResolution, resolution)) ||
        (!quality.empty() && !CamWordKnown(kQuality, quality)))
        return RET_CAMAPI_BAD_ARGUMENT;
    // The level is read even when no quality is given, so a camera that does not answer fails the
    // call.
    std::string level;
    int result = GetParam("LIVEQUAL", level);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // Compares in the camera's own numbers: quality "3" maps to "4", and if LIVEQUAL already reads
    // "4" no request is sent.
    if (!quality.empty() && GetRealQualText(quality) != level) {
        result = SendHttpGet("/cgi-bin/set_jpeg?jpeg_quality=" + GetRealQualText(quality));
        if (result != RET_CAMAPI_SUCCESS)
            return result;
    }
    // Comes last so that a failed read or write leaves the stored words as they were.
    CamKeepStreamWords({storedResolution, storedFrameRate, storedQuality},
                       {resolution, frameRate, quality});
    return RET_CAMAPI_SUCCESS;
}

int PanasonicGr2API::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    return SetStreamOf(resolution, frameRate, quality, reso, fps, this->quality);
}

int PanasonicGr2API::SetLiveStream(std::string resolution, std::string frameRate,
                                   std::string quality)
{
    return SetStreamOf(resolution, frameRate, quality, liveReso, liveFps, liveQuality);
}

int PanasonicGr2API::SetShotReso(std::string resolution)
{
    if (CamCheckRecorderWords({resolution}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    shotReso = resolution;
    return RET_CAMAPI_SUCCESS;
}

int PanasonicGr2API::StreamPath(const std::string& resolution, const std::string& frameRate,
                                std::string& path, int& port)
{
    if (CamCheckRecorderWords({channel}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    // Each call asks the camera for a UID, so fetching a path needs a reachable camera and can
    // fail.
    std::string uid;
    int result = GetUid(vdoType, uid);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // GetUid lets MPEG-4 through, so this check is what limits the path to MJPEG over HTTP.
    if (CamCheckPair(kServed, vdoType, stmType) != RET_CAMAPI_SUCCESS)
        return RET_CAMAPI_NOT_POSSIBLE;
    std::string built = "cgi-bin/jpeg?connect=start";
    if (!frameRate.empty())
        built += "&framerate=" + frameRate;
    if (!resolution.empty())
        built += "&resolution=" + GetRealResoText(resolution);
    if (CamQueryAddPair(built, "UID", uid) != RET_CAMAPI_SUCCESS)
        return RET_CAMAPI_FAIL;
    path = built + "&ch=" + channel;
    port = this->port;
    return RET_CAMAPI_SUCCESS;
}

int PanasonicGr2API::GetPathPort(std::string& path, int& port)
{
    return StreamPath(reso, fps, path, port);
}

int PanasonicGr2API::GetLivePathPort(std::string& path, int& port)
{
    return StreamPath(liveReso, liveFps, path, port);
}

int PanasonicGr2API::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = "/cgi-bin/camera";
    // Without a stored shot size the path carries no query at all.
    if (!shotReso.empty())
        path += "?resolution=" + GetRealResoText(shotReso);
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

int PanasonicGr2API::SetMotion()
{
    return SendHttpGet(std::string(kArea) + "&preno=1");
}

// Cuts one character off each end of the value, where GetParam cuts only the first, so a
// five-character value around "mid" gives "mid". Anything shorter than two characters gives an
// empty word.
int PanasonicGr2API::ReadSense(std::string& word)
{
    CamReadStyle style;
    style.reply.separators = ",";
    CamParamMap params = {{"VMDSENSE", ""}};
    int result = ReadParamsAs(style, kSettings, params);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    const std::string& found = params["VMDSENSE"];
    word = found.size() < 2 ? std::string() : found.substr(1, found.size() - 2);
    return RET_CAMAPI_SUCCESS;
}

int PanasonicGr2API::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    std::string word;
    int result = ReadSense(word);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    sensitivity = SenStrToIntText(word);
    // Only sensitivity is read from this camera; -1 fills the other three.
    threshold = -1;
    percentage = -1;
    objectSize = -1;
    return RET_CAMAPI_SUCCESS;
}

int PanasonicGr2API::SetMDParam(int sensitivity, int, int, int)
{
    std::string current;
    int result = ReadSense(current);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    std::string word = SenIntToStrText(sensitivity);
    // A negative sensitivity means no change, and so does a number in the band already set: with
    // "low" active, 10 sends nothing. The read above comes first, so its failure is returned even
    // for a negative number.
    if (sensitivity < 0 || word == current)
        return RET_CAMAPI_SUCCESS;
    return SendHttpGet(std::string(kArea) + "&area_sens=" + word + "&preno=1");
}

// Presets are numbered 1 to the model's count here.
int PanasonicGr2API::CheckPresetNumber(int number, bool zeroOnly)
{
    int count = 0;
    cap.GetPresetCnt(count);
    // The flag matters only for a negative count. With -1, zeroOnly lets it pass here and the
    // range check below answers BAD_ARGUMENT; without it the answer is NOT_POSSIBLE. Both refuse
    // the number.
    if (zeroOnly ? count == 0 : count < 1)
        return RET_CAMAPI_NOT_POSSIBLE;
    if (number < 1 || number > count)
        return RET_CAMAPI_BAD_ARGUMENT;
    return RET_CAMAPI_SUCCESS;
}

int PanasonicGr2API::DelPreset(int number, std::string)
{
    int result = CheckPresetNumber(number, true);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return SendHttpGet("cgi-bin/camposiset?presetdel=" + std::to_string(number));
}

int PanasonicGr2API::SetPreset(int number, std::string name)
{
    int result = CheckPresetNumber(number, true);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    if (CamPresetCheckName(name, number, 0, nullptr) != RET_CAMAPI_SUCCESS) {
        EKDiagLine(LOG_ERR, "camapi-panasonic-gr2", __LINE__, "SetPreset",
                   "Invalid preset name length: %s", Printable(name).c_str());
        return RET_CAMAPI_BAD_ARGUMENT;
    }
    // All three built first: a name too long for the naming request must not
    // leave the preset deleted and stored without it.
    std::string number_ = std::to_string(number);
    // The order counts: the number is cleared, then stored, then named. The name is free text and
    // needs encoding, while the number is already range-checked digits.
    CamWritePlan plan;
    plan.AddRequest(CAM_METHOD_GET, "cgi-bin/camposiset?presetdel=" + number_);
    plan.AddRequest(CAM_METHOD_GET, "cgi-bin/camposiset?presetset=" + number_);
    plan.AddRequest(CAM_METHOD_GET, "cgi-bin/set_preposi?preno=" + number_ +
                                        "&preposiid_display=1&preposiid=" + CamEncode(name));
    return plan.Send(HttpSendFn());
}

int PanasonicGr2API::LensPreset(int number, std::string)
{
    int result = CheckPresetNumber(number, false);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return SendHttpGet("cgi-bin/camctrl?preset=" + std::to_string(number));
}

int PanasonicGr2API::LensPTZ(PTZ_TYPE type)
{
    return CamLensPTZ(
        cap, type, kMoves,
        [this](const CamLensMove& move) {
            return SendHttpGet(std::string("cgi-bin/camctrl?") + move.key);
        },
        nullptr, CAM_LENS_STOP_NEVER);
}

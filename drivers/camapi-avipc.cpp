/*
 * Drives a camera through one HTTP parameter script and a few fixed request paths. Stream settings
 * are read as a group, compared with the wanted words and written back only on a difference, after
 * which the base class is called with the same words. The path getters build their paths from the
 * channel, resolution, video type and streaming type held in the base class. Preset calls check
 * the position against cap before they send anything, and listing the presets can also remove some
 * from the camera.
 */
#include "drivers/camapi-avipc.h"

#include "driver/camapiutils.h"
#include "driver/camlens.h"
#include "driver/campairs.h"
#include "driver/camparamcgi.h"
#include "driver/campresets.h"
#include "drivers/avipcprotocol.h"
#include "foundation/ekdiag.h"

namespace {

const char kPresetConfig[] = "/com/ptzconfig.cgi";
const char kPresetMove[] = "/com/ptz.cgi";
const char kShot[] = "/cgi-bin/jpg/image.cgi";

const char kResolution[] = "Image.I0.Appearance4.Resolution";
const char* const kFpsKeys[] = {"Image.I0.Stream1.FPS", "Image.I0.Stream2.FPS",
                                "Image.I0.Stream3.FPS", "Image.I0.Stream4.FPS"};
const char* const kCompressionKeys[] = {
    "Image.I0.Appearance1.Compression", "Image.I0.Appearance2.Compression",
    "Image.I0.Appearance3.Compression", "Image.I0.Appearance4.Compression"};

const CamLensMove kMoves[] = {
    {PTZ_PAN_LEFT, "/cgi-bin/com/ptz.cgi?move=left&speed=10", ""},
    {PTZ_PAN_RIGHT, "/cgi-bin/com/ptz.cgi?move=right&speed=10", ""},
    {PTZ_TILT_UP, "/cgi-bin/com/ptz.cgi?move=up&speed=10", ""},
    {PTZ_TILT_DOWN, "/cgi-bin/com/ptz.cgi?move=down&speed=10", ""},
    {PTZ_ZOOM_IN, "/cgi-bin/com/ptz.cgi?rzoom=100", ""},
    {PTZ_ZOOM_OUT, "/cgi-bin/com/ptz.cgi?rzoom=-100", ""},
    {PTZ_HOME, "/cgi-bin/com/ptz.cgi?move=home&speed=10", ""},
};

const CamStreamPair kMjpegPair[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};
const CamStreamPair kMpeg4Pair[] = {{VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP}};

const size_t kPresetNameBytes = 30;

// Sets every key to value as soon as one of them differs.
template <size_t N>
bool ChangeAll(CamParamMap& params, const char* const (&keys)[N], const std::string& value)
{
    // With rates 10, 10, 5, 10 and a wanted 10, the third key differs, so all four are set to 10
    // and the result is true. With four tens nothing is written and the result is false. The
    // values are compared as text.
    for (const char* key : keys) {
        if (params[key] != value) {
            for (const char* other : keys)
                params[other] = value;
            return true;
        }
    }
    return false;
}

// Position 3 gives PTZ.PresetPos.P3.Pos, the key GetPresets looks up in the list reply.
std::string PresetKey(int position)
{
    return "PTZ.PresetPos.P" + std::to_string(position) + ".Pos";
}

} // namespace

AVIPCAPI::AVIPCAPI(std::string host, int port, std::string user, std::string password,
                   std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    // The base constructor is not given the record, so cap is filled here; the audio, lens and
    // preset calls depend on it.
    cap = record;
}

AVIPCAPI::~AVIPCAPI() {}

int AVIPCAPI::GetParam(const std::string& key, std::string& value)
{
    return CamParamCgiReadKey(HttpGetFn(), kAvipcScript, key, value);
}

int AVIPCAPI::SetParam(const std::string& key, const std::string& value)
{
    return SetParams({{key, value}});
}

int AVIPCAPI::GetParams(const std::string& group, CamParamMap& params)
{
    return CamParamCgiRead(HttpGetFn(), kAvipcScript, group, params);
}

int AVIPCAPI::SetParams(const CamParamMap& params)
{
    return CamParamCgiUpdate(HttpSendFn(), kAvipcScript, params);
}

std::string AVIPCAPI::GetRealQualText(const std::string& quality)
{
    return AvipcQualityText(quality);
}

std::string AVIPCAPI::ParsePresetName(const std::string& value)
{
    // Searching from the end keeps a tilde that belongs to the name: "Gate~A~7" gives "Gate~A". A
    // value without a tilde is returned whole.
    size_t tilde = value.rfind('~');
    return tilde == std::string::npos ? value : value.substr(0, tilde);
}

int AVIPCAPI::UpdateStream(bool live, const std::string& resolution, const std::string& frameRate,
                           const std::string& quality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    const std::string compression = GetRealQualText(quality);
    // An empty word means that the setting stays as it is, so only a non-empty quality without a
    // camera text is refused.
    if (!quality.empty() && compression.empty())
        return RET_CAMAPI_BAD_ARGUMENT;

    // Seeds the map with the nine keys used below: one resolution, four rates and four
    // compressions. The bare image[key] statements insert a missing key with an empty value.
    CamParamMap image = {{kResolution, ""}};
    for (const char* key : kFpsKeys)
        image[key];
    for (const char* key : kCompressionKeys)
        image[key];
    int result = GetParams("Image", image);
    if (result != 0)
        return result;
    bool changed = false;
    if (!resolution.empty() && image[kResolution] != resolution) {
        image[kResolution] = resolution;
        changed = true;
    }
    // The |= form runs ChangeAll even when changed is already true; a short-circuit test on
    // changed would skip the rate or the compression.
    if (!frameRate.empty())
        changed |= ChangeAll(image, kFpsKeys, frameRate);
    if (!quality.empty())
        changed |= ChangeAll(image, kCompressionKeys, compression);
    // The whole map is sent, not just the keys that differ. When nothing differs no update is
    // sent, but the base class is still called.
    if (changed) {
        result = SetParams(image);
        if (result != 0)
            return result;
    }
    // Reached only when the read and any write have succeeded, so the base class never gets words
    // the camera refused.
    return live ? CameraAPI::SetLiveStream(resolution, frameRate, quality)
                : CameraAPI::SetStream(resolution, frameRate, quality);
}

int AVIPCAPI::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    return UpdateStream(false, resolution, frameRate, quality);
}

int AVIPCAPI::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    return UpdateStream(true, resolution, frameRate, quality);
}

int AVIPCAPI::StreamPath(const std::string& resolution, std::string& path, int& port)
{
    // Recording and live share vdoType and stmType, so both getters take the same branch and
    // differ only in the resolution they pass.
    const bool mjpeg = CamCheckPair(kMjpegPair, vdoType, stmType) == 0;
    if (!mjpeg && CamCheckPair(kMpeg4Pair, vdoType, stmType) != 0)
        return RET_CAMAPI_NOT_POSSIBLE;
    if (CamCheckRecorderWords({channel, resolution}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    // Channel "1" gives /mjpg/1/video.mjpg, without the resolution. The port parameter hides the
    // member, hence this->port.
    if (mjpeg) {
        path = "/mjpg/" + channel + "/video.mjpg";
        port = this->port;
        return 0;
    }
    // Channel "1" and resolution "640x480" give /mpeg4/1/media.amp?resolution=640x480. The path is
    // set before the port lookup, so callers must go by the result and not by a filled path.
    path = "/mpeg4/" + channel + "/media.amp";
    if (!resolution.empty())
        path += "?resolution=" + resolution;
    return AvipcRtspPort(HttpGetFn(), port);
}

int AVIPCAPI::GetPathPort(std::string& path, int& port)
{
    return StreamPath(reso, path, port);
}

int AVIPCAPI::GetLivePathPort(std::string& path, int& port)
{
    return StreamPath(liveReso, path, port);
}

int AVIPCAPI::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    if (CamCheckRecorderWords({shotReso}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    path = kShot;
    if (!shotReso.empty())
        path += "?resolution=" + shotReso;
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return 0;
}

int AVIPCAPI::SetAudio(AUDIO_TYPE audio)
{
    return AvipcSetAudio(HttpGetFn(), HttpSendFn(), cap, audio, 0, nullptr);
}

int AVIPCAPI::LensPTZ(PTZ_TYPE type)
{
    // The key of a kMoves row is the complete request. The stop callback sends nothing and reports
    // 0.
    return CamLensPTZ(
        cap, type, kMoves, [this](const CamLensMove& move) { return SendHttpGet(move.key); },
        [] { return 0; }, CAM_LENS_STOP_NEVER);
}

int AVIPCAPI::PresetRequest(const char* path, const char* item, int number,
                            const std::string& name)
{
    // The number serves only for this check and is not sent; the camera finds the preset by its
    // name, so callers must pass the right one.
    int result = CamPresetCheckPosition(cap, number);
    if (result != 0)
        return result;
    std::string request = path;
    CamQueryAddEncoded(request, item, name);
    result = SendHttpGet(request);
    return result == RET_CAMAPI_HTTP_ERROR ? RET_CAMAPI_SUCCESS : result;
}

int AVIPCAPI::SetPreset(int number, std::string name)
{
    // Checked ahead of the name so that a bad position returns the checker's own result;
    // PresetRequest checks it again.
    int result = CamPresetCheckPosition(cap, number);
    if (result != 0)
        return result;
    if (CamPresetCheckName(name, number, kPresetNameBytes, nullptr) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    return PresetRequest(kPresetConfig, "setserverpresetname", number, name);
}

int AVIPCAPI::DelPreset(int number, std::string name)
{
    return PresetRequest(kPresetConfig, "removeserverpresetname", number, name);
}

int AVIPCAPI::LensPreset(int number, std::string name)
{
    return PresetRequest(kPresetMove, "gotoserverpresetname", number, name);
}

int AVIPCAPI::GetPresets(std::map<int, std::string>& presets)
{
    // Asking about position 0 tests the capability and also yields count, the number of positions
    // to look up.
    int count = 0;
    if (CamPresetCheckPosition(cap, 0, &count) != 0) {
        EKLOGERR("No preset capability.");
        return RET_CAMAPI_NOT_POSSIBLE;
    }
    std::string request;
    CamParamCgiListPath(kAvipcScript, "PTZ.PresetPos", request);
    std::string reply;
    int result = CamPresetListRead(HttpSendFn(), request, reply);
    if (result != 0)
        return result;
    // A list that names no position at all is no list either: reading it as
    // empty positions would remove presets that are there.
    std::map<int, std::string> names;
    // Covers positions 0 to count - 1; one that the reply does not list stays out of names.
    for (int position = 0; position < count; ++position) {
        std::string value;
        if (FindKeyVal(reply, PresetKey(position), value, "=") == 0)
            names[position] = ParsePresetName(value);
    }
    if (names.empty())
        return RET_CAMAPI_KEY_MISSING;

    std::vector<CamForeignPreset> foreign;
    // For a position without an entry, operator[] gives the callback an empty name.
    CamPresetCollect(
        count, [&names](int position) { return names[position]; }, presets, foreign);
    // Uses the same path and item as DelPreset, and sixIsSuccess matches the way PresetRequest
    // treats that code.
    CamPresetRemoval how;
    how.path = kPresetConfig;
    how.item = "removeserverpresetname";
    how.onePerRequest = true;
    how.sixIsSuccess = true;
    how.word = CamPresetNameWord;
    result = CamPresetRemoveForeign(HttpSendFn(), how, foreign);
    // A failed removal fails the whole call, although the presets have been collected by then.
    if (result != 0) {
        EKLOGERR("Remove not-utf8 preset failed.");
        return result;
    }
    return 0;
}

/*
 * Carries the Edimax requests as free functions: the caller passes in the functions that send, so
 * no connection or state is held here. Parameters are listed by group and updated through
 * param.cgi, while the pixel mode goes through the "/form/enet" page. EdimaxSetStreams ties these
 * together: it checks the words, reads the current values of one or two image streams, plans the
 * writes and sends the plan last, so a failed check or read leaves the camera unchanged.
 */
#include "drivers/edimaxprotocol.h"

#include "driver/camlens.h"
#include "driver/campairs.h"
#include "driver/camparams.h"
#include "driver/camsettings.h"

namespace {

const char kParamCgi[] = "/camera-cgi/admin/param.cgi";
const char kUpdate[] = "/camera-cgi/admin/param.cgi?action=update";
const char kFixedRtspName[] = "KyvoStream";

const CamLensMove kMoves[] = {
    {PTZ_PAN_LEFT, "left", ""},  {PTZ_PAN_RIGHT, "right", ""}, {PTZ_TILT_UP, "up", ""},
    {PTZ_TILT_DOWN, "down", ""}, {PTZ_HOME, "center", ""},
};

const CamStreamPair kMjpegHttp[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};
const CamStreamPair kMpeg4Rtsp[] = {{VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP}};

// One image stream's parameter names with the values read for them. The three full names serve as
// keys into values; the two groups are what a read asks for.
struct EdimaxStream {
    std::string resolution;   // "root.Image.I0.Appearance.Resolution"
    std::string compression;
    std::string fps;          // "Image.I0.Stream.FPS"
    std::string appearance;   // the group "Image.I0.Appearance"
    std::string streamGroup;  // "Image.I0.Stream"
    std::string wantedQuality;
    CamParamMap values;
};

EdimaxStream MakeStream(int index, const char* compressionWord)
{
    const std::string image = "Image.I" + std::to_string(index);
    EdimaxStream s;
    s.appearance = image + ".Appearance";
    s.streamGroup = image + ".Stream";
    s.resolution = "root." + s.appearance + ".Resolution";
    s.compression = "root." + s.appearance + "." + compressionWord;
    // This name has no "root." prefix, unlike the two above, and is not put into values here:
    // ReadFps fetches it from another group and adds it.
    s.fps = s.streamGroup + ".FPS";
    s.values[s.resolution];
    s.values[s.compression];
    return s;
}

int ReadAppearance(const CamGetFn& get, EdimaxStream& s)
{
    return EdimaxGetParams(get, true, s.appearance, s.values);
}

int ReadFps(const CamGetFn& get, EdimaxStream& s)
{
    std::string value;
    int result = EdimaxGetParam(get, s.streamGroup, s.fps, value);
    if (result == 0)
        s.values[s.fps] = value;
    return result;
}

} // namespace

int EdimaxGetParams(const CamGetFn& get, bool emptyMapSends, const std::string& group,
                    CamParamMap& params)
{
    std::string path = kParamCgi;
    if (CamQueryAddPair(path, "action", "list") != 0 || CamQueryAddPair(path, "group", group) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    CamReadStyle style;
    style.emptyMapSends = emptyMapSends;
    return CamStyleRead(get, style, path, params);
}

int EdimaxSetParams(const CamSendFn& send, bool emptyMapSends, const CamParamMap& params)
{
    CamWriteStyle style;
    style.emptyMapSends = emptyMapSends;
    return CamStyleWrite(send, style, kUpdate, params);
}

int EdimaxGetParam(const CamGetFn& get, const std::string& group, const std::string& key,
                   std::string& value)
{
    CamParamMap one = {{key, value}};
    int result = EdimaxGetParams(get, true, group, one);
    if (result == 0)
        value = one[key];
    return result;
}

int EdimaxFormPath(const std::string& page, const CamParamMap& fields, std::string& path)
{
    std::string built = "/form/enet";
    if (CamQueryAddPair(built, "enet_source", page) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    for (const auto& field : fields) {
        if (CamQueryAddPair(built, field.first, field.second) != 0)
            return RET_CAMAPI_BAD_ARGUMENT;
    }
    // Assigned only once all pairs are accepted, so on failure the caller's path is untouched.
    path = built;
    return RET_CAMAPI_SUCCESS;
}

int EdimaxForm(const CamGetFn& get, const std::string& page, const CamParamMap& fields)
{
    std::string path;
    int result = EdimaxFormPath(page, fields, path);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // EdimaxSendForm wants a send function, so get is wrapped in one. The method can be dropped
    // because the form goes out with GET.
    CamSendFn send = [&get](CAM_METHOD, const std::string& request, std::string* reply) {
        return get(request, reply);
    };
    return EdimaxSendForm(send, CAM_METHOD_GET, path);
}

int EdimaxSendForm(const CamSendFn& send, CAM_METHOD method, const std::string& path)
{
    return CamSendAll(send, method, {path}, true);
}

bool EdimaxIsFixedRtspModel(const CameraCap& cap)
{
    const std::string model = cap.GetModel();
    return model == "IC-3010" || model == "IC-3010Wg";
}

int EdimaxStreamPath(const CamGetFn& get, const CameraCap& cap, bool rtsp, int video,
                     int streaming, int httpPort, std::string& path, int& port)
{
    // MJPEG needs no request to the camera; only the RTSP branch below calls get.
    if (CamCheckPair(kMjpegHttp, video, streaming) == 0) {
        path = "/mjpg/video.mjpg";
        port = httpPort;
        return RET_CAMAPI_SUCCESS;
    }
    if (!rtsp || CamCheckPair(kMpeg4Rtsp, video, streaming) != 0)
        return RET_CAMAPI_NOT_POSSIBLE;
    if (EdimaxIsFixedRtspModel(cap)) {
        // These models get the fixed path "/KyvoStream.sdp"; the others are asked for theirs. The
        // port is read from the camera in both cases.
        path = std::string("/") + kFixedRtspName + ".sdp";
    } else {
        std::string name;
        int result = EdimaxGetParam(get, "Network.RTSP.Path", "Network.RTSP.Path", name);
        if (result == 0)
            result = CamPathFromCamera(name, path);
        if (result != 0)
            return result;
    }
    std::string text;
    int result = EdimaxGetParam(get, "Network.RTSP.Port", "Network.RTSP.Port", text);
    if (result != 0)
        return result;
    // path is already filled when this step or the port read fails, so callers may use the two
    // outputs only on 0.
    return CamPortFromCamera(text, port);
}

int EdimaxShotPath(int httpPort, std::string& path, int& port, SHOT_METHOD& method)
{
    path = "/jpg/image.jpg";
    port = httpPort;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

int EdimaxLensPTZ(const CamGetFn& get, const CameraCap& cap, int type)
{
    int result = CamLensPTZ(
        cap, type, kMoves,
        [&get](const CamLensMove& move) {
            // The key is the whole command, which is why kMoves has empty values: PTZ_HOME sends
            // "move=center".
            return get(std::string("/camera-cgi/com/ptz.cgi?move=") + move.key, nullptr);
        },
        [] { return 0; }, CAM_LENS_STOP_NEVER);
    // The cameras have no zoom request.
    return result == RET_CAMAPI_NOT_SUPPORT ? RET_CAMAPI_BAD_ARGUMENT : result;
}

int EdimaxSetStreams(const CamGetFn& get, const CamSendFn& send, const CameraCap& cap,
                     const EdimaxStreams& streams, bool live, const std::string& resolution,
                     const std::string& frameRate, const std::string& quality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    // The presence of a second quality table is what says that there are two streams to set.
    const bool two = streams.i1Quality != nullptr;
    EdimaxStream i0 = MakeStream(0, "Compression");
    EdimaxStream i1 = MakeStream(1, "compression");
    if (!quality.empty()) {
        // Only the first table is checked, so the second must hold the same words in its
        // qualityRows rows.
        if (!CamWordKnown(streams.i0Quality, streams.qualityRows, quality))
            return RET_CAMAPI_BAD_ARGUMENT;
        i0.wantedQuality = CamWordFind(streams.i0Quality, streams.qualityRows, quality);
        if (two)
            i1.wantedQuality = CamWordFind(streams.i1Quality, streams.qualityRows, quality);
    }

    int result = ReadAppearance(get, i0);
    // Live and recording make the same reads in a different order: live reads both appearances
    // first, recording finishes I0 before I1. A failed read skips the rest.
    if (result == 0 && two && live)
        result = ReadAppearance(get, i1);
    if (result == 0)
        result = ReadFps(get, i0);
    if (result == 0 && two && !live)
        result = ReadAppearance(get, i1);
    if (result == 0 && two)
        result = ReadFps(get, i1);
    if (result != 0)
        return result;

    // The form and both writes are built before the first goes out.
    CamWritePlan plan;
    // The pixel mode depends only on the width: "1280x1024" gives "1", "640x480" gives "0". It is
    // not compared with the camera's state, so it is planned even when nothing else changes.
    if (!resolution.empty() && two && EdimaxIsFixedRtspModel(cap)) {
        const int width = CamDecimal(resolution.substr(0, resolution.find('x')));
        std::string form;
        result = EdimaxFormPath("avs.asp", {{"enet_avs_pixel_mode", width >= 1024 ? "1" : "0"}}, form);
        if (result != 0)
            return result;
        plan.AddRequest(CAM_METHOD_GET, form, 0, true);
    }

    bool changed = false;
    // key points to the member that holds a parameter name, so one lambda serves all three
    // settings. If either stream differs, both maps take the wanted values: for a rate of 15, I0
    // at 15 and I1 at 10 lead to both being written.
    auto setting = [&](std::string EdimaxStream::*key, const std::string& wanted0,
                       const std::string& wanted1) {
        if (i0.values[i0.*key] != wanted0 || (two && i1.values[i1.*key] != wanted1)) {
            i0.values[i0.*key] = wanted0;
            i1.values[i1.*key] = wanted1;
            changed = true;
        }
    };
    if (!resolution.empty())
        setting(&EdimaxStream::resolution, resolution, resolution);
    if (!quality.empty())
        setting(&EdimaxStream::compression, i0.wantedQuality, i1.wantedQuality);
    if (!frameRate.empty())
        setting(&EdimaxStream::fps, frameRate, frameRate);
    if (changed) {
        // Each update is given the stream's whole map, unchanged values included. The 2 goes with
        // the last one, which is I1's when there are two streams and I0's otherwise.
        plan.Add(CamWriteStyle(), kUpdate, i0.values, two ? 0 : 2);
        if (two)
            plan.Add(CamWriteStyle(), kUpdate, i1.values, 2);
    }
    // With nothing changed, the plan holds at most the pixel mode form.
    return plan.Send(send);
}

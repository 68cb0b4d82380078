/*
 * Builds the requests of the Axis drivers: stream paths from row tables, settings through
 * param.cgi, motion windows, audio, presets and lens moves. Requests leave through send_, and
 * methods that put the channel text into one check it first. Stream and motion settings are
 * changed by handing a read and a write callback to CamUpdateParams. Motion windows are recognised
 * by a fixed name, which decides whether a window is left alone, updated or added.
 */
#include "drivers/axisprotocol.h"

#include "driver/camapiutils.h"
#include "driver/camlens.h"
#include "driver/campresets.h"
#include "driver/camsettings.h"
#include "driver/camwords.h"

#include <list>
#include <vector>

// The channel goes between head and tail. Settings are appended with "&", so a row may allow them
// only if its head or tail already opens a query with "?"; the MPEG-4 row here does not.
const AxisStreamPath kAxisStreamPaths[2] = {
    {VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, "/axis-cgi/mjpg/video.cgi?camera=", "", true, false},
    {VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, "/mpeg4/", "/media.amp", false, true},
};

// Unlike the table above, the MPEG-4 tail opens a query here, so this row can carry the settings
// too.
const AxisStreamPath kAxisV5StreamPaths[3] = {
    {VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP, "/axis-cgi/mjpg/video.cgi?camera=", "", true, false},
    {VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP, "/mpeg4/", "/media.amp?videocodec=mpeg4", true, true},
    {VIDEO_TYPE_H264, STREAMING_TYPE_RTSP, "/axis-media/media.amp?camera=", "&videocodec=h264", true,
     true},
};

namespace {

const char kList[] = "/axis-cgi/admin/param.cgi?action=list";
const char kUpdate[] = "/axis-cgi/admin/param.cgi?action=update";
// AxisWriteWindow gives this name and both state checks look for it. After a change here, windows
// set up under the old name are reported as state 1.
const char kWindowName[] = "ek_md_win";
const int kImageSettleSeconds = 2;
const int kPresetSettleSeconds = 2;
const int kMaxPresetName = 31;

// The top grade is 35, not 20.
const CamWord kQuality[] = {
    {"1", "100"}, {"2", "80"}, {"3", "60"}, {"4", "40"}, {"5", "35"},
};

// The keys are AUDIO_TYPE values in decimal. A type without a row makes AxisSetAudio answer
// RET_CAMAPI_BAD_ARGUMENT.
const CamWord kAudioEncoding[] = {
    {"2", "g711"}, {"3", "g726"}, {"4", "aac"},
};

// The camera stops a move by itself.
const CamLensMove kMoves[] = {
    {PTZ_PAN_LEFT, "move", "left"},   {PTZ_PAN_RIGHT, "move", "right"},
    {PTZ_TILT_UP, "move", "up"},      {PTZ_TILT_DOWN, "move", "down"},
    {PTZ_ZOOM_IN, "rzoom", "1000"},   {PTZ_ZOOM_OUT, "rzoom", "-1000"},
    {PTZ_HOME, "move", "home"},
};

std::string Window(long long window) { return "root.Motion.M" + std::to_string(window); }

// Caps a reading at 100, so "250" becomes 100; smaller numbers pass unchanged.
int Limited(const std::string& value)
{
    int number = CamDecimal(value);
    return number > 100 ? 100 : number;
}

} // namespace

AxisProtocol::AxisProtocol(CamSendFn send, const std::string& channel, const CameraCap& cap)
    : send_(std::move(send)), channel_(channel), cap_(cap)
{
}

int AxisProtocol::Send(CAM_METHOD method, const std::string& path, std::string* reply)
{
    return send_(method, path, reply);
}

int AxisProtocol::CheckChannel() const { return CamCheckRecorderWords({channel_}); }

// The key serves as the group of the list request too, which narrows the reply to that one
// parameter. value changes only on success.
int AxisProtocol::GetParam(const std::string& key, std::string& value)
{
    CamParamMap params = {{key, value}};
    int result = GetParams(key, params);
    if (result == RET_CAMAPI_SUCCESS)
        value = params[key];
    return result;
}

int AxisProtocol::SetParam(const std::string& key, const std::string& value)
{
    return SetParams({{key, value}});
}

// group limits what the camera lists, while the keys of params say which entries are wanted from
// the reply. A group that cannot be added to the query ends the call before anything is sent.
int AxisProtocol::GetParams(const std::string& group, CamParamMap& params)
{
    std::string path = kList;
    if (CamQueryAddPair(path, "group", group) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    CamGetFn get = [this](const std::string& request, std::string* reply) {
        return Send(CAM_METHOD_GET, request, reply);
    };
    return CamStyleRead(get, CamReadStyle(), path, params);
}

int AxisProtocol::SetParams(const CamParamMap& params)
{
    return CamStyleWrite(send_, CamWriteStyle(), kUpdate, params);
}

std::string AxisProtocol::GetRealQualText(const std::string& quality) const
{
    return CamWordFind(kQuality, quality);
}

// Channels count from 1 and image sources from 0, so channel "1" is source 0. Widening before the
// subtraction keeps it from overflowing an int.
long long AxisProtocol::AxisImageSource() const
{
    return static_cast<long long>(CamDecimal(channel_)) - 1;
}

// Picks the row for the codec and transport, builds the path from it and then finds the port: the
// camera's own RTSP port for an RTSP row, httpPort for the others.
int AxisProtocol::AxisStreamPathPort(const AxisStreamPath* rows, size_t count, int video,
                                     int streaming, const AxisStreamWords& words, int httpPort,
                                     std::string& path, int& port)
{
    const AxisStreamPath* row = nullptr;
    // The loop ends at the first match, so of two rows with the same pair the earlier one would
    // win.
    for (size_t i = 0; i < count && row == nullptr; ++i) {
        if (rows[i].video == video && rows[i].streaming == streaming)
            row = &rows[i];
    }
    if (row == nullptr)
        return RET_CAMAPI_NOT_POSSIBLE;
    // The words are checked only when the row will carry them, so an odd resolution does not block
    // a path that leaves it out.
    if (CheckChannel() != 0 ||
        (row->settings &&
         CamCheckRecorderWords({words.resolution, words.frameRate, words.quality}) != 0))
        return RET_CAMAPI_BAD_ARGUMENT;

    std::string built = row->head + channel_ + row->tail;
    // For the H.264 row, channel "1", "640x480", "15" and quality "3" this gives
    // "/axis-media/media.amp?camera=1&videocodec=h264&resolution=640x480&fps=15&compression=60".
    if (row->settings) {
        if (!words.resolution.empty())
            built += "&resolution=" + words.resolution;
        if (!words.frameRate.empty())
            built += "&fps=" + words.frameRate;
        if (!words.quality.empty())
            built += "&compression=" + GetRealQualText(words.quality);
    }
    // path is set before the RTSP port is read, so after a failed read it is already new; callers
    // must go by the result.
    path = built;
    if (!row->rtsp) {
        port = httpPort;
        return RET_CAMAPI_SUCCESS;
    }
    std::string value;
    int result = GetParam("network.rtsp.port", value);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return CamPortFromCamera(value, port);
}

// Sends nothing. With namesImageSource, channel "2" adds "?ImageSource=1".
int AxisProtocol::AxisDetPathPort(bool namesImageSource, int httpPort, std::string& path,
                                  int& port)
{
    path = "axis-cgi/motion/motiondata.cgi";
    if (namesImageSource)
        path += "?ImageSource=" + std::to_string(AxisImageSource());
    port = httpPort;
    return RET_CAMAPI_SUCCESS;
}

// Builds the path without asking the camera. An empty resolution leaves the parameter out, so no
// size is named in the request.
int AxisProtocol::AxisShotPathPort(const std::string& resolution, int httpPort, std::string& path,
                                   int& port, SHOT_METHOD& method)
{
    if (CamCheckRecorderWords({channel_, resolution}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    path = "/axis-cgi/jpg/image.cgi?camera=" + channel_;
    if (!resolution.empty())
        path += "&resolution=" + resolution;
    port = httpPort;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

// With toCamera false only the stored words change and no request is made. Otherwise they change
// only after the camera update has succeeded. An empty word leaves its setting alone in both
// places.
int AxisProtocol::AxisSetStream(bool toCamera, const std::string& group,
                                const std::string& resolution, const std::string& frameRate,
                                const std::string& quality, std::string& storedResolution,
                                std::string& storedFrameRate, std::string& storedQuality)
{
    if (CamCheckRecorderWords({resolution, frameRate, quality}) != 0 ||
        (!quality.empty() && !CamWordKnown(kQuality, quality)))
        return RET_CAMAPI_BAD_ARGUMENT;
    if (toCamera) {
        // The group is used twice, in the key names and as the group of the read, so a group
        // "Image.I0" gives "root.Image.I0.Appearance.Compression". It must come without "root.".
        const std::string compression = "root." + group + ".Appearance.Compression";
        const std::string size = "root." + group + ".Appearance.Resolution";
        const std::string rate = "root." + group + ".Stream.FPS";
        CamParamMap wanted;
        if (!resolution.empty())
            wanted[size] = resolution;
        if (!frameRate.empty())
            wanted[rate] = frameRate;
        if (!quality.empty())
            wanted[compression] = GetRealQualText(quality);
        // All three are read and written together, whichever changed.
        auto read = [&](CamParamMap& current) {
            // Indexing a map creates an empty entry, and these entries tell GetParams which keys
            // to fetch.
            current[compression];
            current[size];
            current[rate];
            return GetParams(group, current);
        };
        auto write = [this](CamParamMap& current) { return SetParams(current); };
        int result = CamUpdateParams(read, write, wanted, kImageSettleSeconds);
        if (result != RET_CAMAPI_SUCCESS)
            return result;
    }
    if (!resolution.empty())
        storedResolution = resolution;
    if (!frameRate.empty())
        storedFrameRate = frameRate;
    if (!quality.empty())
        storedQuality = quality;
    return RET_CAMAPI_SUCCESS;
}

// Gives the state that AxisWriteWindow expects: 0 if window 0 has our name, 1 if it has another, 2
// if the read failed for whatever reason.
int AxisProtocol::AxisWindowStateByName()
{
    std::string name;
    if (GetParam("Motion.M0.Name", name) != RET_CAMAPI_SUCCESS)
        return 2;
    return name == kWindowName ? 0 : 1;
}

// Stricter than the check by name: the window must also watch the image source of its own number,
// so window 1 needs source "1". Otherwise it is state 1 and gets rewritten.
int AxisProtocol::AxisWindowState(int window)
{
    const std::string name = Window(window) + ".Name";
    const std::string source = Window(window) + ".ImageSource";
    CamParamMap params = {{name, ""}, {source, ""}};
    if (GetParams("Motion", params) != RET_CAMAPI_SUCCESS)
        return 2;
    return params[name] == kWindowName && params[source] == std::to_string(window) ? 0 : 1;
}

// State 0 sends nothing, 1 updates the existing window and any other value adds one. The edges are
// fixed at 0 and 9999 whatever the resolution, and the window number doubles as the image source.
int AxisProtocol::AxisWriteWindow(int window, int state)
{
    if (state == 0)
        return RET_CAMAPI_SUCCESS;
    const std::string w = "&" + Window(window);
    std::string path = std::string("/axis-cgi/admin/param.cgi?action=") +
                       (state == 1 ? "update" : "add") + "&group=Motion&template=motion" + w +
                       ".Name=" + kWindowName + w + ".Top=0" + w + ".Left=0" + w +
                       ".Bottom=9999" + w + ".Right=9999" + w + ".ImageSource=" +
                       std::to_string(window);
    return Send(CAM_METHOD_GET, path);
}

// Sets up one window per listed channel; three channels give M0, M1 and M2. Only the length of the
// list counts, not its words. The first failure stops the loop, and windows written before it
// stay.
int AxisProtocol::AxisSetWindows()
{
    std::list<std::string> channels;
    cap_.GetChList(channels);
    const int count = static_cast<int>(channels.size());
    for (int window = 0; window < count; ++window) {
        int result = AxisWriteWindow(window, AxisWindowState(window));
        if (result != RET_CAMAPI_SUCCESS)
            return result;
    }
    return RET_CAMAPI_SUCCESS;
}

int AxisProtocol::AxisGetMDParam(long long window, int& sensitivity, int& threshold, int& percentage,
                                 int& objectSize)
{
    const std::string s = Window(window) + ".Sensitivity";
    const std::string o = Window(window) + ".ObjectSize";
    CamParamMap params = {{s, ""}, {o, ""}};
    int result = GetParams("Motion.M" + std::to_string(window), params);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // The camera's ObjectSize is reported as percentage. threshold and objectSize have no
    // counterpart in this read and are answered with -1.
    sensitivity = Limited(params[s]);
    percentage = Limited(params[o]);
    threshold = -1;
    objectSize = -1;
    return RET_CAMAPI_SUCCESS;
}

// A negative argument means "keep": sensitivity 80 with percentage -1 asks only for the new
// Sensitivity. Both keys are still read. The final 0 asks for no pause.
int AxisProtocol::AxisSetMDParam(long long window, const std::string& group, int sensitivity,
                                 int percentage)
{
    const std::string s = Window(window) + ".Sensitivity";
    const std::string o = Window(window) + ".ObjectSize";
    CamParamMap wanted;
    if (sensitivity >= 0)
        wanted[s] = std::to_string(sensitivity);
    if (percentage >= 0)
        wanted[o] = std::to_string(percentage);
    auto read = [&](CamParamMap& current) {
        current[s];
        current[o];
        return GetParams(group, current);
    };
    auto write = [this](CamParamMap& current) { return SetParams(current); };
    return CamUpdateParams(read, write, wanted, 0);
}

int AxisProtocol::AxisSetAudio(AUDIO_TYPE audio)
{
    unsigned int formats = 0;
    cap_.GetAudio(formats);
    if (formats == 0)
        return RET_CAMAPI_SUCCESS;
    const std::string encoding = "root.AudioSource.A0.AudioEncoding";
    CamParamMap params = {{encoding, ""}};
    int result = GetParams("AudioSource.A0", params);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // The lookup comes after the read, so a failed read is reported ahead of an unsupported type.
    const std::string word = CamWordFind(kAudioEncoding, std::to_string(static_cast<int>(audio)));
    if (word.empty())
        return RET_CAMAPI_BAD_ARGUMENT;
    // The map was filled by the read, so one write carries the new encoding and, for G.726, its
    // bit rate. If the encoding already matches, neither is sent.
    if (params[encoding] != word) {
        params[encoding] = word;
        if (audio == AUDIO_TYPE_G726)
            params["root.AudioSource.A0.BitRate"] = "32000";
        result = SetParams(params);
        if (result != RET_CAMAPI_SUCCESS)
            return result;
    }
    const std::string enabled = "root.Audio.A0.Enabled";
    std::string value;
    result = GetParam(enabled, value);
    // Returns the error of a failed read, or success when audio is already on; only the remaining
    // case writes.
    if (result != RET_CAMAPI_SUCCESS || value == "yes")
        return result;
    return SetParam(enabled, "yes");
}

// Checks the position, the name and the channel before building anything, then sends two posts as
// one plan. Number 2 is slot 3 at the camera: the first post removes slot 3, the second names it.
int AxisProtocol::AxisSetPreset(int number, const std::string& name)
{
    int result = CamPresetCheckPosition(cap_, number);
    if (result == RET_CAMAPI_SUCCESS)
        result = CamPresetCheckName(name, number, kMaxPresetName, "~");
    if (result == RET_CAMAPI_SUCCESS)
        result = CheckChannel();
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    const std::string store = "axis-cgi/com/ptzconfig.cgi?camera=" + channel_;
    const std::string slot = std::to_string(number + 1);
    // The slot is cleared first: naming an occupied slot keeps its old position.
    std::string naming = store;
    // The name is free text, so it is added in encoded form; the slot number is digits and can be
    // appended as it is.
    CamQueryAddEncoded(naming, "setserverpresetname", name);
    CamWritePlan plan;
    plan.AddRequest(CAM_METHOD_POST, store + "&removeserverpresetno=" + slot, 0, true);
    plan.AddRequest(CAM_METHOD_POST, naming + "&setserverpresetno=" + slot, kPresetSettleSeconds,
                    true);
    return plan.Send(send_);
}

int AxisProtocol::AxisDelPreset(int number)
{
    int result = CamPresetCheckPosition(cap_, number);
    if (result == RET_CAMAPI_SUCCESS)
        result = CheckChannel();
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    result = Send(CAM_METHOD_POST, "axis-cgi/com/ptzconfig.cgi?camera=" + channel_ +
                                       "&removeserverpresetno=" + std::to_string(number + 1));
    // An HTTP error is treated as done, with the same pause and a success result. Only other
    // failures reach the caller.
    if (result != RET_CAMAPI_SUCCESS && result != RET_CAMAPI_HTTP_ERROR)
        return result;
    CamSettle(kPresetSettleSeconds);
    return RET_CAMAPI_SUCCESS;
}

// Reads all positions in one reply, sorts them into presets and foreign ones, then removes the
// foreign ones at the camera. The result is that of the removal, so presets may be filled even
// when an error is returned.
int AxisProtocol::AxisGetPresets(std::map<int, std::string>& presets)
{
    int count = 0;
    if (cap_.GetPresetCnt(count) != 0 || count < 1)
        return RET_CAMAPI_NOT_POSSIBLE;
    if (CheckChannel() != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    std::string reply;
    int result =
        CamPresetListRead(send_, "/axis-cgi/com/ptz.cgi?query=presetposall&camera=" + channel_, reply);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    CamReplyStyle lines;
    // A position that the reply leaves out gives an empty name. Position 2 is looked up as
    // "presetposno3".
    lines.missingIsEmpty = true;
    std::vector<CamForeignPreset> foreign;
    CamPresetCollect(
        count,
        [&](int position) {
            std::string name;
            CamReplyFind(lines, reply, "presetposno" + std::to_string(position + 1), name);
            return name;
        },
        presets, foreign);
    // Describes the same request that AxisDelPreset sends: this path with the slot under
    // "removeserverpresetno".
    CamPresetRemoval how;
    how.path = "axis-cgi/com/ptzconfig.cgi?camera=" + channel_;
    how.item = "removeserverpresetno";
    how.word = CamPresetNumberWord;
    return CamPresetRemoveForeign(send_, how, foreign);
}

// The channel is checked only when it goes into the request. Number 0 on channel "1" gives
// "camera=1&gotoserverpresetno=1&speed=50".
int AxisProtocol::AxisLensPreset(int number, bool namesChannel)
{
    int result = CamPresetCheckPosition(cap_, number);
    if (result == RET_CAMAPI_SUCCESS && namesChannel)
        result = CheckChannel();
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    std::string path = "axis-cgi/com/ptz.cgi?";
    if (namesChannel)
        path += "camera=" + channel_ + "&";
    return Send(CAM_METHOD_GET,
                path + "gotoserverpresetno=" + std::to_string(number + 1) + "&speed=50");
}

int AxisProtocol::AxisLensPTZ(PTZ_TYPE type, bool namesChannel)
{
    auto move = [&](const CamLensMove& row) {
        // The lambda's returns must agree on one type; the cast turns the enum value into the int
        // that Send gives. The check sits inside the callback, so it runs only when a move is
        // made.
        if (namesChannel && CheckChannel() != 0)
            return static_cast<int>(RET_CAMAPI_BAD_ARGUMENT);
        std::string path = "axis-cgi/com/ptz.cgi?";
        if (namesChannel)
            path += "camera=" + channel_ + "&";
        return Send(CAM_METHOD_GET, path + row.key + "=" + row.value);
    };
    // No stop callback is passed, in line with CAM_LENS_STOP_NEVER. A row such as PTZ_ZOOM_IN ends
    // the path with "rzoom=1000".
    return CamLensPTZ(cap_, type, kMoves, move, nullptr, CAM_LENS_STOP_NEVER);
}

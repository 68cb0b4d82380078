/*
 * Turns a flat map of key and value texts into a record and answers queries about it as masks,
 * lists, flags and texts. The map constructor does the lookups once: plain keys go to their own
 * fields, per-codec keys to four maps, under the same composed keys that the queries build again
 * later. List queries run through ForEachCapItem, which hands each trimmed item to a lambda that
 * fills a mask or a list. The queries change no field, so they may come in any order. Where a
 * query returns -1 for a missing value, the caller's text or list keeps what it held before.
 */
#include "catalogue/cameracap.h"

#include "foundation/ekdiag.h"

#include <climits>
#include <cstdlib>

// Lines logged from inside the item loops carry the name of the query.
#define CAPLOGERR(function, ...) EKDiagLine(LOG_ERR, __FILE__, __LINE__, function, __VA_ARGS__)

namespace {

// The codecs whose own keys the constructor looks up. A type added here needs a name in
// CodecNameOfVideoType too, because CodecKey builds the map keys from that name.
const int kCodecTypes[] = {VIDEO_TYPE_MJPEG, VIDEO_TYPE_MPEG4, VIDEO_TYPE_H264};

// Cuts a capability list into its items (see the header). Calls handle for
// each item, in order.
template <typename Handle>
void ForEachCapItem(const std::string& list, Handle handle)
{
    // An empty list has no items at all. Without this check the loop would hand out one empty
    // item, which ParseCapList would log as unknown.
    if (list.empty())
        return;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        size_t end = comma == std::string::npos ? list.size() : comma;
        size_t first = start;
        size_t last = end;
        // Each trim stops at the other end, so an item of spaces alone shrinks to an empty text
        // and the substr length cannot drop below zero.
        while (first < last && list[first] == ' ')
            ++first;
        while (last > first && list[last - 1] == ' ')
            --last;
        handle(list.substr(first, last - first));
        // A comma at the very end closes the list and adds no item, but two commas in a row do
        // give an empty one: "a,,b," yields "a", "" and "b".
        if (comma == std::string::npos || comma + 1 == list.size())
            return;
        start = comma + 1;
    }
}

void SplitCapList(const std::string& list, std::list<std::string>& items)
{
    items.clear();
    ForEachCapItem(list, [&items](const std::string& item) { items.push_back(item); });
}

// Leading-digits rule: blanks skipped, an optional sign, digits up to the
// first other character; no digits give 0; clamped to 32 bits.
int LeadingNumber(const std::string& text)
{
    // strtoll itself stops at the limits of long long, so even a very long digit run arrives as a
    // huge value and is then clamped. "15 fps" gives 15, "fps 15" gives 0 and "3000000000" gives
    // INT_MAX.
    long long value = strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// A missing key and a key with an empty value both come back as empty text, so the constructor
// treats the two alike.
std::string ValueOf(const CameraDescMap& desc, const std::string& key)
{
    auto found = desc.find(key);
    return found == desc.end() ? std::string() : found->second;
}

std::string Lookup(const std::map<std::string, std::string>& table, const std::string& key)
{
    auto found = table.find(key);
    return found == table.end() ? std::string() : found->second;
}

// Composes the key under which per-codec values are both stored and looked up, such as
// "resolutions_h264". For a type without a codec name the result ends in the underscore
// ("resolutions_"); the constructor stores no such key, so the lookup finds nothing and the query
// reports -1.
std::string CodecKey(const char* prefix, int type)
{
    std::string codec;
    CodecNameOfVideoType(type, codec);
    return std::string(prefix) + "_" + codec;
}

// Shared by both GetFPSList forms. An empty value returns -1 before the clear, so the caller's
// list is untouched. Otherwise the list is replaced, and an item that does not give a positive
// number is logged and dropped: "30, 0,15" gives 30 and 15. A value with only bad items thus
// returns 0 with an empty list.
int FillFPSList(const std::string& value, std::list<int>& fpsList)
{
    if (value.empty())
        return -1;
    fpsList.clear();
    ForEachCapItem(value, [&fpsList](const std::string& item) {
        int number = LeadingNumber(item);
        if (number > 0)
            fpsList.push_back(number);
        else
            CAPLOGERR("GetFPSList", "Config error!(%d)", number);
    });
    return 0;
}

} // namespace

int CodecNameOfVideoType(int type, std::string& name)
{
    switch (type) {
    case VIDEO_TYPE_MJPEG:
        name = "mjpeg";
        return 0;
    case VIDEO_TYPE_MPEG4:
        name = "mpeg4";
        return 0;
    case VIDEO_TYPE_H264:
        name = "h264";
        return 0;
    default:
        name.clear();
        return -1;
    }
}

int ParseCapList(int kind, const std::string& list, unsigned int& mask)
{
    mask = 0;
    // Unknown items are logged and skipped and the rest still count, so the mask holds whatever
    // was recognised. For kind 0, "rtsp,http" gives 1 | 2 = 3. Repeated items set the same bit
    // again and change nothing.
    ForEachCapItem(list, [kind, &list, &mask](const std::string& item) {
        if (kind == 0) {
            if (item == "rtsp")
                mask |= CAP_STM_RTSP;
            else if (item == "http")
                mask |= CAP_STM_HTTP;
            else
                CAPLOGERR("ParseCapList", "Unknown streaming capability!(%d, %s)(list=%s)", kind,
                          item.c_str(), list.c_str());
            return;
        }
        // Kinds 1 and 2 share the codec words and differ only in what they accept without a log
        // line: "none" is a valid item for kind 2, where it adds no bit, but is logged for kind 1.
        if (item == "mjpeg")
            mask |= CAP_VDO_MJPEG;
        else if (item == "mpeg4")
            mask |= CAP_VDO_MPEG4;
        else if (item == "h264")
            mask |= CAP_VDO_H264;
        else if (kind == 1)
            CAPLOGERR("ParseCapList", "Unknown motion detection capability!(%d, %s)(md=%s)",
                      kind, item.c_str(), list.c_str());
        else if (item != "none")
            CAPLOGERR("ParseCapList", "Unknown independent capability!(%d, %s)(ind=%s)", kind,
                      item.c_str(), list.c_str());
    });
    return 0;
}

bool IsYesValue(const std::string& value)
{
    return value == "yes";
}

// The texts and maps start out empty by themselves, but the flags and counts would hold
// indeterminate values without this list. The map constructor delegates here, so it starts from
// the same state.
CameraCap::CameraCap()
    : pan(false), tilt(false), zoom(false), no_rtsp_keepalive(false), preset(0), alarm_input(0),
      alarm_output(0)
{
}

CameraCap::CameraCap(const CameraDescMap& desc) : CameraCap()
{
    vendor = ValueOf(desc, "vendor");
    model = ValueOf(desc, "model");
    default_channel = ValueOf(desc, "default_channel");
    default_image_quality = ValueOf(desc, "default_image_quality");
    default_resolution = ValueOf(desc, "default_resolution");
    default_fps = ValueOf(desc, "default_fps");
    resolutions = ValueOf(desc, "resolutions");
    fps = ValueOf(desc, "fps");
    api = ValueOf(desc, "api");
    mjpeg = ValueOf(desc, "mjpeg");
    mpeg4 = ValueOf(desc, "mpeg4");
    h264 = ValueOf(desc, "h264");
    motion = ValueOf(desc, "motion");
    resolution_independent = ValueOf(desc, "resolution_independent");
    fps_independent = ValueOf(desc, "fps_independent");
    quality_independent = ValueOf(desc, "quality_independent");
    audio_format = ValueOf(desc, "audio_format");
    default_audio_format = ValueOf(desc, "default_audio_format");
    motion_param = ValueOf(desc, "motion_param");
    channel_list = ValueOf(desc, "channel_list");
    // A flag is set only by an exact "yes"; a missing key, "Yes" or "1" leaves it false.
    pan = IsYesValue(ValueOf(desc, "pan"));
    tilt = IsYesValue(ValueOf(desc, "tilt"));
    zoom = IsYesValue(ValueOf(desc, "zoom"));
    no_rtsp_keepalive = IsYesValue(ValueOf(desc, "no_rtsp_keepalive"));
    // A missing count reads as 0, since LeadingNumber finds no digits in an empty text.
    preset = LeadingNumber(ValueOf(desc, "preset"));
    alarm_input = LeadingNumber(ValueOf(desc, "alarm_input"));
    alarm_output = LeadingNumber(ValueOf(desc, "alarm_output"));
    // Model-driven cameras have no quality setting of their own.
    if (api != "modeled")
        quality_list = "1,2,3,4,5";

    // This loop must finish before the next one, which reads codec_resolutions through
    // GetResoList. Empty values are not stored, so an entry in these maps holds real text.
    for (int type : kCodecTypes) {
        std::string key = CodecKey("resolutions", type);
        std::string value = ValueOf(desc, key);
        if (!value.empty())
            codec_resolutions[key] = value;
        key = CodecKey("default_resolution", type);
        value = ValueOf(desc, key);
        if (!value.empty())
            codec_default_resolution[key] = value;
    }
    // Frame rates are read only for the resolutions of the codec's own list.
    for (int type : kCodecTypes) {
        std::list<std::string> resoList;
        // A codec without a resolution list gets no frame rates, even if the description has fps
        // keys for it. With "resolutions_h264" set to "640x480, 320x240", the keys read are
        // "fps_h264_640x480" and "fps_h264_320x240", plus the same two with "default_" in front.
        // The trimmed item text becomes part of the key, so the description must spell the
        // resolution the same way in both places.
        if (GetResoList(resoList, static_cast<VIDEO_TYPE>(type)) != 0)
            continue;
        std::string codec;
        CodecNameOfVideoType(type, codec);
        for (const std::string& reso : resoList) {
            std::string key = "fps_" + codec + "_" + reso;
            std::string value = ValueOf(desc, key);
            if (!value.empty())
                codec_fps[key] = value;
            key = "default_fps_" + codec + "_" + reso;
            value = ValueOf(desc, key);
            if (!value.empty())
                codec_default_fps[key] = value;
        }
    }
}

CameraCap::~CameraCap() {}

// Copies field by field, so a new member must be added here by hand, although the defaulted copy
// constructor picks it up alone. GetCameraCap hands its result to the caller through this
// operator, and a forgotten member would keep the caller's old value.
CameraCap& CameraCap::operator=(const CameraCap& other)
{
    if (this == &other)
        return *this;
    codec_resolutions = other.codec_resolutions;
    codec_fps = other.codec_fps;
    codec_default_resolution = other.codec_default_resolution;
    codec_default_fps = other.codec_default_fps;
    vendor = other.vendor;
    model = other.model;
    default_channel = other.default_channel;
    default_image_quality = other.default_image_quality;
    default_resolution = other.default_resolution;
    default_fps = other.default_fps;
    resolutions = other.resolutions;
    fps = other.fps;
    quality_list = other.quality_list;
    api = other.api;
    mjpeg = other.mjpeg;
    mpeg4 = other.mpeg4;
    h264 = other.h264;
    motion = other.motion;
    resolution_independent = other.resolution_independent;
    fps_independent = other.fps_independent;
    quality_independent = other.quality_independent;
    audio_format = other.audio_format;
    default_audio_format = other.default_audio_format;
    motion_param = other.motion_param;
    channel_list = other.channel_list;
    pan = other.pan;
    tilt = other.tilt;
    zoom = other.zoom;
    no_rtsp_keepalive = other.no_rtsp_keepalive;
    preset = other.preset;
    alarm_input = other.alarm_input;
    alarm_output = other.alarm_output;
    return *this;
}

std::string CameraCap::GetVendor() const
{
    return vendor;
}

std::string CameraCap::GetModel() const
{
    return model;
}

std::string CameraCap::GetAPI() const
{
    return api;
}

int CameraCap::GetPresetCnt(int& count) const
{
    count = preset;
    return 0;
}

int CameraCap::GetIO(int& inputs, int& outputs) const
{
    inputs = alarm_input;
    outputs = alarm_output;
    return 0;
}

bool CameraCap::IsNoRTSPKeepalive() const
{
    return no_rtsp_keepalive;
}

// The ANY bit is derived last, from the bits set before it. A camera with pan and zoom gives 1 | 4
// | 8 = 13, and one without any movement gives 0.
int CameraCap::GetControl(unsigned int& mask) const
{
    mask = 0;
    if (pan)
        mask |= CAP_CTRL_PAN;
    if (tilt)
        mask |= CAP_CTRL_TILT;
    if (zoom)
        mask |= CAP_CTRL_ZOOM;
    if (mask != 0)
        mask |= CAP_CTRL_ANY;
    return 0;
}

bool CameraCap::IsPTZValid(PTZ_TYPE type) const
{
    switch (type) {
    case PTZ_PAN_LEFT:
    case PTZ_PAN_RIGHT:
        return pan;
    case PTZ_TILT_UP:
    case PTZ_TILT_DOWN:
        return tilt;
    case PTZ_ZOOM_IN:
    case PTZ_ZOOM_OUT:
        return zoom;
    // Moving home needs no capability key of its own; one movable axis is enough.
    case PTZ_HOME:
        return pan || tilt || zoom;
    default:
        return false;
    }
}

// Only asks whether each codec has a value, without parsing the streaming words in it. A codec
// whose value holds no known word still gets its bit here, while GetStmByVdo gives it an empty
// mask.
int CameraCap::GetVideo(unsigned int& mask) const
{
    mask = 0;
    if (!mjpeg.empty())
        mask |= CAP_VDO_MJPEG;
    if (!mpeg4.empty())
        mask |= CAP_VDO_MPEG4;
    if (!h264.empty())
        mask |= CAP_VDO_H264;
    return 0;
}

int CameraCap::GetDefAudFmt(std::string& format) const
{
    format = default_audio_format;
    return 0;
}

// The name is compared whole, so an absent, unknown or differently cased format gives
// AUDIO_TYPE_NONE, and the result is 0 in those cases as well.
int CameraCap::GetDefAudFmt(AUDIO_TYPE& type) const
{
    if (default_audio_format == "AAC")
        type = AUDIO_TYPE_AAC;
    else if (default_audio_format == "AMR")
        type = AUDIO_TYPE_AMR;
    else if (default_audio_format == "PCM")
        type = AUDIO_TYPE_PCM;
    else if (default_audio_format == "G711")
        type = AUDIO_TYPE_G711;
    else if (default_audio_format == "G726")
        type = AUDIO_TYPE_G726;
    else
        type = AUDIO_TYPE_NONE;
    return 0;
}

int CameraCap::GetDefCh(std::string& channel) const
{
    if (default_channel.empty())
        return -1;
    channel = default_channel;
    return 0;
}

int CameraCap::GetDefQual(std::string& quality) const
{
    if (default_image_quality.empty())
        return -1;
    quality = default_image_quality;
    return 0;
}

// The codec's own field holds its streaming list, for example "rtsp,http" in h264. A codec without
// a value, or another type, returns -1 with the mask already cleared.
int CameraCap::GetStmByVdo(VIDEO_TYPE type, unsigned int& mask) const
{
    mask = 0;
    const std::string* list = nullptr;
    if (type == VIDEO_TYPE_MJPEG)
        list = &mjpeg;
    else if (type == VIDEO_TYPE_MPEG4)
        list = &mpeg4;
    else if (type == VIDEO_TYPE_H264)
        list = &h264;
    if (list == nullptr || list->empty())
        return -1;
    ParseCapList(0, *list, mask);
    return 0;
}

int CameraCap::GetMotionDetection(unsigned int& mask) const
{
    return ParseCapList(1, motion, mask);
}

bool CameraCap::IsMotionValid(VIDEO_TYPE type) const
{
    unsigned int mask = 0;
    GetMotionDetection(mask);
    if (type == VIDEO_TYPE_MJPEG)
        return (mask & CAP_VDO_MJPEG) != 0;
    if (type == VIDEO_TYPE_MPEG4)
        return (mask & CAP_VDO_MPEG4) != 0;
    return true;
}

int CameraCap::GetResoIndep(unsigned int& mask) const
{
    return ParseCapList(2, resolution_independent, mask);
}

int CameraCap::GetFPSIndep(unsigned int& mask) const
{
    return ParseCapList(2, fps_independent, mask);
}

int CameraCap::GetQualIndep(unsigned int& mask) const
{
    return ParseCapList(2, quality_independent, mask);
}

// Works like ParseCapList but passes over unknown formats without a log line. "PCM,AAC" gives 1 |
// 16 = 17.
int CameraCap::GetAudio(unsigned int& mask) const
{
    mask = 0;
    ForEachCapItem(audio_format, [&mask](const std::string& item) {
        if (item == "PCM")
            mask |= CAP_AUD_PCM;
        else if (item == "G711")
            mask |= CAP_AUD_G711;
        else if (item == "G726")
            mask |= CAP_AUD_G726;
        else if (item == "AMR")
            mask |= CAP_AUD_AMR;
        else if (item == "AAC")
            mask |= CAP_AUD_AAC;
    });
    return 0;
}

int CameraCap::GetAudFmtList(std::list<std::string>& formats) const
{
    SplitCapList(audio_format, formats);
    return 0;
}

int CameraCap::GetChList(std::list<std::string>& channels) const
{
    SplitCapList(channel_list, channels);
    return 0;
}

// The list is fixed by the constructor and not read from the description: "1" to "5", or nothing
// when api is "modeled". An empty list still returns 0.
int CameraCap::GetQualityList(std::list<std::string>& qualities) const
{
    SplitCapList(quality_list, qualities);
    return 0;
}

// Reads only the codec's own list and does not fall back to the general resolutions field. The
// constructor calls this too, while it is still filling the frame rate maps.
int CameraCap::GetResoList(std::list<std::string>& resolutionList, VIDEO_TYPE type) const
{
    std::string value = Lookup(codec_resolutions, CodecKey("resolutions", type));
    if (value.empty())
        return -1;
    SplitCapList(value, resolutionList);
    return 0;
}

int CameraCap::GetFPSList(std::list<int>& fpsList) const
{
    return FillFPSList(fps, fpsList);
}

// The resolution must match an item of the codec's resolution list character for character,
// because the constructor stored the rates under that text.
int CameraCap::GetFPSList(std::list<int>& fpsList, VIDEO_TYPE type, std::string resolution) const
{
    return FillFPSList(Lookup(codec_fps, CodecKey("fps", type) + "_" + resolution), fpsList);
}

// Checks the general fps list alone, not the rates kept per codec and resolution. Zero and
// negative numbers are turned away first, without parsing the list.
bool CameraCap::IsFPSValid(int number) const
{
    std::list<int> fpsList;
    if (number <= 0 || GetFPSList(fpsList) != 0)
        return false;
    for (int item : fpsList) {
        if (item == number)
            return true;
    }
    return false;
}

// Keeps the order and any repeats of the description. An unknown word is logged and left out, and
// the result stays 0.
int CameraCap::GetMDParam(std::list<MD_PARAMETER>& params) const
{
    params.clear();
    ForEachCapItem(motion_param, [&params](const std::string& item) {
        if (item == "sensitivity")
            params.push_back(MD_PARAM_SENSITIVITY);
        else if (item == "percentage")
            params.push_back(MD_PARAM_PERCENTAGE);
        else if (item == "threshold")
            params.push_back(MD_PARAM_THRESHOLD);
        else if (item == "object_size")
            params.push_back(MD_PARAM_OBJECT_SIZE);
        else
            CAPLOGERR("GetMDParam", "Config error!(%d)", 0);
    });
    return 0;
}

int CameraCap::GetDefReso(std::string& resolution, VIDEO_TYPE type) const
{
    std::string value = Lookup(codec_default_resolution, CodecKey("default_resolution", type));
    if (value.empty())
        return -1;
    resolution = value;
    return 0;
}

int CameraCap::GetDefaultFPS(std::string& defaultFps, VIDEO_TYPE type,
                             std::string resolution) const
{
    // The key repeats the constructor's form, such as "default_fps_h264_640x480". The rate is
    // handed back as the text from the description, not as a number.
    std::string value =
        Lookup(codec_default_fps, CodecKey("default_fps", type) + "_" + resolution);
    if (value.empty())
        return -1;
    defaultFps = value;
    return 0;
}

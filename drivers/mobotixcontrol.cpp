/*
 * Builds "/control/control" requests for one section at a time and uses them to read and change
 * picture settings and the motion definition. Requests go out through the get and send functions
 * the caller passes in, so no connection or state is held here. Changes to the picture are read
 * first and written only when something differs. The motion definition is a single text value,
 * which is taken apart and put together again here. Writes that need time to take effect are
 * followed by a settle pause.
 */
#include "drivers/mobotixcontrol.h"

#include "driver/camwords.h"
#include "foundation/camapienums.h"
#include "foundation/ekdiag.h"

namespace {

const char kControl[] = "/control/control";
const char kEvents[] = "eventcontrol";
const char kMotion[] = "motiondef";
const int kSettleSeconds = 2;

const CamWord kQuality[] = {
    {"1", "10"}, {"2", "30"}, {"3", "50"}, {"4", "70"}, {"5", "90"},
};

// "/control/control?read&section=S" (or "?set&..."); 3 for an unsafe section.
int SectionPath(const char* verb, const std::string& section, std::string& path)
{
    // Built in a local string so that path changes only when the section was accepted.
    std::string query = std::string(kControl) + "?" + verb;
    int result = CamQueryAddPair(query, "section", section);
    if (result == RET_CAMAPI_SUCCESS)
        path = query;
    return result;
}

// The value of "s" or "a" in a motion definition: the text from the first
// "s=" up to the next "," read as one key=value line.
bool DefinitionValue(const std::string& definition, const std::string& key, std::string& value)
{
    // In "0,0,0,640,480,s=20,a=5" the key "s" is cut out as "s=20" and yields "20". For "a" no
    // comma follows, so the rest of the text, "a=5", is taken.
    size_t at = definition.find(key + "=");
    if (at == std::string::npos)
        return false;
    size_t end = definition.find(',', at);
    std::string line = definition.substr(at, end == std::string::npos ? std::string::npos : end - at);
    return CamReplyFind(CamReplyStyle(), line, key, value) == 0;
}

int SendMotion(const CamSendFn& send, const std::string& definition)
{
    std::string path;
    // The whole definition, commas included, travels as one query value. If the section or the
    // definition cannot be put into the query, nothing is sent.
    int result = SectionPath("set", kEvents, path);
    if (result == RET_CAMAPI_SUCCESS)
        result = CamQueryAddPair(path, kMotion, definition);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return send(CAM_METHOD_GET, path, nullptr);
}

} // namespace

int MobotixGetParam(const CamGetFn& get, const std::string& section, const std::string& key,
                    std::string& value)
{
    // The read works on a one-entry map, and the answer is copied out only on success, which is
    // what keeps the caller's value intact on failure.
    CamParamMap params = {{key, value}};
    int result = MobotixGetParams(get, section, params);
    if (result == RET_CAMAPI_SUCCESS)
        value = params[key];
    return result;
}

int MobotixGetParams(const CamGetFn& get, const std::string& section, CamParamMap& params)
{
    std::string path;
    int result = SectionPath("read", section, path);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    CamReadStyle style;
    // Puts the map's keys into the request, because a read has to name the keys it wants from the
    // section.
    style.namesKeys = true;
    return CamStyleRead(get, style, path, params);
}

int MobotixSetParams(const CamSendFn& send, const std::string& section, const CamParamMap& params)
{
    std::string path;
    int result = SectionPath("set", section, path);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return CamStyleWrite(send, CamWriteStyle(), path, params);
}

std::string MobotixQualText(const std::string& quality)
{
    return CamWordFind(kQuality, quality);
}

int MobotixSetImage(const CamGetFn& get, const CamSendFn& send, const std::string& resolution,
                    const std::string& quality, const std::vector<std::string>& eyes,
                    const char* operation)
{
    // An unknown word would translate to an empty text and be written as the quality, so it is
    // refused here. An empty word is allowed and means that the current quality stays.
    if (!quality.empty() && !CamWordKnown(kQuality, quality))
        return RET_CAMAPI_BAD_ARGUMENT;
    CamParamMap image = {{"quality", ""}, {"size", ""}};
    // "camera" takes part only when there are eyes. The value read for it is not compared; each
    // eye's name replaces it before that eye's write is built.
    if (!eyes.empty())
        image["camera"] = "";
    int result = MobotixGetParams(get, "imagecontrol", image);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // The map holds the camera's current values, and only the differing ones are replaced, so a
    // write always carries both size and quality. With size 640x480 and quality 50 on the camera,
    // asking for 1280x960 and "3" changes the size and sends 50 back unchanged.
    bool changed = false;
    if (!resolution.empty() && image["size"] != resolution) {
        image["size"] = resolution;
        changed = true;
    }
    if (!quality.empty() && image["quality"] != MobotixQualText(quality)) {
        image["quality"] = MobotixQualText(quality);
        changed = true;
    }
    if (!changed)
        return RET_CAMAPI_SUCCESS;
    if (eyes.empty()) {
        // With no eyes the map has no "camera" key and one write is enough. The pause is skipped
        // when the write failed.
        result = MobotixSetParams(send, "imagecontrol", image);
        if (result == RET_CAMAPI_SUCCESS)
            CamSettle(kSettleSeconds);
        return result;
    }
    // Every eye's write is built before the first goes out: a value one of
    // them cannot carry leaves all eyes as they are.
    std::string path;
    result = SectionPath("set", "imagecontrol", path);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    CamWritePlan plan;
    for (const std::string& eye : eyes) {
        // The same map is reused for each eye, so the writes differ only in "camera".
        image["camera"] = eye;
        if (plan.Add(CamWriteStyle(), path, image, kSettleSeconds) != RET_CAMAPI_SUCCESS) {
            EKDiagLine(LOG_ERR, "camapi-mobotix-v2", __LINE__, operation, "Setting %s eye failed",
                       eye.c_str());
            return RET_CAMAPI_BAD_ARGUMENT;
        }
    }
    // The plan is filled in the order of eyes, one Add per eye, so the index Send reports can be
    // used to name the eye in the log. Keep both orders the same.
    size_t failed = 0;
    result = plan.Send(send, &failed);
    if (result != RET_CAMAPI_SUCCESS)
        EKDiagLine(LOG_ERR, "camapi-mobotix-v2", __LINE__, operation, "Setting %s eye failed",
                   eyes[failed].c_str());
    return result;
}

std::string MobotixStreamPath(const std::string& frameRate)
{
    std::string path = "/control/faststream.jpg?stream=full";
    // The frame rate is appended without encoding, so the caller must have checked the word.
    if (!frameRate.empty())
        path += "&fps=" + frameRate;
    return path;
}

std::string MobotixShotPath(const std::string& resolution)
{
    std::string path = "/cgi-bin/image.jpg?quality=100";
    if (!resolution.empty())
        path += "&size=" + resolution;
    return path;
}

int MobotixGetMotion(const CamGetFn& get, int& sensitivity, int& threshold, int& percentage,
                     int& objectSize)
{
    std::string definition;
    int result = MobotixGetParam(get, kEvents, kMotion, definition);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    std::string text;
    // A definition without "s" or "a" reports 0 for it. Threshold and object size have no place in
    // the definition and are reported as -1.
    sensitivity = DefinitionValue(definition, "s", text) ? CamDecimal(text) : 0;
    text.clear();
    percentage = DefinitionValue(definition, "a", text) ? CamDecimal(text) : 0;
    threshold = -1;
    objectSize = -1;
    return RET_CAMAPI_SUCCESS;
}

int MobotixSetMotionWindow(const CamSendFn& send, const CameraCap& cap, int sensitivity,
                           int percentage)
{
    std::list<std::string> sizes;
    std::string size = "640x480";
    if (cap.GetResoList(sizes, VIDEO_TYPE_MJPEG) == 0 && !sizes.empty())
        size = sizes.front();
    size_t x = size.find('x');
    std::string width = x == std::string::npos ? size : size.substr(0, x);
    std::string height = x == std::string::npos ? size : size.substr(x + 1);
    // For a first resolution of 640x480, sensitivity 20 and percentage 5 this sends
    // "0,0,0,640,480,s=20,a=5". The old definition is replaced whole, not merged.
    int result = SendMotion(send, "0,0,0," + width + "," + height + ",s=" +
                                      std::to_string(sensitivity) + ",a=" +
                                      std::to_string(percentage));
    if (result == RET_CAMAPI_SUCCESS)
        CamSettle(kSettleSeconds);
    return result;
}

int MobotixSetMotionParams(const CamGetFn& get, const CamSendFn& send, int sensitivity,
                           int percentage)
{
    std::string definition;
    int result = MobotixGetParam(get, kEvents, kMotion, definition);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    // The head is everything before the first "a" or "s", less the comma in front of it. In
    // "0,0,0,640,480,s=20,a=5" the "s" is at index 14, so the first 13 characters,
    // "0,0,0,640,480", remain. With sensitivity 30 and percentage -1 the result is
    // "0,0,0,640,480,s=30,a=5". A value that is neither given nor present in the old definition is
    // left out.
    size_t at = definition.find_first_of("as");
    std::string head = (at == std::string::npos || at == 0) ? definition : definition.substr(0, at - 1);
    std::string value;
    if (sensitivity >= 0)
        head += ",s=" + std::to_string(sensitivity);
    else if (DefinitionValue(definition, "s", value))
        head += ",s=" + value;
    value.clear();
    if (percentage >= 0)
        head += ",a=" + std::to_string(percentage);
    else if (DefinitionValue(definition, "a", value))
        head += ",a=" + value;
    return SendMotion(send, head);
}

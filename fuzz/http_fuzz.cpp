// libFuzzer target for HTTP replies as the client reads them (a loopback
// peer), and for the lookups the driver kit makes in a reply body. The
// first byte chooses how the reply is taken: the client's GET and its body
// read by ReadData, by lines, or scanned in place; a POST through libcurl;
// or a driver's GET (the body cut to the driver's limit) whose body then
// goes through the kit's readers: name=value lines (with and without the
// "&" cut, "=" or ":"), "&"-pairs, the "action=list" listing, the rule for a
// reply the limit may have cut, the preset scan over its lines, and the
// in-memory chunked decoding.
#include "driver/camapiutils.h"
#include "driver/cameraapi.h"
#include "driver/camparamcgi.h"
#include "driver/camparams.h"
#include "driver/camparamstyle.h"
#include "driver/campresets.h"
#include "foundation/ekchunkedreader.h"
#include "foundation/ekhttpclient.h"

#include "fuzzclock.h"
#include "fuzzpeer.h"

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

class FuzzDriver : public CameraAPI {
public:
    explicit FuzzDriver(int port) : CameraAPI("127.0.0.1", port, "admin", "secret", "1") {}
    int Get(std::string& reply) { return HttpGetFn()("/cgi-bin/param.cgi?action=list", &reply); }
};

const char* const kKeys[] = {"VIDEO_FPS_NUM", "Image.I0.Stream1.FPS", "root.Image.I0.Appearance",
                             "resolution", "fps", "name", "", "A"};

void Lookups(const std::string& reply, uint8_t mode)
{
    // The body as a chunked description fetched whole would be decoded.
    std::string decoded;
    EKDecodeChunked(reply, decoded);
    std::string whole = CamReplyWholeLines(reply);
    CamReplyMayBeCut(reply);
    for (const char* key : kKeys) {
        std::string value;
        FindKeyVal(whole, key, value, mode & 8 ? ":=" : "=");
        StripStr(value);
        int number = 0;
        IsKyvoPreset(value, number);
        CamTextAfterLast(value, '/', ')');
        for (CAM_REPLY_FORM form : {CAM_REPLY_LINES, CAM_REPLY_LINES_CUT, CAM_REPLY_PAIRS}) {
            CamReplyStyle style;
            style.form = form;
            style.separators = mode & 8 ? ":" : "=";
            style.missingIsEmpty = (mode & 16) != 0;
            CamReplyFind(style, reply, key, value);
        }
    }
    CamParamMap params;
    for (const char* key : kKeys)
        params[key] = "";
    std::string missing;
    CamParamsFromReply(reply, params, "=", &missing);
    CamReadStyle pairs;
    pairs.reply.form = CAM_REPLY_PAIRS;
    CamParamsFromReplyAs(pairs.reply, reply, params, &missing);
    CamGetFn get = [&](const std::string&, std::string* out) {
        if (out)
            *out = reply;
        return 0;
    };
    CamParamMap image = {{"Image.I0.Stream1.FPS", ""}, {"Image.I0.Appearance.Resolution", ""}};
    CamParamCgiRead(get, "/cgi-bin/admin/param.cgi", "Image", image, &missing);
    std::string value;
    CamParamCgiReadKey(get, "/cgi-bin/admin/param.cgi", "Image.I0.Stream1.FPS", value);
    CamStyleRead(get, pairs, "/inquiry.cgi?inq=camera", params, &missing);

    // Presets: one name a line, as a camera lists its positions.
    std::vector<std::string> lines;
    std::istringstream in(whole);
    for (std::string line; std::getline(in, line) && lines.size() < 64;)
        lines.push_back(line);
    std::map<int, std::string> presets;
    std::vector<CamForeignPreset> foreign;
    auto nameAt = [&](int position) {
        return static_cast<size_t>(position) < lines.size() ? lines[position] : std::string();
    };
    CamPresetCollect(static_cast<int>(lines.size()), nameAt, presets, foreign);
    int removed = 0;
    CamPresetScan(static_cast<int>(lines.size()), nameAt, [](int) { return 0; }, presets,
                  &removed);
    CamPresetRemoval how;
    how.path = "/cgi-bin/ptzconfig.cgi?camera=1";
    how.item = "removeserverpresetno";
    how.word = mode & 32 ? CamPresetNameWord : CamPresetNumberWord;
    how.form = mode & 64 ? CAM_LIST_COMMA : CAM_LIST_REPEAT;
    CamPresetRemoveForeign([](CAM_METHOD, const std::string&, std::string*) { return 0; }, how,
                           foreign);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzClock::Installed();
    uint8_t mode = data[0];
    std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    FuzzPeer peer(reply);
    static std::vector<char> buffer(65536);
    switch (mode % 5) {
    case 3: {
        EKHttpClient client("127.0.0.1", peer.port(), "form.cgi?a=1&b=2", "u", "p", 2);
        int status = 0;
        client.SendRequest(EK_HTTP_POST);
        client.CheckResponse(status);
        break;
    }
    case 4: {
        FuzzDriver driver(peer.port());
        std::string body;
        if (driver.Get(body) == 0)
            Lookups(body, mode);
        break;
    }
    default: {
        EKHttpClient client("127.0.0.1", peer.port(), "cgi-bin/x?a=1", "u", "p", 2);
        int status = 0;
        if (client.SendRequest(EK_HTTP_GET) != 0 || client.CheckResponse(status) != 0)
            break;
        std::string value;
        client.GetHttpContent(HTTP_CONTENT_TYPE, value);
        client.GetHttpContent(HTTP_CONTENT_LENGTH, value);
        for (int i = 0; i < 64; ++i) {
            int got;
            if (mode % 5 == 0) {
                got = client.ReadData(buffer.data(), 1 + (mode >> 3) * 64);
            } else if (mode % 5 == 1) {
                got = client.ReadToLineEnd(buffer.data(), 1 + (mode >> 3) * 8);
            } else {
                const char* held = nullptr;
                got = client.PeekReadBuffer(&held, 1 + (mode >> 3) * 16);
                if (got > 0) {
                    buffer[0] = held[got - 1];
                    got = client.SkipReadBuffer(got);
                }
            }
            if (got <= 0)
                break;
        }
        break;
    }
    }
    return 0;
}

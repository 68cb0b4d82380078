/*
 * Reads and writes camera settings by object id through the shared CamStyleRead and CamStyleWrite,
 * and turns the recorder's frame rate, quality and size words into camera values. Two constant
 * styles fix how ids appear in a request, and no state is kept between calls.
 */
#include "drivers/iqeyeprotocol.h"

#include "driver/camwords.h"
#include "foundation/camapienums.h"

#include <cstdio>

namespace {

const char kRead[] = "/get.oid?2.4";
const char kWrite[] = "/set.oid";

const CamWord kJpegQuality[] = {{"1", "20"}, {"2", "40"}, {"3", "60"}, {"4", "80"}, {"5", "92"}};

CamReadStyle ReadStyle()
{
    CamReadStyle style;
    style.namesKeys = true;
    return style;
}

CamWriteStyle WriteStyle()
{
    CamWriteStyle style;
    style.addPrefix = "OidTR";
    return style;
}

const CamReadStyle kReadStyle = ReadStyle();
const CamWriteStyle kWriteStyle = WriteStyle();

} // namespace

int IqeyeRead(const CamGetFn& get, CamParamMap& ids, std::string* missing)
{
    return CamStyleRead(get, kReadStyle, kRead, ids, missing);
}

int IqeyeWrite(const CamSendFn& send, const CamParamMap& ids)
{
    return CamStyleWrite(send, kWriteStyle, kWrite, ids);
}

int IqeyeWriteCountsSix(int result)
{
    return result == RET_CAMAPI_HTTP_ERROR ? RET_CAMAPI_SUCCESS : result;
}

std::string IqeyeFrameInterval(const std::string& frameRate)
{
    const int rate = CamDecimal(frameRate);
    // The zero test comes first so the division never runs on 0. A rate of "8" gives "0.125", "30"
    // gives "0.033".
    const double interval = rate == 0 ? 1.0 : 1.0 / rate;
    char text[8];
    std::snprintf(text, sizeof text, "%.3f", interval);
    return text;
}

std::string IqeyeJpegQuality(const std::string& quality)
{
    return CamWordFind(kJpegQuality, quality);
}

void IqeyeSplitSize(const std::string& resolution, std::string& width, std::string& height)
{
    const size_t x = resolution.find('x');
    // Without an "x" the position is npos, and substr(0, npos) is the whole word, so only the
    // height needs its own case.
    width = resolution.substr(0, x);
    height = x == std::string::npos ? resolution : resolution.substr(x + 1);
}

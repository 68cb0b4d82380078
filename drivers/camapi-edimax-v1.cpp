/*
 * Adapts the CameraAPI calls to the shared Edimax functions, giving them this object's HTTP
 * functions, capabilities and port. The bool passed to several of those functions is false
 * throughout this class, apart from the one that tells a live stream from a recorded one. Stream
 * settings go to the camera first and reach CameraAPI only if that succeeded.
 */
#include "drivers/camapi-edimax-v1.h"

#include "drivers/edimaxprotocol.h"

namespace {

// Maps in steps of 25 from best to worst number: "1" is "100", "3" is "50" and "5" is "0".
const CamWord kQuality[] = {{"1", "100"}, {"2", "75"}, {"3", "50"}, {"4", "25"}, {"5", "0"}};
// The second table is null because this interface has one quality table; the count comes from
// kQuality, so added rows are included by themselves.
const EdimaxStreams kStreams = {kQuality, nullptr, sizeof kQuality / sizeof kQuality[0]};

} // namespace

EDIMAXAPI_V1::EDIMAXAPI_V1(std::string host, int port, std::string user, std::string password,
                           std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

EDIMAXAPI_V1::~EDIMAXAPI_V1() {}

int EDIMAXAPI_V1::GetParams(std::string group, CamParamMap& params)
{
    return EdimaxGetParams(HttpGetFn(), false, group, params);
}

int EDIMAXAPI_V1::SetParams(CamParamMap& params)
{
    return EdimaxSetParams(HttpSendFn(), false, params);
}

int EDIMAXAPI_V1::GetParam(std::string group, std::string key, std::string& value)
{
    return EdimaxGetParam(HttpGetFn(), group, key, value);
}

int EDIMAXAPI_V1::SetParam(std::string assignment)
{
    if (assignment.empty())
        return RET_CAMAPI_SUCCESS;
    // The split is at the first '=', so the value may hold more of them: "a=b=c" gives key "a" and
    // value "b=c". A text without '=' is refused before anything is sent.
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos)
        return RET_CAMAPI_BAD_ARGUMENT;
    return EdimaxSetParams(HttpSendFn(), false,
                           {{assignment.substr(0, equals), assignment.substr(equals + 1)}});
}

std::string EDIMAXAPI_V1::GetRealQualText(std::string quality)
{
    return CamWordFind(kQuality, quality);
}

int EDIMAXAPI_V1::SetStream(std::string resolution, std::string frameRate, std::string quality)
{
    int result = EdimaxSetStreams(HttpGetFn(), HttpSendFn(), cap, kStreams, false, resolution,
                                  frameRate, quality);
    // A camera error is returned as it is, and CameraAPI then does not take the new settings.
    return result != 0 ? result : CameraAPI::SetStream(resolution, frameRate, quality);
}

int EDIMAXAPI_V1::SetLiveStream(std::string resolution, std::string frameRate, std::string quality)
{
    int result = EdimaxSetStreams(HttpGetFn(), HttpSendFn(), cap, kStreams, true, resolution,
                                  frameRate, quality);
    return result != 0 ? result : CameraAPI::SetLiveStream(resolution, frameRate, quality);
}

int EDIMAXAPI_V1::GetPathPort(std::string& path, int& port)
{
    return EdimaxStreamPath(HttpGetFn(), cap, false, vdoType, stmType, this->port, path, port);
}

int EDIMAXAPI_V1::GetLivePathPort(std::string& path, int& port)
{
    // Live and recorded viewing use the same path and port.
    return GetPathPort(path, port);
}

int EDIMAXAPI_V1::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    return EdimaxShotPath(this->port, path, port, method);
}

int EDIMAXAPI_V1::LensPTZ(PTZ_TYPE type)
{
    return EdimaxLensPTZ(HttpGetFn(), cap, type);
}

/*
 * Supplies the behaviour a driver has before it overrides anything, and the HTTP road to the
 * camera that derived drivers share. The base setters store words or just report success, while
 * the base queries reset their outputs and report that they are not supported. Requests of either
 * method end in SendHttp, which opens a new client each time and translates its codes. The
 * parameter helpers hand that road to the shared functions as callbacks, so these need no
 * knowledge of the driver class.
 */
#include "driver/cameraapi.h"

#include "foundation/ekhttpclient.h"

#include <vector>

namespace {

// The limit holds for each wait, so a slow exchange can take longer than this in total.
const int kRequestTimeout = 10;     // seconds per wait of the HTTP client
const int kReplyLimit = static_cast<int>(CAM_REPLY_LIMIT);

// The HTTP client's codes in RET_CAMAPI terms.
int MapHttpResultToCamApi(int code)
{
    // The two code sets overlap with different meanings: the client's 4 is a refused login, but 4
    // in RET_CAMAPI terms is a failed connection. A raw client code must therefore not reach a
    // caller.
    switch (code) {
    case 0: return RET_CAMAPI_SUCCESS;
    case 1: return RET_CAMAPI_FAIL;
    case 2: return RET_CAMAPI_BAD_ARGUMENT;
    case 3: return RET_CAMAPI_CONNECTION;
    case 4: return RET_CAMAPI_AUTH;
    case 5: return RET_CAMAPI_HTTP_ERROR;
    default: return RET_CAMAPI_FAIL;
    }
}

} // namespace

// The types start as NONE and the stream words empty, so a derived driver must expect both until
// the setters have run.
CameraAPI::CameraAPI(std::string host_, int port_, std::string user_, std::string password_,
                     std::string channel_)
    : port(port_), host(std::move(host_)), user(std::move(user_)),
      password(std::move(password_)), channel(std::move(channel_)), cap(),
      vdoType(VIDEO_TYPE_NONE), detVdoType(VIDEO_TYPE_NONE), stmType(STREAMING_TYPE_NONE),
      detStmType(STREAMING_TYPE_NONE)
{
}

CameraAPI::~CameraAPI() {}

int CameraAPI::SetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming)
{
    vdoType = video;
    stmType = streaming;
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::SetDetVdoStmType(VIDEO_TYPE video, STREAMING_TYPE streaming)
{
    detVdoType = video;
    detStmType = streaming;
    return RET_CAMAPI_SUCCESS;
}

static void KeepUnlessEmpty(std::string& stored, const std::string& given)
{
    // With "640x480" stored, an empty word leaves "640x480" in place, so a caller can change the
    // frame rate alone.
    if (!given.empty())
        stored = given;
}

int CameraAPI::SetStream(std::string resolution, std::string frameRate, std::string quality_)
{
    KeepUnlessEmpty(reso, resolution);
    KeepUnlessEmpty(fps, frameRate);
    KeepUnlessEmpty(quality, quality_);
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::SetLiveStream(std::string resolution, std::string frameRate, std::string quality_)
{
    KeepUnlessEmpty(liveReso, resolution);
    KeepUnlessEmpty(liveFps, frameRate);
    KeepUnlessEmpty(liveQuality, quality_);
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::SetDetStream() { return RET_CAMAPI_SUCCESS; }

int CameraAPI::SetShotReso(std::string resolution)
{
    shotReso = resolution;
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::SetPreset(int, std::string) { return RET_CAMAPI_NOT_SUPPORT; }

int CameraAPI::DelPreset(int, std::string) { return RET_CAMAPI_NOT_SUPPORT; }

int CameraAPI::GetPresets(std::map<int, std::string>& presets)
{
    // Cleared although the call is refused, so that a caller's map does not keep presets from an
    // earlier call.
    presets.clear();
    return RET_CAMAPI_NOT_SUPPORT;
}

int CameraAPI::SetMotion() { return RET_CAMAPI_SUCCESS; }

int CameraAPI::SetMDParam(int, int, int, int) { return RET_CAMAPI_SUCCESS; }

int CameraAPI::SetAudio(AUDIO_TYPE) { return RET_CAMAPI_SUCCESS; }

int CameraAPI::GetPathPort(std::string& path, int& port_)
{
    // The outputs are reset before the refusal, so a caller that ignores the result finds an empty
    // path and port 0, not old values.
    path.clear();
    port_ = 0;
    return RET_CAMAPI_NOT_SUPPORT;
}

int CameraAPI::GetLivePathPort(std::string& path, int& port_)
{
    path.clear();
    port_ = 0;
    return RET_CAMAPI_NOT_SUPPORT;
}

int CameraAPI::GetDetPathPort(std::string& path, int& port_)
{
    path.clear();
    port_ = 0;
    return RET_CAMAPI_NOT_SUPPORT;
}

int CameraAPI::GetShotPathPort(std::string& path, int& port_, SHOT_METHOD& method)
{
    path.clear();
    port_ = 0;
    method = SHOT_METHOD_NONE;
    return RET_CAMAPI_NOT_SUPPORT;
}

int CameraAPI::GetMDParam(int& sensitivity, int& threshold, int& percentage, int& objectSize)
{
    // -1 marks all four values as unknown, as 0 could be mistaken for a setting.
    sensitivity = threshold = percentage = objectSize = -1;
    return RET_CAMAPI_NOT_SUPPORT;
}

int CameraAPI::LensPTZ(PTZ_TYPE) { return RET_CAMAPI_SUCCESS; }

int CameraAPI::LensPreset(int, std::string) { return RET_CAMAPI_NOT_SUPPORT; }

// Sends the request, checks the response and only then reads a body. A failure at either of the
// first two steps returns its mapped code and leaves reply as it was.
int CameraAPI::SendHttp(bool post, const std::string& path, std::string* reply)
{
    EKHttpClient client(host, port, path, user, password, kRequestTimeout);
    int code = client.SendRequest(post ? EK_HTTP_POST : EK_HTTP_GET);
    if (code != 0)
        return MapHttpResultToCamApi(code);
    int status = 0;
    code = client.CheckResponse(status);
    if (code != 0)
        return MapHttpResultToCamApi(code);
    // Without a reply string the accepted status is enough, and the body is not read.
    if (reply == nullptr)
        return RET_CAMAPI_SUCCESS;
    std::vector<char> body(kReplyLimit);
    int got = client.ReadData(body.data(), kReplyLimit);
    // Covers a read error as well as an empty body; reply is assigned only after this check.
    if (got <= 0)
        return RET_CAMAPI_HTTP_ERROR;
    // The length is passed on because the buffer has no terminating zero to rely on.
    reply->assign(body.data(), static_cast<size_t>(got));
    return RET_CAMAPI_SUCCESS;
}

int CameraAPI::SendHttpGet(std::string path) { return SendHttp(false, path, nullptr); }

int CameraAPI::SendHttpGet(std::string path, std::string& reply)
{
    return SendHttp(false, path, &reply);
}

int CameraAPI::SendHttpPost(std::string path) { return SendHttp(true, path, nullptr); }

int CameraAPI::SendHttpPost(std::string path, std::string& reply)
{
    return SendHttp(true, path, &reply);
}

// The function holds a bare pointer to this driver and must not be called after the driver is
// released.
CamGetFn CameraAPI::HttpGetFn()
{
    return [this](const std::string& path, std::string* reply) {
        return reply != nullptr ? SendHttpGet(path, *reply) : SendHttpGet(path);
    };
}

int CameraAPI::ReadParams(const std::string& request, CamParamMap& params,
                          const char* separators, std::string* missing)
{
    return CamReadParams(HttpGetFn(), request, params, separators, missing);
}

int CameraAPI::ReadParam(const std::string& request, const std::string& key,
                         std::string& value, const char* separators)
{
    // The single key goes through the map reader as a one-entry map. The result is copied back
    // only on success, which keeps the caller's value intact on failure.
    CamParamMap params = {{key, value}};
    int result = ReadParams(request, params, separators);
    if (result == RET_CAMAPI_SUCCESS)
        value = params[key];
    return result;
}

int CameraAPI::WriteParams(const std::string& path, const CamParamMap& params)
{
    std::string request;
    // The whole request is built first, so a refused key or value returns here with nothing sent.
    int result = CamBuildParamWrite(path, params, request);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return SendHttpGet(request);
}

CamSendFn CameraAPI::HttpSendFn()
{
    return [this](CAM_METHOD method, const std::string& path, std::string* reply) {
        // Any method other than CAM_METHOD_POST goes out as a GET.
        return SendHttp(method == CAM_METHOD_POST, path, reply);
    };
}

int CameraAPI::ReadParamsAs(const CamReadStyle& style, const std::string& path,
                            CamParamMap& params, std::string* missing)
{
    return CamStyleRead(HttpGetFn(), style, path, params, missing);
}

int CameraAPI::WriteParamsAs(const CamWriteStyle& style, const std::string& path,
                             const CamParamMap& params)
{
    // Takes the sender with a method argument, unlike the read above, so a write can go out as GET
    // or POST.
    return CamStyleWrite(HttpSendFn(), style, path, params);
}

void releaseCameraAPI(CameraAPI* driver)
{
    // The virtual destructor lets this base pointer destroy the derived driver completely.
    delete driver;
}

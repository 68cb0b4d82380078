/*
 * Reads and sets the RTSP port, quality word and audio of AVIPC cameras through one parameter
 * script. The functions keep no state; the caller passes in how to get and send. Setting audio
 * brings the encoding into line first and the switch second, and reports a failed request both as
 * a result and as a step.
 */
#include "drivers/avipcprotocol.h"

#include "driver/camparamcgi.h"
#include "driver/camsettings.h"
#include "driver/camwords.h"

// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this file.
const char kAvipcScript[] = "/cgi-bin/admin/param.cgi";

namespace {

const CamWord kQuality[] = {{"1", "20"}, {"2", "40"}, {"3", "60"}, {"4", "80"}, {"5", "100"}};

const char kEncoding[] = "AudioSource.A0.AudioEncoding";
const char kBitRate[] = "AudioSource.A0.BitRate";
const char kEnabled[] = "Audio.A0.Enabled";

// Hands the result back so that a caller can note the step and return in one statement. failed may
// be null.
int Failed(AVIPC_STEP step, int result, AVIPC_STEP* failed)
{
    if (failed != nullptr)
        *failed = step;
    return result;
}

} // namespace

std::string AvipcQualityText(const std::string& quality)
{
    return CamWordFind(kQuality, quality);
}

int AvipcRtspPort(const CamGetFn& get, int& port)
{
    std::string value;
    int result = CamParamCgiReadKey(get, kAvipcScript, "Network.RTSP.Port", value);
    if (result != RET_CAMAPI_SUCCESS)
        return result;
    return CamPortFromCamera(value, port);
}

int AvipcSetAudio(const CamGetFn& get, const CamSendFn& send, const CameraCap& cap,
                  AUDIO_TYPE audio, int settleSeconds, AVIPC_STEP* failed)
{
    if (failed != nullptr)
        *failed = AVIPC_STEP_NONE;
    unsigned int formats = 0;
    cap.GetAudio(formats);
    if (formats == 0)
        return RET_CAMAPI_SUCCESS;

    CamParamMap source = {{kEncoding, ""}};
    int result = CamParamCgiRead(get, kAvipcScript, "AudioSource", source);
    if (result != RET_CAMAPI_SUCCESS)
        return Failed(AVIPC_STEP_GET, result, failed);
    // An unsupported type leaves the step at AVIPC_STEP_NONE, since no request has failed.
    std::string encoding;
    if (audio == AUDIO_TYPE_G711)
        encoding = "g711";
    else if (audio == AUDIO_TYPE_G726)
        encoding = "g726";
    else if (audio == AUDIO_TYPE_AAC)
        encoding = "aac";
    else
        return RET_CAMAPI_BAD_ARGUMENT;

    if (source[kEncoding] != encoding) {
        source[kEncoding] = encoding;
        // The bit rate goes out only with a change to G.726; a camera already on it keeps its
        // rate.
        if (audio == AUDIO_TYPE_G726)
            source[kBitRate] = "32000";
        result = CamParamCgiUpdate(send, kAvipcScript, source);
        if (result != RET_CAMAPI_SUCCESS)
            return Failed(AVIPC_STEP_SET, result, failed);
        CamSettle(settleSeconds);
    }

    std::string enabled;
    result = CamParamCgiReadKey(get, kAvipcScript, kEnabled, enabled);
    if (result != RET_CAMAPI_SUCCESS)
        return Failed(AVIPC_STEP_GET, result, failed);
    if (enabled == "yes")
        return RET_CAMAPI_SUCCESS;
    result = CamParamCgiUpdate(send, kAvipcScript, {{kEnabled, "yes"}});
    if (result != RET_CAMAPI_SUCCESS)
        return Failed(AVIPC_STEP_SET, result, failed);
    return RET_CAMAPI_SUCCESS;
}

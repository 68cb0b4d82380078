// What both AVIPC generations speak: the parameter script, the compression
// words, the RTSP port key and the audio switch-over.
#ifndef EKVANE_DRIVERS_AVIPCPROTOCOL_H
#define EKVANE_DRIVERS_AVIPCPROTOCOL_H

#include "platform/ekabi.h"

#include "catalogue/cameracap.h"
#include "driver/camparamstyle.h"
#include "foundation/camapienums.h"

#include <string>

extern const char kAvipcScript[];   // "/cgi-bin/admin/param.cgi"

// The compression word of a quality "1" to "5"; empty for any other word.
std::string AvipcQualityText(const std::string& quality);

// The RTSP port from "Network.RTSP.Port": 0 with port set, or the read's
// result with port untouched.
int AvipcRtspPort(const CamGetFn& get, int& port);

// Where AvipcSetAudio stopped.
enum AVIPC_STEP {
    AVIPC_STEP_NONE = 0,
    AVIPC_STEP_GET = 1,   // a read failed
    AVIPC_STEP_SET = 2,   // a write failed
};

// The audio encoding (G.711, G.726 with its bit rate, AAC) and the audio
// switch, each written only when the camera differs; nothing for a model
// without audio, 3 after the encoding read for any other type. The pause
// follows an encoding write. The audio is never switched off.
int AvipcSetAudio(const CamGetFn& get, const CamSendFn& send, const CameraCap& cap,
                  AUDIO_TYPE audio, int settleSeconds, AVIPC_STEP* failed);

#endif

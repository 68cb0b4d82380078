// The enumerations that the whole system uses with camera drivers. Their
// numbers are stored in the camera and event records, so they are fixed; the
// underlying type is int so that records may declare them opaquely and any
// stored number converts without leaving the type's range.
#ifndef EKVANE_FOUNDATION_CAMAPIENUMS_H
#define EKVANE_FOUNDATION_CAMAPIENUMS_H

#include "platform/ekabi.h"

enum VIDEO_TYPE : int {
    VIDEO_TYPE_NONE = 0,
    VIDEO_TYPE_MJPEG = 1,
    VIDEO_TYPE_MPEG4 = 2,
    VIDEO_TYPE_H264 = 3,
};

enum STREAMING_TYPE : int {
    STREAMING_TYPE_NONE = 0,
    STREAMING_TYPE_RTSP = 1,
    STREAMING_TYPE_HTTP = 2,
};

enum AUDIO_TYPE : int {
    AUDIO_TYPE_NONE = 0,
    AUDIO_TYPE_PCM = 1,
    AUDIO_TYPE_G711 = 2,
    AUDIO_TYPE_G726 = 3,
    AUDIO_TYPE_AAC = 4,
    AUDIO_TYPE_AMR = 5,
};

enum PTZ_TYPE : int {
    PTZ_PAN_LEFT = 1,
    PTZ_PAN_RIGHT = 2,
    PTZ_TILT_UP = 3,
    PTZ_TILT_DOWN = 4,
    PTZ_ZOOM_IN = 5,
    PTZ_ZOOM_OUT = 6,
    PTZ_HOME = 7,
};

enum SHOT_METHOD : int {
    SHOT_METHOD_NONE = 0,
    SHOT_METHOD_HTTP_GET = 1,   // one JPEG by an HTTP GET of the snapshot path
    SHOT_METHOD_MJPEG = 2,      // the first frame of the MJPEG multipart stream
};

enum RET_CAMAPI : int {
    RET_CAMAPI_SUCCESS = 0,
    RET_CAMAPI_FAIL = 1,
    RET_CAMAPI_NOT_SUPPORT = 2,
    RET_CAMAPI_BAD_ARGUMENT = 3,
    RET_CAMAPI_CONNECTION = 4,
    RET_CAMAPI_AUTH = 5,
    RET_CAMAPI_HTTP_ERROR = 6,
    RET_CAMAPI_NOT_POSSIBLE = 7,
    RET_CAMAPI_KEY_MISSING = 8,
};

#endif

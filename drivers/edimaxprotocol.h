// The parameter CGI of the Edimax cameras, shared by EDIMAXAPI_V1 and
// EDIMAXAPI_V2: group listings and updates of param.cgi, the "/form/enet" web
// forms, the lens CGI, the stream paths and the image stream settings. The
// two classes differ in the empty-map rule, the streams they set and their
// quality maps, which they pass in.
#ifndef EKVANE_DRIVERS_EDIMAXPROTOCOL_H
#define EKVANE_DRIVERS_EDIMAXPROTOCOL_H

#include "platform/ekabi.h"

#include "catalogue/cameracap.h"
#include "driver/camparamstyle.h"
#include "driver/camwords.h"
#include "foundation/camapienums.h"

#include <cstddef>
#include <string>

int EdimaxGetParams(const CamGetFn& get, bool emptyMapSends, const std::string& group,
                    CamParamMap& params);
int EdimaxSetParams(const CamSendFn& send, bool emptyMapSends, const CamParamMap& params);
int EdimaxGetParam(const CamGetFn& get, const std::string& group, const std::string& key,
                   std::string& value);

// A "/form/enet" page: enet_source=page, then the fields. 0 or 6 give 0:
// the cameras answer their forms with a redirect.
int EdimaxForm(const CamGetFn& get, const std::string& page, const CamParamMap& fields);
// A form request built already, by either method, with the same reading of
// the answer.
int EdimaxSendForm(const CamSendFn& send, CAM_METHOD method, const std::string& path);
// The request of a page: 3 for an unsafe field.
int EdimaxFormPath(const std::string& page, const CamParamMap& fields, std::string& path);

// The two models with the fixed RTSP access name and the pixel mode switch.
bool EdimaxIsFixedRtspModel(const CameraCap& cap);

// The recording or live path: MJPEG over HTTP always, MPEG-4 over RTSP when
// rtsp (the access name and port from the camera); 7 for any other pair.
int EdimaxStreamPath(const CamGetFn& get, const CameraCap& cap, bool rtsp, int video,
                     int streaming, int httpPort, std::string& path, int& port);
int EdimaxShotPath(int httpPort, std::string& path, int& port, SHOT_METHOD& method);
int EdimaxLensPTZ(const CamGetFn& get, const CameraCap& cap, int type);

// The image streams of SetStream and SetLiveStream: I0 with the I0 map, and
// I1 with the I1 map when there is one (null: I0 only). live decides the
// order of the reads. Refuses a quality the maps lack and unsafe words with 3.
struct EdimaxStreams {
    const CamWord* i0Quality;
    const CamWord* i1Quality;   // null: one stream
    size_t qualityRows;
};
int EdimaxSetStreams(const CamGetFn& get, const CamSendFn& send, const CameraCap& cap,
                     const EdimaxStreams& streams, bool live, const std::string& resolution,
                     const std::string& frameRate, const std::string& quality);

#endif

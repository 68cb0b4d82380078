// Full stream URLs of a configured camera for the host programs, the RTSP
// keep-alive question, and the conversion of stream-check and driver results
// into the camera's connection status. Pure functions; no network.
#ifndef EKVANE_DRIVER_CAMCONN_H
#define EKVANE_DRIVER_CAMCONN_H

#include "platform/ekabi.h"

#include <string>

class Camera;

enum CAM_CONN_STATUS : int {
    CAM_CONN_UNKNOWN = 0,      // a generic failure, or no status of its own
    CAM_CONN_OK = 1,
    CAM_CONN_FAILED = 2,       // camera, port or path unreachable; RTSP did not start
    CAM_CONN_AUTH = 3,         // credentials refused
    CAM_CONN_BAD_REPLY = 4,    // the camera answered, but unusably
    CAM_CONN_SIZE_CHANGED = 5, // the picture size differs from the configured one
};

// "rtsp://host:port/path" (never with credentials) or "http://[user:password@]host/path"
// (never with a port) by the camera's streaming type; empty for any other
// type and for an RTSP port outside 1..65535 (with a log line). The path is appended as stored. User name and password are
// percent-encoded, so that no character of theirs can change the host.
std::string CamConn_GenRecFullPath(Camera& camera);
std::string CamConn_GenLiveFullPath(Camera& camera);

// Whether RTSP keep-alive messages may be sent to the camera's model.
bool CamConn_WithKeepAlivedOPt(Camera& camera);

// A CV_RET of the stream check as a connection status.
CAM_CONN_STATUS RetCamVerToConnStatus(int result);
// A RET_CAMAPI as a connection status.
CAM_CONN_STATUS RetCamApiToConnStatus(int result);
// A RET_CAMAPI as a CV_RET: 0 to 0, 4 to 4, 5 to 6, anything else 1.
int RetCamApiToRetCV(int result);

// The userinfo encoding of the HTTP URLs: unreserved characters of RFC 3986
// stay, every other byte becomes "%" and two upper-case hexadecimal digits.
std::string CamConnEncodeUserInfo(const std::string& text);

#endif

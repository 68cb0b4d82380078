// An MJPEG camera on the loopback server: every connection gets a multipart
// stream of the same JPEG picture, part after part, until the client goes.
#ifndef EKVANE_TESTS_SUPPORT_MJPEGCAMERA_H
#define EKVANE_TESTS_SUPPORT_MJPEGCAMERA_H

#include "support/loopbackserver.h"

#include <string>

struct MjpegCameraOptions {
    std::string picture;               // part body
    std::string contentType = "image/jpeg";
    bool contentLength = true;         // send Content-Length lines
    int partsPerSecond = 0;            // 0: as fast as the client takes them
    int maxParts = -1;                 // then the camera stops sending (keeps the connection)
};

// The multipart stream of one connection.
LoopbackScript MjpegCameraScript(const MjpegCameraOptions& options);

#endif

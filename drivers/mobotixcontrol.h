// The configuration interface of the Mobotix cameras, "/control/control",
// and what both Mobotix drivers do with it: a read names a section and its
// keys ("?read&section=imagecontrol&quality&size", one key=value line per
// key), a write names the section and carries the pairs ("?set&section=...").
// The picture settings live in "imagecontrol", the motion definition in the
// one value "motiondef" of "eventcontrol" (a window, then ",s=" and ",a=").
#ifndef EKVANE_DRIVERS_MOBOTIXCONTROL_H
#define EKVANE_DRIVERS_MOBOTIXCONTROL_H

#include "platform/ekabi.h"

#include "catalogue/cameracap.h"
#include "driver/camparamstyle.h"

#include <string>
#include <list>
#include <vector>

// One key of a section: 0 with value set, the request's result, or 8 when
// the reply lacks the key (value untouched).
int MobotixGetParam(const CamGetFn& get, const std::string& section, const std::string& key,
                    std::string& value);
// Every key of the map from one section in one request (see CamStyleRead).
int MobotixGetParams(const CamGetFn& get, const std::string& section, CamParamMap& params);
// Every pair of the map into one section in one request; an empty map still
// sends the bare section request.
int MobotixSetParams(const CamSendFn& send, const std::string& section, const CamParamMap& params);

// The camera's JPEG quality for the recorder's "1" to "5"; "" for any other.
std::string MobotixQualText(const std::string& quality);

// The picture size and quality of "imagecontrol": read, compare, and only
// when something differs write once per eye (none: the camera has one), each
// write followed by the 2-second settle. eyes are the values of "camera".
// A non-empty quality the table lacks gives 3 before any request. A failed
// eye is logged with operation's name.
int MobotixSetImage(const CamGetFn& get, const CamSendFn& send, const std::string& resolution,
                    const std::string& quality, const std::vector<std::string>& eyes,
                    const char* operation);

// "/control/faststream.jpg?stream=full", then "&fps=" and the frame rate
// when there is one.
std::string MobotixStreamPath(const std::string& frameRate);
// "/cgi-bin/image.jpg?quality=100", then "&size=" and the resolution when
// there is one.
std::string MobotixShotPath(const std::string& resolution);

// The motion slots of both drivers.
int MobotixGetMotion(const CamGetFn& get, int& sensitivity, int& threshold, int& percentage,
                     int& objectSize);
// The window of the model's first MJPEG resolution (640x480 without one),
// the sensitivity and percentage given; then the 2-second settle.
int MobotixSetMotionWindow(const CamSendFn& send, const CameraCap& cap, int sensitivity,
                           int percentage);
// "s" and "a" written after the head of the current definition; a negative
// argument writes the camera's current value back.
int MobotixSetMotionParams(const CamGetFn& get, const CamSendFn& send, int sensitivity,
                           int percentage);

#endif

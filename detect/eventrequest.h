// One question to a camera over HTTP, answered by a short text reply of key
// and value lines. Each call makes its own client and connection, reads at
// most ten body lines and keeps nothing.
//
// A line's key token is the first run of characters other than blank, colon
// and equals sign; it matches a wanted key only as a whole, case ignored (an
// empty key matches every line). The value token follows: up to the next
// blank (check form), or up to the next blank or single quote (value form).
// A value token matches when it begins with the wanted value, case ignored.
#ifndef EKVANE_DETECT_EVENTREQUEST_H
#define EKVANE_DETECT_EVENTREQUEST_H

#include "platform/ekabi.h"

#include <string>

class Camera;

// True when a line with the key and the value was seen; false otherwise,
// failures included.
bool SendHttpReqAndCheckResp(Camera* camera, std::string path, std::string key,
                             std::string value);
// The same question telling a failed request (no camera, no connection, a
// status outside 2xx, no text reply) apart: 0 with found set, or -1.
int CheckHttpReqResp(Camera* camera, const std::string& path, const std::string& key,
                     const std::string& value, bool& found);
// 0 with value = the value token of the last matching line among the first
// ten (unchanged without one); -1 on a failed request, a read error, a line
// without key token or a matching line without value.
int SendHttpReqAndGetResp(Camera* camera, std::string path, std::string key, std::string& value);

#endif

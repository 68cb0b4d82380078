// What both IQeye generations speak: settings are object ids ("1.2.7"),
// read in batches with "/get.oid?2.4&id&id" (the leading "2.4" is no id of
// ours) and written with "/set.oid?OidTRid=value&...". Also their frame
// interval text and JPEG quality table.
#ifndef EKVANE_DRIVERS_IQEYEPROTOCOL_H
#define EKVANE_DRIVERS_IQEYEPROTOCOL_H

#include "platform/ekabi.h"

#include "driver/camparamstyle.h"

#include <string>

// Every id of the map in one read: 0, the request's result, or 8 at the
// first id the reply lacks (missing names it).
int IqeyeRead(const CamGetFn& get, CamParamMap& ids, std::string* missing = nullptr);
// Every id of the map in one write; the request's result (6 as it came).
int IqeyeWrite(const CamSendFn& send, const CamParamMap& ids);
// A write's result where 6 (RET_CAMAPI_HTTP_ERROR) counts as success: the
// drivers' setting writes take it so.
int IqeyeWriteCountsSix(int result);

// The seconds between frames for a frame-rate word: 1 / the word's number
// ("%.3f"), 1 for 0 or a word without a number.
std::string IqeyeFrameInterval(const std::string& frameRate);
// The JPEG quality of a quality word "1" to "5"; empty for any other.
std::string IqeyeJpegQuality(const std::string& quality);
// "640x480": width "640", height "480"; without "x" the word is both.
void IqeyeSplitSize(const std::string& resolution, std::string& width, std::string& height);

#endif

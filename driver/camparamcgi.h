// The parameter script that several camera families share: one CGI that
// lists a group of dotted keys ("?action=list&group=Image.I0") as lines of
// key "=" value and updates pairs ("?action=update&Image.I0.Stream1.FPS=15").
// The script's path is the vendor's; keys and values go unencoded and pass
// the request safety check of driver/camparams.h.
//
//   CamParamMap image = {{"Image.I0.Stream1.FPS", ""}};
//   CamParamCgiRead(HttpGetFn(), "/cgi-bin/admin/param.cgi", "Image", image);
//   CamParamCgiUpdate(HttpSendFn(), "/cgi-bin/admin/param.cgi", image);
#ifndef EKVANE_DRIVER_CAMPARAMCGI_H
#define EKVANE_DRIVER_CAMPARAMCGI_H

#include "platform/ekabi.h"

#include "driver/camparamstyle.h"

#include <string>

// "script?action=list&group=" + group, or "?action=update"; 3 (path
// unchanged) for an unsafe group.
int CamParamCgiListPath(const std::string& script, const std::string& group, std::string& path);
std::string CamParamCgiUpdatePath(const std::string& script);

// One group listing into every key of the map: 0, the request's result, or
// 8 at the first key the reply lacks (missing names it). An empty map gives 0
// without a request.
int CamParamCgiRead(const CamGetFn& get, const std::string& script, const std::string& group,
                    CamParamMap& params, std::string* missing = nullptr);
// One key, the key itself naming the group: 0 with value set, the request's
// result or 8, value untouched on failure.
int CamParamCgiReadKey(const CamGetFn& get, const std::string& script, const std::string& key,
                       std::string& value);
// Every pair of the map in its order in one update; the request's result.
// Keys that begin with stripPrefix ("root.") are written without it.
int CamParamCgiUpdate(const CamSendFn& send, const std::string& script, const CamParamMap& params,
                      const char* stripPrefix = "");

#endif

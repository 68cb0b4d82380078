// Scripted RTSP answers for ScriptedServer: one canned reply per method,
// with the request's CSeq copied in; a method without a reply gets silence.
#ifndef EKVANE_TESTS_SUPPORT_RTSPSCRIPT_H
#define EKVANE_TESTS_SUPPORT_RTSPSCRIPT_H

#include "support/scriptedserver.h"

#include <map>
#include <string>

// The method of a request ("OPTIONS", ...).
std::string RequestMethod(const std::string& request);

// A reply: status line text after "RTSP/1.0 ", extra header lines (each
// ending in CR LF) and a body.
std::string RtspReply(const std::string& status, const std::string& headers = "",
                      const std::string& body = "");

// Serves one connection with the replies by method; "{CSEQ}" in a reply
// becomes the request's CSeq. Without a reply for a method the connection
// stays silent until the client goes.
void ServeRtspScript(ScriptedServer::Connection& connection,
                     const std::map<std::string, std::string>& replies);

// A description with one JPEG video stream (and an audio one when asked).
std::string JpegSdp(bool withAudio = false);

#endif

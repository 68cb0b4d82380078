/*
 * Plays the server's side of an RTSP conversation: the first word of each request picks a canned
 * reply, and the CSeq is filled in just before sending.
 */
#include "support/rtspscript.h"

std::string RequestMethod(const std::string& request)
{
    // Without a space, find gives npos and the whole request is returned.
    return request.substr(0, request.find(' '));
}

std::string RtspReply(const std::string& status, const std::string& headers,
                      const std::string& body)
{
    // The mark stays in the text until ServeRtspScript knows the request's number.
    std::string reply = "RTSP/1.0 " + status + "\r\nCSeq: {CSEQ}\r\n" + headers;
    if (!body.empty())
        reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return reply + "\r\n" + body;
}

void ServeRtspScript(ScriptedServer::Connection& connection,
                     const std::map<std::string, std::string>& replies)
{
    std::string request;
    while (connection.ReadRequest(request)) {
        auto found = replies.find(RequestMethod(request));
        if (found == replies.end()) {
            connection.WaitClose();
            return;
        }
        std::string reply = found->second;
        size_t mark = reply.find("{CSEQ}");
        // Works on a copy, so the canned reply keeps its mark for the next request; 6 is the
        // mark's length.
        if (mark != std::string::npos)
            reply.replace(mark, 6, HeaderValue(request, "CSeq"));
        if (!connection.Write(reply))
            return;
    }
}

std::string JpegSdp(bool withAudio)
{
    std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=test\r\nt=0 0\r\n"
        "m=video 0 RTP/AVP 26\r\na=rtpmap:26 JPEG/90000\r\na=control:stream=0\r\n";
    if (withAudio)
        sdp += "m=audio 0 RTP/AVP 0\r\na=control:stream=1\r\n";
    return sdp;
}

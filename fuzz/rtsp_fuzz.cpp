// libFuzzer target for RTSP replies as the client reads them, from a
// loopback peer: the input is the server's replies to OPTIONS, DESCRIBE
// (and the answer to a challenge), SETUP of the video tracks the fetcher
// keeps and PLAY, one after the other, parted by "\n~next~\n". The first
// byte chooses whether credentials are given. The description of the
// DESCRIBE reply goes through the SDP parser and the fetcher's bound on
// tracks (a description may list thousands), and each SETUP gets a
// receiver's port pair.
#include "stream/rtpreceiver.h"
#include "stream/rtspclient.h"

#include "fuzzclock.h"
#include "fuzzpeer.h"
#include "fuzzsplit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {
bool ready = false;
}

// GStreamer's one-time set-up is no part of any input.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzClock::Installed();
    ready = EKGstEnsureInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || !ready)
        return 0;
    bool credentials = (data[0] & 1) != 0;
    std::vector<std::string> replies = FuzzSplit(
        std::string(reinterpret_cast<const char*>(data + 1), size - 1), "\n~next~\n", 8);
    // A list of two at least, so that every request waits for its own reply.
    if (replies.size() == 1)
        replies.push_back("");
    FuzzPeer peer(replies, 100);
    EKRtspClient client("127.0.0.1", peer.port(), "/fuzz", credentials ? "user" : "",
                        credentials ? "secret" : "", "fuzz");
    std::string methods;
    client.Options(credentials, methods);
    std::string sdp, base;
    int status = client.Describe(credentials, sdp, base);
    if (status < 200 || status > 299)
        return 0;
    EKRtspSession session;
    if (!EKRtspParseSdp(sdp, base, session))
        return 0;
    EKRtpKeepTracks(session, EKRtpReceiver::kMaxVideoTracks, 0);
    if (session.medias.size() > EKRtpReceiver::kMaxVideoTracks)
        __builtin_trap();
    std::vector<std::unique_ptr<EKRtpReceiver>> receivers;
    for (const EKRtspMedia& media : session.medias) {
        if (media.medium != "video")
            continue;
        std::unique_ptr<EKRtpReceiver> receiver(new EKRtpReceiver);
        if (!receiver->Open())
            break;
        EKRtspTransport transport;
        status = client.Setup(media.controlUrl, receiver->RtpPort(), transport);
        in_addr server{};
        if (status < 200 || status > 299 || !client.ServerAddress(server))
            break;
        receiver->Start(server, transport, media);
        receivers.push_back(std::move(receiver));
    }
    if (client.HasSession()) {
        client.Play(session.aggregateUrl);
        client.Teardown(session.aggregateUrl);
    }
    return 0;
}

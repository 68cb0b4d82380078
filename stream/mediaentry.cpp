// The entry of the media module: the table of calls into the module's own
// definitions. Built only into libekvane-media.so, whose symbols are hidden
// so that these calls never come back to the library's forwarding ones.
#include "stream/mediamodule.h"

#include "stream/medialog.h"

#include "ekbuildid.h"

#include <new>

struct EKMediaEntry {
    static void RtspReset(EKRtspClient* self)
    {
        // The library's destructor calls this and then destroys the members itself, so a live,
        // blank object must stand in the same storage when this returns. Without the rebuild the
        // members would be destroyed twice.
        self->~EKRtspClient();
        new (self) EKRtspClient(EKRtspClient::Blank());
    }
};

namespace {

int VideoInformation(const char* path, MMVideoInformation* info)
{
    return MMGetVideoInformation(path, info);
}

void RtspCreate(EKRtspClient* self, const std::string& host, int port, const std::string& path,
                const std::string& user, const std::string& password,
                const std::string& userAgent)
{
    // The library's constructor has already built the members before it calls this, so they are
    // destroyed before the real client is built in their place. The string arguments must not
    // refer to members of self, since they are read after that.
    self->~EKRtspClient();
    new (self) EKRtspClient(host, port, path, user, password, userAgent);
}

// Fills both the create and the reset slot of the table: a newly built receiver serves as the
// starting state and as the empty one left for the library's destructor to finish.
void RtpCreate(EKRtpReceiver* self)
{
    self->~EKRtpReceiver();
    new (self) EKRtpReceiver();
}

// The values are matched to the fields of EKMediaCalls by position alone. Calls of the same
// signature, such as Play and Teardown, could be swapped without a compile error, so the order
// must follow the struct. The loader compares the size, version and build id before it uses a
// function from the table.
const EKMediaCalls kCalls = {
    sizeof(EKMediaCalls),
    EKVANE_VERSION,
    EKVANE_BUILD_ID,
    EKMediaLogRoute,
    VideoInformation,
    MJD_CreateDecompress,
    MJD_GetAttribute,
    MJD_ReadNextFrame,
    MJD_ReadRandomFrame,
    MJD_FinishDecompress,
    EKGstEnsureInit,
    EKRtspParseSdp,
    RtspCreate,
    EKMediaEntry::RtspReset,
    [](EKRtspClient* self, bool withCredentials, std::string& methods) {
        return self->Options(withCredentials, methods);
    },
    [](EKRtspClient* self, bool withCredentials, std::string& sdp, std::string& base) {
        return self->Describe(withCredentials, sdp, base);
    },
    [](EKRtspClient* self, const std::string& controlUrl, int rtpPort,
       EKRtspTransport& transport) { return self->Setup(controlUrl, rtpPort, transport); },
    [](EKRtspClient* self, const std::string& url) { return self->Play(url); },
    [](EKRtspClient* self, const std::string& url) { return self->Teardown(url); },
    [](const EKRtspClient* self, in_addr& address) { return self->ServerAddress(address); },
    RtpCreate,
    RtpCreate,
    [](EKRtpReceiver* self) { return self->Open(); },
    [](EKRtpReceiver* self, const in_addr& server, const EKRtspTransport& transport,
       const EKRtspMedia& media) { self->Start(server, transport, media); },
    [](EKRtpReceiver* self, EKRtpExtensionHook hook, void* clientData) {
        self->SetExtensionHook(hook, clientData);
    },
    [](EKRtpReceiver* self, long long deadline, uint8_t* out, unsigned capacity,
       unsigned& length) { return self->WaitFrame(deadline, out, capacity, length); },
    [](EKRtpReceiver* self, long long deadline,
       const std::function<void(const uint8_t*, size_t)>& sink) { self->Pump(deadline, sink); },
    [](EKRtpReceiver* self) { self->SendBye(); },
};

} // namespace

// C linkage keeps the name plain for the loader's dlsym, and default visibility exports it from a
// module whose symbols are otherwise hidden. The table is static, so the pointer stays valid while
// the module is loaded.
extern "C" __attribute__((visibility("default"))) const EKMediaCalls* EKMediaModuleCalls()
{
    return &kCalls;
}

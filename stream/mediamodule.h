// The parts of the library that stand on FFmpeg and GStreamer (the RTSP
// client, the RTP receiver, the AVI reader and the video information) live
// in a module of their own, libekvane-media.so, installed in the folder of
// the library's ABI beside it (ekvane-0.2/ for libekvane.so.0.2) and opened
// on the first call that needs it. A host that never touches an RTSP stream
// or a video file never maps those libraries.
//
// The library's own definitions of those calls forward through the table
// below; the module fills it with calls into its own definitions.
#ifndef EKVANE_STREAM_MEDIAMODULE_H
#define EKVANE_STREAM_MEDIAMODULE_H

#include "platform/ekabi.h"

#include "stream/mjpegavireader.h"
#include "stream/mmvideoinfo.h"
#include "stream/rtpreceiver.h"
#include "stream/rtspclient.h"

#include <cstdint>
#include <functional>
#include <string>

// File name of the module, in the folder of the library's ABI beside the
// library.
#define EK_MEDIA_MODULE_FILE "libekvane-media.so"
// Name of the one call the module exports: const EKMediaCalls* (void).
#define EK_MEDIA_MODULE_ENTRY "EKMediaModuleCalls"

struct EKMediaCalls {
    // sizeof(EKMediaCalls), the library version and the identity of the
    // build the module was made in (a fresh one for every build of the
    // library's sources); a module of another build is not used, since the
    // objects it builds in place may be laid out otherwise.
    uint32_t size;
    const char* version;
    const char* buildId;

    // Takes FFmpeg's, GLib's and GStreamer's messages into the library's log
    // (stream/medialog.h); called once, after the identity checks.
    void (*routeLogs)(bool hostHasGlib);

    int (*videoInformation)(const char* path, MMVideoInformation* info);

    int (*aviCreate)(MJD_PRIV** handle, const char* path);
    int (*aviAttribute)(MJD_PRIV* handle, MJD_ATTRIBUTE* attribute);
    int (*aviNext)(MJD_PRIV* handle, unsigned char* buffer, uint32_t* size);
    int (*aviRandom)(MJD_PRIV* handle, uint32_t frame, unsigned char* buffer, uint32_t* size);
    int (*aviFinish)(MJD_PRIV* handle);

    bool (*gstInit)();
    bool (*parseSdp)(const std::string& sdp, const std::string& base, EKRtspSession& session);

    // Construct the object in place over a blank one the library made, and
    // bring it back to blank before the library destroys it.
    void (*rtspCreate)(EKRtspClient* self, const std::string& host, int port,
                       const std::string& path, const std::string& user,
                       const std::string& password, const std::string& userAgent);
    void (*rtspReset)(EKRtspClient* self);
    int (*rtspOptions)(EKRtspClient* self, bool withCredentials, std::string& methods);
    int (*rtspDescribe)(EKRtspClient* self, bool withCredentials, std::string& sdp,
                        std::string& base);
    int (*rtspSetup)(EKRtspClient* self, const std::string& controlUrl, int rtpPort,
                     EKRtspTransport& transport);
    int (*rtspPlay)(EKRtspClient* self, const std::string& aggregateUrl);
    int (*rtspTeardown)(EKRtspClient* self, const std::string& aggregateUrl);
    bool (*rtspServerAddress)(const EKRtspClient* self, in_addr& address);

    void (*rtpCreate)(EKRtpReceiver* self);
    void (*rtpReset)(EKRtpReceiver* self);
    bool (*rtpOpen)(EKRtpReceiver* self);
    void (*rtpStart)(EKRtpReceiver* self, const in_addr& server, const EKRtspTransport& transport,
                     const EKRtspMedia& media);
    void (*rtpSetHook)(EKRtpReceiver* self, EKRtpExtensionHook hook, void* clientData);
    EKRtpReceiver::WaitResult (*rtpWaitFrame)(EKRtpReceiver* self, long long deadline,
                                              uint8_t* out, unsigned capacity,
                                              unsigned& length);
    void (*rtpPump)(EKRtpReceiver* self, long long deadline,
                    const std::function<void(const uint8_t*, size_t)>& sink);
    void (*rtpBye)(EKRtpReceiver* self);
};

// The module's table, loading it on the first call; null when it cannot be
// loaded or is of another build (said once in the log).
const EKMediaCalls* EKMediaModule();

// Where the module is looked for instead of the library's own folder; for
// tests, before the first stream or video-file call.
void EKMediaModuleSetFolder(const std::string& folder);

#endif

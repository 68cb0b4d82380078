// The library's definitions of the calls that live in the media module:
// each loads the module on first use and forwards to it.
#include "stream/mediamodule.h"

#include "foundation/ekdiag.h"
#include "platform/ekversion.h"

#include "ekbuildid.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

namespace {

std::mutex& FolderMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& FolderOverride()
{
    static std::string folder;
    return folder;
}

// The module's folder beside the library file this code was loaded from:
// one of its own per ABI (ekvane-<abi>/), so that the libraries of two ABIs
// installed side by side each open their own module.
std::string ModuleFolder()
{
    Dl_info info{};
    std::string folder = ".";
    if (dladdr(reinterpret_cast<void*>(&EKMediaModule), &info) != 0 && info.dli_fname) {
        std::string file = info.dli_fname;
        size_t slash = file.rfind('/');
        if (slash != std::string::npos)
            folder = file.substr(0, slash);
    }
    return folder + "/ekvane-" EKVANE_ABI_VERSION;
}

const EKMediaCalls* Load()
{
    std::string folder;
    {
        std::lock_guard<std::mutex> guard(FolderMutex());
        folder = FolderOverride();
    }
    if (folder.empty())
        folder = ModuleFolder();
    std::string path = folder + "/" EK_MEDIA_MODULE_FILE;
    // GLib already there came with the host, whose log handler is its own.
    void* glib = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    bool hostHasGlib = glib != nullptr;
    if (glib)
        dlclose(glib);
    // Never unloaded, even when refused: the libraries it brings (GLib's type
    // system, GStreamer) are not made to be unloaded, and their allocations
    // would be left behind unreachable.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* why = dlerror();
        EKLOGERR("Cannot load the media module %s: %s; RTSP streams and video files are not "
                 "available", path.c_str(), why ? why : "unknown error");
        return nullptr;
    }
    using Entry = const EKMediaCalls* (*)();
    Entry entry = reinterpret_cast<Entry>(dlsym(handle, EK_MEDIA_MODULE_ENTRY));
    const EKMediaCalls* calls = entry ? entry() : nullptr;
    // The size is checked first: a module whose table is laid out otherwise
    // is not read any further.
    if (!calls || calls->size != sizeof(EKMediaCalls) || !calls->version || !calls->buildId ||
        strcmp(calls->version, EKVANE_VERSION) != 0 ||
        strcmp(calls->buildId, EKVANE_BUILD_ID) != 0) {
        EKLOGERR("The media module %s is not of this library's build (%s %s); RTSP streams and "
                 "video files are not available", path.c_str(), EKVANE_VERSION, EKVANE_BUILD_ID);
        return nullptr;
    }
    calls->routeLogs(hostHasGlib);
    // Objects of the module may live until the very end of the process.
    return calls;
}

} // namespace

const EKMediaCalls* EKMediaModule()
{
    static const EKMediaCalls* calls = Load();
    return calls;
}

void EKMediaModuleSetFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(FolderMutex());
    FolderOverride() = folder;
}

int MMGetVideoInformation(const char* path, MMVideoInformation* info)
{
    if (path == nullptr || info == nullptr)
        return -1;
    const EKMediaCalls* calls = EKMediaModule();
    return calls ? calls->videoInformation(path, info) : -3;
}

int MJD_CreateDecompress(MJD_PRIV** handle, const char* path)
{
    if (handle == nullptr || path == nullptr)
        return MJD_ERR_ARGUMENT;
    const EKMediaCalls* calls = EKMediaModule();
    return calls ? calls->aviCreate(handle, path) : MJD_ERR_MODULE;
}

// A handle exists only when the module is loaded; without one these are
// argument faults, as the module says for a null handle.
int MJD_GetAttribute(MJD_PRIV* handle, MJD_ATTRIBUTE* attribute)
{
    const EKMediaCalls* calls = handle ? EKMediaModule() : nullptr;
    return calls ? calls->aviAttribute(handle, attribute) : MJD_ERR_ARGUMENT;
}

int MJD_ReadNextFrame(MJD_PRIV* handle, unsigned char* buffer, uint32_t* size)
{
    const EKMediaCalls* calls = handle ? EKMediaModule() : nullptr;
    return calls ? calls->aviNext(handle, buffer, size) : MJD_ERR_ARGUMENT;
}

int MJD_ReadRandomFrame(MJD_PRIV* handle, uint32_t frame, unsigned char* buffer, uint32_t* size)
{
    const EKMediaCalls* calls = handle ? EKMediaModule() : nullptr;
    return calls ? calls->aviRandom(handle, frame, buffer, size) : MJD_ERR_ARGUMENT;
}

int MJD_FinishDecompress(MJD_PRIV* handle)
{
    const EKMediaCalls* calls = handle ? EKMediaModule() : nullptr;
    return calls ? calls->aviFinish(handle) : MJD_ERR_ARGUMENT;
}

bool EKGstEnsureInit()
{
    const EKMediaCalls* calls = EKMediaModule();
    return calls && calls->gstInit();
}

bool EKRtspParseSdp(const std::string& sdp, const std::string& base, EKRtspSession& session)
{
    const EKMediaCalls* calls = EKMediaModule();
    if (!calls) {
        session = EKRtspSession();
        return false;
    }
    return calls->parseSdp(sdp, base, session);
}

// Without the module a client stays blank: no URL, and every request answers
// as when no reply came.
EKRtspClient::EKRtspClient(const std::string& host, int port, const std::string& path,
                           const std::string& user, const std::string& password,
                           const std::string& userAgent)
{
    if (const EKMediaCalls* calls = EKMediaModule())
        calls->rtspCreate(this, host, port, path, user, password, userAgent);
}

EKRtspClient::~EKRtspClient()
{
    if (const EKMediaCalls* calls = EKMediaModule())
        calls->rtspReset(this);
}

int EKRtspClient::Options(bool withCredentials, std::string& methods)
{
    const EKMediaCalls* calls = EKMediaModule();
    return calls ? calls->rtspOptions(this, withCredentials, methods) : -1;
}

int EKRtspClient::Describe(bool withCredentials, std::string& sdp, std::string& base)
{
    const EKMediaCalls* calls = EKMediaModule();
    return calls ? calls->rtspDescribe(this, withCredentials, sdp, base) : 0;
}

int EKRtspClient::Setup(const std::string& controlUrl, int rtpPort, EKRtspTransport& transport)
{
    const EKMediaCalls* calls = EKMediaModule();
    return calls ? calls->rtspSetup(this, controlUrl, rtpPort, transport) : 0;
}

int EKRtspClient::Play(const std::string& aggregateUrl)
{
    const EKMediaCalls* calls = EKMediaModule();
    return calls ? calls->rtspPlay(this, aggregateUrl) : 0;
}

int EKRtspClient::Teardown(const std::string& aggregateUrl)
{
    const EKMediaCalls* calls = EKMediaModule();
    return calls ? calls->rtspTeardown(this, aggregateUrl) : 0;
}

bool EKRtspClient::ServerAddress(in_addr& address) const
{
    const EKMediaCalls* calls = EKMediaModule();
    return calls && calls->rtspServerAddress(this, address);
}

EKRtpReceiver::EKRtpReceiver()
{
    if (const EKMediaCalls* calls = EKMediaModule())
        calls->rtpCreate(this);
}

EKRtpReceiver::~EKRtpReceiver()
{
    if (const EKMediaCalls* calls = EKMediaModule())
        calls->rtpReset(this);
}

bool EKRtpReceiver::Open()
{
    const EKMediaCalls* calls = EKMediaModule();
    return calls && calls->rtpOpen(this);
}

void EKRtpReceiver::Start(const in_addr& server, const EKRtspTransport& transport,
                          const EKRtspMedia& media)
{
    if (const EKMediaCalls* calls = EKMediaModule())
        calls->rtpStart(this, server, transport, media);
}

void EKRtpReceiver::SetExtensionHook(EKRtpExtensionHook hook, void* clientData)
{
    if (const EKMediaCalls* calls = EKMediaModule())
        calls->rtpSetHook(this, hook, clientData);
}

EKRtpReceiver::WaitResult EKRtpReceiver::WaitFrame(long long deadline, uint8_t* out,
                                                   unsigned capacity, unsigned& length)
{
    const EKMediaCalls* calls = EKMediaModule();
    return calls ? calls->rtpWaitFrame(this, deadline, out, capacity, length) : WAIT_ERROR;
}

void EKRtpReceiver::Pump(long long deadline,
                         const std::function<void(const uint8_t*, size_t)>& sink)
{
    if (const EKMediaCalls* calls = EKMediaModule())
        calls->rtpPump(this, deadline, sink);
}

void EKRtpReceiver::SendBye()
{
    if (const EKMediaCalls* calls = EKMediaModule())
        calls->rtpBye(this);
}

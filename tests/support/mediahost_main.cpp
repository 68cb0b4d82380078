// A host program linked with the library alone, for the tests of the media
// module: what it maps before and after its first stream and video-file
// calls. Prints one line per check and ends with 0 when all held.
//
//   ekvane-mediahost records PGSOCKET DBNAME FOLDER SMTPPORT
//     database and recording calls map neither FFmpeg, GStreamer, libcurl
//     nor libupnp; then the first AVI read, video information and RTSP request
//     work and map the media libraries, and the first camera POST and mail
//     (to the SMTP sink at SMTPPORT) work and map libcurl.
//   ekvane-mediahost missing FOLDER
//     with the module looked for in FOLDER (where there is none, or none
//     that loads), every media call fails with its error and a log line.
//   ekvane-mediahost otherbuild FOLDER
//     the same where FOLDER holds a module of another build, which loads
//     but is not used.
//   ekvane-mediahost nocurl FILE
//     with libcurl looked for as FILE, a camera POST and a mail fail with
//     their errors and a log line.
#include "foundation/ekdb.h"
#include "foundation/ekhttpclient.h"
#include "platform/curlloader.h"
#include "platform/kyvomail.h"
#include "platform/syslogsink.h"
#include "stream/mediamodule.h"
#include "stream/mjpegaviwriter.h"
#include "support/jpegencode.h"
#include "support/leaksuppressions.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

int failures = 0;

void Check(bool ok, const char* what)
{
    std::printf("%s %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++failures;
}

// Whether a mapping of this process names a file containing part.
bool Mapped(const char* part)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

bool MapsMedia()
{
    return Mapped("libavformat") || Mapped("libavcodec") || Mapped("libavutil") ||
           Mapped("libgst") || Mapped(EK_MEDIA_MODULE_FILE);
}

std::string Jpeg()
{
    return EncodeJpeg(64, 48, JpegEncoding(), [](int y, unsigned char* row) {
        for (int x = 0; x < 64; ++x) {
            row[x * 3] = static_cast<unsigned char>(x * 4);
            row[x * 3 + 1] = static_cast<unsigned char>(y * 5);
            row[x * 3 + 2] = 90;
        }
    });
}

// Serves one connection on a loopback port with the given dialogue.
class OneShotServer {
public:
    explicit OneShotServer(std::function<void(int)> dialogue) : dialogue_(std::move(dialogue))
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(fd_, 1) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~OneShotServer()
    {
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    int Port() const { return port_; }

private:
    void Serve()
    {
        pollfd waiting{fd_, POLLIN, 0};
        if (poll(&waiting, 1, 10000) != 1)
            return;
        int client = accept(fd_, nullptr, nullptr);
        if (client < 0)
            return;
        dialogue_(client);
        // Held open until the client is done with it.
        pollfd closing{client, POLLIN, 0};
        poll(&closing, 1, 10000);
        close(client);
    }

    std::function<void(int)> dialogue_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// What the peer sent up to and including the end text; empty on a time-out.
std::string ReadUntil(int client, const char* end)
{
    std::string request;
    char chunk[512];
    while (request.find(end) == std::string::npos) {
        pollfd readable{client, POLLIN, 0};
        if (poll(&readable, 1, 10000) != 1)
            return std::string();
        ssize_t got = recv(client, chunk, sizeof(chunk), 0);
        if (got <= 0)
            return std::string();
        request.append(chunk, static_cast<size_t>(got));
    }
    return request;
}

void Send(int client, const std::string& text)
{
    if (send(client, text.data(), text.size(), MSG_NOSIGNAL) < 0)
        std::perror("send");
}

void AnswerOptions(int client)
{
    std::string request = ReadUntil(client, "\r\n\r\n");
    std::string cseq = "1";
    size_t at = request.find("CSeq:");
    if (at != std::string::npos) {
        std::istringstream value(request.substr(at + 5));
        value >> cseq;
    }
    Send(client, "RTSP/1.0 200 OK\r\nCSeq: " + cseq +
                     "\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n\r\n");
}

void AnswerPost(int client)
{
    if (!ReadUntil(client, "\r\n\r\n").empty())
        Send(client, "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
}

bool MapsCurl()
{
    return Mapped("libcurl");
}

// A camera POST to a loopback port; its result code.
int CameraPost(int port)
{
    EKHttpClient client("127.0.0.1", port, "/cgi-bin/set?a=1", "admin", "secret", 5);
    return client.SendRequest(EK_HTTP_POST);
}

// A plain mail to 127.0.0.1 at port; the sender's result.
int PlainMail(int port)
{
    KYVO_MAIL account = {};
    account.server = strdup("127.0.0.1");
    account.port = port;
    account.email = strdup("nvr@example.org");
    KYVOSMTP smtp = {};
    int result = KYVOMailFillSMTPStruct(&smtp, &account, "mediahost", 0);
    if (result == 0) {
        smtp.subject = strdup("first mail");
        smtp.body = strdup("sent by the host's first mail call");
        smtp.textHeader = strdup("Content-Type: text/plain; charset=UTF-8\r\n");
        result = KYVOSMTPSendEmail(&smtp, nullptr);
    }
    KYVOMailCloseIdle();
    KYVOSMTPFreeKYVOSMTP(&smtp);
    KYVOMailFree(&account);
    return result;
}

// A GLib warning, through the GLib the module brought in (this host links
// none), reaches the library's log.
bool GlibLineLogged()
{
    void* glib = dlopen("libglib-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!glib)
        return false;
    using Log = void (*)(const char*, int, const char*, ...);
    Log log = reinterpret_cast<Log>(dlsym(glib, "g_log"));
    if (log)
        log("mediahost", 1 << 4 /* G_LOG_LEVEL_WARNING */, "%s", "a GLib warning");
    dlclose(glib);
    return log && EKPlatformSyslogContains("mediahost: a GLib warning");
}

int Records(const char* socketFolder, const char* database, const std::string& folder,
            int smtpPort)
{
    gszDBHost = socketFolder;
    gszDBUser = "admin";
    gszDBPass = nullptr;
    gszDBName = database;
    Check(EKDBExecute("SELECT 1") == 0, "database statement");

    const std::string path = folder + "/clip.avi";
    const std::string frame = Jpeg();
    MJE_PRIV* writer = nullptr;
    bool written = MJE_CreateCompress(&writer, path.c_str(), 64, 48, 10) == 0;
    for (int i = 0; written && i < 3; ++i)
        written = MJE_WriteFrame(&writer, reinterpret_cast<const unsigned char*>(frame.data()),
                                 static_cast<uint32_t>(frame.size())) == 0;
    written = written && MJE_FinishCompress(&writer) == 0;
    Check(written, "recording written");
    Check(!MapsMedia(), "neither FFmpeg nor GStreamer mapped before a stream or video call");
    Check(!MapsCurl(), "libcurl not mapped before a camera POST or a mail");
    Check(!Mapped("libupnp") && !Mapped("libixml"), "libupnp not mapped before a camera search");

    MJD_PRIV* reader = nullptr;
    Check(MJD_CreateDecompress(&reader, path.c_str()) == MJD_OK, "AVI opened");
    if (reader) {
        MJD_ATTRIBUTE attribute{};
        Check(MJD_GetAttribute(reader, &attribute) == MJD_OK && attribute.width == 64 &&
                  attribute.height == 48 && attribute.frameCount == 3,
              "AVI attributes");
        std::string buffer(frame.size() + 16, '\0');
        uint32_t size = static_cast<uint32_t>(buffer.size());
        Check(MJD_ReadRandomFrame(reader, 1, reinterpret_cast<unsigned char*>(&buffer[0]),
                                  &size) == MJD_OK &&
                  size >= frame.size() && buffer.compare(0, frame.size(), frame) == 0,
              "AVI frame read back");
        Check(MJD_FinishDecompress(reader) == MJD_OK, "AVI closed");
    }
    MMVideoInformation info{};
    Check(MMGetVideoInformation(path.c_str(), &info) == 0 && info.width == 64 &&
              info.height == 48,
          "video information");
    Check(Mapped("libavformat"), "FFmpeg mapped after the first video-file call");

    OneShotServer server(AnswerOptions);
    std::string methods;
    {
        EKRtspClient client("127.0.0.1", server.Port(), "/first", "", "", "mediahost");
        Check(client.Url() == "rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/first",
              "RTSP client URL");
        Check(client.Options(false, methods) == 0 &&
                  methods.find("DESCRIBE") != std::string::npos,
              "first RTSP request answered");
    }
    Check(Mapped("libgstrtsp"), "GStreamer mapped after the first RTSP call");
    Check(GlibLineLogged(), "GLib, brought by the module alone, logs to the library's log");
    Check(!MapsCurl(), "libcurl not mapped by the media calls");

    {
        OneShotServer camera(AnswerPost);
        Check(CameraPost(camera.Port()) == 0, "first camera POST answered");
    }
    Check(MapsCurl(), "libcurl mapped after the first camera POST");
    Check(PlainMail(smtpPort) == 0, "first mail sent");
    return failures == 0 ? 0 : 1;
}

int Missing(const std::string& folder, bool loads)
{
    EKMediaModuleSetFolder(folder);
    MJD_PRIV* reader = nullptr;
    Check(MJD_CreateDecompress(&reader, "/nonexistent.avi") == MJD_ERR_MODULE && !reader,
          "AVI open says the module is missing");
    MMVideoInformation info{};
    Check(MMGetVideoInformation("/nonexistent.avi", &info) == -3,
          "video information says the module is missing");
    Check(!EKGstEnsureInit(), "GStreamer not ready");
    EKRtspSession session;
    Check(!EKRtspParseSdp("v=0\r\n", "rtsp://127.0.0.1/", session), "SDP not parsed");
    {
        EKRtspClient client("127.0.0.1", 1, "/x", "user", "secret", "mediahost");
        std::string methods, sdp, base;
        EKRtspTransport transport;
        in_addr address{};
        Check(client.Options(true, methods) == -1 && client.Describe(true, sdp, base) == 0 &&
                  client.Setup("rtsp://127.0.0.1:1/x", 5000, transport) == 0 &&
                  client.Play("rtsp://127.0.0.1:1/x") == 0 &&
                  client.Teardown("rtsp://127.0.0.1:1/x") == 0 &&
                  !client.ServerAddress(address) && !client.HasSession(),
              "RTSP requests fail as unanswered");
    }
    {
        EKRtpReceiver receiver;
        unsigned length = 0;
        uint8_t out[16];
        Check(!receiver.Open() &&
                  receiver.WaitFrame(0, out, sizeof(out), length) == EKRtpReceiver::WAIT_ERROR,
              "RTP receiver does not open");
        receiver.SendBye();
    }
    if (loads) {
        Check(EKPlatformSyslogContains("is not of this library's build"), "the log says why");
    } else {
        Check(EKPlatformSyslogContains("Cannot load the media module"), "the log says why");
        Check(!MapsMedia(), "nothing of FFmpeg or GStreamer mapped");
    }
    return failures == 0 ? 0 : 1;
}

int NoCurl(const std::string& file)
{
    EKCurlSetLibrary(file);
    // Neither gets as far as connecting.
    Check(CameraPost(1) != 0, "camera POST fails");
    Check(PlainMail(1) == -1, "mail fails");
    Check(!EKCurlAvailable(), "libcurl not available");
    Check(EKPlatformSyslogContains("Cannot load libcurl"), "the log says why");
    Check(!MapsCurl(), "nothing of libcurl mapped");
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 6 && std::strcmp(argv[1], "records") == 0)
        return Records(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    if (argc == 3 && std::strcmp(argv[1], "missing") == 0)
        return Missing(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "otherbuild") == 0)
        return Missing(argv[2], true);
    if (argc == 3 && std::strcmp(argv[1], "nocurl") == 0)
        return NoCurl(argv[2]);
    std::fprintf(stderr,
                 "usage: %s records PGSOCKET DBNAME FOLDER SMTPPORT | missing FOLDER | otherbuild FOLDER | nocurl FILE\n",
                 argv[0]);
    return 2;
}

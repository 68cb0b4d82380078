// The media server the way the recorder uses it: VLC is started on the
// control port, a live-view element plays an MPEG-4 clip as an MPEG-TS stream
// over HTTP on the camera's stream-out port, the stream is read and checked,
// the element is shown, stopped and deleted, and the server is stopped.
//
// VLC 3 listens on every address whatever its telnet host says, so the demo
// runs in a network namespace of its own that holds only loopback.
#include "demo_common.h"

#include "foundation/ekutils.h"
#include "platform/syspaths.h"
#include "service/vlmmgr.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kCtrlPort = 4212;

// The vlc folder's launcher: the stock VLC refuses root and runs as nobody.
const char kLauncher[] =
    "#!/bin/sh\n"
    "export HOME=\"$(dirname \"$0\")/home\"\n"
    "if [ \"$(id -u)\" = 0 ]; then\n"
    "    exec setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/vlc \"$@\"\n"
    "fi\n"
    "exec /usr/bin/vlc \"$@\"\n";

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

bool PrivateLoopback()
{
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    for (const char* ip : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (access(ip, X_OK) == 0)
            return system((std::string(ip) + " link set lo up").c_str()) == 0;
    }
    return false;
}

// The body of the element's HTTP stream, at least want bytes or what came
// within about ten seconds.
std::string ReadLiveView(int port, size_t want)
{
    std::string body;
    for (int attempt = 0; attempt < 50 && body.empty(); ++attempt) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            close(fd);
            usleep(200000);
            continue;
        }
        DemoSendAll(fd, "GET / HTTP/1.0\r\n\r\n");
        std::string head = DemoReadHead(fd, 5000);
        char buffer[65536];
        while (!head.empty() && body.size() < want) {
            pollfd entry = {fd, POLLIN, 0};
            if (poll(&entry, 1, 5000) <= 0)
                break;
            ssize_t got = read(fd, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            body.append(buffer, static_cast<size_t>(got));
        }
        close(fd);
    }
    return body;
}

} // namespace

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("media server demo\n");
    if (!PrivateLoopback()) {
        DemoStep("a private network for the media server (needs root): skipped", true);
        return 0;
    }
    std::string vlcDir = EKSysPath(EK_PATH_VLC_DIR);
    std::string clip = vlcDir + "/clip.mp4";
    mkdir((vlcDir + "/home").c_str(), 0777);
    chmod((vlcDir + "/home").c_str(), 0777);
    bool ok = DemoStep("launcher in the vlc folder", WriteText(vlcDir + "/vlc", kLauncher) &&
                                                         chmod((vlcDir + "/vlc").c_str(), 0755) == 0);
    ok = DemoStep("an MPEG-4 clip made by ffmpeg",
                  system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=15 -t 6 "
                          "-c:v mpeg4 -q:v 5 " + clip).c_str()) == 0 &&
                      chmod(clip.c_str(), 0644) == 0) && ok;
    ok = DemoStep("port range and password settings",
                  WriteText(EKSysPath(EK_PATH_EKV_CONF),
                            "port_first=" + itos(kCtrlPort) + "\nport_last=" + itos(kCtrlPort + 8) +
                                "\nvlc_telnet_password=demo\n")) && ok;
    if (!ok)
        return 1;

    VlmMgr vlm(VLM_INTERFACE_TELNET);
    ok = DemoStep("media server started", vlm.VlmStart() == 0 && vlm.IsVlmEnabled() == 1);
    int port = vlm.VlmObtainPort();
    ok = DemoStep("live-view port " + itos(port) + " reserved", port > 0) && ok;
    VlmElement live("cam1", clip, "", "sout-keep");
    live.SetStmOutPort(port);
    ok = DemoStep("live-view element added", vlm.VlmAddLiveviewElement(live) == 0) && ok;
    ok = DemoStep("element playing", vlm.VlmPlayElement("cam1") == 0) && ok;
    std::string stream = ReadLiveView(port, 188 * 200);
    bool synced = stream.size() >= 188 * 200;
    for (size_t at = 0; synced && at + 188 <= stream.size(); at += 188)
        synced = static_cast<unsigned char>(stream[at]) == 0x47;
    ok = DemoStep("read " + itos(stream.size()) + " bytes of MPEG-TS, a sync byte every 188", synced) && ok;
    VlmElement shown("cam1");
    ok = DemoStep("shown: state " + itos(shown.GetState()),
                  vlm.VlmGetElement(shown) == 0 && shown.GetState() == VLM_ELEMENT_STATE_PLAYING) && ok;
    ok = DemoStep("element stopped and deleted",
                  vlm.VlmStopElement("cam1") == 0 && vlm.VlmDelElement("cam1") == 0) && ok;
    vlm.VlmReleasePort(port);
    ok = DemoStep("media server stopped", vlm.VlmStop() == 0 && vlm.IsVlmEnabled() == 0) && ok;
    return ok ? 0 : 1;
}

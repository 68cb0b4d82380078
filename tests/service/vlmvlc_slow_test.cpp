// The stock media server (VLC 3) driven over telnet and HTTP, inside a
// private network namespace, with uid 65534 as a second local user.
#include "service/vlmmgr.h"

#include "foundation/ekutils.h"
#include "platform/kyvoekvconf.h"
#include "platform/syspaths.h"

#include "support/privatenet.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <list>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const int kCtrlPort = 4212;
const int kStreamPort = 4213;

// The stock VLC refuses to run as root: the vlc folder's launcher runs it
// as a user of its own (not the second user, uid 65534), keeping the pid.
const int kServerUid = 61234;
const char kLauncher[] =
    "#!/bin/sh\n"
    "export HOME=\"$(dirname \"$0\")/home\"\n"
    "if [ \"$(id -u)\" = 0 ]; then\n"
    "    exec setpriv --reuid=61234 --regid=61234 --clear-groups /usr/bin/vlc \"$@\"\n"
    "fi\n"
    "exec /usr/bin/vlc \"$@\"\n";

// Reads the HTTP stream of a live-view element until want body bytes came.
std::string ReadStream(int port, size_t want)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string data;
    // The element needs a moment before its output listens.
    bool connected = false;
    for (int i = 0; i < 100 && !connected; ++i) {
        connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        if (!connected) {
            close(fd);
            fd = socket(AF_INET, SOCK_STREAM, 0);
            usleep(100000);
        }
    }
    if (!connected) {
        close(fd);
        return data;
    }
    const char request[] = "GET / HTTP/1.0\r\n\r\n";
    (void)!write(fd, request, sizeof(request) - 1);
    char buffer[65536];
    size_t headEnd = std::string::npos;
    for (int i = 0; i < 200; ++i) {
        pollfd entry = {fd, POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0)
            continue;
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        data.append(buffer, static_cast<size_t>(got));
        if (headEnd == std::string::npos)
            headEnd = data.find("\r\n\r\n");
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + want)
            break;
    }
    close(fd);
    return headEnd == std::string::npos ? std::string() : data.substr(headEnd + 4);
}

int UidOf(int pid)
{
    std::ifstream in("/proc/" + itos(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Uid:", 0) == 0)
            return atoi(line.c_str() + 4);
    }
    return -1;
}

// Collects failures as text, for the caller outside the namespace.
struct Report {
    std::ostringstream text;
    void Check(bool ok, const std::string& what)
    {
        if (!ok)
            text << what << "; ";
    }
    // "ok", or what failed.
    std::string Verdict() const { return text.str().empty() ? "ok" : text.str(); }
};

// The launcher, a clip at the path folder/name (in a folder nobody may
// read) and the port range with the password s3cret, under root.
void InstallStockServer(TempRoot& root, const std::string& folder, const std::string& name,
                        std::string* clip)
{
    std::string vlcDir = EKSysPath(EK_PATH_VLC_DIR);
    ASSERT_TRUE(WriteFile(vlcDir + "/vlc", kLauncher));
    chmod((vlcDir + "/vlc").c_str(), 0755);
    mkdir((vlcDir + "/home").c_str(), 0700);
    ASSERT_EQ(0, chown((vlcDir + "/home").c_str(), kServerUid, kServerUid));
    chmod(root.Path().c_str(), 0755);
    std::string dir = folder.empty() ? root.Path() : root.Sub(folder);
    mkdir(dir.c_str(), 0755);
    chmod(dir.c_str(), 0755);
    *clip = dir + "/" + name;
    std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 4 "
                          "-c:v mpeg4 -q:v 5 '" + *clip + "'";
    ASSERT_EQ(0, system(command.c_str()));
    chmod(clip->c_str(), 0644);
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_EKV_CONF), "port_first=" + itos(kCtrlPort) +
                                                           "\nport_last=" + itos(kCtrlPort + 4) +
                                                           "\nvlc_telnet_password=s3cret\n"));
}

long long MillisSince(const timespec& start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Runs body (which gives "ok" or what failed) in a private network.
void RunInItsNetwork(const std::function<std::string()>& body)
{
    std::string report;
    PrivateNetResult result = RunInPrivateNetwork(body, 60, report);
    if (result == PRIVATE_NET_UNAVAILABLE)
        GTEST_SKIP() << "no private network namespace: " << report;
    ASSERT_EQ(PRIVATE_NET_RAN, result) << report;
    EXPECT_EQ("ok", report);
}

TEST(VlmStockServer, LiveViewElementServesTransportStream)
{
    TempRoot root;
    std::string clip;
    InstallStockServer(root, "", "clip.mp4", &clip);

    auto body = [clip]() -> std::string {
        Report r;
        VlmMgr vlm(VLM_INTERFACE_TELNET);
        r.Check(vlm.IsVlmEnabled() == 0, "answering before the start");
        r.Check(vlm.VlmStart() == 0, "start");
        r.Check(vlm.IsVlmEnabled() == 1, "probe after the start");
        int pid = atoi(ReadFile(EKSysPath(EK_PATH_VLC_PID)).c_str());
        r.Check(pid > 0 && UidOf(pid) == kServerUid, "runs as its user under the recorded pid");
        r.Check(vlm.IntfTelnet_ConnectToVlm() == 1, "log-in");

        VlmElement live("cam1", clip, "", "sout-keep");
        live.SetStmOutPort(kStreamPort);
        r.Check(vlm.VlmAddLiveviewElement(live) == 0, "live-view add");
        r.Check(vlm.VlmAddElement(VlmElement("cam1"), false) == 1, "a second add of the name fails");
        r.Check(vlm.VlmPlayElement("cam1") == 0, "play");

        std::string stream = ReadStream(kStreamPort, 188 * 50);
        r.Check(stream.size() >= 188 * 50, "stream of " + itos(stream.size()) + " bytes");
        bool synced = !stream.empty();
        for (size_t at = 0; at + 188 <= stream.size(); at += 188)
            synced = synced && static_cast<unsigned char>(stream[at]) == 0x47;
        r.Check(synced, "0x47 every 188 bytes");

        VlmElement shown("cam1");
        r.Check(vlm.VlmGetElement(shown) == 0, "show");
        r.Check(shown.GetInput() == clip, "shown input " + shown.GetInput());
        r.Check(shown.GetOutput() == "#std{access=http,mux=ts,dst=:" + itos(kStreamPort) + "}",
                "shown output " + shown.GetOutput());
        r.Check(shown.GetOption() == std::list<std::string>{"sout-keep"}, "shown options");
        r.Check(shown.GetState() == VLM_ELEMENT_STATE_PLAYING, "state " + itos(shown.GetState()));

        r.Check(vlm.VlmRecordElement("cam1", true) == 1, "the stock server refuses record");
        r.Check(vlm.VlmStopElement("cam1") == 0, "stop");
        VlmElement stopped("cam1");
        r.Check(vlm.VlmGetElement(stopped) == 0 && stopped.GetState() == VLM_ELEMENT_STATE_NONE,
                "stopped element has no instance");
        r.Check(vlm.VlmDelElement("cam1") == 0, "delete");
        r.Check(vlm.VlmDelElement("cam1") == 1, "a second delete fails");
        VlmElement gone("cam1");
        r.Check(vlm.VlmGetElement(gone) == 3, "a deleted element is unknown");

        r.Check(vlm.VlmStop() == 0, "server stop");
        r.Check(vlm.IsVlmEnabled() == 0, "silent after the stop");
        r.Check(!PathExists(EKSysPath(EK_PATH_VLC_PID)), "pid file removed");
        return r.Verdict();
    };
    RunInItsNetwork(body);
}

TEST(VlmStockServer, ValuesWithBlanksAndARefusedPasswordOverTelnet)
{
    TempRoot root;
    std::string clip;
    InstallStockServer(root, "clip folder", "the clip.mp4", &clip);
    auto body = [clip]() -> std::string {
        Report r;
        VlmMgr vlm(VLM_INTERFACE_TELNET);
        r.Check(vlm.VlmStart() == 0, "start");
        VlmElement element("cam2", clip, "#std{access=http,mux=ts,dst=:" + itos(kStreamPort) + "}",
                           "sout-keep");
        r.Check(vlm.VlmAddElement(element, true) == 0, "add with blanks in the input");
        VlmElement shown("cam2");
        r.Check(vlm.VlmGetElement(shown) == 0, "show");
        r.Check(shown.GetInput() == clip, "shown input " + shown.GetInput());
        r.Check(vlm.VlmPlayElement("cam2") == 0, "play");
        r.Check(ReadStream(kStreamPort, 188 * 20).size() >= 188 * 20, "the clip streams");
        r.Check(vlm.VlmDelElement("cam2") == 0, "delete");

        // A setup line the server refuses: the element made goes again.
        r.Check(vlm.VlmSetElementOption(VlmElement("nosuch", "", "", "x")) == 1,
                "an option for an unknown element fails");
        VlmElement bad("cam3", clip, "#std{access=http,mux=ts,dst=:" + itos(kStreamPort) + "}",
                       "");
        bad.SetOption("");
        r.Check(vlm.VlmAddElement(bad, false) == 1, "an empty option is refused");
        VlmElement gone("cam3");
        r.Check(vlm.VlmGetElement(gone) == 3, "no half-made element stays");

        // The server asks again after a wrong password: the log-in fails at
        // once, and so does every operation.
        WriteFile(EKSysPath(EK_PATH_EKV_CONF), "port_first=" + itos(kCtrlPort) + "\nport_last=" +
                                                   itos(kCtrlPort + 4) +
                                                   "\nvlc_telnet_password=wrong\n");
        timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        {
            VlmMgr other(VLM_INTERFACE_TELNET);
            r.Check(other.IntfTelnet_ConnectToVlm() == 0, "refused log-in");
            r.Check(other.VlmPlayElement("cam2") == 5, "play after a refused log-in");
            VlmElement probe("cam2");
            r.Check(other.VlmGetElement(probe) == 5, "show after a refused log-in");
        }
        long long ms = MillisSince(start);
        r.Check(ms < 5000, "three refused log-ins took " + itos(static_cast<int>(ms)) + " ms");
        WriteFile(EKSysPath(EK_PATH_EKV_CONF), "port_first=" + itos(kCtrlPort) + "\nport_last=" +
                                                   itos(kCtrlPort + 4) +
                                                   "\nvlc_telnet_password=s3cret\n");
        r.Check(vlm.VlmStop() == 0, "server stop");
        return r.Verdict();
    };
    RunInItsNetwork(body);
}

TEST(VlmStockServer, HttpInterfaceWithItsPassword)
{
    TempRoot root;
    std::string clip;
    InstallStockServer(root, "clip folder", "the clip.mp4", &clip);
    auto body = [clip]() -> std::string {
        Report r;
        VlmMgr vlm(VLM_INTERFACE_HTTP);
        r.Check(vlm.IsVlmEnabled() == 0, "answering before the start");
        r.Check(vlm.VlmStart() == 0, "start");
        r.Check(vlm.IsVlmEnabled() == 1, "probe after the start");
        VlmElement element("cam5", clip, "#std{access=http,mux=ts,dst=:" + itos(kStreamPort) + "}",
                           "sout-keep");
        r.Check(vlm.VlmAddElement(element, true) == 0, "add");
        VlmElement shown("cam5");
        r.Check(vlm.VlmGetElement(shown) == 0, "read");
        r.Check(shown.GetInput() == clip, "read input " + shown.GetInput());
        r.Check(shown.GetOption() == std::list<std::string>{"sout-keep"}, "read options");
        r.Check(vlm.VlmPlayElement("cam5") == 0, "play");
        r.Check(ReadStream(kStreamPort, 188 * 20).size() >= 188 * 20, "the clip streams");
        r.Check(vlm.VlmStopElement("cam5") == 0, "stop");
        r.Check(vlm.VlmDelElement("cam5") == 0, "delete");
        VlmElement gone("cam5");
        r.Check(vlm.VlmGetElement(gone) == 3, "a deleted element is absent");
        r.Check(vlm.VlmStop() == 0, "server stop");
        r.Check(vlm.IsVlmEnabled() == 0, "silent after the stop");
        return r.Verdict();
    };
    RunInItsNetwork(body);
}

// Runs check as uid 65534 in a forked child: its text, or what failed.
std::string AsSecondUser(const std::function<std::string()>& check)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string text = setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0
                               ? check()
                               : "cannot become uid 65534";
        (void)!write(fds[1], text.data(), text.size());
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while (pid > 0 && (n = read(fds[0], buffer, sizeof(buffer))) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return pid > 0 ? text : "fork";
}

// The local addresses (as /proc/net prints them) of the sockets listening on
// port.
std::vector<std::string> ListeningAddresses(int port)
{
    std::vector<std::string> addresses;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            size_t colon = local.find(':');
            if (state == "0A" && colon != std::string::npos &&
                strtol(local.c_str() + colon + 1, nullptr, 16) == port)
                addresses.push_back(local.substr(0, colon));
        }
    }
    return addresses;
}

TEST(VlmStockServer, ASecondUserNeitherReadsTheSecretNorReachesBeyondTheLoopback)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as uid 65534";
    for (VLM_INTERFACE kind : {VLM_INTERFACE_TELNET, VLM_INTERFACE_HTTP}) {
        SCOPED_TRACE(kind == VLM_INTERFACE_TELNET ? "telnet" : "http");
        TempRoot root;
        std::string clip;
        InstallStockServer(root, "", "clip.mp4", &clip);
        // A first start: the library makes the password.
        std::string conf = EKSysPath(EK_PATH_EKV_CONF);
        ASSERT_TRUE(WriteFile(conf, "port_first=" + itos(kCtrlPort) + "\nport_last=" +
                                        itos(kCtrlPort + 4) + "\n"));
        chmod(conf.c_str(), 0644);
        for (std::string at = conf.substr(0, conf.rfind('/')); at.size() >= root.Path().size();
             at = at.substr(0, at.rfind('/')))
            chmod(at.c_str(), 0755);
        auto body = [kind, conf]() -> std::string {
            Report r;
            VlmMgr vlm(kind);
            r.Check(vlm.VlmStart() == 0, "start");
            std::string password;
            r.Check(KYVOConfVlcTelnetPasswordGet(password) == 0 && password.size() == 20,
                    "a made password");
            int pid = atoi(ReadFile(EKSysPath(EK_PATH_VLC_PID)).c_str());
            r.Check(pid > 0, "pid file");
            if (kind == VLM_INTERFACE_TELNET)
                r.Check(vlm.IntfTelnet_ConnectToVlm() == 1, "log-in with the made password");
            else
                r.Check(vlm.VlmAddElement(VlmElement("cam1"), false) == 0, "a command over HTTP");
            std::vector<std::string> addresses = ListeningAddresses(kCtrlPort);
            r.Check(!addresses.empty(), "nothing listens on the control port");
            for (const std::string& address : addresses)
                r.Check(address == "0100007F", "listening on " + address);

            std::string seen = AsSecondUser([pid, password, conf]() -> std::string {
                std::string found;
                DIR* proc = opendir("/proc");
                while (dirent* entry = proc ? readdir(proc) : nullptr) {
                    for (const char* part : {"/cmdline", "/environ"}) {
                        std::string text = ReadFile(std::string("/proc/") + entry->d_name + part);
                        if (text.find(password) != std::string::npos)
                            found += std::string("the password in ") + entry->d_name + part + "; ";
                    }
                }
                if (proc)
                    closedir(proc);
                if (opendir(("/proc/" + itos(pid) + "/fd").c_str()) != nullptr)
                    found += "the server's descriptors are open to us; ";
                if (open(conf.c_str(), O_RDONLY) >= 0)
                    found += "the settings file opens; ";
                return found;
            });
            r.Check(seen.empty(), seen);
            r.Check(vlm.VlmStop() == 0, "server stop");
            return r.Verdict();
        };
        RunInItsNetwork(body);
    }
}

TEST(VlmStockServer, HostileValuesOverHttpArriveAsGivenOrAreRefused)
{
    TempRoot root;
    std::string clip;
    InstallStockServer(root, "", "clip.mp4", &clip);
    std::string victim = root.Sub("written-where-the-caller-chose");
    auto body = [victim]() -> std::string {
        Report r;
        VlmMgr vlm(VLM_INTERFACE_HTTP);
        r.Check(vlm.VlmStart() == 0, "start");
        struct Row {
            const char* name;
            const char* input;
            const char* output;
            const char* option;
        };
        const Row rows[] = {
            {"cam%41", "rtsp://user:p%40ss@127.0.0.1:554/live", "#std{access=http,mux=ts,dst=:4213}",
             "sout-keep"},
            {"cam2", "rtsp://127.0.0.1/a%22%20output%20x", "#std{dst=a%20b}", "o%22p q%25"},
        };
        for (const Row& row : rows) {
            VlmElement element(row.name, row.input, row.output, row.option);
            r.Check(vlm.VlmAddElement(element, false) == 0, std::string("add ") + row.name);
            VlmElement shown(row.name);
            r.Check(vlm.VlmGetElement(shown) == 0, std::string("read ") + row.name);
            r.Check(shown.GetInput() == row.input, "input read back " + shown.GetInput());
            r.Check(shown.GetOutput() == row.output, "output read back " + shown.GetOutput());
            r.Check(shown.GetOption() == std::list<std::string>{row.option},
                    "options read back " + (shown.GetOption().empty() ? std::string()
                                                                      : shown.GetOption().front()));
            r.Check(vlm.VlmDelElement(row.name) == 0, std::string("delete ") + row.name);
        }
        std::string injected = "cam3%20broadcast%20output%20%23std%7Baccess%3Dfile%2Cdst%3D" +
                               victim + "%7D";
        r.Check(vlm.VlmAddElement(VlmElement(injected, "x", "", ""), false) == 4,
                "a name with escaped blanks is refused");
        VlmElement cam3("cam3");
        r.Check(vlm.VlmGetElement(cam3) == 3, "no element cam3");
        r.Check(!PathExists(victim), "no file where the caller chose");
        r.Check(vlm.VlmStop() == 0, "server stop");
        return r.Verdict();
    };
    RunInItsNetwork(body);
}

} // namespace

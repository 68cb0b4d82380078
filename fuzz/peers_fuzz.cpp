// libFuzzer target for the local peers: the recording daemon's command
// channel at both ends (a hostile client's bytes into the server, a hostile
// daemon's reply into the client) and the decoder appliance daemon's replies
// into its client. The first byte chooses which. For the appliance daemon
// the rest is its replies, one per connection, each a length byte and that
// many bytes; the client's requests each get the next one. The sockets lie
// under a scratch root.
#include "platform/syspaths.h"
#include "service/ekcmd.h"
#include "view/pqctrlapi.h"

#include "fuzzclock.h"
#include "fuzzfiles.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string root;
const int kCamera = 3;

sockaddr_un Address(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    return address;
}

// A daemon at path that answers every connection's request (read for at
// most 100 ms) with the next reply, until the replies are used up.
class UnixPeer {
public:
    UnixPeer(const std::string& path, const std::vector<std::string>& replies)
        : path_(path), replies_(replies)
    {
        unlink(path.c_str());
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = Address(path);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(listener_, 8);
        if (pipe(done_) != 0)
            done_[0] = done_[1] = -1;
        thread_ = std::thread([this] { Serve(); });
    }
    ~UnixPeer()
    {
        if (write(done_[1], "x", 1) != 1) {
        }
        thread_.join();
        close(done_[0]);
        close(done_[1]);
        close(listener_);
        unlink(path_.c_str());
    }

private:
    void Serve()
    {
        size_t next = 0;
        for (;;) {
            pollfd entries[2] = {{listener_, POLLIN, 0}, {done_[0], POLLIN, 0}};
            if (poll(entries, 2, 5000) <= 0 || (entries[1].revents & POLLIN))
                return;
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            if (next < replies_.size()) {
                char request[512];
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 100) > 0 && read(fd, request, sizeof(request)) < 0) {
                }
                const std::string& reply = replies_[next++];
                if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) {
                }
            }
            close(fd);
        }
    }

    std::string path_;
    std::vector<std::string> replies_;
    int listener_ = -1;
    int done_[2];
    std::thread thread_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzClock::Installed();
    root = FuzzScratch("peers", true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || root.empty())
        return 0;
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: {
        // A client that writes anything and then half-closes.
        EKCmdServer server(kCamera, 4);
        if (server.Init() != 0)
            break;
        std::string path = std::string(EKSysPath(EK_PATH_EKCMD_PREFIX)) + std::to_string(kCamera);
        int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = Address(path);
        if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            if (send(client, input.data(), input.size(), MSG_NOSIGNAL) < 0) {
            }
            shutdown(client, SHUT_WR);
            _tag_CMD_COMM command;
            if (server.Watch(command) == 0)
                server.Response(static_cast<int>(command.length));
        }
        close(client);
        break;
    }
    case 1: {
        // A daemon that answers anything.
        std::string path = std::string(EKSysPath(EK_PATH_EKCMD_PREFIX)) + std::to_string(kCamera);
        UnixPeer daemon(path, {input});
        EKCmdClinet client(kCamera);
        unsigned char payload[3] = {1, 2, 3};
        int value = 0;
        if (client.SendCmd(EK_COMMAND_STATE, sizeof(payload), payload) == 0)
            client.Receive(value);
        break;
    }
    default: {
        std::vector<std::string> replies;
        for (size_t at = 0; at < input.size() && replies.size() < 16;) {
            size_t length = static_cast<uint8_t>(input[at++]);
            replies.push_back(input.substr(at, length));
            at += length;
        }
        UnixPeer daemon(EKSysPath(EK_PATH_PQCTRL_SOCKET), replies);
        int count = 0;
        GetPQSrchCnt(count);
        PQInfo info;
        GetPQSrchInfo(0, info);
        PQ_STATUS status;
        LOCKSTATUS lock;
        GetPQStatus(1, status, lock);
        ApplyPQConfig(1);
        ApplyPQNetset(1);
        MacStrToU8(input);
        IPaton(input.c_str());
        break;
    }
    }
    return 0;
}

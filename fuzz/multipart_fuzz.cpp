// libFuzzer target for the multipart parser: each input is what a camera
// sends back on the fetcher's connection (through a real loopback socket).
// The first byte chooses whether a well-formed response head comes first, so
// that both the handshake and the part parser get explored.
#include "stream/multipartfetch.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

int Listener(int& port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd, 8);
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

void Answer(int fd, const std::string& reply)
{
    char request[2048];
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(fd, request, sizeof(request));
        if (n <= 0)
            break;
        head.append(request, static_cast<size_t>(n));
    }
    size_t done = 0;
    while (done < reply.size()) {
        ssize_t n = send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
}

// The first connection gets the reply; the fetcher's reconnections after a
// failure are closed at once, until the input is done.
void Serve(int listener, const std::string& reply, const std::atomic<bool>& done)
{
    bool first = true;
    while (!done) {
        pollfd entry = {listener, POLLIN, 0};
        if (poll(&entry, 1, 20) != 1)
            continue;
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        if (first)
            Answer(fd, reply);
        first = false;
        close(fd);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    signal(SIGPIPE, SIG_IGN);
    // A listener of its own per input, so that no connection is left over
    // for the next one.
    int port = 0;
    int listener = Listener(port);
    std::string reply;
    if (data[0] % 2 == 0)
        reply = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=fz\r\n\r\n";
    reply.append(reinterpret_cast<const char*>(data + 1), size - 1);

    std::atomic<bool> done{false};
    std::thread server(Serve, listener, std::cref(reply), std::cref(done));
    {
        MultipartFetch fetch("127.0.0.1", port, "/fuzz", "u", "p");
        static std::vector<unsigned char> buffer(MultipartFetch::kBodyCapacity);
        unsigned char text[MultipartFetch::kTextSize];
        for (int part = 0; part < 8; ++part) {
            unsigned length = 0;
            char type[32];
            if (fetch.NextPartInfo(length, type, sizeof(type)) != 0)
                break;
            fetch.FetchFrontOptContent(text);
            fetch.FetchBackOptContent(text);
            // Alternate between taking the part and skipping it, and try a
            // buffer that is too small now and then.
            if (part % 3 == 2) {
                fetch.DropData();
            } else {
                unsigned room = part % 3 == 1 ? length / 2 : static_cast<unsigned>(buffer.size());
                if (fetch.FetchContent(buffer.data(), room) == MF_BUFFER_TOO_SMALL)
                    fetch.DropData();
            }
        }
    }
    done = true;
    server.join();
    close(listener);
    return 0;
}

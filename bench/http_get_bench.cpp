// GET of a 100 KiB body from a server on 127.0.0.1: EKHttpClient against
// libcurl's easy interface (one handle kept for the whole run, its best case),
// the same server, the same number of requests, rounds interleaved.
// Prints "http_get ratio=X", our time over libcurl's.
#include "foundation/ekhttpclient.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A background thread answers connections on loopback with one prebuilt reply, while the main
// thread plays both clients against it in turn. The server closes each connection after its reply,
// so every request on either side pays for a new connection. Twenty untimed pairs of requests come
// first. Then each of ten rounds times a block of our requests followed by an equal block of
// libcurl's, and the two totals give the ratio. A failed request on either side ends the run with
// 1, and no ratio is printed.
const size_t kBodySize = 100 * 1024;

// Serves every connection in turn: reads the head, sends the reply, closes.
class Server {
public:
    explicit Server(const std::string& reply) : reply_(reply)
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address;
        memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is still zero here, so the kernel picks a free one and getsockname reads it
        // back. The socket is listening before the constructor returns, so a client may connect at
        // once: the backlog holds it until the thread accepts.
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 64) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            perror("listen");
            exit(1);
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~Server()
    {
        // The flag is set before the shutdown, so that when the shutdown wakes the thread its loop
        // test already sees it. The descriptor is closed only after the join, as the thread uses
        // it until then.
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }

private:
    void Run()
    {
        while (!stop_) {
            pollfd entry = {listener_, POLLIN, 0};
            // The 200 ms limit bounds how long an idle thread goes without looking at stop_ again.
            if (poll(&entry, 1, 200) <= 0)
                continue;
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::string head;
            char chunk[4096];
            // The head may arrive in several pieces, and its closing blank line may be split
            // between two of them, so the search covers all the bytes gathered so far.
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                head.append(chunk, static_cast<size_t>(n));
            }
            size_t sent = 0;
            while (sent < reply_.size()) {
                // send may take only part of the reply, so the loop goes on from the offset
                // reached. MSG_NOSIGNAL turns a client that has gone away into an error return
                // instead of a SIGPIPE.
                ssize_t n = send(fd, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += static_cast<size_t>(n);
            }
            close(fd);
        }
    }

    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Started in the constructor's body, when the members that Run uses are already set.
    std::thread thread_;
};

size_t Collect(void* data, size_t size, size_t count, void* user)
{
    static_cast<std::string*>(user)->append(static_cast<char*>(data), size * count);
    // libcurl takes any other count as a write error and aborts the transfer.
    return size * count;
}

bool OursOnce(int port, std::vector<char>& buffer)
{
    // The client is built anew for each request, so its construction and destruction are part of
    // our time, while libcurl keeps its handle.
    EKHttpClient client("127.0.0.1", port, "snapshot.jpg", "admin", "secret", 5);
    int status = 0;
    if (client.SendRequest(EK_HTTP_GET) != 0 || client.CheckResponse(status) != 0)
        return false;
    std::string length;
    if (client.GetHttpContent(HTTP_CONTENT_LENGTH, length) != 0)
        return false;
    int wanted = atoi(length.c_str());
    // atoi gives 0 for text that is not a number, so that is refused here along with a length the
    // buffer can't hold. The served 102400 bytes fit the 103424 allocated in main.
    if (wanted <= 0 || static_cast<size_t>(wanted) > buffer.size())
        return false;
    return client.ReadData(buffer.data(), wanted) == wanted;
}

bool CurlOnce(CURL* curl, std::string& body)
{
    // Collect only appends: without this, a second request would leave 204800 bytes and fail the
    // size check below.
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK)
        return false;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status == 200 && body.size() == kBodySize;
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    int iterations = 2000;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--iterations") == 0 && i + 1 < argc)
            iterations = atoi(argv[++i]);
        else if ((strcmp(argv[i], "--db-host") == 0 || strcmp(argv[i], "--root") == 0) && i + 1 < argc)
            ++i;   // not used by this benchmark
    }
    signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    std::string body(kBodySize, 'j');
    std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                        std::to_string(kBodySize) + "\r\n\r\n" + body;
    Server server(reply);

    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/snapshot.jpg";
    std::string curlBody;
    curlBody.reserve(kBodySize);
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &curlBody);
    // The option is read as a long through variable arguments, hence the cast.
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(curl, CURLOPT_USERNAME, "admin");
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "secret");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");

    std::vector<char> buffer(kBodySize + 1024);
    for (int i = 0; i < 20; ++i) {
        if (!OursOnce(server.port(), buffer) || !CurlOnce(curl, curlBody)) {
            fprintf(stderr, "http_get: warm-up request failed\n");
            return 1;
        }
    }

    std::chrono::steady_clock::duration ours{}, theirs{};
    const int rounds = 10;
    for (int round = 0; round < rounds; ++round) {
        // Three clock readings split a round: middle ends our block and starts libcurl's.
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations / rounds; ++i)
            if (!OursOnce(server.port(), buffer)) {
                fprintf(stderr, "http_get: EKHttpClient request failed\n");
                return 1;
            }
        auto middle = std::chrono::steady_clock::now();
        for (int i = 0; i < iterations / rounds; ++i)
            if (!CurlOnce(curl, curlBody)) {
                fprintf(stderr, "http_get: libcurl request failed\n");
                return 1;
            }
        auto end = std::chrono::steady_clock::now();
        ours += middle - start;
        theirs += end - middle;
    }
    curl_easy_cleanup(curl);
    // The division drops a remainder: with --iterations 2005 each round makes 200 requests, so the
    // averages are taken over 2000.
    int done = iterations / rounds * rounds;
    fprintf(stderr, "http_get: %d requests each, EKHttpClient %.1f us, libcurl %.1f us per request\n",
            done, Seconds(ours) * 1e6 / done, Seconds(theirs) * 1e6 / done);
    printf("http_get ratio=%.3f\n", Seconds(ours) / Seconds(theirs));
    return 0;
}

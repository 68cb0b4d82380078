// MultipartFetch against libcurl receiving the same multipart stream of
// 100 KiB JPEG-sized parts from a loopback server, with and without
// Content-Length lines. Prints "multipart_fetch ratio=X" and
// "multipart_fetch_nolength ratio=X" (our time over curl's, best of rounds).
#include "stream/multipartfetch.h"

#include "streamserver.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds one multipart reply in memory, has a loopback server send it, and times two clients
// receiving it by wall clock. Each round runs our fetcher and then libcurl, each against a new
// server, and both write into one shared buffer, so neither is charged for allocating it. The
// lowest time of each client survives the rounds, and their quotient is the result for one form of
// the stream.
const size_t kPartSize = 100 * 1024;
const int kParts = 400;
const int kRounds = 9;   // best of: the machine is shared


// The fixed seed gives the same bytes on every run. Only the JPEG start and end markers are real;
// the rest is noise. The line after each part also opens the next, so 400 parts come with 401
// boundary lines.
std::string MakeStream(bool withLength)
{
    std::mt19937 random(42);
    std::string part(kPartSize, '\0');
    for (char& c : part)
        c = static_cast<char>(random());
    part[0] = '\xFF';
    part[1] = '\xD8';
    part[kPartSize - 2] = '\xFF';
    part[kPartSize - 1] = '\xD9';
    std::string stream =
        "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=myboundary\r\n\r\n"
        "--myboundary\r\n";
    std::string header = "Content-Type: image/jpeg\r\n";
    if (withLength)
        header += "Content-Length: " + std::to_string(kPartSize) + "\r\n";
    for (int i = 0; i < kParts; ++i)
        stream += header + "\r\n" + part + "\r\n--myboundary\r\n";
    return stream;
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Connecting counts, since the clock starts before the fetcher is built. Returns -1 at the first
// part that fails.
double TimeFetch(int port, std::vector<unsigned char>& buffer)
{
    auto start = std::chrono::steady_clock::now();
    MultipartFetch fetch("127.0.0.1", port, "/video.mjpg", "", "");
    for (int i = 0; i < kParts; ++i) {
        unsigned length = 0;
        char type[64];
        // The part's headers must be taken before its body; if they fail, the body is not asked
        // for.
        if (fetch.NextPartInfo(length, type, sizeof(type)) != 0 ||
            fetch.FetchContent(buffer.data(), static_cast<unsigned>(buffer.size())) != 0) {
            fprintf(stderr, "multipart fetch failed at part %d\n", i);
            return -1;
        }
    }
    return Seconds(start);
}

struct Sink {
    std::vector<unsigned char>* buffer;
    size_t at;
};

// Copies everything curl delivers, boundary and part header lines included, round and round the
// buffer. With room 10, at 8 and n 5, it copies 2 bytes, wraps, copies 3 and leaves at 3. The
// buffer must not be empty, or the loop would never advance.
size_t CurlWrite(char* data, size_t size, size_t count, void* user)
{
    Sink* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    // The same copy into a frame buffer that the fetcher makes.
    size_t room = sink->buffer->size();
    for (size_t done = 0; done < n;) {
        if (sink->at == room)
            sink->at = 0;
        size_t piece = std::min(n - done, room - sink->at);
        memcpy(sink->buffer->data() + sink->at, data + done, piece);
        sink->at += piece;
        done += piece;
    }
    // libcurl aborts the transfer if the count returned differs from the count it passed.
    return n;
}

double TimeCurl(int port, std::vector<unsigned char>& buffer)
{
    auto start = std::chrono::steady_clock::now();
    CURL* curl = curl_easy_init();
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/video.mjpg";
    Sink sink{&buffer, 0};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CurlWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HTTP09_ALLOWED, 1L);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return Seconds(start);
}

// Below 1 means our fetcher was faster: 0.05 s against 0.10 s gives 0.5. A failed fetch ends the
// rounds with -1.
double Ratio(bool withLength)
{
    std::string stream = MakeStream(withLength);
    std::vector<unsigned char> buffer(MultipartFetch::kBodyCapacity);
    double ours = 1e9;
    double theirs = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        {
            StreamServer server(stream, 1);
            double t = TimeFetch(server.Port(), buffer);
            if (t < 0)
                return -1;
            ours = std::min(ours, t);
        }
        {
            StreamServer server(stream, 1);
            theirs = std::min(theirs, TimeCurl(server.Port(), buffer));
        }
    }
    fprintf(stderr, "%s: ours %.4f s, curl %.4f s for %d parts\n", withLength ? "length" : "nolength", ours, theirs, kParts);
    return ours / theirs;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        bool known = strcmp(argv[i], "--db-host") == 0 || strcmp(argv[i], "--root") == 0;
        // Options come in pairs, so a known name in last place, without its value, is refused too.
        if (!known || i + 1 == argc) {
            fprintf(stderr, "usage: %s [--db-host SOCKET_FOLDER] [--root FOLDER]\n", argv[0]);
            return 2;
        }
        ++i;   // neither is used: the stream comes from a loopback server
    }
    curl_global_init(CURL_GLOBAL_ALL);
    printf("multipart_fetch ratio=%.3f\n", Ratio(true));
    printf("multipart_fetch_nolength ratio=%.3f\n", Ratio(false));
    curl_global_cleanup();
    return 0;
}

// The AXIS motion detector's part reading and decision (AxisMD::DoMD) on
// 100,000 short text parts against MultipartFetch alone reading the same
// stream from a loopback server. Prints "event_stream ratio=X" (best of
// rounds).
#include "camera/camera.h"
#include "detect/axisdetector.h"
#include "stream/multipartfetch.h"

#include "benchjpeg.h"
#include "streamserver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// Both loops ask for exactly this many parts, so neither has to detect the end of the stream.
const int kParts = 100000;
const int kRounds = 9;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Stream()
{
    std::string s = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=m\r\n\r\n";
    for (int i = 0; i < kParts; ++i) {
        // The level cycles through 0 to 49 against a threshold of 30, so the parts fall on both
        // sides of it. For i = 7 the body is 31 bytes with its line end; two-digit levels make 32.
        std::string body = "group=0;level=" + std::to_string(i % 50) + ";threshold=30;\r\n";
        // Content-Length covers the body with its own line end. The extra line end after it
        // belongs to the next boundary.
        s += "--m\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n\r\n" + body + "\r\n";
    }
    // One more boundary line, so that the last part is followed by one like all the others.
    return s + "--m\r\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (!BenchArgsOk(argc, argv))
        return 2;
    std::string stream = Stream();
    Camera camera;
    AxisMD md(&camera, nullptr);
    double ours = 1e9, peer = 1e9;
    int seenOurs = 0, seenPeer = 0;
    for (int round = 0; round < kRounds; ++round) {
        {
            // Each side gets its own server and the whole stream from the start. The braces end
            // both objects before the other side runs, the fetcher first, as locals are destroyed
            // in reverse order.
            StreamServer server(stream, 1);
            MultipartFetch fetch("127.0.0.1", server.Port(), "m", "", "");
            // The clock starts once the server and fetcher exist, so building them is not counted.
            auto start = std::chrono::steady_clock::now();
            seenOurs = 0;
            for (int i = 0; i < kParts; ++i) {
                bool triggered = false;
                unsigned level = 0;
                // Any non-zero result ends the round early and leaves seenOurs short, which the
                // exit status reports.
                if (md.DoMD(&fetch, triggered, level) != 0)
                    break;
                ++seenOurs;
            }
            ours = std::min(ours, Seconds(start));
        }
        {
            StreamServer server(stream, 1);
            MultipartFetch fetch("127.0.0.1", server.Port(), "m", "", "");
            unsigned char buffer[1024];
            auto start = std::chrono::steady_clock::now();
            seenPeer = 0;
            for (int i = 0; i < kParts; ++i) {
                unsigned length = 0;
                char type[128];
                // The header must be read before the content, and the content is not asked for if
                // the header fails. The 1024-byte buffer is ample for bodies of 31 or 32 bytes.
                if (fetch.NextPartInfo(length, type, sizeof(type)) != 0 ||
                    fetch.FetchContent(buffer, sizeof(buffer)) != 0)
                    break;
                ++seenPeer;
            }
            peer = std::min(peer, Seconds(start));
        }
    }
    fprintf(stderr, "event_stream: ours %.4f s (%d parts), fetcher alone %.4f s (%d parts)\n", ours,
            seenOurs, peer, seenPeer);
    printf("event_stream ratio=%.3f\n", ours / peer);
    // The ratio is printed either way, so a caller must look at the exit status to know that both
    // sides read all the parts.
    return seenOurs == kParts && seenPeer == kParts ? 0 : 1;
}

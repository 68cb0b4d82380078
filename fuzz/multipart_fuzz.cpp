// libFuzzer target for the multipart parser: each input is what a camera
// sends back on the fetcher's connection (through a real loopback socket).
// The first byte chooses whether a well-formed response head comes first, so
// that both the handshake and the part parser get explored, and whether it
// announces a chunked body (as ffmpeg's own server sends), so that the rest
// goes through the chunk decoder.
#include "stream/multipartfetch.h"

#include "fuzzpeer.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string reply;
    if (data[0] % 4 == 2)
        reply = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=fz\r\n"
                "Transfer-Encoding: chunked\r\n\r\n";
    else if (data[0] % 2 == 0)
        reply = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=fz\r\n\r\n";
    reply.append(reinterpret_cast<const char*>(data + 1), size - 1);

    // A listener of its own per input, so that no connection is left over
    // for the next one.
    FuzzPeer peer(reply);
    {
        MultipartFetch fetch("127.0.0.1", peer.port(), "/fuzz", "u", "p");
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
    return 0;
}

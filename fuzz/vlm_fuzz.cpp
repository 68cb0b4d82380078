// libFuzzer target for the media server's replies: the telnet interface's
// "show" text, the HTTP interface's XML (parsed, and fetched from a loopback
// peer through libcurl, also one that floods past the reply cap), and the
// attribute helpers. The first byte chooses which and the element name asked
// for; the rest is the reply.
#include "platform/syspaths.h"
#include "service/vlmelement.h"
#include "service/vlmmgr.h"

#include "fuzzclock.h"
#include "fuzzfiles.h"
#include "fuzzpeer.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
std::string root;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzClock::Installed();
    root = FuzzScratch("vlm", true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || root.empty())
        return 0;
    const char* names[] = {"cam1", "cam10", "", "media"};
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<char> text(input.begin(), input.end());
    text.push_back('\0');
    VlmElement element(names[(data[0] >> 2) % 4]);
    switch (data[0] % 4) {
    case 0: {
        VlmMgr vlm(VLM_INTERFACE_TELNET);
        vlm.IntfTelnet_ParseResToEle(text.data(), static_cast<int>(input.size()), &element);
        break;
    }
    case 1: {
        VlmMgr vlm(VLM_INTERFACE_HTTP);
        vlm.ParseVlmResponse(text.data(), &element);
        break;
    }
    case 2: {
        VlmMgr vlm(VLM_INTERFACE_HTTP);
        // Bit 4: the reply runs on past the cap on what is read of it.
        std::string reply = input;
        if (data[0] & 0x10)
            reply.append(4 * 1024 * 1024 + 1, 'x');
        FuzzPeer peer(reply);
        std::string base = "http://127.0.0.1:" + std::to_string(peer.port()) + "/requests/";
        XML_RESPONSE_STATUS status = XML_RESPONSE_OK;
        vlm.CurlExec(base.c_str(), "vlm.xml", &status, &element);
        break;
    }
    default: {
        std::string value;
        for (const char* key : {"name", "state", "enabled", ""}) {
            GetAttributeValue(input, key, value, "=");
            StripQuotes(value);
            char* cursor = text.data();
            while (FindValueRightBound(&cursor, key) != nullptr && *key) {
            }
        }
        break;
    }
    }
    return 0;
}

// A host program built against an installed library: it links, loads the
// library from the prefix and finds the media module of its ABI beside it.
// Prints "ok", the headers' version string, the version of their three
// numbers and their ABI.
#include "platform/ekversion.h"
#include "platform/utf8cut.h"
#include "stream/mmvideoinfo.h"

#include <cstdio>
#include <string>

int main()
{
    std::string name = "caf\xc3\xa9";
    CutUtf8(name, 4);
    if (name != "caf") {
        std::printf("FAILED cut\n");
        return 1;
    }
    // -3 says the module could not be opened; a missing file is another error.
    MMVideoInformation info{};
    int result = MMGetVideoInformation("/nonexistent/clip.avi", &info);
    if (result == -3 || result == 0) {
        std::printf("FAILED media module (%d)\n", result);
        return 1;
    }
    std::printf("ok %s %d.%d.%d %s\n", EKVANE_VERSION_STRING, EKVANE_VERSION_MAJOR,
                EKVANE_VERSION_MINOR, EKVANE_VERSION_PATCH, EKVANE_ABI_VERSION);
    return 0;
}

// libFuzzer target for what remote recorders and LAN hosts give the
// library: the slave's JSON replies to the master's log-in and log-out (over
// a loopback peer), the master session file's lines on a slave, and the
// reply records of the LAN recorder search. The first byte chooses which;
// the rest is the reply, the file or the records (one NASINFO each, the last
// padded with zeros).
#include "access/nqsearch.h"
#include "access/slavenq.h"
#include "access/slavenqauth.h"
#include "platform/syspaths.h"

#include "fuzzclock.h"
#include "fuzzfiles.h"
#include "fuzzpeer.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {
std::string root;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzClock::Installed();
    root = FuzzScratch("slave", true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || root.empty())
        return 0;
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0:
    case 1: {
        static SlaveNQMgr manager;
        FuzzPeer peer(input);
        SlaveNQ slave(1, "slave", "127.0.0.1", peer.port(), "k3y&x", true);
        if (data[0] % 4 == 0) {
            SLAVE_NQ_CONN_STATUS status = SLAVE_NQ_CONN_UNREACHABLE;
            std::string cookie;
            manager.SendLoginAndGetStatus(slave, status, cookie);
        } else {
            manager.SendLogout(slave);
        }
        break;
    }
    case 2: {
        std::ofstream(EKSysPath(EK_PATH_MASTER_SESSION), std::ios::binary | std::ios::trunc)
            << input;
        SlaveNQAuthentication session;
        session.Init();
        session.IsAnyCookieValid();
        // The cookie the file names, so that a matching one is tried too.
        std::string cookie = input.substr(0, input.find(':')).substr(0, 255);
        std::vector<char> buffer(cookie.begin(), cookie.end());
        buffer.push_back('\0');
        session.IsAuthorized(buffer.data());
        std::string mine;
        session.LoginAndGetCookie(mine);
        break;
    }
    default: {
        std::vector<NASINFO> records(input.size() / sizeof(NASINFO) + 1);
        memcpy(records.data(), input.data(), input.size());
        for (const NASINFO& record : records) {
            if (NQSearch::IsAccept(&record))
                NQSearch::AddNasinfoToList(&record);
        }
        INFO_NQ host;
        NQSearch::NQGet(0, &host);
        std::vector<INFO_NQ> all;
        NQSearch::NQAllGet(all);
        break;
    }
    }
    return 0;
}

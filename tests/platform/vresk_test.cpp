/*
 * Checks that a running search keeps its UDP port to itself. The fixture picks a free loopback
 * port and sets up what VRESKUDPServer needs; a child process under another uid then binds that
 * port, either in the middle of the search or before it starts. A fake clock supplies the moment
 * to step in, and the logged text shows why a search failed.
 */
#include "platform/vresk.h"

#include "support/childprocess.h"
#include "support/fakeclock.h"
#include "support/otheruser.h"
#include "support/refusingport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Remember is handed over as a plain function and has no other place to put its text; SetUp
// empties it for each test.
std::string gLogged;

void Remember(int, const char* text)
{
    gLogged += text;
    gLogged += '\n';
}

sockaddr_in Loopback(int port)
{
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// What a second user does to share the port: SO_REUSEADDR, then bind. 0
// when the bind succeeds, else the errno; 100 and up when the child could
// not become that user.
int BindAsOtherUser(int port, BytePipe* ready = nullptr, BytePipe* done = nullptr)
{
    if (!BecomeOtherUser())
        return 100;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0)
        return 101;
    sockaddr_in address = Loopback(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        return errno;
    // With both pipes the child reports that it has the port and keeps it until a byte comes back
    // or the wait runs out. The socket is closed only when the child exits.
    if (ready && done) {
        ready->Send('b');
        char byte;
        done->Receive(&byte, 10000);
    }
    return 0;
}

class SearchPort : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running.
        if (geteuid() != 0)
            GTEST_SKIP() << "acting as another user needs root";
        gLogged.clear();
        port_ = FreeLoopbackPort(SOCK_DGRAM);
        ASSERT_NE(0, port_);
        // The queries go to a port nobody answers on.
        VRESKRouteSet("127.0.0.1", port_, "127.0.0.1", FreeLoopbackPort(SOCK_DGRAM));
        memset(&query_, 0, sizeof(query_));
        memset(&listen_, 0, sizeof(listen_));
        memset(&send_, 0, sizeof(send_));
        memset(&callbacks_, 0, sizeof(callbacks_));
        memset(&settings_, 0, sizeof(settings_));
        // Has to come before VRESKSendPktIDAdd, which is already given the log.
        VRESKLogFuncSet(&log_, 1, Remember);
        listen_.param = 1;
        listen_.log = &log_;
        send_.param = 1;
        send_.log = &log_;
        settings_.query = &query_;
        VRESKSendPktIDAdd(&log_, &settings_, VRESK_PKT_QUERY, VRESK_PKT_REPLY, 1, 0);
    }
    // The route is set through a call that takes no object of the fixture, so it would otherwise
    // outlast the test.
    void TearDown() override { VRESKRouteClear(); }

    int Search() { return VRESKUDPServer(&listen_, &callbacks_, &send_, &settings_); }

    int port_ = 0;
    NASINFO query_;
    VRESK_LOG log_;
    VRESK_ENDPOINT listen_;
    VRESK_ENDPOINT send_;
    VRESK_CALLBACKS callbacks_;
    VRESK_PKT_SETTINGS settings_;
};

} // namespace

TEST_F(SearchPort, AnotherUserCannotBindThePortOfARunningSearch)
{
    InstalledFakeClock clock;
    // -1 means that the other user has not tried yet; the search may pause several times, but just
    // the first pause starts a child.
    int second = -1;
    // The first pause comes after the bind and the first query.
    clock.SetOnSleep([&](long long) {
        if (second != -1)
            return;
        ChildProcess child([this] { return BindAsOtherUser(port_); });
        int status = -1;
        // 200 marks a child that did not finish in time, apart from the errno values and from 100
        // and 101, which the child returns when its own setup fails.
        second = child.Wait(10000, &status) ? status : 200;
    });
    EXPECT_EQ(0, Search()) << gLogged;
    // The callback refers to second, which is destroyed before clock, so it is taken off while
    // both still exist.
    clock.SetOnSleep(nullptr);
    EXPECT_EQ(EADDRINUSE, second) << "0: uid 65534 shares the port and takes the replies";
}

TEST_F(SearchPort, APortHeldByAnotherUserFailsTheSearchVisibly)
{
    BytePipe ready;
    BytePipe done;
    ChildProcess child([&] { return BindAsOtherUser(port_, &ready, &done); });
    char byte = 0;
    // The search may start only after this byte, or it could bind the port before the child does.
    ASSERT_TRUE(ready.Receive(&byte, 10000));
    InstalledFakeClock clock;
    EXPECT_EQ(-1, Search());
    EXPECT_NE(std::string::npos, gLogged.find("cannot open the search socket on 127.0.0.1:" +
                                              std::to_string(port_)))
        << gLogged;
    done.Send('d');
    int status = -1;
    ASSERT_TRUE(child.Wait(10000, &status));
    // Status 0 confirms that the child really held the port while the search failed.
    EXPECT_EQ(0, status);
}

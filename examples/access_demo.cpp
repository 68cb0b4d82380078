// Uses accounts and remote recorders the way the web administration does:
// accounts follow a user table, a remote recorder is registered and logged
// in to, and the remote side keeps the master's session and checks its
// cookie. The remote recorder is simulated on 127.0.0.1 by a thread that
// answers as the slave's status program would, through the session class.
#include "demo_common.h"

#include "access/ekaccount.h"
#include "access/slavenq.h"
#include "access/slavenqauth.h"
#include "platform/kyvouser.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const char* kSlaveKey = "Demo0Key42";

// The value of a query parameter of a request line, or empty.
std::string Parameter(const std::string& head, const std::string& name)
{
    size_t line = head.find("\r\n");
    std::string first = head.substr(0, line);
    size_t at = first.find(name + "=");
    if (at == std::string::npos)
        return std::string();
    size_t start = at + name.size() + 1;
    size_t end = first.find_first_of("& ", start);
    return first.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Answers one request as the slave's status program: the key is checked
// first, then the session class gives the cookie or ends the session.
std::string Answer(const std::string& head)
{
    if (Parameter(head, "key") != kSlaveKey)
        return "{\"success\":0}";
    SlaveNQAuthentication session;
    std::string action = Parameter(head, "action");
    if (action == "login") {
        std::string cookie;
        if (session.LoginAndGetCookie(cookie) != 0)
            return "{\"success\":0}";
        return "{\"success\":1,\"data\":{\"status\":1,\"cookie\":\"" + cookie + "\"}}";
    }
    if (action == "logout")
        return session.Logout() == 0 ? "{\"success\":1}" : "{\"success\":0}";
    return "{\"success\":0}";
}

void ServeSlave(int listener, std::atomic<bool>& stop)
{
    while (!stop) {
        pollfd entry{listener, POLLIN, 0};
        if (poll(&entry, 1, 50) <= 0)
            continue;
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        std::string head = DemoReadHead(fd, 3000);
        std::string body = Answer(head);
        DemoSendAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
        close(fd);
    }
}

} // namespace

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("access\n");
    bool ok = true;
    // The slave's status program learns the master's address from its CGI
    // environment.
    setenv("REMOTE_ADDR", "127.0.0.1", 1);

    KYVOUserTableSet({{"admin", 1024, true}, {"alice", 1025, true}, {"guest", 1026, true}});
    EKAccountMgr accounts;
    ok &= DemoStep("accounts synced with the users", accounts.SyncDataBase() == 0 &&
                                                         accounts.GetTotalNumOfAccount() == 2);
    EKAccount admin;
    ok &= DemoStep("admin given the highest level",
                   accounts.GetAccountByIdx(0, &admin) == 0 &&
                       accounts.SetPrivilegeById(admin.GetId(), EK_ACC_PRIVILEGE_ADMIN) == 0);
    KYVOUserTableSet({{"admin", 1024, true}, {"alicia", 1025, true}});
    EKAccountMgr later;
    ok &= DemoStep("renamed user keeps its account", later.SyncDataBase() == 0 &&
                                                         later.IsAccountInList(const_cast<char*>("alicia")));
    printf("  admin's level %d, alicia's level %d\n",
           later.GetPrivilegeByName(const_cast<char*>("admin")),
           later.GetPrivilegeByName(const_cast<char*>("alicia")));

    int port = 0;
    int listener = DemoListen(&port);
    ok &= DemoStep("simulated remote recorder listens", listener >= 0);
    std::atomic<bool> stop{false};
    std::thread slaveSide(ServeSlave, listener, std::ref(stop));

    SlaveNQMgr registry;
    SlaveNQ slave(0, "Warehouse", "127.0.0.1", port, kSlaveKey, true);
    ok &= DemoStep("remote recorder registered", registry.SaveSlaveNQ(slave) == 0 && slave.GetId() > 0);
    SLAVE_NQ_CONN_STATUS status = SLAVE_NQ_CONN_UNREACHABLE;
    std::string cookie;
    ok &= DemoStep("logged in to it", registry.SendLoginAndGetStatus(slave, status, cookie) == 0);
    printf("  status %d, cookie of %zu characters\n", static_cast<int>(status), cookie.size());

    SlaveNQAuthentication session;
    std::string copy = cookie;
    ok &= DemoStep("the remote side accepts the cookie", session.IsAuthorized(&copy[0]) == 0);
    std::string again;
    ok &= DemoStep("a second login keeps the session",
                   registry.SendLoginAndGetStatus(slave, status, again) == 0 && again == cookie);
    SlaveNQ wrongKey(0, "Impostor", "127.0.0.1", port, "guessed", true);
    ok &= DemoStep("a wrong key is refused",
                   registry.SendLoginAndGetStatus(wrongKey, status, again) == -1);

    ok &= DemoStep("removing the recorder logs out", registry.DelSlaveNQById(slave.GetId()) == 0 &&
                                                         session.IsAnyCookieValid() == 1);
    ok &= DemoStep("the old cookie no longer works", session.IsAuthorized(&copy[0]) == -1);

    stop = true;
    slaveSide.join();
    close(listener);
    KYVOUserTableClear();
    return ok ? 0 : 1;
}

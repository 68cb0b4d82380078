/*
 * Tests the command channel between EKCmdClinet and EKCmdServer, which talk over a Unix stream
 * socket whose name ends in the camera id. A request is a code byte, a length byte and up to 255
 * data bytes; the server takes it in Watch, answers with a 4-byte integer in Response and then
 * drops the client, which reads the integer in Receive. Raw sockets replace either side to check
 * exact bytes and peers that stall, and a fake clock turns the 5 s limits into counted sleeps.
 * Tests that need other users run child processes and are skipped without root. The last test
 * covers the plain flag and status records.
 */
#include "service/ekcmd.h"

#include "foundation/ekutils.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"

#include "support/childprocess.h"
#include "support/fakeclock.h"
#include "support/otheruser.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

const int kCamera = 12;

// Builds the name the server binds: the prefix from EKSysPath followed by the id in decimal, so
// camera 12 gives a path ending in 12.
std::string CameraSocket(int id)
{
    return std::string(EKSysPath(EK_PATH_EKCMD_PREFIX)) + itos(id);
}

// A raw client that speaks to the camera's socket byte by byte.
int RawConnect(int id)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::string path = CameraSocket(id);
    // Copies at most one byte less than the array holds; the zeroes from memset then guarantee the
    // terminator.
    strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // On failure the socket is closed here and -1 is returned. On success the caller owns the
    // descriptor and has to close it.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A raw listener at the camera's path that records what one client sends.
class RawListener {
public:
    // A constructor cannot return a result, so a failed bind or listen is kept in ok_ and a test
    // has to ask Ok() before it uses the listener.
    explicit RawListener(int id)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address;
        memset(&address, 0, sizeof(address));
        address.sun_family = AF_UNIX;
        std::string path = CameraSocket(id);
        strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        // bind refuses a name that exists already, and the destructor below leaves its socket file
        // behind, so a second listener at the same path would fail without this.
        unlink(path.c_str());
        ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
              listen(fd_, 4) == 0;
    }
    // Closes the socket but keeps its file. The test of the stale socket depends on that leftover.
    ~RawListener() { close(fd_); }
    bool Ok() const { return ok_; }
    // Accepts one client and reads until it has sent want bytes or 1 s passed.
    std::string Take(size_t want, int* clientFd)
    {
        *clientFd = accept(fd_, nullptr, nullptr);
        std::string got;
        char buffer[512];
        // A hundred polls of 10 ms make up the 1 s. A round that finds data counts as well, so the
        // wait can only get shorter.
        for (int i = 0; i < 100 && got.size() < want; ++i) {
            pollfd entry = {*clientFd, POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0)
                continue;
            ssize_t n = read(*clientFd, buffer, sizeof(buffer));
            if (n <= 0)
                break;
            got.append(buffer, static_cast<size_t>(n));
        }
        // Anything more than the request would show here.
        pollfd entry = {*clientFd, POLLIN, 0};
        if (poll(&entry, 1, 20) > 0) {
            ssize_t n = read(*clientFd, buffer, sizeof(buffer));
            if (n > 0)
                got.append(buffer, static_cast<size_t>(n));
        }
        // The client is left open: the caller still has to write the reply to *clientFd and close
        // it.
        return got;
    }

private:
    int fd_ = -1;
    bool ok_ = false;
};

class CmdChannelTest : public ::testing::Test {
protected:
    // Gives each test its own folder for the sockets, removed from the paths of a real
    // installation.
    TempRoot root_;
};

TEST_F(CmdChannelTest, RequestBytesAreExactForEveryLength)
{
    struct Row {
        const char* name;
        int length;
    };
    // No data, one byte, and the most that a single length byte can announce.
    for (const Row& row : {Row{"empty", 0}, Row{"one", 1}, Row{"longest", 255}}) {
        SCOPED_TRACE(row.name);
        RawListener listener(kCamera);
        ASSERT_TRUE(listener.Ok());
        unsigned char data[255];
        // The XOR gives 255 different values, with a zero at i = 90, so swapped bytes or a copy
        // that stops at a zero would show.
        for (int i = 0; i < 255; ++i)
            data[i] = static_cast<unsigned char>(i ^ 0x5A);
        EKCmdClinet client(kCamera);
        // The code needs nine bits, and only the low eight travel: 0x107 arrives as 0x07. The send
        // succeeds before anyone accepts because the listen backlog holds the connection.
        ASSERT_EQ(0, client.SendCmd(static_cast<_tag_EK_COMMAND>(0x107), row.length,
                                    row.length ? data : nullptr));
        int fd = -1;
        std::string got = listener.Take(static_cast<size_t>(row.length) + 2, &fd);
        ASSERT_EQ(static_cast<size_t>(row.length) + 2, got.size());
        EXPECT_EQ(0x07, static_cast<unsigned char>(got[0])) << "low 8 bits of the code";
        EXPECT_EQ(row.length, static_cast<unsigned char>(got[1]));
        EXPECT_EQ(0, memcmp(got.data() + 2, data, static_cast<size_t>(row.length)));
        // A negative number shows that the four raw bytes keep their sign on the way back.
        int32_t reply = -77;
        ASSERT_EQ(4, write(fd, &reply, 4));
        close(fd);
        int value = 0;
        EXPECT_EQ(0, client.Receive(value));
        EXPECT_EQ(-77, value);
        EXPECT_EQ(-1, client.Receive(value)) << "the reply closes the client";
    }
}

TEST_F(CmdChannelTest, BadLengthsAreRefusedWithNothingSent)
{
    // A working server is listening, so the refusals below cannot come from a failed connect.
    EKCmdServer server(kCamera, 4);
    ASSERT_EQ(0, server.Init());
    unsigned char data[300] = {};
    EKCmdClinet client(kCamera);
    // 256 would wrap to 0 in the length byte. The next two calls try a negative length and a
    // length of 3 without data.
    EXPECT_EQ(-1, client.SendCmd(EK_COMMAND_STATE, 256, data));
    EXPECT_EQ(-1, client.SendCmd(EK_COMMAND_STATE, -1, data));
    EXPECT_EQ(-1, client.SendCmd(EK_COMMAND_STATE, 3, nullptr));
    int value = 0;
    // A refused send must not leave a connection behind on which Receive could wait.
    EXPECT_EQ(-1, client.Receive(value));
}

TEST_F(CmdChannelTest, ServerAndClientRoundTrip)
{
    EKCmdServer server(kCamera, 4);
    ASSERT_EQ(0, server.Init());
    unsigned char data[255];
    for (int i = 0; i < 255; ++i)
        data[i] = static_cast<unsigned char>(255 - i);
    EKCmdClinet client(kCamera);
    // The listen backlog holds the client until the server takes it.
    ASSERT_EQ(0, client.SendCmd(static_cast<_tag_EK_COMMAND>(9), 255, data));
    _tag_CMD_COMM command;
    ASSERT_EQ(0, server.Watch(command));
    EXPECT_EQ(9u, command.code);
    EXPECT_EQ(255u, command.length);
    EXPECT_EQ(0, memcmp(command.data, data, 255));
    ASSERT_EQ(0, server.Response(5));
    EXPECT_EQ(-1, server.Response(5)) << "no client after the reply";
    int value = 0;
    ASSERT_EQ(0, client.Receive(value));
    EXPECT_EQ(5, value);

    // The same client object again: the first reply closed its connection, so this send has to
    // open a new one, and the server has to accept a second client.
    ASSERT_EQ(0, client.SendCmd(EK_COMMAND_STATE, 0, nullptr));
    ASSERT_EQ(0, server.Watch(command));
    // The structure still held 9 and 255 from the first command; both have to be overwritten.
    EXPECT_EQ(0u, command.code);
    EXPECT_EQ(0u, command.length);
    ASSERT_EQ(0, server.Response(1));
    ASSERT_EQ(0, client.Receive(value));
    EXPECT_EQ(1, value);
}

TEST_F(CmdChannelTest, SplitWritesAreReadWhole)
{
    EKCmdServer server(kCamera, 4);
    ASSERT_EQ(0, server.Init());
    std::thread writer([] {
        int fd = RawConnect(kCamera);
        const unsigned char request[] = {3, 4, 'a', 'b', 'c', 'd'};
        // Three writes of two bytes, 20 ms apart: the header, then "ab", then "cd". A Watch that
        // took one read for the whole command would come up short.
        for (size_t at = 0; at < sizeof(request); at += 2) {
            (void)!write(fd, request + at, 2);
            usleep(20000);
        }
        int32_t reply = 0;
        pollfd entry = {fd, POLLIN, 0};
        // Keeps the connection open until the reply arrives, at most 5 s, so that Response has a
        // client to write to.
        poll(&entry, 1, 5000);
        (void)!read(fd, &reply, 4);
        close(fd);
    });
    _tag_CMD_COMM command;
    EXPECT_EQ(0, server.Watch(command));
    EXPECT_EQ(3u, command.code);
    EXPECT_EQ(4u, command.length);
    EXPECT_EQ(0, memcmp(command.data, "abcd", 4));
    EXPECT_EQ(0, server.Response(2));
    writer.join();
}

TEST_F(CmdChannelTest, ShortOrSilentClientFailsAndServerGoesOn)
{
    InstalledFakeClock clock;
    EKCmdServer server(kCamera, 4);
    ASSERT_EQ(0, server.Init());
    _tag_CMD_COMM command;

    int silent = RawConnect(kCamera);
    ASSERT_GE(silent, 0);
    EXPECT_EQ(-1, server.Watch(command));
    EXPECT_EQ(5000000, clock.TotalSleptMicros()) << "a silent client is given 5 s";
    EXPECT_EQ(-1, server.Response(1)) << "the silent client was closed";
    close(silent);

    int cut = RawConnect(kCamera);
    const unsigned char codeOnly = 0;
    ASSERT_EQ(1, write(cut, &codeOnly, 1));
    // Closing before Watch runs loses nothing: the backlog keeps the connection and its byte. The
    // server then reads the code and meets the end of the stream where the length should be.
    close(cut);
    EXPECT_EQ(-1, server.Watch(command));

    int shortData = RawConnect(kCamera);
    // The header promises 10 data bytes, but only 2 follow before the close.
    const unsigned char promised[] = {1, 10, 'x', 'y'};
    ASSERT_EQ(4, write(shortData, promised, sizeof(promised)));
    close(shortData);
    EXPECT_EQ(-1, server.Watch(command));

    // After three failed clients the same server must still serve a proper one, without another
    // Init.
    EKCmdClinet client(kCamera);
    ASSERT_EQ(0, client.SendCmd(EK_COMMAND_STATE, 0, nullptr));
    EXPECT_EQ(0, server.Watch(command));
    EXPECT_EQ(0, server.Response(1));
}

TEST_F(CmdChannelTest, ATricklingClientHasFiveSecondsForTheWholeCommand)
{
    // One byte every 4 s of the clock: each byte comes within a 5 s wait,
    // the command (255 bytes of data) would take over 17 minutes.
    InstalledFakeClock clock;
    EKCmdServer server(kCamera, 4);
    ASSERT_EQ(0, server.Init());
    int client = RawConnect(kCamera);
    ASSERT_GE(client, 0);
    const unsigned char command[] = {1, 255};
    long long next = clock.MonotonicMicros() + 4000000;
    size_t sent = 0;
    // The hook runs inside the server's own sleeps, so client and server share one thread.
    // Whenever the fake time reaches the next mark, one more byte is sent: first the two header
    // bytes, then x as data.
    clock.SetOnSleep([&](long long) {
        if (clock.MonotonicMicros() < next)
            return;
        next += 4000000;
        const unsigned char byte = sent < sizeof(command) ? command[sent] : 'x';
        // The server may have closed the connection by then. MSG_NOSIGNAL turns that into a failed
        // send instead of a SIGPIPE that would end the test program.
        if (send(client, &byte, 1, MSG_NOSIGNAL) == 1)
            ++sent;
    });
    _tag_CMD_COMM received;
    // The first byte comes at 4 s and the second would come at 8 s. A limit on the whole command
    // ends at 5 s, while one that restarted with each byte would go on.
    EXPECT_EQ(-1, server.Watch(received));
    // The hook refers to local variables, so it is removed before they go out of scope.
    clock.SetOnSleep(nullptr);
    EXPECT_LE(clock.TotalSleptMicros(), 5000000);
    close(client);
}

TEST_F(CmdChannelTest, ServerThatNeverAnswersFailsReceive)
{
    InstalledFakeClock clock;
    EKCmdServer server(kCamera, 4);
    ASSERT_EQ(0, server.Init());
    EKCmdClinet client(kCamera);
    ASSERT_EQ(0, client.SendCmd(EK_COMMAND_STATE, 0, nullptr));
    // Any value other than a likely reply: a failed Receive must leave the caller's variable as it
    // was.
    int value = 42;
    EXPECT_EQ(-1, client.Receive(value));
    EXPECT_EQ(42, value);
    EXPECT_EQ(5000000, clock.TotalSleptMicros());
}

TEST_F(CmdChannelTest, NoDaemonListening)
{
    EKCmdClinet client(kCamera);
    EXPECT_EQ(-1, client.SendCmd(EK_COMMAND_STATE, 0, nullptr));
    int value = 0;
    EXPECT_EQ(-1, client.Receive(value));
}

TEST_F(CmdChannelTest, StaleSocketIsReplacedAndRemovedAtTheEnd)
{
    std::string path = CameraSocket(kCamera);
    {
        // The inner scope ends the listener but not its file, as after a daemon that died without
        // cleaning up.
        RawListener stale(kCamera);
        ASSERT_TRUE(stale.Ok());
    }
    ASSERT_TRUE(PathExists(path));
    {
        // This scope ends the server, whose destructor must remove the socket file. Response
        // before Init has no client and fails, and the successful send proves that the stale file
        // was replaced by a live socket.
        EKCmdServer server(kCamera, 4);
        EXPECT_EQ(-1, server.Response(0));
        ASSERT_EQ(0, server.Init());
        EKCmdClinet client(kCamera);
        EXPECT_EQ(0, client.SendCmd(EK_COMMAND_STATE, 0, nullptr));
    }
    EXPECT_FALSE(PathExists(path));
}

TEST_F(CmdChannelTest, TooLongSocketPathIsRefused)
{
    // On Linux sun_path holds 108 bytes, so the folder name of 120 letters is too long by itself.
    // Both sides must refuse it, since a shortened path would name some other file.
    std::string deep = root_.Path() + "/" + std::string(120, 'd');
    ASSERT_EQ(0, EKSysPathSetRoot(deep));
    EKCmdServer server(kCamera, 4);
    EXPECT_EQ(-1, server.Init());
    EKCmdClinet client(kCamera);
    EXPECT_EQ(-1, client.SendCmd(EK_COMMAND_STATE, 0, nullptr));
    // Puts the root back so that nothing afterwards resolves a path under the overlong one.
    EKSysPathSetRoot(root_.Path());
}

// Lets a process of user nobody reach the socket folder.
void OpenFolders(const TempRoot& root)
{
    // 0755 lets other users pass through the root folder. 01777 gives tmp the mode usual for a
    // shared temporary folder: anyone may create files, but only their owner, the folder's owner
    // or root may remove them.
    chmod(root.Path().c_str(), 0755);
    chmod(root.Sub("tmp").c_str(), 01777);
}

TEST_F(CmdChannelTest, ClientOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    OpenFolders(root_);
    EKCmdServer server(kCamera, 4);
    ASSERT_EQ(0, server.Init());
    // Connecting to a Unix socket on Linux needs write permission on its file. With the mode wide
    // open, the refusal has to come from the server looking at who the client is.
    chmod(CameraSocket(kCamera).c_str(), 0777);
    ChildProcess child([] {
        // The group has to change first, because after setuid the process may no longer change it.
        // The different exit codes tell which step failed.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 3;
        int fd = RawConnect(kCamera);
        if (fd < 0)
            return 4;
        // The server may have closed already: the write need not succeed.
        signal(SIGPIPE, SIG_IGN);
        const unsigned char request[] = {0, 0};
        (void)!write(fd, request, 2);
        int32_t reply;
        pollfd entry = {fd, POLLIN, 0};
        poll(&entry, 1, 5000);
        // 6 means that a reply reached the foreign client, which must not happen; a closed
        // connection or an error gives 0.
        return read(fd, &reply, 4) == 4 ? 6 : 0;
    });
    _tag_CMD_COMM command;
    EXPECT_EQ(-1, server.Watch(command));
    EXPECT_EQ(-1, server.Response(1));
    int status = -1;
    ASSERT_TRUE(child.Wait(10000, &status));
    EXPECT_EQ(0, status) << "the foreign client got no reply";
}

TEST_F(CmdChannelTest, ServerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a server as another user";
    OpenFolders(root_);
    // Tells the parent that the socket exists and is open to others. Without it the client could
    // run too early and fail merely because nobody listens.
    BytePipe ready;
    ChildProcess child([&ready] {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 3;
        EKCmdServer server(kCamera, 4);
        if (server.Init() != 0)
            return 4;
        chmod(CameraSocket(kCamera).c_str(), 0777);
        ready.Send('r');
        _tag_CMD_COMM command;
        if (server.Watch(command) == 0)
            server.Response(1);
        // Returning would run the server's destructor and remove the socket while the parent may
        // still be trying it.
        pause();
        return 0;
    });
    char byte = 0;
    ASSERT_TRUE(ready.Receive(&byte, 5000));
    EKCmdClinet client(kCamera);
    EXPECT_EQ(-1, client.SendCmd(EK_COMMAND_STATE, 0, nullptr));
    int value = 0;
    EXPECT_EQ(-1, client.Receive(value));
}

TEST_F(CmdChannelTest, AFilePlantedAtTheNameIsNamedToAUserRecorderAndReplacedByRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as two other users";
    ShareTmpWithOtherUser(root_);
    std::string path = CameraSocket(kCamera);
    ChildProcess planter([&path] {
        if (!BecomeOtherUser())
            return 3;
        return WriteFile(path, "planted") ? 0 : 4;
    });
    // The planter must have finished, so that the file is in place before a server tries the name.
    int status = -1;
    ASSERT_TRUE(planter.Wait(10000, &status));
    ASSERT_EQ(0, status);

    // The sticky folder keeps the file from a recorder of its own user.
    ChildProcess recorder([] {
        if (!BecomeUser(kRecorderUid))
            return 3;
        EKPlatformSyslogClear();
        EKCmdServer server(kCamera, 4);
        // Init has to fail here and leave a message with the owner's user id, which is what tells
        // an administrator whose file is in the way.
        if (server.Init() != -1)
            return 4;
        return EKPlatformSyslogContains("belongs to user 65534") ? 0 : 5;
    });
    ASSERT_TRUE(recorder.Wait(10000, &status));
    EXPECT_EQ(0, status) << "5: the failure does not name the owner";

    // Root may remove the file despite the sticky bit, so the same Init succeeds now.
    EKCmdServer server(kCamera, 4);
    ASSERT_EQ(0, server.Init());
    struct stat info;
    // lstat looks at the name itself and does not follow a link, so this proves that a socket of
    // root's own stands there.
    ASSERT_EQ(0, lstat(path.c_str(), &info));
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(0u, info.st_uid);
}

TEST(CmdRecords, FlagsAndStatusStartClearAndKeepWhatIsSet)
{
    EKCommand command;
    EXPECT_FALSE(command.GetStartMulRecCmd());
    EXPECT_FALSE(command.GetStopMulRecCmd());
    EXPECT_FALSE(command.GetTruncRecCmd());
    EXPECT_FALSE(command.GetStartLiveCmd());
    EXPECT_FALSE(command.GetStopLiveCmd());
    // Two of the five flags are set and a third is read back, so that flags sharing storage would
    // show.
    EXPECT_EQ(0, command.SetTruncRecCmd(true));
    EXPECT_EQ(0, command.SetStopLiveCmd(true));
    EXPECT_TRUE(command.GetTruncRecCmd());
    EXPECT_TRUE(command.GetStopLiveCmd());
    EXPECT_FALSE(command.GetStartLiveCmd());

    EKStatus status;
    // A new status starts at connection 1 and recording 0. The start values differ, so they cannot
    // both come from zeroed memory.
    EXPECT_EQ(1, status.GetConnStatus());
    EXPECT_EQ(0, status.GetRecStatus());
    EXPECT_EQ(0, status.SetConnStatus(static_cast<__tag_CAM_CONN_STATUS>(3)));
    EXPECT_EQ(0, status.SetRecStatus(static_cast<_tag_EK_REC_STATUS>(2)));
    EXPECT_EQ(3, status.GetConnStatus());
    EXPECT_EQ(2, status.GetRecStatus());
}

} // namespace

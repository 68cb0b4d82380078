/*
 * Exercises the client side of the pelqua control daemon, mostly against a fake daemon that
 * listens on the real socket path inside a temporary root. Each client call opens a connection,
 * sends one fixed-size request and reads one fixed-size reply. The fake records the request on its
 * own thread and asks a handler, supplied by the test, what to send back. Handlers can refuse, cut
 * the reply short or send it slowly, and replaced clocks keep the time-out and polling tests
 * quick. The remaining tests cover the address conversions and the two settings that enable the
 * function.
 */
#include "view/pqctrlapi.h"

#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/childprocess.h"
#include "support/fakeclock.h"
#include "support/fastclock.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the fake daemon sends back for one request.
struct Answer {
    std::string bytes;   // sent as they stand
    // With 0 the whole answer goes out in a single send and there is no pause.
    size_t piece = 0;    // >0: written in pieces of this size
    int pauseMicros = 1000;   // between pieces (real time)
};

// Builds a full-size reply. The struct is zeroed first, so fields that fill doesn't set are 0.
// fill runs after the result is stored and could replace that too.
Answer Reply(int32_t result, std::function<void(PQ_CTRL_REPLY&)> fill = nullptr)
{
    PQ_CTRL_REPLY reply;
    memset(&reply, 0, sizeof(reply));
    reply.result = result;
    if (fill)
        fill(reply);
    Answer answer;
    answer.bytes.assign(reinterpret_cast<const char*>(&reply), sizeof(reply));
    return answer;
}

// The appliance control daemon on its socket path, one request per connection.
class FakePqDaemon {
public:
    using Handler = std::function<Answer(const PQ_CTRL_REQUEST&)>;

    // The socket is already listening when the constructor returns, so a client can connect at
    // once and waits in the queue until the loop accepts it. The caller must check ok(), since a
    // failed bind is not reported in another way.
    explicit FakePqDaemon(Handler handler) : handler_(std::move(handler))
    {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address;
        memset(&address, 0, sizeof(address));
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, EKSysPath(EK_PATH_PQCTRL_SOCKET), sizeof(address.sun_path) - 1);
        // bind fails if the path already exists, so a socket file left behind has to go first.
        unlink(address.sun_path);
        ok_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
              listen(listener_, 8) == 0;
        // Started last, because the loop uses the listener and the other members from its first
        // step.
        thread_ = std::thread([this] { Loop(); });
    }
    ~FakePqDaemon()
    {
        // The loop sees the flag within one 20 ms poll, or between two pieces of an answer. It
        // must be joined before the listener is closed, or it could poll a descriptor that is
        // already closed.
        stop_ = true;
        thread_.join();
        close(listener_);
        unlink(EKSysPath(EK_PATH_PQCTRL_SOCKET));
    }
    bool ok() const { return ok_; }
    // Returns a copy taken under the lock, because the loop may append a request while the test is
    // reading.
    std::vector<PQ_CTRL_REQUEST> requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Loop()
    {
        while (!stop_) {
            pollfd p = {listener_, POLLIN, 0};
            // The short wait lets the loop look at stop_ regularly even when no client connects.
            if (poll(&p, 1, 20) <= 0)
                continue;
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            PQ_CTRL_REQUEST request;
            size_t got = 0;
            // A stream socket may deliver the request in parts, so reading goes on until it is
            // complete. If the client closes early or sends nothing for 5 s, the request is
            // neither recorded nor answered.
            while (got < sizeof(request)) {
                pollfd q = {fd, POLLIN, 0};
                if (poll(&q, 1, 5000) <= 0)
                    break;
                ssize_t n =
                    read(fd, reinterpret_cast<char*>(&request) + got, sizeof(request) - got);
                if (n <= 0)
                    break;
                got += n;
            }
            if (got == sizeof(request)) {
                {
                    // Recorded before the answer is sent, so a client that has its reply can rely
                    // on finding its request in the list. The lock is released before the handler
                    // runs.
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(request);
                }
                Answer answer = handler_(request);
                size_t piece = answer.piece ? answer.piece : answer.bytes.size();
                // Without a piece size the step is the full length, which gives one pass. An empty
                // answer skips the loop, so a step of 0 can't make it run forever. Checking stop_
                // lets the destructor cut a slow answer short.
                for (size_t at = 0; at < answer.bytes.size() && !stop_; at += piece) {
                    // A client that timed out has closed its end. MSG_NOSIGNAL turns that into an
                    // error return; a SIGPIPE would end the whole test process.
                    if (send(fd, answer.bytes.data() + at, std::min(piece, answer.bytes.size() - at),
                             MSG_NOSIGNAL) < 0)
                        break;
                    if (answer.piece)
                        usleep(static_cast<useconds_t>(answer.pauseMicros));
                }
            }
            // Closing right after the answer is what lets a client notice a reply that is too
            // short.
            close(fd);
        }
    }

    Handler handler_;
    int listener_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<PQ_CTRL_REQUEST> requests_;
    std::thread thread_;
};

class PqCtrl : public testing::Test {
protected:
    void SetUp() override { EKPlatformSyslogClear(); }
    TempRoot root;
};

} // namespace

TEST_F(PqCtrl, NoDaemonEveryRequestGivesOneAndLeavesTheFields)
{
    EXPECT_EQ(1, SendPQSrchPacket());
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to connect socket " +
                                         std::string(EKSysPath(EK_PATH_PQCTRL_SOCKET)) + " !"));
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to send cmd 1."));
    EXPECT_EQ(1, ClrPQSrchReault());
    EXPECT_EQ(1, AddPQToCtrlDaemon(3));
    EXPECT_EQ(1, DelPQFromCtrlDaemon(3));
    EXPECT_EQ(1, ApplyPQConfig(3));
    EXPECT_EQ(1, ApplyPQDisable(3));
    EXPECT_EQ(1, ApplyPQNetset(3));
    // Starts at 9 so that the 0 expected below must have been written by the failed call.
    int count = 9;
    EXPECT_EQ(1, GetPQSrchCnt(count));
    EXPECT_EQ(0, count);
    PQInfo info;
    // The pattern makes it visible that the call clears all 144 bytes of the data, even though no
    // reply arrived.
    memset(&info, 0xAB, sizeof(info));
    EXPECT_EQ(1, GetPQSrchInfo(0, info));
    EXPECT_EQ(std::string(144, '\0'), std::string(reinterpret_cast<char*>(info.data), 144));
    PQ_STATUS status = static_cast<PQ_STATUS>(0);
    LOCKSTATUS lock = static_cast<LOCKSTATUS>(0);
    EXPECT_EQ(1, GetPQStatus(3, status, lock));
    // Both fields started as 0, so a failed request sets them to 2 and doesn't leave the caller's
    // values in place.
    EXPECT_EQ(2, status);
    EXPECT_EQ(2, lock);
}

TEST_F(PqCtrl, ADaemonOfAnotherUserIsNotBelieved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a daemon as another user";
    // The child gives up root, so it needs permission to pass through the temporary root and to
    // create files in its tmp directory.
    chmod(root.Path().c_str(), 0755);
    chmod(root.Sub("tmp").c_str(), 01777);
    BytePipe ready;
    ChildProcess child([&ready] {
        // The group is changed first, because after setuid the process no longer has the right to
        // do it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 3;
        FakePqDaemon daemon([](const PQ_CTRL_REQUEST&) { return Reply(0); });
        if (!daemon.ok())
            return 4;
        ready.Send('r');
        // Keeps the daemon and its socket alive while the parent tries to connect.
        pause();
        return 0;
    });
    char byte = 0;
    // If the child couldn't change its user or open the socket, it has returned without sending
    // the byte, and the test ends here.
    ASSERT_TRUE(ready.Receive(&byte, 5000));
    // This daemon would answer with result 0, so the 1 shows that the client turned it down
    // because of the user it runs as. The log shows an ordinary connect failure.
    EXPECT_EQ(1, SendPQSrchPacket());
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to connect socket"));
}

TEST_F(PqCtrl, RequestsOnTheWireAndTheFieldsTheyRead)
{
    FakePqDaemon daemon([](const PQ_CTRL_REQUEST& request) {
        Answer answer = Reply(0, [&](PQ_CTRL_REPLY& r) {
            r.count = 4;
            r.status = 7;
            r.lock = 1;
            // Sends the request's argument back in each data byte, so a test can see from the
            // reply which argument arrived.
            memset(r.info.data, request.argument, sizeof(r.info.data));
        });
        if (request.command == PQ_CMD_SEARCH_COUNT)
            answer.piece = 7;   // the reply arrives in pieces
        return answer;
    });
    ASSERT_TRUE(daemon.ok());
    struct Case {
        const char* name;
        std::function<int()> call;
        int command, argument;
    } cases[] = {
        {"search", [] { return SendPQSrchPacket(); }, 1, 0},
        {"clear", [] { return ClrPQSrchReault(); }, 2, 0},
        {"config", [] { return ApplyPQConfig(11); }, 3, 11},
        {"disable", [] { return ApplyPQDisable(12); }, 4, 12},
        {"add", [] { return AddPQToCtrlDaemon(13); }, 5, 13},
        {"del", [] { return DelPQFromCtrlDaemon(14); }, 6, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = daemon.requests().size();
        EXPECT_EQ(0, c.call());
        // Exactly one more request, so a call neither repeats its command nor sends a second one.
        ASSERT_EQ(before + 1, daemon.requests().size());
        EXPECT_EQ(c.command, daemon.requests().back().command);
        EXPECT_EQ(c.argument, daemon.requests().back().argument);
    }
    int count = 0;
    // This reply comes in pieces of 7 bytes, so it succeeds only if the client goes on reading
    // until the reply is complete.
    EXPECT_EQ(0, GetPQSrchCnt(count));
    EXPECT_EQ(4, count);
    PQInfo info;
    EXPECT_EQ(0, GetPQSrchInfo(5, info));
    // The first and the last of the 144 bytes both carry argument 5, so the data was copied in
    // full.
    EXPECT_EQ(5, info.data[0]);
    EXPECT_EQ(5, info.data[143]);
    EXPECT_EQ(8, daemon.requests().back().command);
    PQ_STATUS status;
    LOCKSTATUS lock;
    EXPECT_EQ(0, GetPQStatus(6, status, lock));
    EXPECT_EQ(7, status);
    EXPECT_EQ(1, lock);
}

TEST_F(PqCtrl, RefusalsAndShortRepliesAreNotSuccess)
{
    FakePqDaemon daemon([](const PQ_CTRL_REQUEST& request) {
        // The refusal carries status 0 to show that fields of a refused reply aren't used. The
        // caller gets the daemon's result 3, and status and lock are both 2.
        if (request.command == PQ_CMD_STATUS)
            return Reply(3, [](PQ_CTRL_REPLY& r) { r.status = 0; });
        // The result 0 and the count 5 are meant to look like success. Since the reply ends after
        // 100 bytes, the call must still give 1 and a count of 0.
        Answer cut = Reply(0, [](PQ_CTRL_REPLY& r) { r.count = 5; });
        cut.bytes.resize(100);   // short, then the daemon closes
        return cut;
    });
    ASSERT_TRUE(daemon.ok());
    PQ_STATUS status;
    LOCKSTATUS lock;
    EXPECT_EQ(3, GetPQStatus(1, status, lock));
    EXPECT_EQ(2, status);
    EXPECT_EQ(2, lock);
    int count = 0;
    EXPECT_EQ(1, GetPQSrchCnt(count));
    EXPECT_EQ(0, count);
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to read socket"));
}

TEST_F(PqCtrl, ATricklingDaemonHoldsTheExchangeNoLongerThanTheTimeOut)
{
    // One byte every 50 ms: each read is quick, the reply takes 8 s. On a
    // clock ten times as fast the 5 s bound is half a second.
    ScaledClock clock(10);
    FakePqDaemon daemon([](const PQ_CTRL_REQUEST&) {
        Answer slow = Reply(0);
        slow.piece = 1;
        slow.pauseMicros = 50000;
        return slow;
    });
    ASSERT_TRUE(daemon.ok());
    unsigned char reply[PQ_CTRL_REPLY_SIZE];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, PQCtrlSend(PQ_CMD_SEARCH, 0, reply));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The half-second bound must really have been waited for; a call that failed at once would end
    // well below 0.4 s.
    EXPECT_GE(elapsed, 0.4);
    // Far below the 8 s the whole reply takes, with room for a loaded machine.
    EXPECT_LT(elapsed, 5.0);
    EXPECT_TRUE(EKPlatformSyslogContains("Failed to read socket"));
}

TEST_F(PqCtrl, NetsetPollsUntilDoneOrGivesUpAfter121Polls)
{
    InstalledFakeClock clock;
    std::atomic<int> polls{0};
    std::atomic<int> doneAt{0};
    std::atomic<int> firstResult{0};
    // The handler runs on the daemon's thread while the test changes these values, hence the
    // atomics. The second poll answers with result 9, and a doneAt of 0 means that no poll ever
    // reports done.
    FakePqDaemon daemon([&](const PQ_CTRL_REQUEST& request) {
        if (request.command == PQ_CMD_APPLY_NETSET)
            return Reply(firstResult);
        int n = ++polls;
        return Reply(n == 2 ? 9 : 0, [&](PQ_CTRL_REPLY& r) { r.done = doneAt && n >= doneAt; });
    });
    ASSERT_TRUE(daemon.ok());

    doneAt = 3;   // a nonzero poll result does not end the polling
    EXPECT_EQ(0, ApplyPQNetset(4));
    EXPECT_EQ(3, polls.load());
    // Three polls with one second between them make two sleeps, or 2,000,000 microseconds. Nothing
    // is slept after the poll that reports done.
    EXPECT_EQ(2000000, clock.TotalSleptMicros());

    polls = 0;
    doneAt = 0;
    // Drops the sleeps of the first run, so the total below belongs to the second run alone.
    clock.ClearRecord();
    EXPECT_EQ(1, ApplyPQNetset(4));
    EXPECT_EQ(121, polls.load());
    // 121 polls have 120 gaps of one second, so the call gives up without another sleep after the
    // last poll. The fake clock lets these two minutes pass without real waiting.
    EXPECT_EQ(120000000, clock.TotalSleptMicros());

    polls = 0;
    firstResult = 5;
    size_t before = daemon.requests().size();
    // When the apply request itself is refused, its result is returned at once. No poll follows,
    // so the daemon sees just one more request.
    EXPECT_EQ(5, ApplyPQNetset(4));
    EXPECT_EQ(0, polls.load());
    EXPECT_EQ(before + 1, daemon.requests().size());
}

TEST(PqAddresses, MacAndIpConversions)
{
    MAC_ADDR mac = {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
    EXPECT_EQ("00:1A:2B:3C:4D:5E", MacU8ToStr(mac));
    for (const char* text : {"00:1A:2B:3C:4D:5E", "00:1a:2b:3c:4d:5e", "00-1A-2B-3C-4D-5E"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(0, memcmp(mac.addr, MacStrToU8(text).addr, 6));
    }
    MAC_ADDR zero = {{0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(0, memcmp(zero.addr, MacStrToU8("").addr, 6));
    // Short texts are read as far as they go, never past their end.
    MAC_ADDR partial = MacStrToU8("AB:C");
    EXPECT_EQ(0xAB, partial.addr[0]);
    // A single digit before the end of the text is a byte of its own, so C gives 0x0C, and the
    // bytes with no text are 0.
    EXPECT_EQ(0x0C, partial.addr[1]);
    EXPECT_EQ(0, partial.addr[2]);
    MAC_ADDR junk = MacStrToU8("zz:1G:--");
    EXPECT_EQ(0, junk.addr[0]);
    // Reading a byte stops at the first character that isn't a hex digit: 1G gives 1, and zz gives
    // 0.
    EXPECT_EQ(1, junk.addr[1]);

    EXPECT_EQ(0u, IPaton(nullptr));
    EXPECT_EQ(0u, IPaton("no address"));
    EXPECT_EQ(htonl(0x7F000001), IPaton("127.0.0.1"));
    // In the short form the last number fills the remaining three bytes, so 127.1 is the same
    // address as 127.0.0.1.
    EXPECT_EQ(htonl(0x7F000001), IPaton("127.1"));
    EXPECT_STREQ("10.0.0.1", IPntoa(htonl(0x0A000001)));
}

TEST(IsPqFuncEnabled, BothKeysMustBeExactlyYes)
{
    struct Row {
        const char* name;
        const char* defaults;   // null: no file
        const char* settings;
        bool expected;
    };
    const Row rows[] = {
        {"both yes", "ek_pq=yes\n", "runpelqua=yes\n", true},
        {"run no", "ek_pq=yes\n", "runpelqua=no\n", false},
        {"upper-case run", "ek_pq=yes\n", "runpelqua=YES\n", false},
        {"upper-case function", "ek_pq=Yes\n", "runpelqua=yes\n", false},
        {"defaults lack the key", "other=yes\n", "runpelqua=yes\n", false},
        {"no defaults file", nullptr, "runpelqua=yes\n", false},
        {"settings lack the key", "ek_pq=yes\n", "other=1\n", false},
        {"longer word", "ek_pq=yesyes\n", "runpelqua=yes\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new root for each row, so no file from the row before is left. The row without a
        // defaults file depends on this.
        TempRoot root;
        if (row.defaults) {
            ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_KYVOINFO_DEFAULTS_CONF), row.defaults));
        }
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_KYVOINFO_CONF), row.settings));
        EXPECT_EQ(row.expected, IsPqFuncEnabled());
    }
}

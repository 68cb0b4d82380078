/*
 * Runs the recorder search over real UDP sockets on the loopback address. A Responder plays the
 * recorder, VRESKRouteSet points the search at its port, and a fake clock lets the search seconds
 * pass without waiting. Replies travel from the Responder through the filter into a list and a
 * numbered result file. That list and the stop flag are static in NQSearch and outlive a test, so
 * the tests use idents of their own, count from the number found at their start, and need the flag
 * test to run first.
 */
#include "access/nqsearch.h"

#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "support/childprocess.h"
#include "support/fakeclock.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Clears the struct first so that unset fields are zero. A name or ident as long as its field or
// longer is cut and leaves no terminating zero, which the reader of the reply has to cope with.
NASINFO Record(const std::string& name, const std::string& ident, const char* ip, int type,
               int valid = 1)
{
    NASINFO info;
    memset(&info, 0, sizeof(info));
    memcpy(info.szName, name.data(), std::min(name.size(), sizeof(info.szName)));
    memcpy(info.szIdent, ident.data(), std::min(ident.size(), sizeof(info.szIdent)));
    inet_pton(AF_INET, ip, &info.ipAddress);
    info.type = type;
    info.valid = valid;
    return info;
}

// The packet id goes first as four bytes in network order, followed by the struct exactly as it
// lies in memory.
std::string Datagram(uint32_t id, const NASINFO& info)
{
    uint32_t wire = htonl(id);
    std::string bytes(reinterpret_cast<const char*>(&wire), 4);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    return bytes;
}

// A recorder side on 127.0.0.1: answers the first query with the given
// datagrams and counts every query it sees.
class Responder {
public:
    explicit Responder(std::vector<std::string> answers) : answers_(std::move(answers))
    {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address;
        memset(&address, 0, sizeof(address));
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The port in the address is zero, so the kernel picks a free one and getsockname tells
        // which. If a call fails, port() stays 0.
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        // Starts last, because Run uses fd_ without a lock.
        thread_ = std::thread([this] { Run(); });
    }
    ~Responder()
    {
        // The flag must be set before the join, or Run would never end. The socket is closed after
        // it, so the thread cannot poll a closed descriptor.
        stop_ = true;
        thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    int port() const { return port_; }
    int queries() const { return queries_; }
    // The predicate also covers answers sent before the wait began, when the notification has
    // already passed. Returns false on timeout.
    bool WaitAnswered(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return answered_; });
    }
    NASINFO LastQuery()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return query_;
    }

private:
    void Run()
    {
        while (!stop_) {
            pollfd entry{fd_, POLLIN, 0};
            // The 20 ms limit bounds how long the destructor waits, since stop_ is read once per
            // round.
            if (poll(&entry, 1, 20) <= 0)
                continue;
            char buffer[8192];
            sockaddr_in from;
            socklen_t length = sizeof(from);
            ssize_t got = recvfrom(fd_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from),
                                   &length);
            uint32_t id = 0;
            // A datagram of another size or with another id is neither counted nor answered.
            if (got != static_cast<ssize_t>(VRESK_DATAGRAM_SIZE))
                continue;
            memcpy(&id, buffer, 4);
            if (ntohl(id) != VRESK_PKT_QUERY)
                continue;
            {
                // The query is stored before the counter rises, so a test that has seen queries()
                // reach 3 reads the third query.
                std::lock_guard<std::mutex> lock(mutex_);
                memcpy(&query_, buffer + 4, sizeof(query_));
            }
            // Later queries are counted but get no answer, so the replies arrive once however
            // often the search asks.
            if (++queries_ == 1) {
                for (const std::string& answer : answers_)
                    sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                           length);
                // Set after the last sendto, so a waiter that wakes knows that all answers have
                // been sent.
                std::lock_guard<std::mutex> lock(mutex_);
                answered_ = true;
                changed_.notify_all();
            }
        }
    }

    std::vector<std::string> answers_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> queries_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool answered_ = false;
    NASINFO query_;
    std::thread thread_;
};

class Search : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(root.Path().empty());
        EKPlatformSyslogClear();
    }
    // Clears the route but not the list of found hosts, which keeps growing from test to test.
    void TearDown() override { VRESKRouteClear(); }

    static std::string ResultFile(int number)
    {
        // StartSearch(7) writes to the path made of the prefix and "7".
        return std::string(EKSysPath(EK_PATH_NQSEARCH_PREFIX)) + std::to_string(number);
    }

    TempRoot root;
};

} // namespace

// First in this file: the stop flag is set from the start of the process.
TEST(SearchFlags, BeforeAnySearchTheCancelTestSaysStop)
{
    EXPECT_TRUE(NQSearch::IsCancelSearch());
    EXPECT_FALSE(NQSearch::IsAccept(nullptr));
    // Type 1 is turned down, while types 2 and 6 are accepted.
    NASINFO info = Record("n", "i", "127.0.0.1", 1);
    EXPECT_FALSE(NQSearch::IsAccept(&info));
    info.type = 2;
    EXPECT_TRUE(NQSearch::IsAccept(&info));
    info.type = 6;
    EXPECT_TRUE(NQSearch::IsAccept(&info));
    EXPECT_EQ(-1, NQSearch::AddNasinfoToList(nullptr));
    // The last argument makes the record invalid: it is refused, and the count stays as it was.
    NASINFO empty = Record("n", "flags-empty", "127.0.0.1", 2, 0);
    int before = NQSearch::NQCountGet();
    EXPECT_EQ(-1, NQSearch::AddNasinfoToList(&empty));
    EXPECT_EQ(before, NQSearch::NQCountGet());
    INFO_NQ out;
    // With a count of before, the last valid index is before - 1, so this one is just past the
    // end.
    EXPECT_EQ(-1, NQSearch::NQGet(static_cast<unsigned>(before), &out));
    EXPECT_EQ(1, NQSearch::UpdateProgress(1, 2, 3));
}

TEST_F(Search, RepliesAreFilteredListedAndWrittenLineByLine)
{
    // Fills the name field to its end, so the "spill" added below must not show up in the result.
    std::string longName(36, 'L');
    std::vector<std::string> answers = {
        std::string(100, 'x'),                                                    // short
        Datagram(165, Record("wrongid", "list-wrongid", "192.0.2.1", 2)),          // another id
        Datagram(166, Record("alpha", "list-alpha", "192.0.2.10", 2)),
        Datagram(166, Record("beta", "list-beta", "192.0.2.11", 6)),
        Datagram(166, Record("gamma", "list-gamma", "192.0.2.12", 1)),             // type 1
        Datagram(166, Record("delta", "list-delta", "192.0.2.13", 2, 0)),          // no reply
        Datagram(166, Record("alpha2", "list-alpha", "192.0.2.14", 2)),            // same host
        Datagram(166, Record("tab\there\r\n", "list-tab\tid", "192.0.2.15", 6)),
        Datagram(166, Record(longName + "spill", "list-long", "192.0.2.16", 2)),
        Datagram(166, Record("alpha", "list-alpha", "192.0.2.10", 2)) + "!",       // too long
    };
    Responder recorder(answers);
    ASSERT_NE(0, recorder.port());
    VRESKRouteSet("127.0.0.1", 0, "127.0.0.1", recorder.port());
    InstalledFakeClock clock;
    // Virtual time moves on only once the replies are on their way.
    clock.SetOnSleep([&](long long) { recorder.WaitAnswered(5000); });

    int before = NQSearch::NQCountGet();
    // Even with 0 here the search sends three queries and sleeps 5 seconds of virtual time in all.
    NQSearch search(0);
    ASSERT_EQ(0, search.StartSearch(7));
    // The last queries may still be on their way to the recorder's thread.
    EXPECT_TRUE(WaitUntil([&] { return recorder.queries() == 3; }, 5000)) << recorder.queries();
    EXPECT_EQ(5000000, clock.TotalSleptMicros());
    NASINFO query = recorder.LastQuery();
    EXPECT_EQ(0x01020000u, query.version);
    EXPECT_EQ(1, query.type);
    EXPECT_EQ(120, query.queryParam);

    // Four of the ten replies remain. "alpha2" has a new name and address but is dropped for its
    // ident, which "alpha" already took. Tabs and line ends become spaces, so "tab\there\r\n"
    // turns into "tab here" and two spaces, and a name cannot break the columns or add a line.
    EXPECT_EQ("alpha\t192.0.2.10\t5000\tlist-alpha\n"
              "beta\t192.0.2.11\t5000\tlist-beta\n"
              "tab here  \t192.0.2.15\t5000\tlist-tab id\n" +
                  longName + "\t192.0.2.16\t5000\tlist-long\n",
              ReadFile(ResultFile(7)));
    ASSERT_EQ(before + 4, NQSearch::NQCountGet());
    INFO_NQ host;
    ASSERT_EQ(0, NQSearch::NQGet(static_cast<unsigned>(before), &host));
    EXPECT_EQ("alpha", host.name);
    EXPECT_EQ("192.0.2.10", host.ip);
    EXPECT_EQ(5000, host.port);
    std::vector<INFO_NQ> all;
    EXPECT_EQ(0, NQSearch::NQAllGet(all));
    ASSERT_EQ(static_cast<size_t>(before + 4), all.size());
    EXPECT_EQ("list-long", all.back().ident);
    EXPECT_TRUE(NQSearch::IsNQDuplicated("list-beta"));
    // The whole ident has to match; a mere beginning of a listed one does not count.
    EXPECT_FALSE(NQSearch::IsNQDuplicated("list-bet"));
}

TEST_F(Search, AHostListedBeforeIsNotWrittenAgain)
{
    std::vector<std::string> answers = {
        Datagram(166, Record("again", "again-one", "192.0.2.20", 2)),
    };
    InstalledFakeClock clock;
    // The list outlives the first search, so the second finds the host already known, writes
    // nothing and never creates its file. Each pass needs a new Responder, as one answers a single
    // query.
    for (int number : {1, 2}) {
        Responder recorder(answers);
        VRESKRouteSet("127.0.0.1", 0, "127.0.0.1", recorder.port());
        clock.SetOnSleep([&](long long) { recorder.WaitAnswered(5000); });
        NQSearch search(1);
        ASSERT_EQ(0, search.StartSearch(number));
        // The hook refers to this pass's recorder, which is destroyed at the end of the block,
        // while the clock lives on.
        clock.SetOnSleep(nullptr);
    }
    EXPECT_EQ("again\t192.0.2.20\t5000\tagain-one\n", ReadFile(ResultFile(1)));
    EXPECT_FALSE(PathExists(ResultFile(2)));
}

TEST_F(Search, AResultFileThatCannotBeWrittenKeepsTheHostListed)
{
    std::string victim = root.Sub("victim");
    ASSERT_TRUE(WriteFile(victim, "keep\n"));
    // File 3 is a link: following it would append to the victim file. File 4 is a pipe without a
    // reader, where a plain open for writing would block and hang the search.
    ASSERT_EQ(0, symlink(victim.c_str(), ResultFile(3).c_str()));
    ASSERT_EQ(0, mkfifo(ResultFile(4).c_str(), 0600));
    InstalledFakeClock clock;
    int number = 3;
    for (const char* ident : {"unwritable-link", "unwritable-fifo"}) {
        Responder recorder({Datagram(166, Record("u", ident, "192.0.2.30", 2))});
        VRESKRouteSet("127.0.0.1", 0, "127.0.0.1", recorder.port());
        clock.SetOnSleep([&](long long) { recorder.WaitAnswered(5000); });
        NQSearch search(1);
        // An unwritable result file does not fail the search; the host simply stays in the list.
        ASSERT_EQ(0, search.StartSearch(number++));
        clock.SetOnSleep(nullptr);
        EXPECT_TRUE(NQSearch::IsNQDuplicated(ident));
    }
    EXPECT_EQ("keep\n", ReadFile(victim));
}

TEST_F(Search, StopFromAnotherThreadAndASecondSearchRefused)
{
    Responder recorder({});
    VRESKRouteSet("127.0.0.1", 0, "127.0.0.1", recorder.port());
    // The first pass stops the search by StopSearch, the second by the destructor of another
    // object. No fake clock is installed, so the search would otherwise run on in real time.
    for (bool byDestructor : {false, true}) {
        // 99 marks a search that has not returned yet.
        std::atomic<int> result{99};
        std::thread running([&] {
            NQSearch search(60);
            result = search.StartSearch(5);
        });
        // The flag drops once the search is running. Trying the second one earlier could let it
        // win, and the first would be refused instead.
        ASSERT_TRUE(WaitUntil([&] { return !NQSearch::IsCancelSearch(); }, 5000));
        {
            // The block sets the moment of destruction: leaving it stops the running search,
            // although this object's own start was refused.
            NQSearch second(1);
            EXPECT_EQ(-1, second.StartSearch(6));
            if (!byDestructor) {
                EXPECT_EQ(0, NQSearch::StopSearch());
            }
        }
        EXPECT_TRUE(WaitUntil([&] { return result != 99; }, 5000));
        running.join();
        EXPECT_EQ(0, result);
        EXPECT_TRUE(NQSearch::IsCancelSearch());
    }
    // A refused search must not leave a result file behind.
    EXPECT_FALSE(PathExists(ResultFile(6)));
}

TEST_F(Search, SocketFailureFailsTheSearch)
{
    // This socket keeps its port taken. The route then gives the same port as the search's own, so
    // the search cannot bind it and fails.
    int taken = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(0, bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    ASSERT_EQ(0, getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length));
    VRESKRouteSet("127.0.0.1", ntohs(address.sin_port), "127.0.0.1", ntohs(address.sin_port));
    InstalledFakeClock clock;
    NQSearch search(1);
    EXPECT_EQ(-1, search.StartSearch(8));
    EXPECT_TRUE(EKPlatformSyslogContains("nqsearch:"));
    EXPECT_TRUE(EKPlatformSyslogContains("Server run error! Fail to search!"));
    close(taken);
    // The failed search is over: another may start.
    Responder recorder({});
    VRESKRouteSet("127.0.0.1", 0, "127.0.0.1", recorder.port());
    // The same object starts again, which works only if the failed run gave up its claim to be the
    // one running search.
    EXPECT_EQ(0, search.StartSearch(8));
}

TEST_F(Search, AResultFilePlantedByAnotherUserIsReplacedNeverAppendedTo)
{
    // Handing a file to another owner needs root, and the owner check at the end expects uid 0 for
    // the same reason.
    if (geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";
    std::string file = ResultFile(8);
    ASSERT_TRUE(WriteFile(file, "planted\t203.0.113.1\t5000\tplanted-id\n"));
    ASSERT_EQ(0, chown(file.c_str(), 65534, 65534));
    // Anyone may write to the file, so a plain append would succeed. The search has to go by the
    // owner and not by whether the open works.
    ASSERT_EQ(0, chmod(file.c_str(), 0666));
    InstalledFakeClock clock;
    Responder recorder({Datagram(166, Record("real", "real-one", "192.0.2.40", 2))});
    VRESKRouteSet("127.0.0.1", 0, "127.0.0.1", recorder.port());
    clock.SetOnSleep([&](long long) { recorder.WaitAnswered(5000); });
    NQSearch search(1);
    ASSERT_EQ(0, search.StartSearch(8));
    clock.SetOnSleep(nullptr);
    std::string text = ReadFile(file);
    EXPECT_EQ(std::string::npos, text.find("planted"));
    EXPECT_NE(std::string::npos, text.find("\t192.0.2.40\t"));
    struct stat info;
    ASSERT_EQ(0, stat(file.c_str(), &info));
    // The new file belongs to root, and mask 022 shows that neither group nor others may write to
    // it; a mode of 0644 passes, 0666 does not.
    EXPECT_EQ(0u, info.st_uid);
    EXPECT_EQ(0u, info.st_mode & 022);
}

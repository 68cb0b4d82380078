// Escaping and statements across a restart of the database server: a
// cluster of this test's own, so that stopping it disturbs no other test.
#include "foundation/ekdb.h"

#include "support/pgtools.h"

#include <gtest/gtest.h>

#include "platform/syslogsink.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string Names()
{
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute("SELECT string_agg(name, '|' ORDER BY id) AS names FROM camera", &raw) != 0)
        return "<failed>";
    EKDBResultPtr result(raw);
    int row = -1;
    if (KYVODBFetchRow(result.get(), &row) != 0)
        return "<none>";
    return EKDBFieldText(result.get(), row, "names");
}

} // namespace

TEST(EKDBRestart, EscapingAndStatementsGoOnAfterTheServerRestarts)
{
    OwnCluster cluster;
    ASSERT_TRUE(cluster.Started());
    DatabaseSettingsSwap settings(cluster.Socket().c_str(), "ekvane");

    std::string escaped;
    ASSERT_EQ(0, EKDBEscapeString("O'Brien's \\ cam", escaped));
    EXPECT_EQ(0, EKDBExecute("INSERT INTO camera (id, name) VALUES (1, '" + escaped + "')"));

    // With the server down statements fail, and escaping still works: it
    // never needed a server.
    ASSERT_TRUE(cluster.Halt());
    EXPECT_EQ(-1, EKDBExecute("SELECT 1"));
    ASSERT_EQ(0, EKDBEscapeString("l'entr\xC3\xA9" "e", escaped));
    EXPECT_EQ("l''entr\xC3\xA9" "e", escaped);

    ASSERT_TRUE(cluster.Resume());
    EXPECT_EQ(0, EKDBExecute("INSERT INTO camera (id, name) VALUES (2, '" + escaped + "')"));
    ASSERT_EQ(0, EKDBEscapeString("x'y", escaped));
    EXPECT_EQ(0, EKDBExecute("INSERT INTO camera (id, name) VALUES (3, '" + escaped + "')"));
    EXPECT_EQ("O'Brien's \\ cam|l'entr\xC3\xA9" "e|x'y", Names());
}

namespace {

// Stops a process for the object's life and lets it go on after.
class Stopped {
public:
    explicit Stopped(int pid) : pid_(pid) { stopped_ = pid_ > 0 && kill(pid_, SIGSTOP) == 0; }
    ~Stopped()
    {
        if (stopped_)
            kill(pid_, SIGCONT);
    }
    bool Ok() const { return stopped_; }

private:
    int pid_;
    bool stopped_ = false;
};

} // namespace

TEST(EKDBRestart, StoppedServerFailsTheStatementWithinTheConnectBound)
{
    OwnCluster cluster;
    ASSERT_TRUE(cluster.Started());
    DatabaseSettingsSwap settings(cluster.Socket().c_str(), "ekvane");
    DatabaseBoundsSwap bounds(2, 1000, 2000);
    ASSERT_EQ(0, EKDBExecute("SELECT 1"));
    EKPlatformSyslogClear();
    {
        Stopped server(cluster.ServerPid());
        ASSERT_TRUE(server.Ok());
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(-1, EKDBExecute("SELECT 1"));
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(seconds, 1.5);
        EXPECT_LT(seconds, 5.0);
        EXPECT_TRUE(EKPlatformSyslogContains("connection failed"));
    }
    EXPECT_EQ(0, EKDBExecute("SELECT 1"));
}

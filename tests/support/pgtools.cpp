/*
 * Gives tests real PostgreSQL tools, sessions and servers to provoke database failures with. The
 * lock helpers open a holder session that blocks a table or row, run the code under test on other
 * threads, and use a watcher session to see from pg_stat_activity when it is stuck. Only then do
 * they kill it or let it go on. The remaining classes tie a held lock, a private cluster or
 * changed connection settings to a scope and undo them in their destructors.
 */
#include "support/pgtools.h"

#include "foundation/ekdb.h"
#include "platform/syspaths.h"
#include "platform/zumtexec.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <libpq-fe.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void MakeParents(const std::string& path)
{
    // Starts at 1 to pass over the leading slash: "/a/b/c" makes "/a" and "/a/b" but not "c".
    // Results are ignored because a folder that exists already makes mkdir fail too.
    for (size_t pos = 1; pos < path.size(); ++pos) {
        if (path[pos] == '/')
            mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

bool LinkTool(const std::string& tool, EK_SYS_PATH place)
{
    std::string target = PgBinDir() + "/" + tool;
    std::string path = EKSysPath(place);
    MakeParents(path);
    // symlink fails on an existing name, so a link from an earlier call has to go first.
    unlink(path.c_str());
    return access(target.c_str(), X_OK) == 0 && symlink(target.c_str(), path.c_str()) == 0;
}

} // namespace

std::string PgBinDir()
{
    for (const char* dir : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin",
                            "/usr/lib/postgresql/14/bin"}) {
        // The first folder with a runnable pg_dump wins, so 15 is preferred to 16, and 16 to 14.
        if (access((std::string(dir) + "/pg_dump").c_str(), X_OK) == 0)
            return dir;
    }
    return std::string();
}

bool InstallPgTools()
{
    return LinkTool("pg_dump", EK_PATH_PG_DUMP_PROGRAM) && LinkTool("psql", EK_PATH_PSQL_PROGRAM);
}

namespace {

struct ConnClose {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
typedef std::unique_ptr<PGconn, ConnClose> ConnPtr;

ConnPtr TestSession()
{
    return ConnPtr(TestConnection());
}

bool Run(PGconn* conn, const std::string& sql)
{
    return TestRun(conn, sql);
}

std::string First(PGconn* conn, const std::string& sql)
{
    PGresult* res = PQexec(conn, sql.c_str());
    std::string value;
    // A failed query, no rows and a null all give an empty string, so callers can't tell them
    // apart.
    if (PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) > 0 && !PQgetisnull(res, 0, 0))
        value = PQgetvalue(res, 0, 0);
    PQclear(res);
    return value;
}

// The sessions of this database, other than the holder, that wait on a lock.
std::string Waiters(PGconn* holder, const std::string& extra)
{
    return "SELECT string_agg(pid::text, ',') FROM pg_stat_activity WHERE datname = "
           "current_database() AND wait_event_type = 'Lock' AND pid <> " +
           std::to_string(PQbackendPID(holder)) + extra;
}

// Polls (for real, a few milliseconds apart) until test holds or a few
// seconds pass.
bool PollFor(const std::function<bool()>& test, int timeoutMs = 8000)
{
    // Counts only the sleeps, so 8000 ms means up to 1600 tries plus the time the tests themselves
    // take.
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (test())
            return true;
        usleep(5000);
    }
    return test();
}

} // namespace

// Holds an exclusive lock on table so that the first statement of call touching it must wait, then
// ends that statement's session. False when the lock wasn't obtained, in which case call never
// runs, or when no session was killed.
bool KillFirstStatementOn(const std::string& table, const std::function<void()>& call)
{
    ConnPtr holder = TestSession();
    ConnPtr watcher = TestSession();
    if (!holder || !watcher || !Run(holder.get(), "BEGIN") ||
        !Run(holder.get(), "LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE"))
        return false;
    std::atomic<bool> done{false};
    std::thread caller([&] {
        call();
        done = true;
    });
    std::string waiter;
    // Matches only sessions waiting for this very table, so one stuck on another lock isn't
    // killed.
    std::string query =
        Waiters(holder.get(), " AND pid IN (SELECT pid FROM pg_locks WHERE NOT granted AND "
                              "relation = '" + table + "'::regclass)");
    PollFor([&] {
        waiter = First(watcher.get(), query);
        // Also stops when call has returned without ever waiting, instead of polling to the time
        // limit.
        return !waiter.empty() || done;
    });
    bool killed = false;
    if (!waiter.empty()) {
        std::string pid = waiter.substr(0, waiter.find(','));
        // The kill comes before the rollback, which would let the statement go through. The 5000
        // makes the server wait up to that many milliseconds for the session to end.
        killed = First(watcher.get(), "SELECT pg_terminate_backend(" + pid + ", 5000)") == "t";
    }
    // Frees the table before the join; a call still waiting for the lock would otherwise never
    // return.
    Run(holder.get(), "ROLLBACK");
    caller.join();
    return killed;
}

// Proves that two saves overlap: both must be seen waiting at once behind lockSql before it is
// released. They run even if the lock failed, so their results are set either way.
bool SavesMeet(const std::string& lockSql, const std::function<void()>& first,
               const std::function<void()>& second)
{
    ConnPtr holder = TestSession();
    ConnPtr watcher = TestSession();
    bool held = holder && watcher && Run(holder.get(), "BEGIN") && Run(holder.get(), lockSql);
    std::thread one(first);
    std::thread two(second);
    bool met = held && PollFor([&] {
        std::string pids = First(watcher.get(), Waiters(holder.get(), ""));
        // One comma means two waiting sessions, as in "812,815".
        return std::count(pids.begin(), pids.end(), ',') >= 1;
    });
    if (holder)
        Run(holder.get(), "ROLLBACK");
    holder.reset();
    one.join();
    two.join();
    return met;
}

void ExpectOneRowRecordHolds(const std::string& table, const std::function<int()>& reload,
                             const std::function<int()>& save1, const std::function<int()>& save2)
{
    // Starts as success, so a reload that never ran fails the check for -1; the saves below start
    // at 1 for the same reason.
    int rc = 0;
    EXPECT_TRUE(KillFirstStatementOn(table, [&] { rc = reload(); })) << table;
    EXPECT_EQ(-1, rc) << table << ": a failed read reported as success";
    int first = 1;
    int second = 1;
    EXPECT_TRUE(SavesMeet("SELECT * FROM " + table + " FOR UPDATE", [&] { first = save1(); },
                          [&] { second = save2(); }))
        << table;
    EXPECT_EQ(0, first) << table;
    EXPECT_EQ(0, second) << table;
    EXPECT_EQ(std::vector<std::string>{"1"}, TestQuery("SELECT count(*) FROM " + table)) << table;
}

HeldLock::HeldLock(const std::string& sql)
{
    ConnPtr conn = TestSession();
    ok_ = conn && Run(conn.get(), "BEGIN") && Run(conn.get(), sql);
    // Kept even when the lock failed, so the destructor closes the session in both cases.
    conn_ = conn.release();
}

HeldLock::~HeldLock()
{
    if (conn_) {
        Run(conn_, "ROLLBACK");
        PQfinish(conn_);
    }
}

namespace {

const std::string kClusterScript = EKVANE_SOURCE_DIR "/tests/support/pgcluster.sh";

int Cluster(const std::string& command, const std::string& dir,
            const std::string& schema = std::string())
{
    std::vector<std::string> argv = {"/bin/bash", kClusterScript, command, dir};
    if (!schema.empty())
        argv.push_back(schema);
    return ZUMTExecv(argv);
}

} // namespace

OwnCluster::OwnCluster()
{
    char folder[] = "/tmp/ekvane-pgown-XXXXXX";
    // dir_ stays empty here, which tells the destructor there is nothing to stop.
    if (mkdtemp(folder) == nullptr)
        return;
    dir_ = folder;
    started_ = Cluster("start", dir_, EKVANE_SOURCE_DIR "/platform/sql/ekvane.sql") == 0;
    socket_ = dir_ + "/sock";
}

OwnCluster::~OwnCluster()
{
    if (!dir_.empty())
        Cluster("stop", dir_);
}

bool OwnCluster::Halt()
{
    return Cluster("halt", dir_) == 0;
}

bool OwnCluster::Resume()
{
    return Cluster("resume", dir_) == 0;
}

int OwnCluster::ServerPid() const
{
    // The server writes its pid on the first line of this file. A missing file or a number outside
    // 1 to 0x7fffffff gives 0.
    std::ifstream file(dir_ + "/data/postmaster.pid");
    long pid = 0;
    if (!(file >> pid) || pid < 1 || pid > 0x7fffffff)
        return 0;
    return static_cast<int>(pid);
}

DatabaseSettingsSwap::DatabaseSettingsSwap(const char* host, const char* name)
    : host_(gszDBHost), name_(gszDBName)
{
    gszDBHost = host;
    gszDBName = name;
}

DatabaseSettingsSwap::~DatabaseSettingsSwap()
{
    gszDBHost = host_;
    gszDBName = name_;
}

DatabaseBoundsSwap::DatabaseBoundsSwap(int connectSeconds, int lockTimeoutMs,
                                       int statementTimeoutMs)
{
    // The old bounds must be read before the new ones replace them, as the destructor puts them
    // back.
    KYVODBGetBounds(&connect_, &lock_, &statement_);
    KYVODBSetBounds(connectSeconds, lockTimeoutMs, statementTimeoutMs);
}

DatabaseBoundsSwap::~DatabaseBoundsSwap()
{
    KYVODBSetBounds(connect_, lock_, statement_);
}

// Puts the real PostgreSQL 15 tools (pg_dump, psql) at the path table's
// places under a test root.
#ifndef EKVANE_TESTS_SUPPORT_PGTOOLS_H
#define EKVANE_TESTS_SUPPORT_PGTOOLS_H

#include <functional>
#include <string>

// False when a tool cannot be found or linked.
bool InstallPgTools();
// The folder of the PostgreSQL 15 programs (empty when there is none).
std::string PgBinDir();


// One statement killed: a session of the test holds table under LOCK TABLE
// ... IN ACCESS EXCLUSIVE MODE while call runs on a thread of its own; the
// first statement of the library that waits on the lock has its session
// ended (pg_terminate_backend), then the lock goes and the call finishes.
// True when a statement was killed; false when the call finished without
// waiting on the table, or the lock could not be taken.
bool KillFirstStatementOn(const std::string& table, const std::function<void()>& call);

// Two saves that meet: a session of the test runs lockSql (a "SELECT ... FOR
// UPDATE" of the record's rows) in a transaction, first and second run on
// threads of their own, and once two sessions of the library wait on a lock
// the test's session lets go. Both calls are joined. False when the two did
// not both come to wait within a few seconds (they are joined all the same).
bool SavesMeet(const std::string& lockSql, const std::function<void()>& first,
               const std::function<void()>& second);

// The roads of a record kept as the only row of table, checked with the
// tools above: a read whose statement is killed gives -1; two saves that
// meet leave one row, the one of the save that ran last (found by
// whichIs, which tells the stored row of save 1 from that of save 2).
// A saved row must exist before the call.
void ExpectOneRowRecordHolds(const std::string& table, const std::function<int()>& reload,
                             const std::function<int()>& save1, const std::function<int()>& save2);

// A lock (or rows) that a session of the test holds for the object's life:
// sql runs in a transaction that is rolled back at the end.
class HeldLock {
public:
    explicit HeldLock(const std::string& sql);
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool Ok() const { return ok_; }

private:
    struct pg_conn* conn_ = nullptr;
    bool ok_ = false;
};

// A PostgreSQL cluster of a test's own (the shared cluster serves other
// tests in parallel): made with the recorder's schema and database
// "ekvane", removed when the object goes.
class OwnCluster {
public:
    OwnCluster();
    ~OwnCluster();
    OwnCluster(const OwnCluster&) = delete;
    OwnCluster& operator=(const OwnCluster&) = delete;
    bool Started() const { return started_; }
    const std::string& Socket() const { return socket_; }
    bool Halt();
    bool Resume();
    // The server's main process (from its pid file), 0 when unknown.
    int ServerPid() const;

private:
    std::string dir_;
    std::string socket_;
    bool started_ = false;
};

// Points the library's connection settings at a cluster for the object's
// life, then back.
class DatabaseSettingsSwap {
public:
    DatabaseSettingsSwap(const char* host, const char* name);
    ~DatabaseSettingsSwap();
    DatabaseSettingsSwap(const DatabaseSettingsSwap&) = delete;
    DatabaseSettingsSwap& operator=(const DatabaseSettingsSwap&) = delete;

private:
    const char* host_;
    const char* name_;
};

// Shortened connection bounds for the object's life, then the ones before.
class DatabaseBoundsSwap {
public:
    DatabaseBoundsSwap(int connectSeconds, int lockTimeoutMs, int statementTimeoutMs);
    ~DatabaseBoundsSwap();
    DatabaseBoundsSwap(const DatabaseBoundsSwap&) = delete;
    DatabaseBoundsSwap& operator=(const DatabaseBoundsSwap&) = delete;

private:
    int connect_ = 0;
    int lock_ = 0;
    int statement_ = 0;
};

#endif

// The database of one test program: a fresh copy of the recorder's schema,
// made from the cluster's "ekvane" database on first use and dropped when the
// program ends. The connection settings point at it while the program runs.
#ifndef EKVANE_TESTS_SUPPORT_TESTDB_H
#define EKVANE_TESTS_SUPPORT_TESTDB_H

#include <mutex>
#include <string>
#include <vector>

// Points gszDBHost and gszDBName at this program's database, making it on
// first use; false when the cluster cannot be reached.
bool UseTestDatabase();

// The socket folder of the test cluster.
const char* TestDatabaseHost();
const std::string& TestDatabaseName();

// Runs SQL on this program's database over a connection of the test's own
// (not through the library); false on failure.
bool TestSql(const std::string& sql);
// The first column of every row of a query; empty on failure.
std::vector<std::string> TestQuery(const std::string& sql);
// A connection of the test's own to this program's database, closed with
// PQfinish; null when it cannot be had.
struct pg_conn* TestConnection();
// Runs SQL on such a connection; false on failure.
bool TestRun(struct pg_conn* conn, const std::string& sql);
// Deletes every row of every table of the schema but its version record.
bool TruncateAllTables();
// Drops the tables that mounting an archive makes ("camera_<n>",
// "event_<n>"): they outlive a truncation, and the next mount of the same
// id would meet them.
bool DropArchiveTables();
// What every busy session of the cluster is doing and waiting for, a line
// each, with the locks nobody was granted: for the message of a failed wait.
std::string ClusterActivity();

// A full server for the library: a login role with rights on this program's
// tables whose connection limit is slots, every slot held by sessions of the
// test. The library connects as the role while the object lives; Release
// (safe from any thread, once or more) frees the slots.
class HeldSlots {
public:
    explicit HeldSlots(int slots);
    ~HeldSlots();
    HeldSlots(const HeldSlots&) = delete;
    HeldSlots& operator=(const HeldSlots&) = delete;
    bool Ok() const { return ok_; }
    void Release();

private:
    std::string role_;
    const char* previousUser_;
    std::mutex mutex_;
    std::vector<struct pg_conn*> held_;
    bool ok_ = false;
};

// A trigger that makes every row of event ("INSERT", "DELETE") on table
// fail, dropped with the object.
class RefusingTrigger {
public:
    RefusingTrigger(const std::string& table, const std::string& event);
    ~RefusingTrigger();
    RefusingTrigger(const RefusingTrigger&) = delete;
    RefusingTrigger& operator=(const RefusingTrigger&) = delete;
    bool Ok() const { return ok_; }

private:
    std::string table_;
    bool ok_ = false;
};

// A change a test makes to the schema (a check, a renamed table, a moved
// sequence), undone when the object goes, whatever became of the test. The
// undo must hold whether or not the test undid the change itself
// ("... IF EXISTS ...").
//
//   SchemaChange away("ALTER TABLE preset RENAME TO preset_away",
//                     "ALTER TABLE IF EXISTS preset_away RENAME TO preset");
//   ASSERT_TRUE(away.Ok());
class SchemaChange {
public:
    SchemaChange(const std::string& apply, const std::string& undo);
    ~SchemaChange();
    SchemaChange(const SchemaChange&) = delete;
    SchemaChange& operator=(const SchemaChange&) = delete;
    bool Ok() const { return ok_; }
    // Undoes the change now: false when the undo failed.
    bool Undo();

private:
    std::string undo_;
    bool ok_ = false;
    bool undone_ = false;
};

// Common changes: a check on a table, and a table moved out of the way.
std::string CheckUndo(const std::string& table, const std::string& name);
std::string AwayUndo(const std::string& table);

#endif

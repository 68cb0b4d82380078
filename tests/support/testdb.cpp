/*
 * Gives each test process its own PostgreSQL database, copied from a template, and points the
 * library's connection settings at it. UseTestDatabase makes the copy on the first call and
 * registers the handler that drops it; the SQL helpers go through it before they open a short
 * connection of their own. HeldSlots, RefusingTrigger and SchemaChange put the server into a state
 * that makes the library's calls fail, and their destructors put it back. They report a failed
 * setup through Ok() rather than by throwing, so a test has to ask.
 */
#include "support/testdb.h"

#include "foundation/ekdb.h"

#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <unistd.h>

namespace {

// gszDBName keeps a pointer into this string once the settings are written, so the string must not
// change after gMade is set.
std::string gDatabaseName;
bool gMade = false;
// The process that made the database; a forked child that exits through
// exit() must not drop it under its parent.
pid_t gMaker = 0;

// libpq wants PQfinish even for a connection that failed to open; this deleter sees to it on the
// early return in Connect.
struct ConnClose {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
typedef std::unique_ptr<PGconn, ConnClose> ConnPtr;

// Logs in as "admin" whatever gszDBUser holds, so the helpers still get in while HeldSlots has the
// library using its limited role.
ConnPtr Connect(const std::string& database)
{
    ConnPtr conn(PQsetdbLogin(EKVANE_TEST_PGSOCKET, nullptr, nullptr, nullptr, database.c_str(),
                              "admin", nullptr));
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
        return nullptr;
    return conn;
}

// A null result needs no check of its own: PQresultStatus reports it as a fatal error and PQclear
// accepts it. The status is read before the result is freed.
bool Run(PGconn* conn, const std::string& sql)
{
    PGresult* res = PQexec(conn, sql.c_str());
    ExecStatusType status = PQresultStatus(res);
    PQclear(res);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

void DropAtExit()
{
    if (!gMade || getpid() != gMaker)
        return;
    // A session cannot drop the database it is connected to, hence "postgres". FORCE ends sessions
    // that are still open on the test database, which would otherwise make the drop fail.
    ConnPtr conn = Connect("postgres");
    if (conn)
        Run(conn.get(), "DROP DATABASE IF EXISTS " + gDatabaseName + " WITH (FORCE)");
}

} // namespace

const char* TestDatabaseHost()
{
    return EKVANE_TEST_PGSOCKET;
}

const std::string& TestDatabaseName()
{
    return gDatabaseName;
}

bool UseTestDatabase()
{
    if (!gMade) {
        ConnPtr conn = Connect("postgres");
        if (!conn)
            return false;
        // The process id keeps test programs that run side by side apart: process 4321 uses
        // ektest_4321. A database left by an earlier process with the same id is dropped first.
        gDatabaseName = "ektest_" + std::to_string(getpid());
        Run(conn.get(), "DROP DATABASE IF EXISTS " + gDatabaseName + " WITH (FORCE)");
        // The template may be busy for a moment while another program copies it.
        bool made = false;
        // Up to 50 tries with 100 ms after each failure, so about five seconds of waiting before
        // the call gives up.
        for (int attempt = 0; attempt < 50 && !made; ++attempt) {
            made = Run(conn.get(), "CREATE DATABASE " + gDatabaseName + " TEMPLATE ekvane");
            if (!made)
                usleep(100000);
        }
        if (!made)
            return false;
        // Set only once the database exists: after a failure the next call starts again from the
        // beginning, and the exit handler is registered once.
        gMade = true;
        gMaker = getpid();
        atexit(DropAtExit);
    }
    // Written only when they differ: threads of the library may be reading
    // them while a test polls the database.
    auto set = [](const char*& setting, const char* value) {
        // Compares addresses, not texts. The name's buffer stays put after creation, so a repeated
        // call finds the same pointer and writes nothing.
        if (setting != value)
            setting = value;
    };
    set(gszDBHost, EKVANE_TEST_PGSOCKET);
    set(gszDBUser, "admin");
    set(gszDBPass, nullptr);
    set(gszDBName, gDatabaseName.c_str());
    return true;
}

PGconn* TestConnection()
{
    if (!UseTestDatabase())
        return nullptr;
    // Ownership passes to the caller, who must call PQfinish.
    return Connect(gDatabaseName).release();
}

bool TestRun(PGconn* conn, const std::string& sql)
{
    return conn && Run(conn, sql);
}

bool TestSql(const std::string& sql)
{
    if (!UseTestDatabase())
        return false;
    ConnPtr conn = Connect(gDatabaseName);
    return conn && Run(conn.get(), sql);
}

std::vector<std::string> TestQuery(const std::string& sql)
{
    std::vector<std::string> rows;
    if (!UseTestDatabase())
        return rows;
    ConnPtr conn = Connect(gDatabaseName);
    if (!conn)
        return rows;
    PGresult* res = PQexec(conn.get(), sql.c_str());
    if (PQresultStatus(res) == PGRES_TUPLES_OK) {
        // A NULL cell comes back as an empty string, so it cannot be told from an empty text.
        for (int i = 0; i < PQntuples(res); ++i)
            rows.push_back(PQgetisnull(res, i, 0) ? std::string() : PQgetvalue(res, i, 0));
    }
    PQclear(res);
    return rows;
}

std::string ClusterActivity()
{
    // concat_ws skips NULL fields, so a session without a wait event leaves no gap in its line. IS
    // DISTINCT FROM also keeps sessions whose state is NULL, which a plain <> would drop.
    std::vector<std::string> rows = TestQuery(
        "SELECT concat_ws(' | ', pid, datname, backend_type, state, wait_event_type, wait_event, "
        "round(extract(epoch FROM now() - query_start)::numeric, 1) || ' s', left(query, 80)) "
        "FROM pg_stat_activity WHERE state IS DISTINCT FROM 'idle' AND pid <> pg_backend_pid() "
        "UNION ALL SELECT concat_ws(' | ', 'not granted', pid, locktype, mode, relation::regclass, "
        "database) FROM pg_locks WHERE NOT granted");
    std::string text;
    for (const std::string& row : rows)
        text += row + "\n";
    return text.empty() ? std::string("(no busy session)\n") : text;
}

bool TruncateAllTables()
{
    // All tables go in one statement, so foreign keys between them do not block it. RESTART
    // IDENTITY makes the sequences the tables own start over.
    std::vector<std::string> tables =
        TestQuery("SELECT quote_ident(tablename) FROM pg_tables WHERE schemaname = 'public' "
                  "AND tablename <> 'ekschema'");
    if (tables.empty())
        return true;
    std::string sql = "TRUNCATE ";
    // The separator comes before each name but the first: a and b give "TRUNCATE a, b RESTART
    // IDENTITY CASCADE".
    for (size_t i = 0; i < tables.size(); ++i)
        sql += (i ? ", " : "") + tables[i];
    return TestSql(sql + " RESTART IDENTITY CASCADE");
}

bool DropArchiveTables()
{
    // The pattern is anchored at both ends: camera_12 matches, camera_12_old and camera do not.
    std::vector<std::string> tables =
        TestQuery("SELECT quote_ident(tablename) FROM pg_tables WHERE schemaname = 'public' "
                  "AND tablename ~ '^(camera|event)_[0-9]+$'");
    if (tables.empty())
        return true;
    std::string sql = "DROP TABLE IF EXISTS ";
    for (size_t i = 0; i < tables.size(); ++i)
        sql += (i ? ", " : "") + tables[i];
    return TestSql(sql);
}

namespace {

// PostgreSQL refuses to drop a role that still holds privileges, so DROP OWNED BY runs first and
// revokes the grants made here. It has no IF EXISTS form, hence the test inside a DO block.
std::string DropRoleSql(const std::string& role)
{
    return "DO $$BEGIN IF EXISTS (SELECT FROM pg_roles WHERE rolname = '" + role +
           "') THEN DROP OWNED BY " + role + "; DROP ROLE " + role + "; END IF; END$$";
}

} // namespace

// Any early return leaves ok_ false, and the destructor still drops whatever was made. The role is
// not a superuser because PostgreSQL does not apply connection limits to those.
HeldSlots::HeldSlots(int slots)
    : role_("ektest_full_" + std::to_string(getpid())), previousUser_(gszDBUser)
{
    if (!UseTestDatabase())
        return;
    ConnPtr admin = Connect(gDatabaseName);
    if (!admin || !Run(admin.get(), DropRoleSql(role_)) ||
        !Run(admin.get(), "CREATE ROLE " + role_ + " LOGIN CONNECTION LIMIT " +
                              std::to_string(slots)) ||
        !Run(admin.get(), "GRANT ALL ON ALL TABLES IN SCHEMA public TO " + role_) ||
        !Run(admin.get(), "GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO " + role_))
        return;
    for (int i = 0; i < slots; ++i) {
        PGconn* conn = PQsetdbLogin(EKVANE_TEST_PGSOCKET, nullptr, nullptr, nullptr,
                                    gDatabaseName.c_str(), role_.c_str(), nullptr);
        if (PQstatus(conn) != CONNECTION_OK) {
            PQfinish(conn);
            return;
        }
        held_.push_back(conn);
    }
    // The setting now points into this object, so the destructor has to put the old pointer back
    // before role_ is gone.
    gszDBUser = role_.c_str();
    ok_ = true;
}

HeldSlots::~HeldSlots()
{
    Release();
    gszDBUser = previousUser_;
    ConnPtr admin = Connect(gDatabaseName);
    if (admin)
        Run(admin.get(), DropRoleSql(role_));
}

void HeldSlots::Release()
{
    // Clearing the list under the lock makes a second call, from the destructor or another thread,
    // find nothing to close.
    std::lock_guard<std::mutex> lock(mutex_);
    for (PGconn* conn : held_)
        PQfinish(conn);
    held_.clear();
}

RefusingTrigger::RefusingTrigger(const std::string& table, const std::string& event)
    : table_(table)
{
    // The trigger has a fixed name, so a table can carry one at a time; a second CREATE TRIGGER on
    // it fails and Ok() is false. The function stays until the database is dropped.
    ok_ = TestSql("CREATE OR REPLACE FUNCTION ek_test_refuse() RETURNS trigger AS $$ BEGIN "
                  "RAISE EXCEPTION 'refused by the test'; END $$ LANGUAGE plpgsql") &&
          TestSql("CREATE TRIGGER ek_test_refuse BEFORE " + event + " ON " + table +
                  " FOR EACH ROW EXECUTE FUNCTION ek_test_refuse()");
}

RefusingTrigger::~RefusingTrigger()
{
    TestSql("DROP TRIGGER IF EXISTS ek_test_refuse ON " + table_);
}

SchemaChange::SchemaChange(const std::string& apply, const std::string& undo) : undo_(undo)
{
    ok_ = TestSql(apply);
}

SchemaChange::~SchemaChange()
{
    Undo();
}

bool SchemaChange::Undo()
{
    if (undone_)
        return true;
    // Set before the SQL runs, so the undo is sent once and the destructor does nothing after an
    // explicit call.
    undone_ = true;
    return TestSql(undo_);
}

std::string CheckUndo(const std::string& table, const std::string& name)
{
    return "ALTER TABLE IF EXISTS " + table + " DROP CONSTRAINT IF EXISTS " + name;
}

// Fits a change that renamed the table by adding "_away": for "preset" it renames preset_away back
// to preset.
std::string AwayUndo(const std::string& table)
{
    return "ALTER TABLE IF EXISTS " + table + "_away RENAME TO " + table;
}

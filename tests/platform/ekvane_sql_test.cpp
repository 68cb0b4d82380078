// The schema file over databases made by each earlier form of it
// (tests/data/schema/ekvane_formN.sql, the file as it was shipped), each in a
// scratch database of its own in the test cluster.
#include "camera/camera.h"
#include "event/ekrotate.h"
#include "event/event.h"
#include "event/eventdelete.h"
#include "foundation/ekdb.h"
#include "platform/syslogsink.h"
#include "platform/zumtexec.h"
#include "support/eventstore.h"
#include "support/pgtools.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <map>
#include <memory>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kSchema[] = EKVANE_SOURCE_DIR "/platform/sql/ekvane.sql";
const int kVersion = 4;

std::string FormFile(int form)
{
    return std::string(EKVANE_SOURCE_DIR "/tests/data/schema/ekvane_form") +
           std::to_string(form) + ".sql";
}

struct ConnClose {
    void operator()(PGconn* conn) const { PQfinish(conn); }
};
typedef std::unique_ptr<PGconn, ConnClose> ConnPtr;

ConnPtr Connect(const std::string& database)
{
    ConnPtr conn(PQsetdbLogin(TestDatabaseHost(), nullptr, nullptr, nullptr, database.c_str(),
                              "admin", nullptr));
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK)
        return nullptr;
    return conn;
}

// A database of the test's own, made empty and dropped at the end.
class ScratchDb {
public:
    ScratchDb()
    {
        static int made = 0;
        name_ = "ekschema_" + std::to_string(getpid()) + "_" + std::to_string(++made);
        ConnPtr admin = Connect("postgres");
        ok_ = admin && Run(admin.get(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)") &&
              Run(admin.get(), "CREATE DATABASE " + name_ + " TEMPLATE template0");
    }
    ~ScratchDb()
    {
        ConnPtr admin = Connect("postgres");
        if (admin)
            Run(admin.get(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    }
    ScratchDb(const ScratchDb&) = delete;
    ScratchDb& operator=(const ScratchDb&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Name() const { return name_; }

    // Applies a file as an administrator would, with psql's defaults (no
    // stop on error unless the file asks for it): psql's exit status.
    int Apply(const std::string& file) const
    {
        return ZUMTExecv({PgBinDir() + "/psql", "-X", "-q", "-h", TestDatabaseHost(), "-U",
                          "admin", "-d", name_, "-f", file});
    }

    bool Sql(const std::string& sql) const
    {
        ConnPtr conn = Connect(name_);
        return conn && Run(conn.get(), sql);
    }

    // The first column of every row, "<null>" for a null; one "<failed>" when
    // the query fails.
    std::vector<std::string> Query(const std::string& sql) const
    {
        ConnPtr conn = Connect(name_);
        if (!conn)
            return {"<failed>"};
        PGresult* res = PQexec(conn.get(), sql.c_str());
        std::vector<std::string> rows;
        if (PQresultStatus(res) != PGRES_TUPLES_OK)
            rows.push_back("<failed>");
        else
            for (int i = 0; i < PQntuples(res); ++i)
                rows.push_back(PQgetisnull(res, i, 0) ? "<null>" : PQgetvalue(res, i, 0));
        PQclear(res);
        return rows;
    }

    std::string One(const std::string& sql) const
    {
        std::vector<std::string> rows = Query(sql);
        return rows.size() == 1 ? rows[0] : "<" + std::to_string(rows.size()) + " rows>";
    }

private:
    static bool Run(PGconn* conn, const std::string& sql)
    {
        PGresult* res = PQexec(conn, sql.c_str());
        ExecStatusType status = PQresultStatus(res);
        PQclear(res);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    }

    std::string name_;
    bool ok_ = false;
};

// What the schema is, whatever the order of columns (a column added by a
// step comes last): every column, index, constraint and statistics object.
std::vector<std::string> Catalog(const ScratchDb& db)
{
    return db.Query(
        "SELECT d FROM ("
        "SELECT 'column ' || table_name || '.' || column_name || ' ' || data_type || ' ' || "
        "is_nullable || ' ' || coalesce(column_default, '-') AS d FROM information_schema.columns "
        "WHERE table_schema = 'public' "
        "UNION ALL SELECT 'index ' || indexdef FROM pg_indexes WHERE schemaname = 'public' "
        "UNION ALL SELECT 'constraint ' || conrelid::regclass || ' ' || pg_get_constraintdef(oid) "
        "FROM pg_constraint WHERE connamespace = 'public'::regnamespace "
        "UNION ALL SELECT 'statistics ' || stxname || ' ' || stxkind::text || ' ' || "
        "stxkeys::text || ' ' || coalesce(stxstattarget, -1) FROM pg_statistic_ext "
        "WHERE stxnamespace = 'public'::regnamespace "
        "UNION ALL SELECT 'trigger ' || pg_get_triggerdef(oid) FROM pg_trigger WHERE NOT tgisinternal "
        "UNION ALL SELECT 'function ' || pg_get_functiondef(oid) FROM pg_proc "
        "WHERE pronamespace = 'public'::regnamespace "
        "UNION ALL SELECT 'sequence ' || sequencename || ' ' || coalesce(last_value, 0) "
        "FROM pg_sequences WHERE schemaname = 'public') AS c ORDER BY d");
}

// Every row of every table, by the columns each table has now: a digest per
// table, with its row count.
std::map<std::string, std::string> Rows(const ScratchDb& db)
{
    std::map<std::string, std::string> rows;
    for (const std::string& table : db.Query(
             "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1")) {
        std::string columns = db.One(
            "SELECT string_agg(quote_ident(attname), ', ' ORDER BY attname) FROM pg_attribute "
            "WHERE attrelid = '" + table + "'::regclass AND attnum > 0 AND NOT attisdropped");
        rows[table] = db.One("SELECT count(*) || ' ' || coalesce(md5(string_agg(r::text, ',' "
                             "ORDER BY r::text)), '') FROM (SELECT " + columns + " FROM " +
                             table + ") AS r");
    }
    return rows;
}

// The same, by the columns a table had before: what an upgrade must keep.
std::map<std::string, std::string> RowsBy(const ScratchDb& db,
                                          const std::map<std::string, std::string>& columns)
{
    std::map<std::string, std::string> rows;
    for (const auto& table : columns)
        rows[table.first] = db.One("SELECT count(*) || ' ' || coalesce(md5(string_agg(r::text, "
                                   "',' ORDER BY r::text)), '') FROM (SELECT " + table.second +
                                   " FROM " + table.first + ") AS r");
    return rows;
}

std::map<std::string, std::string> Columns(const ScratchDb& db)
{
    std::map<std::string, std::string> columns;
    for (const std::string& table : db.Query(
             "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1"))
        columns[table] = db.One(
            "SELECT string_agg(quote_ident(attname), ', ' ORDER BY attname) FROM pg_attribute "
            "WHERE attrelid = '" + table + "'::regclass AND attnum > 0 AND NOT attisdropped");
    return columns;
}

// What a rewrite or an update of any object or row would change.
std::vector<std::string> Untouched(const ScratchDb& db)
{
    return db.Query("SELECT c.relname || ' ' || c.relfilenode || ' ' || c.xmin FROM pg_class c "
                    "WHERE c.relnamespace = 'public'::regnamespace UNION ALL "
                    "SELECT 'ekschema ' || xmin || ' ' || version FROM ekschema "
                    "UNION ALL SELECT 'motion ' || xmin || ' ' || id FROM motion ORDER BY 1");
}

class SchemaUpgrade : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(store.Ready());
        ASSERT_FALSE(PgBinDir().empty());
        ASSERT_TRUE(db.Ok());
        camDir = store.ServiceDir() + "/cam1";
        ASSERT_EQ(0, mkdir(camDir.c_str(), 0755));
        ASSERT_EQ(0, mkdir((camDir + "/d").c_str(), 0755));
    }

    // The form's tables with what its library wrote: a camera with two
    // windows (written in the order west, east, which the table's order
    // keeps) and three events with their files, and a row in every other
    // table.
    void MakeForm(const ScratchDb& target, int form)
    {
        ASSERT_EQ(0, target.Apply(form == kVersion ? kSchema : FormFile(form)));
        ASSERT_TRUE(target.Sql(
            "INSERT INTO camera (id, name, recording_path) VALUES (1, 'Lobby', '" + camDir +
            "'); SELECT setval('camera_id_seq', 1)"));
        ASSERT_TRUE(target.Sql("INSERT INTO motion (camera_id, name, top, bottom, m_left, m_right) "
                               "VALUES (1, 'west', 0, 100, 0, 50), (1, 'east', 0, 100, 50, 100)"));
        ASSERT_TRUE(target.Sql("INSERT INTO camerastatus (cameraid, pid) VALUES (1, 0)"));
        for (int i = 0; i < 3; ++i) {
            std::string path = "d/e" + std::to_string(i) + ".avi";
            ASSERT_TRUE(WriteFile(camDir + "/" + path, "frames"));
            ASSERT_TRUE(target.Sql(
                "INSERT INTO event (camera_id, start_time, stop_time, cause, path, filesize) "
                "VALUES (1, " + std::to_string(1000 + i * 60) + ", " +
                std::to_string(1060 + i * 60) + ", 2, '" + path + "', 1048576)"));
        }
        ASSERT_TRUE(target.Sql(
            "DO $$ DECLARE t text; n bigint; BEGIN "
            "FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = 'public' LOOP "
            "EXECUTE format('SELECT count(*) FROM %I', t) INTO n; "
            "IF n = 0 THEN EXECUTE format('INSERT INTO %I DEFAULT VALUES', t); END IF; "
            "END LOOP; END $$"));
    }

    // Camera 1's windows as MakeForm wrote them, one more saved after them,
    // read back in that order into camera.
    void WindowsKeepTheirOrder(Camera& camera)
    {
        Camera first(1);
        ASSERT_EQ("Lobby", first.GetName());
        ASSERT_EQ(2, first.GetMotionDet().RegionCount());
        EXPECT_EQ("west", first.GetMotionDet().GetRegion(0).Name());
        EXPECT_EQ("east", first.GetMotionDet().GetRegion(1).Name());
        first.GetMotionDet().AddRegion(MotionRegion(10, 10, 20, 20, "door"));
        ASSERT_EQ(0, first.Save(true));
        camera = Camera(1);
        ASSERT_EQ(3, camera.GetMotionDet().RegionCount());
        EXPECT_EQ("west", camera.GetMotionDet().GetRegion(0).Name());
        EXPECT_EQ("door", camera.GetMotionDet().GetRegion(2).Name());
    }

    EventStore store;
    ScratchDb db;
    std::string camDir;
};

// Runs a rotation of the camera to its end.
void RunRotation(Camera& camera, int sizeMB, int days)
{
    EKRotate rotate(&camera);
    ASSERT_EQ(0, rotate.Start(sizeMB, days));
    for (int i = 0; i < 20000 && rotate.IsRotateStarted(); ++i)
        usleep(1000);
    ASSERT_FALSE(rotate.IsRotateStarted());
}

} // namespace

// 0 is an empty database.
INSTANTIATE_TEST_SUITE_P(EachEarlierForm, SchemaUpgrade, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("Empty")
                                                    : "Form" + std::to_string(info.param);
                         });

TEST_P(SchemaUpgrade, BringsTheDatabaseUpToDateKeepingEveryRowAndTheLibraryWorksOnIt)
{
    int form = GetParam();
    std::map<std::string, std::string> before;
    std::map<std::string, std::string> columns;
    if (form > 0) {
        MakeForm(db, form);
        if (HasFatalFailure())
            return;
        before = Rows(db);
        columns = Columns(db);
    }
    ASSERT_EQ(0, db.Apply(kSchema));

    EXPECT_EQ(std::to_string(kVersion), db.One("SELECT version FROM ekschema"));
    ScratchDb fresh;
    ASSERT_TRUE(fresh.Ok());
    ASSERT_EQ(0, fresh.Apply(kSchema));
    std::vector<std::string> freshCatalog = Catalog(fresh);
    std::vector<std::string> catalog = Catalog(db);
    if (form > 0) {
        // The sequences of the rows that were there already have moved on.
        freshCatalog.clear();
        catalog.clear();
        for (const std::string& line : Catalog(fresh))
            if (line.compare(0, 9, "sequence ") != 0)
                freshCatalog.push_back(line);
        for (const std::string& line : Catalog(db))
            if (line.compare(0, 9, "sequence ") != 0)
                catalog.push_back(line);
    }
    EXPECT_EQ(freshCatalog, catalog);
    EXPECT_EQ(before, RowsBy(db, columns));
    if (form == 0)
        return;
    // Windows written before they had an id keep the order they were read in.
    EXPECT_EQ((std::vector<std::string>{"west", "east"}),
              db.Query("SELECT name FROM motion ORDER BY id"));

    // Run again, nothing is rewritten, updated or added.
    std::vector<std::string> untouched = Untouched(db);
    std::map<std::string, std::string> upgraded = Rows(db);
    ASSERT_EQ(0, db.Apply(kSchema));
    EXPECT_EQ(untouched, Untouched(db));
    EXPECT_EQ(upgraded, Rows(db));

    DatabaseSettingsSwap swap(TestDatabaseHost(), db.Name().c_str());
    Camera again(1);
    WindowsKeepTheirOrder(again);
    if (HasFatalFailure())
        return;
    EXPECT_EQ((std::vector<std::string>{"west", "east", "door"}),
              db.Query("SELECT name FROM motion WHERE camera_id = 1 ORDER BY id"));

    std::list<Event> events =
        GetEvents(0, 10, 0, 1, 0, 0, EVENT_CAUSE_MOTION, false, "", EVENT_LOCK_UNLOCKED);
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(1120, events.front().GetStartTime());
    EXPECT_EQ(2, GetEventCount(0, 1, 1100, 0, EVENT_CAUSE_MOTION, false, "", EVENT_LOCK_ALL));

    // 3 MB against a limit of 2: the oldest goes with its file.
    RunRotation(again, 2, 0);
    if (HasFatalFailure())
        return;
    EXPECT_EQ((std::vector<std::string>{"d/e1.avi", "d/e2.avi"}),
              db.Query("SELECT path FROM event ORDER BY start_time"));
    EXPECT_FALSE(PathExists(camDir + "/d/e0.avi"));
    EXPECT_TRUE(PathExists(camDir + "/d/e1.avi"));
}

// A table in the way of the last step: every step before it is undone too.
TEST_P(SchemaUpgrade, AFailedStepLeavesTheDatabaseAsItWas)
{
    int form = GetParam();
    if (form > 0) {
        MakeForm(db, form);
        if (HasFatalFailure())
            return;
    }
    ASSERT_TRUE(db.Sql("CREATE TABLE eventsize (planted integer)"));
    std::vector<std::string> catalog = Catalog(db);
    std::map<std::string, std::string> rows = Rows(db);

    EXPECT_NE(0, db.Apply(kSchema));
    EXPECT_EQ(catalog, Catalog(db));
    EXPECT_EQ(rows, Rows(db));
    EXPECT_EQ("<null>", db.One("SELECT to_regclass('ekschema')"));
}

namespace {

// Each camera's sum of filesize over event, and the totals the schema keeps
// of it, "camera:bytes" for those not 0.
std::vector<std::string> Sums(const ScratchDb& db)
{
    return db.Query("SELECT camera_id || ':' || sum(filesize) FROM event WHERE camera_id IS NOT "
                    "NULL GROUP BY camera_id HAVING sum(filesize) <> 0 ORDER BY 1");
}

std::vector<std::string> Totals(const ScratchDb& db)
{
    return db.Query(
        "SELECT camera_id || ':' || filesize FROM eventsize WHERE filesize <> 0 ORDER BY 1");
}

bool RunOn(PGconn* conn, const std::string& sql)
{
    PGresult* res = PQexec(conn, sql.c_str());
    ExecStatusType status = PQresultStatus(res);
    PQclear(res);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

class EventSizeTotals : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(PgBinDir().empty());
        ASSERT_TRUE(db.Ok());
        ASSERT_EQ(0, db.Apply(kSchema));
    }
    ScratchDb db;
};

} // namespace

TEST_F(EventSizeTotals, FollowEveryStatementThatChangesTheEvents)
{
    struct Case {
        const char* name;
        const char* sql;
    };
    const Case cases[] = {
        {"rows of several cameras, a size and a camera unknown",
         "INSERT INTO event (camera_id, filesize) VALUES (1, 100), (2, 200), (1, 50), (3, NULL), "
         "(NULL, 7), (4, 0)"},
        {"rows taken from the table itself",
         "INSERT INTO event (camera_id, filesize) SELECT camera_id, filesize FROM event"},
        {"a size written at the end of a recording",
         "UPDATE event SET filesize = 1000 WHERE camera_id = 4"},
        {"rows moved to another camera", "UPDATE event SET camera_id = 5 WHERE camera_id = 2"},
        {"a change of no size", "UPDATE event SET archived = true WHERE camera_id = 1"},
        {"rows of several cameras removed",
         "DELETE FROM event WHERE id IN (SELECT min(id) FROM event GROUP BY camera_id)"},
        {"a transaction rolled back", "BEGIN; DELETE FROM event; UPDATE eventsize SET "
                                      "filesize = 0; ROLLBACK"},
        {"every row removed, then one added",
         "TRUNCATE event; INSERT INTO event (camera_id, filesize) VALUES (6, 66)"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(db.Sql(c.sql)) << c.name;
        EXPECT_EQ(Sums(db), Totals(db)) << c.name;
    }
    EXPECT_EQ(std::vector<std::string>{"6:66"}, Totals(db));
}

// A statement's totals are taken in camera order: one that holds nothing
// while it waits for another's cannot close a circle of waits with it.
TEST_F(EventSizeTotals, TwoWritersOfTheSameCamerasNeverDeadlock)
{
    ASSERT_TRUE(db.Sql("INSERT INTO event (camera_id, filesize) VALUES (1, 1), (2, 2)"));
    ConnPtr first = Connect(db.Name());
    ConnPtr second = Connect(db.Name());
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(RunOn(first.get(), "BEGIN; INSERT INTO event (camera_id, filesize) VALUES (1, 10)"));
    ASSERT_EQ(1, PQsendQuery(second.get(), "INSERT INTO event (camera_id, filesize) VALUES "
                                           "(2, 20), (2, 21), (1, 30)"));
    std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' "
                          "AND pid = " + std::to_string(PQbackendPID(second.get()));
    bool waits = false;
    for (int i = 0; i < 1000 && !waits; ++i) {
        waits = db.One(waiting) == "1";
        if (!waits)
            usleep(10000);
    }
    EXPECT_TRUE(waits);
    EXPECT_TRUE(RunOn(first.get(), "INSERT INTO event (camera_id, filesize) VALUES (2, 40)"))
        << PQerrorMessage(first.get());
    EXPECT_TRUE(RunOn(first.get(), "COMMIT"));
    PGresult* res = nullptr;
    bool ok = true;
    while ((res = PQgetResult(second.get())) != nullptr) {
        ok = ok && PQresultStatus(res) == PGRES_COMMAND_OK;
        PQclear(res);
    }
    EXPECT_TRUE(ok) << PQerrorMessage(second.get());
    EXPECT_EQ((std::vector<std::string>{"1:41", "2:83"}), Totals(db));
}

namespace {

class EarlierForm : public SchemaUpgrade {};

// The log lines of this process that hold text.
int LogLines(const std::string& text)
{
    int n = 0;
    for (const EKSyslogLine& line : EKPlatformSyslogRecent())
        n += line.text.find(text) != std::string::npos ? 1 : 0;
    return n;
}

} // namespace

// The current form among them: what every road gives there.
INSTANTIATE_TEST_SUITE_P(EachFormAsItIs, EarlierForm, testing::Values(1, 2, 3, kVersion),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Form" + std::to_string(info.param);
                         });

// A recorder keeps the form it has until someone runs the upgrade: every
// road of the library works on it, and it can tell.
TEST_P(EarlierForm, EveryRoadWorksOnTheDatabaseNotUpgradedAndTheHostCanTell)
{
    int form = GetParam();
    MakeForm(db, form);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(kVersion, EK_DB_SCHEMA_VERSION);
    DatabaseSettingsSwap swap(TestDatabaseHost(), db.Name().c_str());
    EXPECT_EQ(form, EKDBSchemaVersion());
    EXPECT_EQ(form == kVersion, EKDBSchemaIsCurrent());
    EKPlatformSyslogClear();

    // The windows keep their order through a load and a save.
    Camera again;
    WindowsKeepTheirOrder(again);
    if (HasFatalFailure())
        return;
    // Only the form without the windows' order says it reads around it.
    EXPECT_EQ(form == 1, LogLines("has no column motion.id") > 0);

    std::list<Event> events =
        GetEvents(0, 10, 0, 1, 0, 0, EVENT_CAUSE_MOTION, false, "", EVENT_LOCK_UNLOCKED);
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(1120, events.front().GetStartTime());
    EXPECT_EQ(2, GetEventCount(0, 1, 1100, 0, EVENT_CAUSE_MOTION, false, "", EVENT_LOCK_ALL));
    EXPECT_EQ(0, GetEventCount(0, 1, 0, 0, EVENT_CAUSE_MOTION, false, "", EVENT_LOCK_LOCKED));

    // A recent event besides the three of 1970, 4 MB in all: a run of 3 MB
    // and 7 days takes the oldest by size, then the other two by age.
    long long now = static_cast<long long>(time(nullptr));
    ASSERT_TRUE(WriteFile(camDir + "/d/recent.avi", "frames"));
    ASSERT_TRUE(db.Sql("INSERT INTO event (camera_id, start_time, stop_time, cause, path, "
                       "filesize) VALUES (1, " + std::to_string(now - 120) + ", " +
                       std::to_string(now - 60) + ", 2, 'd/recent.avi', 1048576)"));
    EKPlatformSyslogClear();
    RunRotation(again, 3, 7);
    if (HasFatalFailure())
        return;
    EXPECT_EQ((std::vector<std::string>{"d/recent.avi"}),
              db.Query("SELECT path FROM event ORDER BY start_time"));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(PathExists(camDir + "/d/e" + std::to_string(i) + ".avi")) << i;
    // Once a run, the table the earlier form lacks is named.
    EXPECT_EQ(form < 4 ? 1 : 0, LogLines("has no table eventsize"));
    EXPECT_EQ(form < 4 ? 1 : 0, LogLines("needs the schema upgrade"));

    // Deletion of one event, file and row.
    std::string id = db.One("SELECT id FROM event");
    ASSERT_EQ(0, DeleteEvent(std::stoi(id)));
    EXPECT_EQ("0", db.One("SELECT count(*) FROM event"));
    EXPECT_FALSE(PathExists(camDir + "/d/recent.avi"));
    // Nothing of a later form was made on the way.
    EXPECT_EQ(form, EKDBSchemaVersion());
}

/*
 * Runs the database layer against a real PostgreSQL test database and covers statements, escaping,
 * column reading, formatting and vacuuming. The fixture builds a fresh probe table and empties the
 * captured log before each of its tests, so row counts and log checks start from a known state.
 * Failure paths are reached by pointing the global connection settings at a missing or silent
 * server for one scope, which works because each statement opens its own connection. Failed calls
 * are also checked for leaving the caller's result pointer or string as it was.
 */
#include "foundation/ekdb.h"

#include "platform/syslogsink.h"
#include "support/pgtools.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A result handle that no statement returns: a write through the
// out-parameter would replace it.
__tag_DBResult* const kUntouched = reinterpret_cast<__tag_DBResult*>(0x1);

class EKDBTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UseTestDatabase());
        // Recreating the table also restarts its serial id, so nothing a previous test inserted
        // can affect a count or collide with an explicit id.
        ASSERT_TRUE(TestSql("DROP TABLE IF EXISTS ekdb_probe; "
                            "CREATE TABLE ekdb_probe (id serial PRIMARY KEY, t text, b boolean, "
                            "i integer, tx text)"));
        // This comes last so that lines logged during setup can't satisfy a check, or break one
        // that expects no line.
        EKPlatformSyslogClear();
    }

    // The text column of the row inserted with value, read back through the
    // library.
    std::string RoundTrip(const std::string& value)
    {
        // The value goes through escaping into a quoted literal, and the new row is then selected
        // by the id that RETURNING gives back, so other rows don't matter. The checks are EXPECT
        // rather than ASSERT because a function that returns a value can't use gtest's fatal
        // assertions.
        std::string escaped;
        EXPECT_EQ(0, EKDBEscapeString(value, escaped));
        __tag_DBResult* raw = nullptr;
        EXPECT_EQ(0, EKDBExecute("INSERT INTO ekdb_probe (t) VALUES ('" + escaped +
                                     "') RETURNING id",
                                 &raw));
        // The smart pointer owns the result from here on. The raw pointer can then be reused for
        // the second statement without losing the first result.
        EKDBResultPtr inserted(raw);
        int row = -1;
        EXPECT_EQ(0, KYVODBFetchRow(inserted.get(), &row));
        int id = EKDBFieldInt(inserted.get(), row, "id");
        raw = nullptr;
        EXPECT_EQ(0, EKDBExecute("SELECT t FROM ekdb_probe WHERE id = " + std::to_string(id), &raw));
        EKDBResultPtr selected(raw);
        EXPECT_EQ(1, KYVODBNumRows(selected.get()));
        EXPECT_EQ(0, KYVODBFetchRow(selected.get(), &row));
        return EKDBFieldText(selected.get(), row, "t");
    }
};

// Points the library at a server that does not exist for the test's scope.
class UnreachableServer {
public:
    // Only the pointer is saved and put back, so the text it points to must outlive this object.
    // PostgreSQL clients take a host that starts with a slash as a socket folder, so the
    // connection fails without any name lookup.
    UnreachableServer() : m_host(gszDBHost) { gszDBHost = "/nonexistent/ekvane-test-socket"; }
    ~UnreachableServer() { gszDBHost = m_host; }

private:
    const char* m_host;
};

} // namespace

TEST_F(EKDBTest, SelectWithAndWithoutResult)
{
    // A caller that doesn't want the rows may leave out the result pointer or pass null, even for
    // a SELECT.
    EXPECT_EQ(0, EKDBExecute("SELECT 1"));
    EXPECT_EQ(0, EKDBExecute("SELECT 1", nullptr));
    __tag_DBResult* raw = nullptr;
    ASSERT_EQ(0, EKDBExecute("SELECT 42 AS answer, 'x' AS letter", &raw));
    EKDBResultPtr result(raw);
    ASSERT_EQ(1, KYVODBNumRows(result.get()));
    int row = -1;
    ASSERT_EQ(0, KYVODBFetchRow(result.get(), &row));
    EXPECT_EQ(42, EKDBFieldInt(result.get(), row, "answer"));
    EXPECT_EQ("x", EKDBFieldText(result.get(), row, "letter"));
}

TEST_F(EKDBTest, WritesAreVisibleToTheNextStatement)
{
    ASSERT_EQ(0, EKDBExecute("INSERT INTO ekdb_probe (t, i) VALUES ('a', 1), ('b', 2)"));
    ASSERT_EQ(0, EKDBExecute("UPDATE ekdb_probe SET i = i + 10"));
    EXPECT_EQ((std::vector<std::string>{"11", "12"}),
              TestQuery("SELECT i FROM ekdb_probe ORDER BY i"));
}

TEST_F(EKDBTest, UnreachableServerLeavesTheOutParameterAlone)
{
    UnreachableServer down;
    // The marker is not a real handle, so it must not be read or released. Finding it unchanged
    // proves that the failed call stored nothing, not even null.
    __tag_DBResult* result = kUntouched;
    EXPECT_EQ(-1, EKDBExecute("SELECT 1", &result));
    EXPECT_EQ(kUntouched, result);
    EXPECT_EQ(-1, EKDBExecute("SELECT 1"));
    EXPECT_EQ(nullptr, EKDBConnect());
}

namespace {

// A server socket (in a folder of the test's own) that takes connections and
// never says a word.
class SilentServer {
public:
    // Sets up a Unix socket under the name that PostgreSQL clients look for at port 5432, and
    // accepts connections on a thread. If any step fails, ok_ stays false and no thread is
    // started.
    SilentServer()
    {
        char folder[] = "/tmp/ekvane-silent-XXXXXX";
        if (!mkdtemp(folder))
            return;
        dir_ = folder;
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::string path = dir_ + "/.s.PGSQL.5432";
        snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
              listen(fd_, 16) == 0;
        if (ok_)
            acceptor_ = std::thread([this] {
                int client;
                // Accepted sockets are kept open on purpose. Closing one would tell the client at
                // once that the connection is gone, and the test needs it to wait for an answer.
                // The loop ends when accept4 fails, which the destructor brings about.
                while ((client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0)
                    clients_.push_back(client);
            });
    }
    ~SilentServer()
    {
        // Shutting the socket down makes the blocked accept4 return with an error, and without
        // that the join would never finish. The descriptor is closed only after the join, so the
        // thread can't call accept4 on a number that has been closed or given to another file.
        if (fd_ >= 0)
            shutdown(fd_, SHUT_RDWR);
        if (acceptor_.joinable())
            acceptor_.join();
        for (int client : clients_)
            close(client);
        if (fd_ >= 0)
            close(fd_);
        // The socket file has to go first, since rmdir removes only an empty folder. An empty dir_
        // means that mkdtemp failed and there is nothing to remove.
        if (!dir_.empty()) {
            unlink((dir_ + "/.s.PGSQL.5432").c_str());
            rmdir(dir_.c_str());
        }
    }
    bool Ok() const { return ok_; }
    const std::string& Folder() const { return dir_; }

private:
    std::string dir_;
    int fd_ = -1;
    bool ok_ = false;
    std::thread acceptor_;
    // Needs no lock: the acceptor thread alone appends to it, and the destructor reads it after
    // joining that thread.
    std::vector<int> clients_;
};

// Uses the steady clock, so a change of the system time during the call can't distort the result.
double SecondsOf(const std::function<void()>& call)
{
    auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST_F(EKDBTest, ServerThatNeverAnswersFailsWithinTheConnectBound)
{
    SilentServer server;
    ASSERT_TRUE(server.Ok());
    DatabaseBoundsSwap bounds(2, 1000, 2000);
    // Only the host changes; the database name is passed back in as it stands.
    DatabaseSettingsSwap settings(server.Folder().c_str(), gszDBName);
    __tag_DBResult* result = kUntouched;
    double seconds = SecondsOf([&] { EXPECT_EQ(-1, EKDBExecute("SELECT 1", &result)); });
    EXPECT_EQ(kUntouched, result);
    // The lower limit shows that the call really waited for the silent server instead of failing
    // at once for some other reason. The upper one leaves slack above the 2 s bound for a busy
    // machine.
    EXPECT_GE(seconds, 1.5);
    EXPECT_LT(seconds, 5.0);
    EXPECT_TRUE(EKPlatformSyslogContains("connection failed"));
}

TEST_F(EKDBTest, LockAndStatementPastTheirBoundsFailWithALogLine)
{
    DatabaseBoundsSwap bounds(10, 300, 600);
    // ACCESS EXCLUSIVE conflicts with every other table lock, even that of a plain SELECT, so the
    // second case has to wait. The first case doesn't touch the table and can only run into the
    // statement bound.
    HeldLock held("LOCK TABLE ekdb_probe IN ACCESS EXCLUSIVE MODE");
    ASSERT_TRUE(held.Ok());
    struct Case {
        const char* name;
        const char* sql;
        const char* logged;
    };
    const Case cases[] = {
        {"statement", "SELECT pg_sleep(5)", "past the statement bound"},
        {"lock wait", "SELECT * FROM ekdb_probe", "past the lock bound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EKPlatformSyslogClear();
        double seconds = SecondsOf([&] { EXPECT_EQ(-1, EKDBExecute(c.sql)); });
        // Well under the five seconds of pg_sleep, so the statement was cut short and did not just
        // finish. Waiting for a lock also uses up statement time, so the lock bound has to be the
        // shorter one for its own message to appear.
        EXPECT_LT(seconds, 3.0);
        EXPECT_TRUE(EKPlatformSyslogContains(c.logged));
    }
}

TEST_F(EKDBTest, ServerNoticesGoToTheLogNotToStderr)
{
    EKPlatformSyslogClear();
    // Flushing before each switch of descriptor 2 keeps older buffered text out of the capture and
    // puts text written during the statement into it.
    fflush(stderr);
    int saved = dup(2);
    char name[] = "/tmp/ekvane-stderr-XXXXXX";
    int capture = mkstemp(name);
    ASSERT_GE(capture, 0);
    // The descriptor itself is redirected, not a C++ stream, so output that a C library prints to
    // stderr is caught as well.
    dup2(capture, 2);
    int rc = EKDBExecute("DO $$BEGIN RAISE NOTICE 'ekvane notice probe'; END$$");
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // Opening the file by name gives a new read position at its start, while the capturing
    // descriptor stands at the end of what was written. The file is unlinked only after it has
    // been read.
    std::ifstream file(name);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    close(capture);
    unlink(name);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(std::string::npos, text.find("ekvane notice probe"));
    EXPECT_TRUE(EKPlatformSyslogContains("ekvane notice probe"));
}

TEST_F(EKDBTest, RejectedStatementFailsAndLeavesTheOutParameterAlone)
{
    struct Case {
        const char* name;
        const char* sql;
    } cases[] = {
        {"syntax error", "SELEC 1"},
        {"missing table", "SELECT * FROM no_such_table"},
        {"constraint", "INSERT INTO ekdb_probe (id) VALUES (1); INSERT INTO ekdb_probe (id) VALUES (1)"},
        {"type mismatch", "INSERT INTO ekdb_probe (i) VALUES ('seven')"},
    };
    for (const Case& c : cases) {
        // Set again for each case, so that a pointer overwritten by one statement can't hide or
        // cause a failure in the next.
        __tag_DBResult* result = kUntouched;
        EXPECT_EQ(-1, EKDBExecute(c.sql, &result)) << c.name;
        EXPECT_EQ(kUntouched, result) << c.name;
    }
    // The two inserts of the failed text ran as one transaction: none is left.
    EXPECT_EQ((std::vector<std::string>{"0"}), TestQuery("SELECT count(*) FROM ekdb_probe"));
}

TEST_F(EKDBTest, EscapeLimitIs65535Bytes)
{
    std::string fits(65535, 'a');
    std::string escaped;
    EXPECT_EQ(0, EKDBEscapeString(fits, escaped));
    EXPECT_EQ(fits, escaped);
    EXPECT_EQ(fits, EKDBEscapeString(fits));
    EXPECT_FALSE(EKPlatformSyslogContains("String exceed 64k"));

    std::string tooLong(65536, 'a');
    escaped = "unchanged";
    EXPECT_EQ(-1, EKDBEscapeString(tooLong, escaped));
    EXPECT_EQ("unchanged", escaped);
    // The form that returns the text gives an empty string on refusal, which looks the same as
    // escaping an empty text. A caller that must tell them apart needs the form with a return
    // code.
    EXPECT_EQ("", EKDBEscapeString(tooLong));
    EXPECT_TRUE(EKPlatformSyslogContains("ekdb:"));
    EXPECT_TRUE(EKPlatformSyslogContains(":EKDBEscapeString(): String exceed 64k"));
}

TEST_F(EKDBTest, EscapedTextsRoundTripUnchanged)
{
    // The limit counts bytes before escaping: the longest case, 65535 quotes, doubles to 131070
    // bytes and must still pass.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"single quote", "O'Brien"},
        {"quotes only", "''''"},
        {"backslashes", "C:\\rec\\cam1\\"},
        {"quote after backslash", "\\'; DROP TABLE ekdb_probe; --"},
        {"double quote", "say \"hi\""},
        {"multi-byte", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7"},
        {"controls", "tab\tline\nend\r"},
        {"empty", ""},
        {"longest", std::string(65535, '\'')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, RoundTrip(c.text)) << c.name;
    // The table still exists, so the DROP TABLE inside one of the texts was stored as data and not
    // run.
    EXPECT_EQ((std::vector<std::string>{"1"}),
              TestQuery("SELECT count(*) FROM pg_tables WHERE tablename = 'ekdb_probe'"));
}

TEST_F(EKDBTest, EscapeDoublesQuotesWithoutSurroundingThem)
{
    EXPECT_EQ("O''Brien", EKDBEscapeString("O'Brien"));
    // With standard conforming strings a backslash is an ordinary character.
    EXPECT_EQ("a\\b", EKDBEscapeString("a\\b"));
}

TEST_F(EKDBTest, BrokenMultiByteTextIsRefusedNotEmptied)
{
    std::string escaped = "unchanged";
    // The byte C3 opens a two-byte UTF-8 character that never comes. In the second text, E6 97
    // opens a three-byte character and a space stands where its last byte belongs.
    EXPECT_EQ(-1, EKDBEscapeString("ab\xC3", escaped));
    EXPECT_EQ("unchanged", escaped);
    EXPECT_EQ("", EKDBEscapeString("\xE6\x97 x"));
    EXPECT_TRUE(EKPlatformSyslogContains("Unable to escape"));
}

TEST_F(EKDBTest, NulBytesAreRefusedNeverCut)
{
    std::string escaped = "unchanged";
    // The length of 5 is given because a string built from the literal alone would stop at the
    // NUL. The logged position counts from zero: a, b, then the NUL at 2.
    EXPECT_EQ(-1, EKDBEscapeString(std::string("ab\0cd", 5), escaped));
    EXPECT_EQ("unchanged", escaped);
    EXPECT_TRUE(EKPlatformSyslogContains("Text holds a NUL byte at 2"));

    ASSERT_EQ(0, EKDBExecute("INSERT INTO ekdb_probe (t) VALUES ('keep')"));
    __tag_DBResult* result = kUntouched;
    // Read as a C string, this text ends before its WHERE and would delete every row. Passing
    // sizeof(cut) - 1 keeps the part after the inner NUL and drops only the closing one, so the
    // library sees the whole text.
    const char cut[] = "DELETE FROM ekdb_probe\0 WHERE t = 'other'";
    EXPECT_EQ(-1, EKDBExecute(std::string(cut, sizeof(cut) - 1), &result));
    EXPECT_EQ(kUntouched, result);
    EXPECT_EQ((std::vector<std::string>{"keep"}), TestQuery("SELECT t FROM ekdb_probe"));
    EXPECT_TRUE(EKPlatformSyslogContains("Statement holds a NUL byte"));
}

TEST_F(EKDBTest, EscapeNeedsNoServer)
{
    UnreachableServer down;
    std::string escaped = "unchanged";
    EXPECT_EQ(0, EKDBEscapeString("it's", escaped));
    EXPECT_EQ("it''s", escaped);
    EXPECT_EQ(0, EKDBEscapeString("", escaped));
    EXPECT_EQ("", escaped);
    // Broken UTF-8 is still refused here, so the encoding check doesn't depend on a connection
    // either.
    EXPECT_EQ(-1, EKDBEscapeString("\xC3(", escaped));
}

TEST_F(EKDBTest, StatementConnectionsUseTheRulesTheEscapingAssumes)
{
    // Whatever the database's own defaults say.
    const std::string db = TestDatabaseName();
    // Defaults set with ALTER DATABASE apply to sessions opened later, so the statements below
    // would pick them up if the library did not set its own values. With this one off, a backslash
    // could escape the closing quote of a literal.
    ASSERT_TRUE(TestSql("ALTER DATABASE \"" + db + "\" SET standard_conforming_strings = off"));
    ASSERT_TRUE(TestSql("ALTER DATABASE \"" + db + "\" SET client_encoding = 'LATIN1'"));
    __tag_DBResult* raw = nullptr;
    ASSERT_EQ(0, EKDBExecute("SELECT current_setting('standard_conforming_strings') AS s, "
                             "current_setting('client_encoding') AS e",
                             &raw));
    EKDBResultPtr result(raw);
    int row = -1;
    ASSERT_EQ(0, KYVODBFetchRow(result.get(), &row));
    EXPECT_EQ("on", EKDBFieldText(result.get(), row, "s"));
    EXPECT_EQ("UTF8", EKDBFieldText(result.get(), row, "e"));
    // A backslash before a quote stays a plain character.
    EXPECT_EQ("\\'; SELECT 1; --", RoundTrip("\\'; SELECT 1; --"));
    EXPECT_EQ("Caf\xC3\xA9", RoundTrip("Caf\xC3\xA9"));
    // The defaults belong to the database and not to a session, so they would carry over to later
    // tests if they were not reset.
    ASSERT_TRUE(TestSql("ALTER DATABASE \"" + db + "\" RESET standard_conforming_strings"));
    ASSERT_TRUE(TestSql("ALTER DATABASE \"" + db + "\" RESET client_encoding"));
}

TEST_F(EKDBTest, ColumnReadingRules)
{
    __tag_DBResult* raw = nullptr;
    ASSERT_EQ(0, EKDBExecute("SELECT 'true'::text AS b_true, 't'::text AS b_t, true AS b_real, "
                             "'f'::text AS b_f, 'false'::text AS b_false, ''::text AS b_empty, "
                             "NULL::boolean AS b_null, 'yes'::text AS b_yes, "
                             "NULL::integer AS i_null, '-5'::text AS i_neg, '0x10'::text AS i_hex, "
                             "'12abc'::text AS i_lead, '  7'::text AS i_blank, "
                             "'99999999999'::text AS i_big, '-99999999999'::text AS i_small, "
                             "'5000000000'::text AS i64, NULL::text AS t_null, 'Mixed'::text AS t",
                             &raw));
    EKDBResultPtr result(raw);
    int row = -1;
    ASSERT_EQ(0, KYVODBFetchRow(result.get(), &row));
    // A borrowed pointer for the shorter calls below; result still owns the rows.
    __tag_DBResult* r = result.get();

    // Only "true" and "t" count as true. Anything else, such as "yes", an empty text, NULL or an
    // unknown column, reads as false without an error.
    struct BoolCase {
        const char* column;
        bool expected;
    } bools[] = {
        {"b_true", true}, {"b_t", true},     {"b_real", true}, {"b_f", false},     {"b_false", false},
        {"b_empty", false}, {"b_null", false}, {"b_yes", false}, {"no_such_column", false},
    };
    for (const BoolCase& c : bools)
        EXPECT_EQ(c.expected, EKDBFieldBool(r, row, c.column)) << c.column;

    // Leading blanks are skipped and reading stops at the first character that is no decimal
    // digit: "12abc" gives 12 and "0x10" gives 0. Values beyond the int range clamp to its ends. A
    // 0 can therefore also mean NULL or an unknown column.
    struct IntCase {
        const char* column;
        int expected;
    } ints[] = {
        {"i_null", 0}, {"i_neg", -5}, {"i_hex", 0}, {"i_lead", 12}, {"i_blank", 7},
        {"i_big", INT_MAX}, {"i_small", INT_MIN}, {"no_such_column", 0},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(c.expected, EKDBFieldInt(r, row, c.column)) << c.column;
    EXPECT_EQ(5000000000LL, EKDBFieldInt64(r, row, "i64"));
    EXPECT_EQ(0LL, EKDBFieldInt64(r, row, "i_null"));

    EXPECT_EQ("", EKDBFieldText(r, row, "t_null"));
    EXPECT_EQ("", EKDBFieldText(r, row, "no_such_column"));
    // The lookup ignores the case of the requested name: "T" finds the column t.
    EXPECT_EQ("Mixed", EKDBFieldText(r, row, "T"));
}

TEST_F(EKDBTest, FormatRefusesWhatDoesNotFitTheBuffer)
{
    std::string sql = "previous";
    // The fixed part of the format, SELECT and the two quotes, takes 9 characters and the
    // terminator one more. A buffer of 16384 thus leaves room for a filler of 16374.
    std::string fits(EK_SQL_BUFFER_SIZE - 1 - 9, 'x');  // 16383 characters in all
    ASSERT_EQ(0, EKDBFormat(sql, "SELECT '%s'", fits.c_str()));
    EXPECT_EQ(EK_SQL_BUFFER_SIZE - 1, sql.size());
    EXPECT_FALSE(EKPlatformSyslogContains("exceeds"));

    // One more character makes 16384, which fills the buffer and leaves no room for the
    // terminator. The call must then refuse and keep the old text, not shorten the statement.
    std::string one_more(fits.size() + 1, 'x');
    sql = "previous";
    EXPECT_EQ(-1, EKDBFormat(sql, "SELECT '%s'", one_more.c_str()));
    EXPECT_EQ("previous", sql);
    EXPECT_TRUE(EKPlatformSyslogContains("ekdb:"));
    EXPECT_TRUE(EKPlatformSyslogContains("EKDBFormat(): Statement of 16384 bytes exceeds"));

    // A statement that would have been cut before its WHERE never runs.
    ASSERT_EQ(0, EKDBExecute("INSERT INTO ekdb_probe (t) VALUES ('keep')"));
    std::string filler(EK_SQL_BUFFER_SIZE, 'y');
    EXPECT_EQ(-1, EKDBFormat(sql, "DELETE FROM ekdb_probe /* %s */ WHERE t = 'other'", filler.c_str()));
    EXPECT_EQ((std::vector<std::string>{"keep"}), TestQuery("SELECT t FROM ekdb_probe"));
}

TEST_F(EKDBTest, VacuumInBothForms)
{
    EXPECT_EQ(0, EKDBVacuumDatabase(false));
    EXPECT_EQ(0, EKDBVacuumDatabase(true));
    UnreachableServer down;
    EXPECT_EQ(-1, EKDBVacuumDatabase(false));
}

TEST_F(EKDBTest, OneVacuumRunsAtATimeAndTheOthersGoAtOnce)
{
    // The first VACUUM waits on a table lock of the test's.
    std::unique_ptr<HeldLock> lock(new HeldLock("LOCK TABLE camera IN SHARE UPDATE EXCLUSIVE MODE"));
    // SHARE UPDATE EXCLUSIVE conflicts with itself and is the lock a plain VACUUM takes on each
    // table, so the VACUUM started below stops at camera until the test lets go.
    ASSERT_TRUE(lock->Ok());
    int first = -1;
    std::thread running([&] { first = EKDBVacuumDatabase(false); });
    auto vacuums = [] {
        // The counting query starts with SELECT, so the LIKE pattern doesn't count the query
        // itself.
        std::vector<std::string> count = TestQuery(
            "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
            "query LIKE 'VACUUM%'");
        return count.empty() ? std::string() : count[0];
    };
    // Waits until the server shows the first VACUUM as running, for at least 10 s (2000 polls of 5
    // ms) before giving up. Without this wait the calls below could get in first and run as the
    // only one.
    for (int polls = 0; polls < 2000 && vacuums() != "1"; ++polls)
        usleep(5000);
    ASSERT_EQ("1", vacuums());

    // A vacuum left out because another one is running reports success, so 0 does not prove that
    // this call did any work. The count below shows that no second one was started.
    EXPECT_EQ(0, EKDBVacuumDatabase(false));
    EXPECT_EQ(0, EKDBVacuumDatabase(true));
    EXPECT_EQ("1", vacuums());
    // The lock must be released before the join, because the thread is waiting in a VACUUM that
    // needs it. Its return code may be read only after the join.
    lock.reset();
    running.join();
    EXPECT_EQ(0, first);
    EXPECT_TRUE(EKPlatformSyslogContains("this one is left out"));
    // Its lock went with its connection.
    EXPECT_EQ((std::vector<std::string>{"0"}),
              TestQuery("SELECT count(*) FROM pg_locks l JOIN pg_database d ON d.oid = l.database "
                        "WHERE l.locktype = 'advisory' AND d.datname = current_database()"));
}

namespace {
// The server's log of the test cluster: its folder holds the socket folder.
std::string ServerLog()
{
    std::string dir = TestDatabaseHost();
    // Cuts the last part off the socket folder's path to reach the folder above it. A log that
    // can't be opened gives an empty text, and the searches in it then fail.
    std::ifstream in(dir.substr(0, dir.rfind('/')) + "/server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
} // namespace

TEST_F(EKDBTest, VacuumSendsExactlyItsStatement)
{
    // Every new connection to this database logs its statements; each
    // statement of the library opens a new connection.
    ASSERT_TRUE(TestSql("ALTER DATABASE " + TestDatabaseName() + " SET log_statement = 'all'"));
    EXPECT_EQ(0, EKDBVacuumDatabase(true));
    EXPECT_EQ(0, EKDBVacuumDatabase(false));
    ASSERT_TRUE(TestSql("ALTER DATABASE " + TestDatabaseName() + " RESET log_statement"));
    std::string log = ServerLog();
    // The line end belongs to the searched text. It shows that nothing follows the statement, and
    // it keeps the plain form below from matching VACUUM FULL ANALYZE.
    EXPECT_NE(std::string::npos, log.find("statement: VACUUM FULL ANALYZE\n"));
    EXPECT_NE(std::string::npos, log.find("statement: VACUUM\n"));
}

// Uses no fixture, because the fixture's setup would switch to the test database first. The
// defaults are compared only if no earlier test in the same process has done so.
TEST(EKDBGlobals, DefaultsAndTableNames)
{
    // Checked before any test points the settings at the test database.
    if (TestDatabaseName().empty()) {
        EXPECT_EQ(nullptr, gszDBHost);
        EXPECT_STREQ("admin", gszDBUser);
        EXPECT_EQ(nullptr, gszDBPass);
        EXPECT_STREQ("ekvane", gszDBName);
    }
    const char* tables[] = {
        gszTableCamera,          gszTableEvent,        gszTableMotion,
        gszTableNotification,    gszTableStatus,       gszTableAccount,
        gszTableSmsProvider,     gszTableNotificationSMS, gszTableNotificationFilter,
        gszTableLayout,          gszTableLayoutCamera, gszTableEKGeneric,
        gszTableSlaveNQ,         gszTablePatrol,       gszTablePatrolPresetData,
        gszTableEmap,            gszTableEmapItem,     gszTableGuard,
        gszTableGuardSchedule,   gszTablePreset,       gszTableEventExport,
        gszTableEventMount,      gszTablePrivilege,
    };
    ASSERT_TRUE(UseTestDatabase());
    // Every table name, unquoted as the record classes write it, names a
    // table of the schema.
    for (const char* table : tables)
        EXPECT_EQ(0, EKDBExecute(std::string("SELECT * FROM ") + table + " LIMIT 1")) << table;
    // The mixed case is kept in the constant, while PostgreSQL folds unquoted names to lower case.
    // This is why the name must stay unquoted in statements.
    EXPECT_STREQ("patrolPresetData", gszTablePatrolPresetData);
    EXPECT_STREQ("camerastatus", gszTableStatus);
}

TEST(TestDatabase, ForkedChildExitingDoesNotDropTheDatabase)
{
    ASSERT_TRUE(UseTestDatabase());
    // The child inherits the exit handlers registered so far along with the rest of the process,
    // so a handler that drops the database must not do so from the child.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        exit(0);  // runs the atexit handlers, as a child of a test may
    int status = 0;
    // Waiting for the child ensures that its exit handlers have finished before the query checks
    // that the schema is still there.
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_EQ(0, EKDBExecute("SELECT 1 FROM camera"));
}

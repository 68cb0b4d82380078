// One page of 50 events out of 1,000,000 (10 cameras), at offsets 0 and
// 500,000, unfiltered and by camera and window: GetEvents against libpq
// running the same SELECT on a fresh connection each time (the library's
// connection rule) and reading every column. Also prints the ratio against
// one kept connection, for the record.
#include "event/event.h"
#include "foundation/ekdb.h"
#include "benchdb.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <libpq-fe.h>
#include <string>
#include <vector>

namespace {

// With the four pages below, each way of reading runs 40 statements.
const int kRounds = 10;

// One query to time. A camera of 0 with from and to of 0 is the unfiltered case; otherwise from
// and to are bounds in Unix seconds.
struct Page {
    int offset;
    int camera;
    int from;
    int to;
};

// The third page takes camera 3 in a window of 800,000 seconds. Camera 3 has only 100,000 events
// in all, so offset 500,000 in the fourth is past its last match: that page is empty and times the
// cost of passing over every match.
const Page kPages[] = {
    {0, 0, 0, 0},
    {500000, 0, 0, 0},
    {0, 3, 1000100000, 1000900000},
    {500000, 3, 1000100000, 1000900000},
};

std::string Statement(const Page& page)
{
    // The WHERE clause comes from the library's own builder, so the filters cannot drift apart
    // from its rules. Start times are all different in the loaded data, so the order, and with it
    // each page, is the same on every run.
    return "SELECT * FROM event" +
           BuildEventWhereClause(page.camera, page.from, page.to, EVENT_CAUSE_ANY, false, "",
                                 EVENT_LOCK_ALL) +
           " ORDER by start_time DESC  OFFSET " + std::to_string(page.offset) + " LIMIT 50";
}

bool Exec(PGconn* conn, const char* sql)
{
    PGresult* res = PQexec(conn, sql);
    bool ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
    if (!ok)
        fprintf(stderr, "event_page_query: %s", PQerrorMessage(conn));
    PQclear(res);
    return ok;
}

// Reads every column of every row, as the record does.
long ReadAll(PGresult* res)
{
    // The sum makes the reads count and lets two runs over the same pages be compared. A null
    // column comes back from libpq as an empty string, so strlen is fine on it.
    long sum = 0;
    int rows = PQntuples(res);
    int columns = PQnfields(res);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            sum += static_cast<long>(strlen(PQgetvalue(res, r, c)));
        // SELECT * follows the table's column order, so id is found by name.
        sum += strtol(PQgetvalue(res, r, PQfnumber(res, "id")), nullptr, 10);
    }
    return sum;
}

} // namespace

int main(int argc, char** argv)
{
    BenchDbArgs args;
    if (!BenchDbSetUp(argc, argv, args))
        return 2;

    PGconn* conn = BenchDbConnect(args);
    // Event i belongs to camera i % 10 + 1 and starts i seconds after 1000000000: event 1 is
    // camera 2 at 1000000001. Each camera gets 100,000 events. ANALYZE refreshes the planner's
    // statistics, which would otherwise not reflect the bulk load when the timing starts.
    if (PQstatus(conn) != CONNECTION_OK ||
        !Exec(conn, "DELETE FROM event; "
                    "INSERT INTO event (camera_id, video_width, video_height, start_time, "
                    "stop_time, framecount, cause, path, filesize, video_type, audfmt) "
                    "SELECT i % 10 + 1, 640, 480, 1000000000 + i, 1000000000 + i + 60, 600, 2, "
                    "'20010909AM/cam-' || i || '.avi', 123456, 1, '' "
                    "FROM generate_series(1, 1000000) AS i; ANALYZE event")) {
        fprintf(stderr, "event_page_query: cannot set up the events\n");
        PQfinish(conn);
        return 1;
    }

    // Ours.
    long ours = 0;
    auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        for (const Page& page : kPages) {
            std::list<Event> events = GetEvents(page.offset, 50, 0, page.camera, page.from,
                                                page.to, EVENT_CAUSE_ANY, false, "",
                                                EVENT_LOCK_ALL);
            // This adds up only ids and path lengths, while ReadAll covers every column, so the
            // total cannot be compared with the peer's and is only checked to be positive.
            for (const Event& event : events)
                ours += static_cast<long>(event.GetID() + event.GetPath().size());
        }
    }
    double oursTime = BenchSeconds(std::chrono::steady_clock::now() - start);

    // libpq, a fresh connection for each statement.
    long fresh = 0;
    start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        for (const Page& page : kPages) {
            // Connecting and closing are inside the timed span on purpose, since they are the cost
            // being matched.
            PGconn* c = BenchDbConnect(args);
            PGresult* res = PQexec(c, Statement(page).c_str());
            fresh += PQresultStatus(res) == PGRES_TUPLES_OK ? ReadAll(res) : -1;
            PQclear(res);
            PQfinish(c);
        }
    }
    double freshTime = BenchSeconds(std::chrono::steady_clock::now() - start);

    // libpq on one kept connection.
    long kept = 0;
    start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        for (const Page& page : kPages) {
            // The connection that loaded the events is used again, so no connecting is timed here.
            PGresult* res = PQexec(conn, Statement(page).c_str());
            kept += PQresultStatus(res) == PGRES_TUPLES_OK ? ReadAll(res) : -1;
            PQclear(res);
        }
    }
    double keptTime = BenchSeconds(std::chrono::steady_clock::now() - start);

    Exec(conn, "DELETE FROM event");
    PQfinish(conn);
    // Both libpq runs read the same unchanged table through the same function, so their sums must
    // agree.
    if (fresh != kept || ours <= 0) {
        fprintf(stderr, "event_page_query: results differ\n");
        return 1;
    }
    fprintf(stderr, "event_page_query: GetEvents %.2f s, fresh %.2f s, kept %.2f s\n", oursTime,
            freshTime, keptTime);
    printf("event_page_query ratio=%.2f\n", freshTime > 0 ? oursTime / freshTime : 0.0);
    printf("event_page_query_kept ratio=%.2f\n", keptTime > 0 ? oursTime / keptTime : 0.0);
    return 0;
}

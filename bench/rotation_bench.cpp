// The size pass of a rotation removing all of 100,000 events of one camera
// (tiny files in 200 period folders) against two peers: rm of the same paths
// plus one DELETE of their rows ("rotation ratio=X"), and the same files
// removed and the same statements run, each over a fresh connection as the
// library opens one per statement ("rotation_fresh ratio=X").
#include "camera/camera.h"
#include "event/ekrotate.h"
#include "foundation/ekdb.h"
#include "benchdb.h"
#include "platform/syspaths.h"
#include "platform/zumtexec.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <libpq-fe.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <set>
#include <vector>

namespace {

const int kEvents = 100000;
const int kFolders = 200;

bool Exec(PGconn* conn, const std::string& sql)
{
    PGresult* res = PQexec(conn, sql.c_str());
    bool ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
    if (!ok)
        fprintf(stderr, "rotation: %s", PQerrorMessage(conn));
    PQclear(res);
    return ok;
}

std::string Relative(int i)
{
    return "p" + std::to_string(i % kFolders) + "/e" + std::to_string(i) + ".avi";
}

// The files and rows of the camera: 2 MB each by their rows.
bool Populate(PGconn* conn, int camera, const std::string& folder)
{
    mkdir(folder.c_str(), 0755);
    for (int f = 0; f < kFolders; ++f)
        mkdir((folder + "/p" + std::to_string(f)).c_str(), 0755);
    for (int i = 0; i < kEvents; ++i) {
        int fd = open((folder + "/" + Relative(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        (void)!write(fd, "x", 1);
        close(fd);
    }
    return Exec(conn, "DELETE FROM event; INSERT INTO event (camera_id, start_time, stop_time, "
                      "path, filesize) SELECT " +
                          std::to_string(camera) +
                          ", 1000000000 + i, 1000000000 + i, 'p' || (i % " +
                          std::to_string(kFolders) + ") || '/e' || i || '.avi', 2097152 "
                                                    "FROM generate_series(0, " +
                          std::to_string(kEvents - 1) + ") AS i; ANALYZE event");
}

// A statement over a connection of its own, made as the library makes its
// connections; each row of a result goes to the callback.
template <class Each>
bool ExecFresh(const BenchDbArgs& args, const std::string& sql, Each each)
{
    const char* keywords[] = {"host", "dbname", "user", "client_encoding", "options", nullptr};
    const char* values[] = {args.host, "ekvane", "admin", "UTF8",
                            "-c standard_conforming_strings=on", nullptr};
    PGconn* conn = PQconnectdbParams(keywords, values, 0);
    bool ok = PQstatus(conn) == CONNECTION_OK;
    if (ok) {
        PGresult* res = PQexec(conn, sql.c_str());
        ok = PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK;
        if (!ok)
            fprintf(stderr, "rotation_fresh: %s", PQerrorMessage(conn));
        for (int row = 0; ok && row < PQntuples(res); ++row)
            each(res, row);
        PQclear(res);
    }
    PQfinish(conn);
    return ok;
}

// The run's work done by hand: the total, then batches of 1000 rows in
// (stop time, id) order whose files are unlinked and rows deleted until the
// excess is freed, the emptied folders removed, and the compaction.
bool FreshPeer(const BenchDbArgs& args, int camera, long long limitBytes,
               const std::string& folder)
{
    std::string where = " WHERE camera_id=" + std::to_string(camera);
    long long total = 0;
    if (!ExecFresh(args, "SELECT sum(filesize) FROM event" + where,
                   [&](PGresult* res, int row) { total = atoll(PQgetvalue(res, row, 0)); }))
        return false;
    where += " AND archived=false AND recording=false";
    long long needed = total - limitBytes;
    long long freed = 0;
    long lastStop = 0;
    long lastId = 0;
    std::set<std::string> folders;
    int rows = 1000;
    while (freed < needed && rows == 1000) {
        std::string after = lastId == 0 ? std::string()
                                        : " AND (stop_time,id)>(" + std::to_string(lastStop) +
                                              "," + std::to_string(lastId) + ")";
        std::string ids;
        long firstStop = 0;
        rows = 0;
        if (!ExecFresh(args,
                       "SELECT id,stop_time,path,filesize FROM event" + where + after +
                           " order by stop_time,id limit 1000",
                       [&](PGresult* res, int row) {
                           ++rows;
                           if (freed >= needed)
                               return;
                           lastId = atol(PQgetvalue(res, row, 0));
                           lastStop = atol(PQgetvalue(res, row, 1));
                           std::string path = folder + "/" + PQgetvalue(res, row, 2);
                           if (unlink(path.c_str()) != 0)
                               return;
                           folders.insert(path.substr(0, path.rfind('/')));
                           if (ids.empty())
                               firstStop = lastStop;
                           ids += (ids.empty() ? "" : ",") + std::to_string(lastId);
                           freed += atoll(PQgetvalue(res, row, 3));
                       }))
            return false;
        if (!ids.empty() &&
            !ExecFresh(args,
                       "DELETE FROM event" + where + " AND stop_time>=" +
                           std::to_string(firstStop) + " AND stop_time<=" +
                           std::to_string(lastStop) + " AND id IN (" + ids + ")",
                       [](PGresult*, int) {}))
            return false;
    }
    for (const std::string& f : folders)
        rmdir(f.c_str());
    return ExecFresh(args, "VACUUM", [](PGresult*, int) {});
}

} // namespace

int main(int argc, char** argv)
{
    BenchDbArgs args;
    if (!BenchDbSetUp(argc, argv, args))
        return 2;
    std::string root = args.root.empty() ? std::string("/tmp") : args.root;
    std::string folder = root + "/rotation-bench-camera";

    PGconn* conn = BenchDbConnect(args);
    if (PQstatus(conn) != CONNECTION_OK) {
        fprintf(stderr, "rotation: cannot reach the database\n");
        return 1;
    }
    Camera camera;
    camera.SetName("bench");
    camera.SetStoragePath(folder);
    if (camera.Save(false) != 0) {
        fprintf(stderr, "rotation: cannot set up the events\n");
        return 1;
    }

    // Each side runs on freshly made events and files; the best of two
    // rounds counts, the sides taking turns at going first, since the
    // machine may be busy with other work.
    auto left = [&] {
        PGresult* res = PQexec(conn, "SELECT count(*) FROM event");
        long count = strtol(PQgetvalue(res, 0, 0), nullptr, 10);
        PQclear(res);
        return count;
    };
    // Ours: a limit below one event's size removes every event.
    auto runOurs = [&]() -> double {
        EKRotate rotate(&camera);
        auto start = std::chrono::steady_clock::now();
        if (rotate.Start(1, 0) != 0)
            return -1.0;
        while (rotate.IsRotateStarted())
            usleep(200);
        double took = BenchSeconds(std::chrono::steady_clock::now() - start);
        rotate.Stop();
        return left() == 0 ? took : -1.0;
    };
    // rm of the same paths in batches, then one DELETE.
    auto runRm = [&]() -> double {
        auto start = std::chrono::steady_clock::now();
        for (int first = 0; first < kEvents; first += 5000) {
            std::vector<std::string> argv{EKSysPath(EK_PATH_BIN_RM), "-f"};
            for (int i = first; i < first + 5000 && i < kEvents; ++i)
                argv.push_back(folder + "/" + Relative(i));
            ZUMTExecv(argv);
        }
        Exec(conn, "DELETE FROM event WHERE camera_id = " + std::to_string(camera.GetId()));
        return BenchSeconds(std::chrono::steady_clock::now() - start);
    };
    // The same files and statements, each statement on a fresh connection.
    auto runFresh = [&]() -> double {
        auto start = std::chrono::steady_clock::now();
        if (!FreshPeer(args, camera.GetId(), 1048576LL, folder))
            return -1.0;
        double took = BenchSeconds(std::chrono::steady_clock::now() - start);
        return left() == 0 ? took : -1.0;
    };
    double ours = 0, peer = 0, fresh = 0;
    bool failed = false;
    for (int round = 0; round < 2 && !failed; ++round) {
        struct Side {
            std::function<double()> run;
            double* best;
        } sides[] = {{runOurs, &ours}, {runFresh, &fresh}, {runRm, &peer}};
        for (int k = 0; k < 3 && !failed; ++k) {
            Side& side = sides[round == 0 ? k : 2 - k];
            if (!Populate(conn, camera.GetId(), folder)) {
                failed = true;
                break;
            }
            double took = side.run();
            failed = took < 0;
            if (!failed && (*side.best == 0 || took < *side.best))
                *side.best = took;
        }
    }

    Exec(conn, "DELETE FROM camera WHERE id = " + std::to_string(camera.GetId()));
    std::vector<std::string> cleanup{EKSysPath(EK_PATH_BIN_RM), "-rf", folder};
    ZUMTExecv(cleanup);
    PQfinish(conn);
    if (failed) {
        fprintf(stderr, "rotation: a run failed or left events\n");
        return 1;
    }
    fprintf(stderr,
            "rotation: best of two rounds: size pass %.2f s, rm and DELETE %.2f s, the same "
            "statements on fresh connections %.2f s\n",
            ours, peer, fresh);
    printf("rotation ratio=%.2f\n", peer > 0 ? ours / peer : 0.0);
    printf("rotation_fresh ratio=%.2f\n", fresh > 0 ? ours / fresh : 0.0);
    return 0;
}

// The size pass of a rotation removing all of 100,000 events of one camera
// (tiny files in 200 period folders) against rm of the same paths plus one
// DELETE of their rows. Prints "rotation ratio=X".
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
#include <libpq-fe.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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
    if (camera.Save(false) != 0 || !Populate(conn, camera.GetId(), folder)) {
        fprintf(stderr, "rotation: cannot set up the events\n");
        return 1;
    }

    // Ours: a limit below one event's size removes every event.
    EKRotate rotate(&camera);
    auto start = std::chrono::steady_clock::now();
    if (rotate.Start(1, 0) != 0) {
        fprintf(stderr, "rotation: the run did not start\n");
        return 1;
    }
    while (rotate.IsRotateStarted())
        usleep(200);
    double ours = BenchSeconds(std::chrono::steady_clock::now() - start);
    rotate.Stop();
    PGresult* left = PQexec(conn, "SELECT count(*) FROM event");
    long remaining = strtol(PQgetvalue(left, 0, 0), nullptr, 10);
    PQclear(left);

    // The peer: rm of the same paths in batches, then one DELETE.
    if (!Populate(conn, camera.GetId(), folder))
        return 1;
    start = std::chrono::steady_clock::now();
    for (int first = 0; first < kEvents; first += 5000) {
        std::vector<std::string> argv{EKSysPath(EK_PATH_BIN_RM), "-f"};
        for (int i = first; i < first + 5000 && i < kEvents; ++i)
            argv.push_back(folder + "/" + Relative(i));
        ZUMTExecv(argv);
    }
    Exec(conn, "DELETE FROM event WHERE camera_id = " + std::to_string(camera.GetId()));
    double peer = BenchSeconds(std::chrono::steady_clock::now() - start);

    Exec(conn, "DELETE FROM camera WHERE id = " + std::to_string(camera.GetId()));
    std::vector<std::string> cleanup{EKSysPath(EK_PATH_BIN_RM), "-rf", folder};
    ZUMTExecv(cleanup);
    PQfinish(conn);
    if (remaining != 0) {
        fprintf(stderr, "rotation: %ld events left\n", remaining);
        return 1;
    }
    fprintf(stderr, "rotation: size pass %.2f s, rm and DELETE %.2f s\n", ours, peer);
    printf("rotation ratio=%.2f\n", peer > 0 ? ours / peer : 0.0);
    return 0;
}

// The event statements with few matches among many rows, timed through the
// library's own calls at 100,000 and at 1,000,000 events (16 cameras,
// one-minute events) in a database of the run's own: a page and a count of
// the locked events, of a cause nobody recorded, of a cause other cameras
// recorded, of a from bound past the newest event, and rotation's size sum of
// a camera. Prints "event_queries_growth ratio=X", the worst statement's
// median time at 1,000,000 over its time at 100,000. The counts of every
// event, which read a whole index, are printed for the record only.
#include "camera/camera.h"
#include "event/ekrotate.h"
#include "event/event.h"
#include "foundation/ekdb.h"
#include "benchdb.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int kRounds = 25;
const int kCameras = 16;
const long kFirstStart = 1700000000;

bool Exec(PGconn* conn, const std::string& sql)
{
    return BenchExec(conn, sql, "event_queries");
}

// Events of 16 cameras, one a minute each; even cameras record continuously,
// odd ones on motion; three are locked.
bool Load(PGconn* conn, long events)
{
    std::string n = std::to_string(events);
    return Exec(conn,
                "TRUNCATE event; INSERT INTO event (camera_id, video_width, video_height, "
                "start_time, stop_time, framecount, cause, archived, path, filesize, video_type, "
                "audfmt) SELECT i % " + std::to_string(kCameras) + " + 1, 640, 480, " +
                    std::to_string(kFirstStart) + " + (i / " + std::to_string(kCameras) +
                    ") * 60, " + std::to_string(kFirstStart) + " + (i / " +
                    std::to_string(kCameras) +
                    ") * 60 + 60, 600, CASE WHEN i % 2 = 1 THEN 1 ELSE 2 END, i % (" + n +
                    " / 3) = 7, 'cam/' || i || '.avi', 2097152, 1, '' FROM generate_series(0, " +
                    n + " - 1) AS i") &&
           Exec(conn, "VACUUM ANALYZE event");
}

struct Call {
    const char* name;
    bool counted;  // in the growth ratio
    std::function<long()> run;
};

double Median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The median time of each call, in seconds; -1 when a call's answer is not
// the one expected (checked on its first round).
std::vector<double> TimeCalls(const std::vector<Call>& calls, const std::vector<long>& expected)
{
    std::vector<double> medians;
    for (size_t c = 0; c < calls.size(); ++c) {
        std::vector<double> times;
        for (int round = 0; round < kRounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            long answer = calls[c].run();
            times.push_back(BenchSeconds(std::chrono::steady_clock::now() - start));
            if (round == 0 && answer != expected[c]) {
                fprintf(stderr, "event_queries: %s gave %ld, not %ld\n", calls[c].name, answer,
                        expected[c]);
                return {};
            }
        }
        medians.push_back(Median(times));
    }
    return medians;
}

} // namespace

int main(int argc, char** argv)
{
    BenchDbArgs args;
    if (!BenchDbSetUp(argc, argv, args))
        return 2;

    std::string database = "ekbench_events_" + std::to_string(getpid());
    PGconn* admin = BenchDbConnect(args);
    if (PQstatus(admin) != CONNECTION_OK) {
        fprintf(stderr, "event_queries: %s", PQerrorMessage(admin));
        PQfinish(admin);
        return 1;
    }
    Exec(admin, "SET client_min_messages = warning");
    Exec(admin, "DROP DATABASE IF EXISTS " + database);
    // The template may be busy for a moment with another program's copy.
    bool made = false;
    for (int attempt = 0; attempt < 50 && !made; ++attempt) {
        made = Exec(admin, "CREATE DATABASE " + database + " TEMPLATE ekvane");
        if (!made)
            usleep(100000);
    }
    PGconn* conn =
        made ? PQsetdbLogin(args.host, nullptr, nullptr, nullptr, database.c_str(), "admin", nullptr)
             : nullptr;
    gszDBName = database.c_str();

    std::string folder = args.root + "/event_queries_cam";
    bool ok = conn && PQstatus(conn) == CONNECTION_OK &&
              Exec(conn, "INSERT INTO camera (id, name, recording_path) VALUES (1, 'bench', '" +
                             folder + "')");
    Camera camera(1);
    EKRotate rotate(&camera);
    long newest = 0;
    auto page = [](int cameraId, int from, EVENT_CAUSE cause, EVENT_LOCK lock) {
        return static_cast<long>(
            GetEvents(0, 50, 0, cameraId, from, 0, cause, false, "", lock).size());
    };
    auto count = [](int cameraId, int from, EVENT_CAUSE cause, EVENT_LOCK lock) {
        return static_cast<long>(GetEventCount(0, cameraId, from, 0, cause, false, "", lock));
    };
    std::vector<Call> calls = {
        {"locked page", true, [&] { return page(0, 0, EVENT_CAUSE_ANY, EVENT_LOCK_LOCKED); }},
        {"locked page of a camera", true,
         [&] { return page(3, 0, EVENT_CAUSE_ANY, EVENT_LOCK_LOCKED); }},
        {"locked count", true, [&] { return count(0, 0, EVENT_CAUSE_ANY, EVENT_LOCK_LOCKED); }},
        {"page of a cause nobody has", true,
         [&] { return page(0, 0, EVENT_CAUSE_MANUAL, EVENT_LOCK_ALL); }},
        {"count of a cause nobody has", true,
         [&] { return count(0, 0, EVENT_CAUSE_MANUAL, EVENT_LOCK_ALL); }},
        {"page of a cause other cameras have", true,
         [&] { return page(2, 0, EVENT_CAUSE_MOTION, EVENT_LOCK_ALL); }},
        {"count of a cause other cameras have", true,
         [&] { return count(2, 0, EVENT_CAUSE_MOTION, EVENT_LOCK_ALL); }},
        {"page after the newest", true,
         [&] { return page(0, static_cast<int>(newest), EVENT_CAUSE_ANY, EVENT_LOCK_ALL); }},
        {"count after the newest", true,
         [&] { return count(0, static_cast<int>(newest), EVENT_CAUSE_ANY, EVENT_LOCK_ALL); }},
        {"page of a camera after the newest", true,
         [&] { return page(5, static_cast<int>(newest), EVENT_CAUSE_ANY, EVENT_LOCK_ALL); }},
        {"rotation size sum of a camera", true,
         [&] { return static_cast<long>(rotate.GetTotalSizeOfFilesByDB()); }},
        {"count of every event", false,
         [&] { return count(0, 0, EVENT_CAUSE_ANY, EVENT_LOCK_ALL); }},
        {"count of every event of a camera", false,
         [&] { return count(4, 0, EVENT_CAUSE_ANY, EVENT_LOCK_ALL); }},
    };

    const long sizes[] = {100000, 1000000};
    std::vector<double> medians[2];
    for (int s = 0; ok && s < 2; ++s) {
        long events = sizes[s];
        newest = kFirstStart + (events / kCameras) * 60 + 3600;
        ok = Load(conn, events);
        // A run that finds nothing to remove takes the camera for the calls.
        ok = ok && rotate.Start(1 << 30, 0) == 0;
        for (int i = 0; ok && i < 10000 && rotate.IsRotateStarted(); ++i)
            usleep(1000);
        long perCamera = events / kCameras;
        std::vector<long> expected = {3, 0, 3, 0, 0, 0, 0, 0, 0, 0, perCamera * 2, events,
                                      perCamera};
        if (ok)
            medians[s] = TimeCalls(calls, expected);
        ok = ok && medians[s].size() == calls.size();
    }

    if (conn)
        PQfinish(conn);
    Exec(admin, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    PQfinish(admin);
    if (!ok) {
        fprintf(stderr, "event_queries: cannot time the calls\n");
        return 1;
    }
    double worst = 0.0;
    for (size_t c = 0; c < calls.size(); ++c) {
        double ratio = medians[0][c] > 0 ? medians[1][c] / medians[0][c] : 0.0;
        fprintf(stderr, "event_queries: %-36s %8.3f ms at 100k, %8.3f ms at 1M, x%.2f%s\n",
                calls[c].name, medians[0][c] * 1e3, medians[1][c] * 1e3, ratio,
                calls[c].counted ? "" : " (not in the ratio)");
        if (calls[c].counted)
            worst = std::max(worst, ratio);
    }
    printf("event_queries_growth ratio=%.2f\n", worst);
    return 0;
}

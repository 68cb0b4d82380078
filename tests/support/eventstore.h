// Recording storage for event tests: a temporary root with the service
// volume, a clean test database, cameras whose folders lie in the service
// folder, and events inserted with tiny files.
#ifndef EKVANE_TESTS_SUPPORT_EVENTSTORE_H
#define EKVANE_TESTS_SUPPORT_EVENTSTORE_H

#include "support/temproot.h"

#include <string>
#include <vector>

class EventStore {
public:
    // Sets a fixed time zone (UTC) and the C locale; false when the database
    // cannot be reached.
    EventStore();
    ~EventStore();
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    bool Ready() const { return ready_; }
    TempRoot& Root() { return root_; }
    std::string ServiceDir() const;
    std::string VolumeDir() const;

    // A saved camera named name with its folder "<service>/<folder>" made;
    // its id, or 0.
    int AddCamera(const std::string& name, const std::string& folder);
    std::string CameraDir(int cameraId);

    // Inserts an event row (and a file of a few bytes at the camera folder
    // + path unless withFile is false); its id, or 0.
    int AddEvent(int cameraId, long start, long stop, const std::string& path,
                 long long fileSize, bool locked = false, bool recording = false,
                 bool withFile = true);
    long long CountRows(const std::string& where);
    // The system log entries of a type since the store was made, as their
    // first two texts joined by "|".
    static std::vector<std::string> LogEntries(unsigned int type);

private:
    TempRoot root_;
    bool ready_ = false;
};

#endif

// A vendor driver made the way the recorder makes it: a test catalogue model
// with the driver's key, the factory, and a fake camera on 127.0.0.1 that the
// driver talks to. The fake clock is installed, so settle pauses are recorded
// instead of slept.
//
//   CatalogDriver t("jvc", "mjpeg=http\nresolutions_mjpeg=vga,qvga\n");
//   t.camera.ServeStore("GET", "/api/param", FakeParamStyle());
//   t.driver->SetStream("vga", "10", "5");
//   t.Targets() == {"/api/param?encode(1).framesize&encode(1).quality"}
//   t.clock.Sleeps() == {}
#ifndef EKVANE_TESTS_SUPPORT_CATALOGDRIVER_H
#define EKVANE_TESTS_SUPPORT_CATALOGDRIVER_H

#include "driver/cameraapi.h"
#include "support/fakecamera.h"
#include "support/fakeclock.h"
#include "support/temproot.h"

#include <memory>
#include <string>
#include <vector>

typedef std::unique_ptr<CameraAPI, void (*)(CameraAPI*)> CatalogDriverPtr;

struct CatalogDriver {
    // model: further "name=value" lines of the model's description, each
    // ended by "\n"; the "api" line is the key.
    CatalogDriver(const std::string& key, const std::string& model,
                  const std::string& user = "admin", const std::string& password = "pw",
                  const std::string& channel = "1");

    // Another driver of the same model, on another port (a closed one to
    // test a camera that is not there).
    CatalogDriverPtr MakeOn(int port) const;

    // The request targets the camera saw, in order.
    std::vector<std::string> Targets() const;
    // The POST bodies (empty for a GET), in order.
    std::vector<std::string> Bodies() const;
    // The recorded pauses in whole seconds.
    std::vector<long long> SleepSeconds() const;
    void Clear();

    TempRoot root;
    InstalledFakeClock clock;
    FakeCamera camera;
    std::string key;
    std::string user;
    std::string password;
    std::string channel;
    CatalogDriverPtr driver;
};

// The faults a camera answers a request with.
enum CATALOG_FAULT {
    CATALOG_FAULT_AUTH = 0,     // 401
    CATALOG_FAULT_ERROR = 1,    // 500
    CATALOG_FAULT_EMPTY = 2,    // 200 with no body
    CATALOG_FAULT_CLOSED = 3,   // nothing listens (the driver is moved to a closed port)
};
// The fault's name, for test messages.
const char* CatalogFaultName(CATALOG_FAULT fault);
// Every query of path by method answers with the fault; for
// CATALOG_FAULT_CLOSED the driver moves to a port that refuses connections.
void CatalogServeFault(CatalogDriver& t, const std::string& method, const std::string& path,
                       CATALOG_FAULT fault);
// What a GET reports for each fault: 401 gives 5, 500 and an empty body 6,
// a closed port 4.
struct CatalogFaultResult {
    CATALOG_FAULT fault;
    int result;
};
const std::vector<CatalogFaultResult>& CatalogGetFaults();

// A 200 reply of more than the drivers' 8192-byte limit: filler lines, then
// the text beyond the limit.
FakeReply CatalogLongReply(const std::string& beyond);

// The driver behind the interface, for its own (non-virtual) operations.
template <class T>
T& CatalogAs(CatalogDriver& t)
{
    return static_cast<T&>(*t.driver);
}

#endif

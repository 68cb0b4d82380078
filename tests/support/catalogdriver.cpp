/*
 * Ties a temporary catalogue, a fake camera and a fake clock to one driver obtained from the
 * factory. The constructor writes the model's section and then makes the driver on the camera's
 * port; tests call the driver and read back what the camera and the clock recorded. The free
 * functions set up faulty or oversized replies on the same camera.
 */
#include "support/catalogdriver.h"

#include "driver/camapifactory.h"
#include "platform/syspaths.h"

CatalogDriver::CatalogDriver(const std::string& key_, const std::string& model,
                             const std::string& user_, const std::string& password_,
                             const std::string& channel_)
    : key(key_), user(user_), password(password_), channel(channel_),
      driver(nullptr, releaseCameraAPI)
{
    // The section name joins the vendor and model that MakeOn() passes: key "jvc" gives
    // "[Test*jvc]" and "api=jvc". It is written before the driver is made.
    WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF),
              "[Test*" + key + "]\napi=" + key + "\n" + model + "\n");
    driver = MakeOn(camera.port());
}

CatalogDriverPtr CatalogDriver::MakeOn(int port) const
{
    return CatalogDriverPtr(
        newCameraAPI("127.0.0.1", port, user, password, "Test", key, channel), releaseCameraAPI);
}

std::vector<std::string> CatalogDriver::Targets() const
{
    std::vector<std::string> out;
    for (const FakeCameraRequest& request : camera.Requests())
        out.push_back(request.target);
    return out;
}

std::vector<std::string> CatalogDriver::Bodies() const
{
    std::vector<std::string> out;
    for (const FakeCameraRequest& request : camera.Requests())
        out.push_back(request.body);
    return out;
}

std::vector<long long> CatalogDriver::SleepSeconds() const
{
    std::vector<long long> out;
    // Whole seconds by integer division, so the rest is dropped: 1500000 gives 1 and 999999 gives
    // 0.
    for (long long usec : clock.Sleeps())
        out.push_back(usec / 1000000);
    return out;
}

void CatalogDriver::Clear()
{
    camera.ClearRequests();
    clock.ClearRecord();
}

const char* CatalogFaultName(CATALOG_FAULT fault)
{
    switch (fault) {
    case CATALOG_FAULT_AUTH: return "401";
    case CATALOG_FAULT_ERROR: return "500";
    case CATALOG_FAULT_EMPTY: return "empty body";
    case CATALOG_FAULT_CLOSED: return "closed port";
    }
    return "?";
}

void CatalogServeFault(CatalogDriver& t, const std::string& method, const std::string& path,
                       CATALOG_FAULT fault)
{
    switch (fault) {
    case CATALOG_FAULT_AUTH:
        t.camera.Route(method, path, FakeReply::Status(401, "Unauthorized"));
        break;
    case CATALOG_FAULT_ERROR:
        t.camera.Route(method, path, FakeReply::Status(500, "Internal Server Error"));
        break;
    case CATALOG_FAULT_EMPTY:
        t.camera.Route(method, path, FakeReply::Ok(""));
        break;
    case CATALOG_FAULT_CLOSED:
        // Method and path play no part here. The assignment releases the previous driver, so a
        // reference taken earlier with CatalogAs() is no longer valid.
        t.driver = t.MakeOn(FakeCamera::ClosedPort());
        break;
    }
}

const std::vector<CatalogFaultResult>& CatalogGetFaults()
{
    static const std::vector<CatalogFaultResult> faults = {
        {CATALOG_FAULT_AUTH, RET_CAMAPI_AUTH},
        {CATALOG_FAULT_ERROR, RET_CAMAPI_HTTP_ERROR},
        {CATALOG_FAULT_EMPTY, RET_CAMAPI_HTTP_ERROR},
        {CATALOG_FAULT_CLOSED, RET_CAMAPI_CONNECTION},
    };
    return faults;
}

FakeReply CatalogLongReply(const std::string& beyond)
{
    std::string body;
    // A filler line is 32 bytes, so 256 of them make exactly 8192 and the text in beyond starts
    // right at the limit.
    while (body.size() < 8192)
        body += "filler.line.of.a.long.listing=0\n";
    return FakeReply::Ok(body + beyond);
}

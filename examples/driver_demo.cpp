// Takes a camera snapshot the way a host program does: a driver made by the
// factory from the camera's vendor and model, the snapshot taken through it
// from a simulated camera on 127.0.0.1, and the camera's snapshot file
// written. The simulated camera is a model of the model file, so the factory
// builds the model-driven driver for it.
#include "demo_common.h"

#include "camera/camera.h"
#include "driver/camapifactory.h"
#include "driver/cameraapi.h"
#include "driver/snapshot.h"
#include "platform/syspaths.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("driver\n");
    if (args.root.empty()) {
        // The demo writes a model file of its own: never the system's.
        fprintf(stderr, "the driver demo needs --root\n");
        return 2;
    }
    bool ok = true;

    std::string jpeg = DemoJpeg(160, 120, 0);
    // Answers "/snapshot.jpg" with the picture and everything else with 404.
    DemoHttpCamera simulated([&jpeg](const std::string& head) {
        if (head.compare(0, 23, "GET /snapshot.jpg HTTP/") == 0)
            return "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                   std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg;
        return std::string("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    ok &= DemoStep("start a simulated camera on 127.0.0.1", simulated.port() > 0);

    std::ofstream model(EKSysPath(EK_PATH_CAMERA_MODEL_CONF));
    model << "[camera*list]\nDemo*Snapshot Camera=demo-snapshot\n\n"
             "[demo-snapshot]\nport=80\nvideo source=/video.mjpg\nsnapshot=/snapshot.jpg\n";
    model.close();
    ok &= DemoStep("describe its model in the model file", model.good());

    CameraAPI* driver = newCameraAPI("127.0.0.1", simulated.port(), "", "", "Demo",
                                     "Snapshot Camera", "1");
    ok &= DemoStep("the factory makes a driver for the model", driver != nullptr);
    if (driver != nullptr) {
        std::string path;
        int port = 0;
        SHOT_METHOD method = SHOT_METHOD_NONE;
        ok &= DemoStep("the driver names its snapshot path",
                       driver->GetShotPathPort(path, port, method) == 0 &&
                           path == "/snapshot.jpg" && method == SHOT_METHOD_HTTP_GET);
        unsigned char* picture = nullptr;
        int length = 0;
        ok &= DemoStep("take a snapshot through the driver",
                       SnapshotGet("127.0.0.1", simulated.port(), "", "", *driver, "160x120",
                                   &picture, &length) == 0 &&
                           length == static_cast<int>(jpeg.size()) &&
                           memcmp(picture, jpeg.data(), jpeg.size()) == 0);
        SnapshotFree(picture);
        releaseCameraAPI(driver);
    }

    Camera camera;
    camera.SetName("Demo snapshot camera");
    camera.SetVendor("Demo");
    camera.SetModel("Snapshot Camera");
    camera.SetHost("127.0.0.1");
    camera.SetPort(simulated.port());
    camera.SetCH("1");
    camera.SetLiveReso("160x120");
    ok &= DemoStep("save the camera record", camera.Save(false) == 0 && camera.IsSaved());
    ok &= DemoStep("write the camera's snapshot file", SnapshotFileGet(camera) == 0);
    std::string file = SnapshotFilePath(camera.GetId());
    ok &= DemoStep("the file holds the camera's picture (" + file + ")", ReadWhole(file) == jpeg);
    ok &= DemoStep("remove the snapshot file",
                   SnapshotFileDelete(camera.GetId()) == 0 && access(file.c_str(), F_OK) != 0);
    return ok ? 0 : 1;
}

// Uses the camera records the way the web administration does: creates a
// camera with motion windows and a weekly schedule, lists it, changes it and
// removes it with its recording folder and the rows that name it.
#include "demo_common.h"

#include "camera/camera.h"
#include "camera/ekdbsync.h"
#include "foundation/ekdb.h"
#include "platform/kyvoservice.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True only for an existing folder; a missing path or a plain file gives false. The same test
// serves to accept a folder left by an earlier run and to show at the end that it is gone.
bool FolderExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("camera\n");
    bool ok = true;

    KYVOSERVICEINFO service;
    ok &= DemoStep("service volume found", KYVOServiceInfoGet(KYVO_SERVICE_RECORDER, &service) > 0);
    std::string folder = service.serviceDir + "/front-door";
    // mkdir makes one level at a time, so the parent comes first. Its result is ignored because it
    // may exist already; the step below shows whether the path is usable.
    mkdir(service.serviceDir.c_str(), 0777);
    ok &= DemoStep("recording folder made", mkdir(folder.c_str(), 0777) == 0 || FolderExists(folder));

    Camera camera;
    // The apostrophe has to survive storing and reading back, as the listing check compares the
    // whole name.
    camera.SetName("Front door's camera");
    camera.SetVendor("AXIS");
    camera.SetModel("M1011");
    camera.SetHost("127.0.0.1");
    camera.SetPort(8080);
    camera.SetStoragePath(folder);
    camera.GetMotionDet().AddRegion(MotionRegion(0, 0, 5000, 5000, "porch"));
    camera.GetMotionDet().AddRegion(MotionRegion(5000, 5000, 10000, 10000, "gate"));
    // Marks slots 16 to 35 on days 1 to 5, 20 a day and 100 in all; slot 36 is left out.
    for (int day = 1; day <= 5; ++day)
        for (int slot = 16; slot < 36; ++slot)
            camera.SetSchedule(day, slot, RECORD_MOTION);
    ok &= DemoStep("camera created", camera.Save(false) == 0 && camera.IsSaved());
    // Read after Save, since the later steps find the camera by this id.
    int id = camera.GetId();
    printf("  camera id %d, schedule %s...\n", id, camera.StringFromSchedule().substr(48, 48).c_str());

    std::list<Camera> all = CameraGetAll(0, {});
    bool listed = false;
    for (Camera& each : all) {
        if (each.GetId() == id)
            listed = each.GetName() == "Front door's camera" &&
                     each.GetMotionDet().RegionCount() == 2 &&
                     each.GetSchedule(1, 16) == RECORD_MOTION;
    }
    ok &= DemoStep("listed with its windows and schedule", listed);
    printf("  %d camera(s) on the recorder\n", CameraGetCount());

    // A second object is filled by id and changed, then a third reads the result, so the check
    // sees stored values and not those left in memory.
    Camera loaded(id);
    loaded.SetName("Front door");
    loaded.GetMotionDet().DeleteRegion(1);
    loaded.SetSchedule(0, 0, RECORD_CONTINUOUS);
    ok &= DemoStep("camera updated", loaded.Save(false) == 0);
    Camera again(id);
    ok &= DemoStep("update read back", again.GetName() == "Front door" &&
                                           again.GetMotionDet().RegionCount() == 1 &&
                                           again.GetSchedule(0, 0) == RECORD_CONTINUOUS);

    ok &= DemoStep("camera deleted", again.Delete() == 0);
    // Uses the id kept from the start, as the camera's own row has just been deleted.
    ok &= DemoStep("related rows cleaned", UpdateCameraRelatedTable(id) == 0);
    ok &= DemoStep("row gone", !Camera(id).IsSaved());
    ok &= DemoStep("recording folder moved away", !FolderExists(folder));
    return ok ? 0 : 1;
}

// The fake ACTi camera the ACTi driver tests talk to: "/cgi-bin/cmd/system"
// and "/cgi-bin/cmd/encoder" answer named keys with K='v' lines and store
// K=v pairs (as "system.K", "encoder.K"), the preset slots answer
// "PTZ_PRESET_GET" in the list form of the model and take "PTZ_PRESET_SET",
// and every pause goes through a fake clock.
#ifndef EKVANE_TESTS_DRIVERS_ACTIFIXTURE_H
#define EKVANE_TESTS_DRIVERS_ACTIFIXTURE_H

#include "catalogue/cameracap.h"
#include "driver/cameraapi.h"
#include "drivers/camapi-acti-tcm.h"
#include "drivers/camapi-acti.h"
#include "support/fakecamera.h"
#include "support/fakeclock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Gives the ACTi tests two fake cameras, one per model, and drivers that talk to them over
// loopback. ServeActi() teaches a camera the system and encoder CGIs and the preset slots;
// whatever is written lands in the camera's parameter store, where later reads and the tests find
// it. A test seeds parameters, builds a driver with Make(), calls it and compares Targets() and
// the clock's record. Clear() separates the steps of a test. ActiClass picks both the driver class
// and the camera that goes with it.
enum ActiClass { ACTI_BASE, ACTI_TCM };

inline const char* ActiClassName(ActiClass c) { return c == ACTI_BASE ? "ACTiAPI" : "ACTiAPI_TCM"; }

// Describes a camera with few enough entries that the gaps are useful: only 640x480 has frame
// rates, with a different highest rate for MJPEG and H.264. Preset count, audio format and lens
// can be changed per test.
inline CameraCap ActiCap(const std::string& presets = "4", const std::string& audio = "G711",
                         bool lens = true)
{
    CameraDescMap desc = {{"api", "acti"},
                          {"preset", presets},
                          {"audio_format", audio},
                          {"mjpeg", "rtsp"},
                          {"mpeg4", "rtsp"},
                          {"h264", "rtsp"},
                          {"resolutions_mjpeg", "640x480,320x240"},
                          {"fps_mjpeg_640x480", "1,5,15,30"},
                          {"fps_h264_640x480", "1,5,10,25"}};
    // Left out altogether when there is no lens, and LensPTZ then answers 7.
    if (lens) {
        desc["pan"] = "yes";
        desc["tilt"] = "yes";
        desc["zoom"] = "yes";
    }
    return CameraCap(desc);
}

inline std::unique_ptr<CameraAPI> MakeActi(ActiClass c, int port, CameraCap cap)
{
    if (c == ACTI_BASE)
        return std::unique_ptr<CameraAPI>(new ACTiAPI("127.0.0.1", port, "Admin", "123456", "1", cap));
    return std::unique_ptr<CameraAPI>(new ACTiAPI_TCM("127.0.0.1", port, "Admin", "123456", "1", cap));
}

// Reaches the parameter calls that CameraAPI doesn't offer. The cast is to a reference, so a
// driver without ActiProtocol throws std::bad_cast instead of giving null.
inline ActiProtocol& Acti(CameraAPI& driver) { return dynamic_cast<ActiProtocol&>(driver); }

// The parameter CGIs, and the preset slots of camera preset n kept as
// "encoder.preset<n>" and listed in the model's form.
inline void ServeActi(FakeCamera& camera, ActiClass listForm)
{
    // The handlers run long after this function returns, so they hold a pointer to the camera that
    // owns them and not a reference to the parameter.
    FakeCamera* store = &camera;
    camera.RouteItem("GET", "/cgi-bin/cmd/encoder", "PTZ_PRESET_GET", "",
                     [store, listForm](const FakeCameraRequest&) {
                         std::string body;
                         // Slots above 20 can be stored but are never listed; 20 is also the
                         // largest preset count a test uses.
                         for (int n = 1; n <= 20; ++n) {
                             if (!store->HasParam("encoder.preset" + std::to_string(n)))
                                 continue;
                             std::string number = std::to_string(n);
                             std::string name = store->Param("encoder.preset" + number);
                             std::string line = number + ",1,100,200,3,3,5,10," + name;
                             // Slot 3 is listed as PTZ_PRESET_GET='3,1,...' in the base form and
                             // as PTZ_PRESET_03='3,1,...' in the TCM form. The zero is added below
                             // 10 only, and the number inside the quotes has none.
                             if (listForm == ACTI_BASE)
                                 body += "PTZ_PRESET_GET='" + line + "'\n";
                             else
                                 body += (n < 10 ? "PTZ_PRESET_0" : "PTZ_PRESET_") + number + "='" +
                                         line + "'\n";
                         }
                         // An empty body would count as a failed list, so a camera without presets
                         // still says something.
                         return FakeReply::Ok(body.empty() ? "OK\n" : body);
                     });
    camera.RouteItem("GET", "/cgi-bin/cmd/encoder", "PTZ_PRESET_SET", "",
                     [store](const FakeCameraRequest& request) {
                         std::string value;
                         request.Item("PTZ_PRESET_SET", &value);
                         std::string number = value.substr(0, value.find(','));
                         // "3,0" empties slot 3. Anything else is a store, and the name is what
                         // follows the last comma, which works because names have no commas.
                         if (value == number + ",0")
                             store->EraseParam("encoder.preset" + number);
                         else
                             store->SetParam("encoder.preset" + number,
                                             value.substr(value.rfind(',') + 1));
                         return FakeReply::Ok("OK\n");
                     });
    FakeParamStyle acti;
    // The last part of the path becomes the prefix of the stored name, so the same key can exist
    // once under "system." and once under "encoder.".
    acti.sectionFromPath = true;
    acti.format = "%k='%v'";
    camera.ServeStore("GET", "/cgi-bin/cmd/system", acti);
    camera.ServeStore("GET", "/cgi-bin/cmd/encoder", acti);
}

// GoogleTest builds a new fixture for each test, so parameters and records don't carry over from
// one test to the next.
class ActiTest : public ::testing::Test {
protected:
    ActiTest()
    {
        ServeActi(base, ACTI_BASE);
        ServeActi(tcm, ACTI_TCM);
    }

    FakeCamera& Camera(ActiClass c) { return c == ACTI_BASE ? base : tcm; }

    // Drivers made for the same class in one test share a camera, so a second driver sees what the
    // first one wrote. The caller owns the driver.
    std::unique_ptr<CameraAPI> Make(ActiClass c, CameraCap cap = ActiCap())
    {
        return MakeActi(c, Camera(c).port(), cap);
    }

    std::vector<std::string> Targets(ActiClass c) const
    {
        std::vector<std::string> targets;
        // Repeats the choice made in Camera(), which isn't const and so can't be called from here.
        for (const FakeCameraRequest& r : (c == ACTI_BASE ? base : tcm).Requests())
            targets.push_back(r.target);
        return targets;
    }

    // Forgets requests and pauses but keeps the parameters. Cameras a test creates itself aren't
    // covered and need their own ClearRequests().
    void Clear()
    {
        base.ClearRequests();
        tcm.ClearRequests();
        clock.ClearRecord();
    }

    // Declared ahead of the cameras, so it is built before them and destroyed after them.
    InstalledFakeClock clock;
    FakeCamera base;
    FakeCamera tcm;
};

const ActiClass kActiClasses[] = {ACTI_BASE, ACTI_TCM};

#endif

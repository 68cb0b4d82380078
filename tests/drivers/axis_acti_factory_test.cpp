// The factory makes each AXIS and ACTi driver from the sample catalogue, and
// the driver it makes configures a fake camera.
#include "actifixture.h"
#include "axisfixture.h"

#include "driver/camapifactory.h"
#include "platform/syspaths.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace {

// The deleter is releaseCameraAPI, so a driver made by newCameraAPI is handed back to the library
// rather than deleted here. That also holds when an ASSERT leaves the test early.
typedef std::unique_ptr<CameraAPI, void (*)(CameraAPI*)> Driver;

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no row is judged without
        // the catalogue in place.
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF),
                              ReadFile(std::string(EKVANE_SOURCE_DIR) +
                                       "/platform/catalogue/camera_support.conf")));
        // The second file holds a section heading and no entries, so the model keys used below
        // have to come from the support catalogue.
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_MODEL_CONF), "[camera*list]\n"));
    }
    Driver Make(const char* vendor, const char* model, int port)
    {
        return Driver(newCameraAPI("127.0.0.1", port, "root", "pass", vendor, model, "1"),
                      releaseCameraAPI);
    }
    // Both members are built before SetUp runs and destroyed after the test body, so the files are
    // written while root exists.
    TempRoot root;
    InstalledFakeClock clock;
};

} // namespace

TEST_F(CatalogueTest, EveryAxisKeyGivesAWorkingDriver)
{
    struct Row {
        const char* model;
        // A reference can be kept here because typeid yields an object that lives until the
        // program ends.
        const std::type_info& type;
        bool audio;
    } rows[] = {{"207", typeid(AXISAPI), true},
                {"2120", typeid(AXISAPI_V3S), false},
                {"P1344", typeid(AXISAPI_V5), true},
                {"M1011", typeid(AXISAPI_V5S), false},
                {"M7001", typeid(AXISAPI_V5_M7), false}};
    for (const Row& row : rows) {
        // A new camera for each row keeps the parameters written by one driver from making the
        // next one look right.
        FakeCamera camera;
        ServeAxisParams(camera);
        FakeServeAxisPresets(camera);
        // Audio starts as g726 and switched off, so a "yes" at the end can only come from
        // SetAudio.
        camera.SetParam("root.AudioSource.A0.AudioEncoding", "g726");
        camera.SetParam("root.Audio.A0.Enabled", "no");
        camera.SetParam("root.Image.I0.Appearance.Resolution", "640x480");
        camera.SetParam("root.Image.I0.Stream.FPS", "15");
        camera.SetParam("root.Image.I0.Appearance.Compression", "30");
        Driver driver = Make("AXIS", row.model, camera.port());
        // This must stop the test on null: typeid of a dereferenced null pointer to a polymorphic
        // class throws.
        ASSERT_NE(nullptr, driver.get()) << row.model;
        // The comparison is on the exact dynamic type, so a class derived from the expected one
        // fails too.
        EXPECT_EQ(row.type, typeid(*driver)) << row.model;

        ASSERT_EQ(0, driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP));
        ASSERT_EQ(0, driver->SetLiveStream("", "", "")) << row.model;
        std::string path;
        int port = 0;
        EXPECT_EQ(0, driver->GetLivePathPort(path, port)) << row.model;
        EXPECT_EQ("/axis-cgi/mjpg/video.cgi?camera=1", path);
        EXPECT_EQ(0, driver->SetMotion()) << row.model;
        EXPECT_EQ("ek_md_win", camera.Param("root.Motion.M0.Name")) << row.model;
        EXPECT_EQ("0", camera.Param("root.Motion.M0.ImageSource"));
        EXPECT_EQ(0, driver->SetAudio(AUDIO_TYPE_G711)) << row.model;
        // Switched on where the model lists a format and the driver sets audio.
        EXPECT_EQ(row.audio ? "yes" : "no", camera.Param("root.Audio.A0.Enabled")) << row.model;
        // The sample models have no presets and no lens.
        std::map<int, std::string> presets;
        EXPECT_EQ(7, driver->GetPresets(presets));
        EXPECT_EQ(7, driver->LensPTZ(PTZ_HOME));
    }
}

TEST_F(CatalogueTest, EveryActiKeyGivesAWorkingDriver)
{
    struct Row {
        const char* model;
        const std::type_info& type;
        ActiClass form;
    } rows[] = {{"ACM-4200", typeid(ACTiAPI), ACTI_BASE}, {"TCM-4301", typeid(ACTiAPI_TCM), ACTI_TCM}};
    for (const Row& row : rows) {
        FakeCamera camera;
        ServeActi(camera, row.form);
        camera.SetParam("system.V2_STREAMING_METHOD", "1");
        camera.SetParam("system.RTSP_AUTHEN", "0");
        camera.SetParam("system.V2_PORT_RTSP", "7070");
        camera.SetParam("system.V2_AUDIO_ENABLED", "0");
        camera.SetParam("encoder.VIDEO_ENCODER", "MPEG4");
        camera.SetParam("encoder.VIDEO_STREAM", "DUAL");
        // Only the fourth and fifth numbers should change. With the resolution N640x480 they go
        // from 10,10 to 639,479, one less than width and height, and the other six stay as the
        // camera held them.
        camera.SetParam("encoder.MOTION_CONFIG", "2,0,0,10,10,50,3,60");
        camera.SetParam("encoder.MOTION_ENABLED", "0x00");
        camera.SetParam("encoder.VIDEO_RESOLUTION", "N640x480");
        Driver driver = Make("ACTi", row.model, camera.port());
        ASSERT_NE(nullptr, driver.get()) << row.model;
        EXPECT_EQ(row.type, typeid(*driver)) << row.model;
        ASSERT_EQ(0, driver->SetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_RTSP)) << row.model;
        EXPECT_EQ("MJPEG", camera.Param("encoder.VIDEO_ENCODER"));
        // The path starts as "x", so the empty string expected below shows that GetPathPort
        // cleared it.
        std::string path = "x";
        int port = 0;
        EXPECT_EQ(0, driver->GetPathPort(path, port));
        // The port is the value stored above in system.V2_PORT_RTSP, not the port of the fake
        // camera.
        EXPECT_EQ(7070, port);
        EXPECT_EQ("", path);
        EXPECT_EQ(0, driver->SetMotion()) << row.model;
        EXPECT_EQ("2,0,0,639,479,50,3,60", camera.Param("encoder.MOTION_CONFIG"));
        EXPECT_EQ(0, driver->SetAudio(AUDIO_TYPE_G711));
        EXPECT_EQ("1", camera.Param("system.V2_AUDIO_ENABLED"));
        // The whole sequence of calls makes a single pause of 3000000 microseconds.
        EXPECT_EQ(std::vector<long long>{3000000}, clock.Sleeps()) << row.model;
        // The clock is shared by the rows. Without this the second row would see two pauses and
        // fail.
        clock.ClearRecord();
    }
}

/*
 * Writes a support file and a model file under a test root, asks the factory for drivers by vendor
 * and model, and checks which class comes back and which values it holds. A support record whose
 * api matches a driver key gives that key's class; otherwise the model file decides, and a name
 * found in neither gives null. One table of keys supplies both the support records and the
 * expected classes, so its order and content must agree with the factory. Protected fields are
 * read through small accessor structs derived from the driver classes.
 */
#include "driver/camapifactory.h"

#include "driver/modeledapi.h"
#include "driver/userdefinedapi.h"
#include "drivers/camapi-acti-tcm.h"
#include "drivers/camapi-acti.h"
#include "drivers/camapi-avipc-v2.h"
#include "drivers/camapi-avipc.h"
#include "drivers/camapi-axis-v3s.h"
#include "drivers/camapi-axis-v5-m7.h"
#include "drivers/camapi-axis-v5.h"
#include "drivers/camapi-axis-v5s.h"
#include "drivers/camapi-axis.h"
#include "drivers/camapi-dlink-dcs-v9.h"
#include "drivers/camapi-edimax-v1.h"
#include "drivers/camapi-edimax-v2.h"
#include "drivers/camapi-iqeye-v1.h"
#include "drivers/camapi-iqeye-v2.h"
#include "drivers/camapi-jvc.h"
#include "drivers/camapi-levelone-gr1.h"
#include "drivers/camapi-levelone-gr2.h"
#include "drivers/camapi-mobotix-v2.h"
#include "drivers/camapi-mobotix.h"
#include "drivers/camapi-panasonic-fw1.h"
#include "drivers/camapi-panasonic-fw3.h"
#include "drivers/camapi-panasonic-gr2.h"
#include "drivers/camapi-sony-gen2.h"
#include "drivers/camapi-sony-gen3.h"
#include "drivers/camapi-sony-gen4.h"
#include "drivers/camapi-sparklan.h"
#include "drivers/camapi-vivotek2-mp.h"
#include "drivers/camapi-vivotek2.h"
#include "drivers/camapi-vivotek7-v1.h"
#include "drivers/camapi-vivotek7-v2.h"
#include "drivers/camapi-ycam.h"
#include "platform/syspaths.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace {

// The deleter is a plain function pointer, so each Driver has to be given releaseCameraAPI when it
// is built. An empty Driver never calls it, which lets the tests hold a null result from the
// factory.
typedef std::unique_ptr<CameraAPI, void (*)(CameraAPI*)> Driver;

// Fixes everything but vendor and model, so that a test varies just the lookup. The fixed port,
// user, password and channel are the values the first test expects to find again in the driver.
Driver Make(const std::string& vendor, const std::string& model)
{
    return Driver(newCameraAPI("127.0.0.1", 8080, "admin", "pw", vendor, model, "2"),
                  releaseCameraAPI);
}

// Reads the protected fields of any driver (a pointer to a member of the base
// taken inside a derived class works on every driver).
struct Peek : CameraAPI {
    // Returns a reference into the driver, valid only while that driver lives; the accessors below
    // return copies.
    static const CameraCap& Cap(CameraAPI& d) { return d.*(&Peek::cap); }
    static std::string Host(CameraAPI& d) { return d.*(&Peek::host); }
    static int Port(CameraAPI& d) { return d.*(&Peek::port); }
    static std::string User(CameraAPI& d) { return d.*(&Peek::user); }
    static std::string Password(CameraAPI& d) { return d.*(&Peek::password); }
    static std::string Channel(CameraAPI& d) { return d.*(&Peek::channel); }
};

// Holding type_info by reference is sound because typeid objects last until the program ends.
struct KeyRow {
    const char* key;
    const std::type_info& type;
};

// The order counts: row i is compared with CamApiDriverKey(i). A new driver key needs a row at the
// same position here and a higher count in the first test.
const KeyRow kKeys[] = {
    {"axis", typeid(AXISAPI)},           {"axisv3s", typeid(AXISAPI_V3S)},
    {"axisv5", typeid(AXISAPI_V5)},      {"axisv5s", typeid(AXISAPI_V5S)},
    {"axisv5m7", typeid(AXISAPI_V5_M7)}, {"acti", typeid(ACTiAPI)},
    {"actitcm", typeid(ACTiAPI_TCM)},    {"mobotix", typeid(MOBOTIXAPI)},
    {"mobotixv2", typeid(MOBOTIXAPI_V2)}, {"panasonicfw1", typeid(PanaFw1API)},
    {"panasonicfw3", typeid(PanaFw3API)}, {"panasonicgr2", typeid(PanasonicGr2API)},
    {"vivotek2", typeid(Vivotek2API)},   {"vivotek7v1", typeid(Vivotek7v1API)},
    {"vivotek7v2", typeid(Vivotek7v2API)}, {"vivotek2mp", typeid(Vivotek2MPAPI)},
    {"level1gr1", typeid(LevelOneGr1API)}, {"level1gr2", typeid(LevelOneGr2API)},
    {"avipc", typeid(AVIPCAPI)},         {"avipcv2", typeid(AVIPCAPI_V2)},
    {"sparklan", typeid(SparkLANAPI)},   {"ycam", typeid(YCAMAPI)},
    {"dlinkdcsv9", typeid(DLinkDCSV9API)}, {"iqeyev1", typeid(IQEYEAPI_V1)},
    {"iqeyev2", typeid(IQEYEAPI_V2)},    {"jvc", typeid(JVCAPI)},
    {"sonygen2", typeid(SONYAPI_GEN2)},  {"sonygen3", typeid(SONYAPI_GEN3)},
    {"sonygen4", typeid(SONYAPI_GEN4)},  {"edimaxv1", typeid(EDIMAXAPI_V1)},
    {"edimaxv2", typeid(EDIMAXAPI_V2)},
};

class FactoryTest : public ::testing::Test {
protected:
    // Gives each key a model of the same name, so Make("Vendor", "jvc") leads to api=jvc. The
    // writes are fatal assertions because a failure in SetUp keeps the test body from running
    // against absent files.
    void SetUp() override
    {
        std::string support;
        for (const KeyRow& row : kKeys) {
            support += std::string("[Vendor*") + row.key + "]\napi=" + row.key +
                       "\nmjpeg=http\npreset=4\nresolutions_mjpeg=320x240,1280x960\n\n";
        }
        // This value differs from the key "axis" just in case, and the next one just by a blank
        // before the closing quote. Neither model is in the model file, so a failed match shows as
        // null.
        support += "[Vendor*upper]\napi=AXIS\n\n";
        support += "[Vendor*trailing]\napi=\"axis \"\n\n";
        // Has the same unmatched api as "upper", but the model file lists it too, which separates
        // falling back to that file from finding nothing.
        support += "[Vendor*described]\napi=AXIS\n\n";
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF), support));
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_MODEL_CONF),
                              "[camera*list]\nVendor*described=described\nOnly*InModelFile=only\n\n"
                              "[described]\nvideo source=/described.mjpg\n\n"
                              "[only]\nport=81\nvideo source=/video.mjpg\npan left=/left\n"));
    }
    TempRoot root;
};

} // namespace

TEST_F(FactoryTest, EveryDriverKeyMakesItsOwnClassWithTheModelsRecord)
{
    // Fatal, because the loop below uses this count to index kKeys: a factory with 32 keys would
    // read kKeys[31], one past the end.
    ASSERT_EQ(31, CamApiDriverKeyCount());
    for (int i = 0; i < CamApiDriverKeyCount(); ++i)
        EXPECT_STREQ(kKeys[i].key, CamApiDriverKey(i)) << i;
    // Valid indexes run from 0 to 30; the first one on either side gives null.
    EXPECT_EQ(nullptr, CamApiDriverKey(31));
    EXPECT_EQ(nullptr, CamApiDriverKey(-1));

    for (const KeyRow& row : kKeys) {
        Driver driver = Make("Vendor", row.key);
        ASSERT_NE(nullptr, driver.get()) << row.key;
        // typeid on the dereferenced driver names its exact class, so a subclass returned in place
        // of its base would fail here, where a dynamic_cast would let it through.
        EXPECT_EQ(row.type, typeid(*driver)) << row.key;
        const CameraCap& cap = Peek::Cap(*driver);
        EXPECT_EQ(row.key, cap.GetAPI());
        EXPECT_EQ("Vendor", cap.GetVendor());
        EXPECT_EQ(row.key, cap.GetModel());
        int presets = 0;
        cap.GetPresetCnt(presets);
        EXPECT_EQ(4, presets) << row.key;
        EXPECT_EQ("127.0.0.1", Peek::Host(*driver));
        EXPECT_EQ(8080, Peek::Port(*driver));
        EXPECT_EQ("admin", Peek::User(*driver));
        EXPECT_EQ("pw", Peek::Password(*driver));
        EXPECT_EQ("2", Peek::Channel(*driver));
        // Nothing selected yet: no recording stream path.
        std::string path = "x";
        int port = 1;
        int result = driver->GetPathPort(path, port);
        // Drivers differ in which of these two codes they give; 0 would mean a path was handed out
        // before any stream type was chosen.
        EXPECT_TRUE(result == 2 || result == 7) << row.key;
    }
}

TEST_F(FactoryTest, KeysAreComparedWholeAndCaseSensitively)
{
    // "actitcm" is not taken for its prefix "acti".
    Driver tcm = Make("Vendor", "actitcm");
    EXPECT_NE(nullptr, dynamic_cast<ACTiAPI_TCM*>(tcm.get()));
    // The second cast tells the two apart for certain, since it would succeed if the TCM class
    // were derived from ACTiAPI.
    EXPECT_EQ(nullptr, dynamic_cast<ACTiAPI*>(tcm.get()));
    // No row matches: the model file decides.
    EXPECT_EQ(nullptr, Make("Vendor", "upper").get());
    EXPECT_EQ(nullptr, Make("Vendor", "trailing").get());
    Driver described = Make("Vendor", "described");
    EXPECT_NE(nullptr, dynamic_cast<ModeledAPI*>(described.get()));
}

TEST_F(FactoryTest, ModelFileOnlyGivesModeledAndUnknownGivesNull)
{
    // There is no support record for this pair, so the api name "modeled" checked below comes from
    // the driver and not from a file.
    Driver modeled = Make("Only", "InModelFile");
    ASSERT_NE(nullptr, dynamic_cast<ModeledAPI*>(modeled.get()));
    EXPECT_EQ("modeled", Peek::Cap(*modeled).GetAPI());
    std::string path;
    int port = 0;
    // No stream type has been selected, yet the path is available at once, unlike with the drivers
    // made by key.
    EXPECT_EQ(0, modeled->GetPathPort(path, port));
    EXPECT_EQ("/video.mjpg", path);
    EXPECT_EQ(8080, port);   // the camera's HTTP port, not the model file's

    EXPECT_EQ(nullptr, Make("Nobody", "Knows").get());
}

TEST_F(FactoryTest, UserDefinedTakesPathBeforeChannel)
{
    // The fifth argument is the path and the sixth the channel; swapped, Channel would read
    // "video.mjpg". The path is given without a slash and comes back with one in front.
    Driver driver(newUserDefinedAPI("127.0.0.1", 80, "", "", "video.mjpg", "1"), releaseCameraAPI);
    ASSERT_NE(nullptr, dynamic_cast<UserDefinedCameraAPI*>(driver.get()));
    EXPECT_EQ("1", Peek::Channel(*driver));
    std::string path;
    int port = 0;
    EXPECT_EQ(0, driver->GetPathPort(path, port));
    EXPECT_EQ("/video.mjpg", path);
    EXPECT_EQ(80, port);
}

TEST(IqeyeV2, PictureSizeFromTheLastMjpegResolution)
{
    // The pointers to members are formed through Peek2 itself, as access to protected members
    // requires.
    struct Peek2 : IQEYEAPI_V2 {
        static std::string Size(IQEYEAPI_V2& d)
        {
            return d.*(&Peek2::width) + "/" + d.*(&Peek2::height);
        }
    };
    // With several entries the last one wins, an absent list gives 640/480, and an entry without
    // an "x" supplies both numbers, so "800" becomes 800/800.
    struct Case {
        const char* list;
        const char* size;
    } cases[] = {{"320x240,1280x960", "1280/960"}, {"", "640/480"}, {"800", "800/800"}};
    for (const Case& c : cases) {
        CameraDescMap desc = {{"api", "iqeyev2"}, {"mjpeg", "http"}};
        // An empty list leaves the key out of the record altogether, so that case covers a missing
        // key and not an empty value.
        if (*c.list)
            desc["resolutions_mjpeg"] = c.list;
        CameraCap cap(desc);
        IQEYEAPI_V2 driver("127.0.0.1", 80, "", "", "1", cap);
        EXPECT_EQ(c.size, Peek2::Size(driver)) << c.list;
    }
}

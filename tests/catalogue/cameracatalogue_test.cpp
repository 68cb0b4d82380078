/*
 * Checks the lookups that turn a vendor and model into a camera record or a key map, against two
 * small configuration files written under a temporary root. A section in the support file wins, an
 * entry in the model file comes next, and a bare record is the fallback. The fixture writes both
 * files anew before each of its tests, so a test may delete them. The last test loads the sample
 * catalogue instead and matches it against the driver keys of the factory.
 */
#include "catalogue/cameracatalogue.h"

#include "driver/camapifactory.h"
#include "platform/syspaths.h"
#include "support/temproot.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// Section names split at the first star: V*M*2 is vendor V with model M*2, and V* is vendor V with
// an empty model. NoStar names no camera, while Empty*Section is enumerated although it has no
// keys.
const char kSupport[] =
    "# test catalogue\n"
    "[Acme*Cam 1]\n"
    "api=axis\n"
    "vendor=Someone Else\n"
    "model=Other\n"
    "mjpeg=rtsp,http\n"
    "pan=yes\n"
    "preset=4\n"
    "extra key=carried\n"
    "[Both*B1]\n"
    "api=acti\n"
    "[V*M*2]\n"
    "api=axis\n"
    "[V*]\n"
    "api=axis\n"
    "[NoStar]\n"
    "api=axis\n"
    "[Empty*Section]\n";

// The list maps vendor*model to the section holding its paths. Both*B1 is in the support file too,
// to show which one wins, and Blind*X1 has a snapshot but no video source.
const char kModels[] =
    "[camera*list]\n"
    "Both*B1=both\n"
    "Lens*L1=lens\n"
    "Blind*X1=blind\n"
    "[both]\n"
    "video source=/both.mjpg\n"
    "[lens]\n"
    "port=81\n"
    "video source=/lens.mjpg\n"
    "pan left=/pl\n"
    "zoom in=/zi\n"
    "pan right=/pr\n"
    "tilt down=/td\n"
    "snapshot=/snap.jpg\n"
    "[blind]\n"
    "snapshot=/only.jpg\n";

class CatalogueTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running on files that were not
        // written.
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF), kSupport));
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_MODEL_CONF), kModels));
    }

    TempRoot root;
};

} // namespace

TEST_F(CatalogueTest, SupportSectionDecidesAndKeepsTheNamesAskedFor)
{
    CameraCap cap;
    EXPECT_EQ(0, GetCameraCap("Acme", "Cam 1", cap));
    EXPECT_EQ("axis", cap.GetAPI());
    // The section says vendor=Someone Else and model=Other, yet the record keeps the names passed
    // in.
    EXPECT_EQ("Acme", cap.GetVendor());
    EXPECT_EQ("Cam 1", cap.GetModel());
    unsigned int mask = 0;
    EXPECT_EQ(0, cap.GetStmByVdo(VIDEO_TYPE_MJPEG, mask));
    // mjpeg=rtsp,http names two stream types and gives two bits, 1 + 2.
    EXPECT_EQ(3u, mask);
    int presets = 0;
    cap.GetPresetCnt(presets);
    EXPECT_EQ(4, presets);

    // Described by both files: the support file alone counts.
    EXPECT_EQ(0, GetCameraCap("Both", "B1", cap));
    EXPECT_EQ("acti", cap.GetAPI());
    // The support section has no mjpeg key, and the video source in the model file does not fill
    // the gap.
    EXPECT_EQ(-1, cap.GetStmByVdo(VIDEO_TYPE_MJPEG, mask));
}

TEST_F(CatalogueTest, ModelFileModelGetsTheModeledRecord)
{
    CameraCap cap;
    EXPECT_EQ(0, GetCameraCap("Lens", "L1", cap));
    EXPECT_EQ("modeled", cap.GetAPI());
    unsigned int mask = 0;
    EXPECT_EQ(0, cap.GetStmByVdo(VIDEO_TYPE_MJPEG, mask));
    EXPECT_EQ(2u, mask);
    EXPECT_EQ(0, cap.GetControl(mask));
    // 13 is 8 + 4 + 1, so the bit worth 2 is the one left out.
    EXPECT_EQ(13u, mask);  // pan and zoom, no tilt: "tilt down" alone gives none
    std::list<std::string> qualities;
    cap.GetQualityList(qualities);
    EXPECT_TRUE(qualities.empty());
}

TEST_F(CatalogueTest, UnknownModelsGetTheBareRecord)
{
    for (const char* model : {"Nowhere", "X1"}) {
        CameraCap cap;
        // The first letter picks the vendor: X1 goes with Blind, listed without a video source,
        // and Nowhere with a vendor in neither file. Both lookups still return 0 and fill in the
        // default record.
        EXPECT_EQ(0, GetCameraCap(model[0] == 'X' ? "Blind" : "Nobody", model, cap));
        EXPECT_EQ("", cap.GetAPI());
        unsigned int mask = 0;
        EXPECT_EQ(0, cap.GetStmByVdo(VIDEO_TYPE_MJPEG, mask));
        EXPECT_EQ(2u, mask);
        EXPECT_EQ(0, cap.GetVideo(mask));
        EXPECT_EQ(1u, mask);
    }
}

TEST_F(CatalogueTest, MissingFilesStillGiveARecord)
{
    ASSERT_EQ(0, unlink(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF)));
    ASSERT_EQ(0, unlink(EKSysPath(EK_PATH_CAMERA_MODEL_CONF)));
    CameraCap cap;
    EXPECT_EQ(0, GetCameraCap("Acme", "Cam 1", cap));
    EXPECT_EQ("", cap.GetAPI());
    EXPECT_EQ("Acme", cap.GetVendor());
}

TEST_F(CatalogueTest, LoadCameraDescKeepsWhatTheMapHolds)
{
    CameraDescMap desc = {{"api", "mine"}, {"other", "kept"}};
    EXPECT_EQ(0, loadCameraDesc("Acme", "Cam 1", desc));
    // What the map already holds wins over the file, so api stays "mine" although the section says
    // axis; keys the map lacks are added.
    EXPECT_EQ("mine", desc["api"]);
    EXPECT_EQ("kept", desc["other"]);
    EXPECT_EQ("carried", desc["extra key"]);
    EXPECT_EQ("Someone Else", desc["vendor"]);

    CameraDescMap untouched = {{"a", "b"}};
    // A section without keys fails like an unknown one. Names match exactly, so a lower-case
    // vendor or a trailing blank finds nothing, and a failed call leaves the map as it was.
    EXPECT_EQ(-1, loadCameraDesc("Empty", "Section", untouched));
    EXPECT_EQ(-1, loadCameraDesc("acme", "Cam 1", untouched));
    EXPECT_EQ(-1, loadCameraDesc("Acme", "Cam 1 ", untouched));
    EXPECT_EQ((CameraDescMap{{"a", "b"}}), untouched);
}

TEST_F(CatalogueTest, LoadCameraModelGivesOnlyThePathsTheModelHas)
{
    CameraDescMap desc = {{"stale", "x"}};
    ASSERT_EQ(0, loadCameraModel("Lens", "L1", desc));
    CameraDescMap expected = {{"video source", "/lens.mjpg"}, {"pan left", "/pl"},
                              {"pan right", "/pr"},           {"tilt down", "/td"},
                              {"zoom in", "/zi"},             {"snapshot", "/snap.jpg"}};
    // The map is replaced rather than merged: the stale entry is gone. The section's port=81 is
    // not handed over, being no path.
    EXPECT_EQ(expected, desc);
    EXPECT_EQ(-1, loadCameraModel("Blind", "X1", desc));
    // Unlike loadCameraDesc, a failed call empties the map.
    EXPECT_TRUE(desc.empty());
    desc = {{"stale", "x"}};
    EXPECT_EQ(-1, loadCameraModel("lens", "L1", desc));
    EXPECT_TRUE(desc.empty());
}

TEST_F(CatalogueTest, EnumeratesBothFilesOnce)
{
    std::set<CameraModel> models = {CameraModel("stale", "entry")};
    EXPECT_EQ(0, enumCameraModels(models));
    std::set<CameraModel> expected = {
        CameraModel("Acme", "Cam 1"),  CameraModel("Both", "B1"), CameraModel("V", "M*2"),
        CameraModel("V", ""),          CameraModel("Empty", "Section"),
        CameraModel("Lens", "L1"),     CameraModel("Blind", "X1"),
    };
    EXPECT_EQ(expected, models);

    ASSERT_EQ(0, unlink(EKSysPath(EK_PATH_CAMERA_MODEL_CONF)));
    EXPECT_EQ(-1, enumCameraModels(models));
    // The result is -1 without the model file, yet the set holds what the support file gave: seven
    // models less Lens and Blind is five.
    EXPECT_EQ(5u, models.size());
    EXPECT_EQ(1u, models.count(CameraModel("Acme", "Cam 1")));

    ASSERT_EQ(0, unlink(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF)));
    EXPECT_EQ(-1, enumCameraModels(models));
    EXPECT_TRUE(models.empty());
}

TEST(CameraModelOrder, ByVendorThenModelInByteOrder)
{
    CameraModel a("Acme", "A1");
    EXPECT_TRUE(a == CameraModel("Acme", "A1"));
    EXPECT_FALSE(a == CameraModel("Acme", "A10"));
    EXPECT_FALSE(a < CameraModel("Acme", "A1"));
    EXPECT_TRUE(a < CameraModel("Acme", "A10"));
    EXPECT_TRUE(CameraModel("Acm", "Z") < a);
    EXPECT_TRUE(CameraModel("Acme", "Z") < CameraModel("acme", "A"));
    // 0xC3 must count as 195, above z at 122; compared as signed char it would be negative and
    // sort first.
    EXPECT_TRUE(CameraModel("z", "") < CameraModel("\xc3\xa9", ""));
}

// The catalogue shipped with the platform stand-in: one model for each driver
// key of the factory, plus models that only the model file describes.
TEST(SampleCatalogue, OneSupportedModelPerDriverKeyAndModeledExtras)
{
    TempRoot root;
    std::string source = EKVANE_SOURCE_DIR "/platform/catalogue/";
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF),
                          ReadFile(source + "camera_support.conf")));
    ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_MODEL_CONF),
                          ReadFile(source + "camera_model.conf")));
    std::set<CameraModel> models;
    ASSERT_EQ(0, enumCameraModels(models));
    // A multiset keeps duplicates, so 31 entries with a count of one per key prove that no driver
    // key is missing or used twice.
    std::multiset<std::string> keys;
    int modeled = 0;
    for (const CameraModel& m : models) {
        CameraCap cap;
        GetCameraCap(m.vendor, m.model, cap);
        if (cap.GetAPI() == "modeled")
            ++modeled;
        else
            keys.insert(cap.GetAPI());
    }
    ASSERT_EQ(31, CamApiDriverKeyCount());
    EXPECT_EQ(31u, keys.size());
    for (int i = 0; i < CamApiDriverKeyCount(); ++i)
        EXPECT_EQ(1u, keys.count(CamApiDriverKey(i))) << CamApiDriverKey(i);
    EXPECT_GE(modeled, 3);
}

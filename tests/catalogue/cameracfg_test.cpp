/*
 * Tests the loader that reads a camera list and the sections it points to into sorted records, and
 * the record type with its getters and setters. Fixture tests write a configuration text to a
 * temporary file, load it, then fetch records by index or by name and read their fields. Calls
 * return a code and pass the value back through a reference, so both are checked: 0 is success, 6
 * a field that is not set, 4 a name not found, 2 a bad argument or index, and 5 a missing file or
 * list section.
 */
#include "catalogue/cameracfg.h"

#include "support/temproot.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class CameraCfgTest : public testing::Test {
protected:
    // Each call overwrites the same file, so a test works with one configuration at a time. EXPECT
    // is used because gtest's ASSERT macros need a function that returns void.
    std::string Write(const std::string& content)
    {
        std::string path = root.Sub("camera_model.conf");
        EXPECT_TRUE(WriteFile(path, content));
        return path;
    }

    // Walks the records by index, so the result shows the stored order as well as the contents.
    std::vector<std::pair<std::string, std::string>> Names(const CAMERA_CFG& cfg)
    {
        std::vector<std::pair<std::string, std::string>> names;
        for (int i = 0; i < cfg.CCFGGetCount(); ++i) {
            CAM_CFG_SECTION section;
            EXPECT_EQ(0, cfg.CCFGGetByIndex(i, section));
            std::string vendor, model;
            section.CCSGetCamVendor(vendor);
            section.CCSGetCamModelNo(model);
            names.emplace_back(vendor, model);
        }
        return names;
    }

    TempRoot root;
};

// The list is out of order on purpose, and several keys have leading or doubled stars or a third
// part. The section full has a value for each path key; plain has the "N/A" marker, a key in the
// wrong case and a key with a trailing blank.
const char kModels[] =
    "[camera*list]\n"
    "zeta*Z1=plain\n"
    "Acme*B2=full\n"
    "acme*A1=plain\n"
    "Acme*A10=plain\n"
    "Acme*A1=full\n"
    "**Lead*Star=plain\n"
    "Two**Stars*Extra=plain\n"
    "[full]\n"
    "port=8080xyz\n"
    "video source=/video.mjpg\n"
    "snapshot=/snap.jpg\n"
    "pan left=/pl\n"
    "pan right=/pr\n"
    "tilt up=/tu\n"
    "tilt down=/td\n"
    "zoom in=/zi\n"
    "zoom out=/zo\n"
    "home pos=/home\n"
    "stop ptz=/stop\n"
    "[plain]\n"
    "video source=N/A\n"
    "Pan Left=/ignored\n"
    "snapshot =/trimmed-key\n";

} // namespace

TEST_F(CameraCfgTest, LoadsEveryListedModelSortedByBytes)
{
    CAMERA_CFG cfg;
    ASSERT_EQ(0, cfg.CCFGLoad(Write(kModels).c_str()));
    // Upper-case vendors come before lower-case ones in byte order, and A1 comes before A10
    // because a prefix sorts first. **Lead*Star and Two**Stars*Extra show that runs of stars count
    // as one separator and a third part is dropped.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Acme", "A1"}, {"Acme", "A10"}, {"Acme", "B2"}, {"Lead", "Star"},
        {"Two", "Stars"}, {"acme", "A1"}, {"zeta", "Z1"},
    };
    EXPECT_EQ(expected, Names(cfg));
}

TEST_F(CameraCfgTest, SectionsCarryTheirPathsAndNoValueMarkers)
{
    CAMERA_CFG cfg;
    ASSERT_EQ(0, cfg.CCFGLoad(Write(kModels).c_str()));
    CAM_CFG_SECTION full;
    ASSERT_EQ(0, cfg.CCFGGetByName("Acme", "B2", full));
    int port = 0;
    EXPECT_EQ(0, full.CCSGetPort(port));
    // The number is read up to the first character that is not a digit: 8080xyz gives 8080.
    EXPECT_EQ(8080, port);
    std::string text;
    EXPECT_EQ(0, full.CCSGetPathVideoSrc(text));
    EXPECT_EQ("/video.mjpg", text);
    EXPECT_EQ(0, full.CCSGetPathStopPTZ(text));
    EXPECT_EQ("/stop", text);
    EXPECT_EQ(0, full.CCSGetPathHomePos(text));
    EXPECT_EQ("/home", text);

    CAM_CFG_SECTION plain;
    ASSERT_EQ(0, cfg.CCFGGetByName("zeta", "Z1", plain));
    EXPECT_EQ(0, plain.CCSGetPort(port));  // no port key reads as 0, not -1
    EXPECT_EQ(0, port);
    // A value of N/A in the file is the same as no value: the getter returns 6 but still writes
    // the marker to its output.
    EXPECT_EQ(6, plain.CCSGetPathVideoSrc(text));
    EXPECT_EQ("N/A", text);
    EXPECT_EQ(6, plain.CCSGetPathPanLeft(text));  // "Pan Left" is not a key
    EXPECT_EQ("N/A", text);
    // The platform reader drops blanks around keys, so "snapshot " is the key.
    EXPECT_EQ(0, plain.CCSGetPathSnapShot(text));
    EXPECT_EQ("/trimmed-key", text);
}

TEST_F(CameraCfgTest, LookupsCopyOutOrLeaveTheOutputAlone)
{
    CAMERA_CFG cfg;
    ASSERT_EQ(0, cfg.CCFGLoad(Write(kModels).c_str()));
    CAM_CFG_SECTION out;
    out.CCSSetCamVendor("untouched");
    // Names are matched whole and by case, so neither ACME nor the prefix B of B2 finds a record.
    EXPECT_EQ(4, cfg.CCFGGetByName("ACME", "B2", out));
    EXPECT_EQ(4, cfg.CCFGGetByName("Acme", "B", out));
    EXPECT_EQ(2, cfg.CCFGGetByIndex(-1, out));
    // Valid indexes run from 0 to the count less one, so the count itself is already out of range.
    EXPECT_EQ(2, cfg.CCFGGetByIndex(cfg.CCFGGetCount(), out));
    std::string vendor;
    EXPECT_EQ(0, out.CCSGetCamVendor(vendor));
    EXPECT_EQ("untouched", vendor);
    CAMERA_CFG empty;
    EXPECT_EQ(4, empty.CCFGGetByName("Acme", "B2", out));
}

TEST_F(CameraCfgTest, LoadingTwiceAppendsASecondCopy)
{
    CAMERA_CFG cfg;
    std::string path = Write(kModels);
    ASSERT_EQ(0, cfg.CCFGLoad(path.c_str()));
    int once = cfg.CCFGGetCount();
    ASSERT_EQ(0, cfg.CCFGLoad(path.c_str()));
    // A load adds to what is there without clearing or merging: seven records become fourteen.
    // Reloading into a used object therefore doubles its list, and a lookup by name still finds a
    // match.
    EXPECT_EQ(2 * once, cfg.CCFGGetCount());
    CAM_CFG_SECTION out;
    EXPECT_EQ(0, cfg.CCFGGetByName("Acme", "A1", out));
}

namespace {

// Bytes this process has read through system calls so far.
long long BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = -1;
    // The file holds lines of a name and a number, such as "rchar: 1234". rchar counts bytes
    // returned by read calls even when they come from the page cache, so a warm cache does not
    // hide repeated reads.
    while (io >> name >> value) {
        if (name == "rchar:")
            return value;
    }
    return -1;
}

} // namespace

// A file of many models is read once, not once per model.
TEST_F(CameraCfgTest, ALoadReadsTheFileOnce)
{
    std::string list = "[camera*list]\n";
    std::string models;
    // With 300 models, reading the file again for each one would cost about 300 times its size,
    // far beyond the limit checked below.
    const int kModelCount = 300;
    for (int i = 0; i < kModelCount; ++i) {
        list += "Vendor*M" + std::to_string(i) + "=m" + std::to_string(i) + "\n";
        models += "[m" + std::to_string(i) + "]\nport=80\nvideo source=/v" + std::to_string(i) +
                  ".mjpg\nsnapshot=/s.jpg\n";
    }
    std::string content = list + models;
    std::string path = Write(content);
    long long before = BytesRead();
    if (before < 0)
        GTEST_SKIP() << "no /proc/self/io";
    CAMERA_CFG cfg;
    ASSERT_EQ(0, cfg.CCFGLoad(path.c_str()));
    long long read = BytesRead() - before;
    EXPECT_EQ(kModelCount, cfg.CCFGGetCount());
    // The factor of three leaves room for a second pass, for buffering and for the bytes that
    // BytesRead itself reads from /proc.
    EXPECT_LT(read, 3 * static_cast<long long>(content.size()))
        << read << " bytes read for a file of " << content.size();
    CAM_CFG_SECTION section;
    ASSERT_EQ(0, cfg.CCFGGetByName("Vendor", "M299", section));
    std::string video;
    section.CCSGetPathVideoSrc(video);
    EXPECT_EQ("/v299.mjpg", video);
}

// Sections and keys written twice read as the section reader gives them.
TEST_F(CameraCfgTest, RepeatedSectionsAndKeysKeepTheLastValue)
{
    CAMERA_CFG cfg;
    ASSERT_EQ(0, cfg.CCFGLoad(Write("[camera*list]\nA*1=one\n[one]\nport=1\nsnapshot=/a\n"
                                    "[camera*list]\nB*2=one\n[one]\nport=2\n")
                                  .c_str()));
    // Both list sections contribute their entries. The two sections named one merge key by key:
    // port goes from 1 to 2, while snapshot, written just once, survives from the first.
    ASSERT_EQ(2, cfg.CCFGGetCount());
    CAM_CFG_SECTION section;
    ASSERT_EQ(0, cfg.CCFGGetByName("B", "2", section));
    int port = 0;
    std::string snapshot;
    section.CCSGetPort(port);
    section.CCSGetPathSnapShot(snapshot);
    EXPECT_EQ(2, port);
    EXPECT_EQ("/a", snapshot);
}

TEST_F(CameraCfgTest, FailuresGiveTheirCodes)
{
    // Records loaded before a failure stay: with A*1 valid and B*2 pointing to an absent section,
    // the code is 1 and the count is 1. List keys that lack a vendor or a model, such as *** and
    // A*, are passed over without an error.
    struct Row {
        const char* name;
        const char* content;
        int result;
        int count;
    } rows[] = {
        {"no list section", "[other]\nport=1\n", 5, 0},
        {"empty list section", "[camera*list]\n", 0, 0},
        {"missing model section", "[camera*list]\nA*1=one\nB*2=gone\n[one]\nport=1\n", 1, 1},
        {"key without names is skipped", "[camera*list]\n***=one\nA*=one\n[one]\nport=1\n", 0, 0},
        {"section without keys", "[camera*list]\nA*1=bare\n[bare]\n", 0, 1},
    };
    for (const Row& row : rows) {
        CAMERA_CFG cfg;
        EXPECT_EQ(row.result, cfg.CCFGLoad(Write(row.content).c_str())) << row.name;
        EXPECT_EQ(row.count, cfg.CCFGGetCount()) << row.name;
    }
    CAMERA_CFG cfg;
    EXPECT_EQ(2, cfg.CCFGLoad(nullptr));
    // A file that does not exist gives the same code as a file without a list section.
    EXPECT_EQ(5, cfg.CCFGLoad(root.Sub("absent.conf").c_str()));
}

TEST(CamCfgSection, DefaultsGettersAndSetters)
{
    CAM_CFG_SECTION section;
    int port = 0;
    EXPECT_EQ(6, section.CCSGetPort(port));
    EXPECT_EQ(-1, port);
    std::string text;
    EXPECT_EQ(6, section.CCSGetCamModelNo(text));
    EXPECT_EQ("N/A", text);
    EXPECT_EQ(0, section.CCSSetPathZoomIn("/zoom"));
    EXPECT_EQ(0, section.CCSGetPathZoomIn(text));
    EXPECT_EQ("/zoom", text);
    // The marker is compared exactly: with a trailing blank it is an ordinary value and the getter
    // returns 0.
    EXPECT_EQ(0, section.CCSSetPathZoomIn("N/A "));
    EXPECT_EQ(0, section.CCSGetPathZoomIn(text));

    CAM_CFG_SECTION copy;
    EXPECT_EQ(0, copy.CCSectionCopy(section));
    // Changing the source after the copy must not show in the copy.
    section.CCSSetPathZoomIn("/changed");
    EXPECT_EQ(0, copy.CCSGetPathZoomIn(text));
    EXPECT_EQ("N/A ", text);
}

TEST(CamCfgSection, KeyAssignmentAndListKeySplit)
{
    CAM_CFG_SECTION section;
    // Assigning -1 succeeds, but -1 is also the default that means no port, so the getter then
    // reports 6.
    EXPECT_EQ(0, AssignKeyToEvent(section, "port", "-1"));
    int port = 0;
    EXPECT_EQ(6, section.CCSGetPort(port));
    // The leading blank is skipped, and a number too large for an int is held at 2147483647.
    EXPECT_EQ(0, AssignKeyToEvent(section, "port", " 99999999999"));
    EXPECT_EQ(0, section.CCSGetPort(port));
    EXPECT_EQ(2147483647, port);
    EXPECT_EQ(-1, AssignKeyToEvent(section, "Port", "81"));
    EXPECT_EQ(-1, AssignKeyToEvent(section, "snapshot ", "/x"));
    EXPECT_EQ(-1, AssignKeyToEvent(section, nullptr, "/x"));
    EXPECT_EQ(0, section.CCSGetPort(port));
    EXPECT_EQ(2147483647, port);
    // Path values are stored with their blanks; trimming is left to whatever reads the file.
    EXPECT_EQ(0, AssignKeyToEvent(section, "tilt down", " /td "));
    std::string text;
    section.CCSGetPathTiltDown(text);
    EXPECT_EQ(" /td ", text);

    // The rows give the key, the expected code and the names afterwards. When either part is
    // missing the code is -1 and both names stay "old", so a vendor is not set without its model.
    struct Row {
        const char* key;
        int result;
        const char* vendor;
        const char* model;
    } rows[] = {
        {"V*M", 0, "V", "M"},       {"*V*M", 0, "V", "M"},  {"V***M", 0, "V", "M"},
        {"V*M*extra", 0, "V", "M"}, {"V*", -1, "old", "old"}, {"***", -1, "old", "old"},
        {"V", -1, "old", "old"},
    };
    for (const Row& row : rows) {
        CAM_CFG_SECTION s;
        s.CCSSetCamVendor("old");
        s.CCSSetCamModelNo("old");
        // The function takes a non-const char pointer, so the key is copied out of the literal
        // into writable storage.
        std::string key = row.key;
        EXPECT_EQ(row.result, SetVendorModelToEvent(&key[0], s)) << row.key;
        std::string vendor, model;
        s.CCSGetCamVendor(vendor);
        s.CCSGetCamModelNo(model);
        EXPECT_EQ(row.vendor, vendor) << row.key;
        EXPECT_EQ(row.model, model) << row.key;
    }
    EXPECT_EQ(-1, SetVendorModelToEvent(nullptr, section));
}

TEST(CamCfgOrder, KeyTableAndComparisons)
{
    EXPECT_EQ(11, GetKeyCount());
    EXPECT_STREQ("snapshot", gCFGKey[10]);
    // The result is true when the first string does not sort before the second, equal strings
    // included. An empty first string also gives true.
    EXPECT_FALSE(StringCompareLessThan("Apple", "Banana"));
    EXPECT_TRUE(StringCompareLessThan("Banana", "Apple"));
    EXPECT_TRUE(StringCompareLessThan("Acme", "Acme"));
    EXPECT_TRUE(StringCompareLessThan("", "x"));
    EXPECT_TRUE(StringCompareLessThan("\xe9", "z"));  // bytes compare unsigned

    CAM_CFG_SECTION a, b;
    a.CCSSetCamVendor("Acme");
    b.CCSSetCamVendor("Acme");
    a.CCSSetCamModelNo("A1");
    b.CCSSetCamModelNo("A1");
    EXPECT_FALSE(a < b);  // equal sections are not "less": a strict weak ordering
    EXPECT_FALSE(b < a);
    b.CCSSetCamModelNo("A10");
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    b.CCSSetCamVendor("acme");
    b.CCSSetCamModelNo("0");
    // The vendor decides before the model: A sorts before a, although model 0 would sort before
    // A1.
    EXPECT_TRUE(a < b);
}

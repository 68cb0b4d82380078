/*
 * Feeds small UPnP device descriptions to CamSearchUPNP and checks which camera records come out,
 * with no network in use. A description passes through several decisions, and each has its own
 * table: the vendor and model names are rewritten and looked up in two configuration files, the
 * presentation URL is split into host and port, and the UDN yields the MAC. Further tests cover
 * the list that collects the records, with its replacement rule and its cap, and the checks on a
 * location before it is fetched. The fixture writes both configuration files before each test body
 * runs, since the expected vendors and models depend on them.
 */
#include "catalogue/camsearch.h"

#include "platform/syspaths.h"
#include "support/fakeclock.h"
#include "support/temproot.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// Section names are vendor*model in the spelling that the name rules produce, so "LevelOne" with
// "FCS-1030" has to become "Levelone*FCS-1030(Ver2)" before it is found. Not every entry leads to
// a supported camera: NameRulesRewriteVendorAndModel expects WVC80N, with its key "unknown-key",
// and IP7137, with the capital in "Vivotek2", to be turned down.
const char kSupport[] =
    "[AXIS*P1344]\napi=axisv5\n"
    "[Panasonic*L100]\napi=panasonicgr2\n"
    "[Levelone*FCS-1030(Ver2)]\napi=level1gr1\n"
    "[Levelone*WCS-2030(Ver3)]\napi=level1gr2\n"
    "[ACTi*ACM-4200]\napi=acti\n"
    "[ACTi*TCM-4301]\napi=actitcm\n"
    "[Y-CAM*X1]\napi=ycam\n"
    "[Vivotek*IP8161]\napi=vivotek7v2\n"
    "[AVIPC*323B]\napi=avipc\n"
    "[AVIPC*M9030]\napi=avipcv2\n"
    "[LINKSYS*WVC80N]\napi=unknown-key\n"
    "[Vivotek*IP7137]\napi=Vivotek2\n"
    "[TRENDNET*TV-IP110]\napi=axis \n";

// The list section maps vendor*model to the name of another section, which holds the video source.
// IQ511 has no entry in kSupport, so the rows that accept it depend on this file alone.
const char kModels[] =
    "[camera*list]\n"
    "IQinVision*IQ511=iq\n"
    "TRENDNET*TV-IP110=tv\n"
    "[iq]\nvideo source=/now.jpg\n"
    "[tv]\nvideo source=/mjpeg.cgi\n";

// An ixml document has to go back through ixmlDocument_free, which releases its whole node tree; a
// plain delete would be wrong. unique_ptr skips the deleter for null, so a failed parse needs no
// special case.
struct DocFree {
    void operator()(IXML_Document* doc) const { ixmlDocument_free(doc); }
};
typedef std::unique_ptr<IXML_Document, DocFree> DocPtr;

// A device description; a null field is left out.
DocPtr Description(const char* manufacturer, const char* modelName, const char* modelNumber,
                   const char* udn, const char* url)
{
    // The fields go inside device, under the default namespace of UPnP descriptions, so the lookup
    // has to find tags below the root element.
    std::string xml = "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
                      "<device>";
    auto tag = [&xml](const char* name, const char* value) {
        // Null leaves the element out, while an empty string would still write an empty element.
        // Values go in unescaped, so a caller that wants a quote or an angle bracket in the text
        // has to pass an entity such as &quot; or &lt;.
        if (value)
            xml += std::string("<") + name + ">" + value + "</" + name + ">";
    };
    tag("manufacturer", manufacturer);
    tag("modelName", modelName);
    tag("modelNumber", modelNumber);
    tag("UDN", udn);
    tag("presentationURL", url);
    xml += "</device></root>";
    // The parser builds its own tree, so the local string may end here. Text that is not well
    // formed gives a null pointer, which is why the table test checks the document before it uses
    // it.
    return DocPtr(ixmlParseBuffer(xml.c_str()));
}

// GoogleTest builds a new fixture for every test, so records added to search in one test are not
// seen by the next.
class CamSearchTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test judges names
        // against missing configuration. ASSERT needs a function returning void, so these lines
        // could not move into a constructor.
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF), kSupport));
        ASSERT_TRUE(WriteFile(EKSysPath(EK_PATH_CAMERA_MODEL_CONF), kModels));
    }

    // Declared before search, so it is built first and destroyed last, and the search object lives
    // entirely within its lifetime.
    TempRoot root;
    CamSearchUPNP search{10};
};

// The last twelve characters, 00408c1a2b3c, are the part that becomes the MAC: they come out in
// pairs and in upper case as 00:40:8C:1A:2B:3C.
const char kUdn[] = "uuid:Upnp-BasicDevice-1_0-00408c1a2b3c";

} // namespace

TEST_F(CamSearchTest, DescriptionsBecomeRecords)
{
    // A UDN that would reach the caller's MAC field as a header or markup.
    static const std::string hostileUdn =
        "uuid:" + std::string(10 * 1024, 'a') + "&quot;\r\n&lt;b&gt;\"x\"00408c1a2b";
    struct Row {
        const char* name;
        const char* manufacturer;
        const char* modelName;
        const char* modelNumber;
        const char* udn;
        const char* url;
        int result;
        const char* vendor;
        const char* model;
        const char* mac;
        const char* ip;
        int port;
        // The announcing address; null for the row's ip (or any address).
        const char* from = nullptr;
    } rows[] = {
        {"mac from the udn, upper case", "AXIS", "AXIS P1344", "P1344", kUdn,
         "http://192.0.2.10/", 0, "AXIS", "P1344", "00:40:8C:1A:2B:3C", "192.0.2.10", 80},
        {"iqinvision uses modelName", "IQinVision", "IQ511", "IQ-other",
         "uuid:aabbccddeeff", "http://192.0.2.11:8080/index.html", 0, "IQinVision", "IQ511",
         "AA:BB:CC:DD:EE:FF", "192.0.2.11", 8080},
        {"others use modelNumber", "iqinvision inc", "IQ511", "IQ-other", "uuid:aabbccddeeff",
         "http://192.0.2.12/", -1, "", "", "", "", 0},
        {"y-cam without a maker", nullptr, nullptr, "Y-CAM X1",
         "uuid:device-00-11-22-aa-bb-cc", "http://192.0.2.13:81", 0, "Y-CAM", "X1",
         "00-11-22-AA-BB-CC", "192.0.2.13", 81},
        {"acti has no mac", "ACTi Corporation", nullptr, "ACM4200-01", kUdn,
         "http://192.0.2.14/", 0, "ACTi", "ACM-4200", "N/A", "192.0.2.14", 80},
        {"acti tcm keeps its name", "ACTi", nullptr, "TCM-4301", kUdn, "http://192.0.2.15/", 0,
         "ACTi", "TCM-4301", "N/A", "192.0.2.15", 80},
        {"unsupported model", "AXIS", nullptr, "Q9999", kUdn, "http://192.0.2.16/", -1, "", "",
         "", "", 0},
        {"unknown driver key without model file entry", "Linksys", nullptr, "WVC80N", kUdn,
         "http://192.0.2.17/", -1, "", "", "", "", 0},
        {"model file model", "TRENDnet", nullptr, "TV-IP110", kUdn, "http://192.0.2.18/", 0,
         "TRENDNET", "TV-IP110", "00:40:8C:1A:2B:3C", "192.0.2.18", 80},
        {"no model number", "AXIS", "P1344", nullptr, kUdn, "http://192.0.2.19/", -1, "", "",
         "", "", 0},
        {"no udn", "AXIS", nullptr, "P1344", nullptr, "http://192.0.2.20/", -1, "", "", "", "",
         0},
        {"short udn leaves the mac empty", "AXIS", nullptr, "P1344", "uuid:1",
         "http://192.0.2.21/", 0, "AXIS", "P1344", "", "192.0.2.21", 80},
        {"short y-cam udn leaves the mac empty", nullptr, nullptr, "Y-CAM X1", "uuid:short",
         "http://192.0.2.22/", 0, "Y-CAM", "X1", "", "192.0.2.22", 80},
        {"udn not ending in hex digits", "AXIS", nullptr, "P1344", "uuid:device-0040-8c1a2b3g",
         "http://192.0.2.27/", 0, "AXIS", "P1344", "", "192.0.2.27", 80},
        {"hostile udn", "AXIS", nullptr, "P1344", hostileUdn.c_str(), "http://192.0.2.28/", 0,
         "AXIS", "P1344", "", "192.0.2.28", 80},
        {"y-cam mixed separators", nullptr, nullptr, "Y-CAM X1", "uuid:00-11:22-aa-bb-cc",
         "http://192.0.2.29/", 0, "Y-CAM", "X1", "", "192.0.2.29", 80},
        {"y-cam with colons", nullptr, nullptr, "Y-CAM X1", "uuid:x-00:11:22:aa:bb:cc",
         "http://192.0.2.29/", 0, "Y-CAM", "X1", "00:11:22:AA:BB:CC", "192.0.2.29", 80},
        {"another host gives the sender's address", "AXIS", nullptr, "P1344", kUdn,
         "http://127.0.0.1:5432/", 0, "AXIS", "P1344", "00:40:8C:1A:2B:3C", "192.0.2.40", 5432,
         "192.0.2.40"},
        {"a name gives the sender's address", "AXIS", nullptr, "P1344", kUdn,
         "http://localhost:5432/", 0, "AXIS", "P1344", "00:40:8C:1A:2B:3C", "192.0.2.41", 5432,
         "192.0.2.41"},
        {"highest port", "AXIS", nullptr, "P1344", kUdn, "http://192.0.2.42:65535/", 0, "AXIS",
         "P1344", "00:40:8C:1A:2B:3C", "192.0.2.42", 65535},
        {"port 0", "AXIS", nullptr, "P1344", kUdn, "http://192.0.2.43:0/", -1, "", "", "", "",
         0, "192.0.2.43"},
        {"port above 65535", "AXIS", nullptr, "P1344", kUdn, "http://192.0.2.43:65536/", -1, "",
         "", "", "", 0, "192.0.2.43"},
        {"negative port", "AXIS", nullptr, "P1344", kUdn, "http://192.0.2.43:-80/", -1, "", "",
         "", "", 0, "192.0.2.43"},
        {"port no number", "AXIS", nullptr, "P1344", kUdn, "http://camera.local:abc/", -1, "",
         "", "", "", 0, "192.0.2.43"},
        {"no presentation url", "AXIS", nullptr, "P1344", kUdn, nullptr, -1, "", "", "", "", 0},
        {"relative url", "AXIS", nullptr, "P1344", kUdn, "/index.html", -1, "", "", "", "", 0},
        {"https url", "AXIS", nullptr, "P1344", kUdn, "https://192.0.2.23/", -1, "", "", "", "",
         0},
        {"model exactly Y-CAM", nullptr, nullptr, "Y-CAM", kUdn, "http://192.0.2.24/", -1, "",
         "", "", "", 0},
        {"host with credentials", "AXIS", nullptr, "P1344", kUdn,
         "http://192.0.2.25@192.0.2.99/", -1, "", "", "", "", 0},
        {"host with a query", "AXIS", nullptr, "P1344", kUdn, "http://192.0.2.26?x=1", -1, "",
         "", "", "", 0},
        {"empty host", "AXIS", nullptr, "P1344", kUdn, "http://", -1, "", "", "", "", 0},
    };
    for (const Row& row : rows) {
        CamSearchUPNP fresh(10);
        DocPtr doc = Description(row.manufacturer, row.modelName, row.modelNumber, row.udn,
                                 row.url);
        // Stops the test on a parse failure, because AddDevice also answers -1 for a null document
        // and a refusal row would then pass for the wrong reason.
        ASSERT_TRUE(doc) << row.name;
        const char* from = row.from ? row.from : row.ip[0] ? row.ip : "192.0.2.99";
        EXPECT_EQ(row.result, fresh.AddDevice(doc.get(), from)) << row.name;
        // A refused description must not leave a partly filled record behind.
        EXPECT_EQ(row.result == 0 ? 1 : 0, fresh.CamCountGet()) << row.name;
        INFO_CAM cam;
        if (row.result != 0) {
            EXPECT_EQ(-1, fresh.CamGet(0, &cam));
            continue;
        }
        // Fatal, since the comparisons below would mean nothing on a record that was not filled
        // in.
        ASSERT_EQ(0, fresh.CamGet(0, &cam));
        EXPECT_EQ(row.vendor, cam.vendor) << row.name;
        EXPECT_EQ(row.model, cam.model) << row.name;
        EXPECT_EQ(row.mac, cam.mac) << row.name;
        EXPECT_EQ(row.ip, cam.ip) << row.name;
        EXPECT_EQ(row.port, cam.port) << row.name;
    }
}

TEST_F(CamSearchTest, SameCameraTwiceIsListedOnce)
{
    // Two documents with equal text but separate trees, so the repeat has to be recognised by its
    // content and not by its pointer.
    DocPtr first = Description("ACTi", nullptr, "ACM4200-01", kUdn, "http://192.0.2.30/");
    DocPtr again = Description("ACTi", nullptr, "ACM4200-01", kUdn, "http://192.0.2.30/");
    DocPtr other = Description("ACTi", nullptr, "ACM4200-01", kUdn, "http://192.0.2.31/");
    EXPECT_EQ(0, search.AddDevice(first.get(), "192.0.2.30"));
    // A repeat with nothing new is answered with -1 although the camera stays listed, so callers
    // cannot read -1 as "not in the list".
    EXPECT_EQ(-1, search.AddDevice(again.get(), "192.0.2.30"));
    EXPECT_EQ(0, search.AddDevice(other.get(), "192.0.2.31"));
    std::list<INFO_CAM> all;
    // The copy keeps the order of adding, which the checks on front and back depend on.
    EXPECT_EQ(0, search.CamAllGet(all));
    ASSERT_EQ(2u, all.size());
    EXPECT_EQ("192.0.2.30", all.front().ip);
    EXPECT_EQ("192.0.2.31", all.back().ip);
    INFO_CAM untouched;
    untouched.vendor = "kept";
    // With two records the valid indexes are 0 and 1, so 2 is the first one out of range. The
    // caller's record must stay as it was on failure.
    EXPECT_EQ(-1, search.CamGet(2, &untouched));
    EXPECT_EQ("kept", untouched.vendor);
    EXPECT_EQ(-1, search.AddDevice(nullptr, "192.0.2.30"));
    // The sender is an address, never a name or nothing.
    for (const char* from : {"", "camera.lan", "192.0.2.32:80", "192.0.2.32/x"}) {
        // The description and its URL are acceptable in themselves, so only the sender's text can
        // cause the refusal. Even a correct address with a port or a path after it is turned down.
        DocPtr doc = Description("AXIS", nullptr, "P1344", kUdn, "http://192.0.2.32/");
        EXPECT_EQ(-1, search.AddDevice(doc.get(), from)) << from;
    }
    EXPECT_EQ(2, search.CamCountGet());
}

// A host that names a new device on every fetch keeps one record per port.
TEST_F(CamSearchTest, ANewUdnFromTheSameAddressAndPortReplacesTheRecord)
{
    // Each round changes only the UDN, and so the MAC. Unlike an exact repeat, a changed
    // description for the same address and port is answered with 0.
    for (int i = 0; i < 50; ++i) {
        char udn[64];
        // %012x always gives twelve hex digits here, enough for a full MAC. The text is 23
        // characters long, well within the buffer.
        snprintf(udn, sizeof udn, "uuid:flood-%012x", i);
        DocPtr doc = Description("AXIS", nullptr, "P1344", udn, "http://192.0.2.50:8080/");
        EXPECT_EQ(0, search.AddDevice(doc.get(), "192.0.2.50")) << i;
    }
    DocPtr otherPort = Description("AXIS", nullptr, "P1344", kUdn, "http://192.0.2.50:8081/");
    EXPECT_EQ(0, search.AddDevice(otherPort.get(), "192.0.2.50"));
    std::list<INFO_CAM> all;
    search.CamAllGet(all);
    ASSERT_EQ(2u, all.size());
    // The last round has i = 49, which is 0x31, hence the final pair 31. The replaced record also
    // keeps its place at the front, ahead of port 8081, which was added later.
    EXPECT_EQ("00:00:00:00:00:31", all.front().mac) << "the newest description holds";
    EXPECT_EQ(8080, all.front().port);
    EXPECT_EQ(8081, all.back().port);
}

// The records share one address and differ by port, which is enough to make each of them a
// separate entry and fill the list.
TEST_F(CamSearchTest, TheListIsCappedAndSaysSoOnce)
{
    testing::internal::CaptureStdout();
    const int cap = static_cast<int>(CamSearchUPNP::kMaxCameras);
    // The five ports above the cap are all refused, which gives the message five chances to appear
    // although it may be printed only once.
    for (int port = 1; port <= cap + 5; ++port) {
        DocPtr doc = Description("AXIS", nullptr, "P1344", kUdn,
                                 ("http://192.0.2.60:" + std::to_string(port) + "/").c_str());
        EXPECT_EQ(port <= cap ? 0 : -1, search.AddDevice(doc.get(), "192.0.2.60")) << port;
    }
    // A listed address still gets its newer description.
    DocPtr newer = Description("AXIS", nullptr, "P1344", "uuid:aabbccddeeff",
                               "http://192.0.2.60:1/");
    // The list is still full at this point. Port 1 is already listed and only its MAC changes, so
    // this is a replacement and the cap does not apply.
    EXPECT_EQ(0, search.AddDevice(newer.get(), "192.0.2.60"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(cap, search.CamCountGet());
    size_t first = out.find("Camera list full");
    EXPECT_NE(std::string::npos, first) << out;
    // Searching again from one past the first hit proves there is no second message. If the first
    // search found nothing, npos + 1 wraps to 0 and this check passes, leaving the failure to the
    // check above.
    EXPECT_EQ(std::string::npos, out.find("Camera list full", first + 1)) << out;
}

// Needs no fixture, because MayFetch is tested without any camera names. Time moves only through
// the fake clock, so the edge of the window can be hit to the microsecond.
TEST(CamSearchFetch, ALocationIsFetchedOncePerWindow)
{
    FakeClock clock;
    EKClockInstall(&clock);
    CamSearchUPNP search(10);
    EXPECT_TRUE(search.MayFetch("http://192.0.2.7:1/a.xml"));
    EXPECT_FALSE(search.MayFetch("http://192.0.2.7:1/a.xml"));
    // The whole URL is the key, so another path on the same host and port has a window of its own.
    EXPECT_TRUE(search.MayFetch("http://192.0.2.7:1/b.xml"));
    // The clock counts microseconds and this stops one short of the window. The next step of 1
    // completes it, which also shows that the refused calls in between did not start the window
    // again.
    clock.Advance(CamSearchUPNP::kRefetchSeconds * 1000000LL - 1);
    EXPECT_FALSE(search.MayFetch("http://192.0.2.7:1/a.xml"));
    clock.Advance(1);
    EXPECT_TRUE(search.MayFetch("http://192.0.2.7:1/a.xml"));

    // Locations remembered are bounded: new ones wait until old ones expire.
    CamSearchUPNP other(10);
    for (size_t i = 0; i < CamSearchUPNP::kMaxLocations; ++i)
        EXPECT_TRUE(other.MayFetch("http://192.0.2.7:2/" + std::to_string(i)));
    // At the limit a new location is refused; the remembered ones are not pushed out to make room
    // for it.
    EXPECT_FALSE(other.MayFetch("http://192.0.2.7:3/new"));
    // The clock stood still while the locations were filled in, so one full window makes them all
    // expire together.
    clock.Advance(CamSearchUPNP::kRefetchSeconds * 1000000LL);
    EXPECT_TRUE(other.MayFetch("http://192.0.2.7:3/new"));
    // The clock is a local variable, so it has to be uninstalled before it goes out of scope or
    // the global pointer would dangle. The checks above are EXPECT, so a failed one still reaches
    // this line.
    EKClockInstall(nullptr);
}

TEST(CamSearchFetch, SenderAddressesAsText)
{
    sockaddr_storage v4{};
    reinterpret_cast<sockaddr_in*>(&v4)->sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.7", &reinterpret_cast<sockaddr_in*>(&v4)->sin_addr);
    sockaddr_storage mapped{};
    reinterpret_cast<sockaddr_in6*>(&mapped)->sin6_family = AF_INET6;
    inet_pton(AF_INET6, "::ffff:192.0.2.8", &reinterpret_cast<sockaddr_in6*>(&mapped)->sin6_addr);
    sockaddr_storage v6{};
    reinterpret_cast<sockaddr_in6*>(&v6)->sin6_family = AF_INET6;
    inet_pton(AF_INET6, "2001:db8::7", &reinterpret_cast<sockaddr_in6*>(&v6)->sin6_addr);
    sockaddr_storage local{};
    // A family without an IP address gives empty text, the same answer as for null, and AddDevice
    // refuses an empty sender.
    local.ss_family = AF_UNIX;
    EXPECT_EQ("192.0.2.7", CamSearchUPNP::SenderIP(&v4));
    EXPECT_EQ("192.0.2.8", CamSearchUPNP::SenderIP(&mapped));
    EXPECT_EQ("2001:db8::7", CamSearchUPNP::SenderIP(&v6));
    EXPECT_EQ("", CamSearchUPNP::SenderIP(&local));
    EXPECT_EQ("", CamSearchUPNP::SenderIP(nullptr));
}

// Rewriting and support are separate results: "Linksys" becomes "LINKSYS" although its camera is
// then turned down. The suffix rule for Panasonic takes A, CN or CE off L100 but leaves LA, LCN
// and L100B alone. For ACTi, "ACM4200-01-A" becomes "ACM-4200", while "ACM4200" without a dash
// stays as it is.
TEST_F(CamSearchTest, NameRulesRewriteVendorAndModel)
{
    struct Row {
        const char* vendor;
        const char* model;
        bool supported;
        const char* newVendor;
        const char* newModel;
    } rows[] = {
        {"Panasonic", "L100A", true, "Panasonic", "L100"},
        {"PANASONIC Corp.", "L100CN", true, "Panasonic", "L100"},
        {"panasonic", "L100CE", true, "Panasonic", "L100"},
        {"Panasonic", "LA", false, "Panasonic", "LA"},
        {"Panasonic", "L100B", false, "Panasonic", "L100B"},
        {"Panasonic", "LCN", false, "Panasonic", "LCN"},
        {"Panasonic", "A", false, "Panasonic", "A"},
        {"Panasonic", "", false, "Panasonic", ""},
        {"LevelOne", "FCS-1030", true, "Levelone", "FCS-1030(Ver2)"},
        {"levelone", "WCS-2030", true, "Levelone", "WCS-2030(Ver3)"},
        {"VIVOTEK INC.", "IP8161", true, "Vivotek", "IP8161"},
        {"Axis Communications", "P1344", true, "AXIS", "P1344"},
        {"axis-acti", "P1344", true, "AXIS", "P1344"},
        {"ACTi", "ACM4200-01-A", true, "ACTi", "ACM-4200"},
        {"ACTi", "TCM-4301", true, "ACTi", "TCM-4301"},
        {"ACTi", "ACM4200", false, "ACTi", "ACM4200"},
        {"ACTi", "AC-1", false, "ACTi", "AC-1"},
        {"ACTi", "-", false, "ACTi", "-"},
        {"Linksys", "WVC80N", false, "LINKSYS", "WVC80N"},
        {"TRENDnet", "TV-IP110", true, "TRENDNET", "TV-IP110"},
        {"AMTK", "AM321M", true, "AVIPC", "323B"},
        {"amtk", "AM9030M", true, "AVIPC", "M9030"},
        {"IQinVision", "IQ511", true, "IQinVision", "IQ511"},
        {"Y-CAM", "X1", true, "Y-CAM", "X1"},
        {"Somebody", "P1344", false, "Somebody", "P1344"},
        // Driver keys match whole and case-sensitively; a model the model file
        // describes still gets the model-driven driver.
        {"Vivotek", "IP7137", false, "Vivotek", "IP7137"},
        {"TRENDNET", "TV-IP110", true, "TRENDNET", "TV-IP110"},
        {"", "", false, "", ""},
    };
    for (const Row& row : rows) {
        // CheckSupportedCamera rewrites its arguments in place, so it gets copies and the row
        // keeps the original names for the failure messages.
        std::string vendor = row.vendor;
        std::string model = row.model;
        EXPECT_EQ(row.supported, search.CheckSupportedCamera(vendor, model))
            << row.vendor << " " << row.model;
        EXPECT_EQ(row.newVendor, vendor) << row.vendor << " " << row.model;
        EXPECT_EQ(row.newModel, model) << row.vendor << " " << row.model;
    }
}

TEST_F(CamSearchTest, PresentationURLs)
{
    struct Row {
        const char* url;
        int result;
        const char* host;
        int port;
    } rows[] = {
        {"http://192.0.2.1", 0, "192.0.2.1", 80},
        {"http://192.0.2.1/", 0, "192.0.2.1", 80},
        {"http://192.0.2.1:8080/index.html", 0, "192.0.2.1", 8080},
        {"http://192.0.2.1:81", 0, "192.0.2.1", 81},
        {"http://192.0.2.1/a:b/c", 0, "192.0.2.1", 80},
        {"http://camera.local:abc/", 0, "camera.local", 0},
        {"http://192.0.2.1: 88x/", 0, "192.0.2.1", 88},
        {"http://", 0, "", 80},
        {"/index.html", -1, "kept", -5},
        {"https://192.0.2.1/", -1, "kept", -5},
        {"HTTP://192.0.2.1/", -1, "kept", -5},
        {"", -1, "kept", -5},
    };
    for (const Row& row : rows) {
        // Start values that no accepted row expects, set again for every row. Where the scheme
        // does not match, including upper-case HTTP, they must come back unchanged.
        std::string host = "kept";
        int port = -5;
        EXPECT_EQ(row.result, search.ParsePresentURL(row.url, host, port)) << row.url;
        EXPECT_EQ(row.host, host) << row.url;
        EXPECT_EQ(row.port, port) << row.url;
    }
}

TEST(CamSearchLocation, OnlyTheSendersOwnAddressIsFetched)
{
    sockaddr_storage v4{};
    auto* in4 = reinterpret_cast<sockaddr_in*>(&v4);
    in4->sin_family = AF_INET;
    inet_pton(AF_INET, "192.0.2.7", &in4->sin_addr);
    sockaddr_storage v6{};
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&v6);
    in6->sin6_family = AF_INET6;
    inet_pton(AF_INET6, "2001:db8::7", &in6->sin6_addr);
    sockaddr_storage mapped{};
    auto* m6 = reinterpret_cast<sockaddr_in6*>(&mapped);
    m6->sin6_family = AF_INET6;
    inet_pton(AF_INET6, "::ffff:192.0.2.7", &m6->sin6_addr);

    struct Row {
        const char* location;
        const sockaddr_storage* sender;
        bool fetched;
    } rows[] = {
        {"http://192.0.2.7:49152/desc.xml", &v4, true},
        {"http://192.0.2.7/desc.xml", &v4, true},
        {"HTTP://192.0.2.7/desc.xml", &v4, true},
        {"http://192.0.2.7", &v4, true},
        {"http://192.0.2.7:49152/desc.xml", &mapped, true},
        {"http://[2001:db8::7]:80/d.xml", &v6, true},
        {"http://127.0.0.1:49152/desc.xml", &v4, false},
        {"http://192.0.2.8/desc.xml", &v4, false},
        {"http://camera.lan/desc.xml", &v4, false},
        {"http://192.0.2.7:80@127.0.0.1/desc.xml", &v4, false},
        {"http://192.0.2.7@127.0.0.1/desc.xml", &v4, false},
        {"http://192.0.2.7x/desc.xml", &v4, false},
        {"https://192.0.2.7/desc.xml", &v4, false},
        {"file:///etc/passwd", &v4, false},
        {"http://[2001:db8::8]/d.xml", &v6, false},
        {"http://192.0.2.7/desc.xml", nullptr, false},
        {nullptr, &v4, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.fetched, CamSearchUPNP::IsLocationFromSender(row.location, row.sender))
            << (row.location ? row.location : "null");
}

TEST_F(CamSearchTest, TagTextAndStatesWithoutTheNetwork)
{
    std::string value = "kept";
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, CamSearchUPNP::GetFirstDocumentItem(nullptr, "UDN", value));
    CamSearchUPNP::PrintEventType(UPNP_DISCOVERY_SEARCH_TIMEOUT);
    // Prints nothing, as the expected output below holds only the lines from the two calls before
    // it.
    CamSearchUPNP::PrintEventType(UPNP_EVENT_RECEIVED);
    EXPECT_EQ("Invalid parameter\nUPNP_DISCOVERY_SEARCH_TIMEOUT\n",
              testing::internal::GetCapturedStdout());
    // Covers three cases in one document: an element without text counts as missing, the first of
    // two elements with the same tag wins, and blanks around its text are kept.
    DocPtr doc(ixmlParseBuffer("<root><UDN></UDN><a> spaced </a><a>second</a></root>"));
    EXPECT_EQ(-1, CamSearchUPNP::GetFirstDocumentItem(doc.get(), "UDN", value));
    EXPECT_EQ(-1, CamSearchUPNP::GetFirstDocumentItem(doc.get(), "missing", value));
    EXPECT_EQ("kept", value);
    EXPECT_EQ(0, CamSearchUPNP::GetFirstDocumentItem(doc.get(), "a", value));
    EXPECT_EQ(" spaced ", value);

    EXPECT_FALSE(search.IsRunning());
    // Stopping a search that was never started is reported as a failure.
    EXPECT_EQ(-1, search.StopSearch());
    EXPECT_EQ(-1, CamSearchUPNP::CallbackHandler(UPNP_DISCOVERY_SEARCH_RESULT, nullptr,
                                                 nullptr));
    // The search object is valid this time, so it is the missing event data that has to be caught.
    EXPECT_EQ(-1, CamSearchUPNP::CallbackHandler(UPNP_DISCOVERY_SEARCH_RESULT, nullptr,
                                                 &search));
}

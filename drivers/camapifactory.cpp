/*
 * Turns a vendor and model into a camera driver object. newCameraAPI gives way to an installed
 * maker; otherwise it looks up the model's capability record, matches its API key against the
 * kVendorDrivers table and calls that row's maker, and falls back to a driver built from the model
 * description when none came out. newUserDefinedAPI skips all of this, the installed maker
 * included. The drivers built here come from plain new and pass to the caller, who must expect
 * null.
 */
#include "driver/camapifactory.h"

#include "catalogue/cameracatalogue.h"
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

#include <atomic>
#include <new>

namespace {

typedef CameraAPI* (*VendorDriverMaker)(std::string host, int port, std::string user,
                                        std::string password, std::string channel,
                                        CameraCap& cap);

// One instance per driver class gives the table function pointers of a single type. nothrow turns
// a failed allocation into null.
template <typename Driver>
CameraAPI* Make(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& cap)
{
    return new (std::nothrow) Driver(host, port, user, password, channel, cap);
}

struct VendorDriverRow {
    const char* key;
    VendorDriverMaker make;
};

// Compared whole and case-sensitively, in this order; the first equal key decides.
const VendorDriverRow kVendorDrivers[] = {
    {"axis", Make<AXISAPI>},
    {"axisv3s", Make<AXISAPI_V3S>},
    {"axisv5", Make<AXISAPI_V5>},
    {"axisv5s", Make<AXISAPI_V5S>},
    {"axisv5m7", Make<AXISAPI_V5_M7>},
    {"acti", Make<ACTiAPI>},
    {"actitcm", Make<ACTiAPI_TCM>},
    {"mobotix", Make<MOBOTIXAPI>},
    {"mobotixv2", Make<MOBOTIXAPI_V2>},
    {"panasonicfw1", Make<PanaFw1API>},
    {"panasonicfw3", Make<PanaFw3API>},
    {"panasonicgr2", Make<PanasonicGr2API>},
    {"vivotek2", Make<Vivotek2API>},
    {"vivotek7v1", Make<Vivotek7v1API>},
    {"vivotek7v2", Make<Vivotek7v2API>},
    {"vivotek2mp", Make<Vivotek2MPAPI>},
    {"level1gr1", Make<LevelOneGr1API>},
    {"level1gr2", Make<LevelOneGr2API>},
    {"avipc", Make<AVIPCAPI>},
    {"avipcv2", Make<AVIPCAPI_V2>},
    {"sparklan", Make<SparkLANAPI>},
    {"ycam", Make<YCAMAPI>},
    {"dlinkdcsv9", Make<DLinkDCSV9API>},
    {"iqeyev1", Make<IQEYEAPI_V1>},
    {"iqeyev2", Make<IQEYEAPI_V2>},
    {"jvc", Make<JVCAPI>},
    {"sonygen2", Make<SONYAPI_GEN2>},
    {"sonygen3", Make<SONYAPI_GEN3>},
    {"sonygen4", Make<SONYAPI_GEN4>},
    {"edimaxv1", Make<EDIMAXAPI_V1>},
    {"edimaxv2", Make<EDIMAXAPI_V2>},
};

// Counted from the array, so the index functions follow the table. The 31 asserted below must be
// changed on purpose with each row added or removed, or the build stops.
const int kVendorDriverCount = sizeof(kVendorDrivers) / sizeof(kVendorDrivers[0]);
static_assert(kVendorDriverCount == 31, "one row per vendor driver key");

CameraAPI* newModeledAPI(std::string host, int port, std::string user, std::string password,
                         std::string vendor, std::string model, std::string channel)
{
    CameraDescMap desc;
    // Without a description there is nothing to build the driver from, so the result is null.
    if (loadCameraModel(vendor, model, desc) != 0)
        return nullptr;
    return new (std::nothrow) ModeledAPI(host, port, user, password, channel, desc);
}

} // namespace

const char* CamApiDriverKey(int index)
{
    // Valid indexes are 0 to 30; outside them the result is null.
    return index >= 0 && index < kVendorDriverCount ? kVendorDrivers[index].key : nullptr;
}

int CamApiDriverKeyCount()
{
    return kVendorDriverCount;
}

namespace {
// Atomic, so that a maker can be installed while other threads create drivers. Null, the initial
// value, selects the built-in lookup.
std::atomic<CameraAPIMaker> gInstalledMaker{nullptr};
}

void CamApiInstallMaker(CameraAPIMaker maker)
{
    gInstalledMaker.store(maker);
}

CameraAPI* newCameraAPI(std::string host, int port, std::string user, std::string password,
                        std::string vendor, std::string model, std::string channel)
{
    // Loaded once, so the pointer tested is the pointer called. Its result is final: a null from
    // it does not lead on to the built-in drivers.
    if (CameraAPIMaker maker = gInstalledMaker.load())
        return maker(host, port, user, password, vendor, model, channel);
    CameraAPI* driver = nullptr;
    {
        // The record lives only in this block, so a driver must copy what it keeps from the
        // reference, as SparkLANAPI does with cap = record.
        CameraCap cap;
        if (GetCameraCap(vendor, model, cap) == 0) {
            std::string key = cap.GetAPI();
            for (const VendorDriverRow& row : kVendorDrivers) {
                if (key == row.key) {
                    driver = row.make(host, port, user, password, channel, cap);
                    break;
                }
            }
        }
    }
    // Null here means no record, no row for its key, or a failed allocation; all three go on to
    // the model description.
    if (driver != nullptr)
        return driver;
    return newModeledAPI(host, port, user, password, vendor, model, channel);
}

CameraAPI* newUserDefinedAPI(std::string host, int port, std::string user, std::string password,
                             std::string path, std::string channel)
{
    // The driver takes the channel before the path.
    return new (std::nothrow) UserDefinedCameraAPI(host, port, user, password, channel, path);
}

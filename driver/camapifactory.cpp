/*
 * Turns a vendor and model into a driver object on one of two roads. The capability record found
 * for the model carries a key, and a fixed table maps that key to a maker function. When this
 * yields no driver, the model file is asked instead, and a model unknown there ends in null. The
 * caller owns the object that comes back.
 */
#include "driver/camapifactory.h"

#include "catalogue/cameracatalogue.h"

#include <new>

namespace {

// A driver with the base behaviour only, holding the model's record. It
// stands in the rows of the key table and on the model-driven road until
// their driver classes are built; each row then names its own class.
class BaseOnlyAPI : public CameraAPI {
public:
    BaseOnlyAPI(std::string host, int port, std::string user, std::string password,
                std::string channel, CameraCap& record)
        : CameraAPI(host, port, user, password, channel)
    {
        // The record belongs to the maker's caller and is gone when that returns, so it is
        // assigned to the member and not kept as a reference.
        cap = record;
    }
};

typedef CameraAPI* (*VendorDriverMaker)(std::string host, int port, std::string user,
                                        std::string password, std::string channel,
                                        CameraCap& cap);

// Gives each driver class a maker of the same signature, so that a pointer to it fits a table row.
// Driver must derive from CameraAPI and take these six arguments in this order.
template <typename Driver>
CameraAPI* MakeDriver(std::string host, int port, std::string user, std::string password,
                      std::string channel, CameraCap& cap)
{
    // A failed allocation of the object gives null instead of an exception; newCameraAPI then goes
    // on to the model file.
    return new (std::nothrow) Driver(host, port, user, password, channel, cap);
}

struct VendorDriverRow {
    const char* key;
    VendorDriverMaker make;
};

// Compared whole and case-sensitively, in this order; the first equal key decides.
const VendorDriverRow kVendorDrivers[] = {
    {"axis", MakeDriver<BaseOnlyAPI>},         {"axisv3s", MakeDriver<BaseOnlyAPI>},
    {"axisv5", MakeDriver<BaseOnlyAPI>},       {"axisv5s", MakeDriver<BaseOnlyAPI>},
    {"axisv5m7", MakeDriver<BaseOnlyAPI>},     {"acti", MakeDriver<BaseOnlyAPI>},
    {"actitcm", MakeDriver<BaseOnlyAPI>},      {"mobotix", MakeDriver<BaseOnlyAPI>},
    {"mobotixv2", MakeDriver<BaseOnlyAPI>},    {"panasonicfw1", MakeDriver<BaseOnlyAPI>},
    {"panasonicfw3", MakeDriver<BaseOnlyAPI>}, {"panasonicgr2", MakeDriver<BaseOnlyAPI>},
    {"vivotek2", MakeDriver<BaseOnlyAPI>},     {"vivotek7v1", MakeDriver<BaseOnlyAPI>},
    {"vivotek7v2", MakeDriver<BaseOnlyAPI>},   {"vivotek2mp", MakeDriver<BaseOnlyAPI>},
    {"level1gr1", MakeDriver<BaseOnlyAPI>},    {"level1gr2", MakeDriver<BaseOnlyAPI>},
    {"avipc", MakeDriver<BaseOnlyAPI>},        {"avipcv2", MakeDriver<BaseOnlyAPI>},
    {"sparklan", MakeDriver<BaseOnlyAPI>},     {"ycam", MakeDriver<BaseOnlyAPI>},
    {"dlinkdcsv9", MakeDriver<BaseOnlyAPI>},   {"iqeyev1", MakeDriver<BaseOnlyAPI>},
    {"iqeyev2", MakeDriver<BaseOnlyAPI>},      {"jvc", MakeDriver<BaseOnlyAPI>},
    {"sonygen2", MakeDriver<BaseOnlyAPI>},     {"sonygen3", MakeDriver<BaseOnlyAPI>},
    {"sonygen4", MakeDriver<BaseOnlyAPI>},     {"edimaxv1", MakeDriver<BaseOnlyAPI>},
    {"edimaxv2", MakeDriver<BaseOnlyAPI>},
};

const int kVendorDriverCount = sizeof(kVendorDrivers) / sizeof(kVendorDrivers[0]);
// Adding or dropping a row stops the build until this number is changed with it.
static_assert(sizeof(kVendorDrivers) / sizeof(kVendorDrivers[0]) == 31,
              "one row per vendor driver key");

CameraAPI* newModeledAPI(std::string host, int port, std::string user, std::string password,
                         std::string vendor, std::string model, std::string channel)
{
    CameraDescMap desc;
    // The lookup only decides whether a driver is made; the record below comes from two fixed
    // entries.
    if (loadCameraModel(vendor, model, desc) != 0)
        return nullptr;
    CameraDescMap record = {{"api", "modeled"}, {"mjpeg", "http"}};
    CameraCap cap(record);
    return MakeDriver<BaseOnlyAPI>(host, port, user, password, channel, cap);
}

} // namespace

const char* CamApiDriverKey(int index)
{
    // Index 0 gives "axis" and 30 gives "edimaxv2"; -1 and 31 give null.
    return index >= 0 && index < kVendorDriverCount ? kVendorDrivers[index].key : nullptr;
}

int CamApiDriverKeyCount()
{
    return kVendorDriverCount;
}

CameraAPI* newCameraAPI(std::string host, int port, std::string user, std::string password,
                        std::string vendor, std::string model, std::string channel)
{
    CameraAPI* driver = nullptr;
    {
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
    // Still null after a failed record lookup, a key without a row or a failed allocation; all
    // three take the second road.
    if (driver != nullptr)
        return driver;
    return newModeledAPI(host, port, user, password, vendor, model, channel);
}

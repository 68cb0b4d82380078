#include "catalogue/cameracfg.h"

#include "platform/zumtconf.h"

#include <algorithm>
#include <climits>
#include <map>
#include <new>
#include <cstdlib>
#include <cstring>

const char* const gCFGKey[] = {
    "port",     "video source", "pan left", "pan right", "tilt up",  "tilt down",
    "zoom in",  "zoom out",     "home pos", "stop ptz",  "snapshot", "end of key",
};

namespace {

const char kNoValue[] = "N/A";
const char kListSection[] = "camera*list";

int TextResult(const std::string& field)
{
    return field == kNoValue ? CCFG_NO_VALUE : CCFG_OK;
}

int ReadPort(const char* value)
{
    long long number = strtoll(value, nullptr, 10);
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return static_cast<int>(number);
}

} // namespace

int GetKeyCount()
{
    int count = 0;
    while (strncmp(gCFGKey[count], "end of key", 10) != 0)
        ++count;
    return count;
}

bool StringCompareLessThan(std::string a, std::string b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x > y;
    }
    return true;
}

CAM_CFG_SECTION::CAM_CFG_SECTION()
    : port(-1), camVendor(kNoValue), camModelNo(kNoValue), pathVideoSrc(kNoValue),
      pathSnapShot(kNoValue), pathPanLeft(kNoValue), pathPanRight(kNoValue),
      pathTiltUp(kNoValue), pathTiltDown(kNoValue), pathZoomIn(kNoValue),
      pathZoomOut(kNoValue), pathHomePos(kNoValue), pathStopPTZ(kNoValue)
{
}

int CAM_CFG_SECTION::CCSectionCopy(const CAM_CFG_SECTION& source)
{
    int number = 0;
    std::string text;
    source.CCSGetPort(number);
    CCSSetPort(number);
    source.CCSGetCamVendor(text);
    CCSSetCamVendor(text);
    source.CCSGetCamModelNo(text);
    CCSSetCamModelNo(text);
    source.CCSGetPathVideoSrc(text);
    CCSSetPathVideoSrc(text);
    source.CCSGetPathSnapShot(text);
    CCSSetPathSnapShot(text);
    source.CCSGetPathPanLeft(text);
    CCSSetPathPanLeft(text);
    source.CCSGetPathPanRight(text);
    CCSSetPathPanRight(text);
    source.CCSGetPathTiltUp(text);
    CCSSetPathTiltUp(text);
    source.CCSGetPathTiltDown(text);
    CCSSetPathTiltDown(text);
    source.CCSGetPathZoomIn(text);
    CCSSetPathZoomIn(text);
    source.CCSGetPathZoomOut(text);
    CCSSetPathZoomOut(text);
    source.CCSGetPathHomePos(text);
    CCSSetPathHomePos(text);
    source.CCSGetPathStopPTZ(text);
    CCSSetPathStopPTZ(text);
    return 0;
}

// Byte order (unsigned), a text before any longer text that begins with it:
// a strict weak ordering, as the sort needs.
bool CAM_CFG_SECTION::operator<(const CAM_CFG_SECTION& other) const
{
    int byVendor = camVendor.compare(other.camVendor);
    if (byVendor != 0)
        return byVendor < 0;
    return camModelNo.compare(other.camModelNo) < 0;
}

int CAM_CFG_SECTION::CCSGetPort(int& value) const
{
    value = port;
    return port == -1 ? CCFG_NO_VALUE : CCFG_OK;
}

int CAM_CFG_SECTION::CCSSetPort(int value)
{
    port = value;
    return 0;
}

#define CCS_TEXT_FIELD(Name, field)                                                            \
    int CAM_CFG_SECTION::CCSGet##Name(std::string& value) const                                \
    {                                                                                          \
        value = field;                                                                         \
        return TextResult(field);                                                              \
    }                                                                                          \
    int CAM_CFG_SECTION::CCSSet##Name(std::string value)                                       \
    {                                                                                          \
        field = value;                                                                         \
        return 0;                                                                              \
    }

CCS_TEXT_FIELD(CamVendor, camVendor)
CCS_TEXT_FIELD(CamModelNo, camModelNo)
CCS_TEXT_FIELD(PathVideoSrc, pathVideoSrc)
CCS_TEXT_FIELD(PathSnapShot, pathSnapShot)
CCS_TEXT_FIELD(PathPanLeft, pathPanLeft)
CCS_TEXT_FIELD(PathPanRight, pathPanRight)
CCS_TEXT_FIELD(PathTiltUp, pathTiltUp)
CCS_TEXT_FIELD(PathTiltDown, pathTiltDown)
CCS_TEXT_FIELD(PathZoomIn, pathZoomIn)
CCS_TEXT_FIELD(PathZoomOut, pathZoomOut)
CCS_TEXT_FIELD(PathHomePos, pathHomePos)
CCS_TEXT_FIELD(PathStopPTZ, pathStopPTZ)

#undef CCS_TEXT_FIELD

int SetVendorModelToEvent(char* key, CAM_CFG_SECTION& section)
{
    if (key == nullptr)
        return -1;
    std::string text = key;
    size_t vendorStart = text.find_first_not_of('*');
    if (vendorStart == std::string::npos)
        return -1;
    size_t vendorEnd = text.find('*', vendorStart);
    if (vendorEnd == std::string::npos)
        return -1;
    size_t modelStart = text.find_first_not_of('*', vendorEnd);
    if (modelStart == std::string::npos)
        return -1;
    size_t modelEnd = text.find('*', modelStart);
    if (modelEnd == std::string::npos)
        modelEnd = text.size();
    section.CCSSetCamVendor(text.substr(vendorStart, vendorEnd - vendorStart));
    section.CCSSetCamModelNo(text.substr(modelStart, modelEnd - modelStart));
    return 0;
}

int AssignKeyToEvent(CAM_CFG_SECTION& section, const char* key, const char* value)
{
    if (key == nullptr || value == nullptr)
        return -1;
    if (strcmp(key, "port") == 0)
        return section.CCSSetPort(ReadPort(value));
    typedef int (CAM_CFG_SECTION::*Setter)(std::string);
    static const struct {
        const char* key;
        Setter setter;
    } kPaths[] = {
        {"video source", &CAM_CFG_SECTION::CCSSetPathVideoSrc},
        {"pan left", &CAM_CFG_SECTION::CCSSetPathPanLeft},
        {"pan right", &CAM_CFG_SECTION::CCSSetPathPanRight},
        {"tilt up", &CAM_CFG_SECTION::CCSSetPathTiltUp},
        {"tilt down", &CAM_CFG_SECTION::CCSSetPathTiltDown},
        {"zoom in", &CAM_CFG_SECTION::CCSSetPathZoomIn},
        {"zoom out", &CAM_CFG_SECTION::CCSSetPathZoomOut},
        {"home pos", &CAM_CFG_SECTION::CCSSetPathHomePos},
        {"stop ptz", &CAM_CFG_SECTION::CCSSetPathStopPTZ},
        {"snapshot", &CAM_CFG_SECTION::CCSSetPathSnapShot},
    };
    for (const auto& row : kPaths) {
        if (strcmp(key, row.key) == 0)
            return (section.*row.setter)(value);
    }
    return -1;
}

// The file is read and parsed once, however many models it lists.
int CAMERA_CFG::CCFGLoad(const char* path)
{
    if (path == nullptr)
        return CCFG_ERR_ARGUMENT;
    std::vector<EKConfSection> all;
    int result;
    try {
        result = EKConfFileSections(path, all);
    } catch (const std::bad_alloc&) {
        return CCFG_ERR_MEMORY;
    }
    if (result < 0)
        return result == ZUMT_CONF_ERR_FILE ? CCFG_ERR_LIST : CCFG_ERR_MEMORY;
    std::map<std::string, const EKConfSection*> byName;
    for (const EKConfSection& section : all)
        byName.emplace(section.name, &section);
    auto list = byName.find(kListSection);
    if (list == byName.end())
        return CCFG_ERR_LIST;

    CAM_CFG_SECTION working;
    for (const auto& entry : list->second->keys) {
        auto model = byName.find(entry.second);
        if (model == byName.end())
            return CCFG_ERR_SECTION;
        std::vector<char> key(entry.first.begin(), entry.first.end());
        key.push_back('\0');
        // A list key without both names describes no model: it is skipped.
        if (SetVendorModelToEvent(key.data(), working) != 0)
            continue;
        for (int k = 0; k < GetKeyCount(); ++k) {
            const char* value = kNoValue;
            for (const auto& pair : model->second->keys) {
                if (pair.first == gCFGKey[k])
                    value = pair.second.c_str();
            }
            AssignKeyToEvent(working, gCFGKey[k], value);
        }
        sections.push_back(working);
    }
    CCFGSort();
    return CCFG_OK;
}

int CAMERA_CFG::CCFGGetCount() const
{
    return static_cast<int>(sections.size());
}

int CAMERA_CFG::CCFGGetByIndex(int index, CAM_CFG_SECTION& section) const
{
    if (index < 0 || index >= CCFGGetCount())
        return CCFG_ERR_ARGUMENT;
    section.CCSectionCopy(sections[static_cast<size_t>(index)]);
    return CCFG_OK;
}

int CAMERA_CFG::CCFGGetByName(std::string vendor, std::string model,
                              CAM_CFG_SECTION& section) const
{
    for (const CAM_CFG_SECTION& candidate : sections) {
        std::string v;
        std::string m;
        candidate.CCSGetCamVendor(v);
        candidate.CCSGetCamModelNo(m);
        if (v == vendor && m == model) {
            section.CCSectionCopy(candidate);
            return CCFG_OK;
        }
    }
    return CCFG_ERR_NOT_FOUND;
}

void CAMERA_CFG::CCFGSort()
{
    std::sort(sections.begin(), sections.end());
}

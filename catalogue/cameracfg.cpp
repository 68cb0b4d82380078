/*
 * Reads the camera model file into a sorted vector of records and hands out copies of them by
 * index or by name. CCFGLoad must come first: it parses the whole file, then follows the list
 * section, where each key names a vendor and model and each value names the section with that
 * model's settings. The settings reach a record through two tables that run in step, gCFGKey for
 * the key texts and kSetters for the matching setters. A setting that is absent is kept as a
 * marker value, which the getters report through their result.
 */
#include "catalogue/cameracfg.h"

#include "platform/zumtconf.h"

#include <algorithm>
#include <climits>
#include <unordered_map>
#include <new>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

// A key's position here is also its index in kSetters, so both tables must change together. The
// port stays first, because AssignKeyAt treats index 0 as a number, and "end of key" stays last,
// because GetKeyCount stops there.
const char* const gCFGKey[] = {
    "port",     "video source", "pan left", "pan right", "tilt up",  "tilt down",
    "zoom in",  "zoom out",     "home pos", "stop ptz",  "snapshot", "end of key",
};

namespace {

// Marks a text as absent. The mark is compared by content, so a file that spells out N/A for a
// path has the same effect as leaving the key out.
const char kNoValue[] = "N/A";
const char kListSection[] = "camera*list";

int TextResult(const std::string& field)
{
    return field == kNoValue ? CCFG_NO_VALUE : CCFG_OK;
}

// Takes the leading digits and clamps to the range of int: "8080" gives 8080 and a text without
// digits gives 0.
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

// Counts up to the end mark, which gives 11 for the present table. Without that mark the loop
// would run off the array.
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

// Starts each field at its absent mark, so every getter of a fresh record reports CCFG_NO_VALUE.
CAM_CFG_SECTION::CAM_CFG_SECTION()
    : port(-1), camVendor(kNoValue), camModelNo(kNoValue), pathVideoSrc(kNoValue),
      pathSnapShot(kNoValue), pathPanLeft(kNoValue), pathPanRight(kNoValue),
      pathTiltUp(kNoValue), pathTiltDown(kNoValue), pathZoomIn(kNoValue),
      pathZoomOut(kNoValue), pathHomePos(kNoValue), pathStopPTZ(kNoValue)
{
}

// The getter results are ignored on purpose: a getter writes its output even for an absent field,
// so the marks are copied like other values. That also makes it sound to reuse one text variable,
// as each call overwrites it.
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

// -1 is the absent mark of the port, which has no text to hold N/A.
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

// Makes the getter and setter of one text field. The getter fills value in both cases and only its
// result tells a real text from the mark, so callers must check the result before using the text.
#define CCS_TEXT_FIELD(Name, field)                                                            \
    int CAM_CFG_SECTION::CCSGet##Name(std::string& value) const                                \
    {                                                                                          \
        value = field;                                                                         \
        return TextResult(field);                                                              \
    }                                                                                          \
    int CAM_CFG_SECTION::CCSSet##Name(std::string value)                                       \
    {                                                                                          \
        field = std::move(value);                                                              \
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
    std::string_view text = key;
    // Runs of stars count as one separator and leading ones are skipped; anything after the
    // model's closing star is ignored. "*v**m*x" gives vendor "v" and model "m".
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
    // Both names are known by now, so a key that fails leaves the section unchanged.
    section.CCSSetCamVendor(std::string(text.substr(vendorStart, vendorEnd - vendorStart)));
    section.CCSSetCamModelNo(std::string(text.substr(modelStart, modelEnd - modelStart)));
    return 0;
}

namespace {

typedef int (CAM_CFG_SECTION::*PathSetter)(std::string);

// The setter of each key of gCFGKey, in its order; the port (first) is read
// as a number instead.
const PathSetter kSetters[] = {
    nullptr,
    &CAM_CFG_SECTION::CCSSetPathVideoSrc,
    &CAM_CFG_SECTION::CCSSetPathPanLeft,
    &CAM_CFG_SECTION::CCSSetPathPanRight,
    &CAM_CFG_SECTION::CCSSetPathTiltUp,
    &CAM_CFG_SECTION::CCSSetPathTiltDown,
    &CAM_CFG_SECTION::CCSSetPathZoomIn,
    &CAM_CFG_SECTION::CCSSetPathZoomOut,
    &CAM_CFG_SECTION::CCSSetPathHomePos,
    &CAM_CFG_SECTION::CCSSetPathStopPTZ,
    &CAM_CFG_SECTION::CCSSetPathSnapShot,
};

// Does no checks of its own: index must lie below GetKeyCount() and value must not be null. Index
// 0 has to be caught first, since its setter is null.
int AssignKeyAt(CAM_CFG_SECTION& section, int index, const char* value)
{
    if (index == 0)
        return section.CCSSetPort(ReadPort(value));
    return (section.*kSetters[index])(value);
}

} // namespace

int AssignKeyToEvent(CAM_CFG_SECTION& section, const char* key, const char* value)
{
    if (key == nullptr || value == nullptr)
        return -1;
    // Key texts must match exactly. The loop ends before the end mark, so "end of key" is not
    // accepted as a key.
    for (int k = 0; k < GetKeyCount(); ++k) {
        if (strcmp(key, gCFGKey[k]) == 0)
            return AssignKeyAt(section, k, value);
    }
    return -1;
}

// The file is read and parsed once, however many models it lists.
int CAMERA_CFG::CCFGLoad(const char* path)
{
    if (path == nullptr)
        return CCFG_ERR_ARGUMENT;
    // Owns all the text for the rest of the load. The views, pointers and c_str values below refer
    // into it, so it must not change or go away before the records are built.
    std::vector<EKConfSection> all;
    int result;
    try {
        result = EKConfFileSections(path, all);
    } catch (const std::bad_alloc&) {
        return CCFG_ERR_MEMORY;
    }
    // A file error gives the same code as a file without the list section, so callers cannot tell
    // the two apart.
    if (result < 0)
        return result == ZUMT_CONF_ERR_FILE ? CCFG_ERR_LIST : CCFG_ERR_MEMORY;
    // Finds sections by name without rescanning the file for each model. emplace keeps the first
    // section when a name occurs twice.
    std::unordered_map<std::string_view, const EKConfSection*> byName;
    byName.reserve(all.size());
    for (const EKConfSection& section : all)
        byName.emplace(section.name, &section);
    auto list = byName.find(kListSection);
    if (list == byName.end())
        return CCFG_ERR_LIST;

    const int keyCount = GetKeyCount();
    // Room for one more record per list entry, an upper bound as some entries may be skipped.
    // Records are appended to those already held, so a load into a used object adds to it.
    sections.reserve(sections.size() + list->second->keys.size());
    std::vector<char> key;
    // The value of each key of the table in a model section (keys are unique
    // within a section).
    std::vector<const char*> values(static_cast<size_t>(keyCount));
    std::vector<std::string_view> keyNames(gCFGKey, gCFGKey + keyCount);
    for (const auto& entry : list->second->keys) {
        // The entry's value names the model's section. A name that is not in the file ends the
        // whole load, and this is tested before the entry's key is looked at.
        auto model = byName.find(entry.second);
        if (model == byName.end())
            return CCFG_ERR_SECTION;
        // SetVendorModelToEvent takes a writable, null-terminated char pointer, so the key is
        // copied into this buffer, which is reused from entry to entry.
        key.assign(entry.first.begin(), entry.first.end());
        key.push_back('\0');
        CAM_CFG_SECTION working;
        // A list key without both names describes no model: it is skipped.
        if (SetVendorModelToEvent(key.data(), working) != 0)
            continue;
        // Needed for each model: without the reset, a key missing from this section would keep the
        // value of the model before it.
        std::fill(values.begin(), values.end(), kNoValue);
        for (const auto& pair : model->second->keys) {
            for (int k = 0; k < keyCount; ++k) {
                // Places each value at its key's table position, whatever the order in the file:
                // "pan left" goes to values[2]. Keys outside the table match nothing and are
                // dropped.
                if (std::string_view(pair.first) == keyNames[static_cast<size_t>(k)]) {
                    values[static_cast<size_t>(k)] = pair.second.c_str();
                    break;
                }
            }
        }
        for (int k = 0; k < keyCount; ++k)
            AssignKeyAt(working, k, values[static_cast<size_t>(k)]);
        sections.push_back(std::move(working));
    }
    CCFGSort();
    return CCFG_OK;
}

int CAMERA_CFG::CCFGGetCount() const
{
    return static_cast<int>(sections.size());
}

// An index outside 0 to count - 1 leaves the caller's section as it was.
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
    // Walks the records from the start and compares both names exactly, including case. The caller
    // gets a copy, so changing it does not touch the stored record.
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

// The order is found on positions and the records are then moved once: a
// record holds thirteen strings, too many to swap about.
void CAMERA_CFG::CCFGSort()
{
    struct Entry {
        std::string_view vendor;
        std::string_view model;
        size_t at;
    };
    // The entries hold views of the names inside sections, so sections must stay as it is until
    // the sort is done.
    std::vector<Entry> order;
    order.reserve(sections.size());
    for (size_t i = 0; i < sections.size(); ++i)
        order.push_back(Entry{sections[i].camVendor, sections[i].camModelNo, i});
    // The order of operator<.
    std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) {
        int byVendor = a.vendor.compare(b.vendor);
        return byVendor != 0 ? byVendor < 0 : a.model.compare(b.model) < 0;
    });
    std::vector<CAM_CFG_SECTION> sorted;
    sorted.reserve(sections.size());
    // Each position occurs once in order, so each record is moved from once. With records b, c, a
    // the positions come out as 2, 0, 1 and sorted receives a, b, c.
    for (const Entry& entry : order)
        sorted.push_back(std::move(sections[entry.at]));
    sections.swap(sorted);
}

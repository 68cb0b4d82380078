/*
 * Answers which camera models are known and what one model can do, by joining two configuration
 * files. GetCameraCap tries the support file first, falls back to the model file, and passes the
 * resulting key map to the CameraCap constructor. The model file yields only URL-style paths per
 * model, so capabilities are inferred from which paths exist. The listing functions collect names
 * from both files into one ordered set, which merges a model found in both.
 */
#include "catalogue/cameracatalogue.h"

#include "catalogue/cameracfg.h"
#include "platform/syspaths.h"
#include "platform/zumtconf.h"
#include "platform/zumtcontainers.h"

namespace {

const int kContainerSize = 1024;

// One owner for each platform container.
struct HashOwner {
    // The file and key calls get the address of this pointer and can replace the container, so the
    // destructor frees whichever one is held at the end. An owner must not be copied, as both
    // copies would free the same container.
    ZUMTSZHASH* hash;
    explicit HashOwner(ZUMTSZHASH* h) : hash(h) {}
    ~HashOwner() { ZUMTSzHashFree(hash); }
};

struct ListOwner {
    ZUMTSZLIST* list;
    explicit ListOwner(ZUMTSZLIST* l) : list(l) {}
    ~ListOwner() { ZUMTSzListFree(list); }
};

} // namespace

bool CameraModel::operator==(const CameraModel& other) const
{
    return vendor == other.vendor && model == other.model;
}

// The set in enumCameraModels finds duplicates with this order, so it must compare the same two
// fields as operator==.
bool operator<(const CameraModel& a, const CameraModel& b)
{
    int byVendor = a.vendor.compare(b.vendor);
    if (byVendor != 0)
        return byVendor < 0;
    return a.model.compare(b.model) < 0;
}

int GetCameraCap(std::string vendor, std::string model, CameraCap& cap)
{
    CameraDescMap desc;
    // A failed load leaves desc empty, so the fallback starts from nothing and the two sources are
    // not mixed.
    if (loadCameraDesc(vendor, model, desc) != 0) {
        CameraDescMap paths;
        if (loadCameraModel(vendor, model, paths) == 0) {
            desc["mjpeg"] = "http";
            desc["api"] = "modeled";
            // One direction stands for the whole axis: a path for "pan left" is enough to report
            // pan, whether or not "pan right" exists.
            if (paths.count("pan left"))
                desc["pan"] = "yes";
            if (paths.count("tilt up"))
                desc["tilt"] = "yes";
            if (paths.count("zoom in"))
                desc["zoom"] = "yes";
        } else {
            desc["mjpeg"] = "http";
        }
    }
    // Set last, so the names asked for replace any "vendor" or "model" key of the section.
    desc["vendor"] = vendor;
    desc["model"] = model;
    cap = CameraCap(desc);
    return 0;
}

int loadCameraDesc(std::string vendor, std::string model, CameraDescMap& desc)
{
    HashOwner hash(PshZUMTSzHashAlloc(kContainerSize));
    ListOwner keys(PslZUMTSzListAlloc(kContainerSize));
    if (hash.hash == nullptr || keys.list == nullptr)
        return -1;
    std::string section = vendor + "*" + model;
    int n = ZUMTFileGetSection(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF), section.c_str(),
                               &hash.hash);
    if (n <= 0)
        return -1;
    if (ZUMTSzHashEnumKey(hash.hash, &keys.list) < 0)
        return -1;
    // Collected apart from desc, as string copies, so nothing in the result points into the
    // containers freed on return.
    CameraDescMap added;
    for (int i = 0; i < n; ++i) {
        const char* key = SzZUMTSzListGet(keys.list, i);
        const char* value = key != nullptr ? SzZUMTSzHashGetValue(hash.hash, key) : nullptr;
        if (value == nullptr)
            continue;
        added.emplace(key, value);
    }
    // map::insert keeps the entries desc holds already.
    desc.insert(added.begin(), added.end());
    return 0;
}

int loadCameraModel(std::string vendor, std::string model, CameraDescMap& desc)
{
    // Cleared before any step that can fail, and filled only after the video source is found, so
    // each -1 leaves the map empty.
    desc.clear();
    CAMERA_CFG cfg;
    if (cfg.CCFGLoad(EKSysPath(EK_PATH_CAMERA_MODEL_CONF)) != 0)
        return -1;
    CAM_CFG_SECTION section;
    if (cfg.CCFGGetByName(vendor, model, section) != 0)
        return -1;
    std::string path;
    if (section.CCSGetPathVideoSrc(path) != 0)
        return -1;
    desc["video source"] = path;

    typedef int (CAM_CFG_SECTION::*Getter)(std::string&) const;
    static const struct {
        const char* key;
        Getter getter;
    } kPaths[] = {
        {"pan left", &CAM_CFG_SECTION::CCSGetPathPanLeft},
        {"pan right", &CAM_CFG_SECTION::CCSGetPathPanRight},
        {"tilt up", &CAM_CFG_SECTION::CCSGetPathTiltUp},
        {"tilt down", &CAM_CFG_SECTION::CCSGetPathTiltDown},
        {"zoom in", &CAM_CFG_SECTION::CCSGetPathZoomIn},
        {"zoom out", &CAM_CFG_SECTION::CCSGetPathZoomOut},
        {"home pos", &CAM_CFG_SECTION::CCSGetPathHomePos},
        {"stop ptz", &CAM_CFG_SECTION::CCSGetPathStopPTZ},
        {"snapshot", &CAM_CFG_SECTION::CCSGetPathSnapShot},
    };
    // Getters return nonzero for a path marked as absent, and such a key is left out. GetCameraCap
    // depends on this, because it tests only whether a key is there.
    for (const auto& row : kPaths) {
        if ((section.*row.getter)(path) == 0)
            desc[row.key] = path;
    }
    return 0;
}

int enumCameraModels(std::set<CameraModel>& models)
{
    models.clear();
    ListOwner names(PslZUMTSzListAlloc(kContainerSize));
    if (names.list == nullptr)
        return -1;
    if (ZUMTFileEnumSection(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF), &names.list) < 0)
        return -1;
    for (int i = 0; i < ZUMTSzListCount(names.list); ++i) {
        const char* name = SzZUMTSzListGet(names.list, i);
        if (name == nullptr)
            continue;
        std::string text = name;
        // The first star parts the names and later ones stay in the model: "a*b*c" gives vendor
        // "a" and model "b*c". Sections without a star describe no model and are passed over.
        size_t star = text.find('*');
        if (star == std::string::npos)
            continue;
        models.insert(CameraModel(text.substr(0, star), text.substr(star + 1)));
    }
    return LoadModeledCameraModels(models) != 0 ? -1 : 0;
}

// Adds without clearing, since enumCameraModels calls it on a set that already holds the support
// file's models.
int LoadModeledCameraModels(std::set<CameraModel>& models)
{
    CAMERA_CFG cfg;
    if (cfg.CCFGLoad(EKSysPath(EK_PATH_CAMERA_MODEL_CONF)) != 0)
        return -1;
    for (int i = 0; i < cfg.CCFGGetCount(); ++i) {
        CAM_CFG_SECTION section;
        cfg.CCFGGetByIndex(i, section);
        std::string vendor;
        std::string model;
        section.CCSGetCamVendor(vendor);
        section.CCSGetCamModelNo(model);
        models.insert(CameraModel(vendor, model));
    }
    return 0;
}

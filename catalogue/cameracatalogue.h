// The camera model catalogue: the capability record of any vendor and model
// and the set of known models, read afresh from the camera support file and
// the camera model file on every call (nothing is cached).
#ifndef EKVANE_CATALOGUE_CAMERACATALOGUE_H
#define EKVANE_CATALOGUE_CAMERACATALOGUE_H

#include "platform/ekabi.h"

#include "catalogue/cameracap.h"

#include <set>
#include <string>

// One known model: vendor and model names, ordered by vendor, then model, in
// plain byte order.
class CameraModel {
public:
    CameraModel() {}
    CameraModel(std::string vendorName, std::string modelName)
        : vendor(vendorName), model(modelName)
    {
    }
    bool operator==(const CameraModel& other) const;

    std::string vendor;
    std::string model;
};

bool operator<(const CameraModel& a, const CameraModel& b);

// The record of a vendor and model: from its support file section, else from
// the model file (driver key "modeled"), else the bare record of MJPEG over
// HTTP. Always 0.
int GetCameraCap(std::string vendor, std::string model, CameraCap& cap);

// Adds the keys of the model's support file section that desc lacks: 0, or
// -1 with desc unchanged when the section cannot be read or has no keys.
int loadCameraDesc(std::string vendor, std::string model, CameraDescMap& desc);

// Empties desc and fills it with the model file's paths of the model: 0, or
// -1 when the file cannot be loaded, lacks the model or its video source.
int loadCameraModel(std::string vendor, std::string model, CameraDescMap& desc);

// Empties models and fills it from both files: 0, or -1 when either cannot
// be read (the models read so far stay).
int enumCameraModels(std::set<CameraModel>& models);

// Adds the models of the model file: 0, or -1 when it cannot be loaded.
int LoadModeledCameraModels(std::set<CameraModel>& models);

#endif

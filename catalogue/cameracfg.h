// The camera model description file: models driven by plain URL paths. The
// section "camera*list" maps "vendor*model" keys to the names of model
// sections; each model section holds the port and the paths of gCFGKey.
// CAMERA_CFG loads every model description of a file into a sorted list and
// hands out copies by position or by vendor and model.
#ifndef EKVANE_CATALOGUE_CAMERACFG_H
#define EKVANE_CATALOGUE_CAMERACFG_H

#include "platform/ekabi.h"

#include <string>
#include <vector>

// Results of the reader and of the getters.
enum {
    CCFG_OK = 0,
    CCFG_ERR_SECTION = 1,   // a model section that the list names cannot be read
    CCFG_ERR_ARGUMENT = 2,  // no path, or an index outside the list
    CCFG_ERR_MEMORY = 3,    // a container cannot be made
    CCFG_ERR_NOT_FOUND = 4, // no section of that vendor and model
    CCFG_ERR_LIST = 5,      // "camera*list" cannot be read, or one of its keys has no value
    CCFG_NO_VALUE = 6,      // the field holds no value ("N/A", or a port of -1)
};

// The keys of a model section, in table order, ended by "end of key".
extern const char* const gCFGKey[];
// The number of keys before the end marker (11).
int GetKeyCount();

class CAM_CFG_SECTION {
public:
    CAM_CFG_SECTION();

    int CCSectionCopy(const CAM_CFG_SECTION& source);
    bool operator<(const CAM_CFG_SECTION& other) const;

    int CCSGetPort(int& value) const;
    int CCSSetPort(int value);
    int CCSGetCamVendor(std::string& value) const;
    int CCSSetCamVendor(std::string value);
    int CCSGetCamModelNo(std::string& value) const;
    int CCSSetCamModelNo(std::string value);
    int CCSGetPathVideoSrc(std::string& value) const;
    int CCSSetPathVideoSrc(std::string value);
    int CCSGetPathSnapShot(std::string& value) const;
    int CCSSetPathSnapShot(std::string value);
    int CCSGetPathPanLeft(std::string& value) const;
    int CCSSetPathPanLeft(std::string value);
    int CCSGetPathPanRight(std::string& value) const;
    int CCSSetPathPanRight(std::string value);
    int CCSGetPathTiltUp(std::string& value) const;
    int CCSSetPathTiltUp(std::string value);
    int CCSGetPathTiltDown(std::string& value) const;
    int CCSSetPathTiltDown(std::string value);
    int CCSGetPathZoomIn(std::string& value) const;
    int CCSSetPathZoomIn(std::string value);
    int CCSGetPathZoomOut(std::string& value) const;
    int CCSSetPathZoomOut(std::string value);
    int CCSGetPathHomePos(std::string& value) const;
    int CCSSetPathHomePos(std::string value);
    int CCSGetPathStopPTZ(std::string& value) const;
    int CCSSetPathStopPTZ(std::string value);

private:
    friend class CAMERA_CFG;  // sorts on the names without copying them
    int port;
    std::string camVendor;
    std::string camModelNo;
    std::string pathVideoSrc;
    std::string pathSnapShot;
    std::string pathPanLeft;
    std::string pathPanRight;
    std::string pathTiltUp;
    std::string pathTiltDown;
    std::string pathZoomIn;
    std::string pathZoomOut;
    std::string pathHomePos;
    std::string pathStopPTZ;
};

class CAMERA_CFG {
public:
    // Appends the model descriptions of the file and sorts the whole list.
    int CCFGLoad(const char* path);
    int CCFGGetCount() const;
    int CCFGGetByIndex(int index, CAM_CFG_SECTION& section) const;
    int CCFGGetByName(std::string vendor, std::string model, CAM_CFG_SECTION& section) const;
    void CCFGSort();

private:
    std::vector<CAM_CFG_SECTION> sections;
};

// Splits a "vendor*model" list key (runs of "*" separate; anything behind
// the model is ignored) into the section. -1 for a null key and for a key
// that yields no vendor or no model (the section is then untouched).
int SetVendorModelToEvent(char* key, CAM_CFG_SECTION& section);
// Sets the field of a key of gCFGKey ("port" read as a base-10 number). -1
// for a null key or value, or a key not in the table.
int AssignKeyToEvent(CAM_CFG_SECTION& section, const char* key, const char* value);
// false exactly when a comes before b at the first byte where they differ
// (bytes unsigned); true when they do not differ over the shorter length.
bool StringCompareLessThan(std::string a, std::string b);

#endif

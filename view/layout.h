// Live-view layouts and their camera cells (tables layout and layoutcamera).
// A Layout keeps its cells in memory with a record state each, and Save
// writes only the cells that changed.
#ifndef EKVANE_VIEW_LAYOUT_H
#define EKVANE_VIEW_LAYOUT_H

#include "platform/ekabi.h"

#include <list>
#include <string>
#include <vector>

struct __tag_DBResult;

// Stored and returned; the clients that draw the layouts give the values.
enum LAYOUT_TYPE : int {
    LAYOUT_TYPE_DEFAULT = 0,
};

class LayoutCamInfo {
public:
    enum STATE_LO_CAMINFO : int {
        LO_CAMINFO_UNCHANGED = 0,
        LO_CAMINFO_NEW = 1,
        LO_CAMINFO_MODIFIED = 2,
        LO_CAMINFO_TO_DELETE = 3,
        LO_CAMINFO_DELETED = 4,
    };

    LayoutCamInfo();
    LayoutCamInfo(int nqId, int camId, int location, std::string nqName, std::string camName);

    bool operator<(const LayoutCamInfo& other) const { return location < other.location; }

    STATE_LO_CAMINFO GetRecordState() const { return recordState; }
    void SetRecordState(STATE_LO_CAMINFO value) { recordState = value; }
    int GetNQID() const { return nqId; }
    void SetNQID(int value) { nqId = value; }
    int GetCamID() const { return camId; }
    void SetCamID(int value) { camId = value; }
    int GetLocation() const { return location; }
    void SetLocation(int value) { location = value; }
    std::string GetNQName() const { return nqName; }
    void SetNQName(std::string value) { nqName = std::move(value); }
    std::string GetCamName() const { return camName; }
    void SetCamName(std::string value) { camName = std::move(value); }

private:
    STATE_LO_CAMINFO recordState;
    int nqId;
    int camId;
    int location;
    std::string nqName;
    std::string camName;
};

struct LAYOUT_INFO {
    LAYOUT_TYPE type;
    bool isDefault;
    int id;
    int emapId;
    int interval;
    std::string name;
};

class Layout {
public:
    Layout();
    // Note the order: interval before e-map id.
    Layout(std::string name, LAYOUT_TYPE type, bool isDefault, int interval, int emapId);
    // Loads the layout when id is 1 or more; the result is not reported.
    explicit Layout(int id);

    // Cells, in memory only.
    int GetCamInfoNum() const { return static_cast<int>(camInfo.size()); }
    int FindCamInfoFromList(int location) const;
    int GetCamInfo(int index, LayoutCamInfo* info) const;
    int GetCamInfoByLocation(int location, LayoutCamInfo* info) const;
    int SetCamInfo(int location, int nqId, std::string nqName, int camId, std::string camName);
    int DelCam(int location);
    void DelCamAll();
    void SortCamInfo();

    int Load(int id);
    int Save();
    int Delete();

    LAYOUT_TYPE GetType() const { return type; }
    void SetType(LAYOUT_TYPE value) { type = value; }
    bool IsDefault() const { return isDefault; }
    void SetDefault(bool value) { isDefault = value; }
    int GetId() const { return id; }
    int GetEmapId() const { return emapId; }
    void SetEmapId(int value) { emapId = value; }
    int GetInterval() const { return interval; }
    void SetInterval(int value) { interval = value; }
    std::string GetName() const { return name; }
    void SetName(std::string value) { name = std::move(value); }

    // The steps of Save, Load and Delete.
    void ValidateLayout();
    void ValidateLayoutCam();
    std::string strSqlInsertLayoutByDefaultID();
    std::string strSqlUpdateLayout();
    int InsertLayout();
    int UpdateLayout();
    std::string strSqlInsertLayoutCamByDefaultID(const LayoutCamInfo* cell);
    std::string strSqlUpdateLoCam(const LayoutCamInfo* cell);
    int InsertLayoutCamera(const LayoutCamInfo* cell);
    int UpdateLayoutCamera(const LayoutCamInfo* cell);
    int DeleteLayoutCamera(const LayoutCamInfo* cell);
    int UpdateLayoutAllCam();
    int PutRowIntoClassLayout(__tag_DBResult* result, int row);
    int PutRowIntoClassLayoutCamera(__tag_DBResult* result, int row);

private:
    LAYOUT_TYPE type;
    std::vector<LayoutCamInfo> camInfo;
    bool isDefault;
    int id;
    int emapId;
    int interval;
    std::string name;
};

std::list<Layout> LayoutGetAll();
std::list<LAYOUT_INFO> LayoutInfoGetAll();
int GetDefaultLayout(Layout& layout);
// Gives every layout that shows the e-map e-map id 0.
int RemoveEmap(int emapId);
int UpdateLayoutCameraName(int nqId, int camId, std::string name);
// Empties table layout only; the cells stay.
int DeleteAllLayout();

#endif

// Patrol tours of a PTZ camera (tables patrol and patrolPresetData). A
// patrol's stops are refreshed from the camera every time it is loaded.
#ifndef EKVANE_PTZ_PATROL_H
#define EKVANE_PTZ_PATROL_H

#include "platform/ekabi.h"

#include <list>
#include <string>
#include <vector>

struct __tag_DBResult;

struct PRESET_INFO {
    int position;
    std::string name;
};

struct PATROL_PARTIAL_INFO {
    int id;
    std::string name;
};

class Patrol {
public:
    Patrol();
    // Loads the patrol when id is above 0; the result is not reported.
    explicit Patrol(int id);
    Patrol(int camId, std::string name, unsigned int stayTime);

    int GetId() const { return id; }
    int GetCamId() const { return camId; }
    int GetStayTime() const { return stayTime; }
    std::string GetName() const { return name; }
    void SetCamId(int value) { camId = value; }
    void SetName(std::string value) { name = std::move(value); }
    void SetStayTime(int value) { stayTime = value; }

    int GetPresetListNum() const { return static_cast<int>(presets.size()); }
    // The index of the appended stop.
    int AddPresetToList(PRESET_INFO preset);
    // 0 and a copy; -1 (info untouched) for an index outside the list or null.
    int GetPresetFromList(int index, PRESET_INFO* info) const;
    void DelAllPreset() { presets.clear(); }

    int PutRowIntoClassPatrol(__tag_DBResult* result, unsigned int row);
    // Reads the patrol and its stops, then refreshes them from the camera.
    int Load(int id);
    int LoadPresetInfo();
    // Drops the stops whose preset the camera no longer has; -1 (stops
    // untouched) when the daemon, the camera or its list cannot be had.
    int UpdatePresetInfo();
    int Save();
    // Replaces the stored stops by the list, in one statement text.
    int SavePresetInfo();
    int Delete();
    int DelAllPresetInfo();

private:
    int id;
    int camId;
    std::string name;
    int stayTime;
    std::vector<PRESET_INFO> presets;
};

std::list<Patrol> PatrolGetAll(int camId);
std::list<PATROL_PARTIAL_INFO> PatrolPartialGetAll(int camId);

// Deletes the camera's patrols together with their stops, in one
// transaction. 0; -1 when the statement fails; -2 for a negative camera id.
int PatrolDeleteAll(int camId);
int PatrolPresetDelete(int camId, int position);
int PatrolPresetRename(int camId, int position, std::string name);

// The statement texts of the three functions above, for callers that run
// them together with statements of their own: 0, -2 for a refused argument,
// -1 when the text cannot be made.
int PatrolDeleteAllSql(int camId, std::string& sql);
int PatrolPresetDeleteSql(int camId, int position, std::string& sql);
int PatrolPresetRenameSql(int camId, int position, const std::string& name, std::string& sql);

#endif

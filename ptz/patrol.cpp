/*
 * Keeps a camera's patrols in two tables, one row per patrol and one per stop, and trims the stops
 * against the presets the camera reports. Load reads the patrol row, then LoadPresetInfo the
 * stops, and that ends in UpdatePresetInfo, which may write a shorter list back: reading a patrol
 * can change the database. Save writes the row first, because the stop rows need its id. The free
 * functions act on a whole camera or on one position of it; those ending in Sql build text without
 * running it.
 */
#include "ptz/patrol.h"

#include "driver/camapifactory.h"
#include "foundation/ekdb.h"
#include "foundation/ekdbrow.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"
#include "platform/utf8cut.h"
#include "ptz/ptzdriver.h"
#include "service/ekcmd.h"

#include <map>

namespace {

const size_t kNameLimit = 256;

} // namespace

Patrol::Patrol() : id(0), camId(0), stayTime(0)
{
}

// Delegating zeroes the fields first, so GetId() is still 0 after a load that found no row.
Patrol::Patrol(int patrolId) : Patrol()
{
    if (patrolId > 0)
        Load(patrolId);
}

// An id of 0 marks a patrol without a row: Save then inserts it and takes over the new id.
Patrol::Patrol(int camera, std::string patrolName, unsigned int stay)
    : id(0), camId(camera), name(std::move(patrolName)), stayTime(static_cast<int>(stay))
{
}

int Patrol::AddPresetToList(PRESET_INFO preset)
{
    presets.push_back(preset);
    return GetPresetListNum() - 1;
}

int Patrol::GetPresetFromList(int index, PRESET_INFO* info) const
{
    if (!info || index < 0 || index >= GetPresetListNum())
        return -1;
    *info = presets[index];
    return 0;
}

int Patrol::PutRowIntoClassPatrol(__tag_DBResult* result, unsigned int row)
{
    if (!result) {
        EKLOGERR("Invalid function parameter");
        return -2;
    }
    int r = static_cast<int>(row);
    id = EKDBFieldInt(result, r, "id");
    camId = EKDBFieldInt(result, r, "camId");
    name = EKDBFieldText(result, r, "name");
    stayTime = EKDBFieldInt(result, r, "stayTime");
    return 0;
}

int Patrol::Load(int patrolId)
{
    if (patrolId < 1) {
        EKLOGERR("Invalid patrol id");
        return -2;
    }
    {
        EKDBResultPtr result;
        int row = 0;
        std::string sql =
            std::string("SELECT * FROM ") + gszTablePatrol + " WHERE id = " + itos(patrolId) + ";";
        // A negative value is a failed query and is logged; any other nonzero value returns -1
        // without a log entry.
        int found = EKDBQueryOneRow(sql, result, row);
        if (found < 0)
            EKLOGERR("Execute SQL command failed\n");
        if (found != 0)
            return -1;
        PutRowIntoClassPatrol(result.get(), static_cast<unsigned int>(row));
    }
    return LoadPresetInfo();
}

int Patrol::LoadPresetInfo()
{
    int rc = 0;
    if (id < 0) {
        EKLOGERR("Invalid patrol id");
        rc = -2;
    } else {
        presets.clear();
        __tag_DBResult* raw = nullptr;
        if (EKDBExecute(std::string("SELECT * FROM ") + gszTablePatrolPresetData +
                            " WHERE patrolId = " + itos(id) + " ORDER BY sequence ASC;",
                        &raw) != 0) {
            EKLOGERR("Execute SQL command failed\n");
            rc = -1;
        } else {
            EKDBResultPtr result(raw);
            int row = 0;
            while (result && KYVODBFetchRow(result.get(), &row) == 0) {
                PRESET_INFO preset;
                preset.position = EKDBFieldInt(result.get(), row, "position");
                preset.name = EKDBFieldText(result.get(), row, "name");
                presets.push_back(preset);
            }
        }
    }
    // The refresh has no say in rc, so a patrol still loads with its stored stops when the camera
    // cannot be reached. After a failed query the list is empty, so there is nothing to drop and
    // the stored stops are not rewritten.
    UpdatePresetInfo();
    return rc;
}

// Keeps the stops whose position is among the camera's presets. Only positions are compared; a
// stop keeps its stored name even if the camera reports another. With stops at 1, 4 and 9 and a
// camera that has 1 and 9, two of three are kept, the sizes differ, and the list is stored again
// with sequence 0 and 1.
int Patrol::UpdatePresetInfo()
{
    int answer = 0;
    {
        EKCmdClinet channel(camId);
        if (channel.SendCmd(EK_COMMAND_STATE, 0, nullptr) != 0 || channel.Receive(answer) != 0)
            return -1;
    }
    if (answer != 1 && answer != 5)
        return -1;
    CameraAPI* driver = PtzNewCameraDriver(camId);
    if (!driver)
        return -1;
    std::map<int, std::string> onCamera;
    int rc = driver->GetPresets(onCamera);
    // Released before rc is tested, so the failure path gives the driver back too.
    releaseCameraAPI(driver);
    if (rc != 0) {
        EKLOGERR("Get camera preset list failed.");
        return -1;
    }
    // An empty list says nothing sure about the camera's presets: dropping
    // every stop on it would lose the tour for good.
    if (onCamera.empty()) {
        EKLOGERR("Camera preset list is empty; the stops are kept.");
        return -1;
    }
    std::vector<PRESET_INFO> kept;
    for (const PRESET_INFO& preset : presets) {
        if (onCamera.count(preset.position))
            kept.push_back(preset);
    }
    if (kept.size() != presets.size()) {
        // The swap comes first because SavePresetInfo writes from presets. If that save fails, the
        // next load reads the old rows and trims them again.
        presets.swap(kept);
        SavePresetInfo();
    }
    return 0;
}

// An id of 0 inserts, one above 0 updates. The patrol row and the stops are separate executions,
// so -1 can also mean that the row was stored and the stops were not.
int Patrol::Save()
{
    if (id < 0) {
        EKLOGERR("Invalid patrol id");
        return -2;
    }
    // Cut before escaping, since a cut in escaped text could split an escape pair and break the
    // quoting. The object keeps the shortened name.
    CutUtf8(name, kNameLimit);
    std::string text;
    std::string sql;
    int rc = EKDBEscapeString(name, text);
    if (rc == 0) {
        if (id == 0)
            rc = EKDBFormat(sql,
                            "INSERT INTO %s (id, camId, name, stayTime ) VALUES (DEFAULT, %d, "
                            "'%s', %d) RETURNING id;",
                            gszTablePatrol, camId, text.c_str(), stayTime);
        else
            rc = EKDBFormat(sql,
                            "UPDATE %s SET camId = %d, name = '%s', stayTime = %d WHERE id = %d;",
                            gszTablePatrol, camId, text.c_str(), stayTime, id);
    }
    if (rc != 0) {
        EKLOGERR("Out of memory");
        return -1;
    }
    if (id != 0) {
        if (EKDBExecute(sql) != 0) {
            EKLOGERR("Failed to execute SQL command");
            return -1;
        }
        return SavePresetInfo();
    }
    // Fills id, which SavePresetInfo needs, and makes a later Save of this object an update
    // instead of a second insert.
    int inserted = EKDBInsertReturningId(sql, id);
    if (inserted == 0)
        return SavePresetInfo();
    EKLOGERR("%s", EKDBInsertFailureText(inserted, "Failed to execute SQL command"));
    return -1;
}

int Patrol::SavePresetInfo()
{
    if (id < 1) {
        EKLOGERR("Invalid patrol id");
        return -2;
    }
    // The old stops go and the new ones come in one statement text: a
    // failure keeps the stops that were stored. The patrol row is taken
    // first, so two saves that meet leave the later list, and a patrol
    // deleted meanwhile gets no stops.
    std::string sql = EKDBLockRowSql(gszTablePatrol, "id", id) + " DELETE FROM " +
                      gszTablePatrolPresetData + " WHERE patrolId = " + itos(id) + ";";
    // The index becomes the sequence by which LoadPresetInfo sorts: stops at positions 7, 2 and 9
    // are stored as 0, 1 and 2. Nothing has run yet, so a failure in here leaves the stored stops
    // alone. With an empty list only the delete remains, and the patrol ends up without stops.
    for (size_t i = 0; i < presets.size(); ++i) {
        std::string text;
        std::string insert;
        if (EKDBEscapeString(presets[i].name, text) != 0 ||
            EKDBFormat(insert,
                       "INSERT INTO %s (id, camId, patrolId, position, name, sequence ) VALUES "
                       "(DEFAULT, %d, %d, %d, '%s', %d);",
                       gszTablePatrolPresetData, camId, id, presets[i].position, text.c_str(),
                       static_cast<int>(i)) != 0) {
            EKLOGERR("Failed to execute SQL command to save preset#%d.", static_cast<int>(i));
            return -1;
        }
        sql += " " + insert;
    }
    if (EKDBExecute(sql) != 0) {
        EKLOGERR("Cannot delete all presets.\n");
        return -1;
    }
    return 0;
}

int Patrol::Delete()
{
    if (id < 1) {
        EKLOGERR("Invalid patrol id");
        return -2;
    }
    if (EKDBExecute(std::string("DELETE FROM ") + gszTablePatrol + " WHERE id = " + itos(id) +
                    ";") != 0) {
        EKLOGERR("Failed to delete patrol %d", id);
        return -1;
    }
    return DelAllPresetInfo();
}

int Patrol::DelAllPresetInfo()
{
    if (id < 1) {
        EKLOGERR("Invalid patrol id");
        return -2;
    }
    if (EKDBExecute(std::string("DELETE FROM ") + gszTablePatrolPresetData + " WHERE patrolId = " +
                    itos(id) + ";") != 0) {
        EKLOGERR("Failed to delete preset data of patrol %d", id);
        return -1;
    }
    return 0;
}

namespace {

// The ids of the camera's patrols, in id order; false (logged) on failure.
bool ListPatrols(const char* format, int camId, __tag_DBResult** out)
{
    if (camId < 0) {
        EKLOGERR("Invalid camera id. ID = %d.", camId);
        return false;
    }
    // The format must take the table name and then the camera id, a %s before a %d.
    std::string sql;
    if (EKDBFormat(sql, format, gszTablePatrol, camId) != 0) {
        EKLOGERR("Out of memory");
        return false;
    }
    if (EKDBExecute(sql, out) != 0) {
        EKLOGERR("Execute SQL failed");
        return false;
    }
    return true;
}

} // namespace

// Fetches the ids alone and runs a full Load for each, so a camera with five patrols can be asked
// for its presets five times. A patrol that fails to load is left out, and an empty list can mean
// a failed query as well as no patrols.
std::list<Patrol> PatrolGetAll(int camId)
{
    std::list<Patrol> list;
    __tag_DBResult* raw = nullptr;
    if (!ListPatrols("SELECT id FROM %s WHERE camId = %d  ORDER BY id;", camId, &raw))
        return list;
    EKDBResultPtr result(raw);
    int row = 0;
    while (result && KYVODBFetchRow(result.get(), &row) == 0) {
        // A fresh record per id, so a failed load never lists the patrol before.
        Patrol patrol;
        if (patrol.Load(EKDBFieldInt(result.get(), row, "id")) == 0)
            list.push_back(patrol);
    }
    return list;
}

// Takes the fields straight from the rows without a Load, so neither the daemon nor the camera is
// asked and no stops are rewritten.
std::list<PATROL_PARTIAL_INFO> PatrolPartialGetAll(int camId)
{
    std::list<PATROL_PARTIAL_INFO> list;
    __tag_DBResult* raw = nullptr;
    if (!ListPatrols("SELECT id,name FROM %s WHERE camId = %d  ORDER BY id;", camId, &raw))
        return list;
    EKDBResultPtr result(raw);
    int row = 0;
    while (result && KYVODBFetchRow(result.get(), &row) == 0) {
        PATROL_PARTIAL_INFO info;
        info.id = EKDBFieldInt(result.get(), row, "id");
        info.name = EKDBFieldText(result.get(), row, "name");
        list.push_back(info);
    }
    return list;
}

int PatrolDeleteAllSql(int camId, std::string& sql)
{
    if (camId < 0) {
        EKLOGERR("Invalid camera id. ID = %d.", camId);
        return -2;
    }
    // The stops go with their patrols: nothing reads them without a patrol.
    std::string stops;
    std::string patrols;
    if (EKDBFormat(stops, "DELETE FROM %s WHERE camId = %d;", gszTablePatrolPresetData,
                   camId) != 0 ||
        EKDBFormat(patrols, "DELETE FROM %s WHERE camId = %d;", gszTablePatrol, camId) != 0)
        return -1;
    // Assigned only once both texts are complete, so a failure leaves the caller's string as it
    // was.
    sql = stops + " " + patrols;
    return 0;
}

int PatrolDeleteAll(int camId)
{
    std::string sql;
    int rc = PatrolDeleteAllSql(camId, sql);
    if (rc != 0)
        return rc;
    if (EKDBExecute(sql) != 0) {
        EKLOGERR("Execute SQL failed. [%s]", sql.c_str());
        return -1;
    }
    return 0;
}

// The stop rows carry the camera id themselves, so one statement reaches the stops of all the
// camera's patrols. Sequence numbers are not closed up: taking 1 out of 0, 1, 2 leaves 0 and 2,
// which still sort in tour order.
int PatrolPresetDeleteSql(int camId, int position, std::string& sql)
{
    if (camId < 1 || position < 0) {
        EKLOGERR("Invalid camera id [%d] or positoin [%d]", camId, position);
        return -2;
    }
    sql = std::string("DELETE FROM ") + gszTablePatrolPresetData + " WHERE camId = " +
          itos(camId) + " AND position = " + itos(position) + ";";
    return 0;
}

int PatrolPresetDelete(int camId, int position)
{
    std::string sql;
    int rc = PatrolPresetDeleteSql(camId, position, sql);
    if (rc != 0)
        return rc;
    if (EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to delete preset data of camera id [%d] and positoin [%d]", camId,
                 position);
        return -1;
    }
    return 0;
}

// Renames the stops at this position in all the camera's patrols. The name is escaped but not
// shortened here; PresetSet and PresetRename cut it before they call.
int PatrolPresetRenameSql(int camId, int position, const std::string& name, std::string& sql)
{
    if (camId < 1 || position < 0) {
        EKLOGERR("Invalid camera id [%d] or positoin [%d]", camId, position);
        return -2;
    }
    std::string text;
    if (EKDBEscapeString(name, text) != 0)
        return -1;
    sql = std::string("UPDATE ") + gszTablePatrolPresetData + " SET name = '" + text +
          "' WHERE camId = " + itos(camId) + " AND position = " + itos(position) + ";";
    return 0;
}

int PatrolPresetRename(int camId, int position, std::string name)
{
    std::string sql;
    int rc = PatrolPresetRenameSql(camId, position, name, sql);
    // A refused argument was already logged by the text builder. A failed escape was not, so it
    // shares the message below with a failed statement.
    if (rc == -2)
        return rc;
    if (rc != 0 || EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to rename preset [%s] of camera id [%d] and positoin [%d] in "
                 "'patraolpresetdata' table",
                 name.c_str(), camId, position);
        return -1;
    }
    return 0;
}

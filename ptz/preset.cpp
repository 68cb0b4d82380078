/*
 * Stores the names of a camera's presets by position and keeps the patrol stops that use them in
 * step. Rename, set and delete get the statement text for the stops from the patrol functions and
 * run it joined to their own in a single call. The text is complete before anything runs, so a
 * refused argument or a failed escape leaves both tables alone. The camera itself is not
 * contacted.
 */
#include "ptz/preset.h"

#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"
#include "platform/utf8cut.h"
#include "ptz/patrol.h"

namespace {

const size_t kNameLimit = 256;

// Logs the refusal itself, so the callers just return -2.
bool ValidArguments(int camId, int position)
{
    if (camId < 1 || position < 0) {
        EKLOGERR("Invalid camera id [%d] or positoin [%d]", camId, position);
        return false;
    }
    return true;
}

// The semicolon makes this the end of a statement; PresetSet strips it to use the clause inside a
// subquery as well.
std::string Where(int camId, int position)
{
    return " WHERE camid = " + itos(camId) + " AND position = " + itos(position) + ";";
}

} // namespace

int PresetAdd(int camId, int position, std::string name)
{
    if (!ValidArguments(camId, position))
        return -2;
    CutUtf8(name, kNameLimit);
    std::string text;
    // Inserts without looking for a row at the position; PresetSet is the call that renames or
    // adds.
    if (EKDBEscapeString(name, text) != 0 ||
        EKDBExecute(std::string("INSERT INTO ") + gszTablePreset +
                    " ( id, camid, position, name ) VALUES ( DEFAULT, " + itos(camId) + ", " +
                    itos(position) + ", '" + text + "');") != 0) {
        EKLOGERR("Failed to add preset [%s] of camera id [%d] and positoin [%d]", name.c_str(),
                 camId, position);
        return -1;
    }
    return 0;
}

int PresetSet(int camId, int position, std::string name)
{
    if (!ValidArguments(camId, position))
        return -2;
    CutUtf8(name, kNameLimit);
    std::string patrols;
    std::string text;
    if (PatrolPresetRenameSql(camId, position, name, patrols) != 0 ||
        EKDBEscapeString(name, text) != 0) {
        EKLOGERR("Failed to set preset [%s] of camera id [%d] and positoin [%d]", name.c_str(),
                 camId, position);
        return -1;
    }
    // A read and then an insert let two calls at once add the position
    // twice, after which no rename finds its one row: rename or add in one
    // text under a lock of the camera's presets.
    std::string where = Where(camId, position);
    where.pop_back();
    // For camera 2 and position 5 with a row present, the UPDATE renames it and the INSERT selects
    // nothing. Without one, the UPDATE matches no row and the INSERT adds it. The lock has to come
    // first so that it covers both.
    std::string sql = EKDBLockNameSql(gszTablePreset, camId) + " " + patrols + " UPDATE " +
                      gszTablePreset + " SET name = '" + text + "'" + where + "; INSERT INTO " +
                      gszTablePreset + " (camid, position, name) SELECT " + itos(camId) + ", " +
                      itos(position) + ", '" + text + "' WHERE NOT EXISTS (SELECT 1 FROM " +
                      gszTablePreset + where + ");";
    if (EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to set preset [%s] of camera id [%d] and positoin [%d]", name.c_str(),
                 camId, position);
        return -1;
    }
    return 0;
}

int PresetRename(int camId, int position, std::string name)
{
    if (!ValidArguments(camId, position))
        return -2;
    // Cut before both texts are made, so the stops and the preset row get the same name.
    CutUtf8(name, kNameLimit);
    std::string patrols;
    std::string text;
    if (PatrolPresetRenameSql(camId, position, name, patrols) != 0 ||
        EKDBEscapeString(name, text) != 0 ||
        EKDBExecute(patrols + " UPDATE " + gszTablePreset + " SET name = '" + text + "'" +
                    Where(camId, position)) != 0) {
        EKLOGERR("Failed to rename preset [%s] of camera id [%d] and positoin [%d] in 'preset' "
                 "table",
                 name.c_str(), camId, position);
        return -1;
    }
    return 0;
}

int PresetGetAll(int camId, std::map<int, std::string>& presets)
{
    // Emptied first, so a failed query does not leave the entries of an earlier call.
    presets.clear();
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT * FROM ") + gszTablePreset + " WHERE camid = " +
                        itos(camId) + " ORDER BY position;",
                    &raw) != 0) {
        EKLOGERR("Execute SQL command failed\n");
        return -1;
    }
    EKDBResultPtr result(raw);
    int row = 0;
    while (result && KYVODBFetchRow(result.get(), &row) == 0)
        presets[EKDBFieldInt(result.get(), row, "position")] =
            EKDBFieldText(result.get(), row, "name");
    return 0;
}

// Also takes the position out of the camera's patrols. A patrol whose stops were all there keeps
// its row, with no stops left.
int PresetDelete(int camId, int position)
{
    if (!ValidArguments(camId, position))
        return -2;
    std::string patrols;
    if (PatrolPresetDeleteSql(camId, position, patrols) != 0 ||
        EKDBExecute(patrols + " DELETE FROM " + gszTablePreset + Where(camId, position)) != 0) {
        EKLOGERR("Failed to delete preset of camera id [%d] and positoin [%d]", camId, position);
        return -1;
    }
    return 0;
}

// Deletes the camera's patrols themselves along with their stops, not just the presets. Id 0 is
// refused here, although PatrolDeleteAllSql would accept it.
int PresetDeleteAll(int camId)
{
    if (camId < 1) {
        EKLOGERR("Invalid camera id [%d]", camId);
        return -2;
    }
    std::string patrols;
    if (PatrolDeleteAllSql(camId, patrols) != 0 ||
        EKDBExecute(patrols + " DELETE FROM " + gszTablePreset + " WHERE camid = " + itos(camId) +
                    ";") != 0) {
        EKLOGERR("Failed to delete all preset of camera id [%d]", camId);
        return -1;
    }
    return 0;
}

/*
 * Keeps a camera's week as two grids of 7 days by 48 half hours, one of patrol ids and one of the
 * record types that go with them, and moves them to and from the database. Load reads the guard
 * row and then its schedule rows; Save replaces them all, with one schedule row for each filled
 * slot. GetCurrentSchedule works from the grids in memory alone. The free functions at the end
 * delete schedule rows directly, so a Guard loaded earlier does not see their effect.
 */
#include "ptz/guard.h"

#include "foundation/ekdb.h"
#include "foundation/ekdbrow.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"

#include "platform/ekclock.h"

#include <ctime>
#include <string>

Guard::Guard() : camId(0), cycle(1), interval(10)
{
    for (int day = 0; day < 7; ++day) {
        for (int slot = 0; slot < 48; ++slot) {
            patrolId[day][slot] = 0;
            type[day][slot] = RECORD_NONE;
        }
    }
}

void Guard::SetSchedule(int day, int halfHour, RECORD_TYPE value, int patrol)
{
    // The grids are indexed without further checks, so a bad day or half hour has to end here; the
    // week then stays as it was.
    if (day < 0 || day > 6 || halfHour < 0 || halfHour > 47 || value < 0 || patrol < 0) {
        EKLOGERR("Invalid parameters");
        return;
    }
    type[day][halfHour] = value;
    patrolId[day][halfHour] = patrol;
}

int Guard::GetSchedule(int day, int halfHour, GuardScheduleInfo* info) const
{
    if (day < 0 || day > 6 || halfHour < 0 || halfHour > 47 || !info)
        return -1;
    info->patrolId = patrolId[day][halfHour];
    info->type = type[day][halfHour];
    return 0;
}

int Guard::GetCurrentSchedule(GuardScheduleInfo* info) const
{
    if (!info)
        return -1;
    // Set first, so that a failed time conversion leaves an empty slot in info rather than stale
    // values.
    info->patrolId = 0;
    info->type = RECORD_NONE;
    time_t now = EKTimeNow();
    struct tm local;
    if (!localtime_r(&now, &local)) {
        EKLOGERR("Failed to get schedule");
        return -1;
    }
    // Two slots to the hour: 13:45 gives 13 * 2 + 1 = 27, and 23:30 gives the last one, 47.
    // tm_wday counts from Sunday, so day 0 of the grids is Sunday.
    int slot = local.tm_hour * 2 + (local.tm_min >= 30 ? 1 : 0);
    return GetSchedule(local.tm_wday, slot, info);
}

int Guard::Load(int id)
{
    if (id < 1) {
        EKLOGERR("Invalid camera id");
        return -1;
    }
    EKDBResultPtr result;
    int row = 0;
    if (EKDBQueryOneRow(std::string("SELECT * FROM ") + gszTableGuard + " WHERE camid = " +
                            itos(id) + ";",
                        result, row) != 0)
        return -1;
    // Filled into a copy so that a failed schedule read leaves this record as it was.
    Guard loaded(*this);
    if (loaded.PutRowIntoClassGuard(result.get(), static_cast<unsigned int>(row)) != 0)
        return -1;
    *this = loaded;
    return 0;
}

int Guard::PutRowIntoClassGuard(__tag_DBResult* result, unsigned int row)
{
    if (!result)
        return -1;
    int r = static_cast<int>(row);
    // The schedule query below uses the camera id taken from this row, so the row has to be read
    // first.
    camId = EKDBFieldInt(result, r, "camid");
    cycle = EKDBFieldInt(result, r, "cycle");
    interval = EKDBFieldInt(result, r, "interval");
    // Emptied first because Save stores rows only for filled slots; without this, slots of a week
    // loaded before would show through.
    for (int day = 0; day < 7; ++day) {
        for (int slot = 0; slot < 48; ++slot) {
            patrolId[day][slot] = 0;
            type[day][slot] = RECORD_NONE;
        }
    }
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT * FROM ") + gszTableGuardSchedule + " WHERE camid = " +
                        itos(camId) + ";",
                    &raw) != 0)
        return -1;
    EKDBResultPtr schedule(raw);
    int line = 0;
    // Having no rows is a normal outcome and leaves the week empty with result 0. A row outside
    // the grid is skipped, and if two rows name the same slot, the one fetched later stands.
    while (schedule && KYVODBFetchRow(schedule.get(), &line) == 0) {
        int day = EKDBFieldInt(schedule.get(), line, "day");
        int slot = EKDBFieldInt(schedule.get(), line, "halfHour");
        if (day < 0 || day > 6 || slot < 0 || slot > 47)
            continue;
        type[day][slot] = static_cast<RECORD_TYPE>(EKDBFieldInt(schedule.get(), line, "type"));
        patrolId[day][slot] = EKDBFieldInt(schedule.get(), line, "patrolId");
    }
    return 0;
}

int Guard::Save()
{
    if (camId < 1) {
        EKLOGERR("Invalid camera id");
        return -1;
    }
    Camera camera;
    if (camera.Load(camId, 0) != 0) {
        EKLOGERR("Camera[%d] doesn't exist!", camId);
        return -1;
    }
    // The old rows go and the new ones come in one transaction, so a failure
    // keeps the guard that was stored. The camera row is taken first: a
    // second save waits and replaces this guard instead of adding a second
    // one (which no load accepts), and a camera deleted meanwhile gets none.
    std::string sql = EKDBLockRowSql(gszTableCamera, "id", camId) + " DELETE FROM " + gszTableGuard + " WHERE camid = " +
                      itos(camId) + "; DELETE FROM " + gszTableGuardSchedule +
                      " WHERE camid = " + itos(camId) + "; ";
    std::string part;
    if (EKDBFormat(part, "INSERT INTO %s (camid, cycle, interval ) VALUES (%d, %d, %d); ",
                   gszTableGuard, camId, cycle, interval) != 0)
        return -1;
    sql += part;
    for (int day = 0; day < 7; ++day) {
        for (int slot = 0; slot < 48; ++slot) {
            // Both halves must be set for a slot to get a row: patrol 5 with RECORD_NONE is not
            // stored and comes back from Load as patrol 0.
            if (patrolId[day][slot] <= 0 || type[day][slot] == RECORD_NONE)
                continue;
            if (EKDBFormat(part,
                           "INSERT INTO %s (id,camid, day, halfHour, type, patrolId ) VALUES "
                           "(DEFAULT, %d, %d, %d, %d, %d); ",
                           gszTableGuardSchedule, camId, day, slot,
                           static_cast<int>(type[day][slot]), patrolId[day][slot]) != 0)
                return -1;
            sql += part;
        }
    }
    // Nothing has been changed in the database until here, so a format failure above leaves the
    // stored guard untouched.
    if (EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to execute SQL command");
        return -1;
    }
    return 0;
}

int Guard::Delete()
{
    if (camId < 1) {
        EKLOGERR("Invalid camera id");
        return -1;
    }
    // The second table is tried even when the first delete fails, and one failure is enough for
    // -1.
    int rc = 0;
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableGuard + " WHERE camid = " +
                    itos(camId) + ";") != 0) {
        EKLOGERR("Failed to delete guard for camera[%d]", camId);
        rc = -1;
    }
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableGuardSchedule + " WHERE camid = " +
                    itos(camId) + ";") != 0) {
        EKLOGERR("Failed to delete guardSchedule for camera[%d]", camId);
        rc = -1;
    }
    return rc;
}

namespace {

// Shared by the two item deletions. RECORD_MOTION_OR_IO is the second type in both, so a slot that
// reacts to either event goes with whichever is deleted. failure is a format string and has to
// take exactly one int, the camera id.
int DeleteTypes(int camId, int first, int second, const char* failure)
{
    if (camId < 1) {
        EKLOGERR("Invalid camera id. ID = %d.", camId);
        return -1;
    }
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableGuardSchedule + " WHERE camid = " +
                    itos(camId) + " AND ( type = " + itos(first) + " OR type = " + itos(second) +
                    " );") != 0) {
        EKLOGERR(failure, camId);
        return -1;
    }
    return 0;
}

} // namespace

int GuardDeleteIOItem(int camId)
{
    return DeleteTypes(camId, RECORD_IO, RECORD_MOTION_OR_IO,
                       "Failed to delete IO items guardSchedule for cam[%d]");
}

int GuardDeleteMotionItem(int camId)
{
    return DeleteTypes(camId, RECORD_MOTION, RECORD_MOTION_OR_IO,
                       "Failed to delete motion items guardSchedule for cam[%d]");
}

// Removes schedule rows only; the guard rows stay, so the cameras concerned keep their cycle and
// interval.
int GuardDeleteAllPatrol(int patrolId)
{
    if (patrolId < 1) {
        EKLOGERR("Invalid patrol id. ID = %d.", patrolId);
        return -1;
    }
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableGuardSchedule + " WHERE patrolId = " +
                    itos(patrolId) + ";") != 0) {
        EKLOGERR("Failed to delete guardSchedule for patrol[%d]", patrolId);
        return -1;
    }
    return 0;
}

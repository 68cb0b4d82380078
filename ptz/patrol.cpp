#include "ptz/patrol.h"

#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"

#include <string>

int PatrolDeleteAll(int camId)
{
    if (camId < 0) {
        EKLOGERR("Invalid camera id. ID = %d.", camId);
        return -2;
    }
    // The stops go with their patrols: nothing reads them without a patrol.
    std::string stops;
    std::string patrols;
    if (EKDBFormat(stops, "DELETE FROM %s WHERE camId = %d;", gszTablePatrolPresetData, camId) != 0 ||
        EKDBFormat(patrols, "DELETE FROM %s WHERE camId = %d;", gszTablePatrol, camId) != 0)
        return -1;
    std::string sql = stops + " " + patrols;
    if (EKDBExecute(sql) != 0) {
        EKLOGERR("Execute SQL failed. [%s]", sql.c_str());
        return -1;
    }
    return 0;
}

#include "ptz/preset.h"

#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"
#include "ptz/patrol.h"

#include <string>

int PresetDeleteAll(int camId)
{
    if (camId < 1) {
        EKLOGERR("Invalid camera id [%d]", camId);
        return -2;
    }
    PatrolDeleteAll(camId);
    std::string sql = std::string("DELETE FROM ") + gszTablePreset + " WHERE " + "camid" +
                      " = " + itos(camId) + ";";
    if (EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to delete all preset of camera id [%d]", camId);
        return -1;
    }
    return 0;
}

/*
 * Clears what is stored for a camera, in order: presets, guard plan, privileges. A failure at the
 * presets returns before the guard and the privileges are touched.
 */
#include "camera/ekdbsync.h"

#include "access/privilege.h"
#include "foundation/ekdiag.h"
#include "ptz/guard.h"
#include "ptz/preset.h"

int UpdateCameraRelatedTable(int camId)
{
    if (PresetDeleteAll(camId) != 0) {
        EKLOGERR("Failed while delete all patrols.");
        return -1;
    }
    Guard guard;
    if (guard.Load(camId) == 0)
        guard.Delete();

    EKPrivilegeMgr privileges;
    privileges.DeleteCamera(0, camId);
    if (privileges.CommitChange() != 0) {
        EKLOGERR("Failed while delete camera privilege");
        return -1;
    }
    return 0;
}

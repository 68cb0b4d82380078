// The lens moves that the vendor drivers share: a table from PTZ_TYPE to the
// camera's request words, the capability check, and the stop that follows
// every move but home.
//
//   static const CamLensMove kMoves[] = {{PTZ_PAN_LEFT, "MOVE", "LEFT,5"}, ...};
//   return CamLensPTZ(cap, type, kMoves, sendMove, sendStop, CAM_LENS_STOP_AFTER_SUCCESS);
#ifndef EKVANE_DRIVER_CAMLENS_H
#define EKVANE_DRIVER_CAMLENS_H

#include "platform/ekabi.h"

#include "catalogue/cameracap.h"
#include "foundation/camapienums.h"

#include <cstddef>
#include <functional>

struct CamLensMove {
    int type;            // PTZ_TYPE
    const char* key;     // the camera's parameter or path
    const char* value;   // its value (may be empty)
};

enum CAM_LENS_STOP {
    CAM_LENS_STOP_NEVER = 0,          // the camera stops by itself
    CAM_LENS_STOP_AFTER_SUCCESS = 1,  // a failed move sends no stop
    CAM_LENS_STOP_ALWAYS = 2,         // the stop goes out after a failed move too
};

// The row of that type, or null.
const CamLensMove* CamLensMoveFind(const CamLensMove* table, size_t rows, int type);

// 7 without a request when the capability record refuses the type; 2 when
// the table has no row for it. Otherwise sends the move and, unless the type
// is home or the policy says never, the stop at once, with no pause. The
// result is the stop's when one went out, else the move's.
int CamLensPTZ(const CameraCap& cap, int type, const CamLensMove* table, size_t rows,
               const std::function<int(const CamLensMove&)>& move,
               const std::function<int()>& stop, CAM_LENS_STOP policy);

template <size_t N>
int CamLensPTZ(const CameraCap& cap, int type, const CamLensMove (&table)[N],
               const std::function<int(const CamLensMove&)>& move,
               const std::function<int()>& stop, CAM_LENS_STOP policy)
{
    return CamLensPTZ(cap, type, table, N, move, stop, policy);
}

#endif

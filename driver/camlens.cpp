/*
 * Runs one lens move through callbacks: the capability check comes first, then the table lookup,
 * the move and, where the policy asks for it, the stop.
 */
#include "driver/camlens.h"

const CamLensMove* CamLensMoveFind(const CamLensMove* table, size_t rows, int type)
{
    for (size_t i = 0; i < rows; ++i) {
        if (table[i].type == type)
            return &table[i];
    }
    return nullptr;
}

int CamLensPTZ(const CameraCap& cap, int type, const CamLensMove* table, size_t rows,
               const std::function<int(const CamLensMove&)>& move,
               const std::function<int()>& stop, CAM_LENS_STOP policy)
{
    if (!cap.IsPTZValid(static_cast<PTZ_TYPE>(type)))
        return RET_CAMAPI_NOT_POSSIBLE;
    const CamLensMove* row = CamLensMoveFind(table, rows, type);
    if (row == nullptr)
        return RET_CAMAPI_NOT_SUPPORT;
    int result = move(*row);
    // An empty stop function counts as no stop, since calling it would throw.
    if (type == PTZ_HOME || policy == CAM_LENS_STOP_NEVER || !stop)
        return result;
    if (result != RET_CAMAPI_SUCCESS && policy == CAM_LENS_STOP_AFTER_SUCCESS)
        return result;
    // Under CAM_LENS_STOP_ALWAYS a failed move followed by a successful stop returns success.
    return stop();
}

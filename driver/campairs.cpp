/*
 * Scans a table of type pairs row by row; an empty table refuses every pair.
 */
#include "driver/campairs.h"

int CamCheckPair(const CamStreamPair* served, size_t rows, int video, int streaming)
{
    for (size_t i = 0; i < rows; ++i) {
        if (served[i].video == video && served[i].streaming == streaming)
            return RET_CAMAPI_SUCCESS;
    }
    return RET_CAMAPI_NOT_POSSIBLE;
}

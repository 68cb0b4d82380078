// Moved: the camera vocabulary sits in foundation/, beneath the records and
// the catalogue that use it. Kept here for hosts that include the old path.
#ifndef EKVANE_DRIVER_CAMAPIENUMS_H
#define EKVANE_DRIVER_CAMAPIENUMS_H

#pragma message("driver/camapienums.h has moved: include \"foundation/camapienums.h\"")
#include "foundation/camapienums.h"

#endif

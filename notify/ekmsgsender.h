// Moved: the notification front is declared in foundation/, beneath the
// camera records that notify. Kept here for hosts that include the old path,
// with the notification filter this header used to bring.
#ifndef EKVANE_NOTIFY_EKMSGSENDER_H
#define EKVANE_NOTIFY_EKMSGSENDER_H

#pragma message("notify/ekmsgsender.h has moved: include \"foundation/ekmsgsender.h\"")
#include "foundation/ekmsgsender.h"
#include "notify/notificationfilter.h"

#endif

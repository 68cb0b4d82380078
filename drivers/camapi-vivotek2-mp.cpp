/*
 * Expands the shared Vivotek definition macro for Vivotek2MPAPI over kVivotek2MPKeys.
 */
#include "drivers/camapi-vivotek2-mp.h"

VIVOTEK_CONFIGURING_DEFINE(Vivotek2MPAPI, kVivotek2MPKeys)

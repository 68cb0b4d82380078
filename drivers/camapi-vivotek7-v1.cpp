/*
 * Expands the shared Vivotek definition macro for Vivotek7v1API over kVivotek7v1Keys.
 */
#include "drivers/camapi-vivotek7-v1.h"

VIVOTEK_CONFIGURING_DEFINE(Vivotek7v1API, kVivotek7v1Keys)

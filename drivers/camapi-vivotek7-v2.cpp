/*
 * Expands the shared Vivotek definition macro for Vivotek7v2API over kVivotek7v2Keys.
 */
#include "drivers/camapi-vivotek7-v2.h"

VIVOTEK_CONFIGURING_DEFINE(Vivotek7v2API, kVivotek7v2Keys)

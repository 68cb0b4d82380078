// The client of the decoder appliance control daemon.
#ifndef EKVANE_VIEW_PQCTRLAPI_H
#define EKVANE_VIEW_PQCTRLAPI_H

// Whether the decoder appliance function is on: the key ek_pq of the
// defaults file and runpelqua of the settings file both exactly "yes".
bool IsPqFuncEnabled();

#endif

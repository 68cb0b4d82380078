// libupnp and its ixml are opened on the first camera search, not when the
// library loads; see platform/lazylibrary.h. Without them the search's calls
// fail as libupnp's own do before UpnpInit (UPNP_E_FINISH, null documents),
// and the log says once why.
#ifndef EKVANE_PLATFORM_UPNPLOADER_H
#define EKVANE_PLATFORM_UPNPLOADER_H

#include "platform/ekabi.h"

#include <string>

#define EK_UPNP_LIBRARY_FILE "libupnp.so.13"
#define EK_IXML_LIBRARY_FILE "libixml.so.10"

// The file that defines these is built with hidden symbols; these are the
// library's own interface.
#define EK_UPNP_EXPORT __attribute__((visibility("default")))

// The files opened instead; for tests, before the first search.
EK_UPNP_EXPORT void EKUpnpSetLibraries(const std::string& upnpFile, const std::string& ixmlFile);

#endif

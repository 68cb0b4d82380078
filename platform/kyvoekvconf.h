// The recorder's own platform settings, kept as key=value lines in the file
// EK_PATH_EKV_CONF:
//   port_first=N, port_last=M     the port range reserved for the recorder
//   vlc_telnet_password=TEXT      the media server's telnet password
#ifndef EKVANE_PLATFORM_KYVOEKVCONF_H
#define EKVANE_PLATFORM_KYVOEKVCONF_H

#include "platform/ekabi.h"

#include <string>

// The first and last port of the recorder's range: 0 with both set, or -1
// with both 0 when the setting is missing or not a range of ports 1 to 65535.
int KYVOConfEkvPortGet(int* first, int* last);

// The media server's telnet password. When none is set yet, a random one is
// made and stored (the file readable by its owner only). 0, or -1 with an
// empty password when none can be read or stored.
int KYVOConfVlcTelnetPasswordGet(std::string& password);

#endif

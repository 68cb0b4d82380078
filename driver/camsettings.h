// Small steps of the settings writes and path getters that several vendor
// drivers share: taking a wanted value into a read set, and turning a path
// the camera reports into a request path.
#ifndef EKVANE_DRIVER_CAMSETTINGS_H
#define EKVANE_DRIVER_CAMSETTINGS_H

#include "platform/ekabi.h"

#include "driver/camparams.h"

#include <functional>
#include <string>

// Puts wanted in place of the key's value when the two differ (exact text);
// true then.
bool CamTakeValue(CamParamMap& set, const std::string& key, const std::string& wanted);

// A path or access name that the camera gave, as a request path: exactly one
// leading "/" ("a", "/a" and "//a" all give "/a"). 3 with path untouched when
// the text holds a blank or a control byte, which would break the request
// line it goes into, a "#" or "?", which would cut the path or start a query,
// or a ".." name ("../a", "a/..", "%2e%2e/a"), which would climb out of the
// camera's stream folder.
int CamPathFromCamera(const std::string& text, std::string& path);

// The check before a motion window write: read the switch of each window in
// turn (read(window, value)) until one is "1" (on true). A window the camera
// does not list (8) ends the walk with none on; any other failed read gives
// its result with on untouched, since a window that could not be read must
// not be written over.
int CamAnyWindowOn(int first, int last, const std::function<int(int, std::string&)>& read,
                   bool& on);

// A port number that the camera gave (read as CamDecimal reads it): 0 with
// port set when it lies in 1 to 65535; else 8 with port untouched, as for a
// value the camera did not give.
int CamPortFromCamera(const std::string& text, int& port);

#endif

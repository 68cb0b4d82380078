// Small steps of the settings writes and path getters that several vendor
// drivers share: taking a wanted value into a read set, and turning a path
// the camera reports into a request path.
#ifndef EKVANE_DRIVER_CAMSETTINGS_H
#define EKVANE_DRIVER_CAMSETTINGS_H

#include "driver/camparams.h"

#include <string>

// Puts wanted in place of the key's value when the two differ (exact text);
// true then.
bool CamTakeValue(CamParamMap& set, const std::string& key, const std::string& wanted);

// A path or access name that the camera gave, as a request path: exactly one
// leading "/" ("a", "/a" and "//a" all give "/a"). 3 with path untouched when
// the text holds a blank or a control byte, which would break the request
// line it goes into.
int CamPathFromCamera(const std::string& text, std::string& path);

#endif

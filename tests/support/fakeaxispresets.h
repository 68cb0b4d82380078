// The preset store of a fake AXIS camera: "ptzconfig.cgi" (GET query or POST
// form) removes presets with repeated "removeserverpresetno" items and names
// one with "setserverpresetname" and "setserverpresetno"; "ptz.cgi" lists
// them with "query=presetposall&camera=<ch>" as presetposno<N>=<name> lines
// under the camera's heading, and answers every other request (moves,
// recalls) with "OK". Presets live in the camera's parameter store as
// "ptz.<ch>.presetposno<N>".
//
//   FakeCamera camera;
//   FakeServeAxisPresets(camera);
//   FakeAxisPreset(camera, "1", 2, "Door");   // a preset someone else made
#ifndef EKVANE_TESTS_SUPPORT_FAKEAXISPRESETS_H
#define EKVANE_TESTS_SUPPORT_FAKEAXISPRESETS_H

#include "support/fakecamera.h"

#include <string>

void FakeServeAxisPresets(FakeCamera& camera);
// Stores (or, with an empty name, removes) preset number of camera channel.
void FakeAxisPreset(FakeCamera& camera, const std::string& channel, int number,
                    const std::string& name);
// The name of preset number of channel, "" when there is none.
std::string FakeAxisPresetName(const FakeCamera& camera, const std::string& channel, int number);

#endif

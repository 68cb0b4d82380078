// A camera record pointing at a test peer on 127.0.0.1.
#ifndef EKVANE_TESTS_SUPPORT_DETECTCAMERA_H
#define EKVANE_TESTS_SUPPORT_DETECTCAMERA_H

#include "camera/camera.h"
#include "support/fakecamera.h"

#include <string>
#include <vector>

inline Camera CameraOn(int port, const std::string& user = "root", const std::string& password = "pass")
{
    Camera camera;
    camera.SetHost("127.0.0.1");
    camera.SetPort(port);
    camera.SetUsername(user);
    camera.SetPassword(password);
    return camera;
}

// A text part of an event stream, with header lines before its
// Content-Type and after its Content-Length.
inline FakePart TextPart(const std::string& body, std::vector<std::string> before = {},
                         std::vector<std::string> after = {}, const std::string& type = "text/plain")
{
    FakePart part;
    part.body = body;
    part.type = type;
    part.before = std::move(before);
    part.after = std::move(after);
    return part;
}

#endif

#include "support/mjpegcamera.h"

LoopbackScript MjpegCameraScript(const MjpegCameraOptions& options)
{
    return LoopbackScript().ReadRequest().Call([options](LoopbackConnection& connection) {
        std::string head =
            "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ekcam\r\n\r\n"
            "--ekcam\r\n";
        if (!connection.Send(head))
            return;
        std::string part = "Content-Type: " + options.contentType + "\r\n";
        if (options.contentLength)
            part += "Content-Length: " + std::to_string(options.picture.size()) + "\r\n";
        part += "\r\n" + options.picture + "\r\n--ekcam\r\n";
        for (int sent = 0; options.maxParts < 0 || sent < options.maxParts; ++sent) {
            if (connection.Stopping() || !connection.Send(part))
                return;
            if (options.partsPerSecond > 0 && !connection.Pause(1000 / options.partsPerSecond))
                return;
        }
        connection.ReadUntilClose(30000);
    });
}

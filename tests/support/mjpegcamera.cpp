/*
 * Streams one JPEG to a client over and over: after reading a request it sends the multipart head,
 * then a prebuilt part at a steady pace until a send fails, the server stops or the count is
 * reached. Each part ends with the next boundary, so the head supplies the first.
 */
#include "support/mjpegcamera.h"

#include <chrono>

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
        // Parts go out on a fixed schedule, so time lost to a loaded machine
        // is made up instead of adding up.
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        for (int sent = 0; options.maxParts < 0 || sent < options.maxParts; ++sent) {
            if (connection.Stopping() || !connection.Send(part))
                return;
            if (options.partsPerSecond <= 0)
                continue;
            // Multiplying before dividing keeps rounding from adding up: at 15 parts a second the
            // due times are 66, 133 and 200 ms after start.
            std::chrono::steady_clock::time_point due =
                start + std::chrono::milliseconds((sent + 1) * 1000 / options.partsPerSecond);
            long long wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 due - std::chrono::steady_clock::now())
                                 .count();
            if (wait > 0 && !connection.Pause(static_cast<int>(wait)))
                return;
        }
        // Holds the connection after the last part, so the client sees a stall, not an end of
        // stream.
        connection.ReadUntilClose(30000);
    });
}

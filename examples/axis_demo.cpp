// Configures an AXIS camera the way a host program does: a driver made by the
// factory from the camera's vendor and model sets the recording stream, puts
// the recorder's motion window in place and stores a preset on a simulated
// AXIS camera on 127.0.0.1, which keeps what it is told in a parameter store.
#include "demo_common.h"

#include "driver/camapifactory.h"
#include "driver/cameraapi.h"
#include "platform/syspaths.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Undoes form encoding: a plus becomes a space, and a percent sign is replaced by the byte its two
// hex digits name, so "Demo%20PTZ" gives "Demo PTZ". A percent sign with fewer than two characters
// behind it is copied as it stands.
std::string Decode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+')
            out += ' ';
        else if (text[i] == '%' && i + 2 < text.size()) {
            // For "%41" the digits read in base 16 give 65, the letter A. The step of two below,
            // plus the loop's own, then passes the whole escape.
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            out += text[i];
    }
    return out;
}

// The query or form items, decoded, in order.
std::vector<std::pair<std::string, std::string>> Items(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        std::string item = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Splitting comes before decoding, so an encoded & or = stays inside its value. "a=1&b"
        // gives ("a", "1") and ("b", ""), and only the first equals sign divides an item.
        size_t equals = item.find('=');
        if (!item.empty())
            items.emplace_back(Decode(item.substr(0, equals)),
                               equals == std::string::npos ? "" : Decode(item.substr(equals + 1)));
        if (end == std::string::npos)
            break;
        // After a trailing & this equals the text's size, which substr still accepts; the empty
        // item it yields is skipped and the loop ends.
        start = end + 1;
    }
    return items;
}

// The simulated camera: "param.cgi" lists groups and stores updates and
// adds, "ptzconfig.cgi" keeps presets, "ptz.cgi" lists them and moves.
class SimulatedAxis {
public:
    // The starting values differ from the ones main later expects, such as 320x240 against
    // 640x480, so a driver that sends nothing fails those checks. The store is filled before the
    // thread starts, because Serve may read it at once.
    SimulatedAxis()
    {
        params_["root.network.rtsp.port"] = "554";
        params_["root.Image.I0.Appearance.Resolution"] = "320x240";
        params_["root.Image.I0.Stream.FPS"] = "30";
        params_["root.Image.I0.Appearance.Compression"] = "30";
        // What the camera's motion template gives a new window.
        params_["root.Motion.M0.Sensitivity"] = "50";
        params_["root.Motion.M0.ObjectSize"] = "15";
        listener_ = DemoListen(&port_);
        if (listener_ >= 0)
            thread_ = std::thread([this] { Serve(); });
    }
    // The thread has to end before the listener is closed, since Serve polls that descriptor. An
    // idle Serve sees the flag within about 100 ms; a request in progress is finished first.
    ~SimulatedAxis()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            close(listener_);
    }
    int port() const { return port_; }
    // Returns a copy made under the lock, as the server thread may be storing values meanwhile.
    // Asking for an unknown key gives an empty string and leaves an empty entry in the store.
    std::string Param(const std::string& key)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return params_[key];
    }

private:
    std::string Answer(const std::string& path, const std::string& query)
    {
        // Held for the whole answer, so that Param sees a request's updates either all stored or
        // not at all.
        std::lock_guard<std::mutex> lock(mutex_);
        auto items = Items(query);
        std::string body;
        if (path == "/axis-cgi/admin/param.cgi") {
            std::string group;
            for (const auto& item : items) {
                // Any item other than group, action and template is taken as a parameter to store,
                // whatever the action says. Keys are kept with the "root." prefix, so
                // "Motion.M0.Name" and "root.Motion.M0.Name" reach the same entry.
                if (item.first == "group")
                    group = item.second;
                else if (item.first != "action" && item.first != "template")
                    params_[item.first.compare(0, 5, "root.") == 0 ? item.first : "root." + item.first] =
                        item.second;
            }
            if (!group.empty()) {
                const std::string start = group.compare(0, 5, "root.") == 0 ? group : "root." + group;
                // The group is matched as a plain text prefix: "Motion" becomes "root.Motion" and
                // lists entries such as "root.Motion.M0.Sensitivity=50", one to a line.
                for (const auto& entry : params_) {
                    if (entry.first.compare(0, start.size(), start) == 0)
                        body += entry.first + "=" + entry.second + "\n";
                }
            }
        } else if (path == "/axis-cgi/com/ptzconfig.cgi") {
            // Items are taken in order, so the name must come before the number it belongs to; a
            // number that arrives first is stored with an empty name. Removing a number that is
            // not there changes nothing.
            std::string name;
            for (const auto& item : items) {
                if (item.first == "removeserverpresetno")
                    presets_.erase(std::atoi(item.second.c_str()));
                else if (item.first == "setserverpresetname")
                    name = item.second;
                else if (item.first == "setserverpresetno")
                    presets_[std::atoi(item.second.c_str())] = name;
            }
        } else if (path == "/axis-cgi/com/ptz.cgi") {
            // Any request to this path gets the list, a move included, and no lens position is
            // kept. A preset 1 named Gate is listed as "presetposno1=Gate".
            body = "Preset Positions for camera 1\n";
            for (const auto& preset : presets_)
                body += "presetposno" + std::to_string(preset.first) + "=" + preset.second + "\n";
        } else {
            return "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        }
        // Stores, preset changes and group listings without a match leave the body empty, and all
        // are answered with OK.
        if (body.empty())
            body = "OK\n";
        return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    // Handles one connection at a time: reads the request, turns it into a path and one item list
    // for Answer, sends the reply and closes the socket. The close ends each exchange, so there is
    // no second request on a connection.
    void Serve()
    {
        while (!stop_) {
            pollfd entry = {listener_, POLLIN, 0};
            // The short timeout is what lets the loop look at the stop flag when nobody connects.
            if (poll(&entry, 1, 100) <= 0)
                continue;
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::string request = DemoReadHead(fd, 5000);
            size_t end = request.find("\r\n\r\n");
            std::string head = request.substr(0, end);
            // The head reader takes whatever the socket delivers, so the start of a form body may
            // already follow the empty line. It is kept here and completed below.
            std::string body = end == std::string::npos ? std::string() : request.substr(end + 4);
            size_t length = 0;
            size_t at = head.find("Content-Length:");
            // 15 is the length of "Content-Length:", and strtoul skips the space after it. Without
            // the header the length stays 0 and no more body is awaited.
            if (at != std::string::npos)
                length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
            char chunk[1024];
            // A client that closes early or is silent for five seconds ends the wait, and the
            // request is answered with what has arrived.
            while (body.size() < length) {
                pollfd in = {fd, POLLIN, 0};
                if (poll(&in, 1, 5000) <= 0)
                    break;
                ssize_t n = recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                body.append(chunk, static_cast<size_t>(n));
            }
            std::string line = head.substr(0, head.find("\r\n"));
            size_t first = line.find(' ');
            size_t last = line.rfind(' ');
            // The target lies between the first and last space: "GET /axis-cgi/com/ptz.cgi?x=1
            // HTTP/1.0" gives "/axis-cgi/com/ptz.cgi?x=1". A line without two spaces gives an
            // empty target, which Answer turns into a 404.
            std::string target = first == std::string::npos || last <= first
                                     ? std::string()
                                     : line.substr(first + 1, last - first - 1);
            size_t mark = target.find('?');
            std::string query = mark == std::string::npos ? std::string() : target.substr(mark + 1);
            // Form data joins the query, so Answer treats parameters alike whether they came in
            // the address or in the body.
            if (!body.empty())
                query += (query.empty() ? "" : "&") + body;
            DemoSendAll(fd, Answer(target.substr(0, mark), query));
            close(fd);
        }
    }

    std::mutex mutex_;
    std::map<std::string, std::string> params_;
    std::map<int, std::string> presets_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Declared last, so the members the thread uses are constructed before it.
    std::thread thread_;
};

} // namespace

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("axis\n");
    if (args.root.empty()) {
        // The demo writes a camera support file of its own: never the system's.
        fprintf(stderr, "the axis demo needs --root\n");
        return 2;
    }
    // Steps are joined with &=, which always evaluates its right side, so a failed step does not
    // keep the later ones from running.
    bool ok = true;
    SimulatedAxis simulated;
    ok &= DemoStep("start a simulated AXIS camera on 127.0.0.1", simulated.port() > 0);

    std::ofstream support(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF));
    support << "[AXIS*Demo PTZ]\napi=axis\nvendor=AXIS\nmodel=Demo PTZ\nmjpeg=http\nmpeg4=rtsp\n"
               "channel_list=1\npreset=4\npan=yes\ntilt=yes\nzoom=yes\naudio_format=G711\n";
    // Closing first writes out the buffered text, and a failure there sets the stream's state,
    // which the step below checks.
    support.close();
    std::ofstream model(EKSysPath(EK_PATH_CAMERA_MODEL_CONF));
    model << "[camera*list]\n";
    model.close();
    ok &= DemoStep("describe its model in the camera support file", support.good() && model.good());

    CameraAPI* driver = newCameraAPI("127.0.0.1", simulated.port(), "root", "pass", "AXIS",
                                     "Demo PTZ", "1");
    ok &= DemoStep("the factory makes the AXIS driver for the model", driver != nullptr);
    // The remaining steps call through the pointer, so the run cannot go on without a driver.
    if (driver == nullptr)
        return 1;

    ok &= DemoStep("select MPEG-4 over RTSP",
                   driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP) == 0);
    // The driver's result is tested first, and the store is then read directly to show that the
    // values arrived at the camera.
    ok &= DemoStep("set the recording stream to 640x480, 15 fps, quality 3",
                   driver->SetStream("640x480", "15", "3") == 0 &&
                       simulated.Param("root.Image.I0.Appearance.Resolution") == "640x480" &&
                       simulated.Param("root.Image.I0.Stream.FPS") == "15" &&
                       simulated.Param("root.Image.I0.Appearance.Compression") == "60");
    std::string path;
    int port = 0;
    ok &= DemoStep("the driver names the stream /mpeg4/1/media.amp on RTSP port 554",
                   driver->GetPathPort(path, port) == 0 && path == "/mpeg4/1/media.amp" &&
                       port == 554);
    ok &= DemoStep("put the recorder's motion window in place",
                   driver->SetMotion() == 0 &&
                       simulated.Param("root.Motion.M0.Name") == "ek_md_win" &&
                       simulated.Param("root.Motion.M0.Right") == "9999");
    // The store started at 50, so reading 70 shows that the update arrived. The third argument,
    // 20, is not checked here.
    ok &= DemoStep("set its sensitivity to 70", driver->SetMDParam(70, -1, 20, -1) == 0 &&
                                                     simulated.Param("root.Motion.M0.Sensitivity") == "70");
    ok &= DemoStep("store the preset kyvo0 Gate", driver->SetPreset(0, "kyvo0 Gate") == 0);
    std::map<int, std::string> presets;
    // The size is compared before presets[0] is read, because indexing a map adds a missing entry
    // and would hide an empty list.
    ok &= DemoStep("read it back from the camera's preset list",
                   driver->GetPresets(presets) == 0 && presets.size() == 1 &&
                       presets[0] == "kyvo0 Gate");
    // The simulated camera records no movement, so this step rests on the driver's return value
    // alone.
    ok &= DemoStep("move the lens to it", driver->LensPreset(0, "kyvo0") == 0);
    releaseCameraAPI(driver);
    return ok ? 0 : 1;
}

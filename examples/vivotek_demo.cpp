// Configures a Vivotek camera the way the recorder does and prints its
// stream paths. The camera is simulated on 127.0.0.1: its parameter CGIs
// keep a parameter store, answer reads with name='value' lines and report
// every written pair back.
#include "demo_common.h"

#include "driver/camapifactory.h"
#include "driver/cameraapi.h"
#include "platform/syspaths.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>

namespace {

// A parameter store behind an HTTP server. Requests arrive through the handler given to server_,
// while main looks at the same store through Param, so both take mutex_ before they touch params_.
class SimulatedVivotek {
public:
    SimulatedVivotek()
    {
        params_ = {{"network_http_s0_accessname", "video.mjpg"},
                   {"network_http_s1_accessname", "video2.mjpg"},
                   {"network_rtsp_s0_accessname", "live.sdp"},
                   {"network_rtsp_s1_accessname", "live2.sdp"},
                   {"network_rtsp_port", "554"},
                   {"network_rtsp_authmode", "basic"},
                   {"videoin_c0_s0_codectype", "mjpeg"},
                   {"videoin_c0_s1_codectype", "mjpeg"}};
        // Two streams with six keys each add twelve entries. They must exist beforehand because a
        // read reports only names that the store holds; the 0 differs from every value the demo
        // checks later.
        for (const char* stream : {"videoin_c0_s0_", "videoin_c0_s1_"}) {
            for (const char* key : {"resolution", "mjpeg_maxframe", "mpeg4_maxframe",
                                    "mpeg4_ratecontrolmode", "mpeg4_quant", "mjpeg_quant"})
                params_[std::string(stream) + key] = "0";
        }
    }
    int port() const { return server_.port(); }
    std::string Param(const std::string& key)
    {
        // The value is copied out while the lock is held, so the caller keeps no reference into
        // the map.
        std::lock_guard<std::mutex> lock(mutex_);
        return params_[key];
    }

private:
    std::string Answer(const std::string& target)
    {
        // Without a question mark the whole target is the path and the query stays empty, which
        // skips the loop and ends in the 404 answer.
        const size_t mark = target.find('?');
        const std::string path = target.substr(0, mark);
        const std::string query = mark == std::string::npos ? "" : target.substr(mark + 1);
        std::lock_guard<std::mutex> lock(mutex_);
        std::string body;
        size_t start = 0;
        while (start <= query.size() && !query.empty()) {
            size_t end = query.find('&', start);
            // For the last item end is npos, which substr takes as the rest of the string.
            std::string item = query.substr(start, end == std::string::npos ? end : end - start);
            size_t equals = item.find('=');
            // Only the setparam path writes, and only for items with an equals sign. The first one
            // splits the item, so a=b=c stores b=c under a.
            if (path == "/cgi-bin/admin/setparam.cgi" && equals != std::string::npos)
                params_[item.substr(0, equals)] = item.substr(equals + 1);
            // The store is read after the write above, so a written pair is reported with its new
            // value. A bare name has no equals sign and is its own key.
            std::string key = item.substr(0, equals);
            if (params_.count(key) != 0)
                body += key + "='" + params_[key] + "'\r\n";
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        if (body.empty())
            return "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // The target stands between the first two blanks of the request: "GET /a?b HTTP/1.0" gives
    // "/a?b". A head without a blank leaves it empty and is answered with 404.
    std::string AnswerHead(const std::string& head)
    {
        std::string target;
        size_t space = head.find(' ');
        if (space != std::string::npos)
            target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
        return Answer(target);
    }

    std::mutex mutex_;
    std::map<std::string, std::string> params_;
    // Declared last, so the mutex and the map that the handler uses are constructed before the
    // server and destroyed after it.
    DemoHttpCamera server_{[this](const std::string& head) { return AnswerHead(head); }};
};

} // namespace

int main(int argc, char** argv)
{
    DemoArgs args;
    if (!DemoSetUp(argc, argv, args))
        return 2;
    printf("vivotek\n");
    // Checked before the camera catalogue is written, so a run without a root leaves that file
    // alone.
    if (args.root.empty()) {
        fprintf(stderr, "the vivotek demo needs --root\n");
        return 2;
    }
    bool ok = true;
    SimulatedVivotek simulated;
    ok &= DemoStep("start a simulated Vivotek camera on 127.0.0.1", simulated.port() > 0);

    std::ofstream support(EKSysPath(EK_PATH_CAMERA_SUPPORT_CONF));
    // The section name joins the vendor and the model that newCameraAPI is given below, and the
    // two stream lines agree with the type and transport pairs that the demo sets.
    support << "[Vivotek*FD8134]\napi=vivotek7v2\nmjpeg=http\nmpeg4=rtsp\n"
               "resolutions_mjpeg=320x240,640x480\nresolutions_mpeg4=320x240,640x480\n";
    // Closing writes out what is still buffered, so the check below covers that too and the
    // factory finds the complete file.
    support.close();
    ok &= DemoStep("describe the model in the camera catalogue", support.good());

    CameraAPI* driver = newCameraAPI("127.0.0.1", simulated.port(), "", "", "Vivotek", "FD8134", "1");
    ok &= DemoStep("the factory makes the Vivotek driver", driver != nullptr);
    if (driver == nullptr)
        return 1;
    // The store began with mjpeg here, so reading mpeg4 shows that the driver's request reached
    // the camera. The later steps check the return value and the store in the same way.
    ok &= DemoStep("MPEG-4 over RTSP for recording and live view",
                   driver->SetVdoStmType(VIDEO_TYPE_MPEG4, STREAMING_TYPE_RTSP) == 0 &&
                       simulated.Param("videoin_c0_s0_codectype") == "mpeg4");
    ok &= DemoStep("recording stream 640x480, 15 frames, quality 4",
                   driver->SetStream("640x480", "15", "4") == 0 &&
                       simulated.Param("videoin_c0_s0_resolution") == "640x480");
    // The live stream is s1 in the camera's parameter names, the recording stream s0.
    ok &= DemoStep("live stream 320x240, 10 frames, quality 3",
                   driver->SetLiveStream("320x240", "10", "3") == 0 &&
                       simulated.Param("videoin_c0_s1_mpeg4_quant") == "3");

    std::string path;
    int port = 0;
    // Called in a statement of its own because the step's text is built from path and port. Within
    // one call the order in which arguments are evaluated is not fixed.
    bool got = driver->GetPathPort(path, port) == 0;
    // The camera stores the name as live.sdp; the path is expected with a leading slash.
    ok &= DemoStep("recording stream: rtsp://127.0.0.1:" + std::to_string(port) + path,
                   got && path == "/live.sdp" && port == 554);
    got = driver->GetLivePathPort(path, port) == 0;
    ok &= DemoStep("live stream: rtsp://127.0.0.1:" + std::to_string(port) + path,
                   got && path == "/live2.sdp");
    // Detection gets its own type, MJPEG over HTTP, so its path comes from the HTTP access name of
    // s1 although the live stream is MPEG-4.
    driver->SetDetVdoStmType(VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP);
    got = driver->GetDetPathPort(path, port) == 0;
    ok &= DemoStep("detection stream: http://127.0.0.1:" + std::to_string(port) + path,
                   got && path == "/video2.mjpg");
    // Starts as NONE, so the check for HTTP_GET passes only if the driver filled it in.
    SHOT_METHOD method = SHOT_METHOD_NONE;
    driver->SetShotReso("640x480");
    got = driver->GetShotPathPort(path, port, method) == 0;
    ok &= DemoStep("snapshot: http://127.0.0.1:" + std::to_string(port) + path,
                   got && method == SHOT_METHOD_HTTP_GET);
    releaseCameraAPI(driver);
    return ok ? 0 : 1;
}

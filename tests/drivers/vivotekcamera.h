// A Vivotek camera of the parameter-CGI kind for the driver tests: getparam
// answers name='value' lines of the store, setparam stores and echoes each
// written pair (or not, on demand), preset.cgi takes its words from the query
// or the POST body.
#ifndef EKVANE_TESTS_DRIVERS_VIVOTEKCAMERA_H
#define EKVANE_TESTS_DRIVERS_VIVOTEKCAMERA_H

#include "support/catalogdriver.h"

#include <string>

const char kVivotekModel[] =
    "model=FD8134\nmjpeg=http\nmpeg4=rtsp\nh264=rtsp\nresolutions_mjpeg=320x240,640x480\n"
    "resolutions_mpeg4=320x240,1280x800\nresolutions_h264=640x480,1280x1024\npreset=4\n"
    "pan=yes\ntilt=yes\nzoom=yes\naudio_format=AAC,G711\n";

struct VivotekCamera : CatalogDriver {
    explicit VivotekCamera(const std::string& key, const std::string& model = kVivotekModel)
        : CatalogDriver(key, model)
    {
    }

    void Serve(bool echo = true)
    {
        FakeParamStyle read;
        read.format = "%k='%v'";
        camera.ServeStore("GET", "/cgi-bin/admin/getparam.cgi", read);
        camera.Route("GET", "/cgi-bin/admin/setparam.cgi",
                     [this, echo](const FakeCameraRequest& request) {
                         std::string body;
                         for (const std::string& item : FakeQueryItems(request.query)) {
                             size_t equals = item.find('=');
                             if (equals == std::string::npos)
                                 continue;
                             std::string key = FakeDecode(item.substr(0, equals));
                             std::string value = FakeDecode(item.substr(equals + 1));
                             camera.SetParam(key, value);
                             if (echo)
                                 body += key + "='" + value + "'\n";
                         }
                         return FakeReply::Ok(body.empty() ? "OK\n" : body);
                     });
    }
    void Set(const CamParamMap& params)
    {
        for (const auto& entry : params)
            camera.SetParam(entry.first, entry.second);
    }
};

#endif

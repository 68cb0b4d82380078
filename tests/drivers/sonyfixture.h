// A Sony camera for the driver tests: inquiries list a group's keys as
// "&"-joined pairs, the command CGIs write the group of their name, preset
// writes come as POST bodies, moves and calls are answered "OK".
#ifndef EKVANE_TESTS_DRIVERS_SONYFIXTURE_H
#define EKVANE_TESTS_DRIVERS_SONYFIXTURE_H

#include "support/catalogdriver.h"

#include <string>
#include <vector>

const char kSonyModel[] = "mjpeg=http\npreset=4\npan=yes\ntilt=yes\nzoom=no\naudio_format=G711\n"
                          "resolutions_mjpeg=640x480,480x360,320x240\n";

struct Sony : CatalogDriver {
    // serve false: the test routes its faults first, then calls Serve.
    explicit Sony(const std::string& key, const std::string& model = kSonyModel, bool serve = true,
                  FAKE_LINE_END end = FAKE_LF)
        : CatalogDriver(key, model), lineEnd(end)
    {
        if (serve)
            Serve();
    }

    void Serve()
    {
        FakeParamStyle inquiry;
        inquiry.sectionItem = "inq";
        inquiry.listAll = true;
        inquiry.join = "&";
        inquiry.lineEnd = lineEnd;
        camera.ServeStore("GET", "/command/inquiry.cgi", inquiry);
        FakeParamStyle command;
        command.sectionFromPath = true;
        for (const char* cgi : {"camera", "system", "motiondetection", "user"})
            camera.ServeStore("GET", std::string("/command/") + cgi + ".cgi", command);
        camera.Route("POST", "/command/presetposition.cgi", FakeReply::Ok("OK\n"));
        camera.Route("GET", "/command/presetposition.cgi", FakeReply::Ok("OK\n"));
        camera.Route("GET", "/command/ptzf.cgi", FakeReply::Ok("OK\n"));
    }

    void Set(const std::string& group, const std::vector<std::pair<std::string, std::string>>& values)
    {
        for (const auto& v : values)
            camera.SetParam(group + "." + v.first, v.second);
    }

    FAKE_LINE_END lineEnd;
};

#endif

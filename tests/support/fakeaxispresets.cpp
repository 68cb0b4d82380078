/*
 * Serves a camera's PTZ presets from the parameter store of a FakeCamera. The two handlers and the
 * two test helpers build their keys alike, so a preset made by a request is seen by the test and
 * the other way round. The handlers keep a pointer to the camera, which must outlive them.
 */
#include "support/fakeaxispresets.h"

#include <cstdlib>
#include <map>
#include <vector>

namespace {

std::string Key(const std::string& channel, const std::string& number)
{
    return "ptz." + channel + ".presetposno" + number;
}

// The decoded "name=value" items of the query, then of the form body.
std::vector<std::pair<std::string, std::string>> Items(const FakeCameraRequest& request)
{
    // Request order is kept, since the configuration handler depends on it.
    std::vector<std::pair<std::string, std::string>> items;
    for (const std::string* text : {&request.query, &request.body}) {
        for (const std::string& item : FakeQueryItems(*text)) {
            size_t equals = item.find('=');
            if (equals == std::string::npos)
                items.emplace_back(FakeDecode(item), "");
            else
                items.emplace_back(FakeDecode(item.substr(0, equals)),
                                   FakeDecode(item.substr(equals + 1)));
        }
    }
    return items;
}

} // namespace

void FakeAxisPreset(FakeCamera& camera, const std::string& channel, int number,
                    const std::string& name)
{
    if (name.empty())
        camera.EraseParam(Key(channel, std::to_string(number)));
    else
        camera.SetParam(Key(channel, std::to_string(number)), name);
}

std::string FakeAxisPresetName(const FakeCamera& camera, const std::string& channel, int number)
{
    return camera.Param(Key(channel, std::to_string(number)));
}

void FakeServeAxisPresets(FakeCamera& camera)
{
    FakeCamera* store = &camera;
    FakeCamera::Handler config = [store](const FakeCameraRequest& request) {
        std::string channel = "1";
        std::string name;
        bool naming = false;
        // Items act in order, so the camera must come before the presets it applies to and the
        // name before its number: "camera=2&setserverpresetname=Door&setserverpresetno=3" stores
        // Door under "ptz.2.presetposno3".
        for (const auto& item : Items(request)) {
            if (item.first == "camera")
                channel = item.second;
            else if (item.first == "removeserverpresetno")
                store->EraseParam(Key(channel, item.second));
            else if (item.first == "setserverpresetname") {
                name = item.second;
                naming = true;
            } else if (item.first == "setserverpresetno" && naming)
                store->SetParam(Key(channel, item.second), name);
        }
        return FakeReply::Ok("OK\n");
    };
    camera.Route("", "/axis-cgi/com/ptzconfig.cgi", config);

    FakeCamera::Handler ptz = [store](const FakeCameraRequest& request) {
        std::string query;
        std::string channel = "1";
        request.Item("query", &query);
        // Item leaves channel alone when the request names no camera, so it stays "1".
        request.Item("camera", &channel);
        if (query != "presetposall")
            return FakeReply::Ok("OK\n");
        const std::string prefix = "ptz." + channel + ".presetposno";
        // Sorted by number: the store orders its keys as text, which would list preset 10 before
        // preset 2.
        std::map<long, std::string> lines;
        for (const auto& entry : store->Params()) {
            // The listed line drops "ptz.", the channel and its dot: for channel 1 that is 4 + 1 +
            // 1 characters, leaving "presetposno2=Door".
            if (entry.first.compare(0, prefix.size(), prefix) == 0)
                lines[std::strtol(entry.first.c_str() + prefix.size(), nullptr, 10)] =
                    entry.first.substr(4 + channel.size() + 1) + "=" + entry.second;
        }
        std::string body = "Preset Positions for camera " + channel + "\n";
        for (const auto& line : lines)
            body += line.second + "\n";
        return FakeReply::Ok(body);
    };
    camera.Route("GET", "/axis-cgi/com/ptz.cgi", ptz);
}

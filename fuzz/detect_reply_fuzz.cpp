// libFuzzer target for what cameras answer the detectors over a connection
// (a real loopback socket): the first byte chooses the question, the rest
// is the camera's reply: the event request helpers, the Mobotix counter,
// the Y-cam levels, the LevelOne settings, the ACTi log-in reply and event
// messages.
#include "camera/camera.h"
#include "detect/actidetector.h"
#include "detect/eventrequest.h"
#include "detect/levelonemd.h"
#include "detect/mobotixmd.h"

#include "fuzzpeer.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    int which = data[0] % 6;
    FuzzPeer peer(reply, which == 5 ? 128 : 0);
    Camera camera;
    camera.SetHost("127.0.0.1");
    camera.SetPort(peer.port());
    camera.SetUsername("u");
    switch (which) {
    case 0:
        SendHttpReqAndCheckResp(&camera, "in?x=1", "input1", "active");
        break;
    case 1: {
        // The value form as the ACTi control-port query reads it.
        int port = 0;
        GetControlPort(&camera, port);
        break;
    }
    case 2: {
        MobotixMD mobotix(&camera, EVENT_DET_MOTION);
        bool triggered = false;
        mobotix.SendReqAndGetResp(&camera, "/control/event.jpg", triggered);
        break;
    }
    case 3: {
        YCAMMD ycam(&camera);
        bool triggered = false;
        unsigned level = 0;
        ycam.DoMD(triggered, level);
        break;
    }
    case 4: {
        LevelOneGr2MD levelone(&camera);
        levelone.GetMotionWin();
        break;
    }
    default: {
        ACTiSocket* connection = new ACTiSocket("127.0.0.1", peer.port(), 1, false);
        if (ControlConnectAuth(&camera, connection) != 0) {
            delete connection;
            break;
        }
        ACTiMD acti(&camera);
        acti.AdoptConnection(connection);
        for (int i = 0; i < 8; ++i) {
            bool triggered = false;
            unsigned level = 0;
            if (acti.DoMD(triggered, level) != 0)
                break;
        }
        break;
    }
    }
    return 0;
}

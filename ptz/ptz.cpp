/*
 * Turns each camera move into one HTTP GET. The constructor looks up the model's section once and
 * keeps it with the host, port and login. A move hands the matching getter of that section to
 * Move, which fetches the path and passes it to SendPtzRequest. No connection outlives a move, as
 * each request makes its own client.
 */
#include "ptz/ptz.h"

#include "foundation/ekhttpclient.h"

#include <cstdlib>

namespace {

// Each wait and, as the client's request time, the whole move.
const int kTimeoutSeconds = 1;
// The reply body is only drained: a camera that keeps sending cannot hold
// the move longer than this many bytes.
const int kMaxBodyBytes = 64 * 1024;

} // namespace

Ptz::Ptz(const char* hostText, const char* portText, const char* userText,
         const char* passwordText, const CAM_PTZ_ID* id)
{
    if (!hostText || !portText || !id)
        return;
    CAMERA_CFG models;
    if (models.CCFGLoad(id->path.c_str()) != CCFG_OK)
        return;
    CAM_CFG_SECTION found;
    if (models.CCFGGetByName(id->vendor, id->model, found) != CCFG_OK)
        return;
    // Reached only after both lookups succeed, so an early return leaves the host and login empty
    // too.
    section = found;
    host = hostText;
    port = portText;
    user = userText ? userText : "";
    password = passwordText ? passwordText : "";
}

int Ptz::Move(PathGetter getter)
{
    std::string path;
    if ((section.*getter)(path) == CCFG_NO_VALUE)
        return PTZ_ERR_NO_PATH;
    return SendPtzRequest(path);
}

int Ptz::MoveUp()
{
    return Move(&CAM_CFG_SECTION::CCSGetPathTiltUp);
}

int Ptz::MoveDown()
{
    return Move(&CAM_CFG_SECTION::CCSGetPathTiltDown);
}

int Ptz::MoveLeft()
{
    return Move(&CAM_CFG_SECTION::CCSGetPathPanLeft);
}

int Ptz::MoveRight()
{
    return Move(&CAM_CFG_SECTION::CCSGetPathPanRight);
}

int Ptz::ZoomIn()
{
    return Move(&CAM_CFG_SECTION::CCSGetPathZoomIn);
}

int Ptz::ZoomOut()
{
    return Move(&CAM_CFG_SECTION::CCSGetPathZoomOut);
}

int Ptz::GoHome()
{
    return Move(&CAM_CFG_SECTION::CCSGetPathHomePos);
}

int Ptz::SendPtzRequest(std::string path)
{
    long number = strtol(port.c_str(), nullptr, 10);
    EKHttpClient client(host, static_cast<int>(number), path, user, password, kTimeoutSeconds);
    if (client.SendRequest(EK_HTTP_GET) != 0)
        return PTZ_ERR_CONNECTION;
    int status = 0;
    if (client.CheckResponse(status) != 0)
        return PTZ_ERR_REFUSED;
    char block[4096];
    int drained = 0;
    // The bound is tested before each read, so the total can pass it by less than one 4096-byte
    // block. A read that ends or fails still gives PTZ_OK, because the status was already
    // accepted.
    while (drained < kMaxBodyBytes) {
        int got = client.ReadData(block, sizeof(block));
        if (got <= 0)
            break;
        drained += got;
    }
    return PTZ_OK;
}

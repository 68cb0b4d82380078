/*
 * Builds request paths that carry size and quality in the query, so choosing a stream sends
 * nothing to the camera. Recording and live share VideoPath and differ only in the stored words
 * they pass; detection and snapshots have their own paths. All but the snapshot accept only MJPEG
 * over HTTP.
 */
#include "drivers/camapi-vivotek2.h"

#include "driver/campairs.h"
#include "driver/camwords.h"

namespace {

const CamWord kSizes[] = {{"half", "1"}, {"standard", "2"}, {"double", "3"}};
const CamStreamPair kMjpegHttp[] = {{VIDEO_TYPE_MJPEG, STREAMING_TYPE_HTTP}};

} // namespace

Vivotek2API::Vivotek2API(std::string host, int port, std::string user, std::string password,
                         std::string channel, CameraCap& record)
    : CameraAPI(host, port, user, password, channel)
{
    cap = record;
}

Vivotek2API::~Vivotek2API() {}

std::string Vivotek2API::GetRealResoText(std::string word)
{
    return CamWordFind(kSizes, word);
}

int Vivotek2API::VideoPath(const std::string& resolution, const std::string& quality,
                           std::string& path, int& port)
{
    if (CamCheckPair(kMjpegHttp, vdoType, stmType) != 0)
        return RET_CAMAPI_NOT_POSSIBLE;
    if (CamCheckRecorderWords({quality}) != 0)
        return RET_CAMAPI_BAD_ARGUMENT;
    // Resolution "standard" with quality "3" gives size 2 and quality 3, the same values as the
    // fixed detection path. An empty word leaves its pair out.
    std::string request = "/cgi-bin/video.jpg";
    if (!resolution.empty())
        CamQueryAddPair(request, "size", GetRealResoText(resolution));
    if (!quality.empty())
        CamQueryAddPair(request, "quality", quality);
    path = request;
    port = this->port;
    return RET_CAMAPI_SUCCESS;
}

int Vivotek2API::GetPathPort(std::string& path, int& port)
{
    return VideoPath(reso, quality, path, port);
}

int Vivotek2API::GetLivePathPort(std::string& path, int& port)
{
    return VideoPath(liveReso, liveQuality, path, port);
}

int Vivotek2API::GetDetPathPort(std::string& path, int& port)
{
    // Detection has its own type pair; recording and live are both checked against vdoType and
    // stmType.
    if (CamCheckPair(kMjpegHttp, detVdoType, detStmType) != 0)
        return RET_CAMAPI_NOT_POSSIBLE;
    path = "/cgi-bin/video.jpg?size=2&quality=3";
    port = this->port;
    return RET_CAMAPI_SUCCESS;
}

int Vivotek2API::GetShotPathPort(std::string& path, int& port, SHOT_METHOD& method)
{
    path = "/cgi-bin/video1.jpg?quality=3";
    // The path already has its query, so the size joins with "&".
    if (!shotReso.empty())
        path += "&size=" + GetRealResoText(shotReso);
    port = this->port;
    method = SHOT_METHOD_HTTP_GET;
    return RET_CAMAPI_SUCCESS;
}

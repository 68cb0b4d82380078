// The PTZ front of a camera known only from the model file: each move is one
// HTTP GET of the path that the model's section gives for it.
#ifndef EKVANE_PTZ_PTZ_H
#define EKVANE_PTZ_PTZ_H

#include "platform/ekabi.h"

#include "catalogue/cameracfg.h"

#include <string>

struct CAM_PTZ_ID {
    std::string path;     // the model file
    std::string vendor;
    std::string model;
};

// Results of the moves.
enum {
    PTZ_OK = 0,
    PTZ_ERR_REFUSED = 2,     // no usable reply head, or a status outside 200 to 299
    PTZ_ERR_NO_PATH = 3,     // the model has no path for the move (or no model was found)
    PTZ_ERR_CONNECTION = 4,  // no connection, or the request could not be written
};

class Ptz {
public:
    // Never fails: an object that found no model answers 3 to every move.
    Ptz(const char* host, const char* port, const char* user, const char* password,
        const CAM_PTZ_ID* id);

    int MoveUp();
    int MoveDown();
    int MoveLeft();
    int MoveRight();
    int ZoomIn();
    int ZoomOut();
    int GoHome();
    int SendPtzRequest(std::string path);

private:
    typedef int (CAM_CFG_SECTION::*PathGetter)(std::string&) const;
    int Move(PathGetter getter);

    CAM_CFG_SECTION section;
    std::string host;
    std::string port;
    std::string user;
    std::string password;
};

#endif

// The one call with which the rest of the system notifies of an event: reads
// the filter afresh and hands the message to the mail and SMS senders. It is
// declared beneath every caller (camera records among them) and made in
// notify/ekmsgsender.cpp, above the records its messages read.
#ifndef EKVANE_FOUNDATION_EKMSGSENDER_H
#define EKVANE_FOUNDATION_EKMSGSENDER_H

#include "platform/ekabi.h"

#include "foundation/eknotifytype.h"

class Camera;

class EKMsgSender {
public:
    // All return 0: no outcome reaches the caller. eventTime points to a
    // time_t and file to a C string; both may be null.
    int Send(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file);
    int SendByThread(EK_NOTIFY_TYPE type, Camera* camera, void* eventTime, void* file);
    int CheckDBAndSend(bool byThread, EK_NOTIFY_TYPE type, Camera* camera, void* eventTime,
                       void* file);
};

#endif

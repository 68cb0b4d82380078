// The per-type filter: whether a notification type goes out by mail (bit
// 1), by SMS (bit 2), both or not at all. The filter is the only row of table
// notificationfilter.
#ifndef EKVANE_NOTIFY_NOTIFICATIONFILTER_H
#define EKVANE_NOTIFY_NOTIFICATIONFILTER_H

#include "platform/ekabi.h"

#include "foundation/eknotifytype.h"

struct __tag_DBResult;

const int EK_NOTIFY_TAG_SIZE = 128;

// The message tags under which the platform keeps the localized texts, one
// zero-filled row per type.
extern const char gszMailTag[EK_NOTIFY_TYPE_COUNT][EK_NOTIFY_TAG_SIZE];
extern const char gszSmsTag[EK_NOTIFY_TYPE_COUNT][EK_NOTIFY_TAG_SIZE];

const int EK_NOTIFY_BY_MAIL = 1;
const int EK_NOTIFY_BY_SMS = 2;

class NotificationFilter {
public:
    // Every switch starts at 0: nothing is sent while no row can be read.
    NotificationFilter();

    // The switch of a type; 1 for the test type; -1 (logged) for an unknown one.
    int GetFilterSettingByType(EK_NOTIFY_TYPE type);
    void SetFilterSettingByType(EK_NOTIFY_TYPE type, int value);

    // 0 when the record holds the row (also when the statement failed and the
    // switches were kept); -1 when the table has no row.
    int Reload();
    void PutRowIntoClassMember(__tag_DBResult* result, unsigned int row);
    // Replaces the row in one transaction, so a failed insert keeps the old
    // row. 0 or -1.
    int Save();
    void Dump();

private:
    int* Switch(EK_NOTIFY_TYPE type);

    int addcamera;
    int deletecamera;
    int connectionlost;
    int connectionresume;
    int recordingfailed;
    int motiondetected;
    int alarmtriggered;
    int motionalarmtriggered;
    int rotationlimitreached;
};

#endif

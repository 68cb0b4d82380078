/*
 * Holds, for each notification type, the bit mask that says whether it goes out by mail, by SMS or
 * both, along with the tags naming each type's message. Switch maps a type to its field for both
 * the getter and the setter, while Reload and Save move all fields from and to the one database
 * row. The test type has no field and is answered by a constant.
 */
#include "notify/notificationfilter.h"

#include "foundation/ekdb.h"
#include "foundation/ekdbrow.h"
#include "foundation/ekdiag.h"

// The position is the type's number, so type 6 finds "EK_MotionDetected". A new type needs its
// entry at its own number here, in gszSmsTag and in Switch; a missing last entry would compile and
// leave an empty tag.
const char gszMailTag[EK_NOTIFY_TYPE_COUNT][EK_NOTIFY_TAG_SIZE] = {
    "EK_TestMail",
    "EK_AddCamera",
    "EK_DeleteCamera",
    "EK_CameraConnectionLost",
    "EK_CameraConnectionResumed",
    "EK_CameraRecordingFailed",
    "EK_MotionDetected",
    "EK_AlarmTriggered",
    "EK_AlarmTriggeredOrMotionDetected",
    "EK_RotationLimitReached",
};

// Same order as gszMailTag. FillSmsInfo checks the type's range before indexing.
const char gszSmsTag[EK_NOTIFY_TYPE_COUNT][EK_NOTIFY_TAG_SIZE] = {
    "EK_SMS_TestSms",
    "EK_SMS_AddCamera",
    "EK_SMS_DeleteCamera",
    "EK_SMS_CameraConnectionLost",
    "EK_SMS_CameraConnectionResumed",
    "EK_SMS_CameraRecordingFailed",
    "EK_SMS_MotionDetected",
    "EK_SMS_AlarmTriggered",
    "EK_SMS_AlarmTriggeredOrMotionDetected",
    "EK_SMS_RotationLimitReached",
};

// Zero has neither the mail nor the SMS bit, so until a row is loaded only the test type is sent.
NotificationFilter::NotificationFilter()
    : addcamera(0), deletecamera(0), connectionlost(0), connectionresume(0), recordingfailed(0),
      motiondetected(0), alarmtriggered(0), motionalarmtriggered(0), rotationlimitreached(0)
{
}

// Returns the field's address so that reading and writing share one mapping. The pointer is valid
// only as long as this filter; types without a field, the test type among them, give null.
int* NotificationFilter::Switch(EK_NOTIFY_TYPE type)
{
    switch (static_cast<int>(type)) {
    case 1: return &addcamera;
    case 2: return &deletecamera;
    case 3: return &connectionlost;
    case 4: return &connectionresume;
    case 5: return &recordingfailed;
    case 6: return &motiondetected;
    case 7: return &alarmtriggered;
    case 8: return &motionalarmtriggered;
    case 9: return &rotationlimitreached;
    default: return nullptr;
    }
}

int NotificationFilter::GetFilterSettingByType(EK_NOTIFY_TYPE type)
{
    // Answered before Switch, which would give null for it. A test therefore goes out by mail
    // whatever the row says, and never by SMS through this filter.
    if (type == EK_NOTIFY_TEST)
        return EK_NOTIFY_BY_MAIL;
    int* value = Switch(type);
    if (!value) {
        EKLOGERR("Unknown notification filter type: %d", static_cast<int>(type));
        return -1;
    }
    return *value;
}

void NotificationFilter::SetFilterSettingByType(EK_NOTIFY_TYPE type, int value)
{
    // The test type is refused here like an unknown one, since its setting is fixed.
    int* target = Switch(type);
    if (!target) {
        EKLOGERR("Unknown notification filter type: %d", static_cast<int>(type));
        return;
    }
    *target = value;
}

// On -1 from a filter just constructed, the zeros of the constructor remain if no row was read.
int NotificationFilter::Reload()
{
    int rows = EKDBReloadOnlyRow(gszTableNotificationFilter, [this](__tag_DBResult* result, int row) {
        PutRowIntoClassMember(result, static_cast<unsigned int>(row));
    });
    if (rows > 1)
        EKLOGERR("More than one notification entry");
    // A failed statement is a failure, never an empty setting.
    return rows <= 0 ? -1 : 0;
}

void NotificationFilter::PutRowIntoClassMember(__tag_DBResult* result, unsigned int row)
{
    int r = static_cast<int>(row);
    addcamera = EKDBFieldInt(result, r, "addcamera");
    deletecamera = EKDBFieldInt(result, r, "deletecamera");
    connectionlost = EKDBFieldInt(result, r, "connectionlost");
    connectionresume = EKDBFieldInt(result, r, "connectionresume");
    recordingfailed = EKDBFieldInt(result, r, "recordingfailed");
    motiondetected = EKDBFieldInt(result, r, "motiondetected");
    alarmtriggered = EKDBFieldInt(result, r, "alarmtriggered");
    motionalarmtriggered = EKDBFieldInt(result, r, "motionalarmtriggered");
    rotationlimitreached = EKDBFieldInt(result, r, "rotationlimitreached");
}

int NotificationFilter::Save()
{
    std::string remove;
    std::string insert;
    // Both statements are formatted before either runs, so a formatting failure leaves the table
    // untouched. The nine values must keep the order of the column list: all are plain integers,
    // so a swap would go unnoticed.
    if (EKDBFormat(remove, "DELETE FROM %s;", gszTableNotificationFilter) != 0 ||
        EKDBFormat(insert,
                   "INSERT INTO %s (addcamera, deletecamera, connectionlost,connectionresume,"
                   "recordingfailed,motiondetected,alarmtriggered,motionalarmtriggered,"
                   "rotationlimitreached) VALUES (%d, %d, %d, %d, %d, %d, %d, %d, %d);",
                   gszTableNotificationFilter, addcamera, deletecamera, connectionlost,
                   connectionresume, recordingfailed, motiondetected, alarmtriggered,
                   motionalarmtriggered, rotationlimitreached) != 0)
        return -1;
    // One text, one transaction: the table never ends up without its row.
    // The lock makes two saves that meet run one after the other, so the
    // table keeps one row, the later one.
    return EKDBExecute(EKDBLockNameSql(gszTableNotificationFilter, 0) + " " + remove + " " +
                       insert) == 0
               ? 0
               : -1;
}

// Writes the raw masks, not the decoded mail and SMS bits, and shows the members as they are in
// memory, which may differ from the stored row.
void NotificationFilter::Dump()
{
    EKLOGERR("Add Camera:\t%d\n", addcamera);
    EKLOGERR("Delete Camera:\t%d\n", deletecamera);
    EKLOGERR("Connection Lost:\t%d\n", connectionlost);
    EKLOGERR("Connection resume:\t%d\n", connectionresume);
    EKLOGERR("Recording failed:\t%d\n", recordingfailed);
    EKLOGERR("Motion detected:\t%d\n", motiondetected);
    EKLOGERR("Alarm Triggered:\t%d\n", alarmtriggered);
    EKLOGERR("Motion Alarm Triggered:\t%d\n", motionalarmtriggered);
    EKLOGERR("Rotation Limit Reached:\t%d\n", rotationlimitreached);
}

/*
 * Holds one camera's settings in memory, moves them to and from its database row, and deletes a
 * camera together with its rows and recordings. Loading fills the fields from a row and then reads
 * the motion windows by camera id; saving shortens and escapes the texts, formats one statement
 * and then stores the windows. A mountId of 1 or more selects an archive's table, whose cameras
 * Save and Delete refuse. Row 0 is a scratch row that the listings leave out. Some values are
 * remembered from the last load or update, so that an update leaves alone what it did not change.
 */
#include "camera/camera.h"

#include "foundation/ekdb.h"
#include "foundation/ekdbrow.h"
#include "foundation/ekfile.h"
#include "foundation/ekdiag.h"
#include "foundation/eklog.h"
#include "foundation/ekmsgsender.h"
#include "foundation/ekutils.h"
#include "foundation/folderremoval.h"
#include "platform/ekclock.h"
#include "platform/kyvoservice.h"
#include "platform/utf8cut.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// Positions in the array that EscapedTexts fills. The order must match the list there, and
// kTextCount must stay last because it gives the array its size.
enum {
    kName, kVendor, kModel, kHost, kPath, kLivePath, kUsername, kPassword, kStoragePath,
    kFilePrefix, kReso, kQuality, kLiveQuality, kLiveReso, kChannel, kTextCount
};

} // namespace

Camera::Camera()
{
    SetDefaults();
}

// A constructor cannot return the result of Load, so a failed load shows only as an id of 0.
Camera::Camera(int cameraId)
{
    SetDefaults();
    Load(cameraId, 0);
}

Camera::Camera(int cameraId, int archiveId)
{
    SetDefaults();
    Load(cameraId, archiveId);
}

// Runs before any load, so a camera whose row cannot be read still holds defined numbers and
// flags.
void Camera::SetDefaults()
{
    id = 0;
    enabled = true;
    type = 1;
    port = 0;
    mediaPort = 0;
    liveMediaPort = 0;
    stmOutPort = 0;
    imageWidth = 0;
    imageHeight = 0;
    fps = 0;
    liveFps = 0;
    enableAudio = false;
    audioType = static_cast<AUDIO_TYPE>(0);
    videoType = static_cast<VIDEO_TYPE>(0);
    stmType = static_cast<STREAMING_TYPE>(0);
    liveMode = LIVE_MODE_DEFAULT;
    rotateByDate = false;
    rotateBySize = false;
    expireDays = 0;
    capacityLimit = 0;
    recTime = 60;
    preRecTime = 5;
    postRecTime = 5;
    sensitivity = 99;
    threshold = 50;
    leverageCamMD = false;
    motionLog = false;
    ioLog = false;
    inLiveviewAll = true;
    manualRecEn = false;
    for (int day = 0; day < EK_SCHEDULE_DAYS; ++day)
        for (int slot = 0; slot < EK_SCHEDULE_SLOTS; ++slot)
            schedule[day][slot] = RECORD_NONE;
    exporting = 0;
    mountId = 0;
    motionDetUnread = false;
    // The values the row is taken to hold. strSqlUpdate compares against them to decide whether
    // the two columns are written.
    storedStmOutPort_ = 0;
    storedExporting_ = 0;
}

// Accepts 0 to 100, both ends included; any other value returns -1 and leaves the old one in
// place. PutRowIntoClassCamera sets the field directly and does not pass through this check.
int Camera::SetSensitivity(int value)
{
    if (value < 0 || value > 100)
        return -1;
    sensitivity = value;
    return 0;
}

int Camera::SetThreshold(int value)
{
    if (value < 0 || value > 100)
        return -1;
    threshold = value;
    return 0;
}

// Guards both indexes of the schedule array, so the setter and the getter never reach outside it.
bool Camera::IsScheduleValid(int day, int slot)
{
    return day >= 0 && day < EK_SCHEDULE_DAYS && slot >= 0 && slot < EK_SCHEDULE_SLOTS;
}

int Camera::SetSchedule(int day, int slot, RECORD_TYPE value)
{
    if (!IsScheduleValid(day, slot)) {
        EKLOGERR("Invalid weekday, half-hour value!");
        return -1;
    }
    schedule[day][slot] = value;
    return 0;
}

// An invalid position gives RECORD_NONE, which a caller cannot tell from a slot set to that value;
// only the log shows the difference.
RECORD_TYPE Camera::GetSchedule(int day, int slot) const
{
    if (!IsScheduleValid(day, slot)) {
        EKLOGERR("Invalid weekday, half-hour value!");
        return RECORD_NONE;
    }
    return schedule[day][slot];
}

// Looks up the slot for the current local time, so the schedule follows the time zone of the
// machine, daylight saving included.
RECORD_TYPE Camera::GetRecSchedule() const
{
    time_t now = EKTimeNow();
    struct tm local;
    if (!localtime_r(&now, &local)) {
        EKLOGERR("Failed to get schedule");
        return RECORD_NONE;
    }
    // Two slots an hour: 13:29 gives 13 * 2 = 26, 13:30 gives 27, and 23:59 gives 47. The day
    // index is tm_wday, where 0 is Sunday.
    int slot = local.tm_hour * 2 + (local.tm_min > 29 ? 1 : 0);
    return GetSchedule(local.tm_wday, slot);
}

// Writes one digit per slot, day after day, so a slot stands at day * EK_SCHEDULE_SLOTS + slot.
// ScheduleFromString relies on the same layout.
std::string Camera::StringFromSchedule() const
{
    std::string text;
    text.reserve(EK_SCHEDULE_DAYS * EK_SCHEDULE_SLOTS);
    for (int day = 0; day < EK_SCHEDULE_DAYS; ++day) {
        for (int slot = 0; slot < EK_SCHEDULE_SLOTS; ++slot) {
            int value = schedule[day][slot];
            // A value outside 0 to 4 is written as '0' and not left out, since a missing character
            // would shift every later slot.
            text += (value >= 0 && value <= 4) ? static_cast<char>('0' + value) : '0';
        }
    }
    return text;
}

// The reverse of StringFromSchedule. Each slot is set whatever the length of the text: missing
// characters count as '0' and characters past the last slot are ignored.
void Camera::ScheduleFromString(const std::string& text)
{
    for (int i = 0; i < EK_SCHEDULE_DAYS * EK_SCHEDULE_SLOTS; ++i) {
        char c = i < static_cast<int>(text.size()) ? text[i] : '0';
        // Division gives the day and the remainder the slot: position EK_SCHEDULE_SLOTS + 3 is day
        // 1, slot 3. A character other than '0' to '4' becomes RECORD_NONE.
        schedule[i / EK_SCHEDULE_SLOTS][i % EK_SCHEDULE_SLOTS] =
            (c >= '0' && c <= '4') ? static_cast<RECORD_TYPE>(c - '0') : RECORD_NONE;
    }
}

// Shortens long texts and never rejects them, so it has no result to check. It changes the object
// itself: after a save the fields hold the shortened texts too.
void Camera::Validate()
{
    CutUtf8(name, 256);
    CutUtf8(vendor, 128);
    CutUtf8(model, 128);
    CutUtf8(host, 256);
    CutUtf8(path, 512);
    CutUtf8(username, 128);
    CutUtf8(password, 128);
    CutUtf8(storagePath, 256);
    CutUtf8(filePrefix, 256);
}

// On failure id goes back to 0, the mark of a record without a row, while mountId keeps the
// archive that was asked for.
int Camera::Load(int cameraId, int archiveId)
{
    id = cameraId;
    mountId = archiveId;
    if (Reload() == 0)
        return 0;
    id = 0;
    return -1;
}

int Camera::Reload()
{
    // The archive number becomes a suffix of the table name: mountId 3 reads the camera table's
    // name followed by "_3", and anything below 1 reads the live table.
    std::string sql = mountId < 1
                          ? std::string("SELECT * FROM ") + gszTableCamera + " WHERE id = " +
                                itos(id) + ";"
                          : std::string("SELECT * FROM ") + gszTableCamera + "_" +
                                itos(mountId) + " WHERE id = " + itos(id) +
                                ";";
    EKDBResultPtr result;
    int row = 0;
    // The query comes before any field is set, so a failed reload leaves the record as it was.
    if (EKDBQueryOneRow(sql, result, row) != 0)
        return -1;
    PutRowIntoClassCamera(result.get(), static_cast<unsigned int>(row));
    // The result is not passed on: a camera whose windows cannot be read still loads, with
    // motionDetUnread set for Save to act on.
    ReloadMotionDet();
    return 0;
}

// Columns are fetched by name, so their order in the table does not matter. Neither mountId nor
// the motion windows are touched; a caller that wants them sets them itself, as Reload and
// CameraGetAll do.
int Camera::PutRowIntoClassCamera(__tag_DBResult* result, unsigned int row)
{
    if (!result)
        return -1;
    int r = static_cast<int>(row);
    id = EKDBFieldInt(result, r, "id");
    enabled = EKDBFieldBool(result, r, "enabled");
    type = EKDBFieldInt(result, r, "type");
    vendor = EKDBFieldText(result, r, "vendor");
    model = EKDBFieldText(result, r, "model");
    name = EKDBFieldText(result, r, "name");
    host = EKDBFieldText(result, r, "hostname");
    port = EKDBFieldInt(result, r, "port");
    mediaPort = EKDBFieldInt(result, r, "media_port");
    liveMediaPort = EKDBFieldInt(result, r, "live_media_port");
    stmOutPort = EKDBFieldInt(result, r, "stmout_port");
    path = EKDBFieldText(result, r, "path");
    livePath = EKDBFieldText(result, r, "live_path");
    username = EKDBFieldText(result, r, "username");
    password = EKDBFieldText(result, r, "password");
    imageWidth = EKDBFieldInt(result, r, "image_width");
    imageHeight = EKDBFieldInt(result, r, "image_height");
    fps = EKDBFieldInt(result, r, "fps_2");
    liveFps = EKDBFieldInt(result, r, "live_fps");
    reso = EKDBFieldText(result, r, "resolution");
    liveReso = EKDBFieldText(result, r, "live_resolution");
    quality = EKDBFieldText(result, r, "quality");
    liveQuality = EKDBFieldText(result, r, "live_quality");
    enableAudio = EKDBFieldBool(result, r, "enable_audio");
    audioType = static_cast<AUDIO_TYPE>(EKDBFieldInt(result, r, "audio_format"));
    videoType = static_cast<VIDEO_TYPE>(EKDBFieldInt(result, r, "video_type"));
    stmType = static_cast<STREAMING_TYPE>(EKDBFieldInt(result, r, "streaming_type"));
    storagePath = EKDBFieldText(result, r, "recording_path");
    filePrefix = EKDBFieldText(result, r, "recording_prefix");
    ch = EKDBFieldText(result, r, "channel");
    liveMode = static_cast<LIVE_MODE>(EKDBFieldInt(result, r, "liveview_mode"));
    rotateByDate = EKDBFieldBool(result, r, "enable_days");
    rotateBySize = EKDBFieldBool(result, r, "enable_capacity");
    expireDays = EKDBFieldInt(result, r, "recording_days");
    capacityLimit = EKDBFieldInt(result, r, "recording_capacity");
    recTime = EKDBFieldInt(result, r, "rec_time");
    preRecTime = EKDBFieldInt(result, r, "pre_rec_time");
    postRecTime = EKDBFieldInt(result, r, "post_rec_time");
    sensitivity = EKDBFieldInt(result, r, "motion_sensitivity");
    threshold = EKDBFieldInt(result, r, "motion_threshold");
    leverageCamMD = EKDBFieldBool(result, r, "enable_camera_motion");
    motionLog = EKDBFieldBool(result, r, "enable_motionlog");
    ioLog = EKDBFieldBool(result, r, "enable_io_log");
    inLiveviewAll = EKDBFieldBool(result, r, "liveview_all");
    manualRecEn = EKDBFieldBool(result, r, "enable_manual_rec");
    ScheduleFromString(EKDBFieldText(result, r, "schedule"));
    exporting = EKDBFieldInt(result, r, "exporting");
    // Taken from the row just read, so a later update writes these two columns only if the caller
    // changes them in between.
    storedStmOutPort_ = stmOutPort;
    storedExporting_ = exporting;
    return 0;
}

// Remembers whether the stored windows are known. While motionDetUnread is set, Save does not
// write the window list.
int Camera::ReloadMotionDet()
{
    if (motionDet.Reload(id) != 0) {
        EKLOGERR("reload failed\n");
        motionDetUnread = true;
        // The copy is made after the failed read, so it includes whatever that read left behind.
        // Save compares with it to learn whether the caller has set windows since.
        motionDetAtFailedReload_ = motionDet;
        return -1;
    }
    motionDetUnread = false;
    return 0;
}

// The array must have room for kTextCount texts. On false the callers drop the whole statement, so
// no text reaches the SQL unescaped.
bool Camera::EscapedTexts(std::string out[kTextCount]) const
{
    // This catches a changed number of entries but not a changed order: two swapped names would
    // compile and store each text in the other's column.
    static_assert(kTextCount == 15, "one text per escaped column");
    return EKDBEscapeAll({&name, &vendor, &model, &host, &path, &livePath, &username, &password,
                          &storagePath, &filePrefix, &reso, &quality, &liveQuality, &liveReso,
                          &ch},
                         out);
}

// The two insert statements name their columns with different spacing; each
// text is kept as other tools of the recorder write it.
const char* const kInsertColumns =
    "INSERT INTO camera (id, enabled, name, type, vendor, model, hostname, port, "
    "stmout_port, media_port, path, live_media_port, live_path, rec_time, "
    "username, password, fps_2, image_width, image_height, enable_audio, "
    "recording_path, recording_prefix, recording_capacity, recording_days, "
    "enable_capacity, enable_days, motion_sensitivity, motion_threshold, "
    "enable_motionlog, schedule, resolution, quality, video_type, audio_format, "
    "streaming_type, enable_camera_motion, enable_io_log, liveview_all, "
    "live_quality,live_resolution,live_fps,channel,liveview_mode,pre_rec_time,"
    "post_rec_time,exporting,enable_manual_rec)";
// One format string in strSqlInsertAs serves both column lists, so a column added or moved here
// must change in the same place in the other list, the format and the arguments.
const char* const kInsertByDefaultIdColumns =
    "INSERT INTO camera (id, enabled, name, type, vendor, model, hostname, port, "
    "stmout_port, media_port, path, live_media_port, live_path, rec_time, "
    "username, password, fps_2, image_width, image_height, enable_audio, "
    "recording_path, recording_prefix, recording_capacity, recording_days, "
    "enable_capacity, enable_days, motion_sensitivity, motion_threshold,"
    "enable_motionlog, schedule, resolution, quality, video_type, audio_format, "
    "streaming_type, enable_camera_motion, enable_io_log, liveview_all, "
    "live_quality, live_resolution, live_fps, channel, liveview_mode, pre_rec_time, "
    "post_rec_time, exporting, enable_manual_rec )";

// Returns an empty string when escaping or formatting fails, never part of a statement. The id is
// text and stands unquoted in the values, so it can be a number or the keyword DEFAULT. The tail
// closes the statement, either with a semicolon or with a RETURNING clause.
std::string Camera::strSqlInsertAs(const char* columns, const std::string& idValue,
                                   const char* tail)
{
    std::string t[kTextCount];
    std::string sql;
    std::string sched = StringFromSchedule();
    if (!EscapedTexts(t) ||
        EKDBFormat(sql,
                   "%s VALUES (%s, '%d', '%s', %d, "
                   "'%s', '%s', '%s', %d, %d, %d, '%s', %d, '%s', %d, '%s', '%s', %d, %d, %d, "
                   "'%d', '%s', '%s', %d, %d, '%d', '%d', %d, '%d', '%d', '%s', '%s', '%s', %d, "
                   "%d, %d, '%d', '%d', '%d', '%s', '%s', '%d', '%s', '%d', '%d', '%d', '%d', "
                   "'%d' )%s",
                   columns, idValue.c_str(), enabled, t[kName].c_str(), type, t[kVendor].c_str(), t[kModel].c_str(),
                   t[kHost].c_str(), port, stmOutPort, mediaPort, t[kPath].c_str(),
                   liveMediaPort, t[kLivePath].c_str(), recTime, t[kUsername].c_str(),
                   t[kPassword].c_str(), fps, imageWidth, imageHeight, enableAudio,
                   t[kStoragePath].c_str(), t[kFilePrefix].c_str(), capacityLimit, expireDays,
                   rotateBySize, rotateByDate, sensitivity, threshold, motionLog, sched.c_str(),
                   t[kReso].c_str(), t[kQuality].c_str(), static_cast<int>(videoType),
                   static_cast<int>(audioType), static_cast<int>(stmType), leverageCamMD, ioLog,
                   inLiveviewAll, t[kLiveQuality].c_str(), t[kLiveReso].c_str(), liveFps,
                   t[kChannel].c_str(), static_cast<int>(liveMode), preRecTime, postRecTime,
                   exporting, manualRecEn, tail) != 0)
        return std::string();
    return sql;
}

// Writes the id the object holds. Save comes here only with id 0, which makes the row the scratch
// row.
std::string Camera::strSqlInsert()
{
    return strSqlInsertAs(kInsertColumns, itos(id), ";");
}

// The scratch road: the server picks the id and hands it back.
std::string Camera::strSqlInsertByDefaultID()
{
    // DEFAULT lets the server choose the id, and RETURNING id hands it back to InsertByNewID.
    return strSqlInsertAs(kInsertByDefaultIdColumns, "DEFAULT", " RETURNING id");
}

// Builds the update from all fields except two that appear only when changed. An empty string
// means that escaping or formatting failed.
std::string Camera::strSqlUpdate()
{
    std::string t[kTextCount];
    std::string sql;
    std::string sched = StringFromSchedule();
    // Another process sets these while the record is being edited (the
    // daemon control its port, the export its flag): written back stale, a
    // port would leak and rotation could run during an export.
    std::string ownPort =
        stmOutPort != storedStmOutPort_ ? "stmout_port = " + itos(stmOutPort) + ", " : "";
    // Loaded as 1 and still 1, the flag yields an empty text and the column is not named, so a 0
    // written meanwhile by the export survives. Changed from 1 to 0 it yields "exporting = 0, ",
    // with the comma the next assignment needs.
    std::string ownExporting =
        exporting != storedExporting_ ? "exporting = " + itos(exporting) + ", " : "";
    if (!EscapedTexts(t) ||
        EKDBFormat(sql,
                   "UPDATE camera SET enabled = '%d', name = '%s', type = %d, vendor = '%s', "
                   "model = '%s', hostname = '%s', port = %d, media_port = %d, "
                   "live_media_port = %d, %spath = '%s', live_path = '%s', "
                   "rec_time = %d, username = '%s', password = '%s', fps_2 = %d, "
                   "image_width = %d, image_height = %d, enable_audio = '%d', "
                   "recording_path = '%s', recording_prefix = '%s', recording_capacity = %d, "
                   "recording_days = %d, enable_capacity = '%d', enable_days = '%d', "
                   "motion_sensitivity = %d, motion_threshold = %d, enable_motionlog = '%d', "
                   "schedule = '%s', resolution = '%s', quality = '%s', video_type = %d, "
                   "audio_format = %d, streaming_type = %d, enable_camera_motion = '%d', "
                   "enable_io_log = '%d', liveview_all = '%d', live_quality = '%s', "
                   "live_resolution = '%s', live_fps = '%d', channel = '%s', "
                   "liveview_mode = '%d',pre_rec_time = '%d',post_rec_time = '%d', "
                   "%senable_manual_rec = '%d' WHERE id = %d ",
                   enabled, t[kName].c_str(), type, t[kVendor].c_str(), t[kModel].c_str(),
                   t[kHost].c_str(), port, mediaPort, liveMediaPort, ownPort.c_str(),
                   t[kPath].c_str(), t[kLivePath].c_str(), recTime, t[kUsername].c_str(),
                   t[kPassword].c_str(), fps, imageWidth, imageHeight, enableAudio,
                   t[kStoragePath].c_str(), t[kFilePrefix].c_str(), capacityLimit, expireDays,
                   rotateBySize, rotateByDate, sensitivity, threshold, motionLog, sched.c_str(),
                   t[kReso].c_str(), t[kQuality].c_str(), static_cast<int>(videoType),
                   static_cast<int>(audioType), static_cast<int>(stmType), leverageCamMD, ioLog,
                   inLiveviewAll, t[kLiveQuality].c_str(), t[kLiveReso].c_str(), liveFps,
                   t[kChannel].c_str(), static_cast<int>(liveMode), preRecTime, postRecTime,
                   ownExporting.c_str(), manualRecEn, id) != 0)
        return std::string();
    // The statement ends in a space and has no semicolon, because Update appends its RETURNING
    // clause directly.
    return sql;
}

// Stores the row under the id already in the object. Texts are not shortened and motion windows
// are not stored here; Save does both around its own statements.
int Camera::Insert()
{
    std::string sql = strSqlInsert();
    if (sql.empty() || EKDBExecute(sql) != 0)
        return -1;
    return 0;
}

int Camera::InsertByNewID()
{
    // The new id is written straight into the object. Save needs it right afterwards to store the
    // motion windows under the new camera.
    int rc = EKDBInsertReturningId(strSqlInsertByDefaultID(), id);
    if (rc != 0) {
        EKLOGERR("%s", EKDBInsertFailureText(rc, "Failed to execute command"));
        return -1;
    }
    return 0;
}

// Fails when the row no longer exists, and not only when the statement does.
int Camera::Update()
{
    std::string sql = strSqlUpdate();
    __tag_DBResult* raw = nullptr;
    // An UPDATE that matches no row is still a success in SQL. RETURNING gives one row for each
    // row changed, so the count below shows whether the camera was there.
    if (sql.empty() || EKDBExecute(sql + "RETURNING id", &raw) != 0) {
        EKLOGERR("Failed to execute command");
        return -1;
    }
    EKDBResultPtr result(raw);
    if (KYVODBNumRows(result.get()) != 1) {
        EKLOGERR("Camera %d is gone: nothing updated", id);
        return -1;
    }
    // The row now holds these values. Without this step the next update would still see a
    // difference and write the port or flag again over what another process has set since.
    storedStmOutPort_ = stmOutPort;
    storedExporting_ = exporting;
    return 0;
}

// Takes one of three ways: a non-zero id updates its row whatever keepId says, id 0 with keepId
// replaces the scratch row, and id 0 without it creates a new camera. The motion windows follow
// once the row is stored, under the id it then has.
int Camera::Save(bool keepId)
{
    if (mountId >= 1) {
        EKLOGERR("Camera %d of archive %d is read-only", id, mountId);
        return -1;
    }
    // Windows that could not be read are not known to be empty: writing the
    // list would delete the stored ones, so windows the caller set since
    // cannot be stored.
    if (motionDetUnread && motionDet != motionDetAtFailedReload_) {
        EKLOGERR("Motion windows of camera %d were not read; the windows set since are not stored",
                 id);
        return -1;
    }
    // Comes after the refusals above, so a save that is turned away leaves the caller's texts as
    // they were.
    Validate();
    if (id != 0) {
        if (Update() != 0)
            return -1;
    } else if (keepId) {
        // The scratch row is replaced in one transaction: a failed insert
        // keeps the row that was there.
        std::string insert = strSqlInsert();
        // The empty check has to come first: with no insert text behind it, the DELETE would run
        // alone and the scratch row would be lost.
        if (insert.empty() ||
            EKDBExecute(std::string("DELETE FROM ") + gszTableCamera + " WHERE id = 0; " +
                        insert) != 0) {
            EKLOGERR("INSERT FAILED\n");
            return -1;
        }
    } else {
        if (InsertByNewID() != 0) {
            EKLOGERR("INSERT FAILED\n");
            return -1;
        }
        // Only a newly created camera is logged and announced; updates and scratch saves are not.
        // This happens after the insert, so the message carries the id the server chose.
        EKLog(EK_LOG_CAMERA_ADD, name.c_str(), "", "", "");
        EKMsgSender sender;
        sender.Send(EK_NOTIFY_ADD_CAMERA, this, nullptr, nullptr);
    }
    if (motionDetUnread) {
        // Still a success: the check further up has made sure that the caller set no windows of
        // its own, so nothing it asked for is lost.
        EKLOGERR("Motion windows of camera %d were not read; the stored windows are kept", id);
    } else if (motionDet.Save(id) != 0) {
        // The camera row is already stored at this point. A new camera keeps its id, so calling
        // Save again updates that row and does not add a second one.
        EKLOGERR("Motion windows of camera %d were not stored", id);
        return -1;
    }
    return 0;
}

// Stores the current settings as the scratch row, with their motion windows under id 0. The
// camera's own row is not touched.
int Camera::SaveTemp()
{
    int saved = id;
    // Id 0 together with keepId leads Save to the scratch branch; with the real id it would update
    // the camera itself. The id is put back whether or not the save worked.
    id = 0;
    int rc = Save(true);
    id = saved;
    return rc;
}

// Removes the camera row alone; Delete is the method that takes events, windows, status and
// recordings with it. A row that is already gone is no error.
int Camera::DeleteDBEntry()
{
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableCamera + " WHERE id = " +
                    itos(id)) != 0) {
        EKLOGERR("Failed to delete camera %d", id);
        return -1;
    }
    return 0;
}

// The status table names its key cameraid, while the event and motion tables use camera_id.
int Camera::DeleteStatusEntry()
{
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableStatus + " WHERE cameraid = " +
                    itos(id)) != 0) {
        EKLOGERR("Failed to delete camera %d status", id);
        return -1;
    }
    return 0;
}

namespace {

// Where a camera's recordings go when it is deleted, resolved and checked
// before anything changes: 0 with the folder to move and the scratch folder
// made (stays set when the folder lies outside the service volume and stays
// in place); -1 (logged) when the deletion must not go on.
int PrepareFolderRemoval(const std::string& storagePath, int cameraId, std::string& folder,
                         std::string& scratch, bool& stays)
{
    stays = false;
    KYVOSERVICEINFO service;
    // A result below 1 means there is no service record, and so no volume path to check the folder
    // against or to make the scratch folder from.
    if (KYVOServiceInfoGet(KYVO_SERVICE_RECORDER, &service) < 1) {
        EKLOGERR("Get no service info");
        return -1;
    }

    // A folder outside the service volume is left in place (the rows still
    // go); one that holds other cameras' recordings stops the deletion.
    int check = CheckCameraFolderToMove(storagePath, service, cameraId, folder);
    if (check < 0)
        return -1;
    // No scratch folder is made here, since nothing will be moved. The callers must look at stays
    // before they use the folder names.
    if (check == EK_FOLDER_OUTSIDE_VOLUME) {
        stays = true;
        return 0;
    }
    // Made from the volume path because rename works only within one file system. An empty name
    // stops the deletion while all rows are still there.
    scratch = MakeRemovalScratch(service.volumePath);
    return scratch.empty() ? -1 : 0;
}

// A folder of the same name may still be on its way out from an earlier
// removal; the new one then takes a numbered name beside it.
void MoveFolderAway(const std::string& folder, const std::string& scratch)
{
    std::string moved = FreeScratchName(scratch, folder);
    // The rename frees the old path at once, before the contents are removed under the new name.
    // By now the rows are gone and cannot be brought back, so a failure is only logged and the
    // folder stays where it is.
    if (!folder.empty() && rename(folder.c_str(), moved.c_str()) == 0)
        RemoveDirUnblock(moved);
    else
        EKLOGERR("Remove to tmp error!");
}

} // namespace

// Empties a camera without removing it: the events and recordings go, while the camera row, its
// motion windows and its status stay.
int Camera::DeleteEventsOfCamera()
{
    std::string folder;
    std::string scratch;
    bool stays = false;
    if (PrepareFolderRemoval(storagePath, id, folder, scratch, stays) != 0)
        return -1;

    // The events go before the recordings: when their delete fails the
    // camera is left whole, recordings included, and can be deleted again.
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableEvent + " WHERE camera_id = " +
                    itos(id)) != 0) {
        EKLOGERR("Failed to delete camera(%d) events", id);
        return -1;
    }
    // False for a folder inside the service volume, the only case in which scratch was filled in.
    if (!stays)
        MoveFolderAway(folder, scratch);
    return 0;
}

// Works in a fixed order: refuse archive and scratch records, check the folder, delete the rows,
// move the folder, then log and announce. Each step up to the rows can still stop with nothing
// deleted.
int Camera::Delete()
{
    if (mountId >= 1) {
        EKLOGERR("Camera %d of archive %d is read-only", id, mountId);
        return -1;
    }
    // Row 0 is the scratch row, not a camera.
    if (id < 1) {
        EKLOGERR("Invalid camera id %d", id);
        return -1;
    }
    std::string folder;
    std::string scratch;
    bool stays = false;
    if (PrepareFolderRemoval(storagePath, id, folder, scratch, stays) != 0)
        return -1;
    // One transaction that takes the camera row first: an event insert or a
    // window save meeting it waits and then finds no camera, or comes first
    // and its rows go too. When it fails the camera is left whole,
    // recordings included, and can be deleted again.
    std::string key = itos(id);
    // All of this must go out in a single EKDBExecute call. Split over several calls, the row lock
    // taken first would not last until the final DELETE. The true argument and the lock text come
    // from EKDBLockRowSql; the deletes follow in the same string.
    std::string sql = EKDBLockRowSql(gszTableCamera, "id", id, true) + " DELETE FROM " +
                      gszTableEvent + " WHERE camera_id = " + key + "; DELETE FROM " +
                      gszTableMotion + " WHERE camera_id = " + key + "; DELETE FROM " +
                      gszTableCamera + " WHERE id = " + key + "; DELETE FROM " + gszTableStatus +
                      " WHERE cameraid = " + key + ";";
    if (EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to delete camera %d", id);
        return -1;
    }
    // Recordings are moved only after the rows are gone, so no event row is left pointing at a
    // file that this deletion took away.
    if (!stays)
        MoveFolderAway(folder, scratch);
    EKLog(EK_LOG_CAMERA_DELETE, name.c_str(), "", "", "");
    EKMsgSender sender;
    // The row no longer exists, but the object still has its id and name, which the log entry and
    // the message take from it.
    sender.Send(EK_NOTIFY_DELETE_CAMERA, this, nullptr, nullptr);
    return 0;
}

// Counts the live cameras without the scratch row. A failed query also gives 0, so the result
// alone does not prove that there are none.
int CameraGetCount()
{
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT * FROM ") + gszTableCamera + " WHERE id > 0", &raw) != 0)
        return 0;
    EKDBResultPtr result(raw);
    return result ? KYVODBNumRows(result.get()) : 0;
}

// Lists the live camera ids in rising order. The list is empty after a failed query as well as
// when there are no cameras.
std::list<int> CameraEnum()
{
    std::list<int> ids;
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT id FROM ") + gszTableCamera + " WHERE id > 0 ORDER BY id",
                    &raw) != 0)
        return ids;
    EKDBResultPtr result(raw);
    int row = 0;
    while (result && KYVODBFetchRow(result.get(), &row) == 0)
        ids.push_back(EKDBFieldInt(result.get(), row, "id"));
    return ids;
}

// Returns the cameras of the live table or of one archive, ordered by id. An empty list can mean
// none or a failed query; a caller that must know passes failed, which is set either way.
std::list<Camera> CameraGetAll(int mountId, std::list<int> excludedIds, bool* failed)
{
    std::list<Camera> cameras;
    if (failed)
        *failed = false;
    std::string table = gszTableCamera;
    if (mountId > 0) {
        table += "_" + itos(mountId);
        // Exclusions apply to the live table only. The list was passed by value, so the caller's
        // own is not changed.
        excludedIds.clear();
    }
    std::string sql = "SELECT * FROM " + table + " WHERE";
    // Ids 3 and 7 give "WHERE id NOT IN (3,7) AND id > 0 ORDER BY id". With no exclusions the
    // clause is left out, because SQL does not accept an empty NOT IN list.
    if (!excludedIds.empty()) {
        sql += " id NOT IN (";
        bool first = true;
        for (int excluded : excludedIds) {
            if (!first)
                sql += ",";
            sql += itos(excluded);
            first = false;
        }
        sql += ") AND";
    }
    sql += " id > 0 ORDER BY id";
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(sql, &raw) != 0) {
        if (failed)
            *failed = true;
        return cameras;
    }
    EKDBResultPtr result(raw);
    int row = 0;
    while (result && KYVODBFetchRow(result.get(), &row) == 0) {
        // A new object for each row, so nothing carries over from the camera before it.
        Camera camera;
        // A listed archive camera is as read-only as one loaded by id.
        if (mountId > 0)
            camera.SetMountId(mountId);
        camera.PutRowIntoClassCamera(result.get(), static_cast<unsigned int>(row));
        // Reads the windows separately for each camera. A failure marks that camera through
        // motionDetUnread; it stays in the list and failed is not set.
        camera.ReloadMotionDet();
        cameras.push_back(camera);
    }
    return cameras;
}

// A null name is stored as an empty text.
CameraPreset::CameraPreset(CAMERA_API cameraApi, char const* name, int portNumber)
    : api(cameraApi), port(portNumber), modelName(name ? name : "")
{
}

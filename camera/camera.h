// The record of one configured camera: a row of table camera (or of the
// camera table of a mounted archive), its motion windows and its weekly
// recording schedule.
#ifndef EKVANE_CAMERA_CAMERA_H
#define EKVANE_CAMERA_CAMERA_H

#include "platform/ekabi.h"

#include "camera/motiondetection.h"
#include "foundation/camapienums.h"

#include <list>
#include <string>

struct __tag_DBResult;

// What one half hour of the week records. The guard schedule uses the same values.
enum RECORD_TYPE : int {
    RECORD_NONE = 0,
    RECORD_CONTINUOUS = 1,
    RECORD_MOTION = 2,
    RECORD_IO = 3,
    RECORD_MOTION_OR_IO = 4,
};

// Stored and returned; nothing in the library tells its values apart.
enum LIVE_MODE : int {
    LIVE_MODE_DEFAULT = 0,
};


const int EK_SCHEDULE_DAYS = 7;
const int EK_SCHEDULE_SLOTS = 48;

class Camera {
public:
    Camera();
    explicit Camera(int id);
    Camera(int id, int mountId);

    int GetId() const { return id; }
    bool IsSaved() const { return id > 0; }
    void Enable(bool value) { enabled = value; }
    bool IsEnabled() const { return enabled; }
    void SetVendor(std::string value) { vendor = std::move(value); }
    std::string GetVendor() const { return vendor; }
    void SetModel(std::string value) { model = std::move(value); }
    std::string GetModel() const { return model; }
    void SetName(std::string value) { name = std::move(value); }
    std::string GetName() const { return name; }
    void SetHost(std::string value) { host = std::move(value); }
    std::string GetHost() const { return host; }
    void SetPort(int value) { port = value; }
    int GetPort() const { return port; }
    void SetMediaPort(int value) { mediaPort = value; }
    int GetMediaPort() const { return mediaPort; }
    void SetLiveMediaPort(int value) { liveMediaPort = value; }
    int GetLiveMediaPort() const { return liveMediaPort; }
    void SetStmOutPort(int value) { stmOutPort = value; }
    int GetStmOutPort() const { return stmOutPort; }
    void SetPath(std::string value) { path = std::move(value); }
    std::string GetPath() const { return path; }
    void SetLivePath(std::string value) { livePath = std::move(value); }
    std::string GetLivePath() const { return livePath; }
    void SetUsername(std::string value) { username = std::move(value); }
    std::string GetUsername() const { return username; }
    void SetPassword(std::string value) { password = std::move(value); }
    std::string GetPassword() const { return password; }
    void SetImageWidth(int value) { imageWidth = value; }
    int GetImageWidth() const { return imageWidth; }
    void SetImageHeight(int value) { imageHeight = value; }
    int GetImageHeight() const { return imageHeight; }
    void SetFPS(int value) { fps = value; }
    int GetFPS() const { return fps; }
    void SetLiveFPS(int value) { liveFps = value; }
    int GetLiveFPS() const { return liveFps; }
    void SetReso(std::string value) { reso = std::move(value); }
    std::string GetReso() const { return reso; }
    void SetLiveReso(std::string value) { liveReso = std::move(value); }
    std::string GetLiveReso() const { return liveReso; }
    void SetQuality(std::string value) { quality = std::move(value); }
    std::string GetQuality() const { return quality; }
    void SetLiveQuality(std::string value) { liveQuality = std::move(value); }
    std::string GetLiveQuality() const { return liveQuality; }
    void SetEnableAudio(bool value) { enableAudio = value; }
    bool IsEnableAudio() const { return enableAudio; }
    void SetAudioType(AUDIO_TYPE value) { audioType = value; }
    AUDIO_TYPE GetAudioType() const { return audioType; }
    void SetVideoType(VIDEO_TYPE value) { videoType = value; }
    VIDEO_TYPE GetVideoType() const { return videoType; }
    void SetStmType(STREAMING_TYPE value) { stmType = value; }
    STREAMING_TYPE GetStmType() const { return stmType; }
    void SetStoragePath(std::string value) { storagePath = std::move(value); }
    void SetFilePrefix(std::string value) { filePrefix = std::move(value); }
    std::string GetFilePrefix() const { return filePrefix; }
    void SetCH(std::string value) { ch = std::move(value); }
    std::string GetCH() const { return ch; }
    void SetLiveMode(LIVE_MODE value) { liveMode = value; }
    LIVE_MODE GetLiveMode() const { return liveMode; }
    void EnableRotateByDate(bool value) { rotateByDate = value; }
    bool IsRotatedByDate() const { return rotateByDate; }
    void EnableRotateBySize(bool value) { rotateBySize = value; }
    bool IsRotatedBySize() const { return rotateBySize; }
    void SetExpireDays(int value) { expireDays = value; }
    int GetExpireDays() const { return expireDays; }
    void SetCapacityLimit(int value) { capacityLimit = value; }
    int GetCapacityLimit() const { return capacityLimit; }
    void SetRecTime(int value) { recTime = value; }
    int GetRecTime() const { return recTime; }
    void SetPreRecTime(int value) { preRecTime = value; }
    int GetPreRecTime() const { return preRecTime; }
    void SetPostRecTime(int value) { postRecTime = value; }
    int GetPostRecTime() const { return postRecTime; }
    // 0 after storing a value of 0 to 100; -1 otherwise, the old value kept.
    int SetSensitivity(int value);
    int GetSensitivity() const { return sensitivity; }
    int SetThreshold(int value);
    int GetThreshold() const { return threshold; }
    // The record's own windows, not a copy.
    MotionDetection& GetMotionDet() { return motionDet; }
    void EnLeverageCamMD(bool value) { leverageCamMD = value; }
    bool IsLeverageCamMD() const { return leverageCamMD; }
    void EnableMotionLog(bool value) { motionLog = value; }
    bool IsMotionLog() const { return motionLog; }
    void EnableIOLog(bool value) { ioLog = value; }
    bool IsIOLog() const { return ioLog; }
    void EnableInLiveviewAll(bool value) { inLiveviewAll = value; }
    bool IsInLiveviewAll() const { return inLiveviewAll; }
    void SetManualRecEn(bool value) { manualRecEn = value; }
    bool GetManualRecEn() const { return manualRecEn; }
    void SetExporting(int value) { exporting = value; }
    int GetExporting() const { return exporting; }
    void SetMountId(int value) { mountId = value; }
    int GetMountId() const { return mountId; }

    // Weekly schedule; day 0 is Sunday, slot 0 is 00:00 to 00:29.
    static bool IsScheduleValid(int day, int slot);
    int SetSchedule(int day, int slot, RECORD_TYPE value);
    RECORD_TYPE GetSchedule(int day, int slot) const;
    // The slot of the current local time.
    RECORD_TYPE GetRecSchedule() const;
    // 336 digits, Sunday's slots first.
    std::string StringFromSchedule() const;

    // Cuts the texts to their column limits at a character boundary.
    void Validate();
    // The recording folder; for a camera of a mounted archive the folder of
    // the same name inside the archive, empty when the archive is unknown
    // (event/camerastoragepath.cpp).
    std::string GetStoragePath();

    void Dump() const { DumpSchedule(); }
    void DumpSchedule() const {}
    void DumpField(char const*, char const*) const {}
    void DumpField(char const*, int) const {}

    // Loading.
    int Load(int id, int mountId);
    int Reload();
    int PutRowIntoClassCamera(__tag_DBResult* result, unsigned int row);
    int ReloadMotionDet();

    // Saving and deleting. A record of a mounted archive is never written
    // into the recorder's own tables: those calls give -1. When the windows
    // could not be read, a save keeps the stored ones, and gives -1 without
    // writing anything when the caller has changed the list since.
    int Save(bool keepId);
    int SaveTemp();
    int Insert();
    int InsertByNewID();
    int Update();
    // The statements; empty when a text cannot be escaped or the statement
    // does not fit its buffer.
    std::string strSqlInsert();
    std::string strSqlInsertByDefaultID();
    std::string strSqlUpdate();
    int Delete();
    int DeleteEventsOfCamera();
    int DeleteDBEntry();
    int DeleteStatusEntry();

private:
    void SetDefaults();
    void ScheduleFromString(const std::string& text);
    // The values of every column but id, for the three statements.
    bool EscapedTexts(std::string out[15]) const;
    std::string strSqlInsertAs(const char* columns, const std::string& idValue,
                              const char* tail);

    int id;
    bool enabled;
    int type;
    std::string vendor;
    std::string model;
    std::string name;
    std::string host;
    int port;
    int mediaPort;
    int liveMediaPort;
    int stmOutPort;
    std::string path;
    std::string livePath;
    std::string username;
    std::string password;
    int imageWidth;
    int imageHeight;
    int fps;
    int liveFps;
    std::string reso;
    std::string liveReso;
    std::string quality;
    std::string liveQuality;
    bool enableAudio;
    AUDIO_TYPE audioType;
    VIDEO_TYPE videoType;
    STREAMING_TYPE stmType;
    std::string storagePath;
    std::string filePrefix;
    std::string ch;
    LIVE_MODE liveMode;
    bool rotateByDate;
    bool rotateBySize;
    int expireDays;
    int capacityLimit;
    int recTime;
    int preRecTime;
    int postRecTime;
    int sensitivity;
    int threshold;
    MotionDetection motionDet;
    bool leverageCamMD;
    bool motionLog;
    bool ioLog;
    bool inLiveviewAll;
    bool manualRecEn;
    RECORD_TYPE schedule[EK_SCHEDULE_DAYS][EK_SCHEDULE_SLOTS];
    int exporting;
    int mountId;
    // The last window reload failed: the list does not show the stored rows.
    bool motionDetUnread;
    // The list as that reload left it: one the caller changed since cannot
    // be stored.
    MotionDetection motionDetAtFailedReload_;
    // The values of the columns other processes own (the daemon control's
    // port, the export's flag) as last read or written: a save writes them
    // only when this record changed them.
    int storedStmOutPort_;
    int storedExporting_;
};

// Cameras of the recorder: rows of table camera with id above 0.
int CameraGetCount();
std::list<int> CameraEnum();
// Every camera in id order; from a mounted archive when mountId > 0 (the
// excluded ids then do not apply). A failed query gives an empty list too;
// failed, when given, tells the two apart.
std::list<Camera> CameraGetAll(int mountId, std::list<int> excludedIds, bool* failed = nullptr);

// A descriptor exported with the camera record; nothing in the system makes one.
enum CAMERA_API : int;
enum ImageSize : int;

class CameraPreset {
public:
    CameraPreset(CAMERA_API api, char const* modelName, int port);
    CAMERA_API Api() const { return api; }
    int Port() const { return port; }
    std::string ModelName() const { return modelName; }
    std::string Path(ImageSize, int) const { return std::string(); }

private:
    CAMERA_API api;
    int port;
    std::string modelName;
};

#endif

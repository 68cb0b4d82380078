// The capability record of one camera model, built from the model's
// description map, and every question that drivers and host programs ask it.
// Values are kept as the description gives them; lists are parsed on each
// query: items cut at commas, blanks (spaces only) trimmed, keywords compared
// whole and case-sensitively.
#ifndef EKVANE_CATALOGUE_CAMERACAP_H
#define EKVANE_CATALOGUE_CAMERACAP_H

#include "platform/ekabi.h"

#include "foundation/camapienums.h"

#include <list>
#include <map>
#include <string>

// A model's description: key text to value text.
typedef std::map<std::string, std::string> CameraDescMap;

// A motion-detection setting that a model lets the recorder change.
enum MD_PARAMETER {
    MD_PARAM_SENSITIVITY = 1,
    MD_PARAM_PERCENTAGE = 2,
    MD_PARAM_THRESHOLD = 3,
    MD_PARAM_OBJECT_SIZE = 4,
};

// Streaming mask bits: the bit of STREAMING_TYPE n is 1 << (n - 1).
enum { CAP_STM_RTSP = 1, CAP_STM_HTTP = 2 };
// Codec mask bits: the bit of VIDEO_TYPE n is 1 << (n - 1).
enum { CAP_VDO_MJPEG = 1, CAP_VDO_MPEG4 = 2, CAP_VDO_H264 = 4 };
// Control mask bits; CAP_CTRL_ANY is set with any of the three.
enum { CAP_CTRL_PAN = 1, CAP_CTRL_TILT = 2, CAP_CTRL_ZOOM = 4, CAP_CTRL_ANY = 8 };
// Audio mask bits (not the AUDIO_TYPE numbers: AMR is 8, AAC 16).
enum { CAP_AUD_PCM = 1, CAP_AUD_G711 = 2, CAP_AUD_G726 = 4, CAP_AUD_AMR = 8, CAP_AUD_AAC = 16 };

class CameraCap {
public:
    CameraCap();
    explicit CameraCap(const CameraDescMap& desc);
    CameraCap(const CameraCap& other) = default;
    ~CameraCap();
    CameraCap& operator=(const CameraCap& other);

    std::string GetVendor() const;
    std::string GetModel() const;
    std::string GetAPI() const;
    int GetPresetCnt(int& count) const;
    int GetIO(int& inputs, int& outputs) const;
    bool IsNoRTSPKeepalive() const;
    int GetControl(unsigned int& mask) const;
    bool IsPTZValid(PTZ_TYPE type) const;
    int GetVideo(unsigned int& mask) const;
    int GetDefAudFmt(std::string& format) const;
    int GetDefAudFmt(AUDIO_TYPE& type) const;
    int GetDefCh(std::string& channel) const;
    int GetDefQual(std::string& quality) const;

    int GetStmByVdo(VIDEO_TYPE type, unsigned int& mask) const;
    int GetMotionDetection(unsigned int& mask) const;
    bool IsMotionValid(VIDEO_TYPE type) const;
    int GetResoIndep(unsigned int& mask) const;
    int GetFPSIndep(unsigned int& mask) const;
    int GetQualIndep(unsigned int& mask) const;
    int GetAudio(unsigned int& mask) const;

    int GetAudFmtList(std::list<std::string>& formats) const;
    int GetChList(std::list<std::string>& channels) const;
    int GetQualityList(std::list<std::string>& qualities) const;
    int GetResoList(std::list<std::string>& resolutions, VIDEO_TYPE type) const;
    int GetFPSList(std::list<int>& fpsList) const;
    int GetFPSList(std::list<int>& fpsList, VIDEO_TYPE type, std::string resolution) const;
    bool IsFPSValid(int fps) const;
    int GetMDParam(std::list<MD_PARAMETER>& params) const;

    int GetDefReso(std::string& resolution, VIDEO_TYPE type) const;
    int GetDefaultFPS(std::string& fps, VIDEO_TYPE type, std::string resolution) const;

private:
    std::map<std::string, std::string> codec_resolutions;
    std::map<std::string, std::string> codec_fps;
    std::map<std::string, std::string> codec_default_resolution;
    std::map<std::string, std::string> codec_default_fps;
    std::string vendor;
    std::string model;
    std::string default_channel;
    std::string default_image_quality;
    std::string default_resolution;
    std::string default_fps;
    std::string resolutions;
    std::string fps;
    std::string quality_list;
    std::string api;
    std::string mjpeg;
    std::string mpeg4;
    std::string h264;
    std::string motion;
    std::string resolution_independent;
    std::string fps_independent;
    std::string quality_independent;
    std::string audio_format;
    std::string default_audio_format;
    std::string motion_param;
    std::string channel_list;
    bool pan;
    bool tilt;
    bool zoom;
    bool no_rtsp_keepalive;
    int preset;
    int alarm_input;
    int alarm_output;
};

// Helpers of the record, open to the drivers and the tests.
// The codec name of a VIDEO_TYPE ("mjpeg", "mpeg4", "h264"): 0, or -1 with
// an empty name for any other type.
int CodecNameOfVideoType(int type, std::string& name);
// The mask of a list for kind 0 streaming, 1 motion, 2 independence; always 0.
int ParseCapList(int kind, const std::string& list, unsigned int& mask);
// True only for the exact value "yes".
bool IsYesValue(const std::string& value);

#endif

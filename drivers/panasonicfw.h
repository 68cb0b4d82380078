// The Panasonic Fw1 and Fw3 cameras: settings grouped by function, read with
// "Get?Func=F&Kind=1" (name ":" value lines) and written with
// "Set?Func=F&Kind=1&A=1&B=2"; preset names in a function of their own at
// Kind = preset number + 1; lens and preset moves by "/nphControlCamera".
// The two drivers differ in a few points, which PanaFwKind names.
#ifndef EKVANE_DRIVERS_PANASONICFW_H
#define EKVANE_DRIVERS_PANASONICFW_H

#include "platform/ekabi.h"

#include "catalogue/cameracap.h"
#include "driver/camparamstyle.h"

#include <map>
#include <string>

struct PanaFwKind {
    const char* presetFunction;   // "PresetName" or "PresetNamePos"
    int motionLimit;              // highest camera motion value written; 0: none
    bool frameRateInPath;         // the MJPEG path names the frame rate
    bool mpeg4Stream;             // MPEG-4 over RTSP is served
    bool writesDelivery;          // the stream setters write "VDelivery"
};

// The parameter protocol. Reads: 0, the request's result or 8 for a missing
// name (GetParams: the names before it filled). Writes of an empty map send
// nothing.
int PanaGetParam(const CamGetFn& get, const std::string& function, const std::string& name,
                 std::string& value);
int PanaGetParams(const CamGetFn& get, const std::string& function, CamParamMap& params);
int PanaSetParam(const CamSendFn& send, const std::string& function, const std::string& name,
                 const std::string& value);
int PanaSetParams(const CamSendFn& send, const std::string& function, const CamParamMap& params);

// The camera's words for the recorder's quality "1" to "5"; "" for any other.
std::string PanaJpgQualText(const std::string& quality);
std::string Pana640QualText(const std::string& quality);
std::string Pana320QualText(const std::string& quality);
std::string Pana192QualText(const std::string& quality);

// Presets at positions 0 to count - 1, the camera's Kind = position + 1.
int PanaSetPreset(const CamSendFn& send, const CameraCap& cap, const PanaFwKind& kind, int number,
                  const std::string& name);
int PanaDelPreset(const CamSendFn& send, const CameraCap& cap, const PanaFwKind& kind, int number);
// Reads every position, then clears the names that are not the recorder's.
// A position whose reply names no "Data" gives 8 with nothing cleared and the
// map untouched.
int PanaGetPresets(const CamSendFn& send, const CameraCap& cap, const PanaFwKind& kind,
                   std::map<int, std::string>& presets);
int PanaLensPreset(const CamSendFn& send, const CameraCap& cap, int number);
int PanaLensPTZ(const CamSendFn& send, const CameraCap& cap, int type);

// "MotionDetect": the camera's "Sense" and "Thresh" are the recorder's / 5.
int PanaGetMotion(const CamGetFn& get, int& sensitivity, int& threshold, int& percentage,
                  int& objectSize);
int PanaSetMotion(const CamSendFn& send, const PanaFwKind& kind, int sensitivity, int threshold);
// Switches "AudioSetup" "InputEnable" on when the model has audio.
int PanaSetAudio(const CamSendFn& send, const CameraCap& cap);

// "/nphMotionJpeg?Resolution=...", the frame rate when the kind names it.
std::string PanaMjpegPath(const PanaFwKind& kind, const std::string& resolution,
                          const std::string& frameRate, const std::string& quality);
// "/nphMpeg4/g726-" and the resolution on the camera's "RTSPPortNo".
int PanaMpeg4PathPort(const CamGetFn& get, const std::string& resolution, std::string& path,
                      int& port);
std::string PanaDetPath();
std::string PanaShotPath(const std::string& resolution);
// The nine "VDelivery" frame rates and bit rates: read, compare, one write
// when something differs.
int PanaSetDelivery(const CamSendFn& send, const std::string& frameRate, const std::string& quality);
// Whether the quality is a word the tables know (the empty word too).
bool PanaQualityKnown(const std::string& quality);

#endif

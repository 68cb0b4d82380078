// One broadcast element of the media server: name, input, output, options
// and what the server last reported about it. A plain value.
#ifndef EKVANE_SERVICE_VLMELEMENT_H
#define EKVANE_SERVICE_VLMELEMENT_H

#include "platform/ekabi.h"

#include <ctime>
#include <list>
#include <string>

enum VLM_ELEMENT_STATE {
    VLM_ELEMENT_STATE_NONE = 0,
    VLM_ELEMENT_STATE_INIT = 1,
    VLM_ELEMENT_STATE_PLAYING = 2,
    VLM_ELEMENT_STATE_RECORDING = 3,
    VLM_ELEMENT_STATE_DISCONNECT = 4,
    VLM_ELEMENT_STATE_ERROR = 5,
};

class VlmElement {
public:
    VlmElement();
    explicit VlmElement(const std::string& name);
    // The option becomes the only entry of the list, also when empty.
    VlmElement(const std::string& name, const std::string& input, const std::string& output,
               const std::string& option);

    std::string GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    std::string GetInput() const { return input_; }
    void SetInput(const std::string& input) { input_ = input; }
    std::string GetOutput() const { return output_; }
    void SetOutput(const std::string& output) { output_ = output; }
    std::string GetAudioFmt() const { return audioFmt_; }
    void SetAudFmt(const std::string& format) { audioFmt_ = format; }
    std::list<std::string> GetOption() const { return options_; }
    // Appends the option unless an equal one is held already.
    void SetOption(const std::string& option);
    VLM_ELEMENT_STATE GetState() const { return state_; }
    void SetState(VLM_ELEMENT_STATE state) { state_ = state; }
    time_t GetFileStartTime() const { return fileStartTime_; }
    void SetFileStartTime(time_t seconds) { fileStartTime_ = seconds; }
    time_t GetFileEndTime() const { return fileEndTime_; }
    void SetFileEndTime(time_t seconds) { fileEndTime_ = seconds; }
    int GetStmOutPort() const { return stmOutPort_; }
    void SetStmOutPort(int port) { stmOutPort_ = port; }

private:
    std::string name_;
    std::string input_;
    std::string output_;
    std::string audioFmt_;
    std::list<std::string> options_;
    VLM_ELEMENT_STATE state_ = VLM_ELEMENT_STATE_ERROR;
    time_t fileStartTime_ = 0;
    time_t fileEndTime_ = 0;
    int stmOutPort_ = 0;
};

#endif

/*
 * Polls two kinds of camera for motion levels they measure themselves. For LevelOne, each cycle
 * reads the window settings over HTTP, then a line of readings over TCP, and compares the two; the
 * settings must come first because the verdict needs their thresholds. For Y-cam, a single HTTP
 * answer holds both flags and levels. Both DoMD methods return -1 when a cycle gets no usable
 * answer, with the verdict already set to false and the level to 0.
 */
#include "detect/levelonemd.h"

#include "camera/camera.h"
#include "foundation/ekhttpclient.h"
#include "foundation/eksocket.h"
#include "foundation/ekutils.h"
#include "platform/ekclock.h"

#include <cstring>
#include <memory>
#include <strings.h>

LevelOneGr2MD::LevelOneGr2MD(Camera* camera) : m_camera(camera)
{
    std::memset(m_line, 0, sizeof(m_line));
    ClearWindows();
}

LevelOneGr2MD::~LevelOneGr2MD()
{
    if (IsStarted())
        Stop();
}

void LevelOneGr2MD::ClearWindows()
{
    std::memset(m_windows, 0, sizeof(m_windows));
}

// Cuts the line up in place. The window index carries over from line to line, and while it is -1
// values are consumed but not stored. For example, "Motion.M1.Threshold=40" skips the first token,
// sets current to 1 and stores 40 as that window's threshold.
void LevelOneGr2MD::ParseWindowLine(char* line, int& current)
{
    // The order must match the fields array below, since one index serves both.
    static const char* const kFields[] = {"Sensitivity", "Threshold", "Left", "Top", "Right",
                                          "Bottom"};
    char* save = nullptr;
    // The first token ends at a blank too; later ones keep their blanks.
    for (char* token = strtok_r(line, " .=", &save); token != nullptr;
         token = strtok_r(nullptr, ".=", &save)) {
        if (std::strncmp(token, "M0", 2) == 0) {
            current = 0;
            continue;
        }
        if (std::strcmp(token, "M1") == 0 || std::strcmp(token, "M2") == 0) {
            current = token[1] - '0';
            continue;
        }
        LEVELONE_MOTION_WIN* win = current >= 0 ? &m_windows[current] : nullptr;
        if (std::strcmp(token, "Enabled") == 0) {
            // The value is taken even when no window is selected, so that it is not mistaken for a
            // name on the next turn.
            char* value = strtok_r(nullptr, ".=", &save);
            // Only "no" disables a window; a missing value counts as enabled.
            if (win != nullptr)
                win->enabled = value == nullptr || std::strcmp(value, "no") != 0;
            if (value == nullptr)
                return;
            continue;
        }
        for (int f = 0; f < 6; ++f) {
            if (std::strcmp(token, kFields[f]) != 0)
                continue;
            char* value = strtok_r(nullptr, ".=", &save);
            if (value == nullptr)
                return;
            if (win != nullptr) {
                int* fields[] = {&win->sensitivity, &win->threshold, &win->left,
                                 &win->top,         &win->right,     &win->bottom};
                *fields[f] = StrToInt32(value, 10);
            }
            break;
        }
    }
}

// Entries the line does not name keep the caller's values. "R1=250,R2=40" sets the first two
// readings to 250 and 40 and leaves the third alone.
void LevelOneGr2MD::ParseReadings(char* line, int readings[3])
{
    char* save = nullptr;
    char* token = strtok_r(line, " ,.=", &save);
    while (token != nullptr) {
        if (token[0] == 'R' && token[1] >= '1' && token[1] <= '3') {
            int index = token[1] - '1';
            char* value = strtok_r(nullptr, " ,.=", &save);
            if (value == nullptr)
                return;
            readings[index] = StrToInt32(value, 10);
        }
        token = strtok_r(nullptr, ".=", &save);
    }
}

int LevelOneGr2MD::GetMotionWin()
{
    std::unique_ptr<EKHttpClient> client(new EKHttpClient(
        m_camera->GetHost(), m_camera->GetPort(), "cgi-bin/admin/param?action=list&group=Motion",
        m_camera->GetUsername(), m_camera->GetPassword(), 5));
    int status = 0;
    if (client->SendRequest(EK_HTTP_GET) != 0 || client->CheckResponse(status) != 0)
        return -1;
    // Cleared only once the camera has answered, so a failed request keeps the old settings. A
    // window the reply does not mention ends up disabled.
    ClearWindows();
    int current = -1;
    while (client->ReadToLineEnd(m_line, sizeof(m_line)) > 0)
        ParseWindowLine(m_line, current);
    return 0;
}

bool LevelOneGr2MD::Decide(const int readings[3], unsigned int& level) const
{
    bool triggered = false;
    unsigned largest = 0;
    for (int i = 0; i < 3; ++i) {
        if (!m_windows[i].enabled)
            continue;
        // Negative readings count as 0, which keeps the unsigned comparisons below meaningful.
        unsigned reading = readings[i] < 0 ? 0u : static_cast<unsigned>(readings[i]);
        if (reading > largest)
            largest = reading;
        // The reading must exceed the threshold: with 40 set, 40 stays quiet and 41 triggers.
        if (reading > static_cast<unsigned>(m_windows[i].threshold))
            triggered = true;
    }
    // Scales the largest reading of the enabled windows to 0..100, whether or not it triggered:
    // 457 gives 45, and 1000 or more gives 100.
    level = (largest > 1000 ? 1000 : largest) / 10;
    return triggered;
}

int LevelOneGr2MD::DoMD(bool& triggered, unsigned int& level)
{
    // Zeros stand for readings the camera leaves out.
    int readings[3] = {0, 0, 0};
    triggered = false;
    level = 0;
    if (m_camera == nullptr)
        return -1;
    EKSocket socket(m_camera->GetHost(), kLevelPort, 5, true);
    if (GetMotionWin() != 0)
        return -1;
    // The readings line, however slowly it comes, within the 5 s of one wait.
    socket.SetDeadline(EKMonotonicMicros() + 5000000);
    if (socket.BuildConnect() != 0)
        return -1;
    // The line buffer can be reused here because the settings have already been parsed into
    // m_windows.
    if (socket.ReadToLineEnd(m_line, sizeof(m_line)) < 0)
        return -1;
    ParseReadings(m_line, readings);
    socket.DisConnect();
    triggered = Decide(readings, level);
    return 0;
}

int LevelOneGr2MD::EventDetecor()
{
    RunMotionCycles(IntervalMicros(), [this](bool& triggered, unsigned int& level) {
        return DoMD(triggered, level);
    });
    return 0;
}

YCAMMD::YCAMMD(Camera* camera) : m_camera(camera) {}

YCAMMD::~YCAMMD()
{
    if (IsStarted())
        Stop();
}

// Bytes 0 to 3 are levels, and the low four bits of byte 4 are their flags. The scan ends at the
// first set flag, so the level is the largest up to that entry: levels 10, 30, 80, 5 with flags
// 0x02 give true and 30. With no flag set the result is false and 80.
bool YCAMMD::Decide(const unsigned char answer[8], unsigned int& level)
{
    level = 0;
    for (int i = 0; i < 4; ++i) {
        if (answer[i] > level)
            level = answer[i];
        if (answer[4] & (1u << i))
            return true;
    }
    return false;
}

int YCAMMD::DoMD(bool& triggered, unsigned int& level)
{
    triggered = false;
    level = 0;
    if (m_camera == nullptr)
        return -1;
    std::unique_ptr<EKHttpClient> client(new EKHttpClient(m_camera->GetHost(), m_camera->GetPort(),
                                                          "stream.arm", m_camera->GetUsername(),
                                                          m_camera->GetPassword(), 10));
    int status = 0;
    std::string type;
    if (client->SendRequest(EK_HTTP_GET) != 0 || client->CheckResponse(status) != 0 ||
        client->GetHttpContent(HTTP_CONTENT_TYPE, type) != 0)
        return -1;
    char text[1024];
    // strtok_r writes into its input, so it works on a copy; strncpy leaves a long value
    // unterminated, hence the explicit zero.
    std::strncpy(text, type.c_str(), sizeof(text) - 1);
    text[sizeof(text) - 1] = '\0';
    char* save = nullptr;
    const char* first = strtok_r(text, " :;=", &save);
    // The token ends at a semicolon or blank, so parameters after the type do not matter, nor does
    // letter case.
    if (first == nullptr || strncasecmp(first, "application/octet-stream", 24) != 0)
        return -1;
    unsigned char answer[8];
    // A short answer is rejected whole, so Decide never sees unset bytes.
    if (client->ReadData(reinterpret_cast<char*>(answer), 8) != 8)
        return -1;
    client.reset();
    triggered = Decide(answer, level);
    return 0;
}

int YCAMMD::EventDetecor()
{
    RunMotionCycles(IntervalMicros(), [this](bool& triggered, unsigned int& level) {
        return DoMD(triggered, level);
    });
    return 0;
}

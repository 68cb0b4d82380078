/*
 * Puts a maker function into the driver factory; the drivers it makes answer from one script and
 * append their moves to one list. Script, moves and counters are file-wide and guarded by gMutex,
 * so two seams alive at once would share them, and constructing the second would reset the first
 * one's records.
 */
#include "support/recordingdriver.h"

#include "driver/camapifactory.h"
#include "platform/ekclock.h"

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>

namespace {

std::mutex gMutex;
std::condition_variable gChanged;
RecordingDriverScript gScript;
std::vector<RecordedMove> gMoves;
int gMade = 0;
int gQueries = 0;

// Results are read from the script at call time, so a script set later also applies to drivers
// made before.
class RecordingDriver : public CameraAPI {
public:
    RecordingDriver(std::string host, int port, std::string user, std::string password,
                    std::string channel)
        : CameraAPI(host, port, user, password, channel), host_(host)
    {
    }

    int GetPresets(std::map<int, std::string>& presets) override
    {
        std::lock_guard<std::mutex> lock(gMutex);
        ++gQueries;
        presets = gScript.presets;
        return gScript.getPresetsResult;
    }

    int LensPreset(int number, std::string name) override
    {
        std::lock_guard<std::mutex> lock(gMutex);
        // The time is taken under the lock, so the list's order agrees with its times.
        gMoves.push_back({number, name, EKMonotonicMicros(), host_});
        gChanged.notify_all();
        return gScript.lensResult;
    }

private:
    std::string host_;
};

CameraAPI* MakeRecordingDriver(std::string host, int port, std::string user, std::string password,
                               std::string, std::string, std::string channel)
{
    std::lock_guard<std::mutex> lock(gMutex);
    // A refused make is not counted in DriversMade().
    if (gScript.makeNone)
        return nullptr;
    ++gMade;
    return new RecordingDriver(host, port, user, password, channel);
}

} // namespace

RecordingDriverSeam::RecordingDriverSeam()
{
    {
        std::lock_guard<std::mutex> lock(gMutex);
        gScript = RecordingDriverScript();
        gMoves.clear();
        gMade = 0;
        gQueries = 0;
    }
    // Installed after the reset, so the first driver made meets clean state.
    CamApiInstallMaker(MakeRecordingDriver);
}

RecordingDriverSeam::~RecordingDriverSeam()
{
    CamApiInstallMaker(nullptr);
}

void RecordingDriverSeam::SetScript(const RecordingDriverScript& script)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gScript = script;
}

std::vector<RecordedMove> RecordingDriverSeam::Moves() const
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gMoves;
}

std::string RecordingDriverSeam::MovesText(long long start) const
{
    std::string text;
    for (const RecordedMove& move : Moves()) {
        char at[32];
        snprintf(at, sizeof(at), "%d@%.1f", move.position,
                 static_cast<double>(move.atMicros - start) / 1000000.0);
        text += (text.empty() ? "" : ",") + std::string(at);
    }
    return text;
}

int RecordingDriverSeam::DriversMade() const
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gMade;
}

int RecordingDriverSeam::PresetQueries() const
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gQueries;
}

bool RecordingDriverSeam::WaitForMoves(size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(gMutex);
    // Counts moves since the seam was constructed, not since this call; if enough are there
    // already, it returns true without waiting.
    return gChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return gMoves.size() >= count; });
}

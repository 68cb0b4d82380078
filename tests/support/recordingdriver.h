// A camera driver for tests, installed in the driver factory's seam: its
// preset list and results are data the test sets, and every LensPreset call
// is recorded with the monotonic time at which it came.
#ifndef EKVANE_TESTS_SUPPORT_RECORDINGDRIVER_H
#define EKVANE_TESTS_SUPPORT_RECORDINGDRIVER_H

#include <map>
#include <string>
#include <vector>

struct RecordedMove {
    int position;
    std::string name;
    long long atMicros;   // EKMonotonicMicros() when the move came
    std::string host;     // the camera the driver was made for
};

// What the drivers made while the seam is installed do. Shared by every
// driver it makes; guarded inside.
struct RecordingDriverScript {
    std::map<int, std::string> presets;
    int getPresetsResult = 0;
    int lensResult = 0;
    bool makeNone = false;   // the factory gives no driver
};

class RecordingDriverSeam {
public:
    // Installs the seam with an empty preset list and results 0.
    RecordingDriverSeam();
    // Restores the factory.
    ~RecordingDriverSeam();
    RecordingDriverSeam(const RecordingDriverSeam&) = delete;
    RecordingDriverSeam& operator=(const RecordingDriverSeam&) = delete;

    void SetScript(const RecordingDriverScript& script);
    std::vector<RecordedMove> Moves() const;
    // The moves as "position@seconds" after start (monotonic microseconds),
    // to the tenth of a second, joined by commas.
    std::string MovesText(long long start) const;
    int DriversMade() const;
    int PresetQueries() const;
    // Waits (for real, at most timeoutMs) until count moves were recorded.
    bool WaitForMoves(size_t count, int timeoutMs = 5000) const;
};

#endif

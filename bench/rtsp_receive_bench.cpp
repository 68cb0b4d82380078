// CPU time of RtpFetch receiving a 25 fps 640x480 JPEG stream for ten
// seconds against a GStreamer pipeline (rtspsrc ! rtpjpegdepay ! fakesink)
// receiving the same stream from the same server for as long. Prints
// "rtsp_receive ratio=X" (our CPU time over the pipeline's).
#include "stream/rtpfetch.h"
#include "stream/rtspclient.h"
#include "support/rtsppeer.h"

#include <gst/gst.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Both runs use this length, since the result divides one CPU time by the other and equal times
// are what make them comparable.
const int kSeconds = 10;

// The clock covers the whole process with all its threads, so work GStreamer does on its own
// streaming threads is counted as well. Callers use only the difference of two readings.
double CpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The monotonic clock keeps a change of the system time from stretching or cutting the run.
double WallSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Returns the CPU seconds spent, or -1 when the connection fails. It connects before the first CPU
// reading, so the set-up is not counted.
double RunFetcher(int port, int& frames)
{
    std::vector<unsigned char> frame(RtpFetch::kFrameCapacity);
    RtpFetch fetch("127.0.0.1", port, "/plain", "", "", "");
    if (fetch.TestConnect() != 0)
        return -1;
    double cpu = CpuSeconds();
    double end = WallSeconds() + kSeconds;
    frames = 0;
    while (WallSeconds() < end) {
        unsigned length = 0;
        char type[8];
        // A frame counts only when both its part information and its content were fetched. A
        // failure of either leads to another try until the time is up.
        if (fetch.NextPartInfo(length, type, sizeof(type)) == 0 &&
            fetch.FetchContent(frame.data(), static_cast<unsigned>(frame.size())) == 0)
            ++frames;
    }
    return CpuSeconds() - cpu;
}

gboolean StopLoop(gpointer loop)
{
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

double RunPipeline(int port, int& frames)
{
    // With signal-handoffs the sink reports each buffer, which is how frames are counted;
    // sync=false keeps it from holding buffers back until their clock time.
    std::string description = "rtspsrc location=rtsp://127.0.0.1:" + std::to_string(port) +
                              "/plain protocols=udp latency=200 ! rtpjpegdepay ! "
                              "fakesink name=sink signal-handoffs=true sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        fprintf(stderr, "pipeline: %s\n", error ? error->message : "?");
        return -1;
    }
    frames = 0;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_signal_connect(sink, "handoff",
                     G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer count) {
                         ++*static_cast<int*>(count);
                     }),
                     &frames);
    // gst_bin_get_by_name returned a reference of its own; the pipeline still holds the sink.
    gst_object_unref(sink);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Counted from the first frame on, as the fetcher's time is counted
    // after its connection is made.
    while (frames == 0)
        g_main_context_iteration(nullptr, FALSE);
    double cpu = CpuSeconds();
    // The timer sits in the default main context, the one the loop was made on, and ends the loop
    // after kSeconds.
    g_timeout_add_seconds(kSeconds, StopLoop, loop);
    g_main_loop_run(loop);
    // Read before the pipeline is taken down, so its shutdown is not counted.
    double used = CpuSeconds() - cpu;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    g_main_loop_unref(loop);
    return used;
}

} // namespace

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    EKGstEnsureInit();
    RtspServerPeer camera({"--fps", "25", "--width", "640", "--height", "480"});
    if (!camera.Started()) {
        fprintf(stderr, "the RTSP server did not start\n");
        return 1;
    }
    int ourFrames = 0;
    int theirFrames = 0;
    double ours = RunFetcher(camera.Port(), ourFrames);
    double theirs = RunPipeline(camera.Port(), theirFrames);
    fprintf(stderr, "RtpFetch %.3f s CPU for %d frames; pipeline %.3f s CPU for %d frames\n",
            ours, ourFrames, theirs, theirFrames);
    // Catches the -1 of either run and also a zero divisor for the ratio below.
    if (ours < 0 || theirs <= 0)
        return 1;
    printf("rtsp_receive ratio=%.3f\n", ours / theirs);
    return 0;
}

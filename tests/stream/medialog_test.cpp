// What FFmpeg says while the media module reads a recording goes to the
// library's log, never to the host's standard error; GLib's and GStreamer's
// go where the host said, when it did.
#include "platform/syslogsink.h"
#include "stream/mjpegavireader.h"
#include "stream/mjpegaviwriter.h"
#include "stream/mmvideoinfo.h"
#include "stream/rtspclient.h"
#include "support/jpegencode.h"
#include "support/stderrcapture.h"
#include "support/temproot.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(MediaLog, FfmpegWarningsOnACutFrameGoToTheLogNotStandardError)
{
    TempRoot root;
    std::string frame = EncodeJpeg(64, 48, JpegEncoding(), [](int y, unsigned char* row) {
        for (int x = 0; x < 64; ++x) {
            row[x * 3] = static_cast<unsigned char>(x * 4);
            row[x * 3 + 1] = static_cast<unsigned char>(y * 5);
            row[x * 3 + 2] = 90;
        }
    });
    // Without its end-of-image marker, as a camera that cuts its frames sends it.
    ASSERT_EQ(std::string("\xff\xd9"), frame.substr(frame.size() - 2));
    frame.resize(frame.size() - 2);
    const std::string path = root.Sub("cut.avi");
    MJE_PRIV* writer = nullptr;
    ASSERT_EQ(MJE_OK, MJE_CreateCompress(&writer, path.c_str(), 64, 48, 10));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(MJE_OK, MJE_WriteFrame(&writer, reinterpret_cast<const unsigned char*>(frame.data()),
                                         static_cast<uint32_t>(frame.size())));
    ASSERT_EQ(MJE_OK, MJE_FinishCompress(&writer));

    EKPlatformSyslogClear();
    std::string written = CaptureStandardError([&] {
        MMVideoInformation info{};
        EXPECT_EQ(0, MMGetVideoInformation(path.c_str(), &info));
        MJD_PRIV* reader = nullptr;
        ASSERT_EQ(MJD_OK, MJD_CreateDecompress(&reader, path.c_str()));
        std::vector<unsigned char> buffer(frame.size() + 64);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        EXPECT_EQ(MJD_OK, MJD_ReadNextFrame(reader, buffer.data(), &size));
        MJD_FinishDecompress(reader);
    });
    EXPECT_EQ("", written);
    EXPECT_TRUE(EKPlatformSyslogContains("FFmpeg: ")) << "FFmpeg said nothing of the cut frames";
}

// What a host's own GLib handler received, with the data it was set with.
int gHostLines = 0;
int gHostData = 0;

void HostHandler(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer data)
{
    if (data == &gHostData && domain && strcmp(domain, "ekvane-host") == 0 &&
        strcmp(message, "the host's own line") == 0)
        ++gHostLines;
}

// In a fresh process of this program, where the module is not loaded yet.
void InFreshProcess(int (*body)())
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(body()), testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(MediaLog, HostsGlibHandlerKeepsItsLinesAfterTheFirstMediaCalls)
{
    InFreshProcess([] {
        g_log_set_default_handler(HostHandler, &gHostData);
        MMVideoInformation info{};
        MMGetVideoInformation("/nonexistent.avi", &info);
        if (!EKGstEnsureInit())
            return 2;
        g_log("ekvane-host", G_LOG_LEVEL_WARNING, "the host's own line");
        return gHostLines == 1 ? 0 : 1;
    });
}

TEST(MediaLog, GstDebugSetByTheHostKeepsGStreamersOwnWriter)
{
    InFreshProcess([] {
        setenv("GST_DEBUG", "GST_INIT:5", 1);
        EKPlatformSyslogClear();
        std::string written = CaptureStandardError([] { EKGstEnsureInit(); });
        if (written.find("GST_INIT") == std::string::npos)
            return 1;
        return EKPlatformSyslogContains("GStreamer GST_INIT") ? 3 : 0;
    });
}

} // namespace

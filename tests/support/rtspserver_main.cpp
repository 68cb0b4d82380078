// A real RTSP camera for the tests: GStreamer's RTSP server on 127.0.0.1,
// RTP over UDP only. Mounts:
//   /video  JPEG pictures (videotestsrc, jpegenc, rtpjpegpay) whose RTP
//           packets carry a header extension: profile 0xABAC, two words,
//           "EKVX" and the packet's number (big-endian)
//   /plain  the same pictures without extensions
//   /mp4v   the same pictures with a Vivotek flag record in the extension:
//           "mp4v", 11 bytes, the flags byte (--mp4v-flags), then valid,
//           motion (--mp4v-motion) and the 7-bit level (--mp4v-level)
//   /audio  audio only (mu-law)
//   /h264   the pictures in H.264 (openh264enc, rtph264pay): parameter sets
//           before every key frame, aggregated with it into STAP-A packets,
//           large frames in FU-A fragments
// Usage: ekvane-rtspserver --port N [--port-file PATH] [--fps F] [--width W]
//        [--height H] [--quality Q] [--auth basic|digest --user U --password P]
// With --port 0 the system picks the port; --port-file receives the port the
// server listens on once it takes connections, so a caller never races
// another program for a port it only guessed to be free.
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// File-wide because OnSignal is registered without user data.
GMainLoop* gLoop = nullptr;
// Starts at 0 and runs on across all media of /video in this process, so a later client need not
// see it begin at 0.
guint32 gPacketNumber = 0;
// Set from the command line before the server starts. The flags are stored in one byte, so only
// their low 8 bits reach the packet.
int gMp4vFlags = 1;
int gMp4vMotion = 0;
int gMp4vLevel = 0;

// Reserves the extension first and then asks for its address, because setting it hands back no
// pointer. The buffer must be writable, which the pad probe sees to.
void AddVivotekRecord(GstBuffer* buffer)
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READWRITE, &rtp))
        return;
    // 18 bytes of record in five words.
    if (gst_rtp_buffer_set_extension_data(&rtp, 0xABAC, 5)) {
        guint16 bits = 0;
        gpointer data = nullptr;
        guint words = 0;
        if (gst_rtp_buffer_get_extension_data(&rtp, &bits, &data, &words) && words >= 5) {
            guint8* p = static_cast<guint8*>(data);
            // Clears bytes 4 to 14 and the two bytes after the record, which nothing below sets.
            memset(p, 0, 20);
            memcpy(p, "mp4v", 4);
            p[15] = static_cast<guint8>(gMp4vFlags);
            // The top bit is valid, the next one motion, and the low six are the upper bits of the
            // level; its lowest bit leads the next byte. Motion on with level 5 gives 0xC2, then
            // 0x80. Level bits above the seventh are dropped.
            p[16] = static_cast<guint8>(0x80 | (gMp4vMotion ? 0x40 : 0) | ((gMp4vLevel >> 1) & 0x3F));
            p[17] = static_cast<guint8>((gMp4vLevel & 1) << 7);
        }
    }
    gst_rtp_buffer_unmap(&rtp);
}

// A payloader may push single packets or whole lists, so both forms are handled.
GstPadProbeReturn OnVivotekPayload(GstPad*, GstPadProbeInfo* info, gpointer)
{
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        // This call takes over the old reference and may return a copy. The result must therefore
        // go back into info, or the pipeline would carry on with a buffer it no longer owns.
        GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        AddVivotekRecord(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
        guint n = gst_buffer_list_length(list);
        // Each packet is made writable in its place in the list, so only the list itself has to be
        // handed back.
        for (guint i = 0; i < n; ++i)
            AddVivotekRecord(gst_buffer_list_get_writable(list, i));
        GST_PAD_PROBE_INFO_DATA(info) = list;
    }
    return GST_PAD_PROBE_OK;
}

// A packet that cannot be mapped or extended takes no number, so the numbers written have no gap
// on its account.
void AddExtension(GstBuffer* buffer)
{
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (!gst_rtp_buffer_map(buffer, GST_MAP_READWRITE, &rtp))
        return;
    if (gst_rtp_buffer_set_extension_data(&rtp, 0xABAC, 2)) {
        guint16 bits = 0;
        gpointer data = nullptr;
        guint words = 0;
        if (gst_rtp_buffer_get_extension_data(&rtp, &bits, &data, &words) && words >= 2) {
            guint8* p = static_cast<guint8*>(data);
            memcpy(p, "EKVX", 4);
            guint32 n = gPacketNumber++;
            // Highest byte first: packet 258 is written as 00 00 01 02.
            p[4] = static_cast<guint8>(n >> 24);
            p[5] = static_cast<guint8>(n >> 16);
            p[6] = static_cast<guint8>(n >> 8);
            p[7] = static_cast<guint8>(n);
        }
    }
    gst_rtp_buffer_unmap(&rtp);
}

// The probe behind /video; it follows the same ownership rules as OnVivotekPayload.
GstPadProbeReturn OnPayload(GstPad*, GstPadProbeInfo* info, gpointer)
{
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
        AddExtension(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
        GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
        guint n = gst_buffer_list_length(list);
        for (guint i = 0; i < n; ++i)
            AddExtension(gst_buffer_list_get_writable(list, i));
        GST_PAD_PROBE_INFO_DATA(info) = list;
    }
    // Lets the data pass and keeps the probe in place for the next packet.
    return GST_PAD_PROBE_OK;
}

// Runs for each media a factory creates, once its elements exist. The probe sits on the
// payloader's source pad, where finished RTP packets come out. The signal's user data chooses the
// callback: null means OnPayload.
void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer probe)
{
    GstElement* element = gst_rtsp_media_get_element(media);
    GstElement* payloader = gst_bin_get_by_name(GST_BIN(element), "pay0");
    if (payloader) {
        GstPad* pad = gst_element_get_static_pad(payloader, "src");
        gst_pad_add_probe(pad,
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          probe ? reinterpret_cast<GstPadProbeCallback>(probe) : OnPayload,
                          nullptr, nullptr);
        // The lookups above returned references of their own; the pad keeps the probe after they
        // are dropped.
        gst_object_unref(pad);
        gst_object_unref(payloader);
    }
    gst_object_unref(element);
}

// Stores the description without building a pipeline; that happens when a client asks for the
// mount. The returned reference passes to the mount points, so main does not release the
// factories.
GstRTSPMediaFactory* Factory(const std::string& launch, bool withRole)
{
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, launch.c_str());
    gst_rtsp_media_factory_set_protocols(factory, GST_RTSP_LOWER_TRANS_UDP);
    // With authentication on, a client needs a role with these permissions to see and construct
    // the media. The name must equal the one in main's token.
    if (withRole)
        gst_rtsp_media_factory_add_role(factory, "camera-user",
                                        GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                        GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN,
                                        TRUE, NULL);
    return factory;
}

// Written whole under a temporary name, then renamed: a reader sees no file
// or the full number.
bool WritePortFile(const std::string& path, int port)
{
    std::string partial = path + ".partial";
    FILE* file = fopen(partial.c_str(), "w");
    if (!file)
        return false;
    bool ok = fprintf(file, "%d\n", port) > 0;
    // fclose comes first in the condition so that the file is closed even after a failed print; it
    // also reports errors that show up when the buffer is flushed.
    ok = fclose(file) == 0 && ok;
    return ok && rename(partial.c_str(), path.c_str()) == 0;
}

// GLib calls this from the main loop, not inside the signal handler, so quitting the loop here is
// allowed.
gboolean OnSignal(gpointer)
{
    g_main_loop_quit(gLoop);
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv)
{
    // Takes GStreamer's own options out of argv before the loop below reads it in pairs.
    gst_init(&argc, &argv);
    std::string port = "8554";
    int fps = 25;
    int width = 320;
    int height = 240;
    int quality = 85;
    std::string auth;
    std::string user;
    std::string password;
    std::string portFile;
    // An unknown key is skipped together with its value, and a last key without a value is
    // ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        std::string value = argv[i + 1];
        if (key == "--port")
            port = value;
        else if (key == "--fps")
            fps = atoi(value.c_str());
        else if (key == "--width")
            width = atoi(value.c_str());
        else if (key == "--height")
            height = atoi(value.c_str());
        else if (key == "--quality")
            quality = atoi(value.c_str());
        else if (key == "--auth")
            auth = value;
        else if (key == "--user")
            user = value;
        else if (key == "--password")
            password = value;
        else if (key == "--port-file")
            portFile = value;
        else if (key == "--mp4v-flags")
            gMp4vFlags = atoi(value.c_str());
        else if (key == "--mp4v-motion")
            gMp4vMotion = atoi(value.c_str());
        else if (key == "--mp4v-level")
            gMp4vLevel = atoi(value.c_str());
    }

    gLoop = g_main_loop_new(nullptr, FALSE);
    GstRTSPServer* server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, "127.0.0.1");
    gst_rtsp_server_set_service(server, port.c_str());

    bool withAuth = !auth.empty();
    if (withAuth) {
        GstRTSPAuth* checker = gst_rtsp_auth_new();
        GstRTSPToken* token = gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING,
                                                 "camera-user", NULL);
        // Any other non-empty value of --auth selects basic. Digest has to be enabled explicitly,
        // because the checker supports basic by default.
        if (auth == "digest") {
            gst_rtsp_auth_add_digest(checker, user.c_str(), password.c_str(), token);
            gst_rtsp_auth_set_supported_methods(checker, GST_RTSP_AUTH_DIGEST);
        } else {
            gchar* basic = gst_rtsp_auth_make_basic(user.c_str(), password.c_str());
            gst_rtsp_auth_add_basic(checker, basic, token);
            g_free(basic);
        }
        // The checker holds its own reference to the token.
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(server, checker);
        g_object_unref(checker);
    }

    // The server finds a stream's payloader by the name pay0, and OnMediaConfigure looks up the
    // same name, so it must stay in each description.
    char video[512];
    snprintf(video, sizeof(video),
             "( videotestsrc is-live=true pattern=ball ! "
             "video/x-raw,format=I420,width=%d,height=%d,framerate=%d/1 ! "
             "jpegenc quality=%d ! "
             "rtpjpegpay name=pay0 pt=26 )",
             width, height, fps, quality);
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    GstRTSPMediaFactory* withExtension = Factory(video, withAuth);
    g_signal_connect(withExtension, "media-configure", G_CALLBACK(OnMediaConfigure), nullptr);
    gst_rtsp_mount_points_add_factory(mounts, "/video", withExtension);
    gst_rtsp_mount_points_add_factory(mounts, "/plain", Factory(video, withAuth));
    // A key frame comes every 10 pictures, 0.4 seconds at 25 fps, and config-interval=-1 sends the
    // parameter sets with each one. The small mtu makes larger pictures split into fragments.
    char h264[512];
    snprintf(h264, sizeof(h264),
             "( videotestsrc is-live=true pattern=ball ! "
             "video/x-raw,format=I420,width=%d,height=%d,framerate=%d/1 ! "
             "openh264enc gop-size=10 ! h264parse ! "
             "rtph264pay name=pay0 pt=96 config-interval=-1 aggregate-mode=zero-latency mtu=1200 )",
             width, height, fps);
    gst_rtsp_mount_points_add_factory(mounts, "/h264", Factory(h264, withAuth));
    GstRTSPMediaFactory* vivotek = Factory(video, withAuth);
    // The same handler as for /video, with the other probe passed as user data.
    g_signal_connect(vivotek, "media-configure", G_CALLBACK(OnMediaConfigure),
                     reinterpret_cast<gpointer>(OnVivotekPayload));
    gst_rtsp_mount_points_add_factory(mounts, "/mp4v", vivotek);
    // Payload type 0 is the static RTP type for mu-law at 8000 Hz with one channel, hence the
    // fixed rate and channel count.
    gst_rtsp_mount_points_add_factory(
        mounts, "/audio",
        Factory("( audiotestsrc is-live=true ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! "
                "rtppcmupay name=pay0 pt=0 )",
                withAuth));
    g_object_unref(mounts);

    // Handlers first: a stop right after the port is reported ends cleanly.
    g_unix_signal_add(SIGTERM, OnSignal, nullptr);
    g_unix_signal_add(SIGINT, OnSignal, nullptr);
    // Binds and listens on the default main context, the one gLoop runs. Clients that connect
    // before the loop starts wait in the socket's queue.
    if (gst_rtsp_server_attach(server, nullptr) == 0) {
        fprintf(stderr, "cannot listen on port %s\n", port.c_str());
        return 1;
    }
    // With --port 0 this is the port the system chose. It is written out after the attach, so a
    // reader of the file finds a listening socket.
    int bound = gst_rtsp_server_get_bound_port(server);
    if (!portFile.empty() && (bound <= 0 || !WritePortFile(portFile, bound))) {
        fprintf(stderr, "cannot report port %d in %s\n", bound, portFile.c_str());
        return 1;
    }
    // Blocks until SIGTERM or SIGINT makes OnSignal quit the loop.
    g_main_loop_run(gLoop);
    g_object_unref(server);
    g_main_loop_unref(gLoop);
    return 0;
}

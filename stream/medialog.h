// FFmpeg, GLib and GStreamer write their messages to standard error; in the
// media module they go to the library's log instead, each at the priority
// its level fits. Built only into libekvane-media.so.
#ifndef EKVANE_STREAM_MEDIALOG_H
#define EKVANE_STREAM_MEDIALOG_H

// FFmpeg's and GLib's messages; once, when the module is opened.
void EKMediaLogRoute();

// GStreamer's debug lines (only those its thresholds let through, as
// GST_DEBUG sets them); before gst_init, which then installs no writer of
// its own to standard error.
void EKMediaLogRouteGst();

#endif

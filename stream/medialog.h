// FFmpeg, GLib and GStreamer write their messages to standard error; in the
// media module they go to the library's log instead, each at the priority
// its level fits, except where the host has a say: GLib's when the host had
// GLib loaded before the module (its handler, if it set one, stays), and
// GStreamer's when the host set GST_DEBUG (GStreamer's own writer stays).
// Built only into libekvane-media.so.
#ifndef EKVANE_STREAM_MEDIALOG_H
#define EKVANE_STREAM_MEDIALOG_H

#include "platform/ekabi.h"

// FFmpeg's messages, and GLib's unless the host had GLib before the module:
// GLib's setter gives back the host's handler but not its data, so a
// handler the host set could be neither chained nor put back. Once, when
// the module is opened.
void EKMediaLogRoute(bool hostHasGlib);

// GStreamer's debug lines (only those its thresholds let through); before
// gst_init, which then installs no writer of its own to standard error.
// Nothing when GST_DEBUG is set: the host asked for GStreamer's own output.
void EKMediaLogRouteGst();

#endif

/*
 * Sends the messages of FFmpeg, GLib and GStreamer to the library's own log. Each callback drops
 * blank lines and maps the level to a syslog priority; those for FFmpeg and GStreamer also apply
 * the level limits set there. The callbacks are installed at most once per process, GStreamer's by
 * a call of its own.
 */
#include "stream/medialog.h"

#include "foundation/ekdiag.h"

extern "C" {
#include <libavutil/log.h>
}
#include <glib.h>
#include <gst/gst.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// A line without its end of line; empty when nothing is left.
std::string Trimmed(const char* text)
{
    std::string line = text ? text : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return line;
}

void FfmpegLine(void* context, int level, const char* format, va_list values)
{
    // FFmpeg leaves the level test to the callback, so without this every debug message would be
    // logged.
    if (level > av_log_get_level())
        return;
    // FFmpeg writes one line in several calls; the prefix goes only on the
    // first of them.
    static thread_local int printPrefix = 1;
    // Longer text is cut to fit.
    char text[1024];
    av_log_format_line2(context, level, format, values, text, sizeof(text), &printPrefix);
    std::string line = Trimmed(text);
    if (line.empty())
        return;
    // Lower numbers are more severe: AV_LOG_FATAL (8) is below AV_LOG_ERROR (16) and becomes
    // LOG_ERR, while AV_LOG_VERBOSE (40) falls through to LOG_DEBUG.
    int priority = level <= AV_LOG_ERROR     ? LOG_ERR
                   : level <= AV_LOG_WARNING ? LOG_WARNING
                   : level <= AV_LOG_INFO    ? LOG_INFO
                                             : LOG_DEBUG;
    EKSYSLOG(priority, "FFmpeg: %s", line.c_str());
}

void GlibLine(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer)
{
    std::string line = Trimmed(message);
    if (line.empty())
        return;
    // GLib levels are bits that may come with a fatal flag, so they are tested with a mask and not
    // compared.
    int priority = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ? LOG_ERR
                   : (level & G_LOG_LEVEL_WARNING)                       ? LOG_WARNING
                   : (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))  ? LOG_INFO
                                                                         : LOG_DEBUG;
    EKSYSLOG(priority, "%s: %s", domain ? domain : "GLib", line.c_str());
}

void GstLine(GstDebugCategory* category, GstDebugLevel level, const gchar* file,
             const gchar* function, gint line, GObject*, GstDebugMessage* message, gpointer)
{
    // A message can get here because another category has a higher threshold, so its own
    // category's is tested.
    if (level > gst_debug_category_get_threshold(category))
        return;
    std::string text = Trimmed(gst_debug_message_get(message));
    if (text.empty())
        return;
    // GST_LEVEL_FIXME (3) lies between warning (2) and info (4), so it is logged as LOG_INFO.
    int priority = level <= GST_LEVEL_ERROR     ? LOG_ERR
                   : level <= GST_LEVEL_WARNING ? LOG_WARNING
                   : level <= GST_LEVEL_INFO    ? LOG_INFO
                                                : LOG_DEBUG;
    EKSYSLOG(priority, "GStreamer %s %s:%d:%s: %s", gst_debug_category_get_name(category),
             file ? file : "", line, function ? function : "", text.c_str());
}

} // namespace

void EKMediaLogRoute(bool hostHasGlib)
{
    static std::once_flag once;
    std::call_once(once, [hostHasGlib] {
        av_log_set_callback(FfmpegLine);
        // The default handler is shared by the whole process, so a host that brought GLib keeps
        // its own.
        if (!hostHasGlib)
            g_log_set_default_handler(GlibLine, nullptr);
    });
}

void EKMediaLogRouteGst()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const char* asked = getenv("GST_DEBUG");
        // A user who set GST_DEBUG keeps GStreamer's usual output; an empty value counts as unset.
        if (asked && *asked)
            return;
        // Without the removal, messages would also go to GStreamer's default output.
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(GstLine, nullptr, nullptr);
    });
}

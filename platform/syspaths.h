// The fixed paths of the system, in one table. Library code never spells a
// system path itself: it asks EKSysPath. Tests move every path under a
// temporary root with EKSysPathSetRoot.
#ifndef EKVANE_PLATFORM_SYSPATHS_H
#define EKVANE_PLATFORM_SYSPATHS_H

#include "platform/ekabi.h"

#include <string>

enum EK_SYS_PATH {
    EK_PATH_TMP_DIR,                // "/tmp"
    EK_PATH_VAR_RUN_DIR,            // "/var/run"
    EK_PATH_PROGRESS_PREFIX,        // "/tmp/progress-"
    EK_PATH_CAMERA_SUPPORT_CONF,    // "/usr/kyvo/etc.defaults/camera_support.conf"
    EK_PATH_CAMERA_MODEL_CONF,      // "/usr/kyvo/etc.defaults/camera_model.conf"
    EK_PATH_KYVOINFO_CONF,          // "/etc/kyvoinfo.conf"
    EK_PATH_KYVOINFO_DEFAULTS_CONF, // "/etc.defaults/kyvoinfo.conf"
    EK_PATH_VERSION_FILE,           // "/etc.defaults/VERSION"
    EK_PATH_EVENT_TEMP_PREFIX,      // "/tmp/ekeventtemp-"
    EK_PATH_EVENT_DELETE_PREFIX,    // "/tmp/ek_eventdelete."
    EK_PATH_EVENT_DELETE_ALL_PID,   // "/var/run/eventdeleteall.pid"
    EK_PATH_EVENT_MOUNT_DB,         // "/tmp/eventmountdb"
    EK_PATH_EVENT_EXPORT_PID,       // "/var/run/ekevtexp.pid"
    EK_PATH_SNAPSHOT_PREFIX,        // "/tmp/ek_snapshot_id_"
    EK_PATH_CV_VIDEO_TEMPLATE,      // "/tmp/CV-video-XXXXXX"
    EK_PATH_CV_AUDIO_TEMPLATE,      // "/tmp/CV-audio-XXXXXX"
    EK_PATH_EKCMD_PREFIX,           // "/tmp/ekcmd"
    EK_PATH_PQCTRLD_PID,            // "/var/run/pqctrld.pid"
    EK_PATH_MPEG4LIVEVIEWD_PID,     // "/var/run/mpeg4liveviewd.pid"
    EK_PATH_LIVEVIEW_PORT_PREFIX,   // "/tmp/ek_liveview_port."
    EK_PATH_PQCTRL_SOCKET,          // "/tmp/pqctrlsocket"
    EK_PATH_MASTER_SESSION,         // "/tmp/current.masternq"
    EK_PATH_MASTER_SESSION_LOCK,    // "/tmp/current.masternq.lock"
    EK_PATH_NQSEARCH_PREFIX,        // "/tmp/ek_nqsearch."
    EK_PATH_EKD_PROGRAM,            // "/usr/kyvo/sbin/ekd"
    EK_PATH_BIN_RM,                 // "/bin/rm"
    EK_PATH_BIN_MV,                 // "/bin/mv"
    EK_PATH_SERVICE_VOLUME,         // "/volume1" (the stand-in service volume)
    // Notifications
    EK_PATH_TEXTS_DIR,              // "/usr/kyvo/texts" (localized message texts, one file a language)
    // Recorder services: daemons, the media server and their settings.
    EK_PATH_EKV_CONF,               // "/usr/kyvo/etc/ekvane.conf" (port range, media server password)
    EK_PATH_PQCTRLD_PROGRAM,        // "/usr/kyvo/sbin/pqctrld"
    EK_PATH_MPEG4LIVED_PROGRAM,     // "/usr/kyvo/sbin/mpeg4lived"
    EK_PATH_VLC_DIR,                // "/usr/kyvo/vlc"
    EK_PATH_VLC_DEBUG,              // "/tmp/@VLC_DEBUG@"
    EK_PATH_VLC_LOG,                // "/tmp/vlc/vlc-log"
    EK_PATH_VLC_PID,                // "/var/run/ekvlc.pid" (the media server we started)
    // Recorded events: archives and export tasks.
    EK_PATH_PG_DUMP_PROGRAM,        // "/usr/kyvo/pgsql/bin/pg_dump"
    EK_PATH_PSQL_PROGRAM,           // "/usr/kyvo/pgsql/bin/psql"
    EK_PATH_EVENT_EXPORT_PROGRAM,   // "/usr/kyvo/sbin/ekeventexportd"
    EK_PATH_EVENT_DELETE_ALL_PROGRAM, // "/usr/kyvo/sbin/eventdeleteall" (writes its pid file)
    EK_PATH_SHARE_CONF,             // "/usr/kyvo/etc/shares.conf" (shared folders: name=path)
    EK_PATH_COUNT
};

// The path of an entry: the default value, under the root when one is set.
const char* EKSysPath(EK_SYS_PATH id);

// The default value of an entry, never under the root.
const char* EKSysPathDefault(EK_SYS_PATH id);

// Puts every path under root (an absolute folder) and creates the folders
// that the paths live in; an empty root restores the defaults. Not for use
// while other threads read paths. 0, or -1 when root is not absolute or a
// folder cannot be made.
int EKSysPathSetRoot(const std::string& root);

// The current root; empty when the defaults are in force.
const std::string& EKSysPathRoot();

#endif

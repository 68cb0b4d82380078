/*
 * Keeps a constant table of default paths and a second array, gResolved, with the same paths under
 * the current root. The first lookup fills gResolved, or a change of root does so earlier, and
 * lookups then hand out pointers into its strings. Changing the root rewrites those strings, so a
 * pointer taken before the change must not be used after it. Ids out of range give an empty
 * string, not null.
 */
#include "platform/syspaths.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <sys/stat.h>

namespace {

struct SysPathRow {
    EK_SYS_PATH id;
    const char* value;
    bool isFolder;
};

// Rows must stand in the order of the enum, because lookups use the id as the index and do not
// search the id column. The array size comes from EK_PATH_COUNT, so a forgotten row still
// compiles: the later rows shift up by one and the last entry has a null value.
const SysPathRow kSysPaths[EK_PATH_COUNT] = {
    {EK_PATH_TMP_DIR, "/tmp", true},
    {EK_PATH_VAR_RUN_DIR, "/var/run", true},
    {EK_PATH_PROGRESS_PREFIX, "/tmp/progress-", false},
    {EK_PATH_CAMERA_SUPPORT_CONF, "/usr/kyvo/etc.defaults/camera_support.conf", false},
    {EK_PATH_CAMERA_MODEL_CONF, "/usr/kyvo/etc.defaults/camera_model.conf", false},
    {EK_PATH_KYVOINFO_CONF, "/etc/kyvoinfo.conf", false},
    {EK_PATH_KYVOINFO_DEFAULTS_CONF, "/etc.defaults/kyvoinfo.conf", false},
    {EK_PATH_VERSION_FILE, "/etc.defaults/VERSION", false},
    {EK_PATH_EVENT_TEMP_PREFIX, "/tmp/ekeventtemp-", false},
    {EK_PATH_EVENT_DELETE_PREFIX, "/tmp/ek_eventdelete.", false},
    {EK_PATH_EVENT_DELETE_ALL_PID, "/var/run/eventdeleteall.pid", false},
    {EK_PATH_EVENT_MOUNT_DB, "/tmp/eventmountdb", false},
    {EK_PATH_EVENT_EXPORT_PID, "/var/run/ekevtexp.pid", false},
    {EK_PATH_SNAPSHOT_PREFIX, "/tmp/ek_snapshot_id_", false},
    {EK_PATH_CV_VIDEO_TEMPLATE, "/tmp/CV-video-XXXXXX", false},
    {EK_PATH_CV_AUDIO_TEMPLATE, "/tmp/CV-audio-XXXXXX", false},
    {EK_PATH_EKCMD_PREFIX, "/tmp/ekcmd", false},
    {EK_PATH_PQCTRLD_PID, "/var/run/pqctrld.pid", false},
    {EK_PATH_MPEG4LIVEVIEWD_PID, "/var/run/mpeg4liveviewd.pid", false},
    {EK_PATH_LIVEVIEW_PORT_PREFIX, "/tmp/ek_liveview_port.", false},
    {EK_PATH_PQCTRL_SOCKET, "/tmp/pqctrlsocket", false},
    {EK_PATH_MASTER_SESSION, "/tmp/current.masternq", false},
    {EK_PATH_MASTER_SESSION_LOCK, "/tmp/current.masternq.lock", false},
    {EK_PATH_NQSEARCH_PREFIX, "/tmp/ek_nqsearch.", false},
    {EK_PATH_EKD_PROGRAM, "/usr/kyvo/sbin/ekd", false},
    {EK_PATH_BIN_RM, "/bin/rm", false},
    {EK_PATH_BIN_MV, "/bin/mv", false},
    {EK_PATH_SERVICE_VOLUME, "/volume1", true},
    // Notifications
    {EK_PATH_TEXTS_DIR, "/usr/kyvo/texts", true},
    {EK_PATH_EKV_CONF, "/usr/kyvo/etc/ekvane.conf", false},
    {EK_PATH_PQCTRLD_PROGRAM, "/usr/kyvo/sbin/pqctrld", false},
    {EK_PATH_MPEG4LIVED_PROGRAM, "/usr/kyvo/sbin/mpeg4lived", false},
    {EK_PATH_VLC_DIR, "/usr/kyvo/vlc", true},
    {EK_PATH_VLC_DEBUG, "/tmp/@VLC_DEBUG@", false},
    {EK_PATH_VLC_LOG, "/tmp/vlc/vlc-log", false},
    {EK_PATH_VLC_PID, "/var/run/ekvlc.pid", false},
    {EK_PATH_PG_DUMP_PROGRAM, "/usr/kyvo/pgsql/bin/pg_dump", false},
    {EK_PATH_PSQL_PROGRAM, "/usr/kyvo/pgsql/bin/psql", false},
    {EK_PATH_EVENT_EXPORT_PROGRAM, "/usr/kyvo/sbin/ekeventexportd", false},
    {EK_PATH_EVENT_DELETE_ALL_PROGRAM, "/usr/kyvo/sbin/eventdeleteall", false},
    {EK_PATH_SHARE_CONF, "/usr/kyvo/etc/shares.conf", false},
};

// Programs keep their real place under a test root: a test that wants another
// program swaps the program runner instead.
bool IsProgram(EK_SYS_PATH id)
{
    // These two ids alone are exempt; an entry such as EK_PATH_EKD_PROGRAM moves under the root
    // like the other paths.
    return id == EK_PATH_BIN_RM || id == EK_PATH_BIN_MV;
}

std::string gRoot;
std::string gResolved[EK_PATH_COUNT];
// The first use may come from several threads at once.
std::once_flag gResolvedOnce;

void Resolve()
{
    for (int i = 0; i < EK_PATH_COUNT; ++i) {
        const SysPathRow& row = kSysPaths[i];
        gResolved[i] = IsProgram(row.id) ? std::string(row.value) : gRoot + row.value;
    }
}

int MakeFolders(const std::string& path)
{
    // Starts at 1 to pass over the leading slash, and runs to path.size() so that the last part is
    // made too. For "/t/var/run" it stops at 2, 6 and 10 and makes "/t", "/t/var" and
    // "/t/var/run".
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return -1;
    }
    return 0;
}

} // namespace

const char* EKSysPath(EK_SYS_PATH id)
{
    if (id < 0 || id >= EK_PATH_COUNT)
        return "";
    std::call_once(gResolvedOnce, Resolve);
    return gResolved[id].c_str();
}

const char* EKSysPathDefault(EK_SYS_PATH id)
{
    if (id < 0 || id >= EK_PATH_COUNT)
        return "";
    return kSysPaths[id].value;
}

int EKSysPathSetRoot(const std::string& root)
{
    if (!root.empty() && root[0] != '/')
        return -1;
    std::string trimmed = root;
    // The table values begin with a slash, so "/t/" is cut to "/t" and gives "/t/tmp" for "/tmp".
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    gRoot = trimmed;
    // Uses up the once flag with an empty call, so that a later first lookup does not run Resolve
    // again. Resolve is then called directly because it has to run at every change of root.
    std::call_once(gResolvedOnce, [] {});
    Resolve();
    if (gRoot.empty())
        return 0;
    for (int i = 0; i < EK_PATH_COUNT; ++i) {
        if (IsProgram(kSysPaths[i].id))
            continue;
        std::string path = gResolved[i];
        // For a file or a name prefix only the parent is made: "/t/tmp/vlc/vlc-log" needs
        // "/t/tmp/vlc".
        std::string folder = kSysPaths[i].isFolder ? path : path.substr(0, path.rfind('/'));
        if (MakeFolders(folder) != 0)
            return -1;
    }
    return 0;
}

const std::string& EKSysPathRoot()
{
    return gRoot;
}

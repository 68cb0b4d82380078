/*
 * Reads the recorder's port range and the media server's telnet password from the settings file,
 * and makes the password at the first request. A new password goes through three steps in order:
 * random text, a private file, the store. The caller's string is filled only after the store
 * succeeded, so it never holds a password that was not saved.
 */
#include "platform/kyvoekvconf.h"

#include "platform/syspaths.h"
#include "platform/zumtconf.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ReadPort(const char* key, int* port)
{
    char buffer[16] = {};
    if (ZUMTFileGetKeyValue(EKSysPath(EK_PATH_EKV_CONF), key, buffer, sizeof(buffer), 0) <= 0)
        return false;
    char* end = nullptr;
    errno = 0;
    long value = strtol(buffer, &end, 10);
    // The whole value must be a number: "80x", an empty text and "70000" are all refused.
    if (errno != 0 || end == buffer || *end != '\0' || value < 1 || value > 65535)
        return false;
    *port = static_cast<int>(value);
    return true;
}

bool RandomPassword(std::string& password)
{
    static const char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[20];
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short read fails too, since the rest of bytes would be uninitialised.
    bool ok = read(fd, bytes, sizeof(bytes)) == static_cast<ssize_t>(sizeof(bytes));
    close(fd);
    if (!ok)
        return false;
    password.clear();
    // One letter per byte; sizeof counts the ending null, hence the minus one: byte 63 gives 63 %
    // 62 = 1, "b".
    for (unsigned char byte : bytes)
        password += kLetters[byte % (sizeof(kLetters) - 1)];
    return true;
}

// The settings file readable by its owner only before the secret goes in:
// the rewrite keeps the mode of the file it replaces.
bool MakePrivate(const char* path)
{
    int fd = open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    // The mode given to open counts only for a new file; fchmod tightens an existing one.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fchmod(fd, 0600) == 0;
    close(fd);
    return ok;
}

} // namespace

int KYVOConfEkvPortGet(int* first, int* last)
{
    if (!first || !last)
        return -1;
    int low = 0;
    int high = 0;
    if (!ReadPort("port_first", &low) || !ReadPort("port_last", &high) || low > high) {
        *first = 0;
        *last = 0;
        return -1;
    }
    *first = low;
    *last = high;
    return 0;
}

int KYVOConfVlcTelnetPasswordGet(std::string& password)
{
    password.clear();
    const char* path = EKSysPath(EK_PATH_EKV_CONF);
    char buffer[128] = {};
    if (ZUMTFileGetKeyValue(path, "vlc_telnet_password", buffer, sizeof(buffer), 0) > 1) {
        password = buffer;
        return 0;
    }
    std::string made;
    if (!RandomPassword(made) || !MakePrivate(path) ||
        ZUMTFileSetKeyValue(path, "vlc_telnet_password", made.c_str(), ZUMT_KV_LINE_PLAIN) != 0)
        return -1;
    password = made;
    return 0;
}

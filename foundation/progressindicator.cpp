#include "foundation/progressindicator.h"

#include "foundation/ekdiag.h"
#include "foundation/ekpeer.h"
#include "foundation/ekutils.h"
#include "platform/syspaths.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

ProgressIndicator::ProgressIndicator(long long id, bool writer, bool owner)
    : id_(id), writer_(writer), owner_(owner), shmId_(-1), value_(nullptr)
{
}

ProgressIndicator::~ProgressIndicator()
{
    if (value_) {
        ShmRelease();
    }
}

std::string ProgressIndicator::strTmpPath() const
{
    return std::string(EKSysPath(EK_PATH_PROGRESS_PREFIX)) + itos(id_);
}

int ProgressIndicator::KeyFileCreate(const std::string& path)
{
    // The key file sits in a folder everyone may write to: a link planted
    // there must not make us empty (or take the key of) another file, and a
    // file of another user must not give the key.
    // O_NONBLOCK: a FIFO planted there would hold the open until some
    // writer came; it is refused below as no regular file.
    int fd = open(path.c_str(),
                  O_CREAT | O_TRUNC | O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        EKLOGERR("Failed to create temp file %s: %m", path.c_str());
        return -1;
    }
    struct stat info;
    bool ours = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
    close(fd);
    if (!ours) {
        EKLOGERR("Failed to create temp file %s: not a file of ours", path.c_str());
        return -1;
    }
    return 0;
}

int ProgressIndicator::KeyFileRemove(const std::string& path)
{
    if (remove(path.c_str()) != 0) {
        EKLOGERR("%m");
        return -1;
    }
    return 0;
}

int ProgressIndicator::ShmGet()
{
    std::string path = strTmpPath();
    int flags = 0600;
    if (IsOwner()) {
        if (KeyFileCreate(path) != 0) {
            return -1;
        }
        // Key files of two jobs may give one key (ftok keeps 16 bits of the
        // inode): the owner makes a segment of its own or none.
        flags |= IPC_CREAT | IPC_EXCL;
    } else {
        // Not there yet: the owner has not started; the caller tries again.
        // Any user may put a file at the name and make a segment under its
        // key: one of another user is as good as none.
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            !EKIsRootOrSelf(info.st_uid)) {
            return -1;
        }
    }

    // ftok failing would give IPC_PRIVATE: a fresh segment nobody shares.
    key_t key = ftok(path.c_str(), 'b');
    if (key == -1) {
        EKLOGERR("ftok failed: %m");
        // Unattached, the destructor would not remove the owner's key file.
        if (IsOwner()) {
            remove(path.c_str());
        }
        return -1;
    }
    shmId_ = shmget(key, sizeof(int), flags);
    if (shmId_ < 0 && errno == EEXIST && RemoveLeftover(key)) {
        shmId_ = shmget(key, sizeof(int), flags);
    }
    if (shmId_ < 0) {
        EKLOGERR("shmget failed: %m");
        if (IsOwner()) {
            remove(path.c_str());
        }
        return -1;
    }
    if (!IsOwner() && !MadeByUs(shmId_)) {
        shmId_ = -1;
        return -1;
    }
    void* address = shmat(shmId_, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        EKLOGERR("shmat failed: %m");
        // Nothing would remove what the owner made but could not attach.
        if (IsOwner()) {
            shmctl(shmId_, IPC_RMID, nullptr);
            remove(path.c_str());
        }
        shmId_ = -1;
        return -1;
    }
    value_ = static_cast<int*>(address);
    return 0;
}

bool ProgressIndicator::RemoveLeftover(int key)
{
    int segment = shmget(key, 0, 0600);
    shmid_ds info;
    if (segment < 0 || shmctl(segment, IPC_STAT, &info) != 0) {
        return false;
    }
    if (!EKIsRootOrSelf(info.shm_perm.uid) || !EKIsRootOrSelf(info.shm_perm.cuid)) {
        // Another user's, whatever its maker does: never a job's of ours.
        if (shmctl(segment, IPC_RMID, nullptr) != 0) {
            EKLOGERR("segment %d of key %x belongs to user %u and cannot be removed: %m",
                     segment, static_cast<unsigned>(key),
                     static_cast<unsigned>(info.shm_perm.uid));
            errno = EEXIST;
            return false;
        }
        return true;
    }
    pid_t maker = info.shm_cpid;
    if (maker > 0 && (kill(maker, 0) == 0 || errno == EPERM)) {
        EKLOGERR("segment %d of key %x belongs to another job (process %d)", segment,
                 static_cast<unsigned>(key), static_cast<int>(maker));
        errno = EEXIST;
        return false;
    }
    // A maker of another PID namespace reads as pid 0; an owner stays
    // attached while it lives, and the kernel detaches it when it dies.
    // (A reader still attached keeps such a segment too: refused, never
    // taken from a live job.)
    if (maker == 0 && info.shm_nattch > 0) {
        EKLOGERR("segment %d of key %x belongs to another job (of another PID namespace)",
                 segment, static_cast<unsigned>(key));
        errno = EEXIST;
        return false;
    }
    // Its maker died without removing it: an earlier run's.
    return shmctl(segment, IPC_RMID, nullptr) == 0;
}

bool ProgressIndicator::MadeByUs(int segment)
{
    shmid_ds info;
    return shmctl(segment, IPC_STAT, &info) == 0 && EKIsRootOrSelf(info.shm_perm.uid) &&
           EKIsRootOrSelf(info.shm_perm.cuid);
}

int ProgressIndicator::ShmRelease()
{
    if (shmdt(value_) != 0) {
        EKLOGERR("%m");
        return -1;
    }
    value_ = nullptr;
    if (!IsOwner()) {
        return 0;
    }
    if (shmctl(shmId_, IPC_RMID, nullptr) != 0) {
        EKLOGERR("release %d: %m", shmId_);
        return -1;
    }
    return KeyFileRemove(strTmpPath());
}

int ProgressIndicator::Set(int value)
{
    if (!writer_) {
        EKLOGERR("Not initiated for write");
        return -1;
    }
    if (!value_ && ShmGet() != 0) {
        return -1;
    }
    // One aligned word that other processes read without a lock.
    __atomic_store_n(value_, value, __ATOMIC_RELAXED);
    return 0;
}

int ProgressIndicator::Get()
{
    if (!value_ && ShmGet() != 0) {
        return -1;
    }
    return __atomic_load_n(value_, __ATOMIC_RELAXED);
}

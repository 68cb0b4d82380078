// One integer (the progress of a long job) shared by one writing process and
// any number of readers, in a System V shared memory segment of 4 bytes whose
// key comes from a key file named after the job's id. The object that is both
// writer and owner creates the key file and the segment and removes both when
// it is destroyed; a segment of the key that another living process made
// (a job whose key file gives the same key) is refused, one whose maker died
// is removed first, as is one of another user. Every other object only
// attaches, lazily, on its first Set or Get, and tries again on every call
// until that succeeds; it takes only a key file and a segment of root or its
// own user (anything else is as if no owner ran yet).
#ifndef EKVANE_FOUNDATION_PROGRESSINDICATOR_H
#define EKVANE_FOUNDATION_PROGRESSINDICATOR_H

#include "platform/ekabi.h"

#include <string>

class ProgressIndicator {
public:
    ProgressIndicator(long long id, bool writer, bool owner);
    ~ProgressIndicator();
    ProgressIndicator(const ProgressIndicator&) = delete;
    ProgressIndicator& operator=(const ProgressIndicator&) = delete;

    // 0 once the value is stored; -1 when this object is no writer or the
    // segment cannot be attached.
    int Set(int value);
    // The value (0 in a fresh segment); -1 when the segment cannot be
    // attached, which a stored -1 cannot be told from.
    int Get();

private:
    std::string strTmpPath() const;
    int KeyFileCreate(const std::string& path);
    int KeyFileRemove(const std::string& path);
    int ShmGet();
    int ShmRelease();
    // Removes the segment under key when the process that made it is dead
    // (or, of another PID namespace, detached) or it is another user's;
    // false (logged when it stays) otherwise.
    bool RemoveLeftover(int key);
    // Whether root or our user made and owns the segment.
    bool MadeByUs(int segment);
    bool IsOwner() const { return writer_ && owner_; }

    long long id_;
    bool writer_;
    bool owner_;
    int shmId_;
    int* value_;
};

#endif

// The recording folder of a camera record. A camera of a mounted archive
// keeps its files inside the archive's mount, which the event floor keeps;
// the camera floor below it knows nothing of archives, so the member is
// defined here.
#include "camera/camera.h"

#include "event/eventmountinfo.h"
#include "foundation/folderremoval.h"

std::string Camera::GetStoragePath()
{
    if (mountId < 1)
        return storagePath;
    EventMountInfo archive;
    if (archive.Load(mountId) != 0)
        return std::string();
    return archive.GetSrcDir() + "/" + LastPathComponent(storagePath);
}

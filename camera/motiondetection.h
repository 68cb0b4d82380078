// A camera's motion windows: rectangles in a 0..10000 space over the picture,
// one row of table motion each.
#ifndef EKVANE_CAMERA_MOTIONDETECTION_H
#define EKVANE_CAMERA_MOTIONDETECTION_H

#include "platform/ekabi.h"

#include <string>
#include <vector>

class MotionRegion {
public:
    MotionRegion(int left, int top, int right, int bottom, std::string name);

    void Set(int left, int top, int right, int bottom, std::string name);
    int Left() const { return left; }
    int Top() const { return top; }
    int Right() const { return right; }
    int Bottom() const { return bottom; }
    std::string Name() const { return name; }
    // Cuts the name to 256 bytes at a character boundary.
    void Validate();
    void Dump() const {}
    bool operator==(const MotionRegion& other) const
    {
        return name == other.name && top == other.top && left == other.left &&
               bottom == other.bottom && right == other.right;
    }

private:
    std::string name;
    int top;
    int left;
    int bottom;
    int right;
};

class MotionDetection {
public:
    MotionDetection() {}
    explicit MotionDetection(int) {}

    int RegionCount() const { return static_cast<int>(regions.size()); }
    // The position must lie in 0 .. RegionCount() - 1.
    MotionRegion& GetRegion(int position) { return regions.at(position); }
    int AddRegion(MotionRegion region);
    int DeleteRegion(int position);
    void ClearAll() { regions.clear(); }
    bool operator==(const MotionDetection& other) const { return regions == other.regions; }
    bool operator!=(const MotionDetection& other) const { return !(*this == other); }

    // Replaces the camera's rows by the list, in list order, as one
    // transaction: 0, or -1 with the stored rows unchanged.
    int Save(int cameraId);
    // Replaces the list by the camera's rows in the order they were written:
    // 0; -1 for a negative id or a failed query (the list is then unchanged).
    int Reload(int cameraId);
    int Delete(int cameraId);
    void Dump() const {}

private:
    std::vector<MotionRegion> regions;
};

#endif

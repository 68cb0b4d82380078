// E-maps: named images with items placed on them (tables emap and emapItem);
// the images live in the folder "@EKEmap" of the service volume.
#ifndef EKVANE_VIEW_EMAP_H
#define EKVANE_VIEW_EMAP_H

#include "platform/ekabi.h"

#include <list>
#include <string>

struct __tag_DBResult;

// Only the link has a meaning here; the host programs number the other kinds.
enum EMAP_ITEM_TYPE : int {
    EMAP_ITEM_EMAP = 1,
};

struct EMAP_ITEM_INFO {
    int id;
    EMAP_ITEM_TYPE type;
    int refId;
    std::string refName;
    int nqId;
    int xPos;
    int yPos;
    int direction;
};

struct EMAP_PARTIAL_INFO {
    int id;
    std::string name;
};

class Emap {
public:
    Emap();
    // Loads the e-map when id is 1 or more; the result is not reported.
    explicit Emap(int id);

    int GetId() const { return id; }
    void GetImgSize(int& width, int& height) const
    {
        width = imgW;
        height = imgH;
    }
    int GetImgWidth() const { return imgW; }
    int GetImgHeight() const { return imgH; }
    std::string GetName() const { return name; }
    std::string GetImgName() const { return filename; }
    int GetItemNum() const { return static_cast<int>(items.size()); }
    int GetItem(int index, EMAP_ITEM_INFO* item) const;
    int AddItem(EMAP_ITEM_INFO item);
    void DelAllItem() { items.clear(); }
    void SetName(std::string value);
    // newImage: fileName is an upload lying in the image folder, taken over
    // under a time-stamped name. Otherwise the current image is renamed to
    // fileName. The size is set on every path that ends well.
    void SetImgInfo(std::string fileName, int width, int height, bool newImage);

    int Load(int id);
    int LoadItemInfo();
    int PutRowIntoClassEmap(__tag_DBResult* result, unsigned int row);
    int Save();
    int SaveItemInfo();
    int DelAllItemInfo();
    int Delete();

private:
    bool nameChanged;
    int id;
    int imgW;
    int imgH;
    std::string name;
    std::string filename;
    std::list<EMAP_ITEM_INFO> items;
};

// The image folder's path into buffer (made when missing). 0, or -1.
int GetEmapPath(char* buffer, int length);
int RenameEmapItem(EMAP_ITEM_TYPE type, int refId, int nqId, std::string name);
int DelItemFromEmap(EMAP_ITEM_TYPE type, int refId, int nqId);
// nqId -1: the items of every remote recorder.
int DeleteAllClientNQEmapItem(int nqId);
int EmapGetAmount();
std::list<EMAP_PARTIAL_INFO> EmapPartialGetAll();
std::list<Emap> EmapGetAll();
std::list<Emap> EmapGetAllLimit(int start, int limit);

#endif

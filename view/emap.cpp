/*
 * Keeps e-maps in the database and their picture files in one folder. Load reads the e-map row and
 * then its items; the setters change the object in memory, and Save writes the row first and the
 * items after it, because the items need the row's id. SetImgInfo is different: it moves or
 * renames the file at once, while the row learns the new file name at the next Save. An id of 0
 * marks an e-map with no row yet. Free functions below the class list e-maps and change item rows
 * across e-maps by type, refId and nqId.
 */
#include "view/emap.h"

#include "foundation/ekbeneath.h"
#include "foundation/ekdb.h"
#include "foundation/ekdbrow.h"
#include "foundation/ekfile.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"
#include "platform/ekclock.h"
#include "platform/kyvoservice.h"
#include "platform/syslogsink.h"
#include "platform/syspaths.h"
#include "platform/utf8cut.h"
#include "platform/zumterr.h"
#include "platform/zumtexec.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Passed to CutUtf8 for the name and the file name in Save. The setters store the text uncut, so
// the object may hold a longer one until then.
const size_t kTextLimit = 256;
const char* const kEmapFolder = "@EKEmap";
// How many "-N" names a time-stamped name may try before the upload is refused.
const int kMaxNameSuffix = 1000;

// The file lines of this unit go out without the usual prefix.
void PlainLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PlainLog(const char* format, ...)
{
    // vsnprintf stops at 1023 characters plus the terminator, so a longer line is logged cut short
    // rather than overrunning the buffer.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    EKPlatformSyslog(LOG_ERR, text);
}

// A name inside the image folder: no folder part, no way out of it.
bool IsPlainName(const std::string& name)
{
    // A std::string can carry a zero byte in its middle, but c_str() users stop there. Without the
    // last test the name checked here and the name opened on disk could differ.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Asking for the path also creates the folder when it is missing, because GetEmapPath does so. On
// failure the folder argument keeps its old value.
bool FolderPath(std::string& folder)
{
    // 256 bytes fit the longest path GetEmapPath gives out, 255 characters and the terminator.
    char buffer[256];
    if (GetEmapPath(buffer, sizeof(buffer)) != 0) {
        PlainLog("Failure to get E-Map path.");
        return false;
    }
    folder = buffer;
    return true;
}

// The local time of now as "YYYYMMDDhhmmss".
std::string TimeStamp()
{
    time_t now = EKTimeNow();
    struct tm local;
    memset(&local, 0, sizeof(local));
    localtime_r(&now, &local);
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections. 5 March 2024,
    // 07:08:09 has tm_year 124 and tm_mon 2 and gives "20240305070809".
    snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
             local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Reserves a free name for an upload taken over now by creating it
// exclusively: the stamp, then the stamp with "-1", "-2"... before the
// extension. Empty when none could be had.
std::string ReserveStampedName(const std::string& folder, const std::string& extension)
{
    // Taken once, before the loop, so that all tries share one stamp and differ by suffix alone.
    // Two ".png" uploads in the same second become "20240305070809.png" and
    // "20240305070809-1.png".
    std::string stamp = TimeStamp();
    for (int suffix = 0; suffix <= kMaxNameSuffix; ++suffix) {
        std::string name = stamp + (suffix ? "-" + itos(suffix) : std::string()) + extension;
        std::string path = folder + "/" + name;
        if (path.size() > 255)
            return std::string();
        // O_EXCL makes the test for a free name and its creation a single step, so two processes
        // cannot both get the same name. The empty file stays behind as a placeholder until the
        // caller moves the upload over it.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, EK_FILE_MODE);
        if (fd >= 0) {
            close(fd);
            return name;
        }
        // A taken name is worth another suffix. Other errors, such as a full disk or missing
        // rights, would come back for the next suffix too, so the search ends here.
        if (errno != EEXIST)
            return std::string();
    }
    return std::string();
}

// The result of rm is dropped, so callers do not learn whether the file went. With -f a file that
// is already gone is no error to rm.
void RunRemove(const std::string& path)
{
    ZUMTExec(EKSysPath(EK_PATH_BIN_RM), "-f", path.c_str());
}

// Whether an e-map other than the one of id names the image file; a failed
// query counts as yes, so no file is taken from an e-map by mistake.
bool NamedByAnotherEmap(const std::string& file, int id)
{
    std::string text;
    if (EKDBEscapeString(file, text) != 0)
        return true;
    // LIMIT 1 keeps this at 0 or 1, since one match is enough for the answer. For an e-map not yet
    // saved id is 0, so a stored row with any other id counts as another e-map.
    int rows = 0;
    if (EKDBForEachRow(std::string("SELECT id FROM ") + gszTableEmap + " WHERE filename = '" +
                           text + "' AND id <> " + itos(id) + " LIMIT 1;",
                       [&rows](__tag_DBResult*, int) { ++rows; }) != 0)
        return true;
    return rows > 0;
}

// Removes an image file unless another e-map still shows it.
void RemoveImage(const std::string& folder, const std::string& file, int id)
{
    if (!IsPlainName(file)) {
        EKLOGERR("Refused image name [%s]", file.c_str());
        return;
    }
    // Works both before and after the e-map's own row is gone: SetImgInfo calls with the row still
    // in place, and the id keeps it out of the query, while Delete calls once the row is removed.
    if (NamedByAnotherEmap(file, id)) {
        EKLOGERR("Image [%s] is kept: another e-map shows it", file.c_str());
        return;
    }
    RunRemove(folder + "/" + file);
}

// The -f lets mv replace the placeholder from ReserveStampedName without asking. The caller takes
// 0 as success.
int RunMove(const std::string& from, const std::string& to)
{
    return ZUMTExec(EKSysPath(EK_PATH_BIN_MV), "-f", from.c_str(), to.c_str());
}


bool Escape(const std::string& text, std::string& escaped)
{
    return EKDBEscapeString(text, escaped) == 0;
}

// The rows of a listing whose statement was formatted with result formatted;
// false (logged) when there are none to walk.
bool RunListing(int formatted, const std::string& sql, EKDBResultPtr& result)
{
    // Callers pass the result of EKDBFormat straight in, so a statement that could not be built
    // and one that could not be run end in the same false.
    if (formatted != 0) {
        EKLOGERR("Out of memory");
        return false;
    }
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(sql, &raw) != 0) {
        EKLOGERR("Execute SQL failed");
        return false;
    }
    // From here the caller's smart pointer owns the rows. It may still hold null, which is why the
    // loops over it test the pointer before fetching.
    result.reset(raw);
    return true;
}

// Runs the id query, then loads each e-map through Emap::Load. The format must fit paged: "%s" for
// the table alone, or "%s", "%d", "%d" for table, limit and start in that order. An empty list
// means no e-maps or a failed query; the latter is logged.
std::list<Emap> LoadListed(const char* format, int limit, int start, bool paged)
{
    std::list<Emap> list;
    std::string sql;
    int rc = paged ? EKDBFormat(sql, format, gszTableEmap, limit, start)
                   : EKDBFormat(sql, format, gszTableEmap);
    EKDBResultPtr result;
    if (!RunListing(rc, sql, result))
        return list;
    int row = 0;
    while (result && KYVODBFetchRow(result.get(), &row) == 0) {
        // A fresh record per row: an e-map deleted since the id query is left out.
        Emap emap;
        // Load runs its own queries for the row and the items while the id listing is still open,
        // so the cost grows with the number of e-maps. Use EmapPartialGetAll where ids and names
        // will do.
        if (emap.Load(EKDBFieldInt(result.get(), row, "id")) == 0)
            list.push_back(emap);
    }
    return list;
}

} // namespace

// The id 0 set here is what makes Save insert a row instead of updating one.
Emap::Emap() : nameChanged(false), id(0), imgW(0), imgH(0)
{
}

// After a missing row GetId() still gives 0. If just the item query failed, the id is set but the
// item list is empty.
Emap::Emap(int emapId) : Emap()
{
    if (emapId >= 1)
        Load(emapId);
}

// The index counts from 0 in list order. A null item or an index out of range gives -1 and writes
// nothing. Reaching the item walks the list, so a loop over all indices costs quadratic time.
int Emap::GetItem(int index, EMAP_ITEM_INFO* item) const
{
    if (!item || index < 0 || index >= GetItemNum())
        return -1;
    auto it = items.begin();
    std::advance(it, index);
    *item = *it;
    return 0;
}

// Returns the index under which GetItem finds the new item. Nothing reaches the database until
// Save or SaveItemInfo, and the id in the argument is not used there, as the database assigns a
// new one.
int Emap::AddItem(EMAP_ITEM_INFO item)
{
    items.push_back(item);
    return GetItemNum() - 1;
}

void Emap::SetName(std::string value)
{
    // Other e-maps link to this one by id and keep a copy of its name in refName, so a rename must
    // reach those rows too; the flag tells Save to do it. An unsaved e-map has no id to link to
    // and needs no flag.
    if (id >= 1 && value != name)
        nameChanged = true;
    name = std::move(value);
}

void Emap::SetImgInfo(std::string fileName, int width, int height, bool newImage)
{
    if (newImage) {
        // The last dot decides, so "plan.v2.png" passes ".png" on to the stamped name.
        size_t dot = fileName.rfind('.');
        if (dot == std::string::npos) {
            PlainLog("Cannot get extension: %s!", fileName.c_str());
            return;
        }
        if (!IsPlainName(fileName)) {
            EKLOGERR("Refused image name [%s]", fileName.c_str());
            return;
        }
        // The current image of an e-map is no upload to take over.
        if (fileName == filename || NamedByAnotherEmap(fileName, id)) {
            EKLOGERR("Refused upload [%s]: an e-map shows it", fileName.c_str());
            return;
        }
        std::string folder;
        if (!FolderPath(folder))
            return;
        std::string upload = folder + "/" + fileName;
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link is refused even when it points to a
        // regular file. Folders and missing files end here as well.
        if (lstat(upload.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            EKLOGERR("No uploaded image file [%s]", fileName.c_str());
            return;
        }
        std::string newName = ReserveStampedName(folder, fileName.substr(dot));
        if (newName.empty()) {
            EKLOGERR("No free image name for [%s]", fileName.c_str());
            return;
        }
        std::string target = folder + "/" + newName;
        // Replaces the empty file that ReserveStampedName left under the target name.
        if (RunMove(upload, target) != 0) {
            EKLOGERR("Failed to move image [%s]", fileName.c_str());
            // Gives the reserved name back, so that a failed move does not leave an empty image
            // behind.
            unlink(target.c_str());
            return;
        }
        // The old picture goes after the new one is in place; a failed move returns earlier and
        // leaves the e-map with the picture it had.
        if (!filename.empty() && filename != newName)
            RemoveImage(folder, filename, id);
        filename = newName;
    } else if (fileName != filename) {
        // An e-map without an image has an empty filename, which IsPlainName refuses. A first
        // image must therefore come in with newImage set.
        if (!IsPlainName(fileName) || !IsPlainName(filename)) {
            EKLOGERR("Refused image name [%s] for [%s]", fileName.c_str(), filename.c_str());
            return;
        }
        std::string folder;
        if (!FolderPath(folder))
            return;
        // Never onto another file (another e-map's image, a link to a
        // folder): the new name must be free, and no e-map may name it.
        if (folder.size() + 1 + std::max(filename.size(), fileName.size()) > 255 ||
            NamedByAnotherEmap(fileName, id) || EKRenameNoReplace(folder, filename, fileName) != 0) {
            EKLOGERR("Failed to rename image [%s] to [%s]: %m", filename.c_str(), fileName.c_str());
            return;
        }
        filename = fileName;
    }
    // With newImage false and an unchanged file name, these two lines are all that runs, which
    // makes it the way to correct the size alone.
    imgW = width;
    imgH = height;
}

// Gives -2 for an id below 1, -1 for a missing row or failed query, and 0 once row and items are
// read. When the row is not found, the object keeps what it held before.
int Emap::Load(int emapId)
{
    if (emapId < 1) {
        EKLOGERR("Invalid emap id");
        return -2;
    }
    {
        // The inner block releases the row's result before LoadItemInfo runs its own query.
        EKDBResultPtr result;
        int row = 0;
        // 0 means a row was found, a negative value a failed query and a positive one no such row.
        // The last case gives -1 without a log line.
        int found = EKDBQueryById(gszTableEmap, emapId, result, row);
        if (found < 0)
            EKLOGERR("Execute SQL command failed\n");
        if (found != 0)
            return -1;
        PutRowIntoClassEmap(result.get(), static_cast<unsigned int>(row));
    }
    return LoadItemInfo();
}

int Emap::PutRowIntoClassEmap(__tag_DBResult* result, unsigned int row)
{
    if (!result) {
        EKLOGERR("Invalid function parameter");
        return -2;
    }
    int r = static_cast<int>(row);
    id = EKDBFieldInt(result, r, "id");
    name = EKDBFieldText(result, r, "name");
    filename = EKDBFieldText(result, r, "filename");
    imgW = EKDBFieldInt(result, r, "imgW");
    imgH = EKDBFieldInt(result, r, "imgH");
    return 0;
}

// Uses the id already in the object, so the row must be read first. The list is emptied before the
// query, and a failed query leaves it empty. Ordering by id gives the items the same indices on
// every load of the same rows.
int Emap::LoadItemInfo()
{
    if (id < 0) {
        EKLOGERR("Invalid emap id");
        return -2;
    }
    items.clear();
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT * FROM ") + gszTableEmapItem + " WHERE emapId = " +
                        itos(id) + " ORDER BY id ASC;",
                    &raw) != 0) {
        EKLOGERR("Execute SQL command failed\n");
        return -1;
    }
    EKDBResultPtr result(raw);
    int row = 0;
    while (result && KYVODBFetchRow(result.get(), &row) == 0) {
        EMAP_ITEM_INFO item;
        item.id = EKDBFieldInt(result.get(), row, "id");
        // Kinds other than EMAP_ITEM_EMAP pass through unchanged: the enum has int as its fixed
        // type, so any int from the column is a valid value and is written back as it came.
        item.type = static_cast<EMAP_ITEM_TYPE>(EKDBFieldInt(result.get(), row, "type"));
        item.refId = EKDBFieldInt(result.get(), row, "refId");
        item.refName = EKDBFieldText(result.get(), row, "refName");
        item.nqId = EKDBFieldInt(result.get(), row, "nqId");
        item.xPos = EKDBFieldInt(result.get(), row, "xPos");
        item.yPos = EKDBFieldInt(result.get(), row, "yPos");
        item.direction = EKDBFieldInt(result.get(), row, "direction");
        items.push_back(item);
    }
    return 0;
}

int Emap::Save()
{
    if (id < 0) {
        EKLOGERR("Invalid emap id");
        return -2;
    }
    // Cutting comes before escaping. The other way round, the cut could fall inside an escape
    // sequence and break the quoted text in the statement.
    CutUtf8(name, kTextLimit);
    CutUtf8(filename, kTextLimit);
    std::string nameText;
    std::string fileText;
    std::string sql;
    // Stays -1 when either text cannot be escaped, so a failed escape and a failed format share
    // the error path below.
    int rc = -1;
    if (Escape(name, nameText) && Escape(filename, fileText)) {
        if (id == 0)
            rc = EKDBFormat(sql,
                            "INSERT INTO %s (id, name, filename, imgW, imgH ) VALUES "
                            "(DEFAULT, '%s', '%s', %d, %d) RETURNING id;",
                            gszTableEmap, nameText.c_str(), fileText.c_str(), imgW, imgH);
        else
            rc = EKDBFormat(sql,
                            "UPDATE %s SET name = '%s', filename = '%s', imgW = %d, imgH = %d "
                            "WHERE id = %d;",
                            gszTableEmap, nameText.c_str(), fileText.c_str(), imgW, imgH, id);
    }
    if (rc != 0) {
        EKLOGERR("Out of memory");
        return -1;
    }
    if (id == 0) {
        // The id from RETURNING goes straight into the member. SaveItemInfo needs it to be 1 or
        // more, and the next Save will then update this row instead of adding a second.
        int inserted = EKDBInsertReturningId(sql, id);
        if (inserted != 0) {
            EKLOGERR("%s", EKDBInsertFailureText(inserted, "Failed to execute SQL command"));
            return -1;
        }
    } else if (EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to execute SQL command");
        return -1;
    }
    // Comes after the row is stored, so links do not take on a name that the e-map itself failed
    // to get. EMAP_ITEM_EMAP with nqId 0 picks the items that link to this e-map.
    if (nameChanged) {
        RenameEmapItem(EMAP_ITEM_EMAP, id, 0, name);
        nameChanged = false;
    }
    return SaveItemInfo();
}

// Rewrites the whole item set, so stored items get new ids each time while the objects in memory
// keep their old ones until LoadItemInfo. With an empty list just the DELETE is sent, which clears
// the stored items.
int Emap::SaveItemInfo()
{
    if (id < 1) {
        EKLOGERR("Invalid emap id");
        return -2;
    }
    // The old rows go and the new ones come in one statement text, so a
    // reader never sees the e-map with part of its items.
    std::string sql = std::string("DELETE FROM ") + gszTableEmapItem + " WHERE emapId = " +
                      itos(id) + ";";
    int rc = 0;
    int index = 0;
    for (const EMAP_ITEM_INFO& item : items) {
        std::string refName;
        std::string insert;
        // An item that cannot be turned into a statement is left out and the rest are still saved,
        // with -1 as the result. If item 1 of items 0, 1 and 2 fails, rows for 0 and 2 are
        // written.
        if (!Escape(item.refName, refName) ||
            EKDBFormat(insert,
                       "INSERT INTO %s (id, emapId, type, refId, refName, nqId, xPos, yPos, "
                       "direction ) VALUES (DEFAULT, %d, %d, %d, '%s', %d, %d, %d, %d);",
                       gszTableEmapItem, id, static_cast<int>(item.type), item.refId,
                       refName.c_str(), item.nqId, item.xPos, item.yPos, item.direction) != 0) {
            EKLOGERR("Failed to execute SQL command to save item#%d.", index);
            rc = -1;
        } else {
            sql += " " + insert;
        }
        ++index;
    }
    if (EKDBExecute(sql) != 0) {
        EKLOGERR("Cannot delete all items.\n");
        return -1;
    }
    return rc;
}

// Deletes the stored rows and leaves the list in memory alone. DelAllItem is the counterpart that
// empties the list and leaves the rows until the next Save.
int Emap::DelAllItemInfo()
{
    if (id < 1) {
        EKLOGERR("Invalid emap id");
        return -2;
    }
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableEmapItem + " WHERE emapId = " +
                    itos(id) + ";") != 0) {
        EKLOGERR("Failed to delete items of emap %d", id);
        return -1;
    }
    return 0;
}

// Removes the row, the picture, the links to it in other e-maps and finally its own items. Trouble
// with the picture or the links does not change the result; a failure on the row stops everything
// else. Layouts that refer to the e-map are not changed here; RemoveEmap does that.
int Emap::Delete()
{
    if (id < 1) {
        EKLOGERR("Invalid emap id");
        return -2;
    }
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableEmap + " WHERE id = " + itos(id) +
                    ";") != 0) {
        EKLOGERR("Failed to delete emap %d", id);
        return -1;
    }
    std::string folder;
    if (FolderPath(folder) && !filename.empty())
        RemoveImage(folder, filename, id);
    DelItemFromEmap(EMAP_ITEM_EMAP, id, 0);
    return DelAllItemInfo();
}

// The length counts the terminator, so a path of 20 characters needs a length of at least 21. On
// each failure the buffer is left unwritten.
int GetEmapPath(char* buffer, int length)
{
    if (!buffer)
        return -1;
    KYVOSERVICEINFO info;
    if (KYVOServiceInfoGet(KYVO_SERVICE_RECORDER, &info) < 1) {
        PlainLog("%s(%d)[%X] Failed to get service info : id = %d", __FILE__, __LINE__,
                 static_cast<unsigned>(ZUMTErrGet()), KYVO_SERVICE_RECORDER);
        return -1;
    }
    std::string path = info.volumePath + "/" + kEmapFolder;
    if (path.size() > 255 || static_cast<int>(path.size()) >= length)
        return -1;
    // Tried on each call, so EEXIST is the usual outcome and no failure. mkdir makes a single
    // level, so the volume path itself must already exist.
    if (mkdir(path.c_str(), EK_FOLDER_MODE) != 0 && errno != EEXIST) {
        PlainLog("Failed to create %s folder: error no = %d", path.c_str(), errno);
        return -1;
    }
    struct stat st;
    // EEXIST does not say what is there. lstat does not follow links, so a plain file or a
    // symbolic link under this name is refused, even a link to a folder.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        PlainLog("Failed to create %s folder: error no = %d", path.c_str(), ENOTDIR);
        return -1;
    }
    memcpy(buffer, path.c_str(), path.size() + 1);
    return 0;
}

// Has no emapId condition, so items in all e-maps that match type, refId and nqId get the new
// name. The name is not cut to a limit here; Save passes one it has already cut.
int RenameEmapItem(EMAP_ITEM_TYPE type, int refId, int nqId, std::string name)
{
    std::string text;
    if (!Escape(name, text) ||
        EKDBExecute(std::string("UPDATE ") + gszTableEmapItem + " SET refName = '" + text +
                    "' WHERE type = " + itos(type) + " AND refId = " + itos(refId) +
                    " AND nqId = " + itos(nqId) + ";") != 0) {
        EKLOGERR("Failed to rename item of type=[%d], id=[%d], NQ id = [%d] with name = [%s]",
                 static_cast<int>(type), refId, nqId, name.c_str());
        return -1;
    }
    return 0;
}

// Takes matching items off all e-maps, not a single one. Emap::Delete uses it to drop the links to
// an e-map that no longer exists.
int DelItemFromEmap(EMAP_ITEM_TYPE type, int refId, int nqId)
{
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableEmapItem + " WHERE type = " +
                    itos(type) + " AND refId = " + itos(refId) + " AND nqId = " + itos(nqId) +
                    ";") != 0) {
        EKLOGERR("Failed to delete item of type=[%d], id=[%d], NQ id = [%d]",
                 static_cast<int>(type), refId, nqId);
        return -1;
    }
    return 0;
}

int DeleteAllClientNQEmapItem(int nqId)
{
    // -1 becomes "nqId != 0" and so spares the items with nqId 0, while 3 becomes "nqId = 3".
    std::string condition = nqId == -1 ? std::string("nqId != 0") : "nqId = " + itos(nqId);
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableEmapItem + " WHERE " + condition +
                    ";") != 0) {
        EKLOGERR("Failed to delete items of NQ id = [%d]", nqId);
        return -1;
    }
    return 0;
}

int EmapGetAmount()
{
    EKDBResultPtr result;
    int row = 0;
    int found = EKDBQueryOneRow(std::string("SELECT COUNT(id) FROM ") + gszTableEmap + ";", result,
                                row);
    if (found < 0)
        EKLOGERR("Execute SQL command failed\n");
    // The query names no alias, so the value is read under the database's own column name for
    // COUNT. A failed query also gives 0, so the result alone does not tell it from an empty
    // table.
    return found == 0 ? EKDBFieldInt(result.get(), row, "count") : 0;
}

// Reads ids and names in one query, without items or picture details. An empty list stands for no
// e-maps as well as for a failed query, which is logged.
std::list<EMAP_PARTIAL_INFO> EmapPartialGetAll()
{
    std::list<EMAP_PARTIAL_INFO> list;
    std::string sql;
    int rc = EKDBFormat(sql, "SELECT id,name FROM %s ORDER BY id;", gszTableEmap);
    EKDBResultPtr result;
    if (!RunListing(rc, sql, result))
        return list;
    int row = 0;
    while (result && KYVODBFetchRow(result.get(), &row) == 0) {
        EMAP_PARTIAL_INFO info;
        info.id = EKDBFieldInt(result.get(), row, "id");
        info.name = EKDBFieldText(result.get(), row, "name");
        list.push_back(info);
    }
    return list;
}

std::list<Emap> EmapGetAll()
{
    return LoadListed("SELECT id FROM %s ORDER BY id;", 0, 0, false);
}

std::list<Emap> EmapGetAllLimit(int start, int limit)
{
    // LoadListed takes limit before start, following the order in the statement. With start 20 and
    // limit 10 it asks for "LIMIT 10 OFFSET 20", the 21st to 30th e-map by id.
    return LoadListed("SELECT id FROM %s ORDER BY id LIMIT %d OFFSET %d;", limit, start, true);
}

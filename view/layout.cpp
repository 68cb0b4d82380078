/*
 * Stores layouts and the cameras placed at their locations. Edits to cameras stay in memory:
 * SetCamInfo, DelCam and DelCamAll mark each cell with a record state, and Save turns those states
 * into INSERT, UPDATE or DELETE statements. Save writes the layout row before the cells, since a
 * new layout gets its id there and the camera rows refer to it. Load goes the other way and brings
 * in cells marked unchanged. The free functions list layouts, find the default one and change rows
 * across layouts directly, without touching Layout objects already loaded.
 */
#include "view/layout.h"

#include "foundation/ekdb.h"
#include "foundation/ekdbrow.h"
#include "foundation/ekdiag.h"
#include "foundation/ekutils.h"
#include "platform/utf8cut.h"

#include <algorithm>

namespace {

// Shared by layout, recorder and camera names, and by UpdateLayoutCameraName, so a camera name is
// cut at the same limit whichever way it is stored.
const size_t kNameLimit = 256;

// The insert's own failure line; the caller adds its summary.
int RunInsert(const std::string& sql, int& id)
{
    // On success id receives the value of the statement's RETURNING clause, so a statement passed
    // here needs one. The various failure codes are logged as text and come back as -1.
    int rc = EKDBInsertReturningId(sql, id);
    if (rc == 0)
        return 0;
    EKLOGERR("%s", EKDBInsertFailureText(rc, "Failed to execute SQL command"));
    return -1;
}

bool Escape(const std::string& text, std::string& escaped)
{
    return EKDBEscapeString(text, escaped) == 0;
}

} // namespace

// These -1 values are ones SetCamInfo refuses, so a default cell cannot be mistaken for a placed
// camera.
LayoutCamInfo::LayoutCamInfo()
    : recordState(LO_CAMINFO_UNCHANGED), nqId(-1), camId(-1), location(-1)
{
}

// Starts as unchanged because rows read from the database are built this way and need no writing
// back. SetCamInfo marks its own new cells afterwards.
LayoutCamInfo::LayoutCamInfo(int nq, int cam, int loc, std::string nqText, std::string camText)
    : recordState(LO_CAMINFO_UNCHANGED), nqId(nq), camId(cam), location(loc),
      nqName(std::move(nqText)), camName(std::move(camText))
{
}

Layout::Layout()
    : type(LAYOUT_TYPE_DEFAULT), isDefault(false), id(0), emapId(-1), interval(0)
{
}

// The id stays 0, so the first Save inserts the layout.
Layout::Layout(std::string layoutName, LAYOUT_TYPE layoutType, bool defaultFlag, int layoutInterval,
               int layoutEmapId)
    : type(layoutType), isDefault(defaultFlag), id(0), emapId(layoutEmapId),
      interval(layoutInterval), name(std::move(layoutName))
{
}

// The result of Load is dropped. When the layout row is not found, the defaults remain and the id
// stays 0.
Layout::Layout(int layoutId) : Layout()
{
    if (layoutId >= 1)
        Load(layoutId);
}

// Returns the position in the vector, -1 when nothing is at the location and -2 for a negative
// location. Cells marked for deletion are found too, and SetCamInfo depends on that to revive
// them.
int Layout::FindCamInfoFromList(int location) const
{
    if (location < 0)
        return -2;
    for (size_t i = 0; i < camInfo.size(); ++i) {
        if (camInfo[i].GetLocation() == location)
            return static_cast<int>(i);
    }
    return -1;
}

// The index is a position in the list, not a location: with cells at locations 0 and 4 held in
// that order, index 1 gives location 4. Indices can shift after SetCamInfo, DelCam or Save.
int Layout::GetCamInfo(int index, LayoutCamInfo* info) const
{
    if (index < 0 || index >= GetCamInfoNum() || !info)
        return -2;
    *info = camInfo[index];
    return 0;
}

int Layout::GetCamInfoByLocation(int location, LayoutCamInfo* info) const
{
    if (!info || location < 0) {
        EKLOGERR("Invalid function parameters");
        return -2;
    }
    // A cell marked for deletion still matches until Save removes it. The copied record state
    // shows the caller which kind it got.
    int index = FindCamInfoFromList(location);
    if (index < 0)
        return -1;
    *info = camInfo[index];
    return 0;
}

// Places a camera at a location or replaces the one there. nqId may be 0 while camId starts at 1;
// values outside these ranges give -2 and change nothing.
int Layout::SetCamInfo(int location, int nqId, std::string nqName, int camId, std::string camName)
{
    if (location < 0 || nqId < 0 || camId <= 0)
        return -2;
    int index = FindCamInfoFromList(location);
    if (index >= 0) {
        LayoutCamInfo& cell = camInfo[index];
        cell.SetNQID(nqId);
        cell.SetNQName(nqName);
        cell.SetCamID(camId);
        cell.SetCamName(camName);
        // A cell in either state has a row in the database, so the change must become an UPDATE.
        // After DelCam(3) a SetCamInfo for location 3 therefore rewrites the old row. A cell
        // marked new keeps that state, as there is no row yet for an UPDATE to find.
        if (cell.GetRecordState() == LayoutCamInfo::LO_CAMINFO_UNCHANGED ||
            cell.GetRecordState() == LayoutCamInfo::LO_CAMINFO_TO_DELETE)
            cell.SetRecordState(LayoutCamInfo::LO_CAMINFO_MODIFIED);
        return 0;
    }
    LayoutCamInfo cell(nqId, camId, location, nqName, camName);
    cell.SetRecordState(LayoutCamInfo::LO_CAMINFO_NEW);
    camInfo.push_back(cell);
    // The cell was added at the end, so the list is put back in order. Indices obtained earlier
    // may now point to other cells.
    SortCamInfo();
    return 0;
}

int Layout::DelCam(int location)
{
    int index = FindCamInfoFromList(location);
    if (index < 0)
        return -1;
    // A new cell has no row to delete and can leave the list at once. The others must stay,
    // marked, so that Save still knows which location to delete.
    if (camInfo[index].GetRecordState() == LayoutCamInfo::LO_CAMINFO_NEW)
        camInfo.erase(camInfo.begin() + index);
    else
        camInfo[index].SetRecordState(LayoutCamInfo::LO_CAMINFO_TO_DELETE);
    return 0;
}

// Follows the same rule as DelCam for the whole list: new cells vanish, stored ones stay marked
// until Save. GetCamInfoNum therefore need not be 0 afterwards.
void Layout::DelCamAll()
{
    std::vector<LayoutCamInfo> kept;
    for (LayoutCamInfo& cell : camInfo) {
        if (cell.GetRecordState() == LayoutCamInfo::LO_CAMINFO_NEW)
            continue;
        cell.SetRecordState(LayoutCamInfo::LO_CAMINFO_TO_DELETE);
        kept.push_back(cell);
    }
    camInfo.swap(kept);
}

void Layout::SortCamInfo()
{
    // The stable sort keeps cells that compare equal in the order they were added or read.
    std::stable_sort(camInfo.begin(), camInfo.end());
}

void Layout::ValidateLayout()
{
    // Cuts the member itself, so after Save GetName returns the shortened name that was stored.
    CutUtf8(name, kNameLimit);
}

// Cuts names in all cells, whatever their state. The state itself is left alone, so an unchanged
// cell does not get written just because its name was cut.
void Layout::ValidateLayoutCam()
{
    for (LayoutCamInfo& cell : camInfo) {
        std::string text = cell.GetNQName();
        CutUtf8(text, kNameLimit);
        cell.SetNQName(text);
        text = cell.GetCamName();
        CutUtf8(text, kNameLimit);
        cell.SetCamName(text);
    }
}

// An empty string stands for a failed escape or format. The flag goes in as the quoted text '1' or
// '0', a form that a boolean column accepts.
std::string Layout::strSqlInsertLayoutByDefaultID()
{
    std::string text;
    std::string sql;
    if (!Escape(name, text) ||
        EKDBFormat(sql,
                   "INSERT INTO %s (id, name, emapid, type, interval, isdefault ) VALUES "
                   "(DEFAULT, '%s', %d, %d, %d, '%d') RETURNING id;",
                   gszTableLayout, text.c_str(), emapId, static_cast<int>(type), interval,
                   isDefault ? 1 : 0) != 0)
        return std::string();
    return sql;
}

// Writes all columns of the row, changed or not, and needs an id from Load or InsertLayout to find
// it.
std::string Layout::strSqlUpdateLayout()
{
    std::string text;
    std::string sql;
    if (!Escape(name, text) ||
        EKDBFormat(sql,
                   "UPDATE %s SET name = '%s', emapid = %d, type = %d, interval = %d, "
                   "isdefault = '%d' WHERE id = %d;",
                   gszTableLayout, text.c_str(), emapId, static_cast<int>(type), interval,
                   isDefault ? 1 : 0, id) != 0)
        return std::string();
    return sql;
}

int Layout::InsertLayout()
{
    // The new id lands in the member, where the camera statements pick it up as their layoutid.
    return RunInsert(strSqlInsertLayoutByDefaultID(), id);
}

int Layout::UpdateLayout()
{
    std::string sql = strSqlUpdateLayout();
    // The test for an empty string comes first, so a statement that could not be built is not
    // sent.
    if (sql.empty() || EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to execute SQL command");
        return -1;
    }
    return 0;
}

// Takes layoutid from the object, so the layout row must have been inserted before; with id 0 the
// camera row would belong to no layout.
std::string Layout::strSqlInsertLayoutCamByDefaultID(const LayoutCamInfo* cell)
{
    if (!cell) {
        EKLOGERR("Invalid function parameter");
        return std::string();
    }
    std::string nq;
    std::string cam;
    std::string sql;
    if (!Escape(cell->GetNQName(), nq) || !Escape(cell->GetCamName(), cam) ||
        EKDBFormat(sql,
                   "INSERT INTO %s (id, layoutid, location, nqid, cameraid, nqname, cameraname ) "
                   "VALUES (DEFAULT, %d, %d, %d, %d, '%s', '%s') RETURNING id;",
                   gszTableLayoutCamera, id, cell->GetLocation(), cell->GetNQID(),
                   cell->GetCamID(), nq.c_str(), cam.c_str()) != 0)
        return std::string();
    return sql;
}

// Finds the row by layout and location, because a cell does not keep its row's id. This is also
// why the location is absent from the SET list: moving a camera takes a DelCam and a SetCamInfo.
std::string Layout::strSqlUpdateLoCam(const LayoutCamInfo* cell)
{
    if (!cell) {
        EKLOGERR("Invalid function parameter");
        return std::string();
    }
    std::string nq;
    std::string cam;
    std::string sql;
    if (!Escape(cell->GetNQName(), nq) || !Escape(cell->GetCamName(), cam) ||
        EKDBFormat(sql,
                   "UPDATE %s SET nqid = %d, cameraid = %d, nqname = '%s', cameraname = '%s' "
                   "WHERE layoutid = %d AND location = %d;",
                   gszTableLayoutCamera, cell->GetNQID(), cell->GetCamID(), nq.c_str(),
                   cam.c_str(), id, cell->GetLocation()) != 0)
        return std::string();
    return sql;
}

int Layout::InsertLayoutCamera(const LayoutCamInfo* cell)
{
    if (!cell) {
        EKLOGERR("Invalid function parameter");
        return -2;
    }
    // RunInsert needs somewhere to put the new row id. It is not kept, since later updates and
    // deletes go by location.
    int cellId = 0;
    return RunInsert(strSqlInsertLayoutCamByDefaultID(cell), cellId);
}

int Layout::UpdateLayoutCamera(const LayoutCamInfo* cell)
{
    if (!cell) {
        EKLOGERR("Invalid function parameter");
        return -2;
    }
    std::string sql = strSqlUpdateLoCam(cell);
    if (sql.empty() || EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to execute SQL command");
        return -1;
    }
    return 0;
}

int Layout::DeleteLayoutCamera(const LayoutCamInfo* cell)
{
    if (!cell) {
        EKLOGERR("Invalid function parameter");
        return -2;
    }
    std::string sql = std::string("DELETE FROM ") + gszTableLayoutCamera + " WHERE layoutid = " +
                      itos(id) + " AND location = " + itos(cell->GetLocation()) + ";";
    if (EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to execute SQL command");
        return -1;
    }
    return 0;
}

// Writes the pending cells in list order and stops at the first failure. Each state changes right
// after its own statement succeeds, so a repeated Save does not insert a cell twice. With new,
// modified and to-delete cells where the second fails, the first is already unchanged and the next
// Save starts at the second.
int Layout::UpdateLayoutAllCam()
{
    int rc = 0;
    for (LayoutCamInfo& cell : camInfo) {
        LayoutCamInfo::STATE_LO_CAMINFO next;
        switch (cell.GetRecordState()) {
        case LayoutCamInfo::LO_CAMINFO_NEW:
            rc = InsertLayoutCamera(&cell);
            next = LayoutCamInfo::LO_CAMINFO_UNCHANGED;
            break;
        case LayoutCamInfo::LO_CAMINFO_MODIFIED:
            rc = UpdateLayoutCamera(&cell);
            next = LayoutCamInfo::LO_CAMINFO_UNCHANGED;
            break;
        case LayoutCamInfo::LO_CAMINFO_TO_DELETE:
            rc = DeleteLayoutCamera(&cell);
            next = LayoutCamInfo::LO_CAMINFO_DELETED;
            break;
        default:
            // Unchanged cells leave the switch here, before next would be read without a value.
            continue;
        }
        if (rc != 0) {
            rc = -1;
            break;
        }
        cell.SetRecordState(next);
    }
    // Deleted cells leave the list; the failed one and those after it keep
    // their states for the next Save.
    std::vector<LayoutCamInfo> kept;
    for (const LayoutCamInfo& cell : camInfo) {
        if (cell.GetRecordState() != LayoutCamInfo::LO_CAMINFO_DELETED)
            kept.push_back(cell);
    }
    camInfo.swap(kept);
    return rc;
}

// The names are cut first, so the object can change even when the save fails. If the layout row is
// stored but a camera fails, the result is -1 and the id is already set; a second Save then
// updates the row and goes on with the cells still pending.
int Layout::Save()
{
    ValidateLayout();
    ValidateLayoutCam();
    if (id < 0) {
        EKLOGERR("Invalid layout id");
        return -2;
    }
    if (id == 0) {
        if (InsertLayout() != 0) {
            EKLOGERR("INSERT LAYOUT FAILED\n");
            return -1;
        }
    } else if (UpdateLayout() != 0) {
        EKLOGERR("UPDATE LAYOUT FAILED\n");
        return -1;
    }
    if (UpdateLayoutAllCam() != 0) {
        EKLOGERR("UPDATE LAYOUT CAMERA FAILED\n");
        return -1;
    }
    return 0;
}

// Fills the fields of the layout row and leaves the camera list alone, which lets LayoutInfoGetAll
// use it without loading cameras.
int Layout::PutRowIntoClassLayout(__tag_DBResult* result, int row)
{
    if (!result) {
        EKLOGERR("Invalid function parameter");
        return -2;
    }
    id = EKDBFieldInt(result, row, "id");
    name = EKDBFieldText(result, row, "name");
    emapId = EKDBFieldInt(result, row, "emapid");
    type = static_cast<LAYOUT_TYPE>(EKDBFieldInt(result, row, "type"));
    interval = EKDBFieldInt(result, row, "interval");
    isDefault = EKDBFieldBool(result, row, "isdefault");
    return 0;
}

// Appends without sorting or looking for a cell at the same location. The caller empties the list
// first and sorts it at the end, as Load does.
int Layout::PutRowIntoClassLayoutCamera(__tag_DBResult* result, int row)
{
    if (!result) {
        EKLOGERR("Invalid function parameter");
        return -2;
    }
    LayoutCamInfo cell(EKDBFieldInt(result, row, "nqid"), EKDBFieldInt(result, row, "cameraid"),
                       EKDBFieldInt(result, row, "location"), EKDBFieldText(result, row, "nqname"),
                       EKDBFieldText(result, row, "cameraname"));
    camInfo.push_back(cell);
    return 0;
}

// Returns -2 for an id below 1 and -1 for a missing row or a failed query. A layout that is not
// found leaves the object as it was; if the camera query fails, the layout fields are already new
// and the camera list is empty.
int Layout::Load(int layoutId)
{
    if (layoutId < 1) {
        EKLOGERR("Invalid layout id");
        return -2;
    }
    {
        // The block ends the life of the first result before the camera query starts.
        EKDBResultPtr result;
        int row = 0;
        std::string sql =
            std::string("SELECT * FROM ") + gszTableLayout + " WHERE id = " + itos(layoutId) + ";";
        int found = EKDBQueryOneRow(sql, result, row);
        if (found < 0)
            EKLOGERR("Execute SQL command failed\n");
        if (found != 0)
            return -1;
        PutRowIntoClassLayout(result.get(), row);
    }
    // Unsaved camera edits are lost here, including cells marked for deletion.
    camInfo.clear();
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT * FROM ") + gszTableLayoutCamera + " WHERE layoutid = " +
                        itos(layoutId) + ";",
                    &raw) != 0) {
        EKLOGERR("Execute failed\n");
        return -1;
    }
    EKDBResultPtr cells(raw);
    int row = 0;
    while (cells && KYVODBFetchRow(cells.get(), &row) == 0)
        PutRowIntoClassLayoutCamera(cells.get(), row);
    SortCamInfo();
    return 0;
}

int Layout::Delete()
{
    if (id < 1) {
        EKLOGERR("Invalid layout id");
        return -2;
    }
    // Cameras go before the layout. A failure between the two leaves a layout without cameras,
    // which can be deleted again, rather than camera rows whose layout is gone.
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableLayoutCamera + " WHERE layoutid = " +
                    itos(id) + ";") != 0) {
        EKLOGERR("Failed to delete layout camera %d", id);
        return -1;
    }
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableLayout + " WHERE id = " + itos(id) +
                    ";") != 0) {
        EKLOGERR("Failed to delete layout %d", id);
        return -1;
    }
    return 0;
}

std::list<LAYOUT_INFO> LayoutInfoGetAll()
{
    std::list<LAYOUT_INFO> list;
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT * FROM ") + gszTableLayout + " WHERE id > 0 ORDER BY id;",
                    &raw) != 0) {
        EKLOGERR("Execute SQL failed");
        return list;
    }
    EKDBResultPtr result(raw);
    int row = 0;
    while (result && KYVODBFetchRow(result.get(), &row) == 0) {
        // Serves just to translate the columns, so the listing and Load read them by the same
        // code. Its camera list stays empty.
        Layout layout;
        layout.PutRowIntoClassLayout(result.get(), row);
        LAYOUT_INFO info;
        info.type = layout.GetType();
        info.isDefault = layout.IsDefault();
        info.id = layout.GetId();
        info.emapId = layout.GetEmapId();
        info.interval = layout.GetInterval();
        info.name = layout.GetName();
        list.push_back(info);
    }
    return list;
}

// Collects the rows first and then loads each layout by id with its cameras. A layout deleted in
// between, or one that fails to load, is left out.
std::list<Layout> LayoutGetAll()
{
    std::list<Layout> list;
    for (const LAYOUT_INFO& info : LayoutInfoGetAll()) {
        Layout layout;
        if (layout.Load(info.id) == 0)
            list.push_back(layout);
    }
    return list;
}

int GetDefaultLayout(Layout& layout)
{
    __tag_DBResult* raw = nullptr;
    if (EKDBExecute(std::string("SELECT id FROM ") + gszTableLayout + " WHERE isdefault = 't';",
                    &raw) != 0) {
        EKLOGERR("Execute DB failed\n");
        return -1;
    }
    // Remains 0 when no layout is marked as default. Load then refuses it with -2 and leaves the
    // caller's layout as it was.
    int defaultId = 0;
    {
        EKDBResultPtr result(raw);
        int row = 0;
        // Reads a single row. Should several layouts carry the flag, the database decides which
        // comes first, as the query sets no order.
        if (result && KYVODBFetchRow(result.get(), &row) == 0)
            defaultId = EKDBFieldInt(result.get(), row, "id");
    }
    return layout.Load(defaultId);
}

// Detaches the e-map from the layouts that use it by setting their emapid to 0; the layouts
// themselves stay. Emap::Delete does not call this, so a caller removing an e-map must do both.
int RemoveEmap(int emapId)
{
    if (emapId < 0) {
        EKLOGERR("Invalid function parameter");
        return -2;
    }
    std::string sql;
    if (EKDBFormat(sql, "UPDATE %s SET emapid = %d WHERE emapid = %d;", gszTableLayout, 0,
                   emapId) != 0 ||
        EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to execute SQL command");
        return -1;
    }
    return 0;
}

// Changes the copied camera name in the rows of all layouts at once. Unlike most checks here, bad
// arguments give -1, not -2, and an empty name counts as one.
int UpdateLayoutCameraName(int nqId, int camId, std::string name)
{
    if (nqId < 0 || camId <= 0 || name.empty()) {
        EKLOGERR("Invalid function parameter");
        return -1;
    }
    // Cut before escaping, so that the limit counts the real text and cannot split an escape
    // sequence.
    CutUtf8(name, kNameLimit);
    std::string text;
    std::string sql;
    if (!Escape(name, text) ||
        EKDBFormat(sql, "UPDATE %s SET cameraname = '%s' WHERE nqid = %d AND cameraid = %d;",
                   gszTableLayoutCamera, text.c_str(), nqId, camId) != 0 ||
        EKDBExecute(sql) != 0) {
        EKLOGERR("Failed to execute SQL command");
        return -1;
    }
    return 0;
}

// Without a condition the default layout goes too, and GetDefaultLayout then has no row to find.
int DeleteAllLayout()
{
    if (EKDBExecute(std::string("DELETE FROM ") + gszTableLayout) != 0) {
        EKLOGERR("Execute failed\n");
        return -1;
    }
    return 0;
}

#include "camera/motiondetection.h"

#include "foundation/ekdb.h"
#include "foundation/ekutils.h"
#include "platform/utf8cut.h"

namespace {
const size_t kNameLimit = 256;
} // namespace

MotionRegion::MotionRegion(int l, int t, int r, int b, std::string text)
    : name(std::move(text)), top(t), left(l), bottom(b), right(r)
{
}

void MotionRegion::Set(int l, int t, int r, int b, std::string text)
{
    left = l;
    top = t;
    right = r;
    bottom = b;
    name = std::move(text);
}

void MotionRegion::Validate()
{
    CutUtf8(name, kNameLimit);
}

int MotionDetection::AddRegion(MotionRegion region)
{
    regions.push_back(std::move(region));
    return 0;
}

int MotionDetection::DeleteRegion(int position)
{
    if (position >= 0 && position < RegionCount())
        regions.erase(regions.begin() + position);
    return 0;
}

int MotionDetection::Delete(int cameraId)
{
    return EKDBExecute(std::string("DELETE FROM ") + gszTableMotion +
                       " WHERE camera_id = " + itos(cameraId)) == 0
               ? 0
               : -1;
}

int MotionDetection::Save(int cameraId)
{
    // Delete and inserts go as one text, which runs as one transaction: a
    // camera never keeps half of its windows. The camera row is taken first,
    // so a second save waits and then replaces these windows rather than
    // adding its own beside them, and a camera deleted meanwhile gets none.
    std::string sql = EKDBLockRowSql(gszTableCamera, "id", cameraId) + " DELETE FROM " +
                      gszTableMotion + " WHERE camera_id = " + itos(cameraId) + ";";
    for (MotionRegion& region : regions) {
        region.Validate();
        std::string name;
        std::string insert;
        if (EKDBEscapeString(region.Name(), name) != 0 ||
            EKDBFormat(insert,
                       "INSERT INTO motion (camera_id, name, top, bottom, m_left, m_right) "
                       "VALUES (%d, '%s', %d, %d, %d, %d)",
                       cameraId, name.c_str(), region.Top(), region.Bottom(), region.Left(),
                       region.Right()) != 0)
            return -1;
        sql += " " + insert + ";";
    }
    return EKDBExecute(sql) == 0 ? 0 : -1;
}

int MotionDetection::Reload(int cameraId)
{
    if (cameraId < 0)
        return -1;
    __tag_DBResult* raw = nullptr;
    std::string sql = std::string("SELECT * FROM ") + gszTableMotion + " WHERE camera_id = " +
                      itos(cameraId);
    if (EKDBExecute(sql + " ORDER BY id", &raw) != 0) {
        // A database of the form before the windows had their order: the
        // table's order is the one its writers kept.
        if (!EKDBSchemaLacks(gszTableMotion, "id") || EKDBExecute(sql, &raw) != 0)
            return -1;
        EKDBLogNeedsUpgrade("column motion.id", "camera windows are read in the table's order");
    }
    EKDBResultPtr result(raw);
    regions.clear();
    int row = 0;
    while (result && KYVODBFetchRow(result.get(), &row) == 0) {
        __tag_DBResult* r = result.get();
        regions.emplace_back(EKDBFieldInt(r, row, "m_left"), EKDBFieldInt(r, row, "top"),
                             EKDBFieldInt(r, row, "m_right"), EKDBFieldInt(r, row, "bottom"),
                             EKDBFieldText(r, row, "name"));
    }
    return 0;
}

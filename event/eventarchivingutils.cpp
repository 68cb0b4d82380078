/*
 * Turns the folder of an exported archive into a mount record and a SQL script.
 * GetMountInfoFromExpPath reads the information file and compares the checksum stated there with
 * one computed over the dump. ParseDBFileAndChangeTableName builds the script in two steps whose
 * order matters: the live table definitions are written first, under names ending in the mount id,
 * and the archive's rows are appended after them, matched against the columns read back from that
 * same script. Row values pass through SplitRowValues and IsLiteral, so the script takes from the
 * archive only plain literals and column names equal to live ones.
 */
#include "event/eventarchivingutils.h"

#include "event/eventmountinfo.h"
#include "foundation/ekdb.h"
#include "foundation/ekdiag.h"
#include "foundation/ekfile.h"
#include "foundation/ekutils.h"
#include "platform/kyvoshare.h"
#include "platform/syspaths.h"
#include "platform/utf8cut.h"
#include "platform/zumtexec.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Contains(const std::string& line, const std::string& text)
{
    return line.find(text) != std::string::npos;
}

// "CREATE TABLE <table>" or its schema-qualified form, the name ending there.
bool IsTableStart(const std::string& line, const std::string& table)
{
    for (const std::string& head : {"CREATE TABLE " + table, "CREATE TABLE public." + table}) {
        size_t at = line.find(head);
        if (at == std::string::npos)
            continue;
        size_t end = at + head.size();
        // The name has to end here, otherwise "event" would also match "CREATE TABLE event_7 (".
        if (end == line.size() || line[end] == ' ' || line[end] == '(')
            return true;
    }
    return false;
}

// The blank after the name does the work of the end test in IsTableStart: rows of "event_7" are
// not taken for rows of "event".
bool IsInsertInto(const std::string& line, const std::string& table)
{
    return Contains(line, "INSERT INTO " + table + " ") ||
           Contains(line, "INSERT INTO public." + table + " ");
}

// Creates a fixed scratch name afresh: a leftover (or a planted link) goes
// first, never followed; created exclusively, mode 0600.
int CreateExclusive(const std::string& path)
{
    // The result is not checked, since a missing file is the normal case; if something stays
    // behind, O_EXCL makes the open fail.
    unlink(path.c_str());
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool IsDigits(const std::string& text, size_t from, size_t to)
{
    // An empty range is no number; this is what refuses "-", "5." and ".5" in IsLiteral.
    if (from >= to)
        return false;
    for (size_t i = from; i < to; ++i) {
        if (!isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// Text that a dump may hold inside a literal: UTF-8 without NUL or a control
// byte other than tab, LF and CR. psql cuts a line at a NUL and joins the
// next line to it, so one would turn the next row's text into a statement.
bool IsDumpText(const std::string& text)
{
    for (char c : text) {
        // Where char is signed, the bytes of a multi-byte character are negative and would compare
        // below 0x20 without the cast.
        unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r'))
            return false;
    }
    return IsUtf8(text.data(), text.size());
}

// NULL, true, false, a decimal number or a quoted text without backslash.
bool IsLiteral(const std::string& value)
{
    std::string lower;
    for (char c : value)
        lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (lower == "null" || lower == "true" || lower == "false")
        return true;
    if (!value.empty() && value[0] == '\'') {
        if (value.size() < 2 || value.back() != '\'' || Contains(value, "\\") ||
            !IsDumpText(value))
            return false;
        // Each inner quote must be the first of a pair, and the pair must not use up the closing
        // quote. 'it''s' passes; in 'a'' the quote at index 2 pairs with the last one, i + 2
        // equals the size 4, and the text is refused.
        for (size_t i = 1; i + 1 < value.size(); ++i) {
            if (value[i] == '\'') {
                if (value[i + 1] != '\'' || i + 2 == value.size())
                    return false;
                ++i;
            }
        }
        return true;
    }
    // For "-12.5" start is 1 and point is 3, so "12" and "5" are tested apart. A second point, an
    // exponent, a plus sign or an empty value fails the digit test.
    size_t start = !value.empty() && value[0] == '-' ? 1 : 0;
    size_t point = value.find('.');
    if (point == std::string::npos)
        return IsDigits(value, start, value.size());
    return IsDigits(value, start, point) && IsDigits(value, point + 1, value.size());
}

// For log messages only; the blanks lose the argument borders, so the tool itself is started from
// the vector.
std::string Joined(const std::vector<std::string>& argv)
{
    std::string text;
    for (const std::string& arg : argv)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

} // namespace

std::vector<std::string> DatabaseToolArguments(const char* program)
{
    std::vector<std::string> argv{program, gszDBName ? gszDBName : "ekvane", "-U",
                                  gszDBUser ? gszDBUser : "admin"};
    // Without a host the option is left out and the tool falls back on its own default connection.
    if (gszDBHost && *gszDBHost) {
        argv.push_back("-h");
        argv.push_back(gszDBHost);
    }
    return argv;
}

// Walks the line once, checking each value with IsLiteral as it is cut out. On false, values may
// still hold those read so far, so a caller must not use them.
bool SplitRowValues(const std::string& line, std::vector<std::string>& values)
{
    values.clear();
    // The first parenthesis is taken as the start of the values. A row that names its columns
    // before VALUES is therefore refused, because a column name is not a literal.
    size_t pos = line.find('(');
    if (pos == std::string::npos)
        return false;
    ++pos;
    while (true) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size())
            return false;
        size_t start = pos;
        if (line[pos] == '\'') {
            // A quoted text runs to its closing quote; a doubled quote is
            // part of it.
            ++pos;
            while (true) {
                size_t quote = line.find('\'', pos);
                if (quote == std::string::npos)
                    return false;
                // In 'it''s' the quote at index 3 is followed by another, so the search resumes at
                // 5 and finds the closing quote at 6.
                if (quote + 1 < line.size() && line[quote + 1] == '\'') {
                    pos = quote + 2;
                    continue;
                }
                pos = quote + 1;
                break;
            }
        } else {
            // A function call such as nextval('x') is cut at its own closing parenthesis and then
            // refused by IsLiteral, so no expression gets into the script.
            while (pos < line.size() && line[pos] != ',' && line[pos] != ')')
                ++pos;
        }
        std::string value = line.substr(start, pos - start);
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        if (!IsLiteral(value))
            return false;
        values.push_back(value);
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos >= line.size())
            return false;
        if (line[pos] == ',') {
            ++pos;
            continue;
        }
        if (line[pos] != ')')
            return false;
        // Nothing but the statement's end may follow.
        std::string rest = line.substr(pos + 1);
        while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r' || rest.back() == ' '))
            rest.pop_back();
        return rest == ";";
    }
}

int GetExportPathByShareAndName(std::string share, std::string name, std::string& path)
{
    char buffer[512];
    if (KYVOSharePathGet(share.c_str(), buffer, sizeof(buffer)) < 0) {
        EKLOGERR("KYVOSharePathGet() failed!! szShare=[%s], kyvoerr=[0x%04X]", share.c_str(),
                 static_cast<unsigned int>(ZUMTErrGet()));
        return -1;
    }
    struct stat st;
    if (stat(buffer, &st) != 0 || !S_ISDIR(st.st_mode))
        return -1;
    // The name must stay a single path component, so that the result lies directly in the share's
    // folder.
    if (name.find('/') != std::string::npos)
        return -1;
    path = std::string(buffer) + "/" + "EKExport_" + name;
    return 0;
}

// The result lies between 0 and 255: bytes 0x41 and 0x42 give 0x03, an empty file gives 0. On
// failure checksum keeps its old value.
int GenChecksum(std::string path, int& checksum)
{
    FILE* file = EKOpenRegularRead(path);
    if (!file) {
        EKLOGERR("Failed to open file: %s.\n", path.c_str());
        return -1;
    }
    unsigned char sum = 0;
    unsigned char block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof(block), file)) > 0) {
        for (size_t i = 0; i < got; ++i)
            sum ^= block[i];
    }
    fclose(file);
    checksum = sum;
    return 0;
}

// Sets fields as the lines come and ignores unknown keys. Reading ends at the first line without a
// key, an equal sign or a value; what was set until then stays and the result is still 0.
int ParseExpInfoFile(std::string path, EventMountInfo& info, int& checksum)
{
    FILE* in = EKOpenRegularRead(path);
    if (!in)
        return -1;
    std::string line;
    while (EKReadLine(in, line)) {
        // Leading equal signs are skipped, and the key ends at the next one: "==name=a=b" gives
        // the key "name" and the value "a=b".
        size_t start = line.find_first_not_of('=');
        if (start == std::string::npos)
            break;
        size_t equal = line.find('=', start);
        if (equal == std::string::npos)
            break;
        std::string key = line.substr(start, equal - start);
        std::string value = line.substr(equal + 1);
        size_t end = value.find_first_of("\r\n");
        if (end != std::string::npos)
            value.erase(end);
        if (value.empty())
            break;
        int number = static_cast<int>(strtol(value.c_str(), nullptr, 10));
        if (key == "name")
            info.SetName(value);
        else if (key == "expid")
            info.SetExpId(value);
        else if (key == "camlist")
            info.SetCamListStr(value);
        else if (key == "start_time")
            info.SetStartTime(number);
        else if (key == "stop_time")
            info.SetStopTime(number);
        else if (key == "checksum")
            checksum = number;
    }
    fclose(in);
    return 0;
}

// On -1 the record may already carry the name, camera list and times from the information file;
// only the source folder and the enable flag are held back.
int GetMountInfoFromExpPath(std::string folder, EventMountInfo& info)
{
    int expected = 0;
    if (ParseExpInfoFile(folder + "/.ExpInfo", info, expected) != 0)
        return -1;
    int actual = 0;
    if (GenChecksum(folder + "/.ExpDb", actual) != 0 || actual != expected)
        return -1;
    info.SetSrcDir(folder);
    info.SetEnable(true);
    return 0;
}

int ParseDBFileAndChangeTableName(int mountId, std::string dbPath, std::string& script)
{
    script = std::string(EKSysPath(EK_PATH_EVENT_MOUNT_DB)) + "." + itos(mountId);
    if (DumpCreateTableCmd(mountId, script) != 0)
        return -1;
    // Must come second: it reads the live columns out of the script just written and appends to
    // it.
    return ConvertInsertCommands(mountId, dbPath, script) == 0 ? 0 : -1;
}

int DumpCreateTableCmd(int mountId, std::string script)
{
    std::string scratch = script + "_tmp";
    std::vector<std::string> argv = DatabaseToolArguments(EKSysPath(EK_PATH_PG_DUMP_PROGRAM));
    // "-s" leaves the rows out of the dump and each "-t" restricts it to one table.
    for (const char* arg : {"-s", "-t", "camera", "-t", "event"})
        argv.push_back(arg);
    int dump = CreateExclusive(scratch);
    if (dump < 0) {
        EKLOGERR("Failed to open file: %s", scratch.c_str());
        return -1;
    }
    int rc = ZUMTExecvIO(argv, -1, dump);
    close(dump);
    if (rc != 0) {
        EKLOGERR("Dumping database failed(%s)", Joined(argv).c_str());
        unlink(scratch.c_str());
        return -1;
    }
    int out = CreateExclusive(script);
    FILE* in = EKOpenRegularRead(scratch);
    if (out < 0 || !in) {
        EKLOGERR("Failed to open file: %s", (out < 0 ? script : scratch).c_str());
        if (out >= 0)
            close(out);
        if (in)
            fclose(in);
        unlink(scratch.c_str());
        return -1;
    }
    std::string text;
    std::string line;
    bool inside = false;
    while (EKReadLine(in, line)) {
        line += "\n";
        // These statements name the live tables, not the mount's. The indented rest of a
        // multi-line ALTER TABLE is dropped by the test of inside below.
        if (Contains(line, "ALTER TABLE ") || Contains(line, "INSERT INTO "))
            continue;
        bool camera = IsTableStart(line, "camera");
        bool event = IsTableStart(line, "event");
        if (!camera && !event && !inside)
            continue;
        // The whole line is replaced, which also drops a schema prefix: for mount 7, "CREATE TABLE
        // public.event (" becomes "CREATE TABLE event_7 (".
        if (camera)
            line = "CREATE TABLE camera_" + itos(mountId) + " (\n";
        else if (event)
            line = "CREATE TABLE event_" + itos(mountId) + " (\n";
        text += line;
        // Set after the line is copied, so the closing ");" still belongs to the definition and
        // copying stops behind it.
        inside = !Contains(line, ");");
    }
    fclose(in);
    bool ok = static_cast<size_t>(write(out, text.data(), text.size())) == text.size();
    close(out);
    unlink(scratch.c_str());
    return ok ? 0 : -1;
}

// Gives an empty list both for an unreadable file and for a table without a definition.
std::list<std::string> GetTableField(std::string table, std::string dumpPath)
{
    std::list<std::string> fields;
    FILE* in = EKOpenRegularRead(dumpPath);
    if (!in) {
        EKLOGERR("Failed to open file: %s", dumpPath.c_str());
        return fields;
    }
    std::string line;
    bool found = false;
    while (EKReadLine(in, line)) {
        if (!found) {
            found = IsTableStart(line, table);
            continue;
        }
        if (Contains(line, ");"))
            break;
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos)
            continue;
        // The column name is the first word of the line: "    id integer NOT NULL," gives "id".
        size_t end = line.find_first_of(" \t,", start);
        fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
    }
    fclose(in);
    return fields;
}

// Values are matched to columns by position, using the order in the archive's own table
// definition, and columns the live table lacks are dropped. Refused rows are logged and skipped
// without changing the result; -1 means a file could not be opened or the script not fully
// written.
int ConvertInsertCommands(int mountId, std::string dbPath, std::string script)
{
    std::string id = itos(mountId);
    std::list<std::string> liveCamera = GetTableField("camera_" + id, script);
    std::list<std::string> liveEvent = GetTableField("event_" + id, script);
    std::list<std::string> oldCamera = GetTableField("camera", dbPath);
    std::list<std::string> oldEvent = GetTableField("event", dbPath);
    FILE* in = EKOpenRegularRead(dbPath);
    int out = EKOpenRegular(script, O_WRONLY | O_APPEND);
    if (!in || out < 0) {
        if (out >= 0)
            close(out);
        if (in)
            fclose(in);
        return -1;
    }
    std::string text;
    std::string line;
    int number = 0;
    while (EKReadLine(in, line)) {
        // Counts skipped lines too, so that the log message gives the row's place in the dump.
        ++number;
        const char* prefix = nullptr;
        const std::list<std::string>* archive = nullptr;
        const std::list<std::string>* live = nullptr;
        if (IsInsertInto(line, "camera")) {
            prefix = "camera_";
            archive = &oldCamera;
            live = &liveCamera;
        } else if (IsInsertInto(line, "event")) {
            prefix = "event_";
            archive = &oldEvent;
            live = &liveEvent;
        } else {
            continue;
        }
        std::vector<std::string> values;
        // With a differing count the positions would no longer tell which column a value belongs
        // to. If the archive does not define the table, its list is empty and each of its rows is
        // refused here.
        if (!SplitRowValues(line, values) || values.size() != archive->size()) {
            EKLOGERR("Row line %d of [%s] refused", number, dbPath.c_str());
            continue;
        }
        std::string names;
        std::string kept;
        size_t i = 0;
        for (const std::string& column : *archive) {
            // The index advances for dropped columns as well, which keeps values and columns in
            // step.
            const std::string& value = values[i++];
            bool known = false;
            for (const std::string& name : *live)
                known = known || name == column;
            if (!known)
                continue;
            names += (names.empty() ? "" : ", ") + column;
            kept += (kept.empty() ? "" : ",") + value;
        }
        if (names.empty())
            continue;
        // For mount 7, archive columns id, name, old with the row (3, 'x', 9) and live columns id,
        // name give "INSERT INTO camera_7 (id, name) VALUES (3,'x');".
        text += "INSERT INTO " + std::string(prefix) + id + " (" + names + ") VALUES (" + kept +
                ");\n";
    }
    fclose(in);
    bool ok = static_cast<size_t>(write(out, text.data(), text.size())) == text.size();
    close(out);
    return ok ? 0 : -1;
}

// libFuzzer target for an archive's files: the database dump (".ExpDb")
// through the converter into the mount script, and the information file
// (".ExpInfo") with the dump's checksum. The first byte chooses: the input
// is a dump, or an information file and a dump parted by "\n~next~\n" read
// as an archive folder. Beside "no crash", every statement the converter
// writes must be one INSERT into the renamed table, naming only columns of
// the live table, with only plain literals as values.
#include "event/eventarchivingutils.h"
#include "event/eventmountinfo.h"

#include "fuzzfiles.h"
#include "fuzzsplit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The first part of a mount script as the dump tool makes it for mount 7:
// the live tables renamed (a column each that the archives' tables have
// and the live ones lack).
const char kLiveTables[] =
    "CREATE TABLE camera_7 (\n"
    "    id integer NOT NULL,\n"
    "    enabled boolean DEFAULT true,\n"
    "    name text DEFAULT ''::text,\n"
    "    type integer DEFAULT 1,\n"
    "    vendor text DEFAULT ''::text,\n"
    "    model text DEFAULT ''::text,\n"
    "    hostname text DEFAULT ''::text,\n"
    "    port integer DEFAULT 0,\n"
    "    stmout_port integer DEFAULT 0,\n"
    "    media_port integer DEFAULT 0,\n"
    "    path text DEFAULT ''::text,\n"
    "    live_media_port integer DEFAULT 0,\n"
    "    live_path text DEFAULT ''::text,\n"
    "    rec_time integer DEFAULT 60,\n"
    "    username text DEFAULT ''::text,\n"
    "    password text DEFAULT ''::text,\n"
    "    fps_2 integer DEFAULT 0,\n"
    "    image_width integer DEFAULT 0,\n"
    "    image_height integer DEFAULT 0,\n"
    "    enable_audio boolean DEFAULT false,\n"
    "    recording_path text DEFAULT ''::text,\n"
    "    recording_prefix text DEFAULT ''::text,\n"
    "    recording_capacity integer DEFAULT 0,\n"
    "    recording_days integer DEFAULT 0,\n"
    "    enable_capacity boolean DEFAULT false,\n"
    "    enable_days boolean DEFAULT false,\n"
    "    motion_sensitivity integer DEFAULT 99,\n"
    "    motion_threshold integer DEFAULT 50,\n"
    "    enable_motionlog boolean DEFAULT false,\n"
    "    schedule text DEFAULT ''::text,\n"
    "    resolution text DEFAULT ''::text,\n"
    "    quality text DEFAULT ''::text,\n"
    "    video_type integer DEFAULT 0,\n"
    "    audio_format integer DEFAULT 0,\n"
    "    streaming_type integer DEFAULT 0,\n"
    "    enable_camera_motion boolean DEFAULT false,\n"
    "    enable_io_log boolean DEFAULT false,\n"
    "    liveview_all boolean DEFAULT true,\n"
    "    live_quality text DEFAULT ''::text,\n"
    "    live_resolution text DEFAULT ''::text,\n"
    "    live_fps integer DEFAULT 0,\n"
    "    channel text DEFAULT ''::text,\n"
    "    liveview_mode integer DEFAULT 0,\n"
    "    pre_rec_time integer DEFAULT 5,\n"
    "    post_rec_time integer DEFAULT 5,\n"
    "    enable_manual_rec boolean DEFAULT false\n"
    ");\n"
    "CREATE TABLE event_7 (\n"
    "    id integer NOT NULL,\n"
    "    camera_id integer DEFAULT 0,\n"
    "    video_width integer DEFAULT 0,\n"
    "    video_height integer DEFAULT 0,\n"
    "    start_time bigint DEFAULT 0,\n"
    "    stop_time bigint DEFAULT 0,\n"
    "    framecount integer DEFAULT 0,\n"
    "    cause integer DEFAULT 0,\n"
    "    archived boolean DEFAULT false,\n"
    "    path text DEFAULT ''::text,\n"
    "    filesize bigint DEFAULT 0,\n"
    "    video_type integer DEFAULT 0,\n"
    "    recording boolean DEFAULT false\n"
    ");\n";

// The scratch directory that every input shares. It stays empty when it could not be made, and
// each input is then skipped. The files in it are rewritten per input, so no dump or script
// carries over.
std::string folder;

// Reads the column names out of kLiveTables itself, so the schema the converter sees and the one
// it is checked against cannot drift apart. This relies on the layout of that text: header,
// columns and closing ");" each on a line of their own. An unknown table gives an empty set, which
// makes CheckStatement refuse every column.
std::set<std::string> Columns(const std::string& table)
{
    std::set<std::string> columns;
    std::istringstream in(kLiveTables);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "CREATE TABLE " + table + " (") {
            inside = true;
            continue;
        }
        if (!inside)
            continue;
        // Without this stop the set for camera_7 would take in the lines of event_7 as well.
        if (line == ");")
            break;
        // The name runs from the first non-blank to the next space: "    port integer DEFAULT 0,"
        // has start 4 and yields "port". A blank line inside a table would make start npos and
        // substr throw, so the schema must have none.
        size_t start = line.find_first_not_of(' ');
        columns.insert(line.substr(start, line.find(' ', start) - start));
    }
    return columns;
}

// Ends the process, so that libFuzzer keeps the input as a crash. It never returns, and
// CheckStatement counts on that: it uses live, close and at without a further test after calling
// it.
void Fail(const char* what, const std::string& statement)
{
    fprintf(stderr, "converter wrote %s: %s\n", what, statement.c_str());
    abort();
}

// One plain literal at text[at]: NULL, true, false (in any case), a decimal number, or a
// quoted text (doubled quotes inside) without backslash or a control byte
// other than tab and CR.
// The position after it, or npos.
size_t Literal(const std::string& text, size_t at)
{
    // The words are tried before numbers. One counts only when a comma, a closing parenthesis or
    // the end follows, so "NULL" passes while "nullx" falls through to the number branch, finds no
    // digit there and gives npos.
    for (const char* word : {"null", "true", "false"}) {
        std::string w(word);
        std::string seen = text.substr(at, w.size());
        for (char& c : seen)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (seen == w &&
            (at + w.size() == text.size() || text[at + w.size()] == ',' ||
             text[at + w.size()] == ')'))
            return at + w.size();
    }
    if (at < text.size() && text[at] == '\'') {
        for (size_t i = at + 1; i < text.size(); ++i) {
            // Unsigned, because bytes from 0x80 up would be negative in a signed char and be taken
            // for control bytes; UTF-8 text has to pass.
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '\\' || (c < 0x20 && c != '\t' && c != '\r'))
                return std::string::npos;
            if (c == '\'') {
                // A doubled quote is skipped as a pair, so it does not end the text. For 'it''s'
                // the quotes at 3 and 4 are passed over, the one at 6 closes, and the result is 7.
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    ++i;
                    continue;
                }
                return i + 1;
            }
        }
        return std::string::npos;
    }
    // An optional minus, at least one digit, then optionally a point with at least one digit after
    // it: "-12.5" gives 5, while "1.", ".5" and "+1" give npos. For "1e5" it returns 1, and the
    // caller then stumbles over the "e5" left behind.
    size_t i = at;
    if (i < text.size() && text[i] == '-')
        ++i;
    size_t digits = i;
    while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == digits)
        return std::string::npos;
    if (i < text.size() && text[i] == '.') {
        size_t fraction = ++i;
        while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        if (i == fraction)
            return std::string::npos;
    }
    return i;
}

// Checks one script line from left to right: table, column names, values, end. Any departure
// aborts through Fail, so returning at all means the line passed.
void CheckStatement(const std::string& statement)
{
    // Static, so that the schema is parsed once per run and not for every statement.
    static const std::set<std::string> camera = Columns("camera_7");
    static const std::set<std::string> event = Columns("event_7");
    const std::set<std::string>* live = nullptr;
    std::string rest;
    for (const char* table : {"camera_7", "event_7"}) {
        std::string head = std::string("INSERT INTO ") + table + " (";
        if (statement.compare(0, head.size(), head) == 0) {
            live = table[0] == 'c' ? &camera : &event;
            rest = statement.substr(head.size());
        }
    }
    if (!live)
        Fail("a statement that is no insert into a mount table", statement);
    // The first ") VALUES (" ends the column list. Whatever stands before it is still compared
    // name by name with the live table, so stray text there cannot slip through.
    size_t close = rest.find(") VALUES (");
    if (close == std::string::npos)
        Fail("an insert without its values", statement);
    std::vector<std::string> names;
    std::istringstream list(rest.substr(0, close));
    for (std::string name; std::getline(list, name, ',');) {
        if (!name.empty() && name[0] == ' ')
            name.erase(0, 1);
        if (!live->count(name))
            Fail("a column the live table lacks", statement);
        names.push_back(name);
    }
    // 10 is the length of ") VALUES (".
    std::string values = rest.substr(close + 10);
    size_t at = 0;
    size_t count = 0;
    // Values are parted by a bare comma; a space after it would fail in Literal. In "5,'a',NULL);"
    // the positions returned are 1, 5 and 10, count becomes 3, and ");" is left for the test
    // below.
    for (;;) {
        at = Literal(values, at);
        if (at == std::string::npos)
            Fail("a value that is no plain literal", statement);
        ++count;
        if (at < values.size() && values[at] == ',') {
            ++at;
            continue;
        }
        break;
    }
    // An exact match, so a second statement or a comment on the same line is caught too.
    if (values.substr(at) != ");")
        Fail("something after the values", statement);
    if (count != names.size())
        Fail("values that do not match the columns", statement);
}

} // namespace

// Passing false leaves the fixed paths of the platform where they are, since this target hands its
// own paths to the functions it calls.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    folder = FuzzScratch("archive", false);
    return 0;
}

// An odd first byte takes the archive folder road, an even one the plain dump; both meet at the
// conversion. An input of one byte is valid and gives empty files.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || folder.empty())
        return 0;
    std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string dump = folder + "/.ExpDb";
    if (data[0] & 1) {
        std::vector<std::string> parts = FuzzSplit(input, "\n~next~\n", 2);
        FuzzWrite(folder + "/.ExpInfo", parts[0]);
        // Without the separator there is no second part, and the dump is written empty rather than
        // left over from the previous input.
        FuzzWrite(dump, parts.size() > 1 ? parts[1] : "");
        EventMountInfo info;
        if (GetMountInfoFromExpPath(folder, info) != 0)
            return 0;
    } else {
        FuzzWrite(dump, input);
    }
    // The script starts again from the live tables for each input. The mount number 7 must agree
    // with the names camera_7 and event_7 in kLiveTables and CheckStatement.
    std::string script = folder + "/script";
    FuzzWrite(script, kLiveTables);
    if (ConvertInsertCommands(7, dump, script) != 0)
        return 0;
    // Cuts off the tables written above, leaving what the converter added. sizeof counts the
    // terminating NUL, hence the minus one.
    std::string written = FuzzRead(script).substr(sizeof(kLiveTables) - 1);
    std::istringstream lines(written);
    // One statement per line: a raw newline inside a quoted value would split it, and the first
    // half would fail as an unclosed text.
    for (std::string line; std::getline(lines, line);)
        CheckStatement(line);
    // getline hides whether the last line was terminated, so that is tested apart. No output at
    // all is accepted.
    if (!written.empty() && written.back() != '\n')
        Fail("a statement without its line end", written);
    return 0;
}

// Archive folders of exported events: where they lie, their information file
// and database dump, and the rewriting of that dump into a script that
// creates and fills the tables of a mount.
#ifndef EKVANE_EVENT_EVENTARCHIVINGUTILS_H
#define EKVANE_EVENT_EVENTARCHIVINGUTILS_H

#include "platform/ekabi.h"

#include <list>
#include <string>
#include <vector>

class EventMountInfo;

int GetExportPathByShareAndName(std::string share, std::string name, std::string& path);
// The exclusive or of every byte of the file.
int GenChecksum(std::string path, int& checksum);
// Reads "<folder>/.ExpInfo" into the record and checks "<folder>/.ExpDb"
// against its checksum; only then are the source folder and enable set.
int GetMountInfoFromExpPath(std::string folder, EventMountInfo& info);
int ParseExpInfoFile(std::string path, EventMountInfo& info, int& checksum);
// Writes the mount script "/tmp/eventmountdb.<id>" and names it in script.
int ParseDBFileAndChangeTableName(int mountId, std::string dbPath, std::string& script);
// Part one of the script: the live definitions of camera and event under
// the names camera_<id> and event_<id>, from the database's dump tool.
int DumpCreateTableCmd(int mountId, std::string script);
// The column names of the first definition of the table in a dump.
std::list<std::string> GetTableField(std::string table, std::string dumpPath);
// Part two: one insert per row of the archive whose values are all plain
// SQL literals, naming only the columns the live table has.
int ConvertInsertCommands(int mountId, std::string dbPath, std::string script);

// The values of one row line of a dump ("... VALUES (v1, v2, ...);"), each a
// single SQL literal; false when the line is not such a row.
bool SplitRowValues(const std::string& line, std::vector<std::string>& values);

// The connection arguments of the database tools for the library's own
// connection settings: the database, "-U" and the user, "-h" and the host.
std::vector<std::string> DatabaseToolArguments(const char* program);

#endif

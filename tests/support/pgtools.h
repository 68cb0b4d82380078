// Puts the real PostgreSQL 15 tools (pg_dump, psql) at the path table's
// places under a test root.
#ifndef EKVANE_TESTS_SUPPORT_PGTOOLS_H
#define EKVANE_TESTS_SUPPORT_PGTOOLS_H

#include <string>

// False when a tool cannot be found or linked.
bool InstallPgTools();
// The folder of the PostgreSQL 15 programs (empty when there is none).
std::string PgBinDir();

#endif

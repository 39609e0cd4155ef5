// paradox_tables(FOLDER): the folder's tables, one row each: name, path,
// level ("5.0"), record count, state ("sound" when the engine opens it, "damaged"
// when it refuses it for damage, "locked", "password required" or
// "unreadable" otherwise), the engine's message, code page, keyed and
// encrypted.
#pragma once

#include "sql/sqlite_api.h"

namespace diduriza::sql {

int RegisterTablesFunction(sqlite3* db);

}  // namespace diduriza::sql

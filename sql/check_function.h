// paradox_check(PATH): the engine's integrity check of a table, or of every
// table of a folder, one row a problem found (file, block, record, code,
// text); no rows when all is sound.
#pragma once

#include "sql/sqlite_api.h"

namespace diduriza::sql {

int RegisterCheckFunction(sqlite3* db);

}  // namespace diduriza::sql

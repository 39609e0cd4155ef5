// The entry point SQLite calls when the extension is loaded. SQLite derives
// the default entry point from the file name: "sqlite3_", the name's letters
// (after a leading "lib", before the first dot) in lower case, "_init"; so
// diduriza_sqlite.so is entered through sqlite3_didurizasqlite_init, and
// sqlite3_diduriza_sqlite_init is the same for callers that name it.
#include "sql/sqlite_api.h"

#include "sql/check_function.h"
#include "sql/paradox_module.h"
#include "sql/tables_function.h"

SQLITE_EXTENSION_INIT1

namespace {

int Register(sqlite3* db, char** error) {
    int rc = diduriza::sql::RegisterParadoxModule(db);
    if (rc == SQLITE_OK) rc = diduriza::sql::RegisterCheckFunction(db);
    if (rc == SQLITE_OK) rc = diduriza::sql::RegisterTablesFunction(db);
    if (rc != SQLITE_OK && error != nullptr)
        *error = sqlite3_mprintf("diduriza_sqlite: cannot register its modules: %s",
                                 sqlite3_errstr(rc));
    return rc;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_diduriza_sqlite_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    return Register(db, error);
}

extern "C" __attribute__((visibility("default"))) int sqlite3_didurizasqlite_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
    return sqlite3_diduriza_sqlite_init(db, error, api);
}

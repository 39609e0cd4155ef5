// The SQLite interface as a loadable extension sees it: every sqlite3_* call
// goes through the routines the loading program hands to the entry point, so
// the module works in any client (the shell, Python, a program of its own).
#pragma once

#include <sqlite3ext.h>

SQLITE_EXTENSION_INIT3

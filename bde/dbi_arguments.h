// What the engine functions called directly make of their arguments: the
// directory of a database handle, table names resolved in it, the driver
// type, and texts copied into the engine's fixed-size records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engines/idapi.h"

namespace diduriza::bde {

// The directory of a live handle; EngineError DBIERR_INVALIDHNDL otherwise.
std::string HandleDirectory(hDBIDb handle);

struct TableRef {
    std::string directory;
    std::string name;  // the last path component
};

// A table name resolved in the database's directory: a bare name lies in it,
// a relative path below it, an absolute path where it says. A null or empty
// name is DBIERR_INVALIDPARAM.
TableRef ResolveTable(const std::string& database_directory, const char* table);

// Accepts no driver type (the default) and "PARADOX" in any case; another
// type is DBIERR_UNKNOWNTBLTYPE.
void RequireParadoxDriver(const char* driver_type);

// Copies text into a record's NUL-terminated field of capacity bytes,
// cutting it (never inside a UTF-8 character) so that the NUL fits.
void CopyText(std::string_view text, char* field, size_t capacity);

}  // namespace diduriza::bde

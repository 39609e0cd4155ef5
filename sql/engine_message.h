// An engine refusal as one line of SQLite error text, in the form the tool
// prints it: the engine's message, its code, then the lines that say which
// file and what is wrong.
#pragma once

#include <exception>
#include <string>

#include "sql/sqlite_api.h"

namespace diduriza::sql {

std::string ErrorMessage(const std::exception& failure);

// Sets the table's error text (its zErrMsg, freed by SQLite) and returns
// SQLITE_ERROR.
int TableError(sqlite3_vtab* table, const std::string& message);

// Runs a callback's body: an exception becomes the table's error text and
// an SQLite error code, so none leaves through SQLite's C frames.
template <typename Body>
int Guarded(sqlite3_vtab* table, Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (const std::exception& failure) {
        return TableError(table, ErrorMessage(failure));
    }
}

}  // namespace diduriza::sql

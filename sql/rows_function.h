// A table-valued function whose rows are made at once from its one
// argument: SELECT * FROM name('argument'). The rows are kept in memory
// while the query reads them (a check's findings, a folder's tables).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sql/sqlite_api.h"

namespace diduriza::sql {

// NULL, an INTEGER or a TEXT.
using Cell = std::variant<std::monostate, int64_t, std::string>;
using Row = std::vector<Cell>;

struct RowsFunction {
    std::string name;
    // "CREATE TABLE x(...)" without the argument column, which is added as
    // the hidden column "argument".
    std::string columns;
    // Makes the rows; throws (a std::exception) with the message for SQL.
    std::function<std::vector<Row>(const std::string& argument)> rows;
};

// Registers the function as an eponymous virtual table of db; it keeps
// `function` (SQLite frees it with the connection).
int RegisterRowsFunction(sqlite3* db, RowsFunction function);

}  // namespace diduriza::sql

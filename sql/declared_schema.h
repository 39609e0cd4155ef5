// The table a Paradox family looks like to SQL: one column for each field,
// typed by what the field holds, and the primary key named.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "paradox/table.h"

namespace diduriza::sql {

// The SQLite type a field's values come out as: INTEGER (short, long,
// autoincrement, logical 0/1), REAL (number, money, BCD), TEXT (Alpha, memo,
// and dates, times and timestamps as ISO-8601), BLOB (bytes, binary,
// formatted memo, OLE, graphic).
std::string_view SqlType(px::FieldType type);

// An identifier in double quotes, its own double quotes doubled, so that any
// field name (quotes, spaces, keywords) stays one identifier.
std::string QuoteIdentifier(std::string_view name);

// The column names: the field names, made unique without regard to case (a
// repeat gets "_2", "_3", ...) and never empty.
std::vector<std::string> ColumnNames(const px::TableInfo& info);

// "CREATE TABLE x(...)" for sqlite3_declare_vtab, with the primary key of
// `primary` (null: none) named.
std::string DeclaredSchema(const px::TableInfo& info, const px::IndexInfo* primary);

}  // namespace diduriza::sql

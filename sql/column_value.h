// One field of the current record as an SQLite result.
#pragma once

#include "paradox/row_view.h"
#include "sql/sqlite_api.h"

namespace diduriza::sql {

// Blank is NULL; integers and logical values INTEGER; numbers, money and
// BCD REAL; Alpha and memo UTF-8 TEXT; dates, times and timestamps
// ISO-8601 TEXT (a stored value no calendar holds in the dump's "#n" form);
// bytes and the other blobs BLOB (a graphic without its 8-byte prefix).
// Throws EngineError when a blob cannot be read.
void ResultField(const px::FieldView& field, int code_page, sqlite3_context* context);

}  // namespace diduriza::sql

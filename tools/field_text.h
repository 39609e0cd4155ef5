// The forms export writes one field in, from the record's bytes: appended to
// the line being written, with no value built and nothing allocated for the
// usual fields (memos, blobs and bytes are read or encoded through scratch).
#pragma once

#include <string>
#include <string_view>

#include "paradox/row_view.h"

namespace diduriza::tool {

// UTF-8 for text and memos, base64 for bytes and other blobs, the dump's
// canonical form for the rest; the field is not null.
void AppendPlainText(const px::FieldView& field, std::string* out);

// A number or a boolean as JSON holds it (finite numbers, logical 0 and 1);
// false, nothing appended, for every other value.
bool AppendJsonScalar(const px::FieldView& field, std::string* out);

// The field's plain text as a quoted JSON string.
void AppendJsonText(const px::FieldView& field, std::string* out);

// A CSV cell (quoted when it holds a comma, quote or line break) and a TSV
// cell (AppendTabbedText's form).
void AppendCsvCell(std::string_view text, std::string* out);
void AppendCsvField(const px::FieldView& field, std::string* out);
void AppendTsvField(const px::FieldView& field, std::string* out);

// The field as an SQL literal: NULL, a number, TRUE/FALSE, X'..' for bytes
// and blobs, quoted text for the rest.
void AppendSqlLiteral(const px::FieldView& field, std::string* out);

// Whether a date, time or timestamp names a moment of the calendar; true for
// every other field.
bool IsCalendarMoment(const px::FieldView& field);

}  // namespace diduriza::tool

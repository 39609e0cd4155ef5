/*
 * Hands one field's value to SQLite, choosing the result call by the kind of the value. Scalars
 * and text go straight from the field view; BCD and blobs are first turned into a px::Value, whose
 * bytes live only until the function returns. ResultText and ResultBlob therefore have SQLite copy
 * what they pass.
 */
#include "sql/column_value.h"

#include <charconv>

#include "paradox/blob_prefix.h"
#include "paradox/codepage.h"
#include "paradox/value.h"

namespace diduriza::sql {
namespace {

void ResultText(std::string_view text, sqlite3_context* context) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns. A static or borrowed
    // pointer would dangle, since callers pass views of a local array and of temporary strings.
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void ResultBlob(std::string_view bytes, sqlite3_context* context) {
    sqlite3_result_blob64(context, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

}  // namespace

void ResultField(const px::FieldView& field, int code_page, sqlite3_context* context) {
    using K = px::Value::Kind;
    switch (field.kind()) {
        case K::kNull:
            sqlite3_result_null(context);
            return;
        case K::kInteger:
        case K::kBool:
            sqlite3_result_int64(context, field.integer());
            return;
        case K::kDouble:
            sqlite3_result_double(context, field.number());
            return;
        case K::kText:
            ResultText(field.text(), context);
            return;
        case K::kBytes:
            ResultBlob(field.text(), context);
            return;
        case K::kDate:
        case K::kTime:
        case K::kTimestamp: {
            char text[px::kCanonicalScalarChars];
            // Only a timestamp carries a second part, in number(); a date or a time passes 0 for
            // it. The text ends at the returned pointer, with no terminator relied on.
            const char* end = px::PutCanonicalScalar(field.kind(), field.integer(),
                                                     field.kind() == K::kTimestamp ? field.number() : 0,
                                                     text);
            ResultText(std::string_view(text, static_cast<size_t>(end - text)), context);
            return;
        }
        case K::kBcd: {
            const px::Value value = field.ToValue();
            double number = 0;
            const std::string& digits = value.text();
            // std::from_chars reads "." as the decimal point whatever the process locale is, which
            // strtod would not.
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
            sqlite3_result_double(context, number);
            return;
        }
        case K::kBlob: {
            const px::Value value = field.ToValue();
            // The code page matters to plain memos alone; a formatted memo goes out as bytes with
            // the other blobs.
            if (field.type() == px::FieldType::kMemo) {
                ResultText(px::CodePageToUtf8(value.blob_bytes(), code_page), context);
            } else {
                ResultBlob(px::CanonicalBlobBytes(field.type(), value.blob_bytes()), context);
            }
            return;
        }
    }
    sqlite3_result_null(context);
}

}  // namespace diduriza::sql

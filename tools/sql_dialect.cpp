/*
 * Turns a table's fields and values into SQL text for three databases. CreateTableStatement builds
 * the column list from QuoteIdentifier and SqlType, while SqlLiteral and CopyCell write one value,
 * the first for an INSERT and the second for a COPY row. Both test a value in the same order:
 * null, bytes, JsonScalar's form, BCD, and plain text for whatever is left. Nothing is kept
 * between calls, so they may come in any order.
 */
#include "tools/sql_dialect.h"

#include "paradox/field_type.h"
#include "system/path.h"
#include "tools/export_formats.h"
#include "tools/text_forms.h"

namespace diduriza::tool {
namespace {

using Kind = px::Value::Kind;

std::string Hex(const std::string& bytes) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // The cast keeps the index in range where char is signed: byte 0xE9 gives 14 and 9, so
        // "e9", not a negative index.
        text += kDigits[static_cast<unsigned char>(c) >> 4];
        text += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return text;
}

// 'text', the quote doubled; MySQL reads a backslash as an escape (unless
// the server runs with NO_BACKSLASH_ESCAPES), so there it is doubled too and
// a zero byte written as \0.
std::string QuoteText(SqlDialect dialect, std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "''";
        } else if (dialect == SqlDialect::kMysql && c == '\\') {
            quoted += "\\\\";
        } else if (dialect == SqlDialect::kMysql && c == '\0') {
            quoted += "\\0";
        } else {
            // A backslash for PostgreSQL passes here undoubled, which is right only while
            // standard_conforming_strings is on; SqlScript::Begin writes that setting ahead of the
            // literals.
            quoted += c;
        }
    }
    return quoted + "'";
}

// Graphic, OLE and binary blobs and Bytes fields; memos and formatted memos
// are text, converted from the table's code page like Alpha fields.
bool IsBinaryField(px::FieldType type) {
    return (px::IsBlobType(type) && !px::IsTextBlobType(type)) || type == px::FieldType::kBytes;
}

}  // namespace

// Names match exactly, lower case only. On false *dialect is left as it was.
bool ParseSqlDialect(std::string_view name, SqlDialect* dialect) {
    if (name == "sqlite") *dialect = SqlDialect::kSqlite;
    else if (name == "postgresql") *dialect = SqlDialect::kPostgresql;
    else if (name == "mysql") *dialect = SqlDialect::kMysql;
    else return false;
    return true;
}

// Only the dialect's own quote is doubled: a"b becomes "a""b" for SQLite and PostgreSQL, but `a"b`
// for MySQL.
std::string QuoteIdentifier(SqlDialect dialect, std::string_view name) {
    const char quote = dialect == SqlDialect::kMysql ? '`' : '"';
    std::string quoted(1, quote);
    for (const char c : name) {
        quoted += c;
        if (c == quote) quoted += c;
    }
    return quoted + quote;
}

std::string SqlType(SqlDialect dialect, const px::FieldInfo& field) {
    using px::FieldType;
    const bool postgresql = dialect == SqlDialect::kPostgresql;
    const bool mysql = dialect == SqlDialect::kMysql;
    // Binary and text blobs are settled before the switch; otherwise a memo would end in its
    // default and become a binary column.
    if (IsBinaryField(field.type)) return postgresql ? "BYTEA" : mysql ? "LONGBLOB" : "BLOB";
    if (px::IsTextBlobType(field.type)) return mysql ? "LONGTEXT" : "TEXT";
    switch (field.type) {
        case FieldType::kAlpha:
            return "VARCHAR(" + std::to_string(field.bytes) + ")";
        case FieldType::kDate:
            return "DATE";
        case FieldType::kShort:
            return "SMALLINT";
        case FieldType::kLong:
        // An autoincrement field becomes a plain integer column, since the exported rows bring
        // their own numbers.
        case FieldType::kAutoInc:
            return mysql ? "INT" : "INTEGER";
        case FieldType::kMoney:
        case FieldType::kNumber:
            return mysql ? "DOUBLE" : "DOUBLE PRECISION";
        case FieldType::kLogical:
            return "BOOLEAN";
        // Milliseconds are kept: PostgreSQL's (3) and MySQL's fractional seconds.
        case FieldType::kTime:
            return dialect == SqlDialect::kSqlite ? "TIME" : "TIME(3)";
        case FieldType::kTimestamp:
            return mysql ? "DATETIME(3)" : postgresql ? "TIMESTAMP(3)" : "TIMESTAMP";
        case FieldType::kBcd:
            // The precision is fixed and only the scale comes from the field: 4 decimals give
            // NUMERIC(32,4) or DECIMAL(32,4). The parentheses are needed, as + binds tighter than
            // ?: and PostgreSQL's type would lose its scale.
            return (postgresql ? "NUMERIC(32," : "DECIMAL(32,") + std::to_string(field.decimals) + ")";
        default:
            return postgresql ? "BYTEA" : "BLOB";
    }
}

std::string SqlLiteral(SqlDialect dialect, const px::Value& v) {
    if (v.is_null()) return "NULL";
    if (IsBinary(v)) {
        const std::string hex = Hex(BinaryBytes(v));
        // Bytes 01 FF become '\x01ff' for PostgreSQL and X'01ff' for the others.
        return dialect == SqlDialect::kPostgresql ? "'\\x" + hex + "'" : "X'" + hex + "'";
    }
    // An empty string from JsonScalar means it has no bare form for this value, which then falls
    // through to BCD or quoted text.
    if (const std::string scalar = JsonScalar(v); !scalar.empty()) {
        if (v.kind() == Kind::kBool) return v.boolean() ? "TRUE" : "FALSE";
        return scalar;
    }
    if (v.kind() == Kind::kBcd) return v.text();
    return QuoteText(dialect, PlainText(v));
}

// Only the last extension is cut: "orders.old.db" gives orders.old.
std::string SqlTableName(const px::TableInfo& info) {
    std::string directory, name;
    sys::SplitPath(info.path, &directory, &name);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The table name is passed unquoted, because it is quoted here. The statement has no closing
// semicolon; SqlScript adds it.
std::string CreateTableStatement(SqlDialect dialect, const px::TableInfo& info,
                                 const std::string& table) {
    std::string sql = "CREATE TABLE " + QuoteIdentifier(dialect, table) + " (";
    for (size_t i = 0; i < info.fields.size(); ++i) {
        sql += (i > 0 ? ", " : "") + QuoteIdentifier(dialect, info.fields[i].name) + " " +
               SqlType(dialect, info.fields[i]);
    }
    if (info.keyed && info.key_field_count > 0) {
        sql += ", PRIMARY KEY (";
        // The key is the leading fields in table order: a count of 2 over A, B, C gives A and B.
        // The second bound stops a count larger than the field list from reading past it.
        for (int i = 0; i < info.key_field_count && i < static_cast<int>(info.fields.size()); ++i) {
            sql += (i > 0 ? ", " : "") +
                   QuoteIdentifier(dialect, info.fields[static_cast<size_t>(i)].name);
        }
        sql += ")";
    }
    return sql + ")";
}

std::string CopyCell(const px::Value& v) {
    if (v.is_null()) return "\\N";
    // The cell holds two backslashes before the x: COPY's own unescaping takes one, and bytea then
    // reads \x.
    if (IsBinary(v)) return "\\\\x" + Hex(BinaryBytes(v));
    // A logical byte other than 0 or 1 is not forced to t or f here but goes on to the tests
    // below.
    if (v.kind() == Kind::kBool && (v.logical_value() == 0 || v.logical_value() == 1))
        return v.boolean() ? "t" : "f";
    if (const std::string scalar = JsonScalar(v); !scalar.empty()) return scalar;
    if (v.kind() == Kind::kBcd) return v.text();
    // Escaping keeps a text of backslash and N apart from null, as its backslash is doubled, and
    // keeps a tab from starting a new cell.
    return EscapeTabbedText(PlainText(v));
}

}  // namespace diduriza::tool

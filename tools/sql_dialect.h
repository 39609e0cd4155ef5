// SQL as each database a table moves to reads it: the quoting of names, the
// column types, the literals of values, and PostgreSQL's COPY rows. Every
// name and value is quoted here, so that no table, field or value can change
// what a statement does.
#pragma once

#include <string>
#include <string_view>

#include "paradox/table.h"
#include "paradox/value.h"

namespace diduriza::tool {

enum class SqlDialect { kSqlite, kPostgresql, kMysql };

// "sqlite", "postgresql", "mysql"; false for another name.
bool ParseSqlDialect(std::string_view name, SqlDialect* dialect);

// "name" (SQLite, PostgreSQL) or `name` (MySQL), the quote doubled inside.
std::string QuoteIdentifier(SqlDialect dialect, std::string_view name);

// The column type of a field: VARCHAR(n), INTEGER, DECIMAL(p,s), BLOB ...
std::string SqlType(SqlDialect dialect, const px::FieldInfo& field);

// A value as a literal: NULL, numbers, TRUE/FALSE, quoted text, and bytes as
// X'..' (SQLite, MySQL) or '\x..' (PostgreSQL's bytea).
std::string SqlLiteral(SqlDialect dialect, const px::Value& value);

// The default table name: the file's base name ("orders.db" -> orders).
std::string SqlTableName(const px::TableInfo& info);

// CREATE TABLE table with the fields' types and the primary key.
std::string CreateTableStatement(SqlDialect dialect, const px::TableInfo& info,
                                 const std::string& table);

// One cell of a row of PostgreSQL's COPY ... FROM stdin (text format): \N for
// null, backslash, tab and line breaks escaped, bytea as \\x...
std::string CopyCell(const px::Value& value);

}  // namespace diduriza::tool

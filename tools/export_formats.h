// The forms export writes rows in. A writer gets the fields first, then each
// row as it is read (nothing of the table is held), then the end.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "paradox/row_view.h"
#include "paradox/table.h"
#include "paradox/value.h"

namespace diduriza::tool {

class RowWriter {
  public:
    virtual ~RowWriter() = default;
    virtual void Begin(const px::TableInfo& info) = 0;
    // The cursor's row, read from its bytes; the fields marked in as_null go
    // out as NULL whatever they hold. The text forms write it straight from
    // the bytes; by default its values are built for Row below.
    virtual void Row(const px::RowView& row, const std::vector<bool>& as_null);
    // A row of values, for a writer that binds values (SQLite).
    virtual void Row(const std::vector<px::Value>& values);
    // False when what was written did not all reach its place.
    virtual bool End() = 0;

  private:
    std::vector<px::Value> values_;  // the row's values, kept from row to row
};

// csv, tsv, json, sql (text to out); nullptr for another name.
std::unique_ptr<RowWriter> TextWriter(const std::string& format, std::ostream* out);

// A new SQLite database at path; throws std::runtime_error when it cannot be made.
std::unique_ptr<RowWriter> SqliteWriter(const std::string& path);

// The column type of a field in SQL: VARCHAR(n), INTEGER, DECIMAL(p,s), BLOB ...
std::string SqlType(const px::FieldInfo& field);
// The table's name as an SQL table name: the file's base name.
std::string SqlTableName(const px::TableInfo& info);
std::string QuoteIdentifier(const std::string& name);
// CREATE TABLE with the fields' types and the primary key.
std::string CreateTableStatement(const px::TableInfo& info);

}  // namespace diduriza::tool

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
#include "tools/sql_dialect.h"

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

// How --format sql and sqlite write: the database's dialect, the table's
// name (empty: the file's base name), and PostgreSQL's COPY for the rows.
struct SqlOptions {
    SqlDialect dialect = SqlDialect::kSqlite;
    std::string table;
    bool copy = false;
};

// csv, tsv, json, sql (text to out); nullptr for another name.
std::unique_ptr<RowWriter> TextWriter(const std::string& format, std::ostream* out,
                                      const SqlOptions& sql = SqlOptions());

// A script of CREATE TABLE and the rows in one transaction, for sql.dialect.
std::unique_ptr<RowWriter> SqlScriptWriter(std::ostream* out, const SqlOptions& sql);

// A new SQLite database at path, the rows in table (empty: the file's base
// name); throws std::runtime_error when it cannot be made.
std::unique_ptr<RowWriter> SqliteWriter(const std::string& path, const std::string& table);

// The forms of a value the writers share.
bool IsBinary(const px::Value& v);
std::string BinaryBytes(const px::Value& v);
// UTF-8 for text, base64 for bytes and blobs, the canonical form for the rest.
std::string PlainText(const px::Value& v);
// A number or a boolean as JSON writes it; "" for other values.
std::string JsonScalar(const px::Value& v);

}  // namespace diduriza::tool

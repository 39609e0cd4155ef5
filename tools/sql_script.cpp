// export --format sql: a script that makes the table and fills it, in one
// transaction, as the chosen database reads it; PostgreSQL's rows may come
// as one COPY ... FROM stdin (psql), which loads far faster than INSERTs.
#include "tools/export_formats.h"

namespace diduriza::tool {
namespace {

class SqlScript : public RowWriter {
  public:
    SqlScript(std::ostream* out, SqlOptions options) : out_(out), options_(std::move(options)) {}

    void Begin(const px::TableInfo& info) override {
        const SqlDialect dialect = options_.dialect;
        const std::string table = options_.table.empty() ? SqlTableName(info) : options_.table;
        const std::string name = QuoteIdentifier(dialect, table);
        switch (dialect) {
            case SqlDialect::kPostgresql:
                // The literals are written for standard strings and UTF-8.
                *out_ << "SET client_encoding = 'UTF8';\nSET standard_conforming_strings = on;\n";
                *out_ << "BEGIN;\n";
                break;
            case SqlDialect::kMysql:
                *out_ << "SET NAMES utf8mb4;\nSTART TRANSACTION;\n";
                break;
            case SqlDialect::kSqlite:
                *out_ << "BEGIN;\n";
                break;
        }
        *out_ << CreateTableStatement(dialect, info, table) << ";\n";
        if (options_.copy) {
            *out_ << "COPY " << name << " FROM stdin;\n";
        } else {
            insert_ = "INSERT INTO " + name + " VALUES (";
        }
    }
    void Row(const std::vector<px::Value>& values) override {
        if (options_.copy) {
            for (size_t i = 0; i < values.size(); ++i) *out_ << (i > 0 ? "\t" : "") << CopyCell(values[i]);
            *out_ << "\n";
            return;
        }
        *out_ << insert_;
        for (size_t i = 0; i < values.size(); ++i)
            *out_ << (i > 0 ? ", " : "") << SqlLiteral(options_.dialect, values[i]);
        *out_ << ");\n";
    }
    bool End() override {
        if (options_.copy) *out_ << "\\.\n";
        *out_ << "COMMIT;\n";
        return static_cast<bool>(out_->flush());
    }

  private:
    std::ostream* out_;
    SqlOptions options_;
    std::string insert_;
};

}  // namespace

std::unique_ptr<RowWriter> SqlScriptWriter(std::ostream* out, const SqlOptions& sql) {
    return std::make_unique<SqlScript>(out, sql);
}

}  // namespace diduriza::tool

// export --format sqlite: a real SQLite database, one table of the fields'
// declared types and primary key, its rows inserted in one transaction.
#include <sqlite3.h>

#include <stdexcept>

#include "paradox/field_type.h"
#include "tools/export_formats.h"

namespace diduriza::tool {
namespace {

using Kind = px::Value::Kind;

// Begin must come first, as it opens the transaction, makes the table and prepares the one INSERT
// that the rows reuse. End commits; if it is not reached, closing the connection rolls the rows
// back, though the file itself stays.
class Sqlite : public RowWriter {
  public:
    explicit Sqlite(const std::string& path) {
        // Never into an existing file: that database is not ours to change.
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) Fail("open " + path);
    }
    ~Sqlite() override {
        // The statement goes first, because sqlite3_close refuses to close a connection that still
        // has one. Both calls accept null, so a writer that never began is fine.
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }

    void Begin(const px::TableInfo& info) override {
        Execute("BEGIN");
        Execute(CreateTableStatement(info));
        std::string sql = "INSERT INTO " + QuoteIdentifier(SqlTableName(info)) + " VALUES (";
        // One placeholder per field: three fields give VALUES (?,?,?).
        for (size_t i = 0; i < info.fields.size(); ++i) sql += i > 0 ? ",?" : "?";
        // Preparing resolves the table name, so the CREATE TABLE has to have run by now.
        if (sqlite3_prepare_v2(db_, (sql + ")").c_str(), -1, &insert_, nullptr) != SQLITE_OK)
            Fail("prepare");
    }

    void Row(const std::vector<px::Value>& values) override {
        // A stepped statement must be reset before it takes new bindings. The reset keeps the old
        // ones, so values needs an entry for each field, or the previous row's value would be
        // inserted again.
        sqlite3_reset(insert_);
        // SQLite numbers parameters from 1, the vector from 0.
        for (size_t i = 0; i < values.size(); ++i) Bind(static_cast<int>(i) + 1, values[i]);
        if (sqlite3_step(insert_) != SQLITE_DONE) Fail("insert");
    }

    // A failed commit is reported as false, not thrown as in the other steps.
    bool End() override { return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK; }

  private:
    void Bind(int column, const px::Value& v) {
        int rc = SQLITE_OK;
        const auto text = [&](const std::string& t) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once; the string may be a temporary
            // that is gone before the step.
            return sqlite3_bind_text(insert_, column, t.data(), static_cast<int>(t.size()),
                                     SQLITE_TRANSIENT);
        };
        const auto blob = [&](const std::string& b) {
            return sqlite3_bind_blob64(insert_, column, b.data(), b.size(), SQLITE_TRANSIENT);
        };
        switch (v.kind()) {
            case Kind::kNull:
                rc = sqlite3_bind_null(insert_, column);
                break;
            case Kind::kInteger:
                rc = sqlite3_bind_int64(insert_, column, v.integer());
                break;
            case Kind::kDouble:
                rc = sqlite3_bind_double(insert_, column, v.number());
                break;
            case Kind::kBool:
                // 0 and 1 are stored as integers; another logical byte keeps its canonical text
                // instead of being turned into true or false.
                rc = v.logical_value() == 0 || v.logical_value() == 1
                         ? sqlite3_bind_int(insert_, column, v.logical_value())
                         : text(v.CanonicalText());
                break;
            case Kind::kText:
                rc = text(v.text());
                break;
            case Kind::kBytes:
                rc = blob(v.text());
                break;
            case Kind::kBlob:
                // Memos and binary blobs share this kind, so the field type decides between text
                // and bytes.
                rc = px::IsTextBlobType(v.type()) ? text(v.memo_text()) : blob(v.blob_bytes());
                break;
            default:
                rc = text(v.CanonicalText());
                break;
        }
        if (rc != SQLITE_OK) Fail("bind");
    }

    void Execute(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sql);
    }

    [[noreturn]] void Fail(const std::string& what) {
        // sqlite3_open_v2 leaves a null handle only when it could not allocate one, hence the
        // fixed message.
        throw std::runtime_error("sqlite: " + what + ": " +
                                 (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory"));
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

}  // namespace

std::unique_ptr<RowWriter> SqliteWriter(const std::string& path) {
    return std::make_unique<Sqlite>(path);
}

}  // namespace diduriza::tool

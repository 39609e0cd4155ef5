/*
 * Runs the SQLite side of the benchmark on the rows that Row generates for the Paradox table.
 * EnsureSqliteDatabase builds a cached database beside the table, and it must have run before
 * RunSqliteScenario, whose scenarios read that database or change a copy of it. Database and
 * Statement own the SQLite handles and turn error codes into exceptions. SqliteChecksum feeds the
 * values to RowChecksum in column order, so that its total can be compared with that of a scan of
 * the table.
 */
#include "bench/bench_sqlite.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "bench/bench_measure.h"
#include "bench/bench_table.h"
#include "bench/row_sum.h"

namespace diduriza::bench {
namespace {

namespace fs = std::filesystem;

// Bumped whenever the rows or the schema change, so that cached databases are made again.
constexpr const char* kSqliteVersion = "bench-sqlite 1";

// Owns one connection and closes it on destruction. Statements made on it must be gone by then,
// because sqlite3_close refuses a connection with unfinalized statements; declaring them after the
// Database ensures that.
class Database {
  public:
    Database(const std::string& path, int flags) {
        // SQLite can hand back a connection even when the open fails, and a throwing constructor
        // runs no destructor, so it is closed here. The message belongs to the connection and is
        // copied before the close.
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw std::runtime_error("sqlite cannot open " + path + ": " + why);
        }
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void Exec(const std::string& sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            // The message was allocated by SQLite, so it is copied and then released before the
            // throw.
            const std::string why = error != nullptr ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error("sqlite: " + sql + ": " + why);
        }
    }
    sqlite3* get() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

class Statement {
  public:
    Statement(Database& db, const std::string& sql) : db_(db.get()) {
        // A failed prepare leaves s_ null, so there is nothing to finalize when the constructor
        // throws.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s_, nullptr) != SQLITE_OK)
            throw std::runtime_error("sqlite: " + sql + ": " + sqlite3_errmsg(db_));
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds the row's values from parameter `first` on.
    void Bind(const std::vector<px::Value>& row, size_t from, int first) {
        for (size_t i = from; i < row.size(); ++i) {
            const px::Value& v = row[i];
            // For an update, from = 1 and first = 1 put row[1] in ?1 and row[7] in ?7, leaving out
            // the key. For an insert, from = 0 puts the key itself in ?1.
            const int at = first + static_cast<int>(i - from);
            switch (v.kind()) {
                case px::Value::Kind::kDouble:
                    sqlite3_bind_double(s_, at, v.number());
                    break;
                case px::Value::Kind::kText:
                    // SQLITE_TRANSIENT makes SQLite take its own copy. The callers pass a
                    // temporary row that is gone before Run steps the statement.
                    sqlite3_bind_text(s_, at, v.text().data(), static_cast<int>(v.text().size()),
                                      SQLITE_TRANSIENT);
                    break;
                case px::Value::Kind::kNull:
                    sqlite3_bind_null(s_, at);
                    break;
                default:
                    sqlite3_bind_int64(s_, at, v.integer());
            }
        }
    }
    void BindInteger(int at, int64_t v) { sqlite3_bind_int64(s_, at, v); }
    // One step of a statement that returns no row.
    void Run() {
        const int rc = sqlite3_step(s_);
        // Reset before the result is judged, so the statement can be run again either way. Bound
        // values survive a reset, so each use has to bind all its parameters anew.
        sqlite3_reset(s_);
        if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db_));
    }
    sqlite3_stmt* get() const { return s_; }

  private:
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
};

// The first seven parameters follow the column order of Row without its key, which comes last as
// ?8; UpdateRow relies on this numbering.
const char kUpdate[] =
    "UPDATE bench SET Name=?1, City=?2, Amount=?3, Born=?4, Qty=?5, Rate=?6, Code=?7 WHERE Id=?8";

void UpdateRow(Database& db, Statement& update, uint64_t id, uint64_t variant) {
    update.Bind(Row(id, variant), 1, 1);
    update.BindInteger(8, static_cast<int64_t>(id));
    update.Run();
    // An UPDATE that matches no row still ends with SQLITE_DONE, so only the change count shows a
    // missing key.
    if (sqlite3_changes(db.get()) != 1)
        throw std::runtime_error("sqlite: key " + std::to_string(id) + " not updated");
}

// In a folder of its own beside the table, so that it is no part of the table's family.
fs::path PeerFolder(const std::string& db_path) { return fs::path(db_path).parent_path() / "sqlite"; }
// For a table /d/T.DB this is /d/sqlite/bench.sqlite.
std::string SqlitePath(const std::string& db_path) { return (PeerFolder(db_path) / "bench.sqlite").string(); }

// A copy of the cached database in the work folder, in the journal mode and
// sync level of the variant ("rollback FULL", "WAL FULL", "WAL NORMAL").
std::string WorkCopy(const ScenarioInput& input) {
    const std::string copy = input.work + "/bench.sqlite";
    CopyFile(SqlitePath(input.table), copy);
    // Searching backwards from position 0 tests for a prefix. WAL mode is stored in the database
    // file, so setting it once here also holds for connections and child processes that open the
    // copy later.
    if (input.variant.rfind("WAL", 0) == 0) {
        Database db(copy, SQLITE_OPEN_READWRITE);
        db.Exec("PRAGMA journal_mode=WAL");
    }
    // The copy's write-back would otherwise run under the timed updates.
    ::sync();
    return copy;
}

void SetSync(Database& db, const std::string& variant) {
    // Unlike WAL mode, the sync level belongs to the connection and is not kept in the file, so it
    // is set on the connection that does the updates.
    db.Exec(variant.find("NORMAL") != std::string::npos ? "PRAGMA synchronous=NORMAL"
                                                        : "PRAGMA synchronous=FULL");
}

// Random keys, each row given other non-key values (both indexes move).
ScenarioResult Updates(const ScenarioInput& input, uint64_t per_transaction) {
    const std::string copy = WorkCopy(input);
    Database db(copy, SQLITE_OPEN_READWRITE);
    SetSync(db, input.variant);
    Statement update(db, kUpdate);
    std::mt19937_64 random(42);
    // Rounded down to whole transactions, with a minimum of one: 2,500 updates at 1,000 each make
    // 2 transactions and 2,000 operations, which is why ops comes from the counter.
    const uint64_t transactions = std::max<uint64_t>(1, input.update_ops / per_transaction);
    const Stopwatch watch;
    uint64_t op = 0;
    for (uint64_t t = 0; t < transactions; ++t) {
        // With one update per transaction no BEGIN is sent, and SQLite commits each statement by
        // itself.
        if (per_transaction > 1) db.Exec("BEGIN");
        for (uint64_t i = 0; i < per_transaction; ++i, ++op) UpdateRow(db, update, random() % input.rows, op + 1);
        if (per_transaction > 1) db.Exec("COMMIT");
    }
    ScenarioResult result;
    result.seconds = watch.Seconds();
    result.ops = op;
    return result;
}

}  // namespace

std::string EnsureSqliteDatabase(const std::string& db_path, uint64_t rows) {
    const std::string path = SqlitePath(db_path);
    const fs::path stamp = PeerFolder(db_path) / "complete";
    const std::string want = std::string(kSqliteVersion) + " rows " + std::to_string(rows) + "\n";
    {
        std::ifstream in(stamp);
        const std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing or partly written stamp does not equal the wanted text, nor does one for
        // another version or row count; each leads to a full rebuild below.
        if (have == want && fs::exists(path)) return path;
    }
    fs::remove_all(PeerFolder(db_path));
    fs::create_directories(PeerFolder(db_path));
    {
        Database db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // No journal means that a broken build cannot be rolled back. That is acceptable here
        // because the stamp is written last, so the next call discards such a file.
        db.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
        db.Exec("CREATE TABLE bench (Id INTEGER PRIMARY KEY, Name TEXT, City TEXT, Amount REAL, "
                "Born INTEGER, Qty INTEGER, Rate REAL, Code TEXT)");
        Statement insert(db, "INSERT INTO bench VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        // One transaction around all the rows avoids a commit for each insert.
        db.Exec("BEGIN");
        for (uint64_t id = 0; id < rows; ++id) {
            insert.Bind(Row(id), 0, 1);
            insert.Run();
        }
        db.Exec("COMMIT");
        // Created after the rows are in, so that each index is built in one go and not maintained
        // row by row.
        db.Exec(std::string("CREATE INDEX ") + kCityIndex + " ON bench (City)");
        db.Exec(std::string("CREATE INDEX ") + kCompositeIndex + " ON bench (City, Name)");
        db.Exec("PRAGMA journal_mode=DELETE");
    }
    // Written after the block above has closed the database, so a build that threw leaves no
    // stamp.
    std::ofstream(stamp) << want;
    return path;
}

uint64_t SqliteChecksum(const std::string& sqlite_path, const std::string& index, uint64_t* rows) {
    Database db(sqlite_path, SQLITE_OPEN_READONLY);
    std::string sql = "SELECT Id, Name, City, Amount, Born, Qty, Rate, Code FROM bench";
    // INDEXED BY makes the prepare fail if the index cannot be used, so a scan can't silently fall
    // back to a sort. The names written here must equal kCityIndex and kCompositeIndex, under
    // which the indexes are created.
    if (index == kCityIndex) sql += " INDEXED BY City ORDER BY City";
    else if (index == kCompositeIndex) sql += " INDEXED BY CityName ORDER BY City, Name";
    else if (!index.empty()) throw std::runtime_error("sqlite: no index " + index);
    Statement select(db, sql);
    RowChecksum sum;
    sqlite3_stmt* s = select.get();
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        for (int i = 0; i < 8; ++i) {
            switch (sqlite3_column_type(s, i)) {
                case SQLITE_INTEGER:
                    sum.Integer(sqlite3_column_int64(s, i));
                    break;
                case SQLITE_FLOAT:
                    sum.Double(sqlite3_column_double(s, i));
                    break;
                case SQLITE_NULL:
                    sum.Null();
                    break;
                default: {
                    // The text is fetched before its length, as sqlite3_column_text may convert
                    // the value. The pointer holds only until the next step, so it is used at
                    // once.
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                    sum.Text(std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(s, i))));
                }
            }
        }
        sum.EndRow();
    }
    // The loop also ends on an error, which would otherwise look like a shorter table.
    if (rc != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db.get()));
    *rows = sum.rows();
    return sum.total();
}

void SqliteUpdateOnce(const std::string& sqlite_path, uint64_t id, uint64_t variant) {
    Database db(sqlite_path, SQLITE_OPEN_READWRITE);
    Statement update(db, kUpdate);
    UpdateRow(db, update, id, variant);
}

bool IsSqliteScenario(const std::string& name) { return name.rfind("sqlite-", 0) == 0; }

ScenarioResult RunSqliteScenario(const std::string& name, const ScenarioInput& input) {
    if (name == "sqlite-scan") {
        // Opening the database and preparing the query are inside the time, as opening the table
        // is in the Paradox scan.
        const Stopwatch watch;
        uint64_t rows = 0;
        ScenarioResult result;
        result.checksum = SqliteChecksum(SqlitePath(input.table), input.variant, &rows);
        result.seconds = watch.Seconds();
        if (rows != input.rows) throw std::runtime_error("sqlite read " + std::to_string(rows) + " rows");
        return result;
    }
    if (name == "sqlite-update") return Updates(input, 1);
    if (name == "sqlite-transaction") return Updates(input, 1000);
    if (name == "sqlite-update-process") {
        const std::string copy = WorkCopy(input);
        return UpdateProcesses(input, {"--update-once", "sqlite", copy});
    }
    if (name == "sqlite-vacuum-into") {
        const std::string copy = input.work + "/copy.sqlite";
        const Stopwatch watch;
        {
            // The inner block finalizes the statement and closes the connection before the time is
            // read.
            Database db(SqlitePath(input.table), SQLITE_OPEN_READONLY);
            Statement vacuum(db, "VACUUM INTO ?1");
            // Bound as a parameter, the path needs no quoting. VACUUM INTO refuses a target that
            // already has content, so the work folder must start empty.
            sqlite3_bind_text(vacuum.get(), 1, copy.c_str(), -1, SQLITE_TRANSIENT);
            vacuum.Run();
        }
        ScenarioResult result;
        result.seconds = watch.Seconds();
        uint64_t rows = 0;
        // Reading through the composite index proves more than the row count: the query could not
        // be prepared if the copy lacked that index.
        SqliteChecksum(copy, kCompositeIndex, &rows);
        if (rows != input.rows) throw std::runtime_error("the copy holds " + std::to_string(rows) + " rows");
        return result;
    }
    throw std::runtime_error("no scenario " + name);
}

}  // namespace diduriza::bench

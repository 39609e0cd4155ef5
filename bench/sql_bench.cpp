// SQL over the benchmark table (bench_table.h; $DIDURIZA_SQL_BENCH_ROWS rows,
// default 1 000 000, kept in $DIDURIZA_BENCH_DIR, default build/bench-data)
// through the extension diduriza_sqlite.so found beside this program, against
// our own scan and against a native SQLite table of the same rows with the
// same indexes (in memory, copied once before the timings):
//   sum      SELECT sum(Amount) over every row | our cursor summing Amount
//   lookup   one row by its key Id               | the native table's index on Id
//   composite one row by City and Name (the secondary index CityName)
//   range100 100 rows by Id BETWEEN a AND a+99, every column read
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/bench_table.h"
#include "paradox/table.h"

namespace {

namespace fs = std::filesystem;
namespace px = diduriza::px;
namespace bench = diduriza::bench;

uint64_t Rows() {
    return bench::RowsFromEnvironment("DIDURIZA_SQL_BENCH_ROWS", 1000000);
}

std::string TablePath() {
    return bench::GeneratedTable(Rows(), DIDURIZA_BENCH_DATA_DIR);
}

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error != nullptr ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(sql + ": " + text);
    }
}

// One connection for the run: the virtual table t over the Paradox table and
// the native copy n with the same indexes.
sqlite3* Database() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        sqlite3_enable_load_extension(d, 1);
        const std::string extension = (fs::read_symlink("/proc/self/exe").parent_path() /
                                       "diduriza_sqlite.so")
                                          .string();
        char* error = nullptr;
        if (sqlite3_load_extension(d, extension.c_str(), nullptr, &error) != SQLITE_OK)
            throw std::runtime_error(std::string("cannot load ") + extension + ": " +
                                     (error != nullptr ? error : "?"));
        Exec(d, "CREATE VIRTUAL TABLE t USING paradox('" + TablePath() + "')");
        Exec(d,
             "CREATE TABLE n(Id INTEGER, Name TEXT, City TEXT, Amount REAL, Born TEXT, Qty INTEGER,"
             " Rate REAL, Code TEXT); INSERT INTO n SELECT * FROM t;"
             " CREATE UNIQUE INDEX n_id ON n(Id); CREATE INDEX n_city ON n(City);"
             " CREATE INDEX n_city_name ON n(City, Name);");
        return d;
    }();
    return db;
}

struct Statement {
    explicit Statement(const std::string& sql) {
        if (sqlite3_prepare_v2(Database(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(Database()));
    }
    ~Statement() { sqlite3_finalize(s); }
    // Steps through every row, reading every column; returns the rows.
    int64_t Run() {
        int64_t rows = 0;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            ++rows;
            for (int i = 0; i < sqlite3_column_count(s); ++i)
                benchmark::DoNotOptimize(sqlite3_column_text(s, i));
        }
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(Database()));
        sqlite3_reset(s);
        return rows;
    }
    sqlite3_stmt* s = nullptr;
};

void Sum(benchmark::State& state, const char* table) {
    Statement sum(std::string("SELECT sum(Amount) FROM ") + table);
    for (auto _ : state) benchmark::DoNotOptimize(sum.Run());
}

void SumOwnScan(benchmark::State& state) {
    auto table = px::Table::Open(TablePath());
    const int amount = table->FieldNumber("Amount");
    for (auto _ : state) {
        auto cursor = table->OpenCursor();
        double sum = 0;
        for (bool ok = cursor->First(); ok; ok = cursor->Next()) {
            const px::FieldView f = cursor->Row().Field(amount);
            if (!f.is_null()) sum += f.number();
        }
        benchmark::DoNotOptimize(sum);
    }
}

void Lookup(benchmark::State& state, const char* table) {
    Statement find(std::string("SELECT * FROM ") + table + " WHERE Id = ?");
    std::mt19937_64 random(7);
    for (auto _ : state) {
        sqlite3_bind_int64(find.s, 1, static_cast<int64_t>(random() % Rows()));
        if (find.Run() != 1) state.SkipWithError("the key was not found");
    }
}

void Composite(benchmark::State& state, const char* table) {
    // The keys of rows known to exist, found before the timing.
    Statement keys("SELECT City, Name FROM n WHERE Id % 997 = 1");
    std::vector<std::pair<std::string, std::string>> wanted;
    while (sqlite3_step(keys.s) == SQLITE_ROW)
        wanted.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(keys.s, 0)),
                            reinterpret_cast<const char*>(sqlite3_column_text(keys.s, 1)));
    Statement find(std::string("SELECT * FROM ") + table + " WHERE City = ? AND Name = ?");
    size_t i = 0;
    for (auto _ : state) {
        const auto& [city, name] = wanted[i++ % wanted.size()];
        sqlite3_bind_text(find.s, 1, city.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(find.s, 2, name.c_str(), -1, SQLITE_STATIC);
        if (find.Run() < 1) state.SkipWithError("the row was not found");
    }
}

void Range100(benchmark::State& state, const char* table) {
    Statement range(std::string("SELECT * FROM ") + table + " WHERE Id BETWEEN ?1 AND ?1 + 99");
    std::mt19937_64 random(11);
    for (auto _ : state) {
        sqlite3_bind_int64(range.s, 1, static_cast<int64_t>(random() % (Rows() - 100)));
        if (range.Run() != 100) state.SkipWithError("not 100 rows");
    }
}

BENCHMARK_CAPTURE(Sum, sql, "t")->Unit(benchmark::kMillisecond);
BENCHMARK(SumOwnScan)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Sum, native, "n")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Lookup, sql, "t")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Lookup, native, "n")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Composite, sql, "t")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Composite, native, "n")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Range100, sql, "t")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Range100, native, "n")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

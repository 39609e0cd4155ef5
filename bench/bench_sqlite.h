// The peer on the same rows: a SQLite database of the bench table's rows
// (Id the rowid, indexes City and CityName as in the .DB), made once per size
// beside the table, and the scenarios that time SQLite against ours.
#pragma once

#include <cstdint>
#include <string>

#include "bench/bench_scenarios.h"

namespace diduriza::bench {

// The database beside the table's .DB (sqlite/bench.sqlite), made when it is
// not there yet; journal mode DELETE (the rollback journal).
std::string EnsureSqliteDatabase(const std::string& db_path, uint64_t rows);

// The checksum over every field of every row (RowChecksum's fold), read in
// the order of the index ("" the primary key, City, CityName).
uint64_t SqliteChecksum(const std::string& sqlite_path, const std::string& index, uint64_t* rows);

// The SQLite scenarios (names "sqlite-..."); RunSqliteScenario throws on an unknown name.
bool IsSqliteScenario(const std::string& name);
ScenarioResult RunSqliteScenario(const std::string& name, const ScenarioInput& input);

// One update by key as a whole process: open, update the row of key id, close.
void SqliteUpdateOnce(const std::string& sqlite_path, uint64_t id, uint64_t variant);

}  // namespace diduriza::bench

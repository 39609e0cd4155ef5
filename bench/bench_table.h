// The benchmark's tables: 8 fields in 60-byte rows, a primary key, a
// single-field secondary index (City) and a composite one (City, Name), made
// by our writer once per size and kept in the work folder for later runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "paradox/value.h"
#include "paradox/write/table_description.h"

namespace diduriza::bench {

inline constexpr const char* kTableName = "BENCH";
inline constexpr const char* kCityIndex = "City";          // .X03/.Y03
inline constexpr const char* kCompositeIndex = "CityName";  // .XG0/.YG0

// The structure; the block size is the smallest that keeps rows within the
// format's block numbers (block_size > 0 forces one).
px::TableDescription Description(uint64_t rows, int block_size = 0);

// The row of key id; variant > 0 gives other non-key values (an update).
std::vector<px::Value> Row(uint64_t id, uint64_t variant = 0);

// The .DB of the table of `rows` rows under folder, made when it is not there
// yet (or was left unfinished); *generated_seconds is 0 for a cached table.
std::string EnsureTable(const std::string& folder, uint64_t rows, int block_size,
                        double* generated_seconds);

// For a google-benchmark program: the rows the environment variable rows_variable
// names (else default_rows), and the .DB of their table under DIDURIZA_BENCH_DIR
// (else default_folder), made the first time it is asked for.
uint64_t RowsFromEnvironment(const char* rows_variable, uint64_t default_rows);
std::string GeneratedTable(uint64_t rows, const std::string& default_folder);

// Every file of the family of the .DB at db_path (the .DB's base name with any extension).
std::vector<std::string> FamilyFiles(const std::string& db_path);
// The files one index order reads: the .DB, and the index's own two files.
std::vector<std::string> IndexOrderFiles(const std::string& db_path, const std::string& index);

// Copies the family of db_path into folder (created), keeping the names.
void CopyFamily(const std::string& db_path, const std::string& folder);

// Overwrites count bytes from offset on with '!'.
void Damage(const std::string& path, long offset, int count);

}  // namespace diduriza::bench

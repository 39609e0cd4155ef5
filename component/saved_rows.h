// The rows a repair moves aside: the work tables it leaves beside the table
// (FIX_BAK.DB, the rows saved from the damaged table; KEYVIOL.DB, rows whose
// key another row took; PROBLEM.DB, records the rebuild could not keep), and
// which of their rows a table holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>

class TTable;

namespace diduriza::component {

// The base names of the work tables, in the order a note names them.
inline constexpr const char* kSavedRowsTables[] = {"FIX_BAK", "KEYVIOL", "PROBLEM"};

// The rows of the table of that base name in the directory; -1 when it
// cannot be read (it may still hold the only copy of rows), 0 when missing.
int64_t TableRows(const std::string& directory, const std::string& base);

// base followed by the first number from 1 that no file of the directory uses.
std::string FreeFamilyBase(const std::string& directory, const std::string& base);

// Fingerprints of whole rows, every field's value as the engine reads it.
class RowFingerprints {
  public:
    // Adds the rows of the table of that base name; false when it cannot be
    // read through (then the rows read so far stay).
    bool AddTable(const std::string& directory, const std::string& base);
    // Rows of that table whose fingerprint is not held; -1 when the table
    // cannot be read through.
    int64_t Missing(const std::string& directory, const std::string& base) const;

  private:
    struct Hash {
        size_t operator()(const std::array<uint64_t, 2>& key) const {
            return static_cast<size_t>(key[0] ^ (key[1] * 0x9E3779B97F4A7C15ULL));
        }
    };
    std::unordered_set<std::array<uint64_t, 2>, Hash> rows_;
};

}  // namespace diduriza::component

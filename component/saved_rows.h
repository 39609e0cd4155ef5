// The rows a repair moves aside: the work tables it leaves beside the table
// (FIX_BAK.DB, the rows saved from the damaged table; KEYVIOL.DB, rows whose
// key another row took; PROBLEM.DB, records the rebuild could not keep), and
// which of their rows a table holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class TTable;

namespace diduriza::component {

// The base names of the work tables, in the order a note names them.
inline constexpr const char* kSavedRowsTables[] = {"FIX_BAK", "KEYVIOL", "PROBLEM"};

// Settles what a process killed in a repair left of a change to the table
// or to one of the work tables (the library's VERIFY and REBUILD too): the
// change stands or is undone, and its temporary and journal files go. A
// change that cannot be settled now stays for the next time.
void SettleInterruptedChanges(const std::string& directory, const std::string& table_base);

// The mark an internal rebuild leaves beside its FIX_BAK.DB (as <base>.RUN,
// naming the table) from the moment the structure backup replaces the table
// until every saved row is back: a mark that outlives its repair tells the
// next open that the table is partial and whose rows FIX_BAK.DB holds.
void MarkRebuildUnderWay(const std::string& directory, const std::string& saved_base,
                         const std::string& table_base);
bool RebuildUnderWayFor(const std::string& directory, const std::string& saved_base,
                        const std::string& table_base);
void ClearRebuildMark(const std::string& directory, const std::string& saved_base);
// The families (saved_kind, then a number or nothing) whose mark names the table.
std::vector<std::string> MarkedFamiliesOf(const std::string& directory, const std::string& saved_kind,
                                          const std::string& table_base);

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

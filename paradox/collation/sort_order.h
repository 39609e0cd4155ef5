// Ordering of Alpha keys under a table's language driver.
//
// Index entries, searches and rebuilt indexes must agree with the order the
// driver named in the table header gives, or other programs will not find
// records (and will call the index corrupt).
//
// Known drivers: "ascii" (byte order), "intl", "swedfin" (code page 437),
// "nordan40" (865), "cyrr" (866), "ANSIINTL", "ANSII850", "ANSISPAN",
// "ANSISWFN", "ANSINOR4" (1252), "anczech" (1250) and "ancyrr" (1251). Any other driver ("intl850", "DBWINUS0", ...) is
// compared in byte order and marked as a stand-in.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace diduriza::px::collation {

struct DriverTables;

enum class SortKind {
    kBytes,       // unsigned byte order
    kDictionary,  // weights on primary, secondary and tertiary levels
};

struct SortOrder {
    std::string_view name;  // the header's sortOrderID, e.g. "ANSIINTL"
    std::uint8_t id;        // the header byte 0x29
    SortKind kind;
    const std::array<std::uint8_t, 256>* upper;  // case folding for case-insensitive keys
    const DriverTables* tables;                  // weights, for kDictionary
    // False when the driver is not known here and byte order stands in for it:
    // an index found "out of order" under such a stand-in is not proof of damage.
    bool exact;
};

// The sort order for a header's sortOrderID (compared without regard to case)
// and sort-order byte. Level 3 tables carry no name, so an empty name is
// resolved by the byte alone. Unknown drivers get byte order (exact = false).
const SortOrder& FindSortOrder(std::string_view name, std::uint8_t id, std::uint16_t code_page);

// Compares two Alpha field values given as their raw bytes in the table's
// code page. A field ends at its first NUL, so NUL padding does not count and
// a blank field sorts before every other value. Returns <0, 0 or >0.
// Case-insensitive comparison folds both values with the driver's upper-case
// map first (case-insensitive indexes hold their keys folded that way).
int Compare(const SortOrder& order, std::string_view a, std::string_view b, bool case_insensitive);

// Bytes whose unsigned lexicographic order is the order Compare gives: two
// values compare equal exactly when their sort keys are equal.
std::string MakeSortKey(const SortOrder& order, std::string_view value, bool case_insensitive);
// The same key appended to *key (nothing allocated where *key has room).
void AppendSortKey(const SortOrder& order, std::string_view value, bool case_insensitive,
                   std::string* key);
// At least the key's first `enough` bytes (all of it where it is shorter),
// appended; the rest of the key may be left out.
void AppendSortKeyStart(const SortOrder& order, std::string_view value, bool case_insensitive,
                        std::size_t enough, std::string* key);

// The value as a case-insensitive index stores it: cut at the first NUL and
// folded with the driver's upper-case map.
std::string FoldCase(const SortOrder& order, std::string_view value);

}  // namespace diduriza::px::collation

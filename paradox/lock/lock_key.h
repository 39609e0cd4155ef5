// Where a table's lock lives. Every directory has one lock file, and each
// table name owns one byte of it: the byte at a 64-bit hash of the upper-cased
// base name, so "orders", "ORDERS.DB" and "Orders.db" meet on the same byte.
// The lock file's name is no table family's file name that the engine makes,
// because copies and index removal take every file of a family.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace diduriza::px {

inline constexpr char kLockFileName[] = "PDOXUSRS.LCK";
// Directory lock of the older protocol; never part of a family either.
inline constexpr char kOldLockFileName[] = "PARADOX.LCK";

// Whether a file name is one of the lock files (so never a family member,
// even of a table that happens to be called PDOXUSRS or PARADOX).
bool IsLockFileName(std::string_view file_name);

// The case-folded key of a table name: its base name upper-cased.
std::string TableLockKey(std::string_view table);

// The byte of the lock file that stands for a table key. The hash is kept
// below 2^62 so that every offset is valid for the system's byte-range locks;
// two names meeting on one byte would only lock each other out, never corrupt.
uint64_t LockOffset(std::string_view key);

}  // namespace diduriza::px

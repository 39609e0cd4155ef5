// Where a table's locks live. Every directory has one lock file of ours, and
// each table name owns four bytes of it, at a 64-bit hash of the upper-cased
// base name, so "orders", "ORDERS.DB" and "Orders.db" meet on the same bytes.
// Record locks live in the upper half of the file's range, at a hash of the
// table key and the record's identity.
//
//   byte  what                        shared by            exclusive by
//   +0    open                        every open table     a whole-table operation,
//                                                          the persistent lock
//   +1    writer (reserved)           -                    the one change running
//   +2    pending                     a reader, briefly    a writer about to write
//   +3    read                        a reader reading     a writer writing
//
// The lock file's name begins with a dot: it is no table family's file name
// (copies and index removal take every file BASE.*) and none of the names the
// original engine gives its own lock files, whose layout that engine owns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace diduriza::px {

inline constexpr char kLockFileName[] = ".diduriza.lck";

// The lock files of the original engine's programs: never read, never
// written, only tested for locks (foreign_locks.h). <table>.LCK is the
// fourth kind.
inline constexpr std::array<const char*, 3> kForeignDirectoryLockNames = {
    "PDOXUSRS.NET", "PDOXUSRS.LCK", "PARADOX.LCK"};
inline constexpr char kForeignTableLockExtension[] = "LCK";

// Whether a file name is one of the lock files, ours or the original engine's
// directory-wide ones (so never a family member, even of a table that happens
// to be called PDOXUSRS or PARADOX).
bool IsLockFileName(std::string_view file_name);

// The case-folded key of a table name: its base name upper-cased.
std::string TableLockKey(std::string_view table);

enum class TableByte : uint64_t { kOpen = 0, kWriter = 1, kPending = 2, kRead = 3 };
inline constexpr uint64_t kTableBytes = 4;

// The first of the four bytes that stand for a table key. The hash is kept
// below 2^62 so that every offset is valid for the system's byte-range locks;
// two names meeting on one range would only lock each other out, never corrupt.
uint64_t LockOffset(std::string_view key);
inline uint64_t LockOffset(std::string_view key, TableByte byte) {
    return LockOffset(key) + static_cast<uint64_t>(byte);
}

// The byte of a record lock: the table key and the record's identity (its
// primary key's bytes, or the whole record in a table without a key), in
// [2^62, 2^63).
uint64_t RecordLockOffset(std::string_view table_key, std::string_view identity);

}  // namespace diduriza::px
